// The "Amplifier" dialog as it opens for each family and configuration: which items exist,
// their kinds, captions, visibility, enabled states, list entries and number formats.
#include <string>
#include <vector>

#include "amplifier/control/tests/AmplDialogFixture.h"

namespace {

// Opens the dialog for a table of configurations and compares the text form of chosen items with
// expected parts. Each row couples a DialogConfig, built by Korv5 or Remote, with Expect pairs;
// the first test closes the dialog left by the previous row, opens the next one and searches each
// Dump for the pair's text. Because a part is enough, a row names just the fields it cares about,
// and an item may appear twice in it. The other tests open one configuration each and look at the
// count limit, start values, current clamp, the holding range and a refused second open.
struct Expect {
  const char* item;
  const char* text;  // a part of the item's dump, or "absent"
};
struct LayoutCase {
  const char* label;
  DialogConfig config;
  std::vector<Expect> expects;
};

// Relies on the DialogConfig defaults for the rest: family 0, type 4, letter T, board present. The
// count and the several flag are independent, so a row with four amplifiers has to pass both.
DialogConfig Korv5(int16_t amplifiers = 1, bool several = false) {
  DialogConfig c;
  c.amplifiers = amplifiers;
  c.several = several;
  return c;
}
// Serves the local rows and the other families as well: family ends up in PState::SetAmplKind and
// type in activeAmpl. For families 1 and 2 the rows use type 6 for remote and 7 for local. The
// amplifier count stays 1.
DialogConfig Remote(uint8_t family, uint8_t type, char letter, bool board = true) {
  DialogConfig c;
  c.family = family;
  c.activeAmpl = type;
  c.letter = letter;
  c.board = board;
  return c;
}

// Eighteen gains and two separators make twenty entries; Dump writes "!" before a disabled entry,
// so a separator reads "!-". Positions count from 0 and include the separators, which puts gain 1
// at position 8. The closing quote after 2000 makes a longer list fail.
const char* const kGain20 =
    "list=\"0.005|0.010|0.020|0.050|0.1|0.2|!-|0.5|1|2|5|10|20|!-|50|100|200|500|1000|2000\" "
    "short=\" mV/pA\"";

// Labels and texts are pointers to string literals, so they stay valid when the rows are copied or
// returned. The byte \xB5 is the micro sign in Latin-1; a hex escape runs on as long as hex digits
// follow, which works here because the next character is "s".
std::vector<LayoutCase> Cases() {
  std::vector<LayoutCase> cases;
  // A "fmt" part reads unit, number mode, total length, digits, scaler and zero mode, as Dump
  // prints them, and a range is in unscaled values. CFastTot thus runs from 1e-14 to 2e-10, which
  // the scaler 1e+12 shows as 0.01 to 200 pF. Since ranges are printed for drag items alone, kind
  // 9 is the drag kind. VHold is visible and IHold hidden because the dialog opens in voltage
  // clamp.
  cases.push_back({"KORV 4 family, one amplifier", Korv5(),
                   {{"Clipping1", "kind=8 vis=1"},
                    {"Gain", kGain20},
                    {"VHold", "kind=9 vis=1 en=1"},
                    {"VHold", "fmt=\"mV/1/11/1/1000/0\" range=-1.02397..1.02397 step=0.001"},
                    {"IHold", "kind=9 vis=0"},
                    {"VHoldH", "kind=6 vis=1 en=1 cap=\"V-Membrane\""},
                    {"Ipip1", "kind=7 vis=1 en=1"}, {"Ipip1", "fmt=\"A/3/7/6/1/0\""},
                    {"Vmon1", "fmt=\" mV/0/8/0/1000/0\""},
                    {"Ampl1", "absent"},
                    {"Ipip2", "absent"},
                    {"Setup", "kind=1 vis=1 en=1 cap=\"SETUP\""},
                    {"WholeCell", "cap=\"WHOLE-CELL\""},
                    {"Mode", "list=\"In Out|On Cell|Out Out|Whole Cell|C-Clamp\""},
                    {"Ljunc", "fmt=\"mV/1/10/1/1000/0\" range=-0.2..0.2 step=0.0001"},
                    {"SearchMode", "kind=2 vis=1 en=1 cap=\"Track\""},
                    {"CFastTot", "kind=9"},
                    {"CFastTot", "fmt=\"pF/1/10/2/1e+12/0\" range=1e-14..2e-10 step=1e-14"},
                    {"CFastTau", "fmt=\"\xB5s/1/9/2/1e+06/0\""},
                    {"CFastError", "kind=8"},
                    {"CSlowRange", "list=\"    Off|    30 pF|  100 pF|1000 pF\""},
                    {"RSeries", "fmt=\"MOhm/1/11/1/1e-06/0\" range=100000..1e+10 step=0.1"},
                    {"SubtractCSlow2", "kind=4 vis=1 en=1 cap=\"Sub. Slow2\""},
                    {"GetCSlow2", "cap=\"Get Slow2\""},
                    {"CapTrack", "cap=\"Cap Track\""},
                    {"Delay", "fmt=\"s/1/9/2/1/1\" range=0..3600 step=0.1"},
                    {"RsCompH", "cap=\"Rs Comp\""},
                    {"RsComp", "fmt=\"%/0/10/5/100/1\" range=0..0.99"},
                    {"RsMode", "list=\"Off|100 \xB5s|10 \xB5s|5 \xB5s|2 \xB5s\""},
                    {"RsPredictOn", "kind=4 vis=1 en=1 cap=\"Prediction\""},
                    {"RsPrediction", "kind=9 vis=1 en=0"},
                    {"Filter2H", "cap=\"Filter2\""},
                    {"Filter2", "kind=9"},
                    {"Filter2", "fmt=\"kHz/1/10/1/0.001/0\" range=1..100000"},
                    {"F2Response", "list=\"Bessel|Butterworth\""},
                    {"Filter1", "list=\"Bessel 100 kHz|Bessel 30 kHz|Bessel 10 kHz|HQ 30 kHz\""},
                    {"GLeak", "fmt=\"S/3/10/6/1/1\" range=0..2e-05"},
                    {"StimFilter", "list=\"2 \xB5s|20 \xB5s\""},
                    {"ExtScale", "fmt=\"x/1/7/3/1/0\" range=-1..1"},
                    {"GapJuncMode", "absent"},
                    {"ExtStimInput", "absent"},
                    {"Reset", "kind=1 vis=1 en=1 cap=\"Reset\""},
                    {"SplitUnits", "cap=\"Split Units\""},
                    {"StateReport", "kind=1"},
                    {"SaveRpip", "cap=\"Copy R-membrane to R-pip\""},
                    {"CCGain", "list=\"!0.1 pA/mV|!1.0 pA/mV|!10 pA/mV|!100 pA/mV\""},
                    {"GentleSwitch", "kind=4"},
                    {"CCSpeed", "absent"},
                    {"LastVHold", "cap=\"Last V-memb\""},
                    {"Noise", "absent"}}});
  // The per-amplifier items end at the count: the fourth exists, the fifth is absent. Clipping4 is
  // there and enabled but not visible. The gap junction and external stimulus items, absent in the
  // row above, appear here.
  cases.push_back({"KORV 5 with four amplifiers", Korv5(4, true),
                   {{"Ampl1", "kind=2 vis=1 en=1"},
                    {"Ampl4", "kind=2"},
                    {"Ampl5", "absent"},
                    {"Clipping1", "kind=8"},
                    {"Clipping4", "kind=8 vis=0 en=1"},
                    {"Clipping5", "absent"},
                    {"Ipip4", "fmt=\"A/3/7/6/1/0\""},
                    {"Vmon4", "kind=7"},
                    {"Ipip5", "absent"},
                    {"GapJuncMode", "kind=2 vis=1 en=1 cap=\"Gap Junction Mode\""},
                    {"ExtStimInput", "cap=\"External Stim. Input\""}}});
  {
    // Type 3 differs from the row above in its clipping indicators: four selectors and four
    // current displays, but a single Clipping1. The block keeps the changed copy local to its row.
    DialogConfig plus = Korv5(4, true);
    plus.activeAmpl = 3;
    cases.push_back({"KORV 5 Plus with four amplifiers", plus,
                     {{"Ampl1", "kind=2"},
                      {"Ampl4", "kind=2"},
                      {"Clipping1", "kind=8"},
                      {"Clipping2", "absent"},
                      {"Clipping4", "absent"},
                      {"Ipip4", "kind=7"}}});
  }
  {
    // The letter alone removes the Rs compensation items and changes the fourth Filter1 entry;
    // C-fast stays a drag item.
    DialogConfig y = Korv5();
    y.letter = 'Y';
    cases.push_back({"option letter Y", y,
                     {{"RsMode", "absent"},
                      {"RsCompH", "absent"},
                      {"RsComp", "absent"},
                      {"AutoRsComp", "absent"},
                      {"Filter1", "list=\"Bessel 100 kHz|Bessel 30 kHz|Bessel 10 kHz|Bessel 15 Hz\""},
                      {"CFastTot", "kind=9"}}});
  }
  {
    // The switch takes away the compensation items together with GLeak and CapTrack, while
    // filters, stimulus filter and external scale must remain.
    DialogConfig hide = Korv5();
    hide.hideComp = true;
    cases.push_back({"HideCompItems on", hide,
                     {{"CFastTot", "absent"},
                      {"CSlow", "absent"},
                      {"RsComp", "absent"},
                      {"GLeak", "absent"},
                      {"TrackGLeak", "absent"},
                      {"CapTrack", "absent"},
                      {"Filter2", "kind=9"},
                      {"F2Response", "kind=11"},
                      {"Filter1", "kind=11"},
                      {"StimFilter", "kind=11"},
                      {"ExtScale", "kind=9"}}});
  }
  {
    // Four items for the second slow capacitance go; CapTrack and Delay have to survive, as they
    // do not depend on this switch.
    DialogConfig noSlow2 = Korv5();
    noSlow2.showCSlow2 = false;
    cases.push_back({"ShowCSlow2 off", noSlow2,
                     {{"SubtractCSlow2", "absent"},
                      {"CSlow2", "absent"},
                      {"RSeries2", "absent"},
                      {"GetCSlow2", "absent"},
                      {"CapTrack", "kind=2"},
                      {"Delay", "kind=9"}}});
  }
  // Filter2 is a list here, whereas the KORV 4 family has a drag item of that name. The RSeries
  // step of 100000 shows as 0.1 MOhm through the scaler 1e-06, which matches its one digit.
  cases.push_back({"KORV 300 remote with board", Remote(2, 6, 'C'),
                   {{"Gain", kGain20},
                    {"Clipping1", "kind=8"},
                    {"IHold", "vis=0"},
                    {"Noise", "absent"},
                    {"SearchMode", "kind=2 vis=1 en=1 cap=\"Zero Tracking\""},
                    {"CFastTot", "kind=9"},
                    {"RSeries", "fmt=\"MOhm/1/11/1/1e-06/0\" range=100000..9.9999e+09 step=100000"},
                    {"AutoCFast", "kind=1"},
                    {"AutoCSlow", "kind=1"},
                    {"RsMode", "list=\"Off|100 \xB5s|10 \xB5s|2 \xB5s\""},
                    {"Filter2", "list=\"100 Hz|300 Hz|500 Hz|700 Hz|  1 kHz|  3 kHz|  5 kHz|  7 kHz|10 kHz|30 kHz|100 kHz\""},
                    {"Filter2H", "cap=\"Filter\""},
                    {"StimFilter", "list=\"2 \xB5s|20 \xB5s\""},
                    {"Reset", "kind=1"},
                    {"LFVCVmemb", "kind=9"},
                    {"VmonToLFVCVmemb", "cap=\"<- V-mon\""},
                    {"LFVCVmembTau", "list=\"Off|!-|100|30|10|3|1\""},
                    {"Mode", "list=\"In Out|On Cell|Out Out|Whole Cell|C-Clamp\""},
                    {"CCSpeed", "absent"},
                    {"Filter1", "absent"}}});
  // Type 7 turns the values that can be dragged in the remote row into kind 7 and drops the
  // automatic C-fast and C-slow buttons and Reset. AutoZero stays as long as there is a board.
  cases.push_back({"KORV 300 local with board", Remote(2, 7, 'C'),
                   {{"CFastTot", "kind=7"},
                    {"CFastTau", "kind=7"},
                    {"CSlow", "kind=7"},
                    {"RSeries", "kind=7"},
                    {"RsComp", "kind=7"},
                    {"LFVCVmemb", "kind=7"},
                    {"AutoCFast", "absent"},
                    {"AutoCSlow", "absent"},
                    {"Reset", "absent"},
                    {"VmembToLFVCVmemb", "absent"},
                    {"VmonToLFVCVmemb", "absent"},
                    {"AutoZero", "kind=1"}}});
  // Without a board Open sets adBoard to kNoADBoard. Noise appears, Vmon1 gains a digit, IHold is
  // visible from the start, and Mode offers the LFVC speeds itself instead of the usual recording
  // modes.
  cases.push_back({"KORV 300 remote without board", Remote(2, 6, 'C', false),
                   {{"Noise", "kind=7 vis=1 en=1"}, {"Noise", "fmt=\"A/3/7/6/1/0\""},
                    {"Ipip1", "fmt=\"A/3/7/6/1/0\""},
                    {"Vmon1", "fmt=\" mV/1/10/1/1000/0\""},
                    {"IHold", "kind=9 vis=1"},
                    {"Clipping1", "cap=\"Clip\""},
                    {"Mode", "list=\"VC|CC|LFVC 100|LFVC 30|LFVC 10|LFVC 3|LFVC 1\""},
                    {"StimFilter", "list=\"Off|2 \xB5s|20 \xB5s\""},
                    {"AutoZero", "kind=1"},
                    {"Setup", "absent"},
                    {"SaveRpip", "absent"}}});
  // Local and without a board combine: AutoZero, still present in each of the two rows above, is
  // absent, and IHold is visible but of kind 7.
  cases.push_back({"KORV 300 local without board", Remote(2, 7, 'C', false),
                   {{"AutoZero", "absent"},
                    {"Reset", "absent"},
                    {"Vzero", "kind=7"},
                    {"CFastTot", "kind=7"},
                    {"IHold", "kind=7 vis=1"}}});
  // The gain list ends at 1000, one entry short of the shared text, so it is written out.
  cases.push_back({"KORV 3 remote", Remote(1, 6, 'B'),
                   {{"Gain", "list=\"0.005|0.010|0.020|0.050|0.1|0.2|!-|0.5|1|2|5|10|20|!-|50|100|200|500|1000\""},
                    {"CCSpeed", "kind=2 vis=1 en=1 cap=\"CC Fast Speed\""},
                    {"SearchMode", "kind=2 vis=1 en=1 cap=\"Search Mode\""},
                    {"Filter2", "list=\"100 Hz|300 Hz|500 Hz|700 Hz|  1 kHz|  3 kHz|  5 kHz|  7 kHz|10 kHz|20 kHz|30 kHz|Full Bandwidth\""},
                    {"CFastTot", "absent"},
                    {"Clipping1", "absent"},
                    {"LFVCVmembTau", "absent"},
                    {"Mode", "C-Clamp"}}});
  // The two buttons of the remote row change from kind 2 to kind 8 when the amplifier is local.
  cases.push_back({"KORV 3 local", Remote(1, 7, 'B'),
                   {{"CCSpeed", "kind=8"}, {"SearchMode", "kind=8"}}});
  // Same family and type as the remote KORV 3, so the letter D alone has to remove CCSpeed and the
  // C-Clamp mode. The quote after "Whole Cell" proves that the list ends there.
  cases.push_back({"Omra3", Remote(1, 6, 'D'),
                   {{"CCSpeed", "absent"},
                    {"SearchMode", "kind=2"},
                    {"Mode", "list=\"In Out|On Cell|Out Out|Whole Cell\" "}}});
  cases.push_back({"family 4", Remote(4, 8, 'T'),
                   {{"SearchMode", "kind=2 vis=1 en=1 cap=\"Zero Tracking\""},
                    {"Filter2H", "cap=\"StimFilter\""},
                    {"StimFilter", "list=\"2 \xB5s|20 \xB5s\""},
                    {"Filter2", "absent"},
                    {"CFastTot", "absent"},
                    {"Gain", "kind=11"},
                    {"SaveRpip", "kind=1"}}});
  // The two-electrode panel opens in current clamp.
  cases.push_back({"Vesk 40", Remote(3, 0, 'T'),
                   {{"VHold", "kind=9 vis=0"},
                    {"IHold", "kind=9 vis=1"},
                    {"VHoldH", "cap=\"I-Membrane\""},
                    {"Ipip1", "kind=7"},
                    {"Vmon1", "kind=7"},
                    {"Seal", "cap=\"New Cell\""},
                    {"Gain", "kind=11"},
                    {"Mode", "absent"},
                    {"Clipping1", "absent"},
                    {"SaveRpip", "absent"}}});
  return cases;
}

class AmplDialogLayoutTest : public AmplDialogFixture {};

TEST_F(AmplDialogLayoutTest, EachConfigurationOpensWithItsItems) {
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    // Needed before each row, because opening is refused while a dialog is open. The ASSERT below
    // ends the whole loop at a row that does not open, whereas a wrong item lets the rest
    // continue.
    AmplWindow::CloseDialog();
    ASSERT_TRUE(Open(c.config));
    for (const Expect& e : c.expects) {
      const std::string dump = Dump(e.item);
      // An absent item is compared whole; for the others a part of the dump is enough, and a
      // failure prints the full dump.
      if (std::string(e.text) == "absent")
        EXPECT_EQ(dump, "absent") << e.item;
      else
        EXPECT_NE(dump.find(e.text), std::string::npos) << e.item << ": " << dump;
    }
  }
}

