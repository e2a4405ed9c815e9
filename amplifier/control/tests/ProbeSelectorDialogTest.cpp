// The "ProbeSelector" core dialog: its items, keys and labels for the set-up's counts, and the
// template's procedures reached through core events naming the keys, as a window, a protocol
// or a macro sends them.
#include "amplifier/control/ProbeTemplate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/DialogText.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"
#include "base/ServiceHooks.h"

namespace {

struct ProbeSelectorDialogAmps {
  AmplSettingsRec state[8] = {};
  int32_t current = 0;
  int32_t probes = 4, amplifiers = 2;
  bool acquiring = false;
};
ProbeSelectorDialogAmps& ProbeSelectorDialogA() {
  static ProbeSelectorDialogAmps a;
  return a;
}
std::vector<std::string>& ProbeSelectorDialogErrors() {
  static std::vector<std::string> e;
  return e;
}

class ProbeSelectorDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ProbeSelectorDialogA() = ProbeSelectorDialogAmps{};
    ProbeSelectorDialogErrors().clear();
    ServiceHooks::Table t{};
    t.writeError = [](const char* s) { ProbeSelectorDialogErrors().push_back(s); };
    ServiceHooks::Install(t);
    for (int a = 0; a < 8; ++a) {
      ProbeSelectorDialogA().state[a].AmplifierNumber = uint8_t(a);
      ProbeSelectorDialogA().state[a].StimDa = int16_t(a);
    }
    ProbeTemplate::Links& l = ProbeTemplate::links();
    l = ProbeTemplate::Links{};
    l.probesSetup = [] { return ProbeSelectorDialogA().probes; };
    l.amplifiersSetup = [] { return ProbeSelectorDialogA().amplifiers; };
    l.amplifierState = [](int32_t a) -> AmplSettingsRec* { return a < ProbeSelectorDialogA().amplifiers ? &ProbeSelectorDialogA().state[a] : nullptr; };
    l.currentAmplifier = [] { return ProbeSelectorDialogA().current; };
    l.currentSelectorPosition = [] { return int32_t(ProbeSelectorDialogA().state[ProbeSelectorDialogA().current].SelectorPosition); };
    l.switchAmplifier = [](int32_t a, int32_t p) {
      ProbeSelectorDialogA().current = a;
      ProbeSelectorDialogA().state[a].SelectorPosition = uint8_t(p);
    };
    l.acquiring = [] { return ProbeSelectorDialogA().acquiring; };
    ModDialog::InitModule();
    DialogText::InitModule();
    ProbeTemplate::InitModule();
    ProbeTemplate::Reset();
  }
  void TearDown() override {
    ProbeTemplate::CloseDialog();
    ProbeTemplate::links() = ProbeTemplate::Links{};
    ProbeTemplate::Reset();
    ServiceHooks::InstallDefault();
  }
  static ModDialog::DialogRecType* Dialog() {
    ModDialog::DialogRecType* d = nullptr;
    return ModDialog::FindOpen("ProbeSelector", 13, d) ? d : nullptr;
  }
  static const ModDialog::ItemRecType& Item(int i) { return *Dialog()->Items[i]; }
  static void Send(const std::string& event) { DialogText::Dispatch(event.c_str(), int32_t(event.size())); }
  static bool Shown(int i) { return Item(i).Visible && Item(i).ItemKind != ModDialog::kNone; }
};

TEST_F(ProbeSelectorDialog, TwoAmplifiersFourPositionsGiveTheItemsKeysAndLabels) {
  ASSERT_TRUE(ProbeTemplate::SetUpDialog());
  ModDialog::DialogRecType* d = Dialog();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ItemCount, 571);
  EXPECT_STREQ(d->Items[0]->Text, "Probe Selectors");
  EXPECT_STREQ(Item(181).ItemName, "ProbeSelector_SetProbe203");
  EXPECT_STREQ(Item(181).Text, "Probe 6");
  EXPECT_STREQ(Item(3).ItemName, "ProbeSelector_ActProbe101");
  EXPECT_STREQ(Item(148).ItemName, "ProbeSelector_Korv2");
  EXPECT_STREQ(Item(148).Text, "KORV 2");
  EXPECT_STREQ(Item(308).ItemName, "ProbeSelector_ActiveColumn");
  EXPECT_STREQ(Item(311).ItemName, "ProbeSelector_ForAllText");
  EXPECT_STREQ(Item(313).ItemName, "ProbeSelector_TargetParam");
  EXPECT_STREQ(Item(ProbeTemplate::ParamItem(1, 3)).ItemName, "ProbeSelector_Param6");
  EXPECT_TRUE(Shown(ProbeTemplate::ActColumnItem(4)));
  EXPECT_FALSE(Shown(155));   // the "KORV " label of a single amplifier
  // Every box starts on, every amplifier at position 1, the Param fields disabled.
  EXPECT_TRUE(ProbeTemplate::ProbeFlag(1, 3));
  EXPECT_EQ(ProbeTemplate::CurrentPosition(), 1);
  EXPECT_FALSE(Item(ProbeTemplate::ParamItem(0, 1)).Enabled);
  // Set up once: a second call leaves the open dialog alone.
  ProbeTemplate::SetPosition(2);
  EXPECT_TRUE(ProbeTemplate::SetUpDialog());
  EXPECT_EQ(ProbeTemplate::CurrentPosition(), 3);
}


