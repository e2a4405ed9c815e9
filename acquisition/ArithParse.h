#pragma once
// The small arithmetic evaluator that stands in while no equation module is installed:
// numbers, + - * / ^ (right-associative), unary signs and parentheses, and names that the
// caller resolves (the stimulus's AMPL, the analysis's "Analysis-n").
#include <functional>

namespace ArithParse {

// Resolves the name that starts at text[pos]: on success sets value, moves pos past the name
// and returns true; otherwise leaves pos, sets error to a static text and returns false.
using NameReader = std::function<bool(const char* text, int& pos, double& value, const char*& error)>;

struct Outcome {
    bool ok = false;
    double value = 0;
    int position = 0;  // where reading stopped on an error, 0 on success
    const char* error = "";
};

Outcome Evaluate(const char* text, const NameReader& readName);

}  // namespace ArithParse
