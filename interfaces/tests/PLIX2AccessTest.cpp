/*
 * Drives the PLIX2Access module against emulated units instead of hardware. A fixture installs the
 * emulator and scripted service hooks, resets the module before a case and takes everything down
 * after it; a derived fixture adds opening one or two units. The cases go from choosing a device,
 * version checks and calibration through slot assignment to recordings. A continuous recording is
 * started, the emulated clock is advanced, then the status is polled and samples are read before
 * the stop. The emulator loops outputs back to inputs, so samples read can be compared with
 * samples sent.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ServiceHooks.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2AccessState.h"
#include "interfaces/PLIX2Emulator.h"
#include "interfaces/PLIX2Registers.h"
#include "interfaces/PLIX2Service.h"
#include "platform/TempFile.h"
#include "platform/tests/OwnTempFolder.h"

namespace {

namespace PA = PLIX2Access;


// A unit that opens without complaint: firmware 8 with FPGA 16 passes the version check, and
// nominal scales pass the calibration check. Units of one set share the device serial and
// unitCount and differ in unitIndex, which starts at 0.
PLIX2EmuIdentity Unit(const char* device, const char* serial, int unitCount = 1, int index = 0) {
  PLIX2EmuIdentity id;
  id.deviceSerial = device;
  id.unitSerial = serial;
  id.unitCount = unitCount;
  id.unitIndex = index;
  id.firmwareVersion = 8;
  id.fpgaVersion = 16;
  for (double& s : id.adcScale) s = PA::kNominalScale;
  for (double& s : id.dacScale) s = PA::kNominalScale;
  return id;
}

std::vector<int> gAnswers;
int gAsked = 0;
std::string gQuestion, gButtons;
std::vector<std::string> gErrors;
// Takes its answers from the front of gAnswers, one for each question, and returns 0 once they are
// used up. Texts and preset are joined with bars, so a question without a middle button reads
// "Abort||Repeat|3". The last question replaces the one before.
int Choice(const char* text, const char* b1, const char* b2, const char* b3, int preset) {
  ++gAsked;
  gQuestion = text;
  gButtons = std::string(b1) + "|" + b2 + "|" + b3 + "|" + std::to_string(preset);
  if (gAnswers.empty()) return 0;
  const int a = gAnswers.front();
  gAnswers.erase(gAnswers.begin());
  return a;
}
void WriteError(const char* text) { gErrors.push_back(text); }

int gMajor = 7, gMinor = 8;
void FakeVersion(PLIX2ServiceToken*, int* major, int* minor, char* text, int capacity) {
  *major = gMajor;
  *minor = gMinor;
  if (capacity > 0) text[0] = 0;
}

class Plix2Access : public ::testing::Test {
 protected:
  void SetUp() override {
    emu.Install();
    ServiceHooks::Table t{};
    t.choice = &Choice;
    t.writeError = &WriteError;
    ServiceHooks::Install(t);
    // These globals outlive a case. gQuestion and gButtons are not cleared, so gAsked has to tell
    // whether they belong to the current case.
    gAnswers.clear();
    gAsked = 0;
    gErrors.clear();
    PA::InitModule();
    PA::Reset();
  }
  void TearDown() override {
    // A failed ASSERT can leave a case in the middle of a recording, so the recording is stopped
    // before the module shuts down. The emulator goes last because the calls before it may still
    // reach the units. Cases that opened no device come through here too.
    PA::StopAcquisition();
    PA::Shutdown();
    PA::SetVersionProc(nullptr);
    PA::SetSpecialAdcChannels(-1, -1);
    ServiceHooks::InstallDefault();
    PLIX2Emulator::Uninstall();
  }
  // The name is passed in and out through the same buffer: the caller's wish goes in, the chosen
  // device comes back and is kept in lastName. The lengths 79 and 127 leave one byte of each array
  // for the closing zero.
  int Open(const char* name, std::string* text = nullptr) {
    char n[80] = {};
    std::snprintf(n, sizeof n, "%s", name);
    char t[128] = {};
    const int rc = PA::OpenDevice(n, 79, t, 127);
    if (text) *text = t;
    lastName = n;
    return rc;
  }
  static std::string Text(int code) {
    char t[128] = {};
    PA::ErrorText(code, t, 127);
    return t;
  }
  PLIX2Emulator emu;
  std::string lastName;
};

TEST_F(Plix2Access, ChoosesTheDeviceByNameOrAsks) {
  std::string text;
  EXPECT_EQ(Open("", &text), PA::kNoDevice);
  EXPECT_EQ(text, "No Device. Please, check power and connections.");

  emu.AddUnit(Unit("12345678XY1234Q", "PX2A00000001"));
  EXPECT_EQ(Open("123456789012345", &text), 0) << text;
  EXPECT_EQ(lastName, "12345678XY1234Q");
  EXPECT_EQ(PA::DeviceName(), "12345678XY1234Q");
  EXPECT_FALSE(PA::ServiceOpen()) << "the choice leaves the module closed";
  EXPECT_EQ(Open("923456789012345", &text), PA::kNotFound);
  EXPECT_EQ(text, "Device \"923456789012345\" not found, last was \"12345678XY1234Q\".");

  emu.AddUnit(Unit("SECOND", "PX2A00000002"));
  gAnswers = {3, 1};  // "Repeat" rescans and asks again, then "Abort"
  EXPECT_EQ(Open("", &text), PA::kGaveUp);
  EXPECT_EQ(gAsked, 2);
  EXPECT_EQ(text, "Multiple Devices found.");
  EXPECT_EQ(gQuestion,
            "Multiple PLIX 2 Devices found.\r\n\r\nTo identify the correct PLIX 2 device, "
            "power off or disconnect all other PLIX 2 devices.");
  EXPECT_EQ(gButtons, "Abort||Repeat|3");
}

TEST_F(Plix2Access, RefusesOldLibrariesAndWrongVersions) {
  emu.AddUnit(Unit("D1", "PX2A00000001"));
  PA::SetVersionProc(&FakeVersion);
  struct {
    // The major version decides first: 8.0 is accepted although its minor 0 is below 8, while 7.7
    // misses the minimum of 7.8 by one.
    int major, minor, code;
  } const versions[] = {{7, 8, 0}, {8, 0, 0}, {7, 7, PA::kOldDriver}};
  for (const auto& v : versions) {
    gMajor = v.major;
    gMinor = v.minor;
    EXPECT_EQ(PA::OpenDeviceAt(0, 3), v.code) << v.major << "." << v.minor;
    if (v.code) {
      EXPECT_EQ(Text(v.code), "PLIX2 driver (v7/7) must be at least v7/8.");
    }
  }
  PA::SetVersionProc(nullptr);

  struct {
    int firmware, fpga;
    bool ok;
    const char* text;
  } const units[] = {{8, 16, true, ""},
                     {7, 16, false, "Firmware (7) incompatible with FPGA16)"},
                     {3, 255, true, ""},
                     {9, 2, false, "PLIX2: incorrect FPGA version (2)"}};
  for (const auto& u : units) {
    // Closed before the emulated unit gets its new identity, so that the open below starts afresh
    // with the new versions. The open itself succeeds even for a wrong pair; it is CheckVersions
    // that turns it down.
    PA::Close();
    PLIX2EmuIdentity id = Unit("D1", "PX2A00000001");
    id.firmwareVersion = u.firmware;
    id.fpgaVersion = u.fpga;
    emu.Unit(0).Program(id);
    ASSERT_EQ(PA::OpenDeviceAt(0, 3), 0);
    char text[128] = {};
    EXPECT_EQ(PA::CheckVersions(text, 127), u.ok) << u.fpga;
    EXPECT_STREQ(text, u.text);
    int major = 0, firmware = 0, fpga = 0;
    EXPECT_EQ(PA::QueryUnit(0, major, firmware, fpga), 0);
    // An FPGA version of 255 is accepted, here even with firmware 3, and QueryUnit reports it as
    // 0.
    EXPECT_EQ(fpga, u.fpga == 255 ? 0 : u.fpga);
  }
}

TEST_F(Plix2Access, NamesAMissingUnitAndHonoursTheRefreshSwitch) {
  // The identity claims a set of two units, but the second is not added, so the open must fail and
  // leave the service closed.
  emu.AddUnit(Unit("JOINED", "PX2A00000001", 2, 0));
  EXPECT_EQ(PA::OpenDeviceAt(0, 3), PLIX2Service_StatusNotAvailable());
  EXPECT_FALSE(PA::ServiceOpen());
  EXPECT_EQ(Text(7), "Master unit found, Slave unit not available");

  // The switch is a file in the current folder: give this case a folder of its own.
  char dir[] = "/tmp/plix2refreshXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The current folder belongs to the whole process, so it is changed for one call and put back
  // before the result is checked. The result waits in rc so that a failed check cannot skip the
  // cleanup; the file goes before rmdir, which removes empty folders only.
  ASSERT_EQ(chdir(dir), 0);
  std::fclose(std::fopen("PLIX2_Refresh.Off", "w"));
  emu.AddUnit(Unit("ALONE", "PX2A00000003"));
  PA::SetDeviceName("ALONE", 79);
  const int rc = PA::OpenDeviceAt(0, 2);
  std::remove("PLIX2_Refresh.Off");
  ASSERT_EQ(chdir(cwd), 0);
  rmdir(dir);
  // "ALONE" was added after the last scan. With the switch file present the open does not look at
  // the volumes again, so the unit stays unknown.
  EXPECT_EQ(rc, PA::kNoDevice);
  EXPECT_EQ(PA::OpenDeviceAt(0, 2), 0) << "without the switch the volumes are scanned";
}

// The binding's scratch file marks a rescan while it runs, and only then.
class MarkingEmulator : public PLIX2Emulator {
 public:
  std::vector<PLIX2Volume> Volumes() override {
    const std::string path = std::string(platform::PrivateTempFolder()) + "YEL7B.tmp";
    marked.push_back(access(path.c_str(), F_OK) == 0);
    return PLIX2Emulator::Volumes();
  }
  std::vector<bool> marked;
};

TEST_F(Plix2Access, ARescanRunsInsideTheScratchFile) {
  MarkingEmulator marking;
  marking.AddUnit(Unit("D1", "PX2A00000001"));
  marking.Install();
  ASSERT_EQ(PA::OpenDeviceAt(0, 3), 0);
  ASSERT_EQ(PA::Rescan(), 0);
  EXPECT_TRUE(PA::IsOpen()) << "a rescan reopens the open device";
  // Shut down while the local emulator still exists; TearDown runs after it has been destroyed.
  PA::Shutdown();
  // One scan comes from the open and at least one more from the rescan.
  ASSERT_GE(marking.marked.size(), 2u);
  for (bool m : marking.marked) EXPECT_TRUE(m);
  const std::string path = std::string(platform::PrivateTempFolder()) + "YEL7B.tmp";
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "removed after the scan";
}

TEST_F(Plix2Access, SettingsTextsAndSoundOutputs) {
  EXPECT_EQ(PA::SetFifoSize(1000), 65536);
  // A cache of 21 channels of the frames must stay within the heap's 32-bit sizes.
  EXPECT_EQ(PA::SetFifoSize(51130563), 51130563);
  // The limit follows from 21 channels of 2-byte samples: 51130563 x 42 = 2147483646 still fits a
  // signed 32-bit size, and one frame more gives 2147483688, which does not. A refused size
  // returns the error code; an accepted one returns the size in effect, and 1000 is raised to
  // 65536.
  EXPECT_EQ(PA::SetFifoSize(51130564), PA::kAllocation);
  EXPECT_EQ(PA::SetFifoSize(200000), 200000);
  EXPECT_EQ(PA::SetSoundOutputs(1000, 1), PA::kNotOpened);

  PLIX2EmuUnit& unit = emu.AddUnit(Unit("D1", "PX2A00000001"));
  ASSERT_EQ(PA::OpenDeviceAt(0, 3), 0);
  char a[80], b[80], c[80];
  PA::GetDeviceText(0, a, 79);
  PA::GetDeviceText(1, b, 79);
  PA::GetDeviceText(2, c, 79);
  EXPECT_STREQ(a, "PX2A00000001");
  EXPECT_STREQ(a, b);
  EXPECT_STREQ(c, "");
  int32_t fifo = 0, da = 0, ad = 0, units = 0;
  PA::GetChannelCounts(fifo, da, ad, units);
  EXPECT_EQ(fifo, 200000);
  EXPECT_EQ(da, 4);
  EXPECT_EQ(ad, 8);

  // The control word: 12 bits of volts x 819.2, 0x1000 for output 1. The output-0 word is
  // seen by failing the write of output 1 that follows it.
  struct {
    // Output 0 carries the pitch, with 200 giving 0 and 4000 giving full scale; output 1 carries
    // the level upside down, so volume 0 is 5 V. 5 x 819.2 = 4096 does not fit 12 bits and is held
    // at 4095. Pitch 100 and volume 1.5 lie outside the range and give the same words as 200 and
    // 1.
    double pitch, volume;
    uint16_t out0, out1;
  } const cases[] = {{4000, 0, 4095, 0x1000 + 4095}, {200, 1, 0, 0x1000}, {100, 1.5, 0, 0x1000}};
  for (const auto& k : cases) {
    EXPECT_EQ(PA::SetSoundOutputs(k.pitch, k.volume), 0);
    EXPECT_EQ(unit.ControlOutputWord(), k.out1) << k.pitch;
    EXPECT_TRUE(PA::SoundOutputsActive());
    unit.InjectFault(PLIX2Reg::kControlOutput, PLIX2EmuUnit::Fault::Fail, 1);
    EXPECT_NE(PA::SetSoundOutputs(k.pitch, k.volume), 0);
    EXPECT_EQ(unit.ControlOutputWord(), k.out0) << k.pitch;
  }
  EXPECT_EQ(PA::ResetSoundOutputs(), 0);
  EXPECT_FALSE(PA::SoundOutputsActive());
  EXPECT_EQ(unit.ControlOutputWord(), 0x1000 + 4095) << "silenced: 5 V on the level output";
}

TEST_F(Plix2Access, ImplausibleCalibrationFallsBackToNominal) {
  PLIX2EmuIdentity id = Unit("D1", "PX2A00000001");
  // The scale of 0 and the offset of 7.5 are implausible and bring one error each, hence two. The
  // values of AD 0 are unusual but plausible and must be kept: GetScales returns the reciprocal, 1
  // / 0.0003 or about 3333.3 instead of 3200.
  id.adcScale[2] = 0;
  id.dacOffset[1] = 7.5;
  id.adcScale[0] = 0.0003;
  id.adcOffset[0] = 0.01;
  emu.AddUnit(id);
  ASSERT_EQ(PA::OpenDeviceAt(0, 3), 0);
  EXPECT_EQ(gErrors.size(), 2u);
  double da[14], ad[22];
  for (double& x : da) x = 3200;
  for (double& x : ad) x = 3200;
  int32_t mode = 0;
  PA::GetScales(mode, da, ad);
  EXPECT_DOUBLE_EQ(ad[2], 3200.0) << "a scale of 0 must not divide";
  EXPECT_NEAR(ad[0], 1 / 0.0003, 1e-9);
  EXPECT_DOUBLE_EQ(da[1], 3200.0);
}

// Slot configuration over the edge cases of the channel numbering.
TEST(Plix2Slots, DistributesChannelsOverTheSequence) {
  // There is no fixture and no device here: slots are worked out from the channel lists and the
  // module's settings alone.
  PA::InitModule();
  PA::Reset();
  struct Place {
    int unit, entry;
    char slot;
    int number;
  };
  struct Case {
    const char* name;
    std::vector<int16_t> da, ad;
    int special;
    bool fits;
    int entries;
    std::vector<Place> inputs, outputs;
  };
  // Even inputs go to slot A and odd ones to slot B, so AD 0 and AD 1 share a sequence entry while
  // AD 0 and AD 2 need two. Analog inputs are numbered from 1 within their unit: AD 0 and AD 8 are
  // both 1, on units 0 and 1. Nine times AD 2 would need nine entries and is refused. With 7 as
  // the special channel, AD 7 becomes number 9 instead of 8, while AD 15 on the other unit stays
  // 8.
  const Case cases[] = {
      {"Da0Da1Da8", {0, 1, 8}, {}, -1, true, 2, {}, {{0, 0, 'A', 1}, {0, 0, 'B', 2}, {0, 1, 'A', 6}}},
      {"Ad0Ad2", {}, {0, 2}, -1, true, 2, {{0, 0, 'A', 1}, {0, 1, 'A', 3}}, {}},
      {"Ad0Ad1", {}, {0, 1}, -1, true, 1, {{0, 0, 'A', 1}, {0, 0, 'B', 2}}, {}},
      {"NineEven", {}, {2, 2, 2, 2, 2, 2, 2, 2, 2}, -1, false, 0, {}, {}},
      {"Ad7Ad18", {}, {7, 18}, -1, true, 2, {{0, 0, 'B', 8}, {0, 1, 'B', 9}}, {}},
      {"Special7", {}, {7, 15}, 7, true, 1, {{0, 0, 'B', 9}, {1, 0, 'B', 8}}, {}},
      {"DigitalInputs", {}, {16, 17, 0}, -1, true, 2, {{0, 0, 'A', 10}, {0, 0, 'B', 11}, {0, 1, 'A', 1}}, {}},
      {"SecondUnit", {4, 13}, {8}, -1, true, 1, {{1, 0, 'A', 1}}, {{1, 0, 'A', 1}, {1, 0, 'B', 5}}},
      {"BeyondTwoUnits", {16}, {}, -1, false, 0, {}, {}},
  };
  for (const Case& c : cases) {
    // The special channel is module state, so it is set for each row and reset after the loop; a
    // leftover 7 would change the rows that use AD 7.
    PA::SetSpecialAdcChannels(c.special, -1);
    // Fresh records for each row, so that places filled by an earlier one cannot satisfy the
    // checks.
    PA::SlotRecord units[2];
    PA::SlotMaps maps;
    int32_t entries = -1;
    const bool fits = PA::ConfigureSlots(int32_t(c.da.size()), c.da.data(), int32_t(c.ad.size()),
                                         c.ad.data(), units, maps, entries);
    EXPECT_EQ(fits, c.fits) << c.name;
    if (!fits) continue;
    EXPECT_EQ(entries, c.entries) << c.name;
    for (const Place& p : c.inputs)
      EXPECT_EQ((p.slot == 'A' ? units[p.unit].inputsA : units[p.unit].inputsB)[p.entry], p.number)
          << c.name << " input " << p.number;
    for (const Place& p : c.outputs)
      EXPECT_EQ((p.slot == 'A' ? units[p.unit].outputsA : units[p.unit].outputsB)[p.entry], p.number)
          << c.name << " output " << p.number;
    EXPECT_EQ(maps.daUsed, int(c.da.size())) << c.name;
    EXPECT_EQ(maps.adUsed, int(c.ad.size())) << c.name;
  }
  PA::SetSpecialAdcChannels(-1, -1);

  // The sequence entry of each channel, from which the board layer takes its delays.
  const int16_t da[] = {0, 1, 8};
  const int16_t ad[] = {0, 2, 1};
  int32_t daEntries[3] = {}, adEntries[3] = {}, entries = 0;
  // Each list comes with a count and the index of its last element, here 3 and 2. The entries
  // returned count from 1. AD 1 would fit beside AD 0 in the first entry, but it follows AD 2 in
  // the list and so lands in the second: channels are placed in list order and the sequence does
  // not go back.
  ASSERT_TRUE(PA::MapChannels(3, 3, da, 2, ad, 2, daEntries, adEntries, entries));
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(std::vector<int>(daEntries, daEntries + 3), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(std::vector<int>(adEntries, adEntries + 3), (std::vector<int>{1, 2, 2}));

  // More channels than the maps hold are refused, never written past them.
  std::vector<int16_t> many;
  for (int k = 0; k < 20; ++k) many.push_back(int16_t(k % 16));
  PA::SlotRecord units[2];
  PA::SlotMaps maps;
  EXPECT_FALSE(PA::ConfigureSlots(0, nullptr, 20, many.data(), units, maps, entries));
}

// Recordings on emulated units.
class Plix2Recording : public Plix2Access {
 protected:
  // All units get the serial "DEV" and the same unitCount, which makes them one set. The offsets
  // are in volts and apply to each channel of each unit.
  void OpenUnits(int count, double daOffset = 0, double adOffset = 0) {
    for (int u = 0; u < count; ++u) {
      PLIX2EmuIdentity id = Unit("DEV", u ? "PX2A00000002" : "PX2A00000001", count, u);
      for (double& o : id.dacOffset) o = daOffset;
      for (double& o : id.adcOffset) o = adOffset;
      emu.AddUnit(id);
    }
    ASSERT_EQ(PA::OpenDeviceAt(0, 3), 0);
  }
};

TEST_F(Plix2Recording, PulseLoopsBackThroughTheCalibrationInBothScaleModes) {
  // DA offset 10 mV and AD offset 10 mV cancel on the loopback; the rails saturate.
  OpenUnits(1, 0.01, 0.01);
  for (int32_t mode : {1, 0}) {
    double da[14], ad[22];
    PA::GetScales(mode, da, ad);
    // The inputs start at 7, a value that is not expected back, so a sample that was never written
    // shows.
    std::vector<int16_t> out = {0, 1000, -1000, 32767, -32768}, in(out.size(), 7);
    int16_t* outs[] = {out.data()};
    int16_t* ins[] = {in.data()};
    const int16_t daList[] = {0}, adList[] = {0};
    bool pulse = true;
    ASSERT_EQ(PA::StartAcquisition(1, 1, 5, 5, daList, 0, adList, 0, 1e-4, outs, 0, ins, 0, pulse,
                                   false, true),
              0);
    // pulse goes in as a wish and comes back as what was done. A pulse is complete when the start
    // returns, so the inputs can be compared without polling.
    EXPECT_TRUE(pulse);
    EXPECT_EQ(in[0], 0) << mode;
    EXPECT_EQ(in[1], 1000) << mode;
    EXPECT_EQ(in[2], -1000) << mode;
    EXPECT_EQ(in[3], 32767) << "the positive rail stays positive, mode " << mode;
    // 0.01 V x 3200 steps per volt = 32 steps. Correcting the DA offset would need a word 32 below
    // -32768, which does not exist, so the output stays 32 steps too high.
    EXPECT_EQ(in[4], -32768 + 32) << "saturated low by the DA offset, mode " << mode;
  }
}

TEST_F(Plix2Recording, AddsTheInputsAContinuousRecordingNeeds) {
  OpenUnits(2);
  const int16_t daList[] = {4}, adList[] = {0};
  std::vector<int16_t> out(1000, 5);
  int16_t* outs[] = {out.data()};
  bool pulse = true;
  // A 0.3 s request runs continuous; only DA 4 (unit 1): AD 8 and AD 0 into the cache.
  ASSERT_EQ(PA::StartAcquisition(1, 0, 1000, 1000, daList, 0, adList, -1, 3e-4, outs, 0, nullptr,
                                 -1, pulse, false, true),
            0);
  EXPECT_FALSE(pulse);
  ASSERT_EQ(PA::WorkingAdCount(), 2);
  EXPECT_EQ(PA::WorkingAdChannel(0), 8);
  EXPECT_EQ(PA::WorkingAdChannel(1), 0);
  // AD 0 makes unit 0 take part although the one output asked for is on unit 1.
  EXPECT_TRUE(PA::UnitSlots(0).active);
  EXPECT_TRUE(PA::UnitSlots(1).active);
  ASSERT_TRUE(emu.Clock().Advance(200000));
  int32_t available = 0;
  bool ended = false;
  ASSERT_EQ(PA::PollStatus(available, ended), 0);
  EXPECT_GT(available, 0);
  EXPECT_FALSE(ended);
  // Without buffers the frames are still taken from the recording, but nothing is stored.
  EXPECT_EQ(PA::ReadSamples(available, nullptr, -1), 0);
  EXPECT_EQ(PA::StopAcquisition(), 0);
}

TEST_F(Plix2Recording, ASingleInputWithoutBufferStaysUnconverted) {
  // An AD offset of 0.5 V is 0.5 x 3200 = 1600 steps, so a corrected sample would be far from the
  // 1234 sent, and equality shows the raw word.
  OpenUnits(1, 0, 0.5);
  const int16_t daList[] = {0}, adList[] = {0};
  std::vector<int16_t> out(100, 1234);
  int16_t* outs[] = {out.data()};
  int16_t* ins[] = {nullptr};
  bool pulse = true;
  ASSERT_EQ(PA::StartAcquisition(1, 1, 100, 100, daList, 0, adList, 0, 1e-4, outs, 0, ins, 0,
                                 pulse, false, true),
            0);
  ASSERT_TRUE(pulse);
  const int16_t* cache = PA::SampleCache();
  ASSERT_NE(cache, nullptr);
  // The input block of the cache holds the looped-back DA word as the unit gave it.
  const int64_t block = PA::SampleCacheSize() / 2;
  // One output and one input divide the cache into two equal blocks, so the input's block begins
  // at half its size.
  EXPECT_EQ(cache[block], 1234);
  EXPECT_EQ(cache[block + 99], 1234);
}

TEST_F(Plix2Recording, FifoSizeAndChannelCountsAreCheckedFirst) {
  OpenUnits(1);
  std::vector<int16_t> list(21, 0);
  bool pulse = true;
  // 21 channels are more than the slot maps hold. The list has 21 elements so that the last index,
  // 20, stays inside it.
  EXPECT_EQ(PA::StartAcquisition(0, 21, 0, 10, list.data(), 20, list.data(), 20, 1e-4, nullptr,
                                 -1, nullptr, -1, pulse, false, false),
            PA::kSlotConfig);
  // The channel lists fit this time, so the 70000 frames alone bring the refusal.
  EXPECT_EQ(PA::StartAcquisition(0, 1, 0, 70000, list.data(), 0, list.data(), 0, 1e-4, nullptr,
                                 -1, nullptr, -1, pulse, false, false),
            PA::kFifoOverflow);
  EXPECT_EQ(emu.Unit(0).Command().sequenceCount, 0u) << "nothing reached the unit";
}

// The frames that can be read are the fewest any unit of the recording has: here unit 1's
// longer counter delay keeps it behind unit 0.
TEST_F(Plix2Recording, TheSlowestActiveUnitSetsTheFramesThatCanBeRead) {
  for (int u = 0; u < 2; ++u) {
    PLIX2EmuIdentity id = Unit("DEV", u ? "PX2A00000002" : "PX2A00000001", 2, u);
    id.sequenceCounterDelay = u ? 100 : 2;
    emu.AddUnit(id);
  }
  ASSERT_EQ(PA::OpenDeviceAt(0, 3), 0);
  struct {
    const char* name;
    // AD 8 belongs to unit 1, AD 0 to unit 0. In the second row unit 1 is open but idle, and its
    // count must not pull the result down.
    std::vector<int16_t> ad;
    int limiting;  // the unit whose count is the result
  } const cases[] = {{"both units", {0, 8}, 1}, {"unit 0 only", {0}, 0}};
  for (const auto& c : cases) {
    bool pulse = false;
    ASSERT_EQ(PA::StartAcquisition(0, int32_t(c.ad.size()), 0, 1000, nullptr, -1, c.ad.data(),
                                   int32_t(c.ad.size()) - 1, 1e-4, nullptr, -1, nullptr, -1,
                                   pulse, false, false),
              0)
        << c.name;
    ASSERT_TRUE(emu.Clock().Advance(240000));
    int32_t available = 0;
    bool ended = true;
    ASSERT_EQ(PA::PollStatus(available, ended), 0) << c.name;
    EXPECT_FALSE(ended);
    const auto& units = PA::detail::S().unit;
    if (c.limiting == 1) {
      EXPECT_LT(units[1].available, units[0].available);
    }
    EXPECT_EQ(available, units[c.limiting].available) << c.name;
    EXPECT_GT(available, 0) << c.name;
    EXPECT_EQ(PA::StopAcquisition(), 0);
  }
}

// A sweep runs as one pulse only when it and the unit's counter delay fit the unit's input
// FIFO; otherwise it runs continuous instead of failing with the library's 43.
TEST_F(Plix2Recording, ASweepThatLeavesNoRoomForTheCounterDelayRunsContinuous) {
  PLIX2EmuIdentity id = Unit("DEV", "PX2A00000001");
  id.fifoInputSamples = 2000;
  id.sequenceCounterDelay = 60;
  emu.AddUnit(id);
  ASSERT_EQ(PA::OpenDeviceAt(0, 3), 0);
  const int16_t daList[] = {0}, adList[] = {0};
  // The FIFO holds 2000 samples and the delay takes 60: 1900 + 60 = 1960 fits, 1950 + 60 = 2010
  // does not, although 1950 frames by themselves would.
  struct {
    int frames;
    bool pulse;
  } const cases[] = {{1900, true}, {1950, false}};
  for (const auto& c : cases) {
    std::vector<int16_t> out(size_t(c.frames), 100), in(size_t(c.frames), 0);
    int16_t* outs[] = {out.data()};
    int16_t* ins[] = {in.data()};
    bool pulse = true;
    EXPECT_EQ(PA::StartAcquisition(1, 1, c.frames, c.frames, daList, 0, adList, 0, 1e-4, outs, 0,
                                   ins, 0, pulse, false, true),
              0)
        << c.frames;
    EXPECT_EQ(pulse, c.pulse) << c.frames;
    if (c.pulse) {
      EXPECT_EQ(in[size_t(c.frames) - 1], 100) << "the last frame of the pulse came back";
    }
    EXPECT_EQ(PA::StopAcquisition(), 0);
  }
}

// The test pulse sets its tone while its continuous run's transfer thread owns the device:
// the control outputs follow at the run's stop instead of the call failing with 4.
TEST_F(Plix2Recording, TheToneOfARunningRecordingFollowsAtItsStop) {
  OpenUnits(1);
  PLIX2EmuUnit& unit = emu.Unit(0);
  const uint16_t idle = 0x1000 + 4095;  // level output at 5 V: silent
  ASSERT_EQ(unit.ControlOutputWord(), idle);
  const int16_t adList[] = {0};
  // Volume 0.5 stands for 2.5 V on the level output: 2.5 x 819.2 = 2048, plus 0x1000 for output 1.
  // In the second row the reset comes after the tone while both wait, and the later request wins.
  struct {
    const char* name;
    double pitch, volume;
    bool reset;
    uint16_t word;
  } const cases[] = {{"tone", 4000, 0.5, false, 0x1000 + 2048},
                     {"silenced", 4000, 0.5, true, idle}};
  for (const auto& c : cases) {
    bool pulse = false;
    ASSERT_EQ(PA::StartAcquisition(0, 1, 0, 1000, nullptr, -1, adList, 0, 1e-4, nullptr, -1,
                                   nullptr, -1, pulse, false, false),
              0);
    ASSERT_TRUE(emu.Clock().Advance(80000));
    const uint16_t before = unit.ControlOutputWord();
    EXPECT_EQ(PA::SetSoundOutputs(c.pitch, c.volume), 0) << c.name;
    if (c.reset) {
      EXPECT_EQ(PA::ResetSoundOutputs(), 0) << c.name;
    }
    EXPECT_EQ(unit.ControlOutputWord(), before) << c.name << ": nothing written under the thread";
    // The stop ends the thread's hold on the device, and the postponed words are written before it
    // returns.
    ASSERT_EQ(PA::StopAcquisition(), 0);
    EXPECT_EQ(unit.ControlOutputWord(), c.word) << c.name;
  }
  EXPECT_FALSE(PA::SoundOutputsActive());
}

// On the external trigger the second unit's sequence runs one frame behind the first: its
// first frame is dropped once, and the frames that can be read are one fewer.
TEST_F(Plix2Recording, TheSecondUnitDropsItsTriggerDelayOnceOnAnExternalTrigger) {
  OpenUnits(2);
  constexpr int kFrames = 4000;
  std::vector<int16_t> out[2];
  // Neighbouring frames differ, so a shift by a single frame shows. Output 0 stays within 0 to 996
  // and output 1 within 1000 to 1996, so swapped units show as well.
  for (int d = 0; d < 2; ++d)
    for (int i = 0; i < kFrames; ++i) out[d].push_back(int16_t(1000 * d + i % 997));
  int16_t* outs[] = {out[0].data(), out[1].data()};
  const int16_t daList[] = {0, 4}, adList[] = {0, 8};
  bool pulse = true;
  ASSERT_EQ(PA::StartAcquisition(2, 2, kFrames, kFrames, daList, 1, adList, 1, 1e-4, outs, 1,
                                 nullptr, -1, pulse, true, true),
            0);
  EXPECT_FALSE(pulse) << "a triggered start never runs as one pulse";
  ASSERT_TRUE(emu.Clock().Advance(160000));
  int32_t available = 0;
  bool ended = false;
  ASSERT_EQ(PA::PollStatus(available, ended), 0);
  const auto& units = PA::detail::S().unit;
  EXPECT_EQ(available, std::min(units[0].available, units[1].available));
  ASSERT_GT(available, 100);
  std::vector<int16_t> in[2];
  for (auto& v : in) v.assign(size_t(available), 0);
  int16_t* ins[] = {in[0].data(), in[1].data()};
  ASSERT_EQ(PA::ReadSamples(available, ins, 1), 0);
  for (int i = 0; i < available; ++i) {
    ASSERT_EQ(in[0][size_t(i)], out[0][size_t(i)]) << "unit 0 frame " << i;
    // Unit 1 starts with its second frame: in[1][0] must equal out[1][1], because the frame from
    // before its trigger delay has been dropped.
    ASSERT_EQ(in[1][size_t(i)], out[1][size_t(i) + 1]) << "unit 1 frame " << i;
  }
  // Later reads go on where the first ended.
  ASSERT_TRUE(emu.Clock().Advance(80000));
  int32_t more = 0;
  ASSERT_EQ(PA::PollStatus(more, ended), 0);
  ASSERT_GT(more, 0);
  for (auto& v : in) v.assign(size_t(more), 0);
  ASSERT_EQ(PA::ReadSamples(more, ins, 1), 0);
  EXPECT_EQ(in[0][0], out[0][size_t(available)]);
  // Still one frame ahead, not two: the drop belongs to the start of the recording, and a second
  // read must not repeat it.
  EXPECT_EQ(in[1][0], out[1][size_t(available) + 1]);
  EXPECT_EQ(PA::StopAcquisition(), 0);
}

}  // namespace
