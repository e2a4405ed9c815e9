// The PLIX 2 service module on emulated units: the unit record's checks and checksum rule,
// verified and retried EEPROM writes, joining and splitting, uploads of firmware and FPGA
// files, the automatic update and the calibration text file. Records and upload files are
// written here from their documented layouts, not by the module.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/BoardDriver.h"
#include "acquisition/Boards.h"
#include "base/DateTime.h"
#include "base/ServiceHooks.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2BoardDriver.h"
#include "interfaces/PLIX2Emulator.h"
#include "interfaces/PLIX2Firmware.h"
#include "interfaces/PLIX2Image.h"
#include "interfaces/PLIX2Registers.h"
#include "interfaces/PLIX2Service.h"
#include "platform/tests/OwnTempFolder.h"

namespace fwtest {

namespace FW = PLIX2Firmware;
namespace fs = std::filesystem;

// --- the record as its layout describes it ---

void Put32(uint8_t* p, uint32_t v) {
  // Writes the low byte first whatever the host's byte order: 262136, which is 0x3FFF8, becomes F8
  // FF 03 00.
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened to unsigned 32 bits before the shift. A plain uint8_t would be promoted
  // to int, and a top byte of 128 or more would then shift into the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t ByteSum(const uint8_t* p, size_t n) {
  // The sum wraps modulo 2^32. A 512-byte record cannot get there: it reaches at most 512 * 255 =
  // 130560.
  uint32_t s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return s;
}

// The 512 record bytes addressed by plain offsets, so that a test can check what the module stored
// without relying on the module's own struct. The accessors below read single fields; the offsets
// used here and in MakeRecord must match the layout of FW::DeviceInfo.
struct RawRecord {
  uint8_t b[512] = {};
  // Byte 0 is the descriptor's length, counting its own two leading bytes and two bytes per
  // character: 32 gives (32 - 2) / 2 = 15 characters. Only the low byte of each code unit is
  // taken. A length of 0 or 2 yields an empty text.
  std::string Serial() const {
    std::string s;
    for (int i = 0; i < (b[0] - 2) / 2; ++i) s += char(b[2 + 2 * i]);
    return s;
  }
  // Reads up to the first zero byte, so the field needs a terminator. A 15-digit serial fills
  // bytes 32 to 46 and leaves byte 47 as the zero.
  std::string DeviceSerial() const { return std::string(reinterpret_cast<const char*>(b + 32)); }
  int32_t Int(int at) const { return int32_t(Get32(b + at)); }
  // Works on a copy with the checksum field cleared, so the result is the same before and after
  // the sum is stored, and the record itself is not changed.
  uint32_t SumWithoutField() const {
    RawRecord c = *this;
    Put32(c.b + 400, 0);
    return ByteSum(c.b, 512);
  }
};

// Builds a record that passes the module's checks, which tests then spoil in one place. With
// withSum false the checksum field stays 0, a case the module treats differently from a wrong sum.
RawRecord MakeRecord(const std::string& serial, const std::string& device, int count = 1,
                     int index = 0, const char* version = "v03", int firmware = 3,
                     bool withSum = true) {
  RawRecord r;
  // Fifteen digits give 2 + 2 * 15 = 32, so the descriptor ends exactly where the device serial
  // begins. A longer serial would run into that field and be overwritten by the copy below.
  r.b[0] = uint8_t(2 + 2 * serial.size());
  r.b[1] = 3;
  for (size_t i = 0; i < serial.size(); ++i) r.b[2 + 2 * i] = uint8_t(serial[i]);
  // Copied without a terminator; the zero-filled array supplies it as long as the text is shorter
  // than its field.
  std::memcpy(r.b + 32, device.data(), device.size());
  std::memcpy(r.b + 64, "YELM PLIX2", 10);
  Put32(r.b + 96, 1);
  Put32(r.b + 100, uint32_t(count));
  Put32(r.b + 104, uint32_t(index));
  Put32(r.b + 108, 262136);
  Put32(r.b + 112, 262136);
  Put32(r.b + 116, 2);
  // The nominal scale goes into nine input entries at bytes 128 to 199 and five output entries at
  // 272 to 311. The offsets stay 0 from the initialisation.
  const double scale = 0.0003125;
  for (int i = 0; i < 9; ++i) std::memcpy(r.b + 128 + 8 * i, &scale, 8);
  for (int i = 0; i < 5; ++i) std::memcpy(r.b + 272 + 8 * i, &scale, 8);
  Put32(r.b + 388, uint32_t(firmware));
  std::memcpy(r.b + 396, version, 3);
  // Must be the last write, since the sum covers every other byte of the record.
  if (withSum) Put32(r.b + 400, r.SumWithoutField());
  return r;
}

// A byte copy, not a conversion: DeviceInfo must be at least 512 bytes long with its fields at the
// same offsets, and the host must be little-endian for the numbers to come out right.
FW::DeviceInfo AsInfo(const RawRecord& r) {
  FW::DeviceInfo info;
  std::memcpy(&info, r.b, 512);
  return info;
}

// --- upload files as their header describes them ---

std::vector<uint8_t> UploadFile(const char* id, const std::vector<uint8_t>& data,
                                uint16_t version = 203, uint16_t dataVersion = 7,
                                bool bigEndian = false, bool goodSum = true,
                                int64_t offset = 282, int64_t length = -1) {
  // The header takes 282 bytes and the data follows it. The vector starts zeroed, so header bytes
  // that are not set below count as 0 in the sum.
  std::vector<uint8_t> f(282 + data.size(), 0);
  std::memcpy(f.data(), id, std::strlen(id));
  // The byte order applies to the header's numbers only. The id, the date text and the data are
  // copied as they are, so big-endian data must already be built that way by FpgaData.
  auto put16 = [&](size_t at, uint16_t v) {
    f[at + (bigEndian ? 1 : 0)] = uint8_t(v);
    f[at + (bigEndian ? 0 : 1)] = uint8_t(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(bigEndian ? 3 - i : i)] = uint8_t(v >> (8 * i));
  };
  put16(18, version);
  put16(20, dataVersion);
  // Offset and length are written as given even when they contradict the real file, which is how
  // the tests build headers that point outside it. A negative length means the true data size.
  put32(22, uint32_t(offset));
  put32(26, uint32_t(length < 0 ? int64_t(data.size()) : length));
  std::memcpy(f.data() + 30, "01-Jan-2026", 11);
  std::copy(data.begin(), data.end(), f.begin() + 282);
  // Taken while the sum field at 276 is still zero, so the field does not count towards its own
  // value. Without goodSum the stored number is one too high, the smallest possible error.
  uint32_t sum = ByteSum(f.data(), f.size());
  if (!goodSum) sum += 1;
  put32(276, sum);
  return f;
}

// Builds the data part of an FPGA file: two 32-bit block lengths, then both blocks back to back.
// l1 and l2 replace the true lengths. They are 64 bits wide so that 0xFFFFFFFF arrives as
// 4294967295 and is not mistaken for the -1 that means "use the real size".
std::vector<uint8_t> FpgaData(const std::string& block1, const std::string& block2,
                              bool bigEndian = false, int64_t l1 = -1, int64_t l2 = -1) {
  std::vector<uint8_t> d(8);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + size_t(bigEndian ? 3 - i : i)] = uint8_t(v >> (8 * i));
  };
  put(0, uint32_t(l1 < 0 ? int64_t(block1.size()) : l1));
  put(4, uint32_t(l2 < 0 ? int64_t(block2.size()) : l2));
  d.insert(d.end(), block1.begin(), block1.end());
  d.insert(d.end(), block2.begin(), block2.end());
  return d;
}

// The stream is a temporary that is closed at the end of the statement, so the bytes are in the
// file before the module opens it. Binary mode keeps them unchanged.
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              std::streamsize(bytes.size()));
}

