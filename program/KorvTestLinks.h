#pragma once

namespace KorvTestLinks {
// Gives the KORV 4 self-test's protocol printing the printer's core entries.
void Install();
}  // namespace KorvTestLinks
