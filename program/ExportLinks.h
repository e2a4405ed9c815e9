#pragma once
// Connects the export command with the Data menu, the core's module reset and teardown.
namespace ExportLinks {
void Install();
}
