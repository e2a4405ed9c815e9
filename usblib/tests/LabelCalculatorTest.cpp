/*
 * Checks a postfix calculator on 32-bit integers. Init prepares the stack, Evaluate splits a
 * string at the given delimiters and works through its tokens, and Result and Pop take values off
 * the stack. The tests cover odd input, the stack limit and the delimiters.
 */
#include "usblib/LabelCalculator.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

int32_t eval(const char* expr)
{
    LabelCalculator c;
    LabelCalculator_Init(&c);
    return LabelCalculator_Result(LabelCalculator_Evaluate(&c, expr, " "));
}

TEST(LabelCalculator, Expressions)
{
    // The left operand comes first, so "7 2 -" is 5. Division truncates toward zero: -7 / 2 is -3
    // with remainder -1. "12x" counts as 12, and a lone "+" finds an empty stack and yields 0.
    const struct { const char* expr; int32_t result; } cases[] = {
        {"3 4 + 2 *", 14}, {"7 2 -", 5}, {"7 2 /", 3}, {"-7 2 %", -1}, {"2 3 <", 1}, {"3 2 <", 0},
        {"3 2 >", 1}, {"4 4 =", 1}, {"5 !", 0}, {"0 !", 1}, {"", 0}, {"  12  ", 12}, {"abc", 0},
        {"-7 2 /", -3}, {"12x 1 +", 13}, {"+", 0},
        // Division by zero and the one overflowing quotient give 0 instead of trapping.
        {"5 0 /", 0}, {"5 0 %", 0}, {"-2147483648 -1 /", 0}, {"-2147483648 -1 %", 0},
        // Arithmetic wraps in 32 bits.
        {"2147483647 1 +", INT32_MIN}, {"65536 65536 *", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.expr), c.result) << c.expr;
}

TEST(LabelCalculator, StackHoldsTenValues)
{
    LabelCalculator c;
    LabelCalculator_Init(&c);
    // The eleventh value is dropped and the top stays 10.
    LabelCalculator_Evaluate(&c, "1 2 3 4 5 6 7 8 9 10 11", " ");
    EXPECT_EQ(c.count, 10);
    // Result removes the value it returns, so the pops below start at 9.
    EXPECT_EQ(LabelCalculator_Result(&c), 10);
    for (int i = 9; i >= 1; --i)
        EXPECT_EQ(LabelCalculator_Pop(&c), i);
    EXPECT_EQ(LabelCalculator_Pop(&c), 0);
    EXPECT_EQ(c.count, 0);
}

TEST(LabelCalculator, SeveralDelimitersAndEmptyTokens)
{
    LabelCalculator c;
    LabelCalculator_Init(&c);
    EXPECT_EQ(LabelCalculator_Result(LabelCalculator_Evaluate(&c, ",,3,,4;+", ",;")), 7);
    // Evaluate starts afresh each time.
    LabelCalculator_Evaluate(&c, "1 2", " ");
    EXPECT_EQ(LabelCalculator_Result(LabelCalculator_Evaluate(&c, "9", " ")), 9);
    // An empty stack pops 0, so nothing of "1 2" was left under the 9.
    EXPECT_EQ(LabelCalculator_Pop(&c), 0);
}

} // namespace
