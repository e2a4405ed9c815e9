// The control model on the simulated amplifier: realised values stored back, the clamp
// switch against the CLAMP OFF button, tune mode, refused table indices, the fixed order of
// ApplyState, and the initialisation with its four results.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "VekoFixture.h"
#include "amplifier/drivers/VekoClock.h"
#include "amplifier/drivers/VekoEEPROM.h"

using VekoControl::State;

// Exercises the VekoControl setters, which update the shared State record and queue register words
// in QUIBCache. Words reach the simulated amplifier when the cache is flushed, so tests flush
// before they read its registers.
class VekoControlTest : public VekoFixture {
 protected:
  void SetUp() override {
    VekoFixture::SetUp();
    Enable();
  }
  // Returns the words sent since the last clearing. The flush comes first, or queued words would
  // turn up in a later call's result.
  std::vector<uint16_t> Sent() {
    QUIBCache::Flush();
    std::vector<uint16_t> words = amp->words();
    amp->clearWords();
    return words;
  }
  // Reads the stimulus output from the board's DA, not from the amplifier's registers, and
  // converts its raw level to volts.
  double StimDaVolts() { return sim.daLevel(State().StimDac) / sim.daUnitsPerVolt(); }
};

// Each setter rounds its request to a register code and stores the value that code stands for. Tau
// 0.01 times 25600 is 256, limited to 255, so 255 / 25600 = 0.0099609375 is stored. Gain 10 gives
// 255 / 10 = 25.5, code 26, and 255 / 26 is stored. A V-pel offset of 0.01001 gives (0.01001 +
// 0.512) * 4000 = 2088.04, code 2088, which reads back as 0.01.
TEST_F(VekoControlTest, StoresWhatTheHardwareRealises) {
  // The lambdas capture nothing, so they convert to the plain function pointers held here.
  struct Case {
    const char* what;
    void (*set)();
    double (*stored)();
    double expected;
    int32_t address;
    uint16_t code;
  } cases[] = {
      {"tau 0.01", [] { VekoControl::SetClampCtrlTau(0.01); }, [] { return State().ClampCtrlTau; },
       0.0099609375, 32, 255},
      {"tau 0", [] { VekoControl::SetClampCtrlTau(0); }, [] { return State().ClampCtrlTau; },
       1 / 25600.0, 32, 1},
      {"gain 0 raised to the minimum", [] { VekoControl::SetClampCtrlGain(0); },
       [] { return State().ClampCtrlGain; }, 1, 33, 255},
      {"gain 10", [] { VekoControl::SetClampCtrlGain(10); }, [] { return State().ClampCtrlGain; },
       255 / 26.0, 33, 26},
      {"comp scale 2000 acts as 1", [] { VekoControl::SetCompScale(2000); },
       [] { return State().CompScale; }, 3470.338983050848 / 3470, 40, 3470},
      {"comp scale offset", [] { VekoControl::SetCompScaleOffset(0.0101); },
       [] { return State().CompScaleOffset; }, 131 / 250.0 - 0.512, 4, 131},
      {"V-pel offset", [] { VekoControl::SetVpelOffset(0.01001); },
       [] { return State().VpelOffset; }, 2088 / 4000.0 - 0.512, 11, 2088},
  };
  for (const Case& c : cases) {
    c.set();
    QUIBCache::Flush();
    EXPECT_DOUBLE_EQ(c.stored(), c.expected) << c.what;
    EXPECT_EQ(amp->reg(c.address), c.code) << c.what;
  }
  EXPECT_EQ(VekoControl::SetCurrentFilter(1200), State().Gain);
  EXPECT_EQ(State().CurrentFilter, 15);
  // The request for 1200 Hz lands on the 1000 Hz setting, and the record keeps the realised
  // frequency.
  EXPECT_EQ(State().CurrentFilterHz, 1000);
  EXPECT_EQ(State().CurrentFilterRange, 1);
  VekoControl::SetCurrentFilter(150);
  QUIBCache::Flush();
  EXPECT_EQ(State().CurrentFilter, 11);
  EXPECT_EQ(State().CurrentFilterRange, 1);
  // The register holds 10 while the record says 11: the filter index and the register code are not
  // the same number.
  EXPECT_EQ(amp->reg(16), 10);
  EXPECT_EQ(amp->reg(20), VekoBoard::Dac8Code(150 * 0.01450862885651452, 1));
  EXPECT_EQ(amp->reg(25), 159);
}