TEST_F(AmplDialogLayoutTest, UndefinedClippingIndicatorsStayDisabled) {
  ASSERT_TRUE(Open(Korv5(4, true)));
  // Covers indicators five to eight by index, since Find passes over items of kind kNone and could
  // not reach undefined ones.
  for (int32_t i = AmplItem::Clipping1 + 4; i < AmplItem::Clipping1 + 8; ++i)
    EXPECT_FALSE(AmplWindow::Item(i)->Enabled) << i;
}

TEST_F(AmplDialogLayoutTest, AmplifierCountAboveEightStopsAtTheEighth) {
  // Open hands the 12 on unchanged, so the limit of eight has to come from the dialog.
  ASSERT_TRUE(Open(Korv5(12, true)));  // a hand-edited settings file
  // Six characters take in "kind=" and one digit.
  EXPECT_EQ(Dump("Ampl8").substr(0, 6), "kind=2");
  EXPECT_EQ(Dump("Clipping8").substr(0, 6), "kind=8");
  // Asked by index, not by name, so the check is on the record at that position, whatever name it
  // carries.
  EXPECT_EQ(Dump(AmplItem::Ipip1).substr(0, 6), "kind=7");  // not overwritten by a ninth
  EXPECT_NE(Dump("Vmon1").find("fmt=\" mV/0/8/0/1000/0\""), std::string::npos) << Dump("Vmon1");
  EXPECT_EQ(Find("Ampl9"), 0);
  EXPECT_EQ(Find("Clipping9"), 0);
}

