#include <cstring>
#include <functional>
#include <vector>

#include "PLIX2Fixture.h"
#include "interfaces/PLIX2Registers.h"

namespace {

using Fault = PLIX2EmuUnit::Fault;
constexpr int kInfo = 0x3E00;  // where the factory keeps the device information

struct ExpectedDevice {
  const char* serial;  // null: not checked
  int state;
  int unitCount;
  std::vector<int> unitStates;  // per unit index; 19 = no unit there
};

struct ScanCase {
  const char* name;
  std::function<void(PLIX2Emulator&)> build;
  std::vector<ExpectedDevice> devices;
};

const std::vector<ScanCase> kScanCases = {
    {"NoInterfaceVolume", [](PLIX2Emulator& e) { e.AddPlainVolume("DATA"); }, {}},
    {"RegisterFileMissing",
     [](PLIX2Emulator& e) { e.AddUnit(Plix2Id("D1"), "YELM PLIX2", false); }, {}},
    {"LabelInOtherCase", [](PLIX2Emulator& e) { e.AddUnit(Plix2Id("D1"), "yelm plix2"); }, {}},
    {"TwoSingleUnitsInVolumeOrder",
     [](PLIX2Emulator& e) {
       e.AddUnit(Plix2Id("D2"));
       e.AddPlainVolume("DATA");
       e.AddUnit(Plix2Id("D1"));
     },
     {{"D2", 0, 1, {0}}, {"D1", 0, 1, {0}}}},
    {"MasterAndSlave",
     [](PLIX2Emulator& e) {
       e.AddUnit(Plix2Id("D1", 2, 1, "PX2B00000002"));
       e.AddUnit(Plix2Id("D1", 2, 0));
     },
     {{"D1", 0, 2, {0, 0}}}},
    {"SlaveAlone", [](PLIX2Emulator& e) { e.AddUnit(Plix2Id("D1", 2, 1)); },
     {{"D1", 4, 2, {19, 0}}}},
    {"SameUnitIndexTwice",
     [](PLIX2Emulator& e) {
       e.AddUnit(Plix2Id("D1"));
       e.AddUnit(Plix2Id("D1", 1, 0, "PX2B00000002"));
     },
     {{"D1", 5, 1, {0}}}},
    {"IndexBeyondFirstUnitsCount",
     [](PLIX2Emulator& e) {
       e.AddUnit(Plix2Id("D1"));
       e.AddUnit(Plix2Id("D1", 2, 1, "PX2B00000002"));
     },
     {{"D1", 5, 1, {0}}}},
    {"SignatureByte4NotZero", [](PLIX2Emulator& e) { e.AddUnit(Plix2Id("D1")).Signature()[4] = 1; },
     {{"", 3, 1, {2}}}},
    {"DescriptorLength25", [](PLIX2Emulator& e) { e.AddUnit(Plix2Id("D1")).Eeprom()[kInfo] = 25; },
     {{"", 3, 1, {4}}}},
    {"DescriptorLength33", [](PLIX2Emulator& e) { e.AddUnit(Plix2Id("D1")).Eeprom()[kInfo] = 33; },
     {{"", 3, 1, {5}}}},
    {"DescriptorLength27", [](PLIX2Emulator& e) { e.AddUnit(Plix2Id("D1")).Eeprom()[kInfo] = 27; },
     {{"", 3, 1, {6}}}},
    {"LowerCaseSerialLetter",
     [](PLIX2Emulator& e) { e.AddUnit(Plix2Id("D1")).Eeprom()[kInfo + 2] = 'a'; },
     {{"", 3, 1, {9}}}},
    {"CounterDelay101",
     [](PLIX2Emulator& e) {
       PLIX2EmuIdentity id = Plix2Id("D1");
       id.sequenceCounterDelay = 101;
       e.AddUnit(id);
     },
     {{"D1", 3, 1, {18}}}},
    {"InformationShorterThanItsRecord",
     [](PLIX2Emulator& e) {
       PLIX2EmuIdentity id = Plix2Id("D1");
       id.infoLength = 320;
       e.AddUnit(id);
     },
     {{nullptr, 3, 1, {3}}}},
    {"SignatureUnreadable",
     [](PLIX2Emulator& e) {
       e.AddUnit(Plix2Id("D1")).InjectFault(PLIX2Reg::kSignature, Fault::Fail);
       e.AddUnit(Plix2Id("D2"));
     },
     {{"D2", 0, 1, {0}}}},
};

class Plix2Scan : public Plix2Fixture, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(Plix2Scan, GroupsVolumesIntoDevices) {
  GetParam().build(emu);
  ASSERT_EQ(PLIX2Service_Scan(service), 0);
  int count = -1;
  ASSERT_EQ(PLIX2Service_GetDeviceCount(service, &count), 0);
  const auto& want = GetParam().devices;
  ASSERT_EQ(count, int(want.size()));
  for (int d = 0; d < count; ++d) {
    int state = -1, units = -1;
    char name[32];
    ASSERT_EQ(PLIX2Service_GetDeviceInfo(service, d, &state, name, sizeof name), 0);
    EXPECT_EQ(state, want[size_t(d)].state) << "device " << d;
    if (want[size_t(d)].serial) {
      EXPECT_STREQ(name, want[size_t(d)].serial);
    }
    ASSERT_EQ(PLIX2Service_GetUnitCount(service, d, &units), 0);
    EXPECT_EQ(units, want[size_t(d)].unitCount);
    for (int u = 0; u < units; ++u) {
      int us = -1;
      ASSERT_EQ(PLIX2Service_GetUnitState(service, d, u, &us), 0);
      EXPECT_EQ(us, want[size_t(d)].unitStates[size_t(u)]) << "device " << d << " unit " << u;
    }
    EXPECT_EQ(PLIX2Service_GetUnitState(service, d, units, &units), 32);
    // Only a complete device with valid units opens.
    PLIX2DeviceHandle* h = nullptr;
    int rc = PLIX2Service_OpenDevice(service, d, 1024, &h);
    EXPECT_EQ(rc, want[size_t(d)].state == 0 ? 0 : 7);
    EXPECT_EQ(h != nullptr, rc == 0);
    if (h) {
      EXPECT_EQ(PLIX2Service_GetDeviceInfo(service, d, &state, nullptr, 0), 0);
      EXPECT_EQ(state, 1);
      PLIX2DeviceHandle* again = nullptr;
      EXPECT_EQ(PLIX2Service_OpenDevice(service, d, 1024, &again), 6);
      EXPECT_EQ(PLIX2Service_CloseDevice(h), 0);
    }
  }
  PLIX2DeviceHandle* h = nullptr;
  EXPECT_EQ(PLIX2Service_OpenDevice(service, count, 1024, &h), 25);
  EXPECT_EQ(h, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Plix2Scan, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Plix2StatusText, TableUnknownCodesAndCapacity) {
  struct {
    int code;
    const char* text;
  } const cases[] = {
      {0, "No error"},
      {2, "The channel sequence contains conflicting AD7 channels"},
      {4, "The device is busy performing a different operation"},
      {6, "The requested device is in use by another session"},
      {7, "The device is not available or ready to be opened"},
      {8, "Unabled to access the requested unit"},
      {12, "EEPROM offset must be a multiple of PLIX2_SERVICE_EEPROM_BLOCK_SIZE"},
      {13, "EEPROM size must be a multiple of PLIX2_SERVICE_EEPROM_BLOCK_SIZE"},
      {17, "The input FIFO has overflowed"},
      {18, "An error occured communicating with the device. Make sure the device is plugged into "
           "the computer and turned on"},
      {25, "Invalid device specified"},
      {27, "Invalid sequence interval"},
      {28, "Invalid unit acquisition sequence. All units must acquire on the same number of "
           "channels"},
      {29, "Unknown session. The unit may have been unplugged"},
      {30, "Invalid character string"},
      {31, "Invalid trigger mode"},
      {32, "Invalid device unit specified"},
      {34, "Out of memory"},
      {40, "Input buffer must be supplied when an input channel is enabled"},
      {41, "Output data must be supplied when an output channel is enabled"},
      {43, "Invalid read count in pulse mode. The hardware FIFO is not large enough to store the "
           "requested amount of data"},
      {44, "Invalid write count in pulse mode. The hardware FIFO is not large enough to hold the "
           "supplied amount of data"},
      {49, "The requested unit is missing"},
      {50, "Invalid write count. There is not space available to receive the amount of data "
           "supplied"},
      {11, "Unknown status"},
      {33, "Unknown status"},
      {51, "Unknown status"},
      {-1, "Unknown status"},
  };
  char buf[256];
  for (const auto& c : cases) {
    PLIX2Service_StatusText(c.code, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << c.code;
  }
  PLIX2Service_StatusText(0, buf, 10);
  EXPECT_STREQ(buf, "No error");
  PLIX2Service_StatusText(4, buf, 10);
  EXPECT_STREQ(buf, "The devic");
}

TEST(Plix2Version, WithAndWithoutService) {
  int major = -1, minor = -1;
  char text[64] = "x";
  PLIX2Service_GetVersion(nullptr, &major, &minor, text, sizeof text);
  EXPECT_EQ(major, 7);
  EXPECT_EQ(minor, 0);
  EXPECT_STREQ(text, "Service not open");
  PLIX2ServiceHandle h = nullptr;
  ASSERT_EQ(PLIX2Service_Open(&h, 0), 0);
  PLIX2Service_GetVersion(h, &major, &minor, text, sizeof text);
  EXPECT_EQ(minor, 8);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(PLIX2Service_Close(h), 0);
  PLIX2Service_GetVersion(h, &major, &minor, text, sizeof text);
  EXPECT_EQ(minor, 0);
}

using Plix2Eeprom = Plix2Fixture;

TEST_F(Plix2Eeprom, RangeChecksComeBeforeAnyTransfer) {
  PLIX2EmuUnit& unit = emu.AddUnit(Plix2Id("D1"));
  ASSERT_EQ(PLIX2Service_Scan(service), 0);
  uint8_t data[128];
  const int before = unit.RegisterAccesses();
  EXPECT_EQ(PLIX2Service_ReadEeprom(service, 0, 0, 32, 64, data), 12);
  EXPECT_EQ(PLIX2Service_WriteEeprom(service, 0, 0, 0, 65, data), 13);
  EXPECT_EQ(PLIX2Service_ReadEeprom(service, 0, 0, 64, 0, data), 0);
  EXPECT_EQ(unit.RegisterAccesses(), before);
  EXPECT_EQ(PLIX2Service_ReadEeprom(service, 0, 1, 0, 64, data), 32);
  EXPECT_EQ(PLIX2Service_ReadEeprom(service, 1, 0, 0, 64, data), 25);
}

TEST_F(Plix2Eeprom, RecordRoundTripsThroughTheWindowOnlyWhenUnlocked) {
  PLIX2EmuUnit& unit = emu.AddUnit(Plix2Id("D1"));
  ASSERT_EQ(PLIX2Service_Scan(service), 0);
  std::vector<uint8_t> record(512), back(512);
  for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 7 + 3);
  const std::vector<uint8_t> factory = unit.Eeprom();
  // Locked: the unit ignores the window writes.
  EXPECT_EQ(PLIX2Service_WriteEeprom(service, 0, 0, 0x1000, 512, record.data()), 0);
  EXPECT_EQ(unit.Eeprom(), factory);
  ASSERT_EQ(PLIX2Service_SetEepromUnlock(service, 0, 0, true), 0);
  EXPECT_EQ(PLIX2Service_WriteEeprom(service, 0, 0, 0x1000, 512, record.data()), 0);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), unit.Eeprom().begin() + 0x1000));
  EXPECT_EQ(PLIX2Service_ReadEeprom(service, 0, 0, 0x1000, 512, back.data()), 0);
  EXPECT_EQ(back, record);
}

