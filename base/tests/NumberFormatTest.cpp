/*
 * Checks the text appenders, the Decode formatters and the prefix lookup of the number formatting
 * code against fixed expected texts. Most tests are tables whose rows hold a small lambda: the
 * test prepares an array with known filler bytes and some leading text, hands it to the lambda
 * with a bound, then compares the bytes. One group of tests uses a roomy array to pin down layout,
 * another shrinks the bound to see what is written, cut or marked with asterisks when space runs
 * out. The sweeps over many widths silence Qt's log, which is process-wide state, and must put the
 * old handler back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <QtCore/QtGlobal>

#include "base/Decode.h"
#include "base/NumberFormat.h"

namespace {

// Runs an appender on an 80-byte array that starts with `before`.
std::string AppendTo(const char* before, const std::function<void(char*, int32_t)>& append) {
  char buf[80];
  // The filler makes a lost terminator visible: if an appender ended its field without a NUL here,
  // '#' characters would follow the field in the returned string.
  std::memset(buf, '#', sizeof buf);
  std::strcpy(buf, before);
  append(buf, 80);
  // strnlen stops at the array's end, so even an array left without any NUL gives a string of 80
  // characters instead of a read past buf.
  return std::string(buf, strnlen(buf, sizeof buf));
}

// `before` is the text already in the array and `expect` is the whole result, so a row also shows
// what happens to the earlier text: "abc" plus -42 at free width gives "abc-42".
struct FormatCase {
  const char* name;
  const char* before;
  std::function<void(char*, int32_t)> append;
  const char* expect;
};

TEST(NumberFormat, AppendersGiveTheDocumentedFields) {
  // Widths count differently by kind. An integer fills exactly w characters, so -42 in 5 is two
  // blanks and "-42". AppendFixed with width 8 gives nine characters, the number right-aligned in
  // 8 plus a blank. AppendEngineering with 6 gives seven, as in " 1.23 k", while DC_Engineering
  // with false drops the blank before the prefix and gives six. When fixed notation is too wide,
  // scientific is tried within the same width: 123456789.00 needs 12 characters, so width 10 shows
  // " 1.235E+08", and 1234567.00 in width 6 ends as asterisks.
  const FormatCase cases[] = {
      {"int -42 w5", "", [](char* b, int32_t n) { AppendInt(b, n, -42, 5); }, "  -42"},
      {"int overflow", "", [](char* b, int32_t n) { AppendInt(b, n, 123456, 5); }, "*****"},
      {"int free", "abc", [](char* b, int32_t n) { AppendInt(b, n, -42, 0); }, "abc-42"},
      {"int free -5", "a", [](char* b, int32_t n) { AppendInt(b, n, -5, 0); }, "a-5"},
      {"int min", "", [](char* b, int32_t n) { AppendInt(b, n, INT32_MIN, 0); }, "-2147483648"},
      {"int sign overflows", "", [](char* b, int32_t n) { AppendInt(b, n, -100, 3); }, "***"},
      {"card", "x=", [](char* b, int32_t n) { AppendCard(b, n, 7, 3); }, "x=  7"},
      {"card overflow", "x=", [](char* b, int32_t n) { AppendCard(b, n, 1234, 3); }, "*****"},
      {"card max", "", [](char* b, int32_t n) { AppendCard(b, n, 4294967295u, 0); }, "4294967295"},
      {"hex", "", [](char* b, int32_t n) { AppendHex(b, n, 255, 4); }, "  FF"},
      {"hex w0 writes nothing", "q", [](char* b, int32_t n) { AppendHex(b, n, 255, 0); }, "q"},
      {"hex overflow", "", [](char* b, int32_t n) { AppendHex(b, n, 0x12345, 4); }, "****"},
      {"bits", "", [](char* b, int32_t n) { AppendBits(b, n, 5, 4, 6); }, "  0101"},
      {"bits free", "", [](char* b, int32_t n) { AppendBits(b, n, 5, 4, 0); }, "101"},
      {"bits zero", "", [](char* b, int32_t n) { AppendBits(b, n, 0, 4, 0); }, "0"},
      {"bits c17=16", "", [](char* b, int32_t n) { AppendBits(b, n, 1, 17, 16); },
       "0000000000000001"},
      {"bits overflow", "", [](char* b, int32_t n) { AppendBits(b, n, 5, 4, 3); }, "***"},
      {"eng 1234", "", [](char* b, int32_t n) { AppendEngineering(b, n, 1234, 6); }, " 1.23 k"},
      {"eng 123000", "", [](char* b, int32_t n) { AppendEngineering(b, n, 123000, 6); }, "  123 k"},
      {"eng -0.00456", "", [](char* b, int32_t n) { AppendEngineering(b, n, -0.00456, 6); },
       "-4.56 m"},
      {"eng 0.5", "", [](char* b, int32_t n) { AppendEngineering(b, n, 0.5, 6); }, "  500 m"},
      {"eng no blank", "", [](char* b, int32_t n) { DC_Engineering(b, n, 0.001234, 6, false); },
       " 1.23m"},
      {"eng micro", "", [](char* b, int32_t n) { DC_Engineering(b, n, 2.5e-6, 6, false); },
       " 2.50\xB5"},
      {"eng unit", "", [](char* b, int32_t n) { DC_Engineering(b, n, 1.5, 6, true); }, "  1.50 "},
      {"eng 1e21", "", [](char* b, int32_t n) { AppendEngineering(b, n, 1e21, 6); }, "1.00E+21"},
      {"eng too narrow", "", [](char* b, int32_t n) { DC_Engineering(b, n, 1, 4, false); }, "****"},
      {"eng 1.2e5 w5", "", [](char* b, int32_t n) { AppendEngineering(b, n, 1.2e5, 5); }, " 120 k"},
      {"eng 12346 w7", "", [](char* b, int32_t n) { AppendEngineering(b, n, 12346, 7); },
       " 12.35 k"},
      {"eng NaN", "", [](char* b, int32_t n) { AppendEngineering(b, n, NAN, 6); }, "   NAN "},
      {"eng appends", "U=", [](char* b, int32_t n) { AppendEngineering(b, n, 0.25, 6); },
       "U=  250 m"},
      {"fixed", "", [](char* b, int32_t n) { AppendFixed(b, n, 3.14159, 8, 2); }, "    3.14 "},
      {"fixed to sci", "", [](char* b, int32_t n) { AppendFixed(b, n, 1234567.0, 6, 2); },
       "******"},
      {"fixed just below 1e23", "", [](char* b, int32_t n) { AppendFixed(b, n, 1e23, 23, 0); },
       "99999999999999991611392 "},
      {"fixed to sci w10", "", [](char* b, int32_t n) { AppendFixed(b, n, 123456789.0, 10, 2); },
       " 1.235E+08"},
      {"sci", "", [](char* b, int32_t n) { AppendScientific(b, n, 150000, 10); }, " 1.500E+05"},
      {"sci neg exp", "", [](char* b, int32_t n) { AppendScientific(b, n, -0.002, 8); }, "-2.0E-03"},
      {"sci 3-digit exp", "", [](char* b, int32_t n) { AppendScientific(b, n, 1e100, 8); },
       "1.0E+100"},
      {"sci narrow", "", [](char* b, int32_t n) { AppendScientific(b, n, 1, 5); }, "*****"},
  };
  // EXPECT_EQ carries on after a failure, so one run reports every wrong row, and the streamed
  // name tells which row it was.
  for (const FormatCase& c : cases) EXPECT_EQ(AppendTo(c.before, c.append), c.expect) << c.name;
}

TEST(NumberFormat, OverflowMarkKeepsNulAfterField) {
  char buf[80];
  std::memset(buf, '#', sizeof buf);
  // An appender looks for the end of the existing text, so the array must hold a NUL before the
  // call; here it stands at index 0 and means empty text.
  buf[0] = '\0';
  AppendInt(buf, 80, 123456, 5);
  // The explicit length 6 on both sides brings the NUL at index 5 into the comparison. Strings
  // built without a length would stop before it and could not tell whether it was there.
  EXPECT_EQ(std::string(buf, 6), std::string("*****\0", 6));
}

// Swallows every Qt message. It has the signature qInstallMessageHandler expects, and stays in
// force for the whole process until another handler is installed.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Every appender, with every width and a range of bounds, stays inside the bound:
// nothing at index n or beyond, and with the high bound the array's last byte is untouched.
TEST(NumberFormat, NoAppenderWritesBeyondItsBound) {
  // The values are chosen to produce long texts, such as the eleven characters of -2147483647 or a
  // three-digit exponent, so that many of the width and bound pairs below leave too little room.
  // The arguments are array, bound and width, in that order.
  const std::function<void(char*, int32_t, int32_t)> appenders[] = {
      [](char* b, int32_t n, int32_t w) { AppendCard(b, n, 4294967295u, w); },
      [](char* b, int32_t n, int32_t w) { AppendInt(b, n, -2147483647, w); },
      [](char* b, int32_t n, int32_t w) { AppendHex(b, n, 0xDEADBEEF, w); },
      [](char* b, int32_t n, int32_t w) { AppendBits(b, n, 0xA5A5, 16, w); },
      [](char* b, int32_t n, int32_t w) { AppendFixed(b, n, -98765.4321, w, 3); },
      [](char* b, int32_t n, int32_t w) { AppendScientific(b, n, -1.5e-300, w); },
      [](char* b, int32_t n, int32_t w) { AppendEngineering(b, n, -1.234e-20, w); },
      [](char* b, int32_t n, int32_t w) { DC_Engineering(b, n, 6.02e23, w, false); },
  };
  const char* prefixes[] = {"", "ab", "abcdefghij"};
  const QtMessageHandler previous = qInstallMessageHandler(Quiet);  // the narrow fields log
  for (size_t a = 0; a < sizeof appenders / sizeof appenders[0]; ++a) {
    for (int32_t size = 1; size <= 24; ++size) {
      // Widths run from the free ones (-1 and 0) to 26, two more than the largest bound, so fields
      // wider than the entire array are covered too.
      for (int32_t w = -1; w <= 26; ++w) {
        for (const char* prefix : prefixes) {
          for (bool passHigh : {false, true}) {
            // With bounds of at most 24, at least 16 guard bytes lie behind the bound, so a
            // moderate overrun lands in mem and is detected instead of damaging the stack.
            char mem[40];
            std::memset(mem, 0x5A, sizeof mem);
            // The prefix is shortened to leave room for its NUL: with size 4, "abcdefghij" becomes
            // "abc" and the NUL goes to index 3.
            const size_t plen = std::min(std::strlen(prefix), size_t(size - 1));
            std::memcpy(mem, prefix, plen);
            mem[plen] = '\0';
            // Each size is tried as a count and as a highest index. For size 4 the second form
            // passes n = 3, and with a three-character prefix the text then already fills the
            // bound, its NUL standing at index n itself.
            const int32_t n = passHigh ? size - 1 : size;
            appenders[a](mem, n, w);
            for (int32_t i = n < 0 ? 0 : n; i < int32_t(sizeof mem); ++i) {
              if (i <= int32_t(plen)) continue;  // the NUL of the prefix may stand there
              // ASSERT_EQ leaves the test function at once and would skip the restore at the end,
              // so the old handler has to be back before the assertion fails.
              if (mem[i] != 0x5A) qInstallMessageHandler(previous);
              ASSERT_EQ(mem[i], 0x5A) << "appender " << a << " size " << size << " w " << w
                                      << " prefix '" << prefix << "' n " << n << " index " << i;
            }
          }
        }
      }
    }
  }
  qInstallMessageHandler(previous);
}

// A literal with its embedded NULs, without the closing one.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
  // N is deduced from the array and counts the closing NUL: for "ab\0Z" it is 5 and the result has
  // 4 characters. Building the string from the pointer alone would stop at "ab".
  return std::string(s, N - 1);
}

// Fields at the end of the bound, compared byte by byte over the whole array
// (12 bytes, 'Z' where nothing was written): a field may end at index n - 1
// without its NUL; one that does not fit keeps the text before it and leaves
// the array terminated inside the bound.
TEST(NumberFormat, FieldsAtTheBound) {
  // `expect` is a std::string and not a plain pointer, because the expected bytes contain NULs and
  // a pointer would lose everything after the first one.
  struct Case {
    const char* name;
    const char* before;
    int32_t n;
    std::function<void(char*, int32_t)> append;
    std::string expect;  // 12 bytes
  };
  using A = char*;
  // 1234 at width 6 takes seven characters. With n = 7 they fill indexes 0 to 6 and no NUL
  // follows; with n = 6 the mark takes n - 1 = 5 places and a NUL goes to index 5. After "U=" with
  // n = 8 the two letters stay, then five asterisks and the NUL at index 7. An integer with a
  // fixed width that would pass the bound adds nothing: "abc" and width 6 need nine places, so
  // with n = 8 just "abc" remains.
  const Case cases[] = {
      {"eng ends at n-1", "", 7, [](A b, int32_t n) { AppendEngineering(b, n, 1234, 6); },
       Bytes(" 1.23 kZZZZZ")},
      {"eng after text ends at n-1", "U=", 9,
       [](A b, int32_t n) { AppendEngineering(b, n, 1234, 6); }, Bytes("U= 1.23 kZZZ")},
      {"eng no blank ends at n-1", "", 6,
       [](A b, int32_t n) { DC_Engineering(b, n, 0.001234, 6, false); }, Bytes(" 1.23mZZZZZZ")},
      {"sci ends at n-1", "", 10, [](A b, int32_t n) { AppendScientific(b, n, 150000, 10); },
       Bytes(" 1.500E+05ZZ")},
      {"fixed ends at n-1", "", 9, [](A b, int32_t n) { AppendFixed(b, n, 3.14159, 8, 2); },
       Bytes("    3.14 ZZZ")},
      {"card ends at n-1", "abc", 8, [](A b, int32_t n) { AppendCard(b, n, 42, 5); },
       Bytes("abc   42ZZZZ")},
      {"eng one short", "", 6, [](A b, int32_t n) { AppendEngineering(b, n, 1234, 6); },
       Bytes("*****\0ZZZZZZ")},
      {"eng after text one short", "U=", 8,
       [](A b, int32_t n) { AppendEngineering(b, n, 1234, 6); },
       Bytes("U=*****\0ZZZZ")},
      {"sci one short", "ab", 11, [](A b, int32_t n) { AppendScientific(b, n, 150000, 10); },
       Bytes("ab********\0Z")},
      {"fixed one short", "x", 9, [](A b, int32_t n) { AppendFixed(b, n, 3.14159, 8, 2); },
       Bytes("x*******\0ZZZ")},
      {"card field past the bound", "abc", 8, [](A b, int32_t n) { AppendCard(b, n, 1, 6); },
       Bytes("abc\0ZZZZZZZZ")},
      {"card free width fits", "abcd", 8, [](A b, int32_t n) { AppendCard(b, n, 123, 0); },
       Bytes("abcd123\0ZZZZ")},
      {"int free width too long", "abc", 6, [](A b, int32_t n) { AppendInt(b, n, 12345, 0); },
       Bytes("abc12\0ZZZZZZ")},
      {"int free width cut after the sign", "abc", 6, [](A b, int32_t n) { AppendInt(b, n, -12, 0); },
       Bytes("abc-1\0ZZZZZZ")},
  };
  for (const Case& c : cases) {
    char buf[12];
    std::memset(buf, 'Z', sizeof buf);
    // The + 1 copies the terminator as well, which marks where the field starts; the bytes behind
    // it keep their 'Z'.
    std::memcpy(buf, c.before, std::strlen(c.before) + 1);
    c.append(buf, c.n);
    // Passing the size compares all 12 bytes, so a stray write behind the field fails the row even
    // when the visible text is right.
    EXPECT_EQ(std::string(buf, sizeof buf), c.expect) << c.name;
  }
}

// The overflow mark of a cardinal covers the text before the field as well: up
// to the field's end for a fixed width, the whole bound for a free width. A NUL
// the field already placed stays; no other is written (12 bytes, 'Z' untouched).
TEST(NumberFormat, CardinalOverflowCoversTheTextBeforeIt) {
  // A width of zero or less means a free width, which is why `w` is signed and some rows use -1 or
  // -5.
  struct Case {
    const char* before;
    int32_t n;
    uint32_t value;
    int32_t w;
    std::string expect;
  };
  // For "x=" and 1234 in width 3 the field ends at 2 + 3 = 5, so five asterisks replace the text
  // too. At free width the whole text and its NUL must fit: "abcdefghij" and 7 need 12 bytes,
  // which n = 12 just allows, while n = 11 turns into eleven asterisks with no NUL.
  const Case cases[] = {
      {"x=", 12, 1234, 3, Bytes("*****\0ZZZZZZ")},
      {"x=", 5, 1234, 3, Bytes("*****ZZZZZZZ")},      // field ends at n - 1: no NUL
      {"x=", 6, 1234, 0, Bytes("******ZZZZZZ")},      // 'x=1234' and its NUL need 7
      {"x=", 7, 1234, -1, Bytes("x=1234\0ZZZZZ")},    // just fits
      {"abcde", 8, 123, 0, Bytes("********ZZZZ")},
      {"", 10, 4294967295u, 0, Bytes("**********ZZ")},
      {"", 11, 4294967295u, 0, Bytes("4294967295\0Z")},
      {"abcdefghij", 12, 7, 0, Bytes("abcdefghij7\0")},
      {"abcdefghij", 11, 7, -5, Bytes("***********Z")},
  };
  for (const Case& c : cases) {
    char buf[12];
    std::memset(buf, 'Z', sizeof buf);
    std::memcpy(buf, c.before, std::strlen(c.before) + 1);
    AppendCard(buf, c.n, c.value, c.w);
    EXPECT_EQ(std::string(buf, sizeof buf), c.expect)
        << "'" << c.before << "' n " << c.n << " value " << c.value << " w " << c.w;
  }
}

// A free-width integer that does not fit is cut, not marked: the sign and the
// leading digits up to index n - 2 and the NUL after them, as snprintf cuts it
// into the room left after the text.
TEST(NumberFormat, FreeWidthIntegerIsCutAtTheBound) {
  // The list covers both signs, zero and both ends of the range. INT32_MIN matters on its own,
  // since its magnitude does not fit in an int32_t.
  const int32_t values[] = {-42, -5, 0, 7, 12345, INT32_MIN, INT32_MAX};
  for (const char* before : {"", "a", "abc"}) {
    const int32_t L = int32_t(std::strlen(before));
    for (const int32_t value : values) {
      for (int32_t w : {0, -3}) {
        // The smallest bound, L + 1, holds the text and its NUL and nothing more. At 16 even the
        // longest case fits: three letters, eleven characters of INT32_MIN and the NUL make 15.
        for (int32_t n = L + 1; n <= 16; ++n) {
          char buf[20], expect[20];
          std::memset(buf, 'Z', sizeof buf);
          std::memset(expect, 'Z', sizeof expect);
          std::memcpy(buf, before, size_t(L) + 1);
          std::memcpy(expect, before, size_t(L));
          // snprintf serves as the model: for "abc", n = 6 and -42 it gets a size of 3 and writes
          // "-4" and a NUL. It supplies the terminator itself, so the copy of the text above
          // leaves it out.
          std::snprintf(expect + L, size_t(n - L), "%d", value);
          AppendInt(buf, n, value, w);
          EXPECT_EQ(std::string(buf, sizeof buf), std::string(expect, sizeof expect))
              << "'" << before << "' value " << value << " w " << w << " n " << n;
        }
      }
    }
  }
}

// Every appender against its own text in a roomy array: with a smaller bound the
// same text is written whenever it fits (it may end at index n - 1; free-width
// integers need room for their NUL as well), and a field that does not fit
// keeps the text before it and leaves a NUL inside the bound, except a
// free-width cardinal, whose mark covers the whole bound.
TEST(NumberFormat, EveryFieldThatFitsIsWritten) {
  // `integer` selects the appenders that need room for a NUL when the width is free; the
  // floating-point ones may fill the bound completely at any width.
  struct Appender {
    const char* name;
    bool integer;
    std::function<void(char*, int32_t, int32_t)> append;
  };
  const Appender appenders[] = {
      {"card", true, [](char* b, int32_t n, int32_t w) { AppendCard(b, n, 4294967295u, w); }},
      {"int", true, [](char* b, int32_t n, int32_t w) { AppendInt(b, n, -2147483647, w); }},
      {"hex", true, [](char* b, int32_t n, int32_t w) { AppendHex(b, n, 0xDEADBEEF, w); }},
      {"bits", true, [](char* b, int32_t n, int32_t w) { AppendBits(b, n, 0x0A5, 16, w); }},
      {"fixed", false, [](char* b, int32_t n, int32_t w) { AppendFixed(b, n, -98.4321, w, 3); }},
      {"sci", false, [](char* b, int32_t n, int32_t w) { AppendScientific(b, n, 1.5e-300, w); }},
      {"eng", false, [](char* b, int32_t n, int32_t w) { AppendEngineering(b, n, -1.2e-5, w); }},
      {"eng no blank", false,
       [](char* b, int32_t n, int32_t w) { DC_Engineering(b, n, 6.02e23, w, false); }},
  };
  const QtMessageHandler previous = qInstallMessageHandler(Quiet);  // the narrow fields log
  for (const Appender& a : appenders) {
    for (const std::string prefix : {"", "ab"}) {
      for (int32_t w = -1; w <= 18; ++w) {
        // Zero filling ends the text with a NUL wherever the appender stops, so `whole` can be
        // read as a C string.
        char roomy[80] = {};
        std::memcpy(roomy, prefix.c_str(), prefix.size() + 1);
        a.append(roomy, 80, w);
        // The reference is whatever the width yields with ample room, which may be a row of
        // asterisks if the width itself is too small, or just the prefix for hex at width 0. The
        // smaller bounds are measured against that text.
        const std::string whole(roomy);
        const int32_t len = int32_t(whole.size());
        for (int32_t n = int32_t(prefix.size()) + 1; n <= 30; ++n) {
          char buf[32];
          std::memset(buf, 'Z', sizeof buf);
          std::memcpy(buf, prefix.c_str(), prefix.size() + 1);
          a.append(buf, n, w);
          const bool needsNul = a.integer && w <= 0;
          const std::string where = std::string(a.name) + " prefix '" + prefix + "' w " +
                                    std::to_string(w) + " n " + std::to_string(n);
          // At free width, "ab" and 4294967295 make 12 characters, so n must be at least 13. At
          // width 10 the text is equally long, but n = 12 is enough because the field may end
          // without a NUL.
          if (len <= (needsNul ? n - 1 : n)) {
            EXPECT_EQ(std::string(buf, size_t(len)), whole) << where;
            // The byte behind the text is a NUL if it lies inside the bound and untouched filler
            // if it does not. Since n is at most 30, index len stays within the 32 bytes of buf.
            EXPECT_EQ(buf[len], len <= n - 1 ? '\0' : 'Z') << where;
          } else if (std::string(a.name) == "card" && w <= 0) {
            // Reading one byte more than n shows that the mark stops exactly at the bound.
            EXPECT_EQ(std::string(buf, size_t(n) + 1), std::string(size_t(n), '*') + 'Z')
                << where;
          } else {
            EXPECT_EQ(std::string(buf, prefix.size()), prefix) << where;
            EXPECT_NE(std::memchr(buf, '\0', size_t(n)), nullptr) << where;
          }
        }
      }
    }
  }
  // The loops use EXPECT checks, which do not leave the function, so this restore is reached after
  // failures too.
  qInstallMessageHandler(previous);
}

TEST(Encode, Mag2CharLetters) {
  // Index 0 belongs to magnitude -6 and index 6, the blank, to magnitude 0; each step is a factor
  // of 1000, so 'k' at index 7 is magnitude 1. Micro is the single byte 0xB5, not the two-byte
  // UTF-8 form.
  const char expect[] = {'a', 'f', 'p', 'n', '\xB5', 'm', ' ', 'k', 'M', 'G', 'T', 'P', 'E'};
  for (int k = -6; k <= 6; ++k) EXPECT_EQ(Encode::mag2Char(k), expect[k + 6]) << k;
}

TEST(EncodeDeathTest, Mag2CharOutsideRangeIsFatal) {
  // The call runs in a child process that must die with this text on its error output, so the test
  // program itself survives. 7 and -7 are the first values outside the range on either side.
  EXPECT_DEATH(Encode::mag2Char(7), "Encode::mag2Char: invalid magnitude!");
  EXPECT_DEATH(Encode::mag2Char(-7), "Encode::mag2Char: invalid magnitude!");
}

// `got` is computed while the table is being built, so all formatter calls are done before the
// first comparison.
struct DecodeCase {
  const char* name;
  QByteArray got;
  const char* expect;
};

TEST(Decode, ByteStringFormatters) {
  // Unlike the appenders, some of these treat the width as a minimum: -1234.5 in width 3 comes out
  // whole, and so does 123456 in width 2. Engineering and scientific still answer with asterisks
  // when the width is too small. Binary uses the low 16 bits, so 0x18001 loses bit 16 and prints
  // as 0x8001.
  const DecodeCase cases[] = {
      {"eng", Decode::engineering(1234, 6, true), " 1.23 k"},
      {"eng narrow", Decode::engineering(1234, 4, false), "****"},
      {"eng exa", Decode::engineering(-1e-300, 6, true), "-1.00E-300"},
      {"fixed", Decode::fixed(3.14159, 8, 2), "    3.14 "},
      {"fixed needs more", Decode::fixed(-1234.5, 3, 1), "-1234.5 "},
      {"fixed no decimals", Decode::fixed(0.4, 0, 0), "0 "},
      // log10 of these values rounds up to the next power of ten
      {"fixed just below 1e23", Decode::fixed(1e23, 0, 0), "99999999999999991611392 "},
      {"fixed just below 1e15", Decode::fixed(999999999999999.9, 0, 1), "999999999999999.9 "},
      {"fixed power of ten", Decode::fixed(1e22, 0, 0), "10000000000000000000000 "},
      {"integer", Decode::integer(-42, 5), "  -42 "},
      {"integer wide value", Decode::integer(123456, 2), "123456 "},
      {"cardinal", Decode::cardinal(7, 3), "  7"},
      {"hex", Decode::hex(0xABC, 5), "  ABC"},
      {"binary", Decode::binary(5, 4), "0101"},
      {"binary 16", Decode::binary(0x18001, 0), "1000000000000001"},
      {"sci", Decode::scientific(150000, 10), " 1.500E+05"},
      {"sci long", Decode::scientific(-1e-200, 8), "-1.0E-200"},
      {"sci narrow", Decode::scientific(150000, 6), "***"},
      {"true", Decode::truth(true), " TRUE"},
      {"false", Decode::truth(false), "FALSE"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(c.got, QByteArray(c.expect)) << c.name;
}

// The flags stand in the order in which Decode::duration takes them. A null `expect` marks a row
// whose exact text is left open.
struct DurationCase {
  double seconds;
  bool ms, days, compact, unit;
  const char* expect;
};

TEST(Decode, Durations) {
  // Rounding comes before the split into fields: 59.6 becomes 60 and shows as "1:00 min", and
  // 86399.6 becomes a full day. 90061.5 is 86400 + 3600 + 60 + 1.5, hence "1:01:01:01.500 days";
  // without the days field its hours run on to 25. The unit follows the largest field in use, so 5
  // seconds padded to "00:00:05" still ends in "s". Negative and NaN input give a single blank.
  const DurationCase cases[] = {
      {3723.4, false, false, false, true, "01:02:03 hrs"},
      {125, false, false, true, true, "2:05 min"},
      {5, false, false, false, true, "00:00:05 s"},
      {59.6, false, false, true, true, "1:00 min"},
      {1.9996, true, false, false, true, "00:00:02.000 s"},
      {-1, false, false, false, true, " "},
      {NAN, false, false, false, true, " "},
      {0, false, false, false, true, "0 s"},
      {0, false, false, false, false, "0"},
      {0.4, false, false, false, true, "0 s"},
      {0.4, true, false, true, true, "0.400 s"},
      {3723, false, false, true, true, "1:02:03 hrs"},
      {90061.5, true, true, false, true, "1:01:01:01.500 days"},
      {90061, false, false, false, false, "25:01:01"},
      {86399.6, false, true, false, true, "1:00:00:00 days"},
      {7, false, false, true, false, "7"},
      {1e300, false, false, true, false, nullptr},  // absurd but finite: a text, no crash
  };
  for (const DurationCase& c : cases) {
    // These rows must skip the comparison below, because a QByteArray built from a null pointer is
    // empty and would demand an empty text.
    if (c.expect == nullptr) {
      EXPECT_FALSE(Decode::duration(c.seconds, c.ms, c.days, c.compact, c.unit).isEmpty());
      continue;
    }
    EXPECT_EQ(Decode::duration(c.seconds, c.ms, c.days, c.compact, c.unit), QByteArray(c.expect))
        << c.seconds << " ms " << c.ms << " days " << c.days << " compact " << c.compact;
  }
}

}  // namespace