TEST_F(VekoControlTest, ClampOffButtonWins) {
  amp->setStatusBits(1u << 10);
  // The return value is the resulting clamp state, not the request. The pressed button keeps the
  // clamp off, in the record as well as on the amplifier.
  EXPECT_FALSE(VekoControl::SetClampActive(true));
  QUIBCache::Flush();
  EXPECT_FALSE(State().ClampActive);
  // This latch bit works inverted: set means the clamp is off.
  EXPECT_EQ(VekoBoard::Cached(6) & 4, 4);
  EXPECT_FALSE(amp->clampOn());
  // This replaces the earlier status, so the button no longer counts as pressed and the same
  // request now succeeds.
  amp->setStatusBits(1u << 9);
  EXPECT_TRUE(VekoControl::SetClampActive(true));
  QUIBCache::Flush();
  EXPECT_TRUE(amp->clampOn());
  VekoControl::TakeStatus(VekoControl::ReadStatus());
  EXPECT_TRUE(State().HighVoltage);
  EXPECT_FALSE(State().VcelEnabled);
}

TEST_F(VekoControlTest, TuneModeKeepsTheHoldingUntilLeft) {
  // Tune mode is on after initialisation, so it is left first to give the clamp mode and holding a
  // known start.
  VekoControl::SetTuneMode(false);
  VekoControl::SetClampMode(true);
  VekoControl::SetHoldingVoltage(0.0);
  VekoControl::SetTuneMode(true);
  // Taken after tune mode is entered, since entering may itself move the output.
  const double before = StimDaVolts();
  VekoControl::SetHoldingVoltage(0.05);
  EXPECT_EQ(State().HoldingVoltage, 0.05);
  // The new holding goes into the record only; the output stays where tune mode put it.
  EXPECT_EQ(StimDaVolts(), before);
  EXPECT_TRUE(State().VoltageClamp) << "the record keeps the user's mode";
  VekoControl::SetTuneMode(false);
  // Leaving tune mode applies the holding set meanwhile. The tolerance allows for the step size of
  // the DA.
  EXPECT_NEAR(StimDaVolts(), State().HoldScale * (0.05 + State().HoldOffset), 1e-3);
  QUIBCache::Flush();
  EXPECT_TRUE(amp->voltageClamp());
}

TEST_F(VekoControlTest, CompensationNeedsItsElectrode) {
  VekoControl::SetCompCtrlMode(2);
  QUIBCache::Flush();
  // Without the electrode the requested mode is stored as 0, so the record never claims a
  // compensation that is not running.
  EXPECT_EQ(State().CompCtrlMode, 0);
  EXPECT_EQ(amp->reg(6) & 2, 0);
  EXPECT_EQ(amp->reg(42), 14);
  State().CompElectrode = true;
  // The request has to be repeated: the refused mode was not remembered, and the flag above is
  // written straight to the record.
  VekoControl::SetCompCtrlMode(2);
  QUIBCache::Flush();
  EXPECT_EQ(State().CompCtrlMode, 2);
  EXPECT_EQ(amp->reg(6) & 2, 2);
  EXPECT_EQ(amp->reg(42), 2);
}