TEST_F(Plix2Eeprom, RegisterFaultsGiveTheirCodes) {
  PLIX2EmuUnit& unit = emu.AddUnit(Plix2Id("D1"));
  ASSERT_EQ(PLIX2Service_Scan(service), 0);
  uint8_t data[128] = {};
  struct {
    uint32_t reg;
    Fault fault;
    int skip;
    bool write;
    int code;
  } const cases[] = {
      {PLIX2Reg::kEepromWindow, Fault::Fail, 0, false, 18},
      {PLIX2Reg::kEepromWindow, Fault::Short, 1, false, 19},
      {PLIX2Reg::kEepromWindow, Fault::Short, 0, true, 20},
      {PLIX2Reg::kTransferSize, Fault::Fail, 1, true, 18},
  };
  for (const auto& c : cases) {
    unit.InjectFault(c.reg, c.fault, c.skip);
    int rc = c.write ? PLIX2Service_WriteEeprom(service, 0, 0, 0, 128, data)
                     : PLIX2Service_ReadEeprom(service, 0, 0, 0, 128, data);
    EXPECT_EQ(rc, c.code);
  }
  unit.Unplug();
  EXPECT_EQ(PLIX2Service_ReadEeprom(service, 0, 0, 0, 64, data), 18);
  ASSERT_EQ(PLIX2Service_Scan(service), 0);
  int count = -1;
  PLIX2Service_GetDeviceCount(service, &count);
  EXPECT_EQ(count, 0);
}

