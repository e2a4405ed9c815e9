/*
 * Drives the I/O control dialog with event strings such as "IOControl_DigWordOUT 13" and compares
 * what the board, the amplifier variables, the settings and the notebook hold afterwards. The
 * fixture collects notebook text through hooks, puts default settings in place and opens the
 * dialog, so a test starts with digital bits 0 to 7 as outputs. Direct calls to IOPorts are tested
 * beside the events, because the two differ in what they log and in whether single-bit mode
 * applies. Settings and amplifier variables are global, so TearDown puts them back or resets them.
 */
#include <QByteArray>
#include <cstdio>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "acquisition/AmplLink.h"
#include "acquisition/IOPorts.h"
#include "acquisition/StimLinks.h"
#include "app/PState.h"
#include "base/DialogText.h"
#include "base/ModDialog.h"
#include "settings/Settings.h"

namespace {

// Notebook lines and error lines written during a test.
struct Notebook {
  // Text of the line still being written. It is a function-local static because the hooks are
  // plain functions with no object to keep state in.
  static std::string& Current() {
    static std::string s;
    return s;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> l;
    return l;
  }
  static std::vector<std::string>& Errors() {
    static std::vector<std::string> e;
    return e;
  }
  static void String(const char* t) { Current() += t; }
  // The star takes the width from the argument: Int(8, 5) adds four spaces and an 8.
  static void Int(int32_t v, int32_t w) { Append("%*d", int(w), int(v)); }
  static void Fixed(double v, int32_t w, int32_t d) { Append("%*.*f", int(w), int(d), v); }
  // Writes the highest digit first, so Bits(8, 4) adds "1000"; bits at or above the digit count
  // are not shown.
  static void Bits(uint16_t v, int32_t digits) {
    for (int32_t b = digits - 1; b >= 0; --b) Current() += (v >> b) & 1 ? '1' : '0';
  }
  static void Ln() {
    Lines().push_back(Current());
    Current().clear();
  }
  // Text already pending stays in front of t, so a line can be built from several writes and ended
  // here.
  static void Line(const char* t) {
    Current() += t;
    Ln();
  }
  static void Error(const char* t) { Errors().push_back(t); }
  template <typename... A>
  static void Append(const char* f, A... a) {
    // snprintf stops at 63 characters, so a wide field is cut short and cannot overrun the buffer.
    char b[64];
    std::snprintf(b, sizeof b, f, a...);
    Current() += b;
  }
};

// An event is the item's name, a space and the new value as text; the length is passed along with
// the pointer.
void Send(const std::string& event) {
  DialogText::Dispatch(event.c_str(), int32_t(event.size()));
}

}  // namespace

class IOPortsTest : public BoardFixture {
 protected:
  // The notebook statics outlive a test, so they are emptied first, and the hooks are in place
  // before the dialog opens. Settings are saved between InitModule and SetDefaults: saved any
  // later, the defaults would be kept in place of the values to give back. If Open fails, the
  // fatal assertion keeps the test body from running.
  void SetUp() override {
    BoardFixture::SetUp();
    Notebook::Current().clear();
    Notebook::Lines().clear();
    Notebook::Errors().clear();
    ServiceHooks::Table hooks{};
    hooks.fatalError = &RecordFatal;
    hooks.writeString = &Notebook::String;
    hooks.writeInt = &Notebook::Int;
    hooks.writeFixed = &Notebook::Fixed;
    hooks.writeBits = &Notebook::Bits;
    hooks.writeLn = &Notebook::Ln;
    hooks.writeLine = &Notebook::Line;
    hooks.writeError = &Notebook::Error;
    ServiceHooks::Install(hooks);
    Settings::InitModule();
    saved = Settings::values();
    Settings::SetDefaults(true);
    AmplLink::ResetVars();
    AmplLink::vars().outputsEnabled = true;
    // Highest output bit 7 gives the output mask 0x00FF that the digital tests count on.
    AmplLink::vars().maxDigitalOutBit = 7;
    IOPorts::InitModule();
    IOPorts::ResetModule();
    ASSERT_TRUE(IOPorts::Open());
  }
  // Runs after a failed test as well. Acquiring is switched off here because a test may end with
  // it still on.
  void TearDown() override {
    IOPorts::Close();
    IOPorts::ResetModule();
    AmplLink::ResetVars();
    state.resetCtrl();
    state.setAcquiring(false);
    Settings::values() = saved;
    BoardFixture::TearDown();
  }

