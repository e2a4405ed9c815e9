#pragma once
// Connects the chirp module with the stimulus generator and the sequence checks, the core's
// module reset and teardown, the Configuration window's chirp switch and the acquisition's
// after-sweep analysis.
namespace ChirpLinks {
void Install();
}