TEST_F(VekoControlTest, OutOfRangeIndicesAreRefused) {
  // Applying everything first brings the record and registers into step, so later words or changes
  // can only come from the refused calls.
  VekoControl::ApplyState();
  const VekoStateRec before = State();
  // Drains the words of ApplyState; the check for an empty list below depends on it.
  Sent();
  VekoControl::SetGainIndex(10);
  VekoControl::SetStimFilter(11);
  VekoControl::SetCurrentFilterCode(22);
  VekoControl::SetMuxChannel(16);
  VekoControl::SetTestStim(6);
  VekoControl::SetIC616Mode(7);
  VekoControl::SetClampCtrlMode(4);
  EXPECT_TRUE(Sent().empty());
  // Compares the whole record, so a refused index must not alter any field, including ones derived
  // from it.
  EXPECT_EQ(std::memcmp(&before, &State(), sizeof before), 0);
}

TEST_F(VekoControlTest, ApplyStateInItsFixedOrder) {
  // The register of each step of the fixed order, as the words reach the amplifier; switch
  // latches that one step sends several times appear once per send.
  State().ClampCtrlMode = 0;
  // Discards words already queued, so the recorded order begins with the first step of ApplyState.
  Sent();
  VekoControl::ApplyState();
  std::vector<int32_t> order;
  for (uint16_t w : amp->words()) {
    // The register address is in bits 8 to 13 of a word, the data in the low byte: 0x2AFF
    // addresses register 42 with data 255.
    const int32_t a = (w >> 8) & 0x3F;
    // Only direct repeats are merged. A register that returns after another one is listed again,
    // as 12 and 40 are.
    if (order.empty() || order.back() != a) order.push_back(a);
  }
  // Second channels of a DAC chip go to its even address (IC22B to 12, IC814B to 40).
  const std::vector<int32_t> expected = {
      6,                 // clamp switch
      32, 12,            // clamp tau, then the clamp offset refresh
      28,                // clamp mode
      30, 2, 12,         // controller mode, IC56 bit 3, offset refresh
      28, 5,             // stimulus filter bypass and potentiometer
      10, 12, 44,        // V-pel and V-cel, I-cel, V-comp and I-comp
      33,                // clamp gain
      42, 6, 40,         // comp mode, its switch, offset refresh; then the comp offset
      39,                // comp gain
      38, 40,            // comp tau and offset refresh
      36, 40,            // comp scale: IC711 bit 2, scale DAC and offset refresh
      4, 36,             // scale offset, comp source
      14,                // IC616 mode
      16, 20, 21, 22, 23, 24, 25, 26, 27,  // current filter
      18, 14,            // gain potentiometer and range bit
      2, 36,             // test stimulus
      34,                // mux (IC711 bit 0 merged above)
      6, 2, 36, 8,       // V-c source, IC56 bit 1, leak input, V-cel enable
      12, 40,            // the two offset refreshes
  };
  EXPECT_EQ(order, expected);
  std::printf("ApplyState sends %d words\n", int(amp->words().size()));
}

// Stores description and scale images in the simulated EEPROM, runs InitDevice on them, and checks
// the result code, the text and the state left behind. Tests that initialise repeatedly call
// VekoInit::Reset in between, so no values carry over.
class VekoInitTest : public VekoFixture {
 protected:
  // Writes a valid description at byte 0 and a valid scale record at byte 1024. The two parameters
  // let a test spoil one description field while everything else stays good.
  void StoreGoodRecords(char revision = 0, double sense = 51000) {
    AmplDescr d{};
    std::strcpy(d.SerialNumber, "V4012345678");
    d.Revision = revision;
    d.StimDac = 2;
    // Differs from the default of 3, so a description that was taken over can be told from one
    // that was refused.
    d.LeakDac = 9;
    d.VcelAdc = 3;
    d.VmonAdc = 1;
    d.ImonAdc = 0;
    d.SenseResistance = sense;
    d.RcelShunt = 1.3e6;
    d.MinClampCtrlGain = 2;
    d.MinCompCtrlGain = 1;
    d.CompResistance = 1e4;
    d.RcelFactor = 26;
    std::vector<uint8_t> page(512);
    VekoEEPROM::BuildAmplDescrImage(d, page.data());
    amp->storeBytes(0, page);
    VekoScaleRec s;
    VekoScale::DefaultRecord(s);
    std::strcpy(s.CalibrationDate, "02-Feb-2026");
    std::vector<uint8_t> image(1536);
    VekoEEPROM::BuildScaleImage(s, image.data());
    amp->storeBytes(4 * 256, image);
  }
  // The message starts as a marker, which separates a text cleared by InitDevice from one it did
  // not touch: success with hardware clears it, a run without hardware leaves it.
  uint8_t Init(bool hardware, std::string& text) {
    char msg[200] = "untouched";
    const uint8_t result = VekoInit::InitDevice(hardware, true, msg, 199);
    text = msg;
    return result;
  }
  // These defaults must hold after every outcome, failed initialisations included.
  void ExpectControlDefaults() {
    EXPECT_TRUE(State().TuneMode);
    EXPECT_FALSE(State().VoltageClamp);
    EXPECT_EQ(State().GainIndex, 3);
  }
};

