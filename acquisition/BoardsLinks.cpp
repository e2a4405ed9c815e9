// Board layer: the board answers that stimulus generation and the sequence checks ask through
// their table of procedures.
#include "acquisition/Boards.h"
#include "acquisition/StimLinks.h"

namespace Boards {

namespace {

int AdCountAnswer() { return AdcCount(); }
int DaCountAnswer() { return DacCount(); }
// The range check keeps a bad channel number from indexing past the scale table; such a channel
// gets 3200 units per volt.
double DaScale(int da) { return da >= 0 && da < kDaChannels ? Params().daScale[da] : 3200.0; }
uint16_t DigitalWordAnswer() { return DigitalOutWord(); }

// The table passes each list before its count, ChannelTimeOffsets takes both counts first, so the
// arguments are reordered here. When the timing cannot be worked out, every delay becomes 0, so
// the caller does not read unset entries.
void TimeOffsets(const int16_t* da, int daCount, const int16_t* ad, int adCount, double& interval, double* daDelay,
                 double* adDelay)
{
    if (!ChannelTimeOffsets(daCount, adCount, da, ad, interval, daDelay, adDelay)) {
        for (int i = 0; i < daCount; ++i)
            daDelay[i] = 0;
        for (int i = 0; i < adCount; ++i)
            adDelay[i] = 0;
    }
}

} // namespace

// An entry that is already set is kept, so a procedure installed earlier wins and a second call
// changes nothing.
void LinkStimulusGenerator()
{
    StimLinks::Procs& p = StimLinks::procs();
    if (!p.minSampleInterval)
        p.minSampleInterval = &MinSampleInterval;
    if (!p.adChannelCount)
        p.adChannelCount = &AdCountAnswer;
    if (!p.daChannelCount)
        p.daChannelCount = &DaCountAnswer;
    if (!p.dacMaxVolts)
        p.dacMaxVolts = &DacMaxVolts;
    if (!p.daCodesPerVolt)
        p.daCodesPerVolt = &DaScale;
    if (!p.digitalOutWord)
        p.digitalOutWord = &DigitalWordAnswer;
    if (!p.channelTimeOffsets)
        p.channelTimeOffsets = &TimeOffsets;
}

} // namespace Boards