TEST_F(AmplDialogLayoutTest, RemoteKorv3StartsOnGainOneAndThreeKilohertz) {
  ASSERT_TRUE(Open(Remote(1, 6, 'B')));
  // Position 8 counts from 0 over 0.005 to 0.2 (0 to 5), a separator (6), 0.5 (7) and then 1. Open
  // put 10000 into the bandwidth, so the 3000 below shows that opening the dialog changed it.
  EXPECT_EQ(AmplWindow::Value(AmplItem::Gain), 8);
  EXPECT_DOUBLE_EQ(Settings::values().bandwidth.Value, 3000);
}

TEST_F(AmplDialogLayoutTest, CurrentClampSwitchesCaptionsAndEnables) {
  ASSERT_TRUE(Open(Korv5()));
  // Mode 4 is the fifth list entry, C-Clamp. The value is set first, then the command text is
  // dispatched; the recording mode checked next is the precondition for all that follows.
  AmplWindow::SetValue(AmplItem::Mode, 4);
  Send("Amplifier_Mode 4");
  ASSERT_EQ(legacy::Amplifier::GetRecordingMode(), 4);
  EXPECT_NE(Dump("RsCompH").find("cap=\"Bridge\""), std::string::npos);
  EXPECT_NE(Dump("VHoldH").find("cap=\"I-Membrane\""), std::string::npos);
  for (const char* hidden : {"RsPredictOn", "RsPrediction", "RsOff"})
    EXPECT_NE(Dump(hidden).find("vis=0"), std::string::npos) << hidden;
  for (const char* disabled : {"Filter1", "AutoGLeak", "TrackGLeak", "CapTrack", "CFastError",
                               "CSlowError"})
    EXPECT_NE(Dump(disabled).find("en=0"), std::string::npos) << disabled;
  // The holding items have changed places compared with the first table row: IHold is shown and
  // usable, VHold hidden and disabled.
  EXPECT_NE(Dump("IHold").find("vis=1 en=1"), std::string::npos);
  EXPECT_NE(Dump("VHold").find("vis=0 en=0"), std::string::npos);
}

