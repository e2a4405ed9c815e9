#pragma once
// Connects the export command with the Data menu, the core's module reset and teardown, and
// the parametric curves and the analysis export with the analysis store and the analysis pool.
namespace ExportLinks {
void Install();
}
