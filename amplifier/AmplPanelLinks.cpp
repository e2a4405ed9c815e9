/*
 * Holds the one link table that Get shares and Reset empties.
 */
#include "amplifier/AmplPanelLinks.h"

namespace AmplPanelLinks {
namespace {
Table gTable{};
}  // namespace

Table& Get() { return gTable; }
void Reset() { gTable = Table{}; }

}  // namespace AmplPanelLinks
