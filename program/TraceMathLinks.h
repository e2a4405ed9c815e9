#pragma once
// Trace math and the running average in the program: computed traces of normal and continuous
// sweeps, the core's start-up reset of the trace math, and the series run's averaging.

namespace TraceMathLinks {

// Fills the tables; once, at start-up.
void Install();

} // namespace TraceMathLinks
