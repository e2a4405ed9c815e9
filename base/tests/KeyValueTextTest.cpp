/*
 * Tests a text format with named values on lines of their own, written and read back through the
 * same calls. KeyValueText holds one session at a time: Begin takes an open file and the
 * direction, each typed call then writes its value or looks its name up, and Checksum, Error,
 * Message and MissingCount tell how it went. KeyValueTextFields is the one field list for both
 * directions, and the fixture's helpers wrap it in opening and closing the file. A missing name is
 * counted and reading goes on, whereas the first error makes the later calls do nothing.
 */
#include "base/KeyValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "RuntimeTestSupport.h"

namespace {

using runtime_test::Captured;

// Each scalar default differs from the sample's value, nul starting as 'x' because the sample
// holds '\0', so a field that was not read cannot pass as read.
struct Values {
  bool flag = false;
  uint64_t longCard = 0;
  uint32_t card = 0;
  uint16_t shortCard = 0;
  int64_t longInt = 0;
  int32_t i = 0;
  int16_t s = 0;
  int8_t byte = 0;
  uint8_t ubyte = 0;
  char c = 0;
  char nul = 'x';
  char blank = 0;
  double real = 0;
  double missingValue = 0;
  char text[16] = {};
  uint8_t block[70] = {};
  uint8_t list[40] = {};
  int32_t indexed[3] = {};
};

// Holds limits such as 65535, -128 and 255, and values that text easily loses: a NUL, a blank, a
// NaN. longCard lies above the int32_t range.
Values KeyValueTextSample() {
  Values v;
  v.flag = true;
  v.longCard = 4000000000u;
  v.card = 4294967295u;
  v.shortCard = 65535;
  v.longInt = -2000000000;
  v.i = -2147483647 - 1;
  v.s = 32767;
  v.byte = -128;
  v.ubyte = 255;
  v.c = 'Q';
  v.nul = '\0';
  v.blank = ' ';
  v.real = -1.234567891e-12;
  v.missingValue = std::nan("");
  std::strcpy(v.text, "abc def");
  for (int k = 0; k < 70; ++k) v.block[k] = static_cast<uint8_t>(k * 37 + 11);
  for (int k = 0; k < 40; ++k) v.list[k] = static_cast<uint8_t>(255 - k * 3);
  v.indexed[0] = 10;
  v.indexed[1] = -20;
  v.indexed[2] = 30;
  return v;
}

// Compares field by field: NaN never equals itself and so needs isnan, and a memcmp of the struct
// would also see padding.
bool Intact(const Values& v) {
  const Values e = KeyValueTextSample();
  return e.flag == v.flag && e.longCard == v.longCard && e.card == v.card &&
         e.shortCard == v.shortCard && e.longInt == v.longInt && e.i == v.i && e.s == v.s &&
         e.byte == v.byte && e.ubyte == v.ubyte && e.c == v.c && v.nul == '\0' && v.blank == ' ' &&
         e.real == v.real && std::isnan(v.missingValue) && std::strcmp(e.text, v.text) == 0 &&
         std::memcmp(e.block, v.block, sizeof e.block) == 0 &&
         std::memcmp(e.list, v.list, sizeof e.list) == 0 &&
         std::memcmp(e.indexed, v.indexed, sizeof e.indexed) == 0;
}

// The field list of the file, in either direction; `reversed` reads in another order.
void KeyValueTextFields(Values& v, bool reversed) {
  // The list is split into two halves; swapping them makes reading look for names both behind and
  // ahead of the last one found.
  auto first = [&] {
    KeyValueText::Bool("Flag", v.flag);
    KeyValueText::LongCard("LongCard", v.longCard);
    KeyValueText::Card("Card", v.card);
    KeyValueText::ShortCard("ShortCard", v.shortCard);
    KeyValueText::LongInt("LongInt", v.longInt);
    KeyValueText::Int("Int", v.i);
    KeyValueText::Short("Short", v.s);
    KeyValueText::Byte("Byte", v.byte);
    KeyValueText::UByte("UByte", v.ubyte);
  };
  auto second = [&] {
    KeyValueText::Char("Char", v.c);
    KeyValueText::Char("Nul", v.nul);
    KeyValueText::Char("Blank", v.blank);
    KeyValueText::Real("Real", v.real);
    KeyValueText::Real("NoValue", v.missingValue);
    KeyValueText::String("Text", v.text, 15);
    KeyValueText::Block("Block", v.block, 70);
    // ByteList takes the last index, 39 for 40 bytes, whereas Block takes the byte count.
    KeyValueText::ByteList("List", v.list, 39);
    // The offset is added to the index in the name: k = 0 gives Gain1, k = 2 gives Gain3.
    KeyValueText::SetIndexOffset(1);
    for (int k = 0; k < 3; ++k) KeyValueText::IntAt("Gain", v.indexed[k], k);
  };
  if (reversed) { second(); first(); } else { first(); second(); }
}

class NamedValues : public ::testing::Test {
 protected:
  void SetUp() override { Captured::Install(); }
  void TearDown() override { ServiceHooks::InstallDefault(); }

