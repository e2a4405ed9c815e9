#pragma once
// Simulated kernel driver of the PCI acquisition cards: cards 0 to 9 under
// "\\.\Ovik_CardDevice<n>" (and "...\List" for reading the card info), the
// driver's twelve control requests with their buffer layouts, a ring of
// memory segments that a frame generator fills at the channel count and rate
// the card was last given (one data-available signal per segment), hardware
// errors, and scripted failures of the open, of each request and of event
// creation. Every request is logged.

#include "platform/CardDriver.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace platform {

class CardDriverSim : public CardDriver {
public:
    enum : uint32_t {
        kGetMemInit = 0x222004, kSetDataEvent = 0x222008, kSetErrorEvent = 0x22200C, kStart = 0x222010,
        kStop = 0x222014, kGetErrorCode = 0x22201C, kSetDigitalOut = 0x222040, kRelease = 0x222048,
        kSetParameters = 0x22204C, kGetCardInfo = 0x222050, kGetVersion = 0x222200, kGetMaxSegments = 0x22225C,
    };
    static constexpr uint32_t kMemInitSize = 1616, kMaxAddresses = 200;
    // The largest segment the simulated card fills: 128 channels, 100 ms at 50000 per second.
    static constexpr uint32_t kSegmentWords = 128 * 5000;

    struct CardSpec {
        uint16_t vendor = 0x2F4E, product = 0x0C40;
        uint16_t model = 1;
        uint16_t revision = 4; // below 4: the 12-bit card
        uint16_t serial = 1000;
        uint16_t channels = 128;
        bool signatureValid = true;
        uint16_t driverMajor = 1, driverMinor = 5;
        // The memory layout the driver reports; the ring holds min(segmentCount, 200) segments.
        uint32_t segmentCount = 8, segmentDepth = 100, eventRate = 10;
        uint32_t maxSegments = 64;
        bool listOpens = true, deviceOpens = true;
    };
    // frame: frames filled since the start; words: one per channel of the frame.
    using FrameGenerator = std::function<void(uint64_t frame, uint32_t channels, uint16_t* words)>;

    struct Parameters {
        uint32_t rate = 0, channelCode = 0, rangeIndex = 0, digitalIn = 0, fifth = 0;
    };

    CardDriverSim() = default;
    ~CardDriverSim() override;
    CardDriverSim(const CardDriverSim&) = delete;
    CardDriverSim& operator=(const CardDriverSim&) = delete;

    void AddCard(int number, const CardSpec& spec);
    void FailRequest(int number, uint32_t code, bool fail);
    // The next `succeed` event creations work, the one after is refused (-1: none refused).
    void RefuseEventAfter(int succeed);
    void SetFrameGenerator(int number, FrameGenerator generator);

    // While the card samples: fills the next segment of the ring, signals the
    // data-available event and answers the segment's index; -1 when not sampling.
    int FillSegment(int number);
    // Stores the code for the error request and signals the hardware-error event.
    void RaiseHardwareError(int number, uint32_t code);

    bool Sampling(int number);
    bool EventsRegistered(int number);
    int OpenFiles(int number);
    std::vector<uint32_t> Requests(int number);
    std::vector<Parameters> ParameterWrites(int number);
    std::vector<std::pair<uint16_t, uint32_t>> DigitalOutputs(int number);
    void ClearRequests(int number);
    // The segment memory, for checking what a delivery pointed at.
    const uint16_t* Segment(int number, uint32_t index);

    // CardDriver
    File Open(const std::string& name) override;
    void Close(File file) override;
    bool IoControl(File file, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                   uint32_t* returned) override;
    EventHandle CreateEvent() override;

private:
    struct Card {
        CardSpec spec;
        std::vector<std::unique_ptr<uint16_t[]>> segments;
        std::map<uint32_t, bool> failing;
        FrameGenerator generator;
        Parameters given{50000, 6, 0, 0, 1};
        bool sampling = false;
        uint32_t fillIndex = 0;
        uint64_t frames = 0;
        uint32_t errorCode = 0;
        std::shared_ptr<AutoResetEvent> dataEvent, errorEvent;
        std::vector<uint32_t> requests;
        std::vector<Parameters> writes;
        std::vector<std::pair<uint16_t, uint32_t>> outputs;
        int openFiles = 0;
    };
    struct OpenFile {
        int card = -1;
        bool list = false;
    };
    Card* CardOf(int number); // with the lock held
    static int CardNumberOf(const std::string& name, bool* list);

    std::mutex m_;
    std::map<int, Card> cards_;
    std::map<File, OpenFile> files_;
    File nextFile_ = 0x40;
    int eventsBeforeRefusal_ = -1;
};

} // namespace platform
