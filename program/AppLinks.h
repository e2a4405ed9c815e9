#pragma once
// The program state, the version text and the file selector as the trees, the stimulus
// generator and the probe selector ask for them.

namespace AppLinks {

// Fills their entries; once, at start-up.
void Install();

} // namespace AppLinks
