// The two-electrode amplifier's channels as the amplifier layer and the configuration see
// them, on the simulated amplifier with a calibrated EEPROM: the monitor table's scales and
// offsets, the channel names and units, the multiplexer channel, the gains that are not
// calibrated, and the control state stored with a series.
#include "amplifier/drivers/tests/VekoFixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "amplifier/control/Amplifier.h"
#include "amplifier/drivers/VekoChannels.h"
#include "amplifier/drivers/VekoPanel.h"
#include "amplifier/drivers/VekoRecord.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/AmpTree.h"

namespace {

// Checks the channel table and Settings entries that VekoPanel derives from the control state of a
// calibrated, initialised amplifier. Tests change the shared records, call VekoPanel, then read
// the results through Ad, Da and Settings. Since those records are static and outlive a test,
// SetUp rebuilds its starting point in a fixed order.
class VekoChannelsTest : public VekoFixture {
 protected:
  void SetUp() override {
    VekoFixture::SetUp();
    Settings::values() = Settings::Values{};
    PState::SetAmplKind(3);
    // The calibration has to be in the EEPROM before InitDevice reads it; an erased EEPROM makes
    // the initialisation fail with kDescrFailed.
    amp->storeCalibration();
    char msg[256] = {};
    // The length passed is one less than the buffer, so the last zeroed byte remains as a
    // terminator.
    ASSERT_EQ(VekoInit::InitDevice(true, true, msg, 255), VekoInit::kOk) << msg;
    UseStateChannels();
    // Whole cell is the upright polarity that the expected factors assume. A test may leave
    // another mode behind, and TearDown does not restore it.
    legacy::Amplifier::SetRecordingModeQuiet(legacy::Amplifier::WholeCell);
  }
  void TearDown() override {
    PState::SetAmplKind(0);
    VekoFixture::TearDown();
  }
  // One table holds both directions, DA entries first, so AD 0 sits at index kDacChannels. The
  // reference lets tests seed an entry as well as read it.
  static SetupDialog::IoChannel& Ad(int32_t ad) {
    return SetupDialog::IoChannelTable()[Settings::kDacChannels + ad];
  }
  static SetupDialog::IoChannel& Da(int32_t da) { return SetupDialog::IoChannelTable()[da]; }
  static const VekoStateRec& St() { return VekoControl::State(); }
  PState state{nullptr, QByteArray("VekoChannelsTest")};
};

TEST_F(VekoChannelsTest, MonitorTableTakesTheCalibratedScalesAndTheModeSign) {
  // A nonzero output offset for gain index 3, together with the filter offset below, makes both
  // terms of the expected I-mon offset visible.
  VekoScale::Scale().GainOffset[3] = 0.002;
  VekoControl::SetGainIndex(3);
  VekoControl::State().CurrentFilterOffset = 0.01;
  const double gain = St().Gain;
  ASSERT_GT(gain, 0);
  VekoPanel::SetupMonitorChannels();
  const double sense = VekoScale::Consts().SenseResistance;
  // The gain is volts per ampere and the factor amperes per volt, hence the reciprocal: a gain of
  // 5e5 gives 2e-6.
  EXPECT_DOUBLE_EQ(Ad(St().ImonAdc).factor, 1.0 / gain);
  // The filter offset is scaled by the gain over the sense resistance before it is subtracted with
  // the output offset.
  EXPECT_DOUBLE_EQ(Ad(St().ImonAdc).offset,
                   -0.002 - 0.01 * VekoScale::Scale().Gain[3] / sense);
  EXPECT_DOUBLE_EQ(Settings::values().adcTheo[St().ImonAdc].Factor, 1.0 / gain);
  EXPECT_DOUBLE_EQ(Ad(St().VmonAdc).factor, St().VmonScale);
  EXPECT_DOUBLE_EQ(Ad(St().VmonAdc).offset, -St().VmonOffset);
  EXPECT_DOUBLE_EQ(Da(St().StimDac).factor, St().HoldScale);
  EXPECT_EQ(std::string(Ad(St().VcelAdc).unit), "V");

  // On cell and in-out the amplifier's polarity is inverted.
  legacy::Amplifier::SetRecordingModeQuiet(legacy::Amplifier::OnCell);
  VekoPanel::SetupMonitorChannels();
  // The gain was captured before the mode switch, so this shows a pure change of sign at the same
  // magnitude. Both monitors and the stimulus output have to flip together.
  EXPECT_DOUBLE_EQ(Ad(St().ImonAdc).factor, -1.0 / gain);
  EXPECT_DOUBLE_EQ(Ad(St().VmonAdc).factor, -St().VmonScale);
  EXPECT_DOUBLE_EQ(Da(St().StimDac).factor, -St().HoldScale);
}

TEST_F(VekoChannelsTest, AGainTheCalibrationDoesNotGiveKeepsThePreviousScale) {
  // Each value breaks the reciprocal differently: zero gives infinity, a negative gain would
  // invert the polarity, NaN spreads, and infinity gives a factor of 0.
  const double cases[] = {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
  for (const double bad : cases) {
    SCOPED_TRACE(bad);
    // Without clearing, the message from an earlier case would satisfy the notebook check.
    Notebook().clear();
    // The same recognisable factor is seeded in both places that hold it, as each must survive.
    Ad(St().ImonAdc).factor = 2e-6;
    Settings::values().adcTheo[St().ImonAdc].Factor = 2e-6;
    // Index and gain go straight into the record, so the bad gain stays paired with index 1, the
    // index the notebook text must name.
    VekoControl::State().GainIndex = 1;
    VekoControl::State().Gain = bad;
    VekoPanel::SetupMonitorChannels();
    VekoPanel::NameChannels();
    EXPECT_EQ(Ad(St().ImonAdc).factor, 2e-6);
    EXPECT_EQ(Settings::values().adcTheo[St().ImonAdc].Factor, 2e-6);
    // The offset also depends on the gain settings, so it is checked separately for a NaN or
    // infinity leaking through.
    EXPECT_TRUE(std::isfinite(Ad(St().ImonAdc).offset));
    EXPECT_NE(Notebook().find("gain index 1"), std::string::npos) << Notebook();
  }
}

TEST_F(VekoChannelsTest, NamesFollowTheClampTypeAndTheMultiplexerChannel) {
  VekoPanel::ApplyClampType(true, false);
  // The stimulus output commands a voltage in voltage clamp and a current in current clamp, so its
  // unit follows the clamp type.
  EXPECT_EQ(std::string(Settings::values().dacTheo[St().StimDac].YUnit), "V");
  VekoPanel::ApplyClampType(false, false);
  EXPECT_EQ(std::string(Settings::values().dacTheo[St().StimDac].YUnit), "A");
  const Settings::UserParamRec& imon = Settings::values().adcTheo[St().ImonAdc];
  EXPECT_EQ(std::string(imon.Title), "I-mon");
  EXPECT_EQ(imon.Source, VekoPanel::kAmplifierKind);
  EXPECT_EQ(std::string(Settings::values().adcTheo[St().VmonAdc].Title), "V-mon");
  EXPECT_EQ(std::string(Settings::values().adcTheo[St().VcelAdc].Title), "V-cel");
  EXPECT_EQ(std::string(Settings::values().dacTheo[St().StimDac].Title), "Stim-out");

  // The multiplexer channel carries I-comp without the option file.
  VekoPanel::SetupMonitorChannels();
  EXPECT_EQ(std::string(Settings::values().adcTheo[St().MuxAdc].Title), "I-comp");
  EXPECT_EQ(std::string(Ad(St().MuxAdc).unit), "A");
  EXPECT_DOUBLE_EQ(Ad(St().MuxAdc).factor, 1.0 / VekoScale::Consts().CompResistance);

  // Above 15 the channel is not used: no entry anywhere names it.
  Settings::values() = Settings::Values{};
  // Both tables are emptied because the titles written above would otherwise still be found by the
  // search below.
  for (int32_t i = 0; i < SetupDialog::kIoChannels; ++i) SetupDialog::IoChannelTable()[i] = {};
  VekoControl::State().MuxAdc = 18;
  VekoPanel::SetupMonitorChannels();
  VekoPanel::NameChannels();
  for (int32_t ad = 0; ad < Settings::kAdcChannels; ++ad) {
    // Copying into strings makes the comparisons go by content instead of by address.
    const std::string record = Settings::values().adcTheo[ad].Title, entry = Ad(ad).title;
    EXPECT_TRUE(record != "Mux" && record != "I-comp" && entry != "Mux" && entry != "I-comp")
        << ad;
  }
}

struct ListEntry {
  int32_t entry;
  std::string text;
  bool enabled;
  bool operator==(const ListEntry& o) const {
    return entry == o.entry && text == o.text && enabled == o.enabled;
  }
};
// The list callback is a plain function without a context argument, so it collects into this
// static vector. Callers clear it before each listing.
std::vector<ListEntry>& Entries() {
  static std::vector<ListEntry> e;
  return e;
}
// The list number is ignored. Null text becomes an empty string, because a std::string must not be
// built from a null pointer.
void TakeEntry(int16_t, int32_t entry, const char* text, bool enabled) {
  Entries().push_back({entry, text ? text : "", enabled});
}

TEST_F(VekoChannelsTest, ConfigurationListsNameTheAmplifierChannels) {
  // List entries count from 1 while channels count from 0, so AD 0 is entry 1.
  const int32_t vmon = St().VmonAdc + 1, vcel = St().VcelAdc + 1, imon = St().ImonAdc + 1;
  const int32_t mux = St().MuxAdc + 1;
  // I-comp is enabled only with the electrode present and the list not disabled. With channel 18
  // its entry is absent, not merely disabled. The vectors also fix the order of the entries.
  const struct {
    const char* label;
    bool electrode, disable;
    int16_t muxAdc;
    std::vector<ListEntry> expected;
  } cases[] = {
      {"without the electrode", false, false, St().MuxAdc,
       {{vmon, "V-mon", true}, {vcel, "V-cel", true}, {imon, "I-mon", true}, {mux, "I-comp", false}}},
      {"with the electrode", true, false, St().MuxAdc,
       {{vmon, "V-mon", true}, {vcel, "V-cel", true}, {imon, "I-mon", true}, {mux, "I-comp", true}}},
      {"disabled", true, true, St().MuxAdc,
       {{vmon, "V-mon", false}, {vcel, "V-cel", false}, {imon, "I-mon", false}, {mux, "I-comp", false}}},
      {"no multiplexer channel", true, false, 18,
       {{vmon, "V-mon", true}, {vcel, "V-cel", true}, {imon, "I-mon", true}}},
  };
  // Saved because the last case leaves 18 in the shared state.
  const int16_t muxAdc = St().MuxAdc;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    VekoControl::State().CompElectrode = c.electrode;
    VekoControl::State().MuxAdc = c.muxAdc;
    Entries().clear();
    VekoPanel::SetAdcListEntries(1, c.disable, &TakeEntry);
    EXPECT_EQ(Entries(), c.expected);
  }
  VekoControl::State().MuxAdc = muxAdc;
  Entries().clear();
  VekoPanel::SetDacListEntries(1, false, &TakeEntry);
  EXPECT_EQ(Entries(), (std::vector<ListEntry>{{St().StimDac + 1, "Stim", true}}));
}

// Copies the bytes, since a double inside a byte block need not be aligned for a direct read.
double StoredDouble(const uint8_t* block, int32_t offset) {
  double v = 0;
  std::memcpy(&v, block + offset, 8);
  return v;
}

TEST_F(VekoChannelsTest, TheSeriesKeepsTheStoredFormOfTheControlState) {
  AmpBndl tree{"Amp Bndl"};
  tree.newNode(nullptr);
  ASSERT_EQ(AmpBndl::current(), &tree);
  // The tree has a root but no series yet, so there is nothing to store into.
  EXPECT_FALSE(VekoPanel::StoreStateInSeries(1));
  ASSERT_EQ(AmpBndl::NewSeries(true, 1), 1);
  Amp::StateRec* rec = Amp::state(AmpBndl::FindState(1, 1));
  ASSERT_NE(rec, nullptr);
  // The fill pattern and the cleared flag make a stray write by the refused call below visible.
  std::memset(rec->AmplBlock, 0x5A, sizeof rec->AmplBlock);
  rec->StateFlag = 0;
  EXPECT_FALSE(VekoPanel::StoreStateInSeries(2));
  EXPECT_EQ(rec->StateFlag, 0);
  EXPECT_EQ(rec->AmplBlock[0], 0x5A) << "a missing series changes nothing";

  VekoControl::SetGainIndex(4);
  VekoControl::State().HoldingCurrent = 2e-9;
  VekoControl::State().VmonScale = 0.125;
  ASSERT_TRUE(VekoPanel::StoreStateInSeries(1));
  EXPECT_EQ(rec->StateFlag, 1);
  // Read back by the stored layout's own offsets, not through the record's field list.
  const uint8_t* b = rec->AmplBlock;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 7), "Veko_v9");
  EXPECT_DOUBLE_EQ(StoredDouble(b, 240), St().Gain);
  // The gain index takes a single byte, directly before the double at 280.
  EXPECT_EQ(b[279], 4);
  EXPECT_DOUBLE_EQ(StoredDouble(b, 280), 0.125);
  EXPECT_DOUBLE_EQ(StoredDouble(b, 312), 2e-9);
}

}  // namespace