// Returns the lines without their CR LF, the form in which LineSum adds them up. Empty lines are
// kept, and a line end at the close of the file adds no further line.
std::vector<std::string> ReadLines(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The key/value file's sum: each line's bytes as little-endian 32-bit words, a tail of 2 or 3
// bytes as a 16-bit word (plus the last byte), a single byte as a byte.
uint32_t LineSum(const std::string& line) {
  // Worked example: "abc" has no full word, so it adds 0x6261 for "ab" and 0x63 for "c", which is
  // 25185 + 99 = 25284. The line end is not part of the sum.
  uint32_t s = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  size_t n = line.size(), i = 0;
  for (; i + 4 <= n; i += 4) s += Get32(p + i);
  const size_t rest = n - i;
  if (rest >= 2) s += uint32_t(p[i]) | uint32_t(p[i + 1]) << 8;
  if (rest == 3) s += p[i + 2];
  if (rest == 1) s += p[i];
  return s;
}

// --- scripted dialogs and the notebook ---

struct Script {
  // Consumed from the front, one per dialog, by Choice.
  std::vector<int> answers;
  std::vector<std::string> questions;
  // Runs while the dialog is open, before its answer is taken, so a test can change the emulated
  // hardware as a user would, for example by powering on a unit.
  std::function<void(const std::string&)> onAsk;
  std::vector<std::string> errors, lines;
};
// The service hooks are plain function pointers without a context argument, so they reach the
// running test's script through this pointer. SetUp sets it before the hooks are installed, and
// the hooks use it without a null check.
Script* gScript = nullptr;

// Records the question, lets the test react, then hands out the next scripted answer. Once the
// answers run out it returns 0 instead of failing, so a test that cares how often it was asked has
// to check the number of questions.
int Choice(const char* text, const char*, const char*, const char*, int) {
  gScript->questions.push_back(text);
  if (gScript->onAsk) gScript->onAsk(text);
  if (gScript->answers.empty()) return 0;
  const int a = gScript->answers.front();
  gScript->answers.erase(gScript->answers.begin());
  return a;
}
void Error(const char* text) { gScript->errors.push_back(text); }
void Line(const char* text) { gScript->lines.push_back(text); }

// Drives the emulated clock from a thread for as long as the object lives. Keep it in a scope
// inside the clock's lifetime, because the destructor waits for the thread to make its last access
// to the clock.
class RealTime {
 public:
  explicit RealTime(PLIX2EmuClock& clock) : clock_(clock), thread_([this] { Run(); }) {}
  ~RealTime() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    const auto start = std::chrono::steady_clock::now();
    // Elapsed time is measured from this start and not counted in sleeps, so sleeps that last
    // longer than a millisecond do not add up to a lag.
    const int64_t base = clock_.NowMicros();
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const int64_t real = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
      // Only the shortfall is added. If something else has already moved the clock ahead of real
      // time, the difference is negative and the clock waits for real time to catch up.
      const int64_t behind = base + real - clock_.NowMicros();
      if (behind > 0) clock_.Advance(behind);
    }
  }
  PLIX2EmuClock& clock_;
  std::atomic<bool> stop_{false};
  // Declared last on purpose: members are constructed in order of declaration, and the thread
  // starts running at once and uses clock_ and stop_.
  std::thread thread_;
};

// Reads as number 111111, revision 01, firmware 03, production 0000 and the type digit 0 of a
// single unit. The firmware digits agree with MakeRecord's default of 3.
const char* kMaster = "111111010300000";
const char* kSlave = "222222010300000";

// Gives each test an emulator without units, scripted dialogs and a working folder of its own. The
// tests use bare file names, so whatever they or the module write there disappears with the
// folder.
class Plix2Firmware : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs that happen at the same time out of each other's
    // folders.
    home_ = fs::temp_directory_path() / ("fw-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(home_);
    previous_ = fs::current_path();
    // The folder is entered before the module is reset, so nothing the module looks up by a
    // relative name comes from the folder the tests were started in.
    fs::current_path(home_);
    gScript = &script;
    ServiceHooks::Table t{};
    t.choice = &Choice;
    t.writeError = &Error;
    t.writeLine = &Line;
    ServiceHooks::Install(t);
    emu.Install();
    PLIX2Access::InitModule();
    PLIX2Access::Reset();
    FW::InitModule();
    FW::Reset();
  }
  void TearDown() override {
    // The order matters. Board and device access are shut down while the emulator is still
    // installed, and the default hooks return before gScript becomes null, since the scripted
    // hooks would dereference it.
    Boards::Close();
    PLIX2Access::Shutdown();
    ServiceHooks::InstallDefault();
    PLIX2Emulator::Uninstall();
    gScript = nullptr;
    // The process leaves the folder before it is deleted. The removal takes an error code, so a
    // failed clean-up does not throw out of the tear-down.
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // A single unit whose record is r.
  PLIX2EmuUnit& AddUnit(const RawRecord& r, const std::string& label = "YELM PLIX2") {
    // Serials, unit count and index come from the record, so what the unit reports about itself
    // agrees with what its EEPROM says. The two version numbers are the unit's own and do not
    // follow the record's firmware field.
    PLIX2EmuIdentity id;
    id.unitSerial = r.Serial();
    id.deviceSerial = r.DeviceSerial();
    id.unitCount = r.Int(100);
    id.unitIndex = r.Int(104);
    id.firmwareVersion = 8;
    id.fpgaVersion = 16;
    // Tests keep this reference while they add further units, so the emulator has to leave
    // existing units where they are.
    PLIX2EmuUnit& unit = emu.AddUnit(id, label);
    std::copy(r.b, r.b + 512, unit.Eeprom().begin() + 0x3E00);
    return unit;
  }
  // Copies the 512 bytes at 0x3E00 straight from the emulated memory, past the module's read path.
  // As a copy it can be compared with a later state.
  static RawRecord Stored(PLIX2EmuUnit& unit) {
    RawRecord r;
    std::copy(unit.Eeprom().begin() + 0x3E00, unit.Eeprom().begin() + 0x3E00 + 512, r.b);
    return r;
  }

  fs::path home_, previous_;
  Script script;
  PLIX2Emulator emu;
};

// --- the record ---

TEST(Plix2Record, EachCheckNamesTheFieldThatFailsIt) {
  // Each case spoils one thing in an otherwise sound record, so the reported word shows which
  // check caught it. The checksum is not renewed after the change, yet the expected word is still
  // that of the field.
  struct Case {
    const char* why;
    std::function<void(RawRecord&)> spoil;
    const char* word;  // nullptr: passes
  };
  // The spoiled serials are aimed at different checks. For 14 characters the length becomes 2 + 2
  // * 14 = 30 and byte 30, the last digit, is cleared: the descriptor is consistent in itself and
  // fails only the second serial check. Length 2 with the digits left behind it is inconsistent
  // and fails the first. Byte 47 is the device serial's terminator, and byte 398 the last
  // character of the version.
  const Case cases[] = {
      {"a sound record", [](RawRecord&) {}, nullptr},
      {"a descriptor with a second byte other than 3", [](RawRecord& r) { r.b[1] = 4; },
       "unit_serial_number_1"},
      {"a code unit with a high byte", [](RawRecord& r) { r.b[5] = 1; }, "unit_serial_number_1"},
      {"an empty descriptor whose rebuilt form differs",
       [](RawRecord& r) { r.b[0] = 2; }, "unit_serial_number_1"},
      {"a serial of 14 characters", [](RawRecord& r) { r.b[0] = 30, r.b[30] = 0; },
       "unit_serial_number_2"},
      {"a letter in the serial", [](RawRecord& r) { r.b[2] = 'A'; }, "unit_serial_number_2"},
      {"a device serial of letters", [](RawRecord& r) { std::memcpy(r.b + 32, "ABC", 3); },
       "device_serial_number"},
      {"a device serial of 16 digits", [](RawRecord& r) { r.b[47] = '1'; }, "device_serial_number"},
      {"another description", [](RawRecord& r) { r.b[64] = 'X'; }, "description"},
      {"an EEPROM version v04", [](RawRecord& r) { r.b[398] = '4'; }, "EEPROM_version"},
  };
  for (const Case& c : cases) {
    // Built afresh for every case, so the changes do not add up.
    RawRecord r = MakeRecord(kMaster, kMaster);
    c.spoil(r);
    const bool ok = FW::CheckDeviceInfo(AsInfo(r));
    EXPECT_EQ(ok, c.word == nullptr) << c.why;
    // The word is looked at only after a failure; what it holds after a passing check is not part
    // of the test.
    if (c.word) {
      EXPECT_STREQ(FW::CompareWord(), c.word) << c.why;
    }
  }
}