  static void WriteSample(const char* name) {
    Values v = KeyValueTextSample();
    FileHooks::Handle f = FileHooks::Get().open(name, FileHooks::kRead | FileHooks::kWrite);
    ASSERT_NE(nullptr, f);
    KeyValueText::Begin(f, true);
    KeyValueTextFields(v, false);
    uint32_t stored = 0, computed = 0;
    // Has to follow the last field: it adds the CRC line for the lines written so far and returns
    // the same number twice.
    EXPECT_TRUE(KeyValueText::Checksum(stored, computed));
    EXPECT_EQ(stored, computed);
    EXPECT_EQ(0, KeyValueText::Error()) << KeyValueText::Message();
    FileHooks::Get().close(f);
  }
  struct ReadResult {
    Values v;
    int32_t error, missing;
    bool crcFound;
    uint32_t stored, computed;
  };
  // Returns what was read together with the session's verdict. A file that cannot be opened gives
  // the open error and untouched defaults.
  static ReadResult ReadBack(const char* name, bool reversed) {
    ReadResult r{};
    FileHooks::Handle f = FileHooks::Get().open(name, FileHooks::kRead);
    if (!f) {
      r.error = FileHooks::Get().lastError();
      return r;
    }
    KeyValueText::Begin(f, false);
    KeyValueTextFields(r.v, reversed);
    // Called before Error, so that an error met while checking the CRC is reported too.
    r.crcFound = KeyValueText::Checksum(r.stored, r.computed);
    r.error = KeyValueText::Error();
    r.missing = KeyValueText::MissingCount();
    FileHooks::Get().close(f);
    return r;
  }
  // Runs a short field list over given text. A plain function pointer takes only lambdas without
  // captures; their result is not used, and the CRC fields stay zero since Checksum is not called.
  static ReadResult ReadText(const std::string& content, bool (*reader)(Values&)) {
    runtime_test::WriteBytes("t.txt", content);
    ReadResult r{};
    FileHooks::Handle f = FileHooks::Get().open("t.txt", FileHooks::kRead);
    KeyValueText::Begin(f, false);
    reader(r.v);
    r.error = KeyValueText::Error();
    r.missing = KeyValueText::MissingCount();
    FileHooks::Get().close(f);
    return r;
  }
  runtime_test::ScratchDir dir;
};

TEST_F(NamedValues, RoundTripInAnotherOrderWithItsCrc) {
  WriteSample("cal.txt");
  const std::string text = runtime_test::ReadBytes("cal.txt");
  EXPECT_NE(std::string::npos, text.find("Flag  TRUE\r\n"));
  EXPECT_NE(std::string::npos, text.find("Real -1.234567891E-12\r\n"));
  EXPECT_NE(std::string::npos, text.find("Nul \"\"\r\n"));
  EXPECT_NE(std::string::npos, text.find("Text \"abc def\"\r\n"));
  EXPECT_NE(std::string::npos, text.find("Block1 \""));
  EXPECT_NE(std::string::npos, text.find("Block3 \""));
  EXPECT_EQ(std::string::npos, text.find("Block4"));
  // Entry k holds 255 - 3k, so 159 is entry 32: the first line took entries 0 to 31.
  EXPECT_NE(std::string::npos, text.find("List2 159,156,"));
  EXPECT_NE(std::string::npos, text.find("Gain3 30\r\n"));
  EXPECT_NE(std::string::npos, text.find("\r\nCRC "));

  const ReadResult r = ReadBack("cal.txt", true);
  EXPECT_EQ(0, r.error) << KeyValueText::Message();
  EXPECT_EQ(0, r.missing);
  EXPECT_TRUE(r.crcFound);
  EXPECT_EQ(r.stored, r.computed);
  const Values e = KeyValueTextSample();
  EXPECT_EQ(e.flag, r.v.flag);
  EXPECT_EQ(e.longCard, r.v.longCard);
  EXPECT_EQ(e.card, r.v.card);
  EXPECT_EQ(e.shortCard, r.v.shortCard);
  EXPECT_EQ(e.longInt, r.v.longInt);
  EXPECT_EQ(e.i, r.v.i);
  EXPECT_EQ(e.s, r.v.s);
  EXPECT_EQ(e.byte, r.v.byte);
  EXPECT_EQ(e.ubyte, r.v.ubyte);
  EXPECT_EQ(e.c, r.v.c);
  EXPECT_EQ('\0', r.v.nul);
  EXPECT_EQ(' ', r.v.blank);
  EXPECT_DOUBLE_EQ(e.real, r.v.real);
  EXPECT_TRUE(std::isnan(r.v.missingValue));
  EXPECT_STREQ(e.text, r.v.text);
  EXPECT_EQ(0, std::memcmp(e.block, r.v.block, 70));
  EXPECT_EQ(0, std::memcmp(e.list, r.v.list, 40));
  EXPECT_EQ(0, std::memcmp(e.indexed, r.v.indexed, sizeof e.indexed));
}

TEST_F(NamedValues, NameMatchesTheWholeFirstWord) {
  // Gain10 only starts with the name, and in the second line Gain1 is not the first word; tabs
  // separate like blanks, so 7 is found.
  const ReadResult r = ReadText("  Gain10 5\r\nX Gain1 6\r\n\tGain1\t7\r\n",
                                [](Values& v) { KeyValueText::Int("Gain1", v.i); return true; });
  EXPECT_EQ(0, r.error);
  EXPECT_EQ(7, r.v.i);
  const ReadResult none = ReadText("Gain10 5\r\n", [](Values& v) {
    // A name that is not found leaves the variable alone and is no error, just one more in
    // MissingCount.
    v.i = 99;
    KeyValueText::Int("Gain1", v.i);
    return true;
  });
  EXPECT_EQ(0, none.error);
  EXPECT_EQ(1, none.missing);
  EXPECT_EQ(99, none.v.i);
}

TEST_F(NamedValues, MissingNameCountsLogsAndGoesOn) {
  // B comes first in the file but is read last, after a search that failed, so a lookup must not
  // depend on the file's order.
  const ReadResult r = ReadText("B 2\r\nA 1\r\n", [](Values& v) {
    v.s = 77;
    KeyValueText::Short("Absent", v.s);
    KeyValueText::Int("A", v.i);
    KeyValueText::LongInt("B", v.longInt);
    return true;
  });
  EXPECT_EQ(0, r.error);
  EXPECT_EQ(1, r.missing);
  EXPECT_EQ(77, r.v.s);
  EXPECT_EQ(1, r.v.i);
  EXPECT_EQ(2, r.v.longInt);
  ASSERT_EQ(1u, Captured::Lines().size());
  EXPECT_EQ("\"Absent\" not found.", Captured::Lines()[0]);
}

TEST_F(NamedValues, FirstErrorLatches) {
  // Row k goes with readers[k], so keep both lists in step. Some limits are missed narrowly, such
  // as 2147483648 for an int32_t, others clearly, such as 1e400 for a double.
  struct Case { const char* content; const char* message; };
  const Case cases[] = {
      {"V yes\r\nW 5\r\n", "\"V\": encoding error."},
      {"V\r\nW 5\r\n", "\"V\": number not found."},
      {"V   \r\nW 5\r\n", "\"V\": number not found."},
      {"V abc\"\r\nW 5\r\n", "\"V\": starting quotes not found."},
      {"V 300\r\nW 5\r\n", "\"V\": encoding error."},
      {"V 2147483648\r\nW 5\r\n", "\"V\": encoding error."},
      {"V -1\r\nW 5\r\n", "\"V\": encoding error."},
      {"V 1e400\r\nW 5\r\n", "\"V\": encoding error."},
      {"V \"!\x1f\"\r\nW 5\r\n", "\"V\": encoding error."},
      {"V 1,2,300\r\nW 5\r\n", "\"V\": encoding error."},
  };
  // Each case reads V with the reader its line calls for, then W, which must do nothing.
  bool (*readers[])(Values&) = {
      [](Values& v) { KeyValueText::Bool("V", v.flag); KeyValueText::Int("W", v.i); return true; },
      [](Values& v) { KeyValueText::Int("V", v.i); KeyValueText::Int("W", v.i); return true; },
      [](Values& v) { KeyValueText::Real("V", v.real); KeyValueText::Int("W", v.i); return true; },
      [](Values& v) { KeyValueText::String("V", v.text, 15); KeyValueText::Int("W", v.i); return true; },
      [](Values& v) { KeyValueText::UByte("V", v.ubyte); KeyValueText::Int("W", v.i); return true; },
      [](Values& v) { KeyValueText::Int("V", v.i); KeyValueText::Int("W", v.i); return true; },
      [](Values& v) { KeyValueText::Card("V", v.card); KeyValueText::Int("W", v.i); return true; },
      [](Values& v) { KeyValueText::Real("V", v.real); KeyValueText::Int("W", v.i); return true; },
      [](Values& v) { KeyValueText::Block("V", v.block, 1); KeyValueText::Int("W", v.i); return true; },
      [](Values& v) { KeyValueText::ByteList("V", v.list, 2); KeyValueText::Int("W", v.i); return true; },
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const ReadResult r = ReadText(cases[k].content, readers[k]);
    EXPECT_EQ(-1, r.error) << cases[k].content;
    EXPECT_STREQ(cases[k].message, KeyValueText::Message()) << cases[k].content;
    // W is a valid 5 in the text. Where V is an Int too, both share v.i, so the 0 also shows that
    // the failed read stored nothing.
    EXPECT_EQ(0, r.v.i) << "a call after the error did something: " << cases[k].content;
  }
}

TEST_F(NamedValues, WritingRefusesWhatCannotBeReadBack) {
  FileHooks::Handle f = FileHooks::Get().open("w.txt", FileHooks::kWrite);
  KeyValueText::Begin(f, true);
  // 2^40 fits the int64_t argument but is refused, so the parameter type does not tell the range
  // of the format.
  int64_t tooLarge = int64_t{1} << 40;
  KeyValueText::LongInt("Big", tooLarge);
  EXPECT_EQ(-1, KeyValueText::Error());
  // A new Begin clears the latched error; without it String would do nothing and the message would
  // still be about Big.
  KeyValueText::Begin(f, true);
  const std::string longText(10300, 'a');
  std::string buffer = longText;
  KeyValueText::String("Long", &buffer[0], static_cast<int32_t>(buffer.size()) - 1);
  EXPECT_STREQ("\"Long\": output buffer overflow.", KeyValueText::Message());
  FileHooks::Get().close(f);
  EXPECT_EQ("", runtime_test::ReadBytes("w.txt"));
}

TEST_F(NamedValues, CrcIgnoresItsOwnLineAndCatchesChanges) {
  WriteSample("cal.txt");
  std::string text = runtime_test::ReadBytes("cal.txt");
  const size_t crc = text.find("CRC ");
  ASSERT_NE(std::string::npos, crc);

  // Rewriting the CRC line with the same number keeps the file valid.
  const std::string body = text.substr(0, crc);
  const std::string crcLine = text.substr(crc);
  // The CRC covers the other lines, so it still holds with its own line in front of them.
  runtime_test::WriteBytes("moved.txt", crcLine + body);
  ReadResult r = ReadBack("moved.txt", false);
  EXPECT_TRUE(r.crcFound);
  EXPECT_EQ(r.stored, r.computed);

  std::string changed = text;
  // The result is still a readable number, so nothing but the CRC can tell.
  changed[changed.find("Gain1 ") + 6] ^= 1;  // 10 becomes 00
  runtime_test::WriteBytes("changed.txt", changed);
  r = ReadBack("changed.txt", false);
  EXPECT_TRUE(r.crcFound);
  EXPECT_NE(r.stored, r.computed);

  runtime_test::WriteBytes("nocrc.txt", body);
  r = ReadBack("nocrc.txt", false);
  EXPECT_FALSE(r.crcFound);
  EXPECT_EQ(0, r.missing);  // the CRC line is not counted as a missing name
}

TEST_F(NamedValues, MutatedFilesAreRefusedNotCrashed) {
  WriteSample("cal.txt");
  const std::string good = runtime_test::ReadBytes("cal.txt");
  std::mt19937 random(4711);
  // A damaged file is refused, or (where the damage touched no value, e.g. junk after the
  // CRC number) reads back every value unchanged.
  auto refused = [](const ReadResult& r) {
    // A file that passes every check is still accepted if its values are intact; passed checks
    // with a changed value are the failure looked for.
    return r.error != 0 || r.missing > 0 || !r.crcFound || r.stored != r.computed || Intact(r.v);
  };
  for (int k = 0; k < 300; ++k) {
    std::string bad = good;
    const size_t at = random() % bad.size();
    bad[at] = static_cast<char>(bad[at] ^ (1 + random() % 255));
    runtime_test::WriteBytes("bad.txt", bad);
    const ReadResult r = ReadBack("bad.txt", k % 2 == 0);
    EXPECT_TRUE(refused(r)) << "flip at " << at << " in '" << good.substr(at < 20 ? 0 : at - 20, 40)
                            << "' to '" << bad.substr(at < 20 ? 0 : at - 20, 40) << "'";
  }
  // Starts with an empty file and stops short of the whole one. A cut that costs no value, such as
  // one behind the CRC number, may pass through Intact.
  for (size_t len = 0; len < good.size(); len += 1 + random() % 23) {
    runtime_test::WriteBytes("cut.txt", good.substr(0, len));
    EXPECT_TRUE(refused(ReadBack("cut.txt", false))) << "cut at " << len;
  }
}

}  // namespace