TEST_F(Plix2Eeprom, DirectWriteOnlyToAnInterfaceVolume) {
  PLIX2EmuUnit& good = emu.AddUnit(Plix2Id("D1"));
  PLIX2EmuUnit& foreign = emu.AddUnit(Plix2Id("D2"), "USB DISK");
  PLIX2EmuUnit& noMagic = emu.AddUnit(Plix2Id("D3"));
  memcpy(noMagic.Signature(), "ABCD", 4);
  uint8_t block[128];
  for (int i = 0; i < 128; ++i) block[i] = uint8_t(200 - i);
  const std::vector<uint8_t> foreignBefore = foreign.Eeprom(), noMagicBefore = noMagic.Eeprom();
  EXPECT_EQ(PLIX2Service_WriteEepromDirect(foreign.Root().c_str(), 0, 128, block), 5);
  EXPECT_EQ(PLIX2Service_WriteEepromDirect(noMagic.Root().c_str(), 0, 128, block), 5);
  EXPECT_EQ(foreign.Eeprom(), foreignBefore);
  EXPECT_EQ(noMagic.Eeprom(), noMagicBefore);
  EXPECT_EQ(PLIX2Service_WriteEepromDirect(good.Root().c_str(), 0, 100, block), 13);
  EXPECT_EQ(PLIX2Service_WriteEepromDirect(std::string(300, 'x').c_str(), 0, 64, block), 30);
  EXPECT_EQ(PLIX2Service_WriteEepromDirect("/nowhere/", 0, 64, block), 5);
  // The unit in the device list keeps its file open: the direct write needs it alone.
  ASSERT_EQ(PLIX2Service_Scan(service), 0);
  EXPECT_EQ(PLIX2Service_WriteEepromDirect(good.Root().c_str(), 0x40, 128, block), 5);
  ASSERT_EQ(PLIX2Service_Close(service), 0);
  ASSERT_EQ(PLIX2Service_Open(&service, 0), 0);
  EXPECT_EQ(PLIX2Service_WriteEepromDirect(good.Root().c_str(), 0x40, 128, block), 0);
  EXPECT_TRUE(std::equal(block, block + 128, good.Eeprom().begin() + 0x40));
}

