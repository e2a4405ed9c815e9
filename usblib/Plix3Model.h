#pragma once
// A simulated PLIX 3 on the simulated driver: it answers the set-up queries of
// the acquisition classes, remembers its data mode, channel count and sample
// rate, streams only between a start and a stop request, sends frames in the
// layout it was set to (channel-major within a frame, 16-bit samples in data
// mode 0, else 32-bit), and loops what the host sent on its stimulus pipe back
// on a chosen input. Its isochronous reads complete on the device's own clock
// (8000 packets a second), so read time-outs and slow consumers are real.
// The program's PLIX 3 driver and the library's tests run against it.

#include "platform/UsbDriverSim.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class Plix3Model {
public:
    static constexpr uint8_t kStreamEndpoint = 0x82;   // isochronous IN: the frames
    static constexpr uint8_t kStimulusEndpoint = 0x01; // bulk OUT: 16-bit DA samples for the loopback
    static constexpr double kPacketsPerSecond = 8000;  // one packet a microframe
    static constexpr uint32_t kAnalogInputs = 13;

    // Adds the device to `sim` at `path`, with its serial number.
    Plix3Model(platform::UsbDriverSim& sim, const std::string& path, const std::string& serial = "PLIX3-0001");

    // Input `input` carries what DA channel `da` plays: the samples the host sent
    // on the stimulus pipe, one a frame, then that channel's idle value. -1: off.
    void SetLoopback(int input, int da);

    struct State {
        uint32_t rate = 10000;     // samples a second
        uint32_t dataMode = 0;     // 0: 16-bit samples
        uint32_t channels = 4;     // samples a frame
        bool streaming = false;
        uint64_t frames = 0;       // frames sent since the first start
    };
    State Snapshot() const;
    const std::string& Path() const { return path_; }

    // The value a non-loopback channel carries in a frame: a per-channel ramp,
    // so that a reader can check order, layout and that nothing was lost.
    static uint32_t RampValue(uint64_t frame, uint32_t channel) { return uint32_t(frame + 1000u * channel); }

private:
    struct Shared; // lives as long as the simulated driver's handlers may run
    std::shared_ptr<Shared> s_;
    std::string path_;
};
