// The second, slower component of a cell's capacitive current (a cell with a process or a
// second compartment): a two-exponential fit of the averaged square response, and its
// subtraction from the response before the C-slow iteration evaluates it. The component is
// kept in the working state as CSlow2 and RSeries2. Core thread only.
#pragma once

#include <cstdint>

namespace CSlowFit {

void InitModule();
// Clears the diagnostics of the last fit.
void ResetDiagnostics();

double ExpTerm(double t, double a, double tau);
// p: amplitude 1, tau 1, amplitude 2, tau 2, baseline.
double TwoExpModel(double t, const double* p);
double RmsError(const double* p, const double* times, const double* values, int32_t from,
                int32_t to);

// sums: the averaged difference response (counts); perCount: amperes per count; n samples,
// the first start of them before the settling.
bool DoSubtract(int32_t* sums, double amplitude, double dt, double perCount, int32_t n,
                int32_t start);
bool FitSecondComponent(const int32_t* sums, double amplitude, double dt, double perCount,
                        int32_t n, int32_t start);

// Rounds the last fit took and its final error (diagnostics).
int32_t LastRounds();
double LastError();

}  // namespace CSlowFit