using Plix2Unit = Plix2Fixture;

TEST_F(Plix2Unit, ControlVoltageWordsAndCalibration) {
  PLIX2EmuIdentity id = Plix2Id("D1");
  id.adcScale[8] = 1.25;
  id.adcOffset[8] = -0.5;
  id.dacScale[4] = 0.75;
  PLIX2EmuUnit& unit = emu.AddUnit(id);
  OpenFirst();
  struct {
    int output;
    double volts;
    int code;
    uint16_t word;
  } const cases[] = {
      {0, 6.0, 0, 4095}, {0, -1.0, 0, 0}, {0, 2.5, 0, 2048}, {1, 2.5, 0, 0x1000 + 2048},
      {1, 5.0, 0, 0x1000 + 4095}, {2, 1.0, 22, 0x1000 + 4095},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device->SetControlVoltage(0, c.output, c.volts), c.code) << c.volts;
    EXPECT_EQ(unit.ControlOutputWord(), c.word) << c.volts;
  }
  double scale = 0, offset = 0;
  EXPECT_EQ(device->AdcCalibration(0, 9, &scale, &offset), 0);
  EXPECT_EQ(scale, 1.25);
  EXPECT_EQ(offset, -0.5);
  EXPECT_EQ(device->DacCalibration(0, 5, &scale, &offset), 0);
  EXPECT_EQ(scale, 0.75);
  EXPECT_EQ(device->AdcCalibration(0, 10, &scale, &offset), 22);
  EXPECT_EQ(device->DacCalibration(0, 0, &scale, &offset), 22);
  EXPECT_EQ(device->DacCalibration(1, 1, &scale, &offset), 32);
  char serial[16];
  int fifoIn = 0, fifoOut = 0;
  EXPECT_EQ(device->UnitInfo(0, serial, sizeof serial, &fifoIn, &fifoOut), 0);
  EXPECT_STREQ(serial, "PX2A00000001");
  EXPECT_EQ(fifoIn, id.fifoInputSamples);
  EXPECT_EQ(fifoOut, id.fifoOutputSamples);
  unit.SetClipping(0x9);
  int bits = 0;
  EXPECT_EQ(device->Clipping(0, &bits), 0);
  EXPECT_EQ(bits, 0x9);
  unit.InjectFault(PLIX2Reg::kRecording, Fault::Short);
  EXPECT_EQ(device->Clipping(0, &bits), 19);
}

TEST_F(Plix2Unit, ScanFreesTheSessionOfAnOpenHandle) {
  emu.AddUnit(Plix2Id("D1"));
  OpenFirst();
  ASSERT_EQ(PLIX2Service_Scan(service), 0);
  double scale = 0, offset = 0;
  EXPECT_EQ(device->AdcCalibration(0, 1, &scale, &offset), 29);
  EXPECT_EQ(device->RingHeader(0), nullptr);
  int16_t* none[1] = {nullptr};
  EXPECT_EQ(device->ReadInput(0, 4, none), 29);
}

}  // namespace
