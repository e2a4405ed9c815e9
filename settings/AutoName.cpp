/*
 * Turns a name descriptor into a data-file name in one pass over its characters. AutoName copies
 * literal characters to the name and collects the text between brackets as a term, which
 * ExpandTerm replaces by a date, time, user name or counter text. Errors take the same way as
 * results: ExpandTerm leaves its message in value, and AutoName stores it in result and returns
 * false. The texts are built in fixed NameText buffers, and the state kept between calls is
 * g_clock, which CurrentTime asks for the time when it is set.
 */
#include "settings/AutoName.h"

#include "base/DateTime.h"
#include "base/LinkRegister.h"

#include <cstdio>
#include <cstring>

namespace Settings {
namespace {

NameClock g_clock;

// Indexed by month - 1, so the month has to be within 1 to 12, which CurrentTime checks.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Highest index of a NameText buffer. It is kept for the terminating zero, so a text holds at most
// 255 characters.
constexpr int kBufHigh = 255;
// The largest start is 10^18 - 1; adding an int32 index of about 2.1 * 10^9 at most stays far
// below the int64 limit of about 9.2 * 10^18.
constexpr int kMaxCounterDigits = 18; // s + index stays inside int64

struct Now {
    int year, month, day, hour, minute, second;
};

// Reads exactly n digits, or gives -1 at the first other character. The zero byte of a text that
// is too short counts as such, so a missing field becomes -1 and not a small number.
int Digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// The date and time as the program's date texts give them: 2024/01/05 and 09:07:03.
bool CurrentTime(Now& now)
{
    DateTime::InitModule();
    // Date and time are both formatted from this one reading, so they cannot fall on different
    // sides of midnight.
    const double t = g_clock ? g_clock() : DateTime::Now();
    char ymd[32] = {}, hms[32] = {};
    DateTime::DateTextYMD(t, ymd, 31, false, false);
    DateTime::TimeText(t, hms, 31, false);
    // The fields are taken by position: year, month and day at 0, 5 and 8, hour, minute and second
    // at 0, 3 and 6. The separators between them are not looked at.
    now = Now{Digits(ymd, 4), Digits(ymd + 5, 2), Digits(ymd + 8, 2),
              Digits(hms, 2), Digits(hms + 3, 2), Digits(hms + 6, 2)};
    // A field that Digits could not read is -1 and fails here. The upper bound on the month
    // protects the lookup in kMonths.
    return now.year >= 0 && now.month >= 1 && now.month <= 12 && now.day >= 1 && now.hour >= 0 &&
           now.minute >= 0 && now.second >= 0;
}

// A bounded text on a fixed buffer: appends stop at the high bound.
struct NameText {
    char buf[kBufHigh + 1];
    int len = 0;
    NameText() { buf[0] = 0; }
    void clear() { len = 0; buf[0] = 0; }
    // Characters beyond the bound are dropped without a report, so a caller that must notice a cut
    // checks the length itself.
    void add(char c)
    {
        if (len < kBufHigh) {
            buf[len++] = c;
            buf[len] = 0;
        }
    }
    void add(const char* s)
    {
        while (*s)
            add(*s++);
    }
    // Pads with zeros up to width, so 5 with width 3 gives 005. A number that needs more digits is
    // written in full.
    void addNumber(long long v, int width)
    {
        char tmp[32];
        std::snprintf(tmp, sizeof tmp, "%0*lld", width, v);
        add(tmp);
    }
    bool startsWith(const char* s) const { return std::strncmp(buf, s, std::strlen(s)) == 0; }
    bool is(const char* s) const { return std::strcmp(buf, s) == 0; }
};

// Expands one term into value; false with the reason in value.
bool ExpandTerm(const NameText& term, bool allDigits, const char* user, int userHigh, int32_t index,
                bool allowName, bool& hasCounter, NameText& value)
{
    value.clear();
    Now now{};
    // The clock is read only for these terms, so a failing clock does not stop a descriptor made
    // of user name and counter.
    const bool isTime = term.startsWith("DATE") || term.is("TIME") || term.is("TIME1") || term.is("TIME2");
    if (isTime && !CurrentTime(now)) {
        value.add("Date and time are not available.");
        return false;
    }
    if (term.startsWith("DATE=")) {
        // Characters other than D, M and Y are copied. On 2024/01/05, DATE=YYYY_MMM_DD gives
        // 2024_Jan_05.
        for (const char* p = term.buf + 5; *p;) {
            const char c = *p;
            if (c != 'D' && c != 'M' && c != 'Y') {
                value.add(c);
                ++p;
                continue;
            }
            int run = 0;
            // With the run capped at 4, YYYYYY is read as YYYY and YY. MMMM gives the month name
            // and then fails on the single M left over.
            while (p[run] == c && run < 4)
                ++run;
            // Accepted runs: DD, MM, MMM, YY, YYYY; a longer run is read from its start.
            int used = 0;
            if (c == 'D' && run >= 2) {
                value.addNumber(now.day, 2);
                used = 2;
            } else if (c == 'M' && run >= 3) {
                value.add(kMonths[now.month - 1]);
                used = 3;
            } else if (c == 'M' && run == 2) {
                value.addNumber(now.month, 2);
                used = 2;
            } else if (c == 'Y' && run == 4) {
                value.addNumber(now.year, 4);
                used = 4;
            } else if (c == 'Y' && run == 2) {
                value.addNumber(now.year % 100, 2);
                used = 2;
            }
            if (used == 0) {
                // Drops the part already expanded, so that value holds the message alone.
                value.clear();
                value.add("Error of DATE string in Name Descriptor.");
                return false;
            }
            p += used;
        }
    } else if (term.is("DATE") || term.is("DATE1")) {
        value.addNumber(now.day, 2);
        value.add('-');
        value.add(kMonths[now.month - 1]);
        value.add('-');
        value.addNumber(now.year, 4);
    } else if (term.is("DATE2")) {
        value.addNumber(now.year, 4);
        value.add('-');
        value.addNumber(now.month, 2);
        value.add('-');
        value.addNumber(now.day, 2);
    } else if (term.is("DATE3")) {
        value.addNumber(now.year, 4);
        value.addNumber(now.month, 2);
        value.addNumber(now.day, 2);
    } else if (term.is("DATE4")) {
        value.addNumber(now.year % 100, 2);
        value.addNumber(now.month, 2);
        value.addNumber(now.day, 2);
    } else if (allowName && term.is("NAME")) {
        value.add("NAME");
    } else if (term.is("TIME") || term.is("TIME1")) {
        value.addNumber(now.hour, 2);
        value.add('-');
        value.addNumber(now.minute, 2);
        value.add('-');
        value.addNumber(now.second, 2);
    } else if (term.is("TIME2")) {
        value.addNumber(now.hour, 2);
        value.addNumber(now.minute, 2);
        value.addNumber(now.second, 2);
    } else if (term.startsWith("USER")) {
        // An optional number limits the length: for the user Miller, USER3 gives Mil and USER0
        // gives nothing. Spaces before the number are skipped and text after it is ignored.
        const char* p = term.buf + 4;
        while (*p == ' ')
            ++p;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        // -1 means that no digit was seen, which keeps plain USER apart from USER0.
        long n = -1;
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (n < 0)
                n = 0;
            if (n <= kMaxAutoName) // anything longer means the whole name
                n = n * 10 + (*p - '0');
        }
        if (n < 0 || negative || n > kMaxAutoName)
            n = kMaxAutoName;
        NameText name;
        for (int i = 0; i <= userHigh && user && user[i]; ++i)
            name.add(user[i]);
        // A null or empty user name is replaced before the cut, so USER4 then gives User.
        if (name.len == 0)
            name.add("Username");
        for (int i = 0; i < name.len && i < n; ++i)
            value.add(name.buf[i]);
    } else if (allDigits && term.len > 0) {
        if (hasCounter) {
            value.add("Only one counter allowed in Name Descriptor.");
            return false;
        }
        // Set before the digit and overflow checks, so the flag is true even when this counter
        // fails.
        hasCounter = true;
        if (term.len > kMaxCounterDigits) {
            value.add("Counter has too many digits in Name Descriptor.");
            return false;
        }
        // The digits give both start value and width. For 001 and index 4, start is 1, limit 1000
        // and the result 005. For 998 and index 2 the sum 1000 reaches limit and fails, as it
        // would need a fourth digit.
        long long start = 0, limit = 1;
        for (int i = 0; i < term.len; ++i) {
            start = start * 10 + (term.buf[i] - '0');
            limit *= 10;
        }
        const long long v = start + index;
        if (index < 0 || v >= limit) {
            value.add("AutoName: index overflow.");
            return false;
        }
        value.addNumber(v, term.len);
    } else {
        // An empty term also ends here, because the counter branch asks for at least one digit.
        value.add("unknown \"[");
        value.add(term.buf);
        value.add("]\" in Name Descriptor.");
        return false;
    }
    // Path and drive separators would put the file somewhere else.
    for (int i = 0; i < value.len; ++i)
        if (value.buf[i] == '/' || value.buf[i] == ':' || value.buf[i] == '\\')
            value.buf[i] = '-';
    return true;
}

// resultHigh is the last index of result, and a longer text is cut to leave room for the zero.
// With a null result or a negative resultHigh nothing is written.
void Store(char* result, int resultHigh, const char* text)
{
    if (!result || resultHigh < 0)
        return;
    int i = 0;
    for (; i < resultHigh && text[i]; ++i)
        result[i] = text[i];
    result[i] = 0;
}

} // namespace

