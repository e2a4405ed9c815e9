// The SCALE and C-fast tables in their stored forms: files checked by a small independent
// reader and writer of the documented layout, EEPROM blocks on the simulated amplifier's page
// chip, table file names and the order in which table files are looked for.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/tests/KorvFixture.h"
#include "base/DateCheck.h"

namespace {

// --- the independent side: little- or big-endian reads and writes at stored offsets
struct Image {
  // Fixed-size buffer that starts zero-filled. With big set, put and get place byte i of a value
  // at n - 1 - i, so put(at, 0x0102, 2) stores 02 01 in a little-endian image and 01 02 in a
  // big-endian one. Offsets are not checked here: at + n has to stay within the size.
  std::vector<uint8_t> b;
  bool big = false;
  explicit Image(size_t n, bool bigEndian = false) : b(n, 0), big(bigEndian) {}
  void put(size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(big ? n - 1 - i : i)] = uint8_t(v >> (8 * i));
  }
  uint64_t get(size_t at, int n) const {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(b[at + size_t(big ? n - 1 - i : i)]) << (8 * i);
    return v;
  }
  // Goes through the float's bit pattern, so floats follow the same byte order as integers.
  void putF(size_t at, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put(at, u, 4);
  }
  float getF(size_t at) const {
    const uint32_t u = uint32_t(get(at, 4));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  // Copies no terminating zero. The text reads back as a C string only because the bytes behind it
  // are still zero.
  void text(size_t at, const char* t) { std::memcpy(&b[at], t, std::strlen(t)); }
  // Adds all bytes modulo 2^32, including those of a stored sum, so a caller sets that field to
  // zero before comparing.
  uint32_t sum() const {
    uint32_t s = 0;
    for (uint8_t x : b) s += x;
    return s;
  }
};

// A table file: the 282-byte header and the record.
Image TableFile(const char* id, int32_t recordLength, bool big = false) {
  // A record of 2048 bytes gives 2330 in total. Offset 22 holds the header's length and 26 the
  // record's. The sum at 276 stays zero until Seal is called.
  Image f(size_t(282 + recordLength), big);
  f.text(0, id);
  f.put(18, 203, 2);
  f.put(22, 282, 4);
  f.put(26, uint64_t(recordLength), 4);
  // The header's date. For a file it is the one that ends up in CalibDate, as the big-endian test
  // shows.
  f.text(30, "05-Mar-2024");
  return f;
}

// The sum covers the whole file with its own four bytes taken as zero, hence the clearing first.
// Seal has to be the last step: a byte changed afterwards makes the stored sum disagree.
void Seal(Image& f) {
  f.put(276, 0, 4);
  f.put(276, f.sum(), 4);
}

// FakeLoad is handed over as a plain function, so what it is to deliver and what it was asked for
// live in these variables. SetUp clears them for each test.
int32_t gLoads = 0;
std::vector<std::string> gAsked;
std::vector<bool> gAskFlags;
std::string gFound;           // the name that exists
std::vector<uint8_t> gFile;   // its content

std::string gChosen;          // the file the user picks when asked

// Stands in for the file system: one name exists, any other returns 2. The name is recorded before
// the user's choice replaces it, so gAsked lists what was proposed, not what was picked. The image
// points into gFile, which must stay unchanged while it is in use.
int32_t FakeLoad(char* name, uint8_t*& image, int32_t& length, bool ask) {
  ++gLoads;
  gAsked.push_back(name);
  gAskFlags.push_back(ask);
  // Writes the choice into the caller's buffer, which is how the caller learns the picked name.
  // The buffer must hold 256 bytes.
  if (ask && !gChosen.empty()) std::snprintf(name, 256, "%s", gChosen.c_str());
  if (gFound != name) return 2;
  image = gFile.data();
  length = int32_t(gFile.size());
  return 0;
}

class Korv4TablesTest : public KorvFixture {
 protected:
  // The tables, the error status and the date check are kept outside the test object and would
  // carry over from one test to the next. The serial set at the end is that of the connected
  // amplifier, which file names and error texts use.
  void SetUp() override {
    KorvFixture::SetUp();
    Korv4EEPROM::InitModule();
    Korv4Init::ResetTables();
    Korv4Init::SetInitError(0);
    DateCheck::ResetModule();
    gLoads = 0;
    gAsked.clear();
    gAskFlags.clear();
    gFound.clear();
    gChosen.clear();
    gFile.clear();
    std::strcpy(AmplTypes::Description().CurrentSerial, "410123");
  }

  // The amplifier's page EEPROM on the lines the working state names.
  void UsePageEeprom() {
    // The chip is wired to the ports found in the working state, so a test that changes those
    // ports has to do so before this call. The serial and date stored at the end are the ones
    // ReadScale must deliver.
    S().EepromKind = 2;
    SimKorvAmplifier::EepromWiring w;
    w.outputDa = S().CommandPort;
    w.inputAd = S().EepromPort;
    w.inputBit = 12;
    w.invertSelect = true;
    amp->setEepromWiring(w);
    amp->storeFactoryContent("410123", "01-Jan-2026");
  }