TEST(Plix2Record, TheChecksumRuleDependsOnTheVersion) {
  FW::DeviceInfo zero = AsInfo(MakeRecord(kMaster, kMaster, 1, 0, "v03", 3, false));
  EXPECT_TRUE(FW::CheckDeviceInfoSum(zero)) << "a v03 record with checksum 0 passes";
  // The zero is accepted as it stands and is not replaced by the computed sum, unlike in the v01
  // case below.
  EXPECT_EQ(zero.checksum, 0u);

  // One more than the true sum is still not 0, so the exception for a zero checksum does not apply
  // and the comparison has to fail.
  RawRecord wrong = MakeRecord(kMaster, kMaster);
  Put32(wrong.b + 400, Get32(wrong.b + 400) + 1);
  FW::DeviceInfo bad = AsInfo(wrong);
  EXPECT_FALSE(FW::CheckDeviceInfoSum(bad));
  EXPECT_STREQ(FW::CompareWord(), "EEPROM_CRC");

  RawRecord old = MakeRecord(kMaster, kMaster, 1, 0, "v01", 3, false);
  Put32(old.b + 400, 12345);
  FW::DeviceInfo v01 = AsInfo(old);
  // The check may change its argument: for v01 the stored 12345 is not held against the record but
  // replaced by the computed sum.
  EXPECT_TRUE(FW::CheckDeviceInfoSum(v01));
  EXPECT_EQ(v01.checksum, old.SumWithoutField()) << "a v01 record gets the computed sum";
}

TEST(Plix2Record, SerialTextsAndDefaults) {
  FW::InitModule();
  // Ten digits are filled up with zeros on the right to the full fifteen, which makes the length
  // byte 2 + 2 * 15 = 32.
  FW::SetUnitSerial("1234567890");
  EXPECT_EQ(FW::GetUnitSerial(FW::Current()), "123456789000000");
  EXPECT_EQ(FW::Current().unitSerial[0], 32);

  struct Case {
    int index, count;
    const char* serial;
  };
  // "nnnnnnrrffddddt": revision 12, firmware 7, production 345, then the type digit.
  const Case cases[] = {{0, 1, "987654120703450"}, {0, 2, "987654120703451"},
                        {1, 2, "987654120703452"}};
  // Revision 112 and production 10345 are too long for their places and keep only their last
  // digits: 987654, 12, 07, 0345. The type digit is 0 for a single unit, 1 for the first of two
  // and 2 for the second.
  for (const Case& c : cases) {
    FW::InitDeviceInfo(c.index, c.count, 112, 7, 10345, "987654");
    const FW::DeviceInfo& r = FW::Current();
    EXPECT_EQ(FW::GetUnitSerial(r), c.serial);
    EXPECT_STREQ(r.description, "YELM PLIX2");
    EXPECT_STREQ(r.eepromVersion, "v03");
    EXPECT_EQ(r.model, 1);
    EXPECT_EQ(r.inputFifoSize, 262136);
    EXPECT_EQ(r.outputFifoSize, 262136);
    EXPECT_EQ(r.sequenceCounterDelay, 2);
    // The last entry of each scale array is checked, which shows that the nominal value reaches
    // the end.
    EXPECT_EQ(r.inputScale[8], 0.0003125);
    EXPECT_EQ(r.outputScale[4], 0.0003125);
    EXPECT_EQ(r.outputOffset[0], 0.0);
    // Only the unit with index 0 can use its own serial as the device serial. For the second unit
    // the field stays empty, as it has to carry the master's serial, which JoinUnits fills in.
    EXPECT_EQ(std::string(r.deviceSerial), c.index == 0 ? c.serial : "");
  }
  FW::Reset();
  EXPECT_EQ(FW::GetUnitSerial(FW::Current()), "000000000000000");
}

TEST(Plix2Record, DebugFileNamesKeepOnlyDigitsAndCapitals) {
  FW::InitDeviceInfo(0, 1, 0, 0, 0, "");
  FW::DeviceInfo info = FW::Current();
  // Six characters, of which only the 9 is allowed in a name. The other five turn into
  // underscores, so dots and slashes found in a record cannot lead the debug file into another
  // folder.
  const char* serial = "../\\a9";
  info.unitSerial[0] = 2 + 2 * 6;
  for (int i = 0; i < 6; ++i) info.unitSerial[2 + 2 * i] = uint8_t(serial[i]);
  EXPECT_EQ(FW::DebugFileName(info, 7), "PLIX2Calib______9_007.txt");
  // Only the first six characters of the serial enter the name, followed by the counter with three
  // digits.
  EXPECT_EQ(FW::DebugFileName(AsInfo(MakeRecord(kMaster, kMaster)), 999),
            "PLIX2Calib_111111_999.txt");
}

TEST(Plix2Image, TheInitialiserOnlySetsItsFlag) {
  PLIX2Image::InitModule();
  PLIX2Image::InitModule();
  EXPECT_TRUE(PLIX2Image::Initialised());
  const uint8_t* image = nullptr;
  int32_t length = 0, version = 0;
  uint32_t sum = 0;
  // Length, sum and version are the values declared along with the image. This test does not add
  // up the image's bytes; whoever writes the image has to do that first.
  PLIX2Image::GetImage(image, length, sum, version);
  EXPECT_EQ(length, 6494);
  EXPECT_EQ(sum, 653233u);
  EXPECT_EQ(version, 7);
}

// --- writing on the emulated units ---

TEST_F(Plix2Firmware, RecordsAreReadCheckedAndWrittenWithReadBack) {
  PLIX2EmuUnit& unit = AddUnit(MakeRecord(kMaster, kMaster));
  ASSERT_TRUE(FW::EnsureDeviceOpen()) << FW::ErrorText();
  // The read fills FW::Current(), and the write sends that same record back. Editing the current
  // record between the two is how a single field is changed without losing the others.
  ASSERT_TRUE(FW::ReadDeviceInformation(0)) << FW::ErrorText();
  FW::Current().revision = 42;
  ASSERT_TRUE(FW::WriteDeviceInformation(0)) << FW::ErrorText();
  const RawRecord stored = Stored(unit);
  EXPECT_EQ(stored.Int(384), 42);
  // The module renewed the checksum after the edit; the one that was read would no longer fit
  // revision 42.
  EXPECT_EQ(Get32(stored.b + 400), stored.SumWithoutField());
  EXPECT_NE(stored.b[404], 0) << "the write date is stamped";

  // A rejected record is not taken: the current one stays.
  unit.Eeprom()[0x3E00 + 64] = 'X';
  // The changed letter also breaks the checksum, but the text names the description, so the field
  // checks have the first say.
  EXPECT_FALSE(FW::ReadDeviceInformation(0));
  EXPECT_STREQ(FW::ErrorText(), "Compare failed (description).");
  EXPECT_EQ(FW::Current().revision, 42);
}