TEST_F(VekoInitTest, ResultsAndTheirTexts) {
  std::string text;
  StoreGoodRecords();
  EXPECT_EQ(Init(true, text), VekoInit::kOk) << text;
  EXPECT_EQ(text, "");
  // The stored revision byte was 0, which is taken as revision A.
  EXPECT_EQ(State().Revision, 'A');
  // Only the first seven of the eleven stored characters are kept.
  EXPECT_STREQ(State().SerialNumber, "V401234");
  EXPECT_EQ(State().StimDac, 2);
  EXPECT_EQ(State().MuxAdc, 7);
  EXPECT_STREQ(State().CalibrationDate, "02-Feb-2026");
  // The minimum of 2 gives 255 / 2 = 127.5, which rounds to code 128, so about 1.992 is stored.
  EXPECT_EQ(State().ClampCtrlGain, 255 / 128.0) << "the description's minimum, as realised";
  EXPECT_TRUE(VekoBoard::WritesEnabled());
  EXPECT_TRUE(amp->clampOn());
  EXPECT_EQ(amp->reg(32), 255) << "tune mode holds the fixed time constant";
  ExpectControlDefaults();

  VekoInit::Reset();
  std::vector<uint8_t> erasedScale(1536, 0xAD);
  // Only the scale record is overwritten; the description stays good, so the failure must come
  // from the scale.
  amp->storeBytes(4 * 256, erasedScale);
  EXPECT_EQ(Init(true, text), VekoInit::kScaleFailed);
  EXPECT_EQ(text, "Vesk40 initialization failed: Reading Scale from EEPROM failed: is empty");
  EXPECT_EQ(VekoScale::Scale().kClampCtrlGain, 255) << "the defaults stay";
  ExpectControlDefaults();

  VekoInit::Reset();
  // Both records are written anew, which leaves the revision as the sole reason to refuse.
  StoreGoodRecords('B');
  EXPECT_EQ(Init(true, text), VekoInit::kDescrFailed);
  EXPECT_EQ(text, "Vesk40 initialization failed: Unknown amplifier version");
  EXPECT_EQ(State().StimDac, 3) << "a refused description is not taken over";
  EXPECT_EQ(State().SerialNumber[0], 0);

  VekoInit::Reset();
  sim.setOpenStatus(-1);
  // Closing the board forces InitDevice to open it again, and that now fails.
  Boards::Close();
  EXPECT_EQ(Init(true, text), VekoInit::kBoardFailed);
  EXPECT_FALSE(text.empty());
  ExpectControlDefaults();
}