  // Returns a copy, so later writes to the chip do not change it. A page has 256 bytes: page 4
  // with 4096 bytes covers memory 1024 to 5119.
  std::vector<uint8_t> Pages(int32_t page, int32_t bytes) {
    auto& m = amp->pageEeprom().memory();
    return std::vector<uint8_t>(m.begin() + page * 256, m.begin() + page * 256 + bytes);
  }

  char msg[256] = {};
};

TEST_F(Korv4TablesTest, ScaleFileMatchesTheStoredLayout) {
  // The values differ from field to field, so a field stored at another one's offset is noticed.
  ScaleRecord& r = Scale();
  r.Ranges[1].Gain = 4.75e8;
  r.Ranges[2].Dac12Reg19 = 1234;
  r.HoldingDacScale = 10111;
  r.CFastDac8Mode2 = 77;
  r.DaOffsetCC[2] = -5;
  r.DaOffsetCC[3] = -6;
  r.CCGainDac[3] = 2001;
  r.VmonScale = 0.02;
  r.VmonOffset = 0.5;
  r.YOptionDac = -300;
  r.CSlowTable.Offsets[3] = 12.5;
  r.RSeriesTable.Factors[1] = 3.5;
  r.BoardVersion = 'T';
  std::strcpy(r.Label, "label");
  std::strcpy(r.CalibDate, "02-Feb-2025");
  uint8_t* image = nullptr;
  int32_t length = 0;
  Korv4Scale::ScaleToFileImage(r, image, length);
  // 282 bytes of header and 2048 of record.
  ASSERT_EQ(length, 2330);
  Image f(2330);
  std::memcpy(f.b.data(), image, 2330);
  EXPECT_STREQ(reinterpret_cast<const char*>(&f.b[0]), "KORV4-Scale");
  EXPECT_EQ(f.get(18, 2), 203u);
  EXPECT_EQ(f.get(22, 4), 282u);
  EXPECT_EQ(f.get(26, 4), 2048u);
  // The date starts at 30, so its first dash is at 32. The day, month and year are not compared.
  EXPECT_EQ(f.b[32], '-');
  const uint32_t stored = uint32_t(f.get(276, 4));
  f.put(276, 0, 4);
  EXPECT_EQ(stored, f.sum());
  const size_t R = 282;
  // A range takes 24 bytes with its gain at 20, so range 1 has its gain at 24 + 20 = 44. The
  // record in memory has doubles, the stored form 4-byte floats.
  EXPECT_FLOAT_EQ(f.getF(R + 24 + 20), 4.75e8f);
  EXPECT_EQ(f.get(R + 48 + 18, 2), 1234u);
  EXPECT_FLOAT_EQ(f.getF(R + 228), 10111.0f);
  EXPECT_EQ(f.get(R + 1414, 2), 77u);
  EXPECT_EQ(int16_t(f.get(R + 1356, 2)), -5);
  // The fourth entry lies apart from the others: DaOffsetCC[2] is at 1356 but DaOffsetCC[3] at
  // 1416. CCGainDac is split in the same way, with its first three entries from 1350 and the
  // fourth at 1392.
  EXPECT_EQ(int16_t(f.get(R + 1416, 2)), -6);
  EXPECT_EQ(f.get(R + 1392, 2), 2001u);
  EXPECT_FLOAT_EQ(f.getF(R + 1370), 0.02f);
  EXPECT_FLOAT_EQ(f.getF(R + 1394), 0.5f);
  EXPECT_EQ(int16_t(f.get(R + 1434, 2)), -300);
  // Table start, array start, then 4 bytes per entry: entry 3 of the offsets is at 250 + 76 + 12 =
  // 338.
  EXPECT_FLOAT_EQ(f.getF(R + 250 + 76 + 12), 12.5f);
  EXPECT_FLOAT_EQ(f.getF(R + 458 + 44 + 4), 3.5f);
  EXPECT_EQ(f.b[R + 1330], 'T');
  // The serial fills its six bytes, 1332 to 1337, and the next field starts at 1338. There is no
  // room for a terminating zero, so the length is given explicitly.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f.b[R + 1332]), 6), "410123");
  EXPECT_STREQ(reinterpret_cast<const char*>(&f.b[R + 1418]), "label");
  // CalibDate was set above, yet its 16 bytes stay zero in a file. The EEPROM form does store the
  // date here.
  for (size_t i = R + 1398; i < R + 1414; ++i) ASSERT_EQ(f.b[i], 0) << "no date in the file form";
  for (size_t i = R + 1436; i < 2330; ++i) ASSERT_EQ(f.b[i], 0) << i;

  // And back: the same table, dated by the file header.
  ScaleRecord back;
  char serial[8], letter = 0;
  ASSERT_TRUE(Korv4Scale::ScaleFromFileImage(image, length, back, int32_t(sizeof back), "410123",
                                             'T', serial, letter));
  // The gain went through a float, so it is compared with the float's value and not with the
  // double that was set.
  EXPECT_DOUBLE_EQ(back.Ranges[1].Gain, double(4.75e8f));
  EXPECT_EQ(back.DaOffsetCC[3], -6);
  EXPECT_EQ(back.YOptionDac, -300);
  EXPECT_EQ(back.CFastDac8Mode2, 77);
  EXPECT_STREQ(back.Serial, "410123");
  // The record's own date bytes are zero, so these eleven characters can only come from the
  // header.
  EXPECT_EQ(std::string(back.CalibDate).size(), 11u);
}

TEST_F(Korv4TablesTest, CFastFileMatchesTheStoredLayout) {
  CFastTable& t = KorvStorage::WorkingCFast();
  // Multiples of one half in this range are exact in a float, so the table can be compared byte
  // for byte after the round trip.
  for (int32_t i = 0; i < 2307; ++i) Korv4Scale::SetCFastValue(t, i, float(i) * 0.5f - 7);
  uint8_t* image = nullptr;
  int32_t length = 0;
  Korv4Scale::CFastToFileImage(t, image, length);
  // 2307 values of 4 bytes make a 9228-byte record, and 282 + 9228 = 9510.
  ASSERT_EQ(length, 9510);
  Image f(9510);
  std::memcpy(f.b.data(), image, 9510);
  EXPECT_STREQ(reinterpret_cast<const char*>(&f.b[0]), "KORV4-CFast");
  EXPECT_EQ(f.get(26, 4), 9228u);
  const uint32_t stored = uint32_t(f.get(276, 4));
  f.put(276, 0, 4);
  EXPECT_EQ(stored, f.sum());
  // Value i is stored at 282 + 4 * i: number 769 lies at 3358 and is 377.5. The list includes the
  // first and the last value.
  for (int32_t i : {0, 1, 768, 769, 2306}) EXPECT_FLOAT_EQ(f.getF(282 + 4 * size_t(i)), float(i) * 0.5f - 7);

  CFastTable back;
  ASSERT_TRUE(Korv4Scale::CFastFromFileImage(image, length, back, int32_t(sizeof back)));
  EXPECT_EQ(std::memcmp(&back, &t, sizeof back), 0);
}

TEST_F(Korv4TablesTest, BigEndianFileIsReadAndWrittenBackLittleEndian) {
  Image f = TableFile("KORV4-Scale", 2048, true);
  const size_t R = 282;
  // The image is zero-filled and a zero gain or factor refuses the table, so the fields that are
  // divided by need a value before the file can load.
  for (int32_t r = 0; r < 3; ++r) f.putF(R + 24 * size_t(r) + 20, float(1e6 * (r + 1)));
  // The last indices read as 0 from the zero bytes, which leaves one entry in use per table. One
  // factor each is therefore enough.
  f.putF(R + 458 + 44, 2.0f);  // the factor tables' first entries
  f.putF(R + 986 + 44, 2.0f);
  f.putF(R + 1098 + 44, 2.0f);
  f.putF(R + 236, 0.25f);  // StimScale
  // Stored as the 16-bit pattern FF EF. Reading it in the wrong order would give another number,
  // so the sign and the swap are checked together.
  f.put(R + 1322, uint64_t(uint16_t(int16_t(-17))), 2);
  f.putF(R + 1370, 0.03f);
  f.put(R + 1350, 1000, 2);
  f.put(R + 1352, 1001, 2);
  f.put(R + 1354, 1002, 2);
  f.put(R + 1392, 1003, 2);
  f.putF(R + 1338, 2.0f);
  f.putF(R + 1342, 2.0f);
  f.putF(R + 1346, 2.0f);
  ScaleRecord& r = Scale();
  char serial[8], letter = 0;
  ASSERT_TRUE(Korv4Scale::ScaleFromFileImage(f.b.data(), int32_t(f.b.size()), r,
                                             int32_t(sizeof r), "", 'T', serial, letter))
      << int(Korv4Init::InitError());
  EXPECT_DOUBLE_EQ(r.Ranges[2].Gain, 3e6);
  EXPECT_DOUBLE_EQ(r.StimScale, 0.25);
  EXPECT_EQ(r.DaOffsetVC, -17);
  EXPECT_EQ(r.CCGainDac[3], 1003);
  // 0.03 has no exact float, so the expected value is the float widened to double; a plain 0.03
  // would not compare equal.
  EXPECT_DOUBLE_EQ(r.VmonScale, double(0.03f));
  EXPECT_STREQ(r.CalibDate, "05-Mar-2024");

  uint8_t* image = nullptr;
  int32_t length = 0;
  Korv4Scale::ScaleToFileImage(r, image, length);
  // A little-endian view of the output. Had 203 been written back big-endian, as 00 CB, it would
  // read here as 51968.
  Image out{size_t(length)};
  std::memcpy(out.b.data(), image, size_t(length));
  EXPECT_EQ(out.get(18, 2), 203u);
  EXPECT_FLOAT_EQ(out.getF(R + 48 + 20), 3e6f);
  EXPECT_EQ(int16_t(out.get(R + 1322, 2)), -17);
}

TEST_F(Korv4TablesTest, OldestRecordGetsItsFixUps) {
  // This record ends at 1322, just where DaOffsetVC starts in the longer form. All fields from
  // there on have to be supplied by the loader.
  Image f = TableFile("KORV4-Scale", 1322);
  const size_t R = 282;
  for (int32_t r = 0; r < 3; ++r) f.putF(R + 24 * size_t(r) + 20, 5e6f);
  for (size_t t : {458u, 986u, 1098u}) f.putF(R + t + 44, 1.0f);
  f.putF(R + 236, 0.1f);
  f.b[R + 1321] = 0;
  ScaleRecord r;
  char serial[8], letter = 0;
  ASSERT_TRUE(Korv4Scale::ScaleFromFileImage(f.b.data(), int32_t(f.b.size()), r,
                                             int32_t(sizeof r), "", 'T', serial, letter));
  EXPECT_EQ(r.DaOffsetVC, 0);
  EXPECT_EQ(r.AdOffset, 0);
  EXPECT_EQ(r.YOptionDac, 0);
  EXPECT_EQ(r.CFastDac8Mode2, 0);
  // VmonScale (1370) and CCGainDac (from 1350) lie past the end of the short record, so these
  // values are defaults set on load. They are not all zero: the first gain value is 0, the other
  // three 2048.
  EXPECT_DOUBLE_EQ(r.VmonScale, 0.01);
  EXPECT_EQ(r.CCGainDac[0], 0);
  for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(r.CCGainDac[i], 2048) << i;
  for (double x : r.SpareFactors) EXPECT_EQ(x, 1);
  // StimScale is at 236, inside the short record, and so still comes from the file.
  EXPECT_DOUBLE_EQ(r.StimScale, double(0.1f));
}

TEST_F(Korv4TablesTest, BadFilesAreRefusedWithTheirTexts) {
  // One file per case, differing from a loadable one in the point its name gives. The status is
  // what the reader leaves in InitError, and the text is what TableErrorText makes of it. With
  // checksum set, the check is switched on and the file is altered after sealing.
  struct Case {
    const char* name;
    int32_t recordLength;
    const char* id;
    const char* serial;
    char letter;
    int32_t bufferSize;
    bool checksum;
    uint8_t status;
    const char* text;
  };
  const int32_t full = int32_t(sizeof(ScaleRecord));
  const Case cases[] = {
      {"length", 2047, "KORV4-Scale", "410123", 'T', full, false, 16,
       "This is not a SCALE file (file length mismatch)."},
      {"id", 2048, "KORV4-CFast", "410123", 'T', full, false, 17,
       "This is not a SCALE file (wrong file ID)."},
      {"serial", 2048, "KORV4-Scale", "999999", 'T', full, false, 9,
       "The Serial No (999999) in this SCALE file does not match the connected KORV4 (410123)!"},
      {"letter", 2048, "KORV4-Scale", "", 'R', full, false, 10,
       "The board version (R) in this SCALE file does not match the connected KORV4 (T)!"},
      {"buffer", 2048, "KORV4-Scale", "410123", 'T', 2000, false, 15,
       "Code error (block too small)."},
      {"sum", 2048, "KORV4-Scale", "410123", 'T', full, true, 30,
       "Unexpected error: 30 (SCALE)."},
  };
  for (const Case& c : cases) {
    Image f = TableFile(c.id, c.recordLength);
    for (int32_t r = 0; r < 3; ++r) f.putF(282 + 24 * size_t(r) + 20, 5e6f);
    f.b[282 + 1330] = uint8_t(c.letter);
    f.text(282 + 1332, c.serial);
    Seal(f);
    // Byte 2000 is at 1718 of the record, in the zero filling behind the last field. No value
    // changes, so only the sum can give the file away.
    if (c.checksum) f.b[2000] ^= 1;
    // Set in each round, since the switch is global and would otherwise keep the value of the case
    // before.
    DateCheck::SetChecksumCheck(c.checksum);
    AmplTypes::Description().OptionLetter = 'T';
    Korv4Init::SetInitError(0);
    // The storage is larger than any size passed on. In the "buffer" case the refusal therefore
    // has to come from the stated 2000 bytes, and nothing is overrun if the check fails.
    std::vector<uint8_t> record(sizeof(ScaleRecord) + 64);
    char serial[8], letter = 0;
    EXPECT_FALSE(Korv4Scale::ScaleFromFileImage(f.b.data(), int32_t(f.b.size()),
                                                *reinterpret_cast<ScaleRecord*>(record.data()),
                                                c.bufferSize, "410123", 'T', serial, letter))
        << c.name;
    EXPECT_EQ(Korv4Init::InitError(), c.status) << c.name;
    // The reader fills serial and letter from the file even when it refuses it, which is where
    // 999999 and R in the texts come from. The connected amplifier's values are not passed here;
    // they stand in the description.
    Korv4Init::TableErrorText("SCALE", serial, letter, msg, 255);
    EXPECT_STREQ(msg, c.text) << c.name;
  }
  Korv4Init::SetInitError(17);
  Korv4Init::TableErrorText("CFAST", "", 0, msg, 255);
  EXPECT_STREQ(msg, "This is not a CFAST file (wrong file ID).");
}

// Range indices and factors come from files: indices are kept inside their tables and zero
// gains or factors, which lookups would divide by, refuse the table.
TEST_F(Korv4TablesTest, RangeTablesAreCheckedOnLoad) {
  ScaleRecord r;
  Korv4State::DefaultScale(r);
  // The last index is limited first and the current index then to the result: 40 becomes 31, and
  // 50 follows it to 31. Negative indices become 0.
  r.CSlowTable.LastIndex = 40;
  r.CSlowTable.CurrentIndex = 50;
  r.CFastTable1.CurrentIndex = -3;
  r.RSeriesTable.CurrentIndex = 9;
  r.LeakTable.LastIndex = -2;
  ASSERT_TRUE(Korv4Scale::SanitiseScale(r));
  EXPECT_EQ(r.CSlowTable.LastIndex, 31);
  EXPECT_EQ(r.CSlowTable.CurrentIndex, 31);
  EXPECT_EQ(r.CFastTable1.CurrentIndex, 0);
  EXPECT_EQ(r.RSeriesTable.CurrentIndex, r.RSeriesTable.LastIndex);
  EXPECT_EQ(r.LeakTable.LastIndex, 0);

  // Both copies start from the table already put in order, so each has exactly one reason to be
  // refused.
  ScaleRecord zeroGain = r;
  zeroGain.Ranges[1].Gain = 0;
  ScaleRecord zeroFactor = r;
  // The entry at LastIndex is still in use. A check that stopped one entry short would let this
  // table through.
  zeroFactor.RsGTable.Factors[zeroFactor.RsGTable.LastIndex] = 0;
  for (ScaleRecord* bad : {&zeroGain, &zeroFactor}) {
    Korv4Init::SetInitError(0);
    EXPECT_FALSE(Korv4Scale::SanitiseScale(*bad));
    EXPECT_EQ(Korv4Init::InitError(), 16);
  }

  // Through a file: the working table keeps usable defaults after the refusal.
  uint8_t* image = nullptr;
  int32_t length = 0;
  // Writing does not check the table, so the zero gain reaches the file and must be caught on
  // reading.
  Korv4Scale::ScaleToFileImage(zeroGain, image, length);
  std::vector<uint8_t> file(image, image + length);
  char serial[8], letter = 0;
  EXPECT_FALSE(Korv4Init::ScaleFromBuffer(file.data(), length, serial, letter));
  EXPECT_EQ(Korv4Init::InitError(), 16);
  EXPECT_GT(Scale().Ranges[1].Gain, 0);
  EXPECT_FALSE(Korv4Init::ScaleTableLoaded());
}

TEST_F(Korv4TablesTest, EepromBlocksRoundTripWithTheirByteSum) {
  UsePageEeprom();
  ASSERT_TRUE(Korv4EEPROM::TablesInEeprom());
  ASSERT_TRUE(Korv4EEPROM::ReadScale(msg)) << msg;
  EXPECT_STREQ(Scale().CalibDate, "01-Jan-2026");
  EXPECT_STREQ(Scale().Serial, "410123");
  ASSERT_TRUE(Korv4EEPROM::ReadCFast(msg)) << msg;
  EXPECT_FLOAT_EQ(Korv4Scale::CFastValue(KorvStorage::WorkingCFast(), 769), 1e-5f);
  char version[16] = {};
  ASSERT_TRUE(Korv4EEPROM::ReadLargeVersion(version, 15));
  EXPECT_EQ(std::string(version), amp->versionString());

  Scale().Ranges[0].Gain = 4.9e6;
  Scale().YOptionDac = 1111;
  std::strcpy(Scale().CalibDate, "03-Apr-2026");
  ASSERT_TRUE(Korv4EEPROM::WriteScale(msg)) << msg;
  // 16 pages from page 4: the ID at 0, the byte sum at 16, a mark at 20 and the record from 32. As
  // in a file, the sum is taken with its own field at zero.
  Image block(4096);
  block.b = Pages(4, 4096);
  EXPECT_STREQ(reinterpret_cast<const char*>(&block.b[0]), "KorvScaleID");
  EXPECT_EQ(block.b[20], 1);
  const uint32_t stored = uint32_t(block.get(16, 4));
  block.put(16, 0, 4);
  EXPECT_EQ(stored, block.sum());
  EXPECT_FLOAT_EQ(block.getF(32 + 20), 4.9e6f);
  // Unlike a file, a block has no header date, so the date is stored in the record itself at 1398.
  EXPECT_STREQ(reinterpret_cast<const char*>(&block.b[32 + 1398]), "03-Apr-2026");

  // Overwrites the working table, so the values checked below can only come from the EEPROM.
  Korv4State::DefaultScale();
  ASSERT_TRUE(Korv4EEPROM::ReadScale(msg)) << msg;
  EXPECT_DOUBLE_EQ(Scale().Ranges[0].Gain, double(4.9e6f));
  EXPECT_EQ(Scale().YOptionDac, 1111);
  EXPECT_TRUE(Korv4Init::ScaleTableLoaded());

  // The last of the 2307 values, at 32 + 4 * 2306 = 9256 of the block. It shows that the write
  // reaches the later pages as well.
  Korv4Scale::SetCFastValue(KorvStorage::WorkingCFast(), 2306, 0.75f);
  ASSERT_TRUE(Korv4EEPROM::WriteCFast(msg)) << msg;
  Image cblock(10240);
  cblock.b = Pages(20, 10240);
  EXPECT_STREQ(reinterpret_cast<const char*>(&cblock.b[0]), "KorvCFastID");
  EXPECT_FLOAT_EQ(cblock.getF(32 + 4 * 2306), 0.75f);
}

TEST_F(Korv4TablesTest, BadEepromBlocksAreRefusedWithTheirTexts) {
  UsePageEeprom();
  struct Case {
    const char* name;
    bool cfast;
    int32_t at;  // byte of the block to change
    uint8_t value;
    const char* text;
  };
  const Case cases[] = {
      {"scale erased", false, 20, 0xFF, "Reading Scale from EEPROM failed: is empty"},
      {"scale id", false, 3, 'x', "Reading Scale from EEPROM failed: not a scale record."},
      {"scale sum", false, 100, 0, "Reading Scale from EEPROM failed: CRC error"},
      {"cfast erased", true, 20, 0xAD, "Reading CFast table from EEPROM failed: is empty"},
      // Read as byte-swapped: the ID text is bytes and stays, the sum no longer agrees.
      {"cfast 0xFF", true, 20, 0xFF, "Reading CFast table from EEPROM failed: CRC error"},
      {"cfast sum", true, 4000, 1, "Reading CFast table from EEPROM failed: CRC error"},
  };
  for (const Case& c : cases) {
    // Restores good content in each round, so that a single changed byte is the only reason for
    // the refusal.
    amp->storeFactoryContent();
    const int32_t page = c.cfast ? 20 : 4;
    std::vector<uint8_t> block = Pages(page, 256 * 16);
    // A value of 0 means "add one". The byte is then sure to change, whatever it held; 255 wraps
    // to 0.
    block[size_t(c.at)] = c.value == 0 ? uint8_t(block[size_t(c.at)] + 1) : c.value;
    amp->storePages(page, block);
    // A marker in the working table. It has to survive a refused read, so a block must be checked
    // before it is copied over.
    Scale().YOptionDac = 4321;
    EXPECT_FALSE(c.cfast ? Korv4EEPROM::ReadCFast(msg) : Korv4EEPROM::ReadScale(msg)) << c.name;
    EXPECT_STREQ(msg, c.text) << c.name;
    EXPECT_EQ(Scale().YOptionDac, 4321) << c.name << ": the working table stays";
  }
  // LoadTables reports the EEPROM's text with code 3.
  amp->storePages(4, std::vector<uint8_t>(4096, 0xFF));
  uint8_t first = 0, code = 0;
  Korv4Init::LoadTables(msg, first, code, FakeLoad, FakeLoad);
  EXPECT_EQ(code, 3);
  EXPECT_STREQ(msg, "Reading Scale from EEPROM failed: is empty");
  // With the tables in the EEPROM, a bad block does not lead to a search for files.
  EXPECT_EQ(gLoads, 0);
}

// An undated SCALE block is reported as undated and nothing is written to the amplifier.
TEST_F(Korv4TablesTest, UndatedEepromScaleStaysUndatedAndIsNotWritten) {
  UsePageEeprom();
  for (const char* date : {"", "2026-01-01"}) {
    amp->storeFactoryContent("410123", date);
    const std::vector<uint8_t> before = amp->pageEeprom().memory();
    // Both the count and the content are compared: writing the same bytes again would leave the
    // memory equal but raise the count.
    const int32_t written = amp->pageEeprom().pagesWritten();
    // Starts at a value other than 0, so the success code has to be set by LoadTables.
    uint8_t first = 0, code = 9;
    Korv4Init::LoadTables(msg, first, code, nullptr, nullptr);
    EXPECT_EQ(code, 0) << msg;
    EXPECT_STREQ(Scale().CalibDate, "") << date;
    EXPECT_STREQ(S().CalibrationDate, "") << date;
    EXPECT_EQ(amp->pageEeprom().pagesWritten(), written) << date;
    EXPECT_TRUE(amp->pageEeprom().memory() == before) << date;
  }
}

TEST_F(Korv4TablesTest, BlocksLieByAmplifierOfTheUnit) {
  AmplDescription& d = AmplTypes::Description();
  d.Unit1Count = 2;
  d.AmplifierCount = 2;
  S().AmplifierNumber = 1;
  // An amplifier takes 56 pages, 16 for SCALE and 40 for CFAST. Amplifier 0 has them at 4 and 20,
  // amplifier 1 at 60 and 76. The extended stimulus range has a SCALE block of its own, here at
  // 244, but shares the CFAST block.
  EXPECT_EQ(Korv4EEPROM::TablePage(false), 60);
  EXPECT_EQ(Korv4EEPROM::TablePage(true), 76);
  S().ExtStimRangeOn = 1;
  EXPECT_EQ(Korv4EEPROM::TablePage(false), 244);
  EXPECT_EQ(Korv4EEPROM::TablePage(true), 76);
  S().ExtStimRangeOn = 0;
  S().AmplifierNumber = 0;
  EXPECT_EQ(Korv4EEPROM::TablePage(false), 4);
  // Tables are files with a selector position or with the description's switch.
  S().EepromKind = 2;
  EXPECT_TRUE(Korv4EEPROM::TablesInEeprom());
  S().SelectorPosition = 2;
  EXPECT_FALSE(Korv4EEPROM::TablesInEeprom());
  S().SelectorPosition = 0;
  d.TablesFromDisk = 1;
  EXPECT_FALSE(Korv4EEPROM::TablesInEeprom());
}

TEST_F(Korv4TablesTest, TableFileNames) {
  struct Case {
    const char* name;
    const char* path;
    int32_t unit1, amplifier, position;
    bool extended, shortForm;
    const char* serial;
    const char* scale;
  };
  // Only the folder of the path is kept, with either kind of slash; its file name is replaced. The
  // second amplifier's extension ends in its number, KOR2, and a selector position is appended as
  // _3.
  const Case cases[] = {
      {"long", "/data/old.KORV", 1, 0, 0, false, false, "410123", "/data/SCALE-410123.KORV"},
      {"short", "/data/old.KORV", 1, 0, 0, false, true, "410123", "/data/SC410123.KORV"},
      {"no serial", "", 1, 0, 0, false, false, "", "SCALE.KORV"},
      {"extended", "c:\\t\\x", 1, 0, 0, true, false, "410123", "c:\\t\\SCALE-410123_Ext.KORV"},
      {"second", "", 2, 1, 0, false, true, "410123", "SC410123.KOR2"},
      {"first of two", "", 2, 0, 0, false, false, "410123", "SCALE-410123.KORV"},
      {"position", "", 1, 0, 3, true, false, "410123", "SCALE-410123_Ext.KORV_3"},
  };
  for (const Case& c : cases) {
    AmplDescription& d = AmplTypes::Description();
    d.Unit1Count = c.unit1;
    d.AmplifierCount = c.unit1;
    S().AmplifierNumber = uint8_t(c.amplifier);
    S().SelectorPosition = uint8_t(c.position);
    S().ExtStimRangeOn = c.extended;
    std::strcpy(d.CurrentSerial, c.serial);
    char name[256];
    std::strcpy(name, c.path);
    ASSERT_TRUE(Korv4Init::ScaleFileName(name, 255, c.shortForm)) << c.name;
    EXPECT_STREQ(name, c.scale) << c.name;
  }
  AmplDescription& d = AmplTypes::Description();
  d.Unit1Count = d.AmplifierCount = 1;
  S().AmplifierNumber = 0;
  S().SelectorPosition = 0;
  S().ExtStimRangeOn = 0;
  std::strcpy(d.CurrentSerial, "410123");
  // Folder and form come from the SCALE name. It wins over the "/x/" already in the buffer and
  // over the long form asked for, so SC410123 gives CF410123. The _Ext part is dropped, and an
  // unknown name gives the long form.
  const struct {
    const char* scale;
    const char* cfast;
  } derived[] = {
      {"/d/SCALE-410123.KORV", "/d/CFAST-410123.KORV"},
      {"/d/SC410123.KORV", "/d/CF410123.KORV"},
      {"/d/SCALE-410123_Ext.KORV", "/d/CFAST-410123.KORV"},
      {"/d/other.KORV", "/d/CFAST-410123.KORV"},
  };
  for (const auto& c : derived) {
    char name[256] = "/x/";
    ASSERT_TRUE(Korv4Init::CFastFileName(name, 255, c.scale, false)) << c.scale;
    EXPECT_STREQ(name, c.cfast) << c.scale;
  }
  // One free character covers KORV and KOR2. With a selector position the extension grows to
  // KORV_3, which needs the star.
  EXPECT_STREQ(Korv4Init::ScalePattern(), "SC*.KOR?");
  Korv4Init::SetSelectorPatterns();
  EXPECT_STREQ(Korv4Init::CFastPattern(), "CF*.KOR*");
}

// A serial from the EEPROM or an option file is part of a file name: only letters and digits.
TEST_F(Korv4TablesTest, SerialThatLeavesTheFolderIsRefused) {
  for (const char* serial : {"../x", "a/b", "a\\b", "4.1"}) {
    std::strcpy(AmplTypes::Description().CurrentSerial, serial);
    char name[256] = "/data/";
    Korv4Init::SetInitError(0);
    EXPECT_FALSE(Korv4Init::ScaleFileName(name, 255, false)) << serial;
    EXPECT_EQ(Korv4Init::InitError(), 7) << serial;
    // The folder is cleared as well, so a caller that overlooks the return value is not left with
    // a usable path.
    EXPECT_STREQ(name, "") << serial;
    uint8_t first = 0, code = 0;
    gLoads = 0;
    Korv4Init::LoadTables(msg, first, code, FakeLoad, FakeLoad);
    EXPECT_EQ(code, 7) << serial;
    EXPECT_EQ(gLoads, 0) << serial;
  }
}

TEST_F(Korv4TablesTest, TableFilesAreLookedForInOrder) {
  std::strcpy(Korv4Init::ScaleName(), "/known/SCALE-410123.KORV");
  uint8_t first = 0, code = 0;
  Korv4Init::LoadTables(msg, first, code, FakeLoad, FakeLoad);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(first, 3);
  EXPECT_STREQ(msg, "No SCALE file loaded.");
  // First the remembered name and its short form in the same folder, then both forms in the
  // current folder. Only after these four silent attempts is the user asked, with the long name as
  // the proposal.
  const std::vector<std::string> order = {"/known/SCALE-410123.KORV", "/known/SC410123.KORV",
                                          "SCALE-410123.KORV", "SC410123.KORV",
                                          "SCALE-410123.KORV"};
  EXPECT_EQ(gAsked, order);
  EXPECT_EQ(gAskFlags, (std::vector<bool>{false, false, false, false, true}));

  // The short name in the current folder is found; the CFAST name follows its form.
  ScaleRecord r;
  Korv4State::DefaultScale(r);
  std::strcpy(r.CalibDate, "");
  uint8_t* image = nullptr;
  int32_t length = 0;
  Korv4Scale::ScaleToFileImage(r, image, length);
  gFile.assign(image, image + length);
  // Only the SCALE name exists, so loading gets past SCALE and stops at CFAST with code 4.
  gFound = "SC410123.KORV";
  gAsked.clear();
  Korv4Init::ResetTables();
  first = 0;
  Korv4Init::LoadTables(msg, first, code, FakeLoad, FakeLoad);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(first, 4);
  EXPECT_STREQ(msg, "No CFAST file loaded.");
  EXPECT_EQ(gAsked.back(), "CF410123.KORV");
  EXPECT_STREQ(Korv4Init::ScaleName(), "SC410123.KORV");
  EXPECT_TRUE(Korv4Init::ScaleTableLoaded());
  EXPECT_EQ(std::string(S().CalibrationDate).size(), 11u) << "dated by the file header";
}

// The file the user picks is the one remembered, and its CFAST table is looked for beside it.
TEST_F(Korv4TablesTest, FileChosenByTheUserIsRemembered) {
  ScaleRecord r;
  Korv4State::DefaultScale(r);
  uint8_t* image = nullptr;
  int32_t length = 0;
  Korv4Scale::ScaleToFileImage(r, image, length);
  gFile.assign(image, image + length);
  // The silent attempts propose other names and fail. Only the call that asks puts this name into
  // the buffer and finds the file.
  gFound = gChosen = "/picked/SCALE-410123.KORV";
  uint8_t first = 0, code = 0;
  Korv4Init::LoadTables(msg, first, code, FakeLoad, FakeLoad);
  EXPECT_EQ(code, 4);
  EXPECT_STREQ(Korv4Init::ScaleName(), "/picked/SCALE-410123.KORV");
  EXPECT_EQ(gAsked.back(), "/picked/CFAST-410123.KORV");
  EXPECT_TRUE(Korv4Init::ScaleTableLoaded());
}

TEST_F(Korv4TablesTest, OverlongFileIsRefusedBeforeParsing) {
  gFound = "SCALE-410123.KORV";
  gFile.assign(10241, 0);
  uint8_t first = 0, code = 0;
  Korv4Init::LoadTables(msg, first, code, FakeLoad, FakeLoad);
  EXPECT_EQ(code, 16);
  EXPECT_EQ(first, 16);
  // Status 16 is also used for a length mismatch. The different text, which names the file, shows
  // that the size was refused before the reader saw the content.
  EXPECT_STREQ(msg, "This is not a SCALE file (file too long): SCALE-410123.KORV");
  EXPECT_FALSE(Korv4Init::ScaleTableLoaded());
}

TEST_F(Korv4TablesTest, MutatedFilesNeverCrashTheReader) {
  ScaleRecord r;
  Korv4State::DefaultScale(r);
  uint8_t* image = nullptr;
  int32_t length = 0;
  Korv4Scale::ScaleToFileImage(r, image, length);
  const std::vector<uint8_t> good(image, image + length);
  // A fixed seed with a simple generator, so a failing round can be repeated.
  uint32_t seed = 12345;
  for (int32_t round = 0; round < 400; ++round) {
    std::vector<uint8_t> f = good;
    seed = seed * 1103515245u + 12345u;
    if (round % 2) {
      // The new length runs from 0 to one byte less than the full file, so an empty file is
      // possible too.
      f.resize(size_t(seed % f.size()));
    } else {
      for (int32_t k = 0; k < 4; ++k) {
        seed = seed * 1103515245u + 12345u;
        // The remainder picks the byte, and the top three bits of the seed, a number from 0 to 7,
        // pick the bit to flip.
        f[size_t(seed % f.size())] ^= uint8_t(1u << (seed >> 29));
      }
    }
    ScaleRecord out;
    char serial[8], letter = 0;
    const bool ok = Korv4Scale::ScaleFromFileImage(f.data(), int32_t(f.size()), out,
                                                   int32_t(sizeof out), "", 'T', serial, letter);
    // A flipped bit may leave a loadable file, so success is allowed. An accepted table must still
    // keep the rules that lookups rely on: no zero gain, and current index <= last index <= 31.
    if (ok) {
      for (const ScaleRange& g : out.Ranges) ASSERT_NE(g.Gain, 0);
      ASSERT_LE(out.CSlowTable.CurrentIndex, out.CSlowTable.LastIndex);
      ASSERT_LE(out.CSlowTable.LastIndex, 31);
    }
    CFastTable c;
    // The result is ignored, since a SCALE image is no CFAST table. The call only has to return.
    Korv4Scale::CFastFromFileImage(f.data(), int32_t(f.size()), c, int32_t(sizeof c));
  }
}

}  // namespace
