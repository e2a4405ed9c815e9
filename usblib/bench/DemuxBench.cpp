// Demultiplexing a stream of 32 channels at 50 kHz (the highest sampling
// frequency the devices report by default) as the channel thread does it:
// high-speed packets of one 125 us microframe each, frames of 32 signed 16-bit
// samples and a 16-bit counter marker, one channel block per channel, and a
// consumer that drains every block. One iteration is one second of stream.
#include "usblib/ChannelBlock.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kChannels = 32;
constexpr int kRate = 50000;
constexpr int kPacketsPerSecond = 8000;

std::vector<uint8_t> OneSecond(int words)
{
    std::vector<uint8_t> s;
    s.reserve(size_t(kRate) * words * 2);
    for (int f = 0; f < kRate; ++f) {
        for (int c = 0; c < kChannels; ++c) {
            const uint16_t v = uint16_t(f * 7 + c);
            s.push_back(uint8_t(v));
            s.push_back(uint8_t(v >> 8));
        }
        for (uint16_t w : {uint16_t(0xFEEF), uint16_t(f)}) {
            s.push_back(uint8_t(w));
            s.push_back(uint8_t(w >> 8));
        }
    }
    return s;
}

void Demux(benchmark::State& state)
{
    const int destination = int(state.range(0));
    const int words = kChannels + 2;
    std::vector<uint8_t> stream = OneSecond(words);
    std::vector<uint8_t> packet;
    void* block = DacqCreate();
    CBlock_Init(block, words);
    for (int c = 0; c < kChannels; ++c) {
        int h = -1;
        CBlock_AddQueue(block, &h, 1, 20000, 1000, 0x102, destination);
        CBlock_AddChannel(block, h, 0, 0, c, 1);
        CBlock_UpdateQueueSize(block, h);
    }
    CBlock_SetCheckChecksum(block, 2, 0);
    DacqClearBuffers(block);
    std::vector<int32_t> out(20000);
    const size_t perPacket = stream.size() / kPacketsPerSecond;
    uint64_t samples = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += perPacket) {
            const size_t n = std::min(perPacket, stream.size() - at);
            packet.assign(stream.begin() + long(at), stream.begin() + long(at + n)); // the read buffer
            if (!dev_DacqPacketFits(block, uint32_t(n)))
                state.SkipWithError("overflow");
            dev_DacqFeedPacket(block, packet.data(), uint32_t(n));
            if ((at / perPacket) % 64 == 63) // the consumer, every 8 ms of stream
                for (int c = 0; c < kChannels; ++c) {
                    uint32_t got = 0;
                    CBlock_ReadFrames(block, c, 0, out.data(), 20000, &got);
                    samples += got;
                }
        }
    }
    for (int c = 0; c < kChannels; ++c) {
        uint32_t got = 0;
        CBlock_ReadFrames(block, c, 0, out.data(), 20000, &got);
        samples += got;
    }
    DacqDestroy(block);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peakRSS_MiB"] = double(ru.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

BENCHMARK(Demux)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