TEST_F(VekoInitTest, ErasedEepromAndBadDescriptions) {
  std::string text;
  EXPECT_EQ(Init(true, text), VekoInit::kDescrFailed);
  EXPECT_EQ(text,
            "Vesk40 initialization failed: Reading AmplDescr from EEPROM failed: is empty");
  ExpectControlDefaults();

  // A constant that the control layer divides by, or a channel the board lacks.
  for (double sense : {0.0, -1.0, std::nan("")}) {
    VekoInit::Reset();
    StoreGoodRecords(0, sense);
    EXPECT_EQ(Init(true, text), VekoInit::kDescrFailed);
    EXPECT_EQ(text, "Vesk40 initialization failed: Invalid amplifier description in EEPROM: "
                    "SenseResistance");
    // The refused value must not reach the constants, which keep their default.
    EXPECT_EQ(VekoScale::Consts().SenseResistance, 51000);
  }
}

TEST_F(VekoInitTest, WithoutHardwareOnlyTheRecords) {
  StoreGoodRecords();
  VekoBoard::SetWritesEnabled(false);
  // Counters and words are cleared after the EEPROM was filled, so whatever is counted below
  // belongs to Init.
  sim.resetCalls();
  amp->clearWords();
  std::string text;
  EXPECT_EQ(Init(false, text), VekoInit::kOk);
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(sim.totalCalls(), 0);
  EXPECT_TRUE(amp->words().empty());
  // A valid serial number is in the EEPROM, so an empty one shows that it was not read.
  EXPECT_EQ(State().SerialNumber[0], 0);
  EXPECT_EQ(VekoScale::Scale().kClampCtrlGain, 255);
  ExpectControlDefaults();
  EXPECT_TRUE(VekoInit::KnownRevision('A'));
  EXPECT_FALSE(VekoInit::KnownRevision(','));
  EXPECT_FALSE(VekoInit::KnownRevision(' '));
  EXPECT_FALSE(VekoInit::KnownRevision('B'));
}

TEST_F(VekoInitTest, ScaleRecordWrittenAndReadThroughThePages) {
  std::string text;
  StoreGoodRecords();
  ASSERT_EQ(Init(true, text), VekoInit::kOk) << text;
  VekoScaleRec s;
  VekoScale::DefaultRecord(s);
  // A value set apart from the default record, so that reading back defaults would be noticed.
  s.kVpelOffset = 1.0123;
  char msg[200] = {};
  ASSERT_TRUE(VekoEEPROM::WriteScale(s, msg, 199)) << msg;
  VekoScaleRec back{};
  ASSERT_TRUE(VekoEEPROM::ReadScale(back, msg, 199)) << msg;
  EXPECT_EQ(back.kVpelOffset, 1.0123);
  EXPECT_EQ(back.Checksum, s.Checksum);
  EXPECT_FALSE(amp->eepromSelected()) << "the select line is released";
}

namespace {
// Virtual time in seconds. It has namespace scope so that the lambdas below can use it without
// capturing anything.
double gVirtual = 0;
}  // namespace

TEST_F(VekoControlTest, WaitsRunOnTheInjectedClock) {
  // The clock functions advance the virtual time instead of sleeping. The last one flushes before
  // it advances, which is the order the real wait needs: the amplifier must have its words before
  // the time starts to count.
  VekoClock::SetClock([] { return gVirtual; }, [](double s) { gVirtual += s; },
                      [](double s) {
                        QUIBCache::Flush();
                        gVirtual += s;
                      });
  QUIBCache::SetMode(true, false);
  VekoControl::SetMuxChannel(5);
  const double start = VekoClock::Now();
  VekoClock::FlushAndWait(3.0);
  VekoClock::Wait(2.0);
  // Exact equality works because 3.0 and 2.0 add up without rounding in a double.
  EXPECT_EQ(VekoClock::Now() - start, 5.0);
  // The test itself never flushes, so the channel can only have arrived through the wait.
  EXPECT_EQ(amp->muxChannel(), 5) << "the words went out before the wait";
  // The replaced clock outlives the test; later tests would otherwise run on a time that stands
  // still between waits.
  VekoClock::UseProgramClock();
}
