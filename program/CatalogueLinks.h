#pragma once
// The analysis routines and the lookup tables joined with the rest of the program: the
// per-sweep evaluation measures with the analysis routines, the Configuration window chooses
// and drops lookup tables, and the tables are filled again whenever the amplifier settings
// are applied. The analysis editor chooses function types in the catalogue's picker.

namespace CatalogueLinks {

// Once, at start-up, after the core's own links are set.
void Install();

}  // namespace CatalogueLinks