TEST_F(Plix2Firmware, ABlockFailingAfterAGoodOneIsRetriedUpToSixAttempts) {
  struct Case {
    int faults, skip;
    bool ok;
  };
  // skip 1: the first block of an attempt goes through, the second fails.
  const Case cases[] = {{5, 1, true}, {6, 1, false}, {1, 0, false}};
  // With skip 1 each fault spoils the second block of one attempt. Five faults leave the sixth
  // attempt to succeed, six use up all attempts. With skip 0 the very first block fails, and a
  // single fault is enough because nothing has been changed in the EEPROM that a retry would have
  // to repair.
  for (const Case& c : cases) {
    // Every case gets its own emulator, so neither leftover faults nor written bytes reach the
    // next one. The fixture's emulator is installed again at the end for the tear-down.
    PLIX2Emulator::Uninstall();
    PLIX2Emulator fresh;
    fresh.Install();
    PLIX2EmuIdentity id;
    id.unitSerial = kMaster;
    id.deviceSerial = kMaster;
    PLIX2EmuUnit& unit = fresh.AddUnit(id);
    const RawRecord r = MakeRecord(kMaster, kMaster);
    std::copy(r.b, r.b + 512, unit.Eeprom().begin() + 0x3E00);
    // Drops the device opened in the case before; otherwise EnsureDeviceOpen could go on with a
    // unit that no longer exists.
    PLIX2Access::Close();
    ASSERT_TRUE(FW::EnsureDeviceOpen()) << FW::ErrorText();
    // Has to come before the faults are injected, because reading the record also goes through the
    // EEPROM window and would use them up.
    ASSERT_TRUE(FW::ReadDeviceInformation(0)) << FW::ErrorText();
    for (int i = 0; i < c.faults; ++i)
      unit.InjectFault(PLIX2Reg::kEepromWindow, PLIX2EmuUnit::Fault::Fail, c.skip);
    FW::Current().production = 77;
    EXPECT_EQ(FW::WriteDeviceInformation(0), c.ok) << c.faults << " faults";
    // Production lies at byte 392, in the seventh block of 64 bytes. An attempt that breaks off at
    // the second block never gets there, so the old value must still be in place.
    EXPECT_EQ(Stored(unit).Int(392) == 77, c.ok) << c.faults << " faults";
    if (c.skip == 0) {
      // The first block failed: nothing was written, so there was no second attempt.
      EXPECT_EQ(Stored(unit).Int(392), 0);
    }
    PLIX2Access::Close();
    PLIX2Emulator::Uninstall();
  }
  emu.Install();
}

TEST_F(Plix2Firmware, AReadBackMismatchIsACompareFailure) {
  PLIX2EmuUnit& unit = AddUnit(MakeRecord(kMaster, kMaster));
  ASSERT_TRUE(FW::EnsureDeviceOpen());
  ASSERT_TRUE(FW::ReadDeviceInformation(0));
  // The byte at 200 is 0 in this record but will read back as 0x5A. The write itself reports no
  // error, so only the comparison afterwards can notice it.
  unit.StickEepromByte(0x3E00 + 200, 0x5A);
  bool wrote = false;
  const FW::DeviceInfo& r = FW::Current();
  EXPECT_EQ(FW::WriteEepromVerified(0, reinterpret_cast<const uint8_t*>(&r), 0x3E00, 512, wrote),
            -8);
  // wrote tells that data went to the unit even though the result is a failure, which is what
  // decides whether a retry makes sense.
  EXPECT_TRUE(wrote);
  EXPECT_FALSE(FW::WriteDeviceInformation(0));
  EXPECT_STREQ(FW::ErrorText(), "Compare failed (EEPROM_compare).");
}

TEST_F(Plix2Firmware, UnitsThatAreNotThereAreNotReady) {
  AddUnit(MakeRecord(kMaster, kMaster));
  ASSERT_TRUE(FW::EnsureDeviceOpen());
  EXPECT_TRUE(FW::UnitReady(0));
  // Indexes start at 0 while the message counts units from 1, so index 1 is reported as unit 2.
  EXPECT_FALSE(FW::UnitReady(1));
  EXPECT_STREQ(FW::ErrorText(), "Unit 2 is not ready.");
}

TEST_F(Plix2Firmware, InitEepromWritesOnlyToAnInterfaceVolume) {
  struct Case {
    const char* label;
    bool signature;
    bool ok;
  };
  // The volume label and the signature must both be right. Each refused case breaks just one of
  // them, so neither check can stand in for the other.
  const Case cases[] = {{"YELM PLIX2", true, true}, {"USB STICK", true, false},
                        {"YELM PLIX2", false, false}};
  for (const Case& c : cases) {
    PLIX2Emulator::Uninstall();
    PLIX2Emulator fresh;
    fresh.Install();
    PLIX2EmuIdentity id;
    PLIX2EmuUnit& unit = fresh.AddUnit(id, c.label);
    if (!c.signature) std::memcpy(unit.Signature(), "XELM", 4);
    // Taken before the call, so a refusal can be shown to leave all 512 bytes as they were.
    const RawRecord before = Stored(unit);
    EXPECT_EQ(FW::InitEeprom(unit.Root().c_str(), ""), c.ok) << c.label;
    const RawRecord after = Stored(unit);
    if (c.ok) {
      // The version digits of a fresh record are those of versions 0.
      EXPECT_EQ(after.Serial(), "123456000000000");
      EXPECT_EQ(after.DeviceSerial(), "123456000000000");
      EXPECT_EQ(Get32(after.b + 400), after.SumWithoutField());
      EXPECT_TRUE(FW::CheckDeviceInfo(AsInfo(after)));
    } else {
      // A refusal must come before the first write: another USB volume holds someone's data at
      // this place, not a unit record.
      EXPECT_EQ(std::memcmp(before.b, after.b, 512), 0) << c.label;
    }
    PLIX2Emulator::Uninstall();
  }
  emu.Install();
}

// --- join and split ---

TEST_F(Plix2Firmware, JoiningTwoSingleUnitsMakesMasterAndSlave) {
  PLIX2EmuUnit& master = AddUnit(MakeRecord(kMaster, kMaster));
  PLIX2EmuUnit* slave = nullptr;
  script.answers = {3};
  // The slave appears only while the question is open, because JoinUnits accepts exactly one
  // device, the master, when it starts. The null check keeps a repeated question from adding a
  // third unit.
  script.onAsk = [&](const std::string&) {
    if (!slave) slave = &AddUnit(MakeRecord(kSlave, kSlave));
  };
  // Starts as true, so the false expected below shows that the call sets it.
  bool cancelled = true;
  ASSERT_TRUE(FW::JoinUnits(cancelled)) << FW::ErrorText();
  EXPECT_FALSE(cancelled);
  // Also guards the code below: one question means that onAsk has run and slave is no longer null.
  ASSERT_EQ(script.questions.size(), 1u);
  EXPECT_EQ(script.questions[0], "Master unit identified and on-line.\r\n\r\n"
                                 "Now, power ON the slave unit\r\nand leave the master unit powered on:");
  // Only the type digit changes, from 0 to 1 for the master and to 2 for the slave. The slave
  // keeps its own number but takes the master's serial as device serial, which ties the two
  // together.
  const std::string masterSerial = "111111010300001";
  const RawRecord m = Stored(master), s = Stored(*slave);
  EXPECT_EQ(m.Serial(), masterSerial);
  EXPECT_EQ(m.DeviceSerial(), masterSerial);
  EXPECT_EQ(m.Int(100), 2);
  EXPECT_EQ(m.Int(104), 0);
  EXPECT_EQ(s.Serial(), "222222010300002");
  EXPECT_EQ(s.DeviceSerial(), masterSerial);
  EXPECT_EQ(s.Int(100), 2);
  EXPECT_EQ(s.Int(104), 1);
  for (const RawRecord* r : {&m, &s}) EXPECT_EQ(Get32(r->b + 400), r->SumWithoutField());

  // The two units are now one device of two units; splitting undoes the pair.
  ASSERT_TRUE(FW::EnsureDeviceOpen());
  ASSERT_EQ(FW::UnitCount(), 2);
  ASSERT_TRUE(FW::SplitUnits()) << FW::ErrorText();
  // Splitting gives each unit back its type digit 0 and makes its own serial the device serial
  // again, so neither record refers to the other.
  for (PLIX2EmuUnit* u : {&master, slave}) {
    const RawRecord r = Stored(*u);
    EXPECT_EQ(r.Serial().back(), '0');
    EXPECT_EQ(r.DeviceSerial(), r.Serial());
    EXPECT_EQ(r.Int(100), 1);
    EXPECT_EQ(r.Int(104), 0);
  }
  int32_t devices = 0;
  // The records alone decide how units are grouped: the same two units now count as two devices.
  ASSERT_TRUE(FW::DeviceCount(devices));
  EXPECT_EQ(devices, 2);
}

