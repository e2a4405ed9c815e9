#pragma once
// The replay module's target operations, its export and print commands, and the recording
// tree's segment lookups reach the acquisition engine, the oscilloscope and the export module.
// Called once from the core's linking at start-up.
namespace ReplayLinks {
void Install();
}