  // Items are numbered from 1; entry 0 carries the window title.
  static const ModDialog::ItemRecType& Item(int32_t i) { return *IOPorts::Dialog().Items[i]; }
  static void ClearChangeMarks() {
    for (int32_t i = 1; i <= IOPorts::kItems; ++i) IOPorts::Dialog().Items[i]->ItemChanged = false;
  }
  // Collects in ascending item number, so expected lists must be written in that order, whatever
  // order the values were changed in.
  static std::vector<int32_t> ChangedItems() {
    std::vector<int32_t> changed;
    for (int32_t i = 1; i <= IOPorts::kItems; ++i)
      if (Item(i).ItemChanged) changed.push_back(i);
    return changed;
  }

  PState state{nullptr, QByteArray("IOPortsTest")};
  // The settings the tests replace with the defaults, given back for the tests that follow.
  Settings::Values saved;
};

TEST_F(IOPortsTest, OpensWithItsItemsNamedAsTheWindowAddressesThem) {
  const ModDialog::DialogRecType& d = IOPorts::Dialog();
  EXPECT_TRUE(d.IsOpen);
  EXPECT_EQ(d.ItemCount, 190);
  EXPECT_STREQ(d.Name, "IOControl");
  EXPECT_STREQ(d.Items[0]->Text, "I/O Control");
  // The numbers are written out instead of using the IOPorts constants, so an item inserted or
  // moved by mistake shows up as a wrong name.
  const std::pair<int32_t, const char*> names[] = {
      {5, "DigClear"},        {6, "DigBitsOUT"},         {7, "DigWordOUT"},
      {8, "DigIN"},           {9, "DigMode"},            {10, "DigLabel"},
      {11, "DigOutH"},        {12, "DigInH"},            {13, "Dac0"},
      {20, "Dac7"},           {21, "DacsH"},             {22, "AD0"},
      {37, "AD15"},           {38, "ADH"},               {39, "Value1"},
      {70, "Value32"},        {71, "ValueH1"},           {102, "ValueH32"},
      {104, "ValuesH"},       {108, "IntSol"},           {110, "ExtSol"},
      {112, "CurrentGain"},   {113, "CurrentGainH"},     {114, "Adc-0Scale"},
      {115, "Adc-0ScaleH"},   {144, "Adc-15Scale"},      {146, "User_1"},
      {165, "User_10H"},      {166, "Bandwidth"},        {168, "LockInExtPhase"},
      {170, "Temperature"},   {172, "CSlow"},            {174, "RSeries"},
      {176, "RsValue"},       {178, "GLeak"},            {180, "CellPotential"},
      {182, "PipettePressure"}, {184, "PipetteResistance"}, {186, "SealResistance"},
      {188, "RMSNoise"},      {189, "RMSNoiseH"}};
  for (const auto& n : names)
    EXPECT_EQ(std::string(d.Items[n.first]->ItemName), std::string("IOControl_") + n.second)
        << n.first;
  // Only the configured number of values is shown, but all 32 exist.
  EXPECT_TRUE(Item(IOPorts::kValue1 + 3).Visible);
  EXPECT_FALSE(Item(IOPorts::kValue1 + 4).Visible);
  EXPECT_FALSE(Item(IOPorts::kValueH1 + 31).Visible);
  // Re-opening an open dialog keeps it; a closed one is not reopened.
  EXPECT_TRUE(IOPorts::Reopen());
  IOPorts::Close();
  EXPECT_FALSE(IOPorts::Reopen());
}

