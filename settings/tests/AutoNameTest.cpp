/*
 * Feeds name descriptors to AutoName and checks three results together: the return value, the text
 * left in the result buffer and the counter flag. The table rows run through one parameterised
 * test while its fixture holds the clock at 5 January 2024, 09:07:03, the source of the dates and
 * times in the expected names. Two further tests call AutoName with tight text bounds and with a
 * clock that yields no number. The clock given to SetNameClock is shared state, so both places
 * that set it put null back at the end.
 */
#include "settings/AutoName.h"
#include "base/DateTime.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace Settings;

namespace {

struct NameCase {
    const char* descr;
    const char* user;
    // Added to the number written in the counter term: "[001]" with 998 gives 999, while 999 would
    // need a fourth digit and is refused.
    int32_t index;
    bool allowName;
    bool ok;
    const char* expected; // the name, or the failure text
    // Expected on failure too: "[001]A/B" is refused for its slash, yet the counter before it has
    // been seen.
    bool hasCounter;
};

// GoogleTest prints the parameter of a failing row through this operator; without it the message
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const NameCase& c)
{
    return os << c.descr << " user=" << c.user << " index=" << c.index;
}

// 79 characters just fill the user buffer of 80 with its terminator; written twice they make 158,
// above the limit of 127. It must stay defined before kCases, which keeps a pointer into it.
const std::string kLongUser(79, 'u');

// The rows come in groups: user lengths, date and time formats, malformed descriptors, then
// counters. A counter keeps its digit count, so "[5]" reaches 9 with index 4 and overflows with 5;
// index -6 would give -1 and is refused too. 18 digits are accepted, 19 are not.
const NameCase kCases[] = {
    {"[USER]_[DATE2]_[001]", "abcd", 0, false, true, "abcd_2024-01-05_001", true},
    {"[USER]_[DATE2]_[001]", "abcd", 998, false, true, "abcd_2024-01-05_999", true},
    {"[USER]_[DATE2]_[001]", "abcd", 999, false, false, "AutoName: index overflow.", true},
    {"[USER]", "", 0, false, true, "Username", false},
    {"[USER3]", "Maria", 0, false, true, "Mar", false},
    {"[USER300]", "Maria", 0, false, true, "Maria", false},
    {"[USER-2]", "Maria", 0, false, true, "Maria", false},
    {"[USER 2]", "Maria", 0, false, true, "Ma", false},
    {"[USER0]x", "Maria", 0, false, true, "x", false},
    {"[USER]", "a:b/c\\d", 0, false, true, "a-b-c-d", false},
    {"<DATE2>", "u", 0, false, true, "2024-01-05", false},
    {"[DATE2>", "u", 0, false, true, "2024-01-05", false},
    {"[DATE]", "u", 0, false, true, "05-Jan-2024", false},
    {"[DATE1]", "u", 0, false, true, "05-Jan-2024", false},
    {"[DATE3]", "u", 0, false, true, "20240105", false},
    {"[DATE4]", "u", 0, false, true, "240105", false},
    {"[TIME]", "u", 0, false, true, "09-07-03", false},
    {"[TIME1]", "u", 0, false, true, "09-07-03", false},
    {"[TIME2]", "u", 0, false, true, "090703", false},
    {"[DATE=YYMMDD]", "u", 0, false, true, "240105", false},
    {"[DATE=DD/MM/YY]", "u", 0, false, true, "05-01-24", false},
    {"[DATE=YYYY-MMM-DD]", "u", 0, false, true, "2024-Jan-05", false},
    {"[DATE=DD/MM]", "u", 0, false, true, "05-01", false},
    {"[DATE=DD\\MM:YY]", "u", 0, false, true, "05-01-24", false},
    {"[DATE=DDD]", "u", 0, false, false, "Error of DATE string in Name Descriptor.", false},
    {"[DATE=YYY]", "u", 0, false, false, "Error of DATE string in Name Descriptor.", false},
    {"[DATE=M]", "u", 0, false, false, "Error of DATE string in Name Descriptor.", false},
    {"[date2]", "u", 0, false, false, "unknown \"[date2]\" in Name Descriptor.", false},
    {"[]", "u", 0, false, false, "unknown \"[]\" in Name Descriptor.", false},
    {"plain", "u", 3, false, true, "plain", false},
    {"A/B", "u", 0, false, false, "Illegal character in Name Descriptor: '/', '\\', ':'", false},
    {"A\\B", "u", 0, false, false, "Illegal character in Name Descriptor: '/', '\\', ':'", false},
    {"C:x", "u", 0, false, false, "Illegal character in Name Descriptor: '/', '\\', ':'", false},
    {"ab]", "u", 0, false, false, "ab\"]\" without preceding \"[\" in Name Descriptor.", false},
    {"ab>", "u", 0, false, false, "ab\">\" without preceding \"<\" in Name Descriptor.", false},
    {"[DATE", "u", 0, false, false, "Closing \"]\" is missing in Name Descriptor.", false},
    {"<DATE", "u", 0, false, false, "Closing \">\" is missing in Name Descriptor.", false},
    {"[[DATE]]", "u", 0, false, false, "Nesting of \"[\" or \"<\" not allowed in Name Descriptor.", false},
    {"[NAME]", "u", 0, true, true, "NAME", false},
    {"[NAME]", "u", 0, false, false, "unknown \"[NAME]\" in Name Descriptor.", false},
    {"[5]", "u", 0, false, true, "5", true},
    {"[5]", "u", 4, false, true, "9", true},
    {"[5]", "u", 5, false, false, "AutoName: index overflow.", true},
    {"[5]", "u", -6, false, false, "AutoName: index overflow.", true},
    {"[000]", "u", 0, false, true, "000", true},
    {"[001]A/B", "u", 0, false, false, "Illegal character in Name Descriptor: '/', '\\', ':'", true},
    {"[001][002]", "u", 0, false, false, "Only one counter allowed in Name Descriptor.", true},
    {"[123456789012345678]", "u", 1, false, true, "123456789012345679", true},
    {"[1234567890123456789]", "u", 0, false, false, "Counter has too many digits in Name Descriptor.", true},
    {"", "u", 0, false, false, "Name is empty.", false},
    {"[USER0]", "u", 0, false, false, "Name is empty.", false},
    {"[USER][USER]", kLongUser.c_str(), 0, false, false, "Filename is too long (max=127).", false},
};

