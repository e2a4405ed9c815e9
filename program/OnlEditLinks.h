#pragma once
// The analysis editor joined with the rest of the program: the method the analysis evaluates
// and its lock, the graphs it draws into, the copy of the method each new series keeps in the
// data file, the replay's analysis of a shown sweep, and the protocol's analysis steps.

namespace OnlEditLinks {

// Needs the program object with its windows built.
void Install();

}  // namespace OnlEditLinks