TEST_F(AmplDialogLayoutTest, ProbeSelectorWidensTheHoldingRange) {
  Settings::values().probes = 2;
  DialogConfig c = Korv5();
  ASSERT_TRUE(Open(c));
  // Set again after opening, so that FormatVHold works with two probes whatever opening left
  // there. The range grows from 1.02397 to 2.048 on either side.
  Settings::values().probes = 2;
  AmplWindow::FormatVHold();
  EXPECT_NE(Dump("VHold").find("range=-2.048..2.048"), std::string::npos) << Dump("VHold");
}

TEST_F(AmplDialogLayoutTest, SecondOpenAndRefusedPreparationAreReported) {
  ASSERT_TRUE(Open(Korv5()));
  // Beeps and boxes share one list, so the comparison below also fixes their order: the reason
  // comes first, then the general failure, each after a beep. The dialog already open must survive
  // the refusal.
  Boxes().clear();
  EXPECT_FALSE(AmplWindow::OpenDialog());
  const std::vector<std::string> expected{"<beep>", "Cannot initialize \"Amplifier\": already open!",
                                          "<beep>", "Amplifier Dialog could not be initialized!"};
  EXPECT_EQ(Boxes(), expected);
  EXPECT_TRUE(AmplWindow::IsOpen());
}

}  // namespace