TEST_F(Plix2Firmware, JoiningAsksAgainWhenNoSlaveAppearsAndCancelIsNoFailure) {
  PLIX2EmuUnit& master = AddUnit(MakeRecord(kMaster, kMaster));
  const RawRecord before = Stored(master);
  // Answer 3 goes on although no second unit has been connected, and answer 1 to the repeated
  // question cancels.
  script.answers = {3, 1};
  bool cancelled = false;
  // Cancelling returns true, so callers have to look at cancelled to tell it from a finished join.
  EXPECT_TRUE(FW::JoinUnits(cancelled));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(script.questions.size(), 2u) << "asked once more after five passes";
  // The master's record is not touched until a slave has been found, so giving up leaves a single
  // unit that works as before.
  EXPECT_EQ(std::memcmp(before.b, Stored(master).b, 512), 0);
}

TEST_F(Plix2Firmware, JoiningRefusesWhatIsNoSingleMaster) {
  bool none = false;
  EXPECT_FALSE(FW::JoinUnitsDialog(none, true)) << "no device at all";
  AddUnit(MakeRecord(kMaster, kMaster));
  AddUnit(MakeRecord(kSlave, kSlave));
  bool cancelled = false;
  // With two single units connected nothing says which is to be the master, so the join stops
  // before it asks anything.
  EXPECT_FALSE(FW::JoinUnits(cancelled));
  EXPECT_STREQ(FW::ErrorText(), "Error: Remove all devices but the Master device!");
}

// --- uploads ---

TEST_F(Plix2Firmware, UploadFileHeadersAndTheTransferBuffer) {
  const std::vector<uint8_t> data(100, 0x11);
  struct Case {
    const char* why;
    std::vector<uint8_t> file;
    bool ok;
    const char* text;
  };
  // Its sum is wrong on purpose. The same wrong sum is refused in a version 203 file, which shows
  // that the check depends on the header version.
  std::vector<uint8_t> badVersion = UploadFile("PLIX2-Firmware", data, 202, 7, false, false);
  // In the wrapping case, 282 + 0xFFFFFFF0 would be 266 in 32 bits, less than the 382 bytes of the
  // file, and would pass a range check. The module has to add offset and length in a wider type.
  const Case cases[] = {
      {"a sound file", UploadFile("PLIX2-Firmware", data), true, ""},
      {"version 202 skips the sum", badVersion, true, ""},
      {"a wrong sum", UploadFile("PLIX2-Firmware", data, 203, 7, false, false), false,
       "CRC error in firmware header."},
      {"an FPGA file", UploadFile("PLIX2-FPGA", data), false, "Not a firmware file."},
      {"an offset below the header", UploadFile("PLIX2-Firmware", data, 203, 7, false, true, 100),
       false, "Error in firmware header."},
      {"an offset and length that wrap in 32 bits",
       UploadFile("PLIX2-Firmware", data, 203, 7, false, true, 282, 0xFFFFFFF0), false,
       "Error in firmware header."},
  };
  AddUnit(MakeRecord(kMaster, kMaster));
  for (const Case& c : cases) {
    WriteFile("fw.bin", c.file);
    // Cleared so that a text left over from the case before cannot satisfy the comparison.
    FW::SetErrorText("");
    const bool ok = FW::UploadFirmwareFile("fw.bin", 0);
    EXPECT_EQ(ok, c.ok) << c.why << ": " << FW::ErrorText();
    if (!c.ok) {
      EXPECT_STREQ(FW::ErrorText(), c.text) << c.why;
    }
  }

  // The transfer buffer holds 51200 bytes. A file of exactly that size is still accepted and one
  // byte more is refused, not cut short.
  int32_t length = 0;
  WriteFile("big.bin", std::vector<uint8_t>(51200, 1));
  EXPECT_TRUE(FW::ReadWholeFile("big.bin", length));
  EXPECT_EQ(length, 51200);
  WriteFile("big.bin", std::vector<uint8_t>(51201, 1));
  EXPECT_FALSE(FW::ReadWholeFile("big.bin", length));
  EXPECT_STREQ(FW::ErrorText(), "Temp. Buffer too small.");
}

TEST_F(Plix2Firmware, AFirmwareImageIsWrittenInPaddedBlocksToOneOrBothUnits) {
  std::vector<uint8_t> image(6494);
  // Neighbouring bytes and neighbouring 64-byte blocks all differ, so a block written to its
  // neighbour's place shows up in the comparison.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 1);
  struct Case {
    int units, unit;
    std::vector<bool> written;
  };
  // Unit -1 stands for every unit of the device, while a unit index writes to that unit only.
  const Case cases[] = {{1, -1, {true}}, {2, -1, {true, true}}, {2, 1, {false, true}}};
  for (const Case& c : cases) {
    PLIX2Emulator::Uninstall();
    PLIX2Emulator fresh;
    fresh.Install();
    std::vector<PLIX2EmuUnit*> units;
    const char* serials[] = {kMaster, kSlave};
    for (int u = 0; u < c.units; ++u) {
      PLIX2EmuIdentity id;
      id.unitSerial = serials[u];
      id.deviceSerial = kMaster;
      id.unitCount = c.units;
      id.unitIndex = u;
      PLIX2EmuUnit& unit = fresh.AddUnit(id);
      // Filled with 0xFF to tell three things apart: image bytes, the zeros of the padding and
      // memory that was not written.
      std::fill(unit.Eeprom().begin(), unit.Eeprom().begin() + 0x3E00, 0xFF);
      // Starts as a v01 record with firmware 3, so the checks below also show that an upload
      // renews the record and not just the firmware.
      const RawRecord r = MakeRecord(serials[u], kMaster, c.units, u, "v01", 3);
      std::copy(r.b, r.b + 512, unit.Eeprom().begin() + 0x3E00);
      units.push_back(&unit);
    }
    PLIX2Access::Close();
    // The file's data version 9 is what ends up in the record's firmware field and in digits 9 and
    // 10 of the serial.
    WriteFile("fw.bin", UploadFile("PLIX2-Firmware", image, 203, 9));
    ASSERT_TRUE(FW::UploadFirmwareFile("fw.bin", c.unit)) << FW::ErrorText();
    for (int u = 0; u < c.units; ++u) {
      const std::vector<uint8_t>& e = units[size_t(u)]->Eeprom();
      if (!c.written[size_t(u)]) {
        EXPECT_EQ(e[0], 0xFF);
        continue;
      }
      EXPECT_TRUE(std::equal(image.begin(), image.end(), e.begin())) << "unit " << u;
      // 102 blocks of 64 bytes: the last one padded with zeros, nothing written behind it.
      EXPECT_TRUE(std::all_of(e.begin() + 6494, e.begin() + 6528, [](uint8_t b) { return b == 0; }));
      EXPECT_EQ(e[6528], 0xFF);
      const RawRecord r = Stored(*units[size_t(u)]);
      EXPECT_EQ(r.Int(388), 9);
      EXPECT_EQ(r.Serial().substr(8, 2), "09");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.b + 396)), "v03");
      EXPECT_EQ(r.Int(108), 262136);
    }
    PLIX2Access::Close();
    PLIX2Emulator::Uninstall();
  }
  emu.Install();
}

