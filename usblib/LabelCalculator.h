#pragma once
// Small reverse-Polish integer calculator for the expressions in firmware
// destination label templates ("$( 3 4 + )").
#include <cstdint>

struct LabelCalculator {
    int32_t stack[10];
    int32_t count;   // occupied slots, 0..10
};

void LabelCalculator_Init(LabelCalculator* calc);
// Resets the stack, then evaluates every token of expr split at any of delims.
LabelCalculator* LabelCalculator_Evaluate(LabelCalculator* calc, const char* expr, const char* delims);
int32_t LabelCalculator_Result(LabelCalculator* calc);
int32_t LabelCalculator_Push(LabelCalculator* calc, int32_t value);
int32_t LabelCalculator_Pop(LabelCalculator* calc);