TEST_F(IOPortsTest, RefreshRedrawsChangedItemsOnly) {
  // The first refresh brings the items up to date. With the marks then cleared, the next one must
  // find nothing to redraw.
  IOPorts::Refresh();
  ClearChangeMarks();
  IOPorts::Refresh();
  EXPECT_EQ(ChangedItems(), std::vector<int32_t>{});

  AmplLink::vars().adMonitor[3] = 1.5;
  Settings::values().cSlow.Value = 2e-11;
  Settings::values().iGain.Value = 2e-9;
  AmplLink::vars().digitalIn = 0x0004;
  IOPorts::Refresh();
  EXPECT_EQ(ChangedItems(), (std::vector<int32_t>{IOPorts::kDigIn, IOPorts::kAd0 + 3,
                                                  IOPorts::kCurrentGain, IOPorts::kCSlow}));
  ClearChangeMarks();
  // No value has changed since the last refresh, so the many marks that follow come from the
  // invalidation alone.
  IOPorts::InvalidateShown();
  IOPorts::Refresh();
  EXPECT_GT(ChangedItems().size(), 40u);
}

TEST_F(IOPortsTest, DigitalOutputChangesOnlyTheConfiguredBits) {
  ASSERT_EQ(IOPorts::OutputMask(), 0x00FF);
  struct Case {
    uint16_t before, word, after;
  };
  // The result is the old word outside the mask and the new word inside it: 0x0155 with word
  // 0x0000 keeps 0x0100, and 0x0000 with 0x01FF takes 0x00FF, losing bit 8.
  const Case cases[] = {{0x0000, 0x01FF, 0x00FF}, {0x0100, 0x01FF, 0x01FF}, {0x0155, 0x0000, 0x0100}};
  for (const Case& c : cases) {
    Boards::KeepDigitalWord(c.before);
    // Single-bit mode is on by default, yet all eight bits go out: the restriction applies to
    // dialog entries, not to this call.
    ASSERT_TRUE(IOPorts::SetDigitalOutWord(c.word));
    EXPECT_EQ(Boards::DigitalOutWord(), c.after) << c.word;
  }
  // Bits above the highest output bit are left alone.
  Boards::KeepDigitalWord(0);
  EXPECT_FALSE(IOPorts::SetDigitalOutBit(12, true));
  EXPECT_EQ(Boards::DigitalOutWord(), 0);
  EXPECT_TRUE(IOPorts::SetDigitalOutBit(3, true));
  EXPECT_EQ(Boards::DigitalOutWord(), 0x0008);
  // Without hardware the digital input shows the last digital output word.
  EXPECT_EQ(AmplLink::vars().digitalIn, 0x0008);
  // Output set by the program writes no notebook line, unlike the same change entered in the
  // dialog.
  EXPECT_EQ(Notebook::Lines(), std::vector<std::string>{});
}

TEST_F(IOPortsTest, SingleBitModeKeepsOnlyTheHighestOrNewestBit) {
  ASSERT_TRUE(IOPorts::SingleBitMode());
  // 13 is binary 1101, so its highest bit, worth 8, is what remains.
  Send("IOControl_DigWordOUT 13");
  EXPECT_EQ(Boards::DigitalOutWord(), 8);
  EXPECT_EQ(IOPorts::HighestBitOnly(13), 8);
  EXPECT_EQ(IOPorts::HighestBitOnly(0), 0);
  ASSERT_EQ(Notebook::Lines().size(), 1u);
  EXPECT_EQ(Notebook::Lines()[0], "digital out:     8 - 00001000");

  // Ticking bit 1 while bit 3 is set outputs only bit 1.
  Send("IOControl_DigBitsOUT 00001010");
  EXPECT_EQ(Boards::DigitalOutWord(), 0x0002);

  Send("IOControl_DigMode 0");
  Send("IOControl_DigWordOUT 13");
  EXPECT_EQ(Boards::DigitalOutWord(), 13);
  // Switching the mode on reduces the word already put out, 13 to 8, without waiting for the next
  // entry.
  Send("IOControl_DigMode 1");
  EXPECT_EQ(Boards::DigitalOutWord(), 8);
  Send("IOControl_DigClear 1");
  EXPECT_EQ(Boards::DigitalOutWord(), 0);
  EXPECT_EQ(Notebook::Lines().back(), "digital out:     0 - 00000000");
}

