/*
 * Hands trace math and trace buffer functions to the core, the acquisition control and the series
 * set-up through their link tables. Install only stores the entries; their work runs when an entry
 * is called. The averaging entries share the state TraceBuffer keeps between sweeps.
 */
#include "program/TraceMathLinks.h"

#include "acquisition/AcqControl.h"
#include "acquisition/CoreMain.h"
#include "acquisition/SeriesSetup.h"
#include "analysis/TraceBuffer.h"
#include "analysis/TraceMath.h"

#include <cstdio>

namespace TraceMathLinks {

void Install()
{
    CoreMain::Links& core = CoreMain::links();
    core.resetTraceMath = [] {
        TraceMath::InitModule();
        TraceMath::Reset();
    };
    AcqControl::links().computeTrace = &TraceMath::ComputeForEngine;
    AcqControl::links().checkTrace = [](const char* instruction, int slot, char* message, int bound) {
        // The zeroed array is one byte longer than the 127 passed on, so the text stays
        // terminated.
        char err[128] = {};
        const bool ok = TraceMath::CheckText(instruction, 127, slot, err, 127);
        // The caller's message is written only on failure and is cut to bound - 1 characters.
        if (!ok && message && bound > 0)
            std::snprintf(message, size_t(bound), "%s", err);
        return ok;
    };
    // The trace buffers' menu, built by the core's start-up; it follows every buffer action.
    core.buildBufferMenu = [] {
        TraceBuffer::InitModule();
        return TraceBuffer::BuildMenu();
    };
    TraceBuffer::links().updateMenu = &TraceBuffer::UpdateBufferMenu;

    SeriesSetup::Links& series = SeriesSetup::links();
    // Continuous acquisition keeps no running average.
    series.startAverage = [](int count, int traces) {
        TraceBuffer::InitModule();
        return TraceBuffer::StartAverage(count, traces, AcqControl::Continuous());
    };
    series.averageSweep = [](TreeNode sweep, bool stopping) { TraceBuffer::AverageSweep(sweep, stopping); };
    // With an average of 4 set, counts 0 to 3 ask for another sweep and 4 ends the repeats;
    // without an active average the answer is false at once.
    series.moreRepeats = [] { return TraceBuffer::AverageActive() && TraceBuffer::AverageCount() < SeriesSetup::AverageCount(); };
    series.averagedCount = [] { return int(TraceBuffer::AverageCount()); };
    series.averageReplaces = &TraceBuffer::AverageStoredTrace;
    series.endAverage = [](TreeNode sweep, bool stopping) { TraceBuffer::EndAverage(sweep, stopping); };
    series.traceDirectives = [](TreeNode trace, const char* text, char* message, int bound) {
        return TraceMath::ApplyDirectives(trace, text, message, bound - 1);
    };
}

} // namespace TraceMathLinks
