// The EEPROM images of the description and the scale record, and the stored form of the
// control state: laid out by the test from the documented offsets, in both byte orders.
#include <cstring>
#include <vector>

#include "VekoFixture.h"
#include "amplifier/drivers/VekoEEPROM.h"
#include "amplifier/drivers/VekoRecord.h"

namespace {

// A tiny independent writer of little- or big-endian fields.
struct Image {
  std::vector<uint8_t> bytes;
  bool big = false;
  explicit Image(size_t n, bool bigEndian = false) : bytes(n, 0), big(bigEndian) {}
  template <typename T>
  void put(size_t at, T value) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) bytes[at + i] = big ? raw[sizeof(T) - 1 - i] : raw[i];
  }
  void text(size_t at, const char* s) { std::memcpy(&bytes[at], s, std::strlen(s)); }
  void checksum(size_t at) {
    uint32_t sum = 0;
    std::memset(&bytes[at], 0, 4);
    for (uint8_t b : bytes) sum += b;
    put(at, sum);
  }
};

Image ScaleImage(bool big) {
  Image im(1536, big);
  im.text(0, "Veko_v9");
  im.text(8, "12-Mar-2025");
  im.text(24, "V40123");
  im.bytes[36] = big ? 2 : 1;
  im.bytes[37] = 3;
  im.bytes[38] = 1;
  im.put(40, 1.25);      // kVcelOffset
  im.put(144, 51500.0);  // CcStimFactor
  im.put(184 + 8 * 4, 1.02e6);  // Gain[4]
  im.put<int16_t>(264 + 2 * 9, 3);  // GainCode[9]
  im.bytes[287] = 9;
  im.put(304, 0.0146);
  im.put<int16_t>(364 + 2 * 21, 77);  // IcelFilterCode[1][21]
  im.put(584 + 8 * 21, 0.98);         // IcelFilterGain[21]
  im.put<uint16_t>(1072 + 2 * 10, 5);  // StimFilterCode[10]
  im.put(1094, -0.0021);  // VpelZeroCorrection, unaligned
  im.put(1158, 0.0033);   // PCompCtrlOffset
  im.put(1166 + 8 * 9, 0.004);  // GainOffset[9]
  im.put(1286, 0.5);      // bCompCtrlTauOffset
  im.checksum(32);
  return im;
}

}  // namespace

class VekoRecords : public VekoFixture {};

TEST_F(VekoRecords, ScaleImageLaidOutByHandInEitherByteOrder) {
  for (bool big : {false, true}) {
    Image im = ScaleImage(big);
    VekoScaleRec r{};
    char msg[100] = {};
    ASSERT_TRUE(VekoEEPROM::ParseScale(im.bytes.data(), r, msg, 99)) << msg;
    EXPECT_STREQ(r.CalibrationDate, "12-Mar-2025");
    EXPECT_EQ(r.HasCompElectrode, 1);
    EXPECT_EQ(r.kVcelOffset, 1.25);
    EXPECT_EQ(r.CcStimFactor, 51500.0);
    EXPECT_EQ(r.Gain[4], 1.02e6);
    EXPECT_EQ(r.GainCode[9], 3);
    EXPECT_EQ(r.IcelFilterLowRangeLast, 9);
    EXPECT_EQ(r.kIcelFilterFreq[1], 0.0146);
    EXPECT_EQ(r.IcelFilterCode[1][21], 77);
    EXPECT_EQ(r.IcelFilterGain[21], 0.98);
    EXPECT_EQ(r.StimFilterCode[10], 5);
    EXPECT_EQ(r.VpelZeroCorrection, -0.0021);
    EXPECT_EQ(r.PCompCtrlOffset, 0.0033);
    EXPECT_EQ(r.GainOffset[9], 0.004);
    EXPECT_EQ(r.bCompCtrlTauOffset, 0.5);
  }
}

TEST_F(VekoRecords, ImagesRoundTripBitForBit) {
  VekoScaleRec s;
  VekoScale::DefaultRecord(s);
  std::strcpy(s.CalibrationDate, "01-Jan-2026");
  s.VpelZeroCorrection = 0.0012345;
  s.bCompCtrlTauOffset = -7.5;
  s.IcelFilterCode[1][3] = -2;
  std::vector<uint8_t> image(1536);
  VekoEEPROM::BuildScaleImage(s, image.data());
  for (size_t i = 1294; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << i;
  VekoScaleRec back{};
  char msg[100] = {};
  ASSERT_TRUE(VekoEEPROM::ParseScale(image.data(), back, msg, 99)) << msg;
  EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);

  AmplDescr d{};
  std::strcpy(d.SerialNumber, "V40777");
  d.Revision = 'A';
  d.StimDac = 2;
  d.SenseResistance = 50000;
  d.RcelFactor = 26.5;
  std::vector<uint8_t> page(512);
  VekoEEPROM::BuildAmplDescrImage(d, page.data());
  EXPECT_EQ(page[48], 1);
  EXPECT_EQ(std::memcmp(page.data(), "EEPROM_Vesk", 11), 0);
  AmplDescr dback{};
  ASSERT_TRUE(VekoEEPROM::ParseAmplDescr(page.data(), dback, msg, 99)) << msg;
  EXPECT_EQ(std::memcmp(&dback, &d, sizeof d), 0);
}