TEST_F(Plix2Firmware, AFirmwareWriteThatFailsHalfWayLeavesNoImage) {
  PLIX2EmuUnit& unit = AddUnit(MakeRecord(kMaster, kMaster));
  std::fill(unit.Eeprom().begin(), unit.Eeprom().begin() + 0x3E00, 0xFF);
  // 640 bytes make ten blocks, so a failure at the fourth is in the middle of the image.
  const std::vector<uint8_t> image(640, 0x42);
  WriteFile("fw.bin", UploadFile("PLIX2-Firmware", image, 203, 9));
  ASSERT_TRUE(FW::EnsureDeviceOpen());
  ASSERT_TRUE(FW::ReadDeviceInformation(0));
  // The read of the record before the write takes one window access per block.
  for (int i = 0; i < 6; ++i)
    unit.InjectFault(PLIX2Reg::kEepromWindow, PLIX2EmuUnit::Fault::Fail, i == 0 ? 8 + 3 : 3);
  // The record's 512 bytes take 8 window accesses, so the first fault lets 8 + 3 pass and hits the
  // fourth image block. Each retry starts again at the first block, lets 3 pass and meets the next
  // fault, until all six are used up.
  EXPECT_FALSE(FW::UploadFirmwareFile("fw.bin", 0));
  const std::vector<uint8_t>& e = unit.Eeprom();
  // The first three blocks had already been written with 0x42. The first one is cleared
  // afterwards, so the unit does not start from half an image.
  EXPECT_TRUE(std::all_of(e.begin(), e.begin() + 64, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(Stored(unit).Int(388), 3) << "the record is rewritten only after a whole image";
}

TEST_F(Plix2Firmware, TheAutomaticUpdateBringsUnitsToTheBuiltInVersion) {
  PLIX2BoardDriver driver;
  BoardSeam::Install(nullptr);
  BoardSeam::SelectSimulated(false);
  BoardSeam::InstallCallSet(Boards::kPlix2, &driver);
  Boards::InitModule();
  Boards::Reset();
  struct Case {
    int firmware0, firmware1;
    const char* version1;
    bool builtIn;  // the start's own update with this build's image
  };
  std::vector<uint8_t> image(6494);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i % 251);
  uint32_t sum = ByteSum(image.data(), image.size());
  // Unit 0 needs firmware while unit 1 is at 7 and keeps its own; then only unit 1's v01 record is
  // out of date; then both kinds of update are due in one start.
  const Case cases[] = {{3, 7, "v03", false}, {7, 8, "v01", false}, {3, 8, "v01", true}};
  for (const Case& c : cases) {
    PLIX2Emulator::Uninstall();
    PLIX2Emulator fresh;
    fresh.Install();
    PLIX2EmuUnit* units[2];
    const char* serials[] = {kMaster, kSlave};
    const int firmware[] = {c.firmware0, c.firmware1};
    const char* versions[] = {"v03", c.version1};
    for (int u = 0; u < 2; ++u) {
      PLIX2EmuIdentity id;
      id.unitSerial = serials[u];
      id.deviceSerial = kMaster;
      id.unitCount = 2;
      id.unitIndex = u;
      id.firmwareVersion = 8;
      id.fpgaVersion = 16;
      for (double& s : id.adcScale) s = 0.0003125;
      for (double& s : id.dacScale) s = 0.0003125;
      units[u] = &fresh.AddUnit(id);
      std::fill(units[u]->Eeprom().begin(), units[u]->Eeprom().begin() + 0x3E00, 0xFF);
      const RawRecord r = MakeRecord(serials[u], kMaster, 2, u, versions[u], firmware[u]);
      std::copy(r.b, r.b + 512, units[u]->Eeprom().begin() + 0x3E00);
    }
    {
      // The start-up check waits in real time for the units' clock to move. The inner scope ends
      // the pacing thread before the test goes on and long before this emulator is destroyed.
      RealTime pace(fresh.Clock());
      ASSERT_TRUE(Boards::Initialize(Boards::kPlix2));
    }
    ASSERT_TRUE(FW::UpdateNeeded());
    std::string message;
    const uint8_t* builtIn = nullptr;
    int32_t length = 0, version = 0, lowest = 0;
    uint32_t builtInSum = 0;
    bool needFirmware = false, needEeprom = false;
    ASSERT_TRUE(FW::CheckForUpdate(message, builtIn, length, builtInSum, version, lowest,
                                   needFirmware, needEeprom));
    // The lowest firmware version found in the units' records, which is unit 0's in all three
    // cases.
    EXPECT_EQ(lowest, c.firmware0);
    if (c.builtIn) {
      // A build without the image refuses the firmware and still brings the old record up to
      // date; the message keeps both, so the refusal is not lost behind the power-cycle prompt.
      const uint8_t* own = nullptr;
      int32_t ownLength = 0, ownVersion = 0;
      uint32_t ownSum = 0;
      PLIX2Image::GetImage(own, ownLength, ownSum, ownVersion);
      // The same comparison that decides whether the image may be written, made here to choose
      // which outcome to expect.
      const bool hasImage = ByteSum(own, size_t(ownLength)) == ownSum;
      bool updated = false;
      std::string autoMessage;
      // Returns false even though something was updated: the result says whether the start may go
      // on, and updated says whether a unit was written. The two have to be read separately.
      EXPECT_FALSE(FW::AutoUpdate(autoMessage, updated));
      EXPECT_TRUE(updated);
      const RawRecord slave = Stored(*units[1]);
      if (hasImage) {
        EXPECT_EQ(autoMessage, "PLIX2 Firmware has been updated.");
        EXPECT_EQ(Stored(*units[0]).Int(388), 7);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(slave.b + 396)), "v01")
            << "the record waits for the next start";
      } else {
        EXPECT_EQ(autoMessage,
                  "PLIX2 firmware version v3 < current version v7: CRC of stored firmware "
                  "incorrect!\r\nPLIX2 EEPROM has been updated.");
        EXPECT_EQ(units[0]->Eeprom()[0], 0xFF);
        EXPECT_EQ(Stored(*units[0]).Int(388), 3);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(slave.b + 396)), "v03");
        EXPECT_EQ(slave.Int(112), 262136);
      }
    } else if (needFirmware) {
      // The image supplied here stands for the built-in one, which this build does not have.
      bool updated = false;
      // Called directly with the test's own image and its matching sum, as version 7. The lowest
      // version found is passed along, and each unit's own record decides whether that unit is
      // written.
      EXPECT_TRUE(FW::UpdateFirmware(message, updated, image.data(), 6494, sum, 7, lowest));
      EXPECT_TRUE(updated);
      EXPECT_EQ(message, "PLIX2 Firmware has been updated.");
      EXPECT_TRUE(std::equal(image.begin(), image.end(), units[0]->Eeprom().begin()));
      EXPECT_EQ(units[1]->Eeprom()[0], 0xFF) << "a unit at version 7 keeps its firmware";
      EXPECT_EQ(Stored(*units[0]).Int(388), 7);
    } else {
      bool updated = false;
      std::string autoMessage;
      EXPECT_FALSE(FW::AutoUpdate(autoMessage, updated));
      EXPECT_TRUE(updated);
      EXPECT_EQ(autoMessage, "PLIX2 EEPROM has been updated.");
      for (PLIX2EmuUnit* u : units) EXPECT_EQ(u->Eeprom()[0], 0xFF) << "no firmware written";
      const RawRecord r = Stored(*units[1]);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.b + 396)), "v03");
      EXPECT_EQ(r.Int(112), 262136);
      EXPECT_EQ(Boards::State(), 0) << "the board is closed after an update";
    }
    // Board, device access and emulator are taken down in this order, as fresh and its units end
    // with this pass of the loop.
    Boards::Close();
    PLIX2Access::Close();
    PLIX2Emulator::Uninstall();
  }
  // The driver is a local variable, and the fixture's tear-down calls the board layer after it is
  // gone, so it must be unbound here.
  BoardSeam::InstallCallSet(Boards::kPlix2, nullptr);
  Boards::Reset();
  emu.Install();
}