TEST_F(IOPortsTest, DaEntriesOutputWhatTheyStoreAndLogIt) {
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  struct Case {
    int32_t channel;
    double factor;
    const char* typed;
    double volts;
    const char* line;
  };
  // The stored voltage is the typed number divided by the factor: 100 typed with factor 1000 gives
  // 0.1 V, and 2 with factor -1 gives -2 V.
  const Case cases[] = {{1, 1.0, "1.0", 1.0, "DA-1 =   1.000 V. "},
                        {2, 1000.0, "100", 0.1, "DA-2 =   0.100 V. "},
                        {3, 2.0, "1.0", 0.5, "DA-3 =   0.500 V. "},
                        {0, -1.0, "2", -2.0, "DA-0 =  -2.000 V. "}};
  for (const Case& c : cases) {
    AmplLink::vars().daFactor[c.channel] = c.factor;
    IOPorts::ApplyFormatsAndRefresh();
    // Cleared after the refresh so that the size check below counts the lines of this entry alone.
    Notebook::Lines().clear();
    Send(std::string("IOControl_Dac") + std::to_string(c.channel) + " " + c.typed);
    EXPECT_DOUBLE_EQ(AmplLink::vars().daValue[c.channel], c.volts) << c.typed;
    // The simulated board takes 3200 steps per volt, so 0.5 V must arrive as 1600.
    EXPECT_EQ(sim.daLevel(c.channel), int16_t(c.volts * 3200.0)) << c.typed;
    // The next stimulus on that DA rests at the value set, not at 0.
    EXPECT_DOUBLE_EQ(StimLinks::Dac(c.channel).present, c.volts) << c.typed;
    ASSERT_EQ(Notebook::Lines().size(), 1u);
    EXPECT_EQ(Notebook::Lines()[0], c.line);
    // What is shown is the stored value times the factor: the number typed.
    EXPECT_NEAR(*static_cast<const double*>(Item(IOPorts::kDac0 + c.channel).LRealPtr),
                c.volts * c.factor, 1e-9);
  }
  // Channels beyond the board's DA count are refused with a plain notebook line.
  Notebook::Lines().clear();
  IOPorts::SetDac(9, 1.0);
  EXPECT_EQ(Notebook::Lines(), std::vector<std::string>{" ## SetDac: illegal DA-channel: 9 ## "});
}

TEST_F(IOPortsTest, OutputChangesAreRefusedWhileAcquiringOrRecordingGapFree) {
  // Static, so that the hook's lambda can read it without a capture.
  static bool gapFree = false;
  AmplLink::procs().gapFreeRunning = [] { return gapFree; };
  struct Case {
    bool gapFree, acquiring;
    const char* error;
  };
  // The third case has both conditions true and expects the gap-free message, which fixes which of
  // the two is tested first.
  const Case cases[] = {
      {true, false, "DA- and AD-functions are NOT allowed during gap-free acquisition!"},
      {false, true, "Function cannot run while acquiring a Series!"},
      {true, true, "DA- and AD-functions are NOT allowed during gap-free acquisition!"}};
  for (const Case& c : cases) {
    gapFree = c.gapFree;
    state.setAcquiring(c.acquiring);
    for (const char* event : {"IOControl_DigWordOUT 3", "IOControl_DigBitsOUT 00000101",
                              "IOControl_Dac1 2.0", "IOControl_DigClear 1"}) {
      Notebook::Errors().clear();
      Send(event);
      // Comparing the whole list also proves that a refused entry reports once and not several
      // times.
      EXPECT_EQ(Notebook::Errors(), std::vector<std::string>{c.error}) << event;
    }
    EXPECT_EQ(Boards::DigitalOutWord(), 0);
    EXPECT_EQ(AmplLink::vars().daValue[1], 0.0);
  }
  // The hook is taken away again so that later tests do not run with this test's lambda.
  AmplLink::procs().gapFreeRunning = nullptr;
  gapFree = false;

  // The program's own calls are refused with the notebook's error lines as well.
  state.setAcquiring(true);
  Notebook::Errors().clear();
  EXPECT_FALSE(IOPorts::SetDigitalOutWord(5));
  IOPorts::ReadDigitalIn();
  EXPECT_EQ(Notebook::Errors(),
            (std::vector<std::string>{"cannot set the digital-in port during acquisition! ",
                                      "cannot read the digital-in port during acquisition! "}));
}

