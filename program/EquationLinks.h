#pragma once
// The equation language in the program: the standard resolver and its data, the evaluations of
// DA scaling and of the analysis' equation functions, the equations file at start-up and in the
// Configuration window, the Calculator, and the equation editor's file and help services.

namespace EquationLinks {

// Fills the tables; once, at start-up.
void Install();

} // namespace EquationLinks