TEST_F(Plix2Firmware, TheZeroImageOfABuildWithoutOneIsNeverWritten) {
  PLIX2EmuUnit& unit = AddUnit(MakeRecord(kMaster, kMaster, 1, 0, "v03", 3));
  std::fill(unit.Eeprom().begin(), unit.Eeprom().begin() + 0x3E00, 0xFF);
  ASSERT_TRUE(FW::EnsureDeviceOpen());
  const uint8_t* image = nullptr;
  int32_t length = 0, version = 0;
  uint32_t sum = 0;
  PLIX2Image::GetImage(image, length, sum, version);
  std::string message;
  bool updated = false;
  // The sum is compared before the first write. The image's bytes do not add up to the declared
  // sum, so the call refuses them and updated stays false.
  EXPECT_FALSE(FW::UpdateFirmware(message, updated, image, length, sum, version, 3));
  EXPECT_FALSE(updated);
  EXPECT_EQ(message, "PLIX2 firmware version v3 < current version v7: CRC of stored firmware incorrect!");
  EXPECT_EQ(unit.Eeprom()[0], 0xFF);
}

// --- FPGA upload through the stand-in library ---

class Plix2Fpga : public Plix2Firmware {
 protected:
  // Adds a library under the test's control to the base fixture. The test opens the same library
  // as the module does, so through its extra functions it can reset the library, hold it inside a
  // call and see what it was given.
  void SetUp() override {
    Plix2Firmware::SetUp();
    FW::SetFpgaLibraryName("QGLatticeStandIn");
    FW::SetFpgaAbortWait(0.2);
    // readlink writes no terminator. The zero-filled buffer and the one byte held back from the
    // length provide it.
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // The library is looked for next to the test program, because the working folder is the
    // temporary one by now.
    const std::string dir = fs::path(self).parent_path().string();
    lib_ = dlopen((dir + "/libQGLatticeStandIn.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    reset_ = reinterpret_cast<void (*)()>(dlsym(lib_, "StandInReset"));
    release_ = reinterpret_cast<void (*)()>(dlsym(lib_, "StandInRelease"));
    inside_ = reinterpret_cast<bool (*)(bool)>(dlsym(lib_, "StandInWaitInside"));
    last_ = reinterpret_cast<void (*)(int*, int*, int*, uint32_t*)>(dlsym(lib_, "StandInLastCall"));
    ASSERT_TRUE(reset_ && release_ && inside_ && last_);
    reset_();
  }
  void TearDown() override {
    // Released first, so that a call still held in the library can end. Only then is the upload
    // stopped, and the library is closed last, when its code is no longer needed.
    release_();
    FW::StopFpgaUpload();
    FW::SetFpgaLibraryName("PLIX2Lattice");
    if (lib_) dlclose(lib_);
    Plix2Firmware::TearDown();
  }
  // The deadline turns a worker that hangs into a failed test. The state is asked once more at the
  // end, so an upload that finishes just at the deadline still counts.
  static bool WaitDone() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!FW::FpgaUploadDone() && std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
    return FW::FpgaUploadDone();
  }
  // Returns the number of library calls since the last reset; block lengths and byte sum are
  // filled in only where the caller passes a pointer.
  int Calls(int* l1 = nullptr, int* l2 = nullptr, uint32_t* sum = nullptr) {
    int calls = 0, a = 0, b = 0;
    uint32_t s = 0;
    last_(&calls, &a, &b, &s);
    if (l1) *l1 = a;
    if (l2) *l2 = b;
    if (sum) *sum = s;
    return calls;
  }
  // The function pointers below point into this library and are valid only until it is closed.
  void* lib_ = nullptr;
  void (*reset_)() = nullptr;
  void (*release_)() = nullptr;
  bool (*inside_)(bool) = nullptr;
  void (*last_)(int*, int*, int*, uint32_t*) = nullptr;
};

TEST_F(Plix2Fpga, FilesAreCheckedAndBothBlocksReachTheLibrary) {
  struct Case {
    const char* why;
    std::vector<uint8_t> file;
    bool ok;
    const char* text;
    int l1, l2;
  };
  const std::vector<uint8_t> le = FpgaData("ABCDEFGH", "xyz");
  const std::vector<uint8_t> be = FpgaData("ABCDEFGH", "xyz", true);
  // In the wrapping case 0xFFFFFFFF + 4 is 3 in 32 bits, exactly the three bytes of "AB" and "C",
  // so only a wider addition notices it. These files carry a correct sum, so it is the block
  // lengths that fail them.
  const Case cases[] = {
      {"little-endian", UploadFile("PLIX2-FPGA", le), true, "Uploading successful.", 8, 3},
      {"big-endian numbers and lengths", UploadFile("PLIX2-FPGA", be, 203, 7, true), true,
       "Uploading successful.", 8, 3},
      {"a firmware file", UploadFile("PLIX2-Firmware", le), false, "Not a FPGA file.", 0, 0},
      {"a wrong sum", UploadFile("PLIX2-FPGA", le, 203, 7, false, false), false,
       "CRC error in FPGA header.", 0, 0},
      {"blocks longer than the data", UploadFile("PLIX2-FPGA", FpgaData("AB", "C", false, 2, 900)),
       false, "Error in FPGA header.", 0, 0},
      {"block lengths that wrap in 32 bits",
       UploadFile("PLIX2-FPGA", FpgaData("AB", "C", false, 0xFFFFFFFF, 4)), false,
       "Error in FPGA header.", 0, 0},
  };
  for (const Case& c : cases) {
    reset_();
    WriteFile("fpga.bin", c.file);
    const bool prepared = FW::PrepareFpgaUpload("fpga.bin");
    EXPECT_EQ(prepared, c.ok) << c.why << ": " << FW::ErrorText();
    // The success text is already set once a file has been prepared, so the text alone does not
    // prove that an upload took place.
    EXPECT_STREQ(FW::ErrorText(), c.text) << c.why;
    if (!prepared) continue;
    ASSERT_TRUE(FW::StartFpgaUpload());
    ASSERT_TRUE(WaitDone()) << c.why;
    EXPECT_TRUE(FW::FpgaUploadResult()) << c.why;
    EXPECT_STREQ(FW::ErrorText(), "Uploading successful.");
    int l1 = 0, l2 = 0;
    uint32_t sum = 0;
    // Exactly one call with both lengths. The byte sum below covers the 11 bytes of both blocks,
    // so it also shows that the contents arrived, in either byte order.
    EXPECT_EQ(Calls(&l1, &l2, &sum), 1);
    EXPECT_EQ(l1, c.l1);
    EXPECT_EQ(l2, c.l2);
    EXPECT_EQ(sum, ByteSum(reinterpret_cast<const uint8_t*>("ABCDEFGHxyz"), 11));
  }
}

TEST_F(Plix2Fpga, TheLibrarysTextAResultBeforeTheStartAndAnAbort) {
  // The first block's text tells the library how to behave. The second block may be empty.
  WriteFile("fail.bin", UploadFile("PLIX2-FPGA", FpgaData("FAIL", "")));
  ASSERT_TRUE(FW::PrepareFpgaUpload("fail.bin"));
  ASSERT_TRUE(FW::StartFpgaUpload());
  ASSERT_TRUE(WaitDone());
  EXPECT_FALSE(FW::FpgaUploadResult());
  // The library's own message reaches the caller in place of the prepared success text.
  EXPECT_STREQ(FW::ErrorText(), "Stand-in: device did not configure.");

  reset_();
  WriteFile("ok.bin", UploadFile("PLIX2-FPGA", FpgaData("GOOD", "")));
  ASSERT_TRUE(FW::PrepareFpgaUpload("ok.bin"));
  // Asking for the result neither starts the upload nor takes the prepared state for a success;
  // the call count of 0 below confirms that the library was not entered.
  EXPECT_FALSE(FW::FpgaUploadResult()) << "asked before the start";
  EXPECT_FALSE(FW::FpgaUploadStarted());
  EXPECT_EQ(Calls(), 0);

  // The library is still inside its call when the upload is aborted: the abort is reported
  // and the call may still end normally later.
  WriteFile("hold.bin", UploadFile("PLIX2-FPGA", FpgaData("HOLD", "")));
  ASSERT_TRUE(FW::PrepareFpgaUpload("hold.bin"));
  ASSERT_TRUE(FW::StartFpgaUpload());
  // Waits until the worker is inside the library call. Without it the abort could come before the
  // call and test a different path.
  ASSERT_TRUE(inside_(true));
  // The library still holds the call here, so this returns only because the wait for the worker is
  // limited, and the short limit from SetUp keeps the test quick.
  FW::StopFpgaUpload();
  EXPECT_STREQ(FW::ErrorText(), "Uploading aborted.");
  EXPECT_FALSE(FW::FpgaUploadStarted());
  // The held call is let go and seen to leave before the test goes on, so it does not run into the
  // steps that follow.
  release_();
  EXPECT_TRUE(inside_(false));

  FW::SetFpgaLibraryName("QGNoSuchLibrary");
  ASSERT_FALSE(FW::PrepareFpgaUpload("ok.bin"));
  EXPECT_STREQ(FW::ErrorText(), "Error loading PLIX2Lattice.dll.");
  // A start after a failed preparation is accepted; the failure then comes from the worker as its
  // result, so the caller has to wait and ask for it.
  ASSERT_TRUE(FW::StartFpgaUpload());
  ASSERT_TRUE(WaitDone());
  EXPECT_FALSE(FW::FpgaUploadResult());
  EXPECT_STREQ(FW::ErrorText(), "Function pointer is nil.");
}

// --- the calibration file ---

TEST_F(Plix2Firmware, TheCalibrationFileRoundTripsUnderItsChecksum) {
  // Values unlike the defaults are set, one of them negative, so a key that was skipped on the way
  // out or back would be noticed.
  FW::InitDeviceInfo(0, 1, 3, 7, 1234, "555666");
  FW::Current().inputScale[2] = -1.5e-4;
  FW::Current().outputOffset[4] = 0.0125;
  ASSERT_TRUE(FW::SaveCalibFile("calib.txt", true)) << FW::ErrorText();
  const std::vector<std::string> lines = ReadLines("calib.txt");
  ASSERT_FALSE(lines.empty());
  uint32_t sum = 0;
  // The sum is worked out again here from the text alone, over every line that is neither empty
  // nor the CRC line.
  for (const std::string& l : lines)
    if (!l.empty() && l.compare(0, 3, "CRC") != 0) sum += LineSum(l);
  EXPECT_EQ(lines.back(), "CRC " + std::to_string(sum));
  EXPECT_EQ(lines[0], "unit_serial_number \"555666030712340\"");
  // A positive number has a blank where a negative one has its sign, so the columns line up. The
  // spaces are part of the line and count in its sum.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "input_calibration_scale0  3.125000000E-04"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "input_calibration_scale2 -1.500000000E-04"),
            lines.end());