TEST_F(ProbeSelectorDialog, OneAmplifierShowsTheKorvLabelAndHidesTheColumnItems) {
  ProbeSelectorDialogA().amplifiers = 1;
  ASSERT_TRUE(ProbeTemplate::SetUpDialog());
  EXPECT_TRUE(Shown(155));
  EXPECT_STREQ(Item(155).Text, "KORV ");
  EXPECT_FALSE(Shown(147));
  EXPECT_FALSE(Shown(ProbeTemplate::ActColumnItem(1)));
  EXPECT_FALSE(Shown(ProbeTemplate::SetColumnItem(1)));
  EXPECT_TRUE(Shown(ProbeTemplate::ActProbeItem(0, 2)));
}

TEST_F(ProbeSelectorDialog, KeysReachTheTemplateAndAcquiringRefusesTheSwitches) {
  ASSERT_TRUE(ProbeTemplate::SetUpDialog());
  // Amplifier 2 to position 3.
  Send("ProbeSelector_SetProbe203 1");
  EXPECT_EQ(ProbeSelectorDialogA().current, 1);
  EXPECT_EQ(ProbeSelectorDialogA().state[1].SelectorPosition, 3);
  // A probe box clears its probe; a position whose probes are all off goes off.
  Send("ProbeSelector_ActProbe102 0");
  Send("ProbeSelector_ActProbe202 0");
  EXPECT_FALSE(ProbeTemplate::PositionFlag(1));
  // Entering the inactive position 2 moves on to position 3.
  Send("ProbeSelector_ActiveColumn 2");
  EXPECT_EQ(ProbeTemplate::CurrentPosition(), 3);
  EXPECT_EQ(ProbeSelectorDialogA().state[0].SelectorPosition, 3);
  // The amplifier's box takes all its probes out.
  Send("ProbeSelector_Korv2 0");
  for (int j = 0; j < 4; ++j)
    EXPECT_FALSE(ProbeTemplate::ProbeFlag(1, j)) << j;
  EXPECT_FALSE(Item(ProbeTemplate::SetProbeItem(1, 1)).Enabled);
  // The target parameter enables the Param fields; a value reaches its probe.
  Send("ProbeSelector_TargetParam 2");
  EXPECT_EQ(ProbeTemplate::TargetParam(), 2);
  EXPECT_TRUE(Item(ProbeTemplate::ParamItem(0, 1)).Enabled);
  Send("ProbeSelector_Param3 0.05");
  EXPECT_DOUBLE_EQ(ProbeTemplate::ParamValue(3), 0.05);

  ProbeSelectorDialogA().acquiring = true;
  ProbeSelectorDialogErrors().clear();
  Send("ProbeSelector_SetProbe101 1");
  EXPECT_EQ(ProbeSelectorDialogA().state[0].SelectorPosition, 3);
  Send("ProbeSelector_ColumnNext 1");
  EXPECT_EQ(ProbeTemplate::CurrentPosition(), 3);
  ASSERT_EQ(ProbeSelectorDialogErrors().size(), 2u);
  EXPECT_EQ(ProbeSelectorDialogErrors()[0], " ## Cannot set Probe Selector while acquiring. ## ");
  // The activity boxes stay free while acquiring.
  Send("ProbeSelector_ActProbe104 0");
  EXPECT_FALSE(ProbeTemplate::ProbeFlag(0, 3));
  EXPECT_EQ(ProbeSelectorDialogErrors().size(), 2u);
}

TEST_F(ProbeSelectorDialog, DoItVisitsTheProbesOnlyWithAText) {
  ASSERT_TRUE(ProbeTemplate::SetUpDialog());
  const int before = ProbeSelectorDialogA().state[1].SelectorPosition;
  Send("ProbeSelector_ForAllDoIt 1");
  EXPECT_EQ(ProbeSelectorDialogA().current, 0);
  Send("ProbeSelector_ForAllText \"reset\"");
  ProbeSelectorDialogA().current = 1;
  Send("ProbeSelector_ForAllDoIt 1");
  // Visited every probe and came back: the current amplifier last, at its start position.
  EXPECT_EQ(ProbeSelectorDialogA().current, 1);
  EXPECT_EQ(ProbeSelectorDialogA().state[1].SelectorPosition, before);
}

TEST_F(ProbeSelectorDialog, NoProbeSelectorNoDialogAndCloseEndsIt) {
  ProbeSelectorDialogA().probes = 0;
  EXPECT_TRUE(ProbeTemplate::SetUpDialog());
  EXPECT_FALSE(ProbeTemplate::DialogOpen());
  EXPECT_FALSE(Dialog());
  ProbeSelectorDialogA().probes = 4;
  ASSERT_TRUE(ProbeTemplate::SetUpDialog());
  EXPECT_TRUE(Dialog());
  // The window closed by the user: the dialog is hidden, or the next synchronisation shows the
  // window again.
  ModDialog::Show(*Dialog());
  EXPECT_TRUE(ProbeTemplate::DialogHidden());
  EXPECT_FALSE(Dialog()->Shown);
  ProbeTemplate::CloseDialog();
  EXPECT_FALSE(Dialog());
}

}  // namespace
