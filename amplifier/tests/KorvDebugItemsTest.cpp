// The debug aids' items in the "Amplifier" dialog on the simulated KORV amplifiers: present only
// with their option file, reached through their control keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "amplifier/Korv300Debug.h"
#include "amplifier/Korv4Debug.h"
#include "amplifier/KorvDebugItems.h"
#include "amplifier/tests/AmplDialogFixture.h"

namespace {

class KorvDebugItemsTest : public AmplDialogFixture {
 protected:
  void SetUp() override {
    AmplDialogFixture::SetUp();
    // mkdtemp replaces the six X in the array itself, so folder must be writable and end in them.
    // Touch uses bare file names, which therefore land in this new folder.
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    KorvDebugItems::Install();
  }
  void TearDown() override {
    std::remove("Korv4Debug.On");
    std::remove("Korv300Debug.On");
    // Leaves the folder before removing it; rmdir also needs it empty, hence the two removals
    // above, one of which may find no file.
    EXPECT_EQ(chdir(here), 0);
    rmdir(folder);
    Korv4Debug::Reset();
    Korv300Debug::Reset();
    AmplDialogFixture::TearDown();
  }
  static void Touch(const char* name) {
    FILE* f = std::fopen(name, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  static void Send(const std::string& event) { DialogText::Dispatch(event.c_str(), int32_t(event.size())); }
  char folder[32] = "/tmp/korvitemsXXXXXX";
  char here[4096] = {};
};

TEST_F(KorvDebugItemsTest, Korv4ItemsOnlyWithTheOptionFileAndWritesKeptInBounds) {
  ASSERT_TRUE(Open(DialogConfig{}));
  EXPECT_EQ(Find("Korv4_Address"), 0);
  AmplWindow::CloseDialog();
  Touch("Korv4Debug.On");
  ASSERT_TRUE(Open(DialogConfig{}));
  ASSERT_EQ(Find("Korv4_Address"), 221);
  EXPECT_EQ(Find("Korv4_Switch"), 223);
  EXPECT_NE(Dump(214).find("list=\"VREF|CSEEPROM|PF10"), std::string::npos) << Dump(214);
  // Values are limited, not masked: 20 at address 30 gives 15, where a mask of 15 would give 4,
  // and 300 at address 3 gives 255, not 44. Address 47 keeps its 20 but reports a free address.
  struct Case {
    int address, value, stored;
    bool freeAddress;
  } cases[] = {{47, 20, 20, true}, {30, 20, 15, false}, {3, 300, 255, false}};
  for (const Case& c : cases) {
    // Without this, the first error could still be the one from the case before.
    Errors().clear();
    Send("Amplifier_Korv4_Address " + std::to_string(c.address));
    Send("Amplifier_Korv4_Switch " + std::to_string(c.value));
    EXPECT_EQ(KorvStorage::Registers()[c.address], c.stored) << c.address;
    EXPECT_EQ(!Errors().empty() && Errors()[0] == "free address", c.freeAddress) << c.address;
    // The item shows what the register holds.
    EXPECT_EQ(AmplWindow::Value(223), c.stored) << c.address;
  }
}

TEST_F(KorvDebugItemsTest, Korv300SendDelayShowsMilliseconds) {
  Touch("Korv300Debug.On");
  DialogConfig c;
  c.family = 2;
  c.activeAmpl = 6;
  ASSERT_TRUE(Open(c));
  ASSERT_EQ(Find("Korv300_SendDelay"), 195);
  EXPECT_EQ(Find("Korv4_Address"), 0);
  // The delay is set past the dialog, so the item is refreshed before it is read: 0.02 s must show
  // as 20 ms.
  Korv300Debug::SetSendDelay(0.02);
  KorvDebugItems::Refresh();
  EXPECT_DOUBLE_EQ(AmplWindow::Value(195) * AmplWindow::Item(195)->GuiScaler, 20.0);
  EXPECT_STREQ(AmplWindow::Item(195)->Unit, "ms");
}

}  // namespace