void SetNameClock(NameClock clock) { g_clock = std::move(clock); }
QG_LINK_ENTRIES("AutoName", g_clock);

bool AutoName(char* result, int resultHigh, const char* user, int userHigh, const char* descr,
              int descrHigh, int32_t index, bool allowName, bool& hasCounter)
{
    hasCounter = false;
    Store(result, resultHigh, "");
    NameText name, term, value;
    bool inTerm = false;
    bool allDigits = true;
    char opener = '[';
    auto fail = [&](const char* text) {
        Store(result, resultHigh, text);
        return false;
    };

    for (int i = 0;; ++i) {
        // Tested before descr[i] is read, so no byte past index descrHigh is touched; the
        // terminating zero may still stand at that index.
        if (i > descrHigh) {
            char text[64];
            std::snprintf(text, sizeof text, "Name descriptor is too long (max=%d).", descrHigh);
            return fail(text);
        }
        // A null descr reads as an empty text and ends with the message for an empty name.
        const char c = descr ? descr[i] : 0;
        if (c == 0) {
            if (inTerm)
                return fail(opener == '[' ? "Closing \"]\" is missing in Name Descriptor."
                                          : "Closing \">\" is missing in Name Descriptor.");
            if (name.len == 0)
                return fail("Name is empty.");
            Store(result, resultHigh, name.buf);
            return true;
        }
        if (c == '[' || c == '<') {
            if (inTerm)
                return fail("Nesting of \"[\" or \"<\" not allowed in Name Descriptor.");
            inTerm = true;
            // Remembered only to choose the message for a missing closing sign.
            opener = c;
            term.clear();
            allDigits = true;
        } else if (c == ']' || c == '>') {
            if (!inTerm) {
                // The name so far stays in front of the message.
                name.add(c == ']' ? "\"]\" without preceding \"[\" in Name Descriptor."
                                  : "\">\" without preceding \"<\" in Name Descriptor.");
                return fail(name.buf);
            }
            if (!ExpandTerm(term, allDigits, user, userHigh, index, allowName, hasCounter, value))
                return fail(value.buf);
            // Stops at 128 characters, one over the limit, which is enough for the length check
            // below to fail.
            for (int k = 0; k < value.len && name.len <= kMaxAutoName; ++k)
                name.add(value.buf[k]);
            inTerm = false;
        } else if (inTerm) {
            // Refusing here keeps the term under the buffer bound, so add never cuts it.
            if (term.len >= kBufHigh - 1)
                return fail("Term is too long in Name Descriptor.");
            term.add(c);
            allDigits = allDigits && c >= '0' && c <= '9';
        } else {
            if (c == '/' || c == '\\' || c == ':')
                return fail("Illegal character in Name Descriptor: '/', '\\', ':'");
            name.add(c);
        }
        // Checked after each character handled, so name stays far from its buffer bound and the
        // message added for a stray closing sign still fits.
        if (name.len > kMaxAutoName) {
            char text[64];
            std::snprintf(text, sizeof text, "Filename is too long (max=%d).", kMaxAutoName);
            return fail(text);
        }
    }
}

} // namespace Settings