TEST_F(IOPortsTest, CurrentGainEntryStoresTheInverseAndRefusesZero) {
  Settings::values().iGain.Value = 1e-9;
  Settings::values().iGain.Source = 16;
  Send("IOControl_CurrentGain 2");
  // Typing 2 stores 1e-9 / 2. The tolerance of 1e-21 is tiny because the values themselves are
  // near 1e-9.
  EXPECT_NEAR(Settings::values().iGain.Value, 0.5e-9, 1e-21);
  // Zero has no inverse, so the entry reports one error and the earlier value stays.
  Send("IOControl_CurrentGain 0");
  EXPECT_NEAR(Settings::values().iGain.Value, 0.5e-9, 1e-21);
  EXPECT_EQ(Notebook::Errors().size(), 1u);

  // With the gain table active an entry below its smallest entry takes that entry.
  AmplLink::Vars& a = AmplLink::vars();
  a.gainTableOn = true;
  a.gainTableCount = 3;
  a.gainTable[0] = 1e9;
  a.gainTable[1] = 1e10;
  a.gainTable[2] = 1e11;
  // Typing 0.1 asks for a gain of 1e8, below the smallest table entry 1e9, so the inverse of that
  // entry, 1e-9, is stored.
  Send("IOControl_CurrentGain 0.1");
  EXPECT_NEAR(Settings::values().iGain.Value, 1e-9, 1e-21);
}

TEST_F(IOPortsTest, ParameterEntriesTakeTheEnteredValue) {
  Settings::values().adcTheo[2].Source = 16;
  Send("IOControl_Adc-2Scale 5");
  EXPECT_EQ(Settings::values().adcTheo[2].Default, 5.0);
  // The entry reaches the amplifier variables at once as well as the settings.
  EXPECT_EQ(AmplLink::vars().adScale[2], 5.0);
  Send("IOControl_Bandwidth 3000");
  EXPECT_EQ(Settings::values().bandwidth.Value, 3000.0);
  EXPECT_EQ(Settings::values().bandwidth.Default, 3000.0);
}

TEST_F(IOPortsTest, TestTriggerBitFollowsTheAmplitudeWithoutOutput) {
  Settings::values().testTrigBit = 2;
  // Makes the shown bits hold bit 2. KeepDigitalWord below changes the board's word without
  // changing these shown bits.
  ASSERT_TRUE(IOPorts::SetDigitalOutWord(0x0004));
  struct Case {
    uint16_t word;
    double amplitude;
    uint16_t after;
  };
  // The bit is set for a trigger that is not positive, cleared for a positive one, and left
  // alone once the shown bits no longer hold it.
  const Case cases[] = {{0x0000, -1.0, 0x0004}, {0x0004, 5.0, 0x0000}, {0x0000, -1.0, 0x0000}};
  for (const Case& c : cases) {
    Boards::KeepDigitalWord(c.word);
    Settings::values().testTrigAmplitude = c.amplitude;
    IOPorts::SyncTestTriggerBit();
    EXPECT_EQ(Boards::DigitalOutWord(), c.after) << c.amplitude;
  }
}

TEST_F(IOPortsTest, SingleBitModeCanBeDisallowed) {
  IOPorts::SetSingleBitAllowed(false);
  EXPECT_FALSE(IOPorts::SingleBitMode());
  EXPECT_FALSE(Item(IOPorts::kDigMode).Enabled);
  // With the mode disallowed all bits of 13 go out, where single-bit mode would have left 8.
  Send("IOControl_DigWordOUT 13");
  EXPECT_EQ(Boards::DigitalOutWord(), 13);
  IOPorts::SetSingleBitAllowed(true);
  EXPECT_TRUE(Item(IOPorts::kDigMode).Enabled);
}
