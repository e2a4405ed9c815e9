#pragma once
// A simulated PLIX 3 on the simulated driver: it answers the set-up queries of
// the acquisition classes, remembers its data mode, channel count and sample
// rate, streams only between a start and a stop request, sends frames in the
// layout it was set to (channel-major within a frame, 16-bit samples in data
// modes 0 and 8, else 32-bit; data mode 8 adds the digital input word and the
// frame-marker words when they are enabled), and loops what the host sent on
// its stimulus pipe back on a chosen input. Its isochronous reads complete on
// the device's own clock (8000 packets a second), so read time-outs and slow
// consumers are real.
//
// It is also the interface the program drives: the interface's own requests
// (sample interval, ADC offsets, clipping, digital ports, amplifier commands,
// run status, the page EEPROMs of two amplifier buses), a stimulus memory
// written through the register path that it decodes into samples, a trigger
// start that plays those samples at the sample interval on its outputs and
// samples its inputs for the trigger period, and inputs wired to outputs as
// the test chooses. It can be told to stall its requests, drop frames, refuse
// the connection or be unplugged.
// The program's PLIX 3 driver and the library's tests run against it.

#include "platform/UsbDriverSim.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct HalHandle;

class Plix3Model {
public:
    static constexpr uint8_t kStreamEndpoint = 0x82;   // isochronous IN: the frames
    static constexpr uint8_t kStimulusEndpoint = 0x01; // bulk OUT: 16-bit DA samples for the loopback
    static constexpr double kPacketsPerSecond = 8000;  // one packet a microframe
    static constexpr uint32_t kAnalogInputs = 13;
    static constexpr uint32_t kStimulusChannels = 8;   // analog outputs of the stimulus memory
    static constexpr uint32_t kEepromBytes = 1u << 16; // per amplifier bus

    // Adds the device to `sim` at `path`, with its serial number.
    Plix3Model(platform::UsbDriverSim& sim, const std::string& path, const std::string& serial = "PLIX3-0001");
    ~Plix3Model();
    Plix3Model(const Plix3Model&) = delete;
    Plix3Model& operator=(const Plix3Model&) = delete;

    // Input `input` carries what DA channel `da` plays: the samples the host sent
    // on the stimulus pipe, one a frame, then that channel's idle value. -1: off.
    void SetLoopback(int input, int da);
    // Input `input` carries what stimulus output `output` plays from the stimulus
    // memory during a triggered run (its last sample afterwards); -1 disconnects it.
    void WireInput(int input, int output);

    struct State {
        uint32_t rate = 10000;     // samples a second
        uint32_t dataMode = 0;     // 0: 16-bit samples
        uint32_t channels = 4;     // analog samples a frame
        uint32_t digital = 0;      // digital input words a frame (data mode 8)
        uint32_t checksum = 0;     // frame-marker words a frame (data mode 8)
        bool streaming = false;
        uint64_t frames = 0;       // frames sent since the first start
        uint32_t interval = 0;     // sample interval in microseconds (0: never set)
        uint32_t triggerPeriod = 0; // frames of a triggered run (0: until stopped)
        uint16_t digitalOut = 0;
        uint16_t runStatus = 0;    // 1 while a run acquires or plays
        uint32_t triggerChannelMap = 0;
        uint64_t starts = 0;       // start requests with the stimulus flag
    };
    State Snapshot() const;
    const std::string& Path() const { return path_; }

    // What the stimulus memory of `output` holds, decoded into one sample a frame.
    std::vector<int16_t> StimulusSamples(uint32_t output) const;
    // The amplifier command words received on bus 0 or 1, oldest first.
    std::vector<uint16_t> Commands(int bus) const;
    // Bytes of an amplifier bus EEPROM (erased: 0xFF), and writing them as a programmer would.
    std::vector<uint8_t> Eeprom(int bus, uint32_t address, uint32_t length) const;
    void SetEeprom(int bus, uint32_t address, const std::vector<uint8_t>& bytes);
    void SetDigitalIn(uint16_t word);
    void SetClipping(int bus, uint32_t flags);

    // Faults: every request of the interface and stimulus families stalls; the next
    // `n` frames are lost (their frame counters are skipped); the interface is held
    // by someone else so that a connection is refused; unplugged and plugged in.
    void StallRequests(bool on);
    void DropFrames(uint32_t n);
    void RefuseConnection(bool on);
    void Unplug();
    void Replug();

    // The value a non-loopback channel carries in a frame: a per-channel ramp,
    // so that a reader can check order, layout and that nothing was lost.
    static uint32_t RampValue(uint64_t frame, uint32_t channel) { return uint32_t(frame + 1000u * channel); }

private:
    struct Shared; // lives as long as the simulated driver's handlers may run
    std::shared_ptr<Shared> s_;
    platform::UsbDriverSim& sim_;
    std::string path_;
    platform::UsbDriver::File holder_ = platform::UsbDriver::kInvalidFile; // the other opener while refused
};