class AutoNameTest : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override
    {
        SetNameClock([] { return DateTime::ParseDate("2024/01/05 09:07:03", 31); });
    }
    void TearDown() override { SetNameClock(nullptr); }
};

} // namespace

TEST_P(AutoNameTest, ExpandsOrRefuses)
{
    const NameCase& c = GetParam();
    char user[80] = {};
    std::strncpy(user, c.user, sizeof user - 1);
    char descr[80] = {};
    std::strncpy(descr, c.descr, sizeof descr - 1);
    char result[256];
    // Filled with a visible character, so that a terminator AutoName fails to write is not
    // supplied by a zero already in the buffer.
    std::memset(result, 'x', sizeof result);
    // Starts as the opposite of the expected flag, so the check passes only if AutoName sets it,
    // on the refusing paths as well.
    bool hasCounter = !c.hasCounter;
    // The numbers 255 and 79 are the highest valid indexes of the buffers, not their sizes of 256
    // and 80.
    EXPECT_EQ(AutoName(result, 255, user, 79, descr, 79, c.index, c.allowName, hasCounter), c.ok);
    EXPECT_STREQ(result, c.expected);
    EXPECT_EQ(hasCounter, c.hasCounter);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, AutoNameTest, ::testing::ValuesIn(kCases));

// Bounds of the texts: the descriptor's high bound, a user name that fills its
// field without a terminator, a small result buffer.
TEST(AutoNameBounds, RespectsHighBounds)
{
    bool hasCounter = false;
    char result[256];

    const std::string descr(100, 'a'); // longer than its high bound of 79
    EXPECT_FALSE(AutoName(result, 255, "u", 1, descr.c_str(), 79, 0, false, hasCounter));
    EXPECT_STREQ(result, "Name descriptor is too long (max=79).");
    EXPECT_TRUE(AutoName(result, 255, "u", 1, descr.c_str(), 100, 0, false, hasCounter));
    EXPECT_EQ(std::string(result), descr);

    // A bound of 2 covers the indexes 0 to 2, so "abc" is taken and the 'd' is left out.
    const char user[4] = {'a', 'b', 'c', 'd'}; // no terminator inside its bound
    EXPECT_TRUE(AutoName(result, 255, user, 2, "[USER]", 79, 0, false, hasCounter));
    EXPECT_STREQ(result, "abc");

    // High bound 10 leaves room for ten characters and the terminator, so the failure text "Name
    // is empty." is cut to "Name is em".
    char small[11];
    EXPECT_FALSE(AutoName(small, 10, "u", 1, "", 79, 0, false, hasCounter));
    EXPECT_STREQ(small, "Name is em");
}

// A clock that gives no valid time refuses the date and time terms instead of
// writing a wrong date into a file name.
TEST(AutoNameClock, InvalidTimeIsRefused)
{
    SetNameClock([] { return std::nan(""); });
    bool hasCounter = false;
    char result[256];
    EXPECT_FALSE(AutoName(result, 255, "u", 1, "[DATE2]", 79, 0, false, hasCounter));
    EXPECT_STREQ(result, "Date and time are not available.");
    // A descriptor without a date or time term still works with the same invalid clock.
    EXPECT_TRUE(AutoName(result, 255, "u", 1, "[USER]_[1]", 79, 0, false, hasCounter));
    EXPECT_STREQ(result, "u_1");
    SetNameClock(nullptr);
}
