// The PCI card's data path at its heaviest: 128 channels at 50000 samples per
// second (640000 words a segment) from the simulated card driver, with the
// digital trigger armed. A mark in frame 1000 of every segment starts a sweep
// of 4000 frames, so each segment is searched for 1000 frames and 4000 frames
// are pushed into the channel blocks, set up as a program does: one block per
// channel, 50000 frames per queue, threshold 1000, drained by the consumer in
// its channel-block callback. One iteration is one segment, timed from its
// signal until the consumer has read its frames.
//
// Run it on one core (taskset -c 0). The goal is well under 10 ms a segment;
// the program prints the median and the peak memory, and exits 2 when the
// median misses 10 ms.
#include "platform/CardDriverSim.h"
#include "usblib/ChannelBlock.h"
#include "usblib/families/OvikCardContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kChannels = 128;
constexpr uint32_t kRate = 50000;
constexpr uint32_t kFramesPerSegment = kRate / 10;
constexpr uint32_t kMarkFrame = 1000;
constexpr uint32_t kSweep = kFramesPerSegment - kMarkFrame;
constexpr double kGoalMs = 10.0;

std::vector<double> g_medians;

struct Consumer {
    OvikCardContext* card = nullptr;
    std::atomic<uint64_t> frames{0}; // frames read from block 0
    std::vector<uint16_t> scratch = std::vector<uint16_t>(50000);
};

void OnChannelBlock(void* user, int handle, uint32_t available, uint32_t)
{
    auto* c = static_cast<Consumer*>(user);
    uint32_t read = 0;
    CBlock_ReadFrames(c->card->record, handle, 0, c->scratch.data(), available, &read);
    if (handle == int(kChannels) - 1) // the last block is served last in a pass
        c->frames += read;
}

void TriggeredSegments(benchmark::State& state)
{
    platform::CardDriverSim sim;
    ovikcard::SetDriver(&sim);
    sim.AddCard(0, {});
    // The samples themselves are left as the ring holds them; only the digital word marks frames.
    sim.SetFrameGenerator(0, [](uint64_t frame, uint32_t channels, uint16_t* words) {
        words[channels - 1] = frame % kFramesPerSegment == kMarkFrame ? 0x8000 : 0;
    });
    OvikCardContext* card = Ovik_Card_Create(nullptr);
    Consumer consumer;
    consumer.card = card;
    Ovik_Card_Init(card, &OnChannelBlock, nullptr, nullptr, &consumer);
    if (Ovik_Card_LoadDriver(card) != 0 || Ovik_Card_SetNumberOfChannels(card, kChannels) != 0 ||
        Ovik_Card_SetSamplerate(card, kRate) != 0) {
        state.SkipWithError("the simulated card did not load");
        return;
    }
    CBlock_Init(card->record, int(kChannels));
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        int handle = -1;
        CBlock_AddQueue(card->record, &handle, 1, 50000, 1000, 0x102, 2);
        CBlock_AddChannel(card->record, handle, 0, 0, int(ch), 1);
    }
    Ovik_Card_SetTriggerMaskValue(card, 0x8000, 0x8000);
    Ovik_Card_SetTriggerPeriod(card, kSweep);
    if (Ovik_Card_SendStart(card) != 0) {
        state.SkipWithError("the simulated card did not start");
        return;
    }
    std::vector<double> times;
    uint64_t expected = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (sim.FillSegment(0) < 0) {
            state.SkipWithError("the card stopped sampling");
            break;
        }
        expected += kSweep;
        while (consumer.frames.load() < expected)
            std::this_thread::yield();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        times.push_back(s * 1000);
    }
    Ovik_Card_CloseDriver(card);
    Ovik_Card_Destroy(card);
    ovikcard::SetDriver(nullptr);
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        g_medians.push_back(times[times.size() / 2]);
    }
}

long PeakKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("Card128x50000Triggered", TriggeredSegments)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(200)
        ->Repetitions(3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_medians.empty())
        return 1;
    std::sort(g_medians.begin(), g_medians.end());
    std::printf("\nms per segment (median of each run): min %.3f, median %.3f, max %.3f; peak memory %ld KiB\n",
                g_medians.front(), g_medians[g_medians.size() / 2], g_medians.back(), PeakKiB());
    return g_medians[g_medians.size() / 2] < kGoalMs ? 0 : 2;
}
