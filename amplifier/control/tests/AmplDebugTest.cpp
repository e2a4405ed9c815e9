// The amplifier debug items: present only with their option files and amplifier family, and
// register writes kept within each register class.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "amplifier/control/Korv300Debug.h"
#include "amplifier/control/Korv4Debug.h"
#include "amplifier/control/tests/KorvFixture.h"

namespace {

// Steers two debug modules through the family number behind links().amplKind and through option
// files in the working directory: CheckOption takes in both, and Enabled then tells whether the
// items exist. Register writes are read back from KorvStorage::Registers, while error lines gather
// in the string kept here. The file names are relative, so SetUp moves into a fresh temporary
// folder and TearDown has to leave it again.
std::string& Errors() {
  static std::string e;
  return e;
}

class AmplDebugTest : public KorvFixture {
 protected:
  void SetUp() override {
    KorvFixture::SetUp();
    Errors().clear();
    ServiceHooks::Table hooks{};
    hooks.writeString = [](const char* t) { Notebook() += t; };
    hooks.writeLn = [] { Notebook() += "\n"; };
    // The added line end separates messages, so "free address\n" in a test stands for exactly one
    // error.
    hooks.writeError = [](const char* t) { Errors() += std::string(t) + "\n"; };
    ServiceHooks::Install(hooks);
    // mkdtemp replaces the X's in place, hence the writable array. A failed ASSERT here skips the
    // test body, but TearDown still runs.
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    Korv4Debug::Reset();
    Korv300Debug::Reset();
    // The KORV 300 driver's entries as the start-up filled them, given back after the test.
    driverLinks = Korv300Debug::links();
  }
  void TearDown() override {
    // Removal uses relative names and so comes before the chdir back; rmdir takes only an empty
    // folder, so it follows both.
    std::remove("Korv4Debug.On");
    std::remove("Korv300Debug.On");
    EXPECT_EQ(chdir(here), 0);
    rmdir(folder);
    Korv4Debug::links() = Korv4Debug::Links{};
    Korv300Debug::links() = driverLinks;
    Korv4Debug::Reset();
    Korv300Debug::Reset();
    KorvFixture::TearDown();
  }
  static void Touch(const char* name) {
    FILE* f = std::fopen(name, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  Korv300Debug::Links driverLinks;
  char folder[32] = "/tmp/korvdbgXXXXXX";
  char here[4096] = {};
};

TEST_F(AmplDebugTest, ItemsExistOnlyWithTheirOptionFileAndFamily) {
  // Static, so that lambdas without a capture can read it and the test can change the family
  // between two CheckOption calls.
  static uint8_t kind = 0;
  Korv4Debug::links().amplKind = [] { return kind; };
  Korv300Debug::links().amplKind = [] { return kind; };
  Korv4Debug::CheckOption();
  EXPECT_FALSE(Korv4Debug::Enabled());
  Korv4Debug::SetAddress(5);
  Korv4Debug::WriteRegister(9);   // disabled: nothing written
  EXPECT_NE(KorvStorage::Registers()[5], 9);
  Touch("Korv4Debug.On");
  Touch("Korv300Debug.On");
  Korv4Debug::CheckOption();
  Korv300Debug::CheckOption();
  EXPECT_TRUE(Korv4Debug::Enabled());
  EXPECT_FALSE(Korv300Debug::Enabled());   // another family
  kind = 2;
  Korv4Debug::CheckOption();
  Korv300Debug::CheckOption();
  EXPECT_FALSE(Korv4Debug::Enabled());
  EXPECT_TRUE(Korv300Debug::Enabled());
  // The firmware text is taken even without the items.
  Korv300Debug::Reset();
  Korv300Debug::SetFirmware("FW 2.1");
  EXPECT_STREQ(Korv300Debug::Firmware(), "FW 2.1");
}

TEST_F(AmplDebugTest, RegisterWritesStayWithinTheirClass) {
  Korv4Debug::links().amplKind = [] { return uint8_t(0); };
  Touch("Korv4Debug.On");
  Korv4Debug::CheckOption();
  ASSERT_TRUE(Korv4Debug::Enabled());
  // The stored field is what the register must hold afterwards: 20 becomes 15 at address 30, 300
  // becomes 255 at address 3. Address 47 reports an error and still stores its 20.
  struct Case {
    int address, value, stored;
    const char* error;
  } cases[] = {
      {47, 20, 20, "free address\n"}, {30, 20, 15, ""}, {3, 300, 255, ""}, {16, 5000, 4095, ""},
      {12, 17, 17, ""},
  };
  for (const Case& c : cases) {
    Errors().clear();
    Korv4Debug::SetAddress(c.address);
    Korv4Debug::WriteRegister(c.value);
    EXPECT_EQ(KorvStorage::Registers()[c.address], c.stored) << c.address;
    EXPECT_EQ(Errors(), c.error) << c.address;
  }
  Errors().clear();
  Korv4Debug::SetAddress(50);
  Korv4Debug::WriteRegister(1);
  EXPECT_EQ(Errors(), "unknown IC address\n");
}

TEST_F(AmplDebugTest, SendDelayShownInMilliseconds) {
  Korv300Debug::links().amplKind = [] { return uint8_t(2); };
  Touch("Korv300Debug.On");
  Korv300Debug::CheckOption();
  Korv300Debug::SetSendDelay(0.02);
  EXPECT_DOUBLE_EQ(Korv300Debug::ShownSendDelay(), 20.0);
  Korv300Debug::SetSendDelay(5.0);
  EXPECT_DOUBLE_EQ(Korv300Debug::SendDelay(), 1.0);
  static std::string sent;
  Korv300Debug::links().sendText = [](const char* t) { sent = t; };
  // Of 80 characters 63 are expected at the link; the temporary string lives until Send has
  // returned.
  Korv300Debug::Send(std::string(80, 'x').c_str());
  EXPECT_EQ(sent.size(), 63u);
}

}  // namespace
