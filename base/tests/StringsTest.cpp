/*
 * Checks the bounded character-array routines and the conversion of legacy text to UTF-8. Array
 * routines take the highest index of each array, not its size, and a text may fill its array with
 * no NUL behind it. Destinations are therefore filled with a marker or followed by guard bytes, so
 * that a missing terminator or a write past the end shows up. The legacy tests compare whole byte
 * strings or QStrings, since replacing one symbol depends on what else the text contains.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/LegacyText.h"
#include "base/Strings.h"

namespace {

// A destination array of N bytes followed by guard bytes that no operation may touch.
template <int N>
struct Guarded {
  // Both members are char arrays, so no padding lies between them and a write just past the first
  // lands in the guard.
  char a[N];
  char guard[8];
  Guarded() {
    std::memset(a, '#', N);
    std::memset(guard, 0x5A, sizeof guard);
  }
  // Copies the NUL too, so the initial text may have at most N - 1 characters; the bytes behind it
  // keep the marker.
  Guarded(const char* init) : Guarded() { std::memcpy(a, init, std::strlen(init) + 1); }
  bool intact() const {
    for (char g : guard)
      if (g != 0x5A) return false;
    return true;
  }
  // Length is held to the array, so a full text without NUL can be read as well.
  std::string text() const { return std::string(a, size_t(Strings::Length(a, N - 1))); }
  static constexpr int32_t high = N - 1;
};

// Highest index of a literal: 2 for "XYZ", but -1 for an empty one, which is why callers raise it
// to 0.
constexpr int32_t Lit(const char* s) { return int32_t(std::char_traits<char>::length(s)) - 1; }

struct AssignCase {
  int size;
  const char* src;
  const char* expect;
  bool nulAtEnd;  // NUL right after the expected text
};

// A four-byte array may be filled completely, while other sizes keep their last byte for the NUL:
// "ABCDE" becomes "ABCD" in both 4 and 5 bytes, but only the latter ends in NUL.
TEST(Strings, AssignCutsFullDestinationsExceptFourByteTags) {
  const AssignCase cases[] = {
      {4, "ABCDE", "ABCD", false},  // tag form: all four characters, no NUL
      {4, "DAT1", "DAT1", false},
      {5, "ABCDE", "ABCD", true},
      {4, "ABC", "ABC", true},
      {3, "ABC", "AB", true},
      {8, "", "", true},
  };
  for (const AssignCase& c : cases) {
    // Larger than any tested size, so the byte just behind the tested array exists and can be
    // checked for the marker.
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    Strings::Assign(buf, c.size - 1, c.src, Lit(c.src) < 0 ? 0 : Lit(c.src));
    const size_t n = std::strlen(c.expect);
    EXPECT_EQ(std::string(buf, n), c.expect) << c.src << " into " << c.size;
    if (c.nulAtEnd) {
      EXPECT_EQ(buf[n], '\0') << c.src;
    }
    EXPECT_EQ(buf[c.size], '#') << "wrote past the array for " << c.src;
    EXPECT_EQ(Strings::Length(buf, c.size - 1), int32_t(n));
  }
}

TEST(Strings, LengthOfFullTagIsWholeArray) {
  const char tag[4] = {'D', 'A', 'T', '1'};
  EXPECT_EQ(Strings::Length(tag, 3), 4);
  EXPECT_EQ(Strings::Length("AB\0CD", 4), 2);
}

TEST(Strings, AppendKeepsWithinBound) {
  Guarded<5> g("AB");
  // Five bytes leave room for two more characters and the NUL, so Z is lost.
  Strings::Append(g.a, g.high, "XYZ", 2);
  EXPECT_EQ(g.text(), "ABXY");
  EXPECT_EQ(g.a[4], '\0');
  Strings::Append(g.a, g.high, "Q", 0);  // already full: nothing changes
  EXPECT_EQ(g.text(), "ABXY");
  EXPECT_TRUE(g.intact());
}

struct InsertCase {
  const char* start;
  const char* ins;
  int32_t at;
  const char* expect;
};

// Ten bytes hold nine characters. In the first row the result would need ten, so H drops off the
// end; in the last row the four free places all go to the inserted text and the tail FG is lost.
TEST(Strings, InsertMovesTailAndCutsAtBound) {
  const InsertCase cases[] = {
      {"ABCDEFGH", "xy", 2, "ABxyCDEFG"},  // head, whole insert, tail as far as it fits
      {"ABC", "xy", 1, "AxyBC"},
      {"ABC", "xy", 3, "ABCxy"},           // at the end = append
      {"ABC", "xy", 4, "ABC"},             // beyond the length: nothing
      {"ABC", "xy", -1, "ABC"},
      {"ABC", "", 1, "ABC"},
      {"ABCDEFG", "0123456789", 5, "ABCDE0123"},  // insert itself cut
  };
  for (const InsertCase& c : cases) {
    Guarded<10> g(c.start);
    Strings::Insert(g.a, g.high, c.ins, Lit(c.ins) < 0 ? 0 : Lit(c.ins), c.at);
    EXPECT_EQ(g.text(), c.expect) << c.start << " + " << c.ins << " at " << c.at;
    EXPECT_TRUE(g.intact());
  }
}

TEST(Strings, DeleteExtractCut) {
  {
    Guarded<10> g("ABCDEF");
    Strings::Delete(g.a, g.high, 1, 2);
    EXPECT_EQ(g.text(), "ADEF");
    // Four characters are left, and 2 + 5 passes the end. The request is ignored as a whole, not
    // shortened to what exists.
    Strings::Delete(g.a, g.high, 2, 5);  // passes the end: nothing
    Strings::Delete(g.a, g.high, -1, 1);
    Strings::Delete(g.a, g.high, 0, 0);
    EXPECT_EQ(g.text(), "ADEF");
  }
  struct {
    int32_t pos, count;
    // A range must lie fully inside the source: 4 + 3 is more than the six characters, so the
    // result is empty and not "EF".
    const char* expect;
  } extracts[] = {{4, 3, ""}, {1, 3, "BCD"}, {-1, 2, ""}, {0, 0, ""}, {0, 6, "ABCDEF"}};
  for (const auto& c : extracts) {
    Guarded<10> g("zz");
    Strings::Extract(g.a, g.high, "ABCDEF", 5, c.pos, c.count);
    EXPECT_EQ(g.text(), c.expect) << c.pos << "," << c.count;
    EXPECT_TRUE(g.intact());
  }
  {
    Guarded<4> g;
    // The lowering comes before the range check: 9 becomes 4, and 0 + 4 fits into the source.
    Strings::Extract(g.a, g.high, "ABCDEF", 5, 0, 9);  // count lowered to the whole array
    EXPECT_EQ(std::string(g.a, 4), "ABCD");
    EXPECT_TRUE(g.intact());
  }
  {
    char src[10] = "ABCDEF";
    Guarded<4> g;
    Strings::Cut(g.a, g.high, src, 9, 1, 2);
    EXPECT_EQ(g.text(), "BC");
    EXPECT_STREQ(src, "ADEF");
    // Cut is all or nothing. Five characters do not fit into four bytes, so the destination is
    // emptied and the source keeps its text; otherwise characters would be lost.
    Strings::Cut(g.a, g.high, src, 9, 0, 5);  // more than the destination holds
    EXPECT_EQ(g.text(), "");
    EXPECT_STREQ(src, "ADEF");
  }
}

TEST(Strings, PosAndCompare) {
  EXPECT_EQ(Strings::Pos("hello", 4, "lo", 1, 0), 3);
  // The search starts at index 3 and the result still counts from the start of the text. An empty
  // pattern and a start outside the text both give -1.
  EXPECT_EQ(Strings::Pos("hello", 4, "l", 0, 3), 3);
  EXPECT_EQ(Strings::Pos("hello", 4, "", 0, 0), -1);
  EXPECT_EQ(Strings::Pos("hello", 4, "lo", 1, -1), -1);
  EXPECT_EQ(Strings::Pos("hello", 4, "lo", 1, 6), -1);
  EXPECT_EQ(Strings::Pos("hello", 4, "hello!", 5, 0), -1);
  EXPECT_EQ(Strings::PosCap("Hello", 4, "LO", 1, 0), 3);

  struct {
    const char *a, *b;
    int32_t expect;
  } cmp[] = {{"abc", "abd", -1}, {"abc", "ab", 1}, {"", "", 0}, {"ab", "abc", -1},
             {"\xE9", "z", 1}};  // bytes above 127 compare above ASCII
  // The length used as highest index includes the NUL in the range, which also gives an empty text
  // a valid index of 0.
  for (const auto& c : cmp)
    EXPECT_EQ(Strings::Compare(c.a, int32_t(std::strlen(c.a)), c.b, int32_t(std::strlen(c.b))),
              c.expect)
        << c.a << " vs " << c.b;
  EXPECT_TRUE(Strings::EqualCap("Ohm", 2, "OHM", 2));
  EXPECT_FALSE(Strings::Equal("Ohm", 2, "OHM", 2));
  EXPECT_FALSE(Strings::EqualCap("\xE9", 0, "\xC9", 0));  // é and É stay different
  // Prefix test with short ends; ends beyond the arrays are held to them.
  EXPECT_EQ(Strings::CompareRange("DATE=2026", 8, "DATE=", 4, 0, 0, 5, 5, false), 0);
  // The ends of 100 are held to the arrays, so "DAT" runs out before "DATE" and sorts first.
  EXPECT_EQ(Strings::CompareRange("DAT", 2, "DATE", 3, 0, 0, 100, 100, false), -1);
}

TEST(Strings, UpperRemoveStrip) {
  Guarded<4> up;
  // Five source characters go into four bytes: the 9 is cut, no NUL is written, and the byte above
  // 127 is left alone.
  Strings::Upper("ab\xE9z9", 4, up.a, up.high);
  EXPECT_EQ(std::string(up.a, 4), "AB\xE9Z");
  EXPECT_TRUE(up.intact());

  char t[8] = "a-b--c";
  // The result is the highest index in use: the NUL's index when there is one (3 for "abc"), or
  // the last character's in a full array (2 for "xyz").
  EXPECT_EQ(Strings::RemoveAll(t, 7, '-'), 3);
  EXPECT_STREQ(t, "abc");
  char full[3] = {'x', 'y', 'z'};
  EXPECT_EQ(Strings::RemoveAll(full, 2, '-'), 2);  // full array, nothing removed
  EXPECT_EQ(std::string(full, 3), "xyz");

  char s1[10] = "  ab  ";
  Strings::StripLeading(s1, 9, ' ');
  EXPECT_STREQ(s1, "ab  ");
  Strings::StripTrailing(s1, 9, ' ');
  EXPECT_STREQ(s1, "ab");
  // Nothing but blanks: stripping must stop at the start of the array and leave an empty text.
  char s2[4] = "   ";
  Strings::StripTrailing(s2, 3, ' ');
  EXPECT_STREQ(s2, "");
  Guarded<3> g;
  std::memcpy(g.a, "abc", 3);  // full, no NUL: stripping must not write past it
  Strings::StripTrailing(g.a, g.high, ' ');
  EXPECT_TRUE(g.intact());
}

struct LegacyCase {
  QByteArray in;
  QByteArray out;
};

// Literals such as "\xB5" "A" are split because A is a hex digit and would otherwise be read as
// part of the escape. The rows come in pairs: a legacy byte or word that is replaced, and a text
// where the same bytes already belong to UTF-8 or an Omega is present, which must stay unchanged.
TEST(LegacyText, NormalizeReplacesLegacyBytesOnlyInLegacyTexts) {
  const LegacyCase cases[] = {
      {"5\xB5" "A", "5\xC2\xB5" "A"},
      {"5\xC2\xB5" "A", "5\xC2\xB5" "A"},            // already UTF-8
      {"10 MOhm", "10 M\xCE\xA9"},
      {"Ohm \xCE\xA9", "Ohm \xCE\xA9"},              // an Omega present: Ohm stays
      {"\xA5 a \x95", "\xE2\x80\xA2 a \xE2\x80\xA2"},
      {"\xDF", "\xCE\xB2"},
      {"37\xB0" "C \xFB", "37\xC2\xB0" "C \xC2\xB0"},
      {"m\xB2 m\xB3", "m\xC2\xB2 m\xC2\xB3"},
      {"\xCE\xB2", "\xCE\xB2"},                      // beta's B2 is not a superscript two
      {"\xDF \xB2", "\xCE\xB2 \xB2"},                // the beta rule runs first and blocks it
  };
  for (const LegacyCase& c : cases) EXPECT_EQ(NormalizeLegacyText(c.in), c.out) << c.in.toHex().constData();
}

TEST(LegacyText, Conversions) {
  EXPECT_EQ(LegacyCharsToString("2 \xB5" "A"), QString::fromUtf8("2 \xC2\xB5" "A"));
  // A null pointer is accepted. A null QString equals an empty one, so this checks only that the
  // result is empty.
  EXPECT_EQ(LegacyCharsToString(nullptr), QString());
  EXPECT_EQ(Latin1ToString("\xE9"), QString(QChar(0xE9)));
  EXPECT_EQ(StringToLegacyText(QString::fromUtf8("5 Ohm")), QByteArray("5 \xCE\xA9"));
  EXPECT_TRUE(StringToLegacyText(QString()).isEmpty());
  EXPECT_EQ(CharsToText("1\xB0"), QByteArray("1\xC2\xB0"));
  // The string version works on characters, not bytes: sharp s becomes beta, Ohm becomes Omega and
  // the yen sign becomes a bullet.
  EXPECT_EQ(NormalizeLegacyString(QString::fromUtf8("\xC3\x9F 5 Ohm \xC2\xA5")),
            QString::fromUtf8("\xCE\xB2 5 \xCE\xA9 \xE2\x80\xA2"));
  EXPECT_EQ(NormalizeLegacyString(QString::fromUtf8("Ohm \xCE\xA9")), QString::fromUtf8("Ohm \xCE\xA9"));
  EXPECT_TRUE(LegacyStringToString(QString()).isEmpty());
}

}  // namespace
