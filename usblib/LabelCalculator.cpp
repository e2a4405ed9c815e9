/*
 * Evaluates a reverse-Polish expression by cutting the text at delimiter characters and feeding
 * the non-empty pieces to a ten-slot stack. A piece either pushes a number or pops its operands
 * and pushes the result, so the answer is what lies on top at the end. LabelCalculator_Result pops
 * that answer, so calling it twice gives two different slots. Popping an empty stack gives 0 and
 * pushing onto a full one drops the value; neither is reported.
 */
#include "usblib/LabelCalculator.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kSlots = 10;

// Signed 32-bit arithmetic that wraps instead of overflowing.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Decimal integer as the label templates write it: leading blanks, optional sign,
// digits up to the first non-digit; no digits give 0. Wraps like the arithmetic.
int32_t parseInt(const char* s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = (*s++ == '-');
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9')
        v = v * 10u + static_cast<uint32_t>(*s++ - '0');
    return static_cast<int32_t>(neg ? 0u - v : v);
}

void applyToken(LabelCalculator* c, const char* tok)
{
    // Only a one-character token is an operator, so "-5" is a number while a lone "-" subtracts.
    // The test for an empty token is needed because strchr also finds the terminating zero.
    if (tok[0] != '\0' && tok[1] == '\0' && std::strchr("+-*/%<>=!", tok[0])) {
        const char op = tok[0];
        if (op == '!') {
            LabelCalculator_Push(c, LabelCalculator_Pop(c) == 0 ? 1 : 0);
            return;
        }
        // The right operand was pushed last and pops first: "7 2 -" gives x = 2, y = 7 and the
        // result 5.
        const int32_t x = LabelCalculator_Pop(c);
        const int32_t y = LabelCalculator_Pop(c);
        int32_t r = 0;
        switch (op) {
        case '+': r = wrap(int64_t(y) + x); break;
        case '-': r = wrap(int64_t(y) - x); break;
        case '*': r = wrap(int64_t(y) * x); break;
        // A zero divisor or INT_MIN / -1 would trap the host: the label shows 0 instead.
        case '/': r = (x == 0 || (y == INT32_MIN && x == -1)) ? 0 : y / x; break;
        case '%': r = (x == 0 || (y == INT32_MIN && x == -1)) ? 0 : y % x; break;
        case '<': r = y < x; break;
        case '>': r = y > x; break;
        case '=': r = y == x; break;
        }
        LabelCalculator_Push(c, r);
        return;
    }
    LabelCalculator_Push(c, parseInt(tok));
}

} // namespace

void LabelCalculator_Init(LabelCalculator* calc)
{
    if (calc)
        calc->count = 0;
}

LabelCalculator* LabelCalculator_Evaluate(LabelCalculator* calc, const char* expr, const char* delims)
{
    if (!calc)
        return calc;
    calc->count = 0;
    if (!expr)
        return calc;
    const std::string text(expr);
    const char* d = delims ? delims : "";
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find_first_of(d, pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos)
            applyToken(calc, text.substr(pos, end - pos).c_str());
        // Without a further delimiter end is the text size, so pos passes it and the loop stops.
        pos = end + 1;
    }
    return calc;
}

int32_t LabelCalculator_Result(LabelCalculator* calc) { return LabelCalculator_Pop(calc); }

int32_t LabelCalculator_Push(LabelCalculator* calc, int32_t value)
{
    if (calc && calc->count >= 0 && calc->count < kSlots)
        calc->stack[calc->count++] = value;
    return value;
}

int32_t LabelCalculator_Pop(LabelCalculator* calc)
{
    if (!calc || calc->count <= 0 || calc->count > kSlots)
        return 0;
    return calc->stack[--calc->count];
}
