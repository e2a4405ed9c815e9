/*
 * Runs a table of expressions through ArithParse::Evaluate with ReadX as the name reader, and
 * checks the value of a good text or the error text and position of a bad one. A success is
 * expected to leave an empty error and position 0.
 */
#include "acquisition/ArithParse.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

// One name, "X", worth 4; any other name is refused with its own text.
bool ReadX(const char* s, int& pos, double& v, const char*& error)
{
    // Looking one past the X stays inside the text, as at worst it meets the terminating zero. A
    // longer name such as X1 is refused whole.
    if (s[pos] == 'X' && !std::isalnum(static_cast<unsigned char>(s[pos + 1]))) {
        ++pos;
        v = 4;
        return true;
    }
    // pos is left on the name, so 2*Y reports position 2.
    error = "no such name";
    return false;
}

TEST(ArithParse, ValuesPrecedenceAndErrors)
{
    const struct {
        const char* text;
        bool ok;
        double value;
        const char* error;
        int position;
    } cases[] = {
        {"1+2*3", true, 7, "", 0},
        {"2^3^2", true, 512, "", 0},  // right-associative
        {" -(1 + 2) * X ", true, -12, "", 0},
        {"X/0.5", true, 8, "", 0},
        {"1 +", false, 0, "operand expected", 3},
        {"(1", false, 0, "')' expected", 2},
        {"2 3", false, 0, "unexpected character", 2},
        {"2*Y", false, 0, "no such name", 2},
        {"", false, 0, "operand expected", 0},
    };
    for (const auto& c : cases) {
        const ArithParse::Outcome o = ArithParse::Evaluate(c.text, &ReadX);
        EXPECT_EQ(o.ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(o.value, c.value) << c.text;
        }
        EXPECT_EQ(std::string(o.error), c.error) << c.text;
        EXPECT_EQ(o.position, c.position) << c.text;
    }
    // Without a name reader every name is unknown; a null text reads as empty.
    EXPECT_EQ(std::string(ArithParse::Evaluate("X", nullptr).error), "unknown name");
    EXPECT_FALSE(ArithParse::Evaluate(nullptr, nullptr).ok);
}

}  // namespace
