// The resistance from a completed sweep of a series: the step of the sweep's stimulus channel
// and the mean response before and during it.
#include "amplifier/TestPulse.h"

void TestPulse::measureSeries(void* sweep)
{
    Q_UNUSED(sweep);
}