  // Without overwrite an existing file stays.
  FW::Current().revision = 9;
  // An existing file that is left alone counts as success, so the return value does not say
  // whether anything was written.
  ASSERT_TRUE(FW::SaveCalibFile("calib.txt", false));
  EXPECT_EQ(ReadLines("calib.txt"), lines);

  // The current record is replaced by a different one first, so the values checked below can only
  // come from the file.
  FW::InitDeviceInfo(0, 1, 0, 0, 0, "999999");
  int32_t missing = -1;
  ASSERT_TRUE(FW::ReadCalibFile("calib.txt", true, missing)) << FW::ErrorText();
  // Zero means that no expected key was absent from the file.
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(FW::GetUnitSerial(FW::Current()), "555666030712340");
  EXPECT_EQ(FW::Current().production, 1234);
  EXPECT_EQ(FW::Current().inputScale[2], -1.5e-4);
  EXPECT_EQ(FW::Current().outputOffset[4], 0.0125);

  // A changed value breaks the checksum; a checksum of 0 accepts any content.
  std::vector<std::string> changed = lines;
  for (std::string& l : changed)
    if (l.compare(0, 10, "production") == 0) l = "production 4321";
  // Lines end in CR LF. The line end does not count in the sum, so writing the lines back leaves
  // the stored CRC valid for unchanged text.
  auto write = [](const std::vector<std::string>& ls) {
    std::ofstream out("calib.txt", std::ios::binary);
    for (const std::string& l : ls) out << l << "\r\n";
  };
  write(changed);
  EXPECT_FALSE(FW::ReadCalibFile("calib.txt", true, missing));
  EXPECT_STREQ(FW::ErrorText(), "CRC error.");
  changed.back() = "CRC 0";
  write(changed);
  EXPECT_TRUE(FW::ReadCalibFile("calib.txt", true, missing)) << FW::ErrorText();
  EXPECT_EQ(FW::Current().production, 4321);

  // Without the header keys only the calibration pairs are taken.
  FW::InitDeviceInfo(0, 1, 0, 0, 55, "888888");
  // Set to a value that is not in the file, to show that the calibration is replaced while the
  // production number and the serial stay.
  FW::Current().inputScale[2] = 1;
  EXPECT_TRUE(FW::ReadCalibFile("calib.txt", false, missing)) << FW::ErrorText();
  EXPECT_EQ(FW::Current().production, 55);
  EXPECT_EQ(FW::GetUnitSerial(FW::Current()).substr(0, 6), "888888");
  EXPECT_EQ(FW::Current().inputScale[2], -1.5e-4);
}

TEST_F(Plix2Firmware, EepromDebugFilesFollowEveryRecordAndFailTheirOwnChecksum) {
  std::ofstream("PLIX2EEPROMDebug.On").put('\n');
  // The switch file has to exist before this reset, and it is removed before the reset at the end,
  // so debug output stays limited to this test.
  FW::Reset();
  PLIX2EmuUnit& unit = AddUnit(MakeRecord(kMaster, kMaster));
  ASSERT_TRUE(FW::EnsureDeviceOpen());
  ASSERT_TRUE(FW::ReadDeviceInformation(0));
  // Changes the stored record behind the module's back, so the second read is rejected and still
  // has to leave a debug file with the next number.
  unit.Eeprom()[0x3E00 + 64] = 'X';
  EXPECT_FALSE(FW::ReadDeviceInformation(0));
  const std::vector<std::string> first = ReadLines("PLIX2Calib_111111_000.txt");
  const std::vector<std::string> rejected = ReadLines("PLIX2Calib_111111_001.txt");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(rejected.empty());
  // The line naming the function comes after everything else, behind the CRC line. The file is a
  // trace to be read, and the module refuses it below when it is offered as a calibration file.
  EXPECT_EQ(first.back(), "Function \"ReadDeviceInformation\"");
  EXPECT_EQ(rejected.back(),
            "Function \"ReadDeviceInformation: Compare failed (description).\"");
  int32_t missing = 0;
  EXPECT_FALSE(FW::ReadCalibFile("PLIX2Calib_111111_000.txt", true, missing));
  EXPECT_STREQ(FW::ErrorText(), "CRC error.");
  fs::remove("PLIX2EEPROMDebug.On");
  FW::Reset();
}

TEST_F(Plix2Firmware, ADeadChannelKeepsItsCalibration) {
  // No board is open: the board layer samples zeros, so the measured difference is 0.
  FW::InitDeviceInfo(0, 1, 0, 0, 0, "123456");
  // Differs from the nominal 0.0003125, so a reset to the default would be noticed as well as a
  // newly computed scale.
  FW::Current().outputScale[1] = 0.0003;
  double gain = 0, offset = 0;
  // A measured difference of 0 gives no usable gain. The call has to fail before it stores
  // anything, or the channel would lose the calibration it had.
  EXPECT_FALSE(FW::CalibrateOutput(0, 1, 1, gain, offset));
  EXPECT_EQ(FW::Current().outputScale[1], 0.0003);
  EXPECT_FALSE(FW::CalibrateInput(0, 1, 1, gain, offset));
  EXPECT_EQ(FW::Current().inputScale[1], 0.0003125);
  // The failure is also shown to the user through the error hook, not only by the return value.
  EXPECT_FALSE(script.errors.empty());
}

}  // namespace fwtest