TEST_F(VekoRecords, RefusedImages) {
  std::vector<uint8_t> erased(1536, 0xAD);
  VekoScaleRec s{};
  AmplDescr d{};
  s.kVcelOffset = 42;
  char msg[100] = {};
  EXPECT_FALSE(VekoEEPROM::ParseAmplDescr(erased.data(), d, msg, 99));
  EXPECT_STREQ(msg, "Reading AmplDescr from EEPROM failed: is empty");
  EXPECT_FALSE(VekoEEPROM::ParseScale(erased.data(), s, msg, 99));
  EXPECT_STREQ(msg, "Reading Scale from EEPROM failed: is empty");

  Image im = ScaleImage(false);
  im.bytes[36] = 7;  // written here, marker changed: read swapped, the sum no longer matches
  EXPECT_FALSE(VekoEEPROM::ParseScale(im.bytes.data(), s, msg, 99));
  EXPECT_STREQ(msg, "Reading Scale from EEPROM failed: CRC error");

  Image other = ScaleImage(false);
  other.text(0, "Korv_v9");
  other.checksum(32);
  EXPECT_FALSE(VekoEEPROM::ParseScale(other.bytes.data(), s, msg, 99));
  EXPECT_STREQ(msg, "Reading Scale from EEPROM failed: not a scale record.");
  EXPECT_EQ(s.kVcelOffset, 42) << "the caller's record is left as it was";

  std::vector<uint8_t> page(512);
  VekoEEPROM::BuildAmplDescrImage(d, page.data());
  page[60] ^= 1;
  EXPECT_FALSE(VekoEEPROM::ParseAmplDescr(page.data(), d, msg, 99));
  EXPECT_STREQ(msg, "Reading AmplDescr from EEPROM failed: CRC error");
  char tiny[11] = {};
  EXPECT_FALSE(VekoEEPROM::ParseAmplDescr(page.data(), d, tiny, 10));
  EXPECT_STREQ(tiny, "Reading Am");
}

TEST_F(VekoRecords, StoredStateForm) {
  VekoControl::Reset();
  VekoStateRec r = VekoControl::State();
  std::memcpy(r.SerialNumber, "V40123", 6);
  r.SerialSuffix = 'x';
  r.HoldingVoltage = -0.07;
  r.HoldOffset = 0.0015;
  r.GainIndex = 7;
  r.Mux = 15;
  r.CompElectrode = true;
  r.Rcomp = 12345.5;
  r.RcompValid = 1;
  r.StatusDigIn = r.CommandDigOut = 0;  // not stored
  r.VcompZeroed = 0;
  r.ClampCtrlGainSent = 0;
  uint8_t stored[400];
  VekoRecord::Write(r, stored);
  for (int32_t at : {62, 63, 78, 80, 81, 82, 83, 84, 85, 86, 87, 223})
    EXPECT_EQ(stored[at], 0) << at;
  for (int32_t at = 328; at < 400; ++at) ASSERT_EQ(stored[at], 0) << at;
  EXPECT_TRUE(VekoRecord::IsVekoRecord(stored));
  VekoStateRec back;
  VekoRecord::Read(stored, back, false);
  EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);

  // The same record as a machine of the other byte order writes it.
  uint8_t swapped[400];
  std::memcpy(swapped, stored, sizeof swapped);
  for (int32_t at : {48, 50, 52, 54, 56, 58, 60}) std::swap(swapped[at], swapped[at + 1]);
  for (int32_t at : {64, 88, 96, 104, 112, 120, 128, 136, 144, 152, 160, 168, 176, 184, 192,
                     200, 208, 224, 232, 240, 248, 256, 264, 280, 288, 296, 304, 312, 320})
    std::reverse(swapped + at, swapped + at + 8);
  VekoRecord::Read(swapped, back, true);
  EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
}

TEST_F(VekoRecords, DamagedStoredIndicesTakeTheirDefaults) {
  VekoControl::Reset();
  uint8_t stored[400];
  VekoRecord::Write(VekoControl::State(), stored);
  const struct {
    int32_t at;
    uint8_t bad;
    uint8_t VekoStateRec::*field;
    uint8_t fallback;
  } cases[] = {{279, 10, &VekoStateRec::GainIndex, 3},   {79, 11, &VekoStateRec::StimFilter, 5},
               {217, 22, &VekoStateRec::CurrentFilter, 15}, {275, 16, &VekoStateRec::Mux, 10},
               {274, 6, &VekoStateRec::TestStim, 4},     {273, 7, &VekoStateRec::IC616Mode, 0}};
  for (const auto& c : cases) {
    uint8_t copy[400];
    std::memcpy(copy, stored, sizeof copy);
    copy[c.at] = c.bad;
    Notebook().clear();
    VekoStateRec back;
    VekoRecord::Read(copy, back, false);
    EXPECT_EQ(back.*c.field, c.fallback) << c.at;
    EXPECT_NE(Notebook().find("out of range"), std::string::npos) << c.at;
  }
}
