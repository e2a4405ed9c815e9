#pragma once
// How a program test reads back the samples of a recorded trace while the program runs: on the
// core thread, between two of its events, from the data file or from the trace's buffer.
#include "program/tests/ProgramRunKit.h"

#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace TraceSamplesKit {

// The samples of the stored trace `t` as the data file holds them; empty (the failure said when
// the core did not get to the read) when they cannot be read. The core owns the file and its
// one position and transfer buffer: it still works on them after a series is seen to end (the
// series' end flushes the file, the replay and the trace buffer's commands read it), and a read
// from this thread at such a time could move the position under the core's read or write and
// come back short ("loadRaw: error loading trace data!"). Nor is the trace's own buffer read
// here: it is the acquisition's or the replay's, which the core fills again for the next sweep.
// The read goes into a buffer of its own and leaves the trace's record as it found it.
inline std::vector<float> StoredSamples(TreeNode t)
{
    auto v = std::make_shared<std::vector<float>>();
    auto ok = std::make_shared<bool>(false);
    const bool read = ProgramRunKit::OnCore([t, v, ok] {
        Puls::TraceRec* r = Puls::trace(t);
        const Puls::TraceRec saved = *r;
        v->assign(size_t(std::max(r->DataPoints, 0)), 0.0f);
        r->SampleBuffer = v->data();
        r->BufferBytes = int32_t(v->size() * sizeof(float));
        r->BufferLoaded = nullptr;
        *ok = PulsTree::LoadTrace(t);
        v->resize(*ok ? size_t(std::max(r->LoadedPoints, 0)) : 0);
        *r = saved;
    });
    EXPECT_TRUE(read) << "the core did not get to the read of a stored trace";
    return read ? *v : std::vector<float>();
}

// The samples the buffer of `t` holds in memory, copied on the core thread: the sweep the
// acquisition or the replay last put there, as the oscilloscope shows it (with the leak added
// back when "Subtract Leak Traces" is off, which the data file does not hold); empty when the
// buffer holds none.
inline std::vector<float> HeldSamples(TreeNode t)
{
    auto v = std::make_shared<std::vector<float>>();
    const bool read = ProgramRunKit::OnCore([t, v] {
        const Puls::TraceRec* r = Puls::trace(t);
        if (r->SampleBuffer && r->LoadedPoints > 0)
            v->assign(r->SampleBuffer, r->SampleBuffer + r->LoadedPoints);
    });
    EXPECT_TRUE(read) << "the core did not get to the read of a trace in memory";
    return *v;
}

}  // namespace TraceSamplesKit
