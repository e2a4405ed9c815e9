#include "usblib/DigOutStimulator.h"

#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "usblib/VendorRequest.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kRequest = 0x29;
enum : uint16_t {
    kClear = 0x600,
    kData = 0x601,
    kChannels = 0x602,
    kGlobalRepeat = 0x604,
    kStartSlope = 0x605,
    kStopSlope = 0x606,
};

constexpr uint32_t kLoopOverflow = 0xA0230002;
constexpr uint32_t kLoopUnderrun = 0xA0230003;
constexpr uint32_t kMemoryExceeded = 0xA0230006;
constexpr uint32_t kLoopError = 0xA0230007;

constexpr int kMaxLoopDepth = 10;
constexpr uint32_t kMaxEntries = 512;  // the device's stimulus memory, in entries
constexpr uint64_t kTickUs = 20;
constexpr uint32_t kMaxTickField = 0xFFFFFF;
constexpr uint32_t kLoopStart = 0x80000000;
constexpr uint32_t kLoopEnd = 0x80000000;
constexpr uint32_t kMinRepeat = 2;
constexpr uint32_t kMaxRepeat = 65536;
constexpr size_t kInitialRoom = 100000;
// An unrolled preview beyond this many phases cannot be held sensibly; it is refused, not truncated.
constexpr size_t kMaxPreview = size_t(1) << 24;

HalHandle* H(void* h) { return static_cast<HalHandle*>(h); }

// The channel is the request index; one that does not fit would address another channel.
bool Fits(int channel) { return channel >= 0 && channel <= 0xFFFF; }

uint32_t GetWord(void* h, uint16_t value, int channel, uint32_t* out)
{
    if (!out)
        return usbstatus::kInvalidParameter;
    if (!Fits(channel))
        return usbstatus::kOutOfRange;
    uint8_t b[4] = {};
    const uint32_t st = hal_VendorRequestIn(H(h), kRequest, value, static_cast<uint16_t>(channel), b, sizeof b, nullptr);
    if (st == 0)
        *out = usbbytes::Le32(b);
    return st;
}

uint32_t SetWord(void* h, uint16_t value, int channel, uint32_t word)
{
    if (!Fits(channel))
        return usbstatus::kOutOfRange;
    uint8_t b[4];
    usbbytes::Put32(b, word);
    return hal_VendorRequestOut(H(h), kRequest, value, static_cast<uint16_t>(channel), b, sizeof b);
}

// A growing malloc'ed array handed to the caller, who frees it with free().
template <typename T>
struct Growing {
    T* items = nullptr;
    size_t size = 0;
    size_t room = 0;
    bool Push(T v)
    {
        if (size == room) {
            const size_t next = room ? room * 2 : kInitialRoom;
            T* grown = static_cast<T*>(std::realloc(items, next * sizeof(T)));
            if (!grown)
                return false;
            items = grown;
            room = next;
        }
        items[size++] = v;
        return true;
    }
};

class Encoder {
public:
    uint32_t Run(const int* values, const uint64_t* durations, int count)
    {
        for (int i = 0; i < count; ++i) {
            uint32_t st = 0;
            if (durations[i] > 0)
                st = Phase(static_cast<uint32_t>(values[i]) & 1u, durations[i] / kTickUs);
            else if (values[i] == 0)
                st = Open();
            else
                st = Close(values[i]);
            if (st != 0)
                return st;
        }
        // An open loop would leave its placeholder word 0 (a one-tick phase) in the program.
        if (depth_ > 0)
            return kLoopError;
        return entries_ >= kMaxEntries ? kMemoryExceeded : 0;
    }
    Growing<uint32_t> words;

private:
    uint32_t Phase(uint32_t level, uint64_t ticks)
    {
        // Under one tick the word would read ticks - 1 = all ones: a loop start, not a phase.
        if (ticks == 0)
            return kLoopError;
        const uint64_t f = ticks - 1;
        if (f <= kMaxTickField)
            return Append(static_cast<uint32_t>(f << 1) | level, 1);
        // Longer phases: full 2^24-tick words (repeated by a loop when needed), then the remainder.
        const uint64_t hi = f >> 24;
        const uint32_t lo = static_cast<uint32_t>(f & kMaxTickField);
        if (hi - 1 > 0x7FFFFFFF)
            return usbstatus::kBadArgument;  // the loop count field cannot hold it
        if (hi >= 2)
            if (const uint32_t st = Open())
                return st;
        if (const uint32_t st = Append((kMaxTickField << 1) | level, 1))
            return st;
        if (hi >= 2)
            if (const uint32_t st = CloseWith(static_cast<uint32_t>(hi - 1)))
                return st;
        return Append((lo << 1) | level, 1);
    }

    uint32_t Open()
    {
        if (depth_ == kMaxLoopDepth)
            return kLoopOverflow;
        stack_[depth_++] = words.size;
        return Append(0, 1);
    }

    uint32_t Close(int value)
    {
        if (depth_ == 0)
            return kLoopUnderrun;
        if (value == 1)
            return kLoopError;
        // The count is the marker's value; taking only its low 16 bits would turn 65536 into an
        // all-ones word and larger counts into other counts.
        if (value < static_cast<int>(kMinRepeat) || static_cast<uint32_t>(value) > kMaxRepeat)
            return usbstatus::kBadArgument;
        return CloseWith(static_cast<uint32_t>(value) - 1);
    }

    uint32_t CloseWith(uint32_t repeatMinusOne)
    {
        words.items[stack_[--depth_]] = kLoopStart | repeatMinusOne;
        return Append(kLoopEnd, 2);
    }

    uint32_t Append(uint32_t word, uint32_t cost)
    {
        if (!words.Push(word))
            return usbstatus::kOutOfMemory;
        entries_ += cost;
        return 0;
    }

    size_t stack_[kMaxLoopDepth] = {};
    int depth_ = 0;
    uint32_t entries_ = 0;
};

struct Preview {
    Growing<int> values;
    Growing<uint64_t> durations;

    bool Add(int v, uint64_t d)
    {
        if (values.size >= kMaxPreview)
            return false;
        return values.Push(v) && durations.Push(d);
    }

    // Phases of entries [begin, end) in playing order; false when it cannot be held.
    bool Build(const int* v, const uint64_t* d, int begin, int end)
    {
        bool open = false;
        int bodyStart = 0;
        int inner = 0;
        for (int i = begin; i < end; ++i) {
            if (d[i] > 0) {
                if (!open && !Add(v[i], d[i]))
                    return false;
            } else if (v[i] == 0) {
                if (open)
                    ++inner;
                else {
                    open = true;
                    bodyStart = i + 1;
                    inner = 0;
                }
            } else if (open) {
                if (inner > 0) {
                    --inner;
                    continue;
                }
                for (int k = 0; k < v[i]; ++k) {
                    const size_t before = values.size;
                    if (!Build(v, d, bodyStart, i))
                        return false;
                    if (values.size == before)
                        break;  // a body without phases adds nothing however often it plays
                }
                open = false;
            }
        }
        return true;
    }
};

} // namespace

extern "C" {

uint32_t DigOutStimulator_ClearChannel(void* h, int channel)
{
    if (!Fits(channel))
        return usbstatus::kOutOfRange;
    return hal_VendorRequestOut(H(h), kRequest, kClear, static_cast<uint16_t>(channel), nullptr, 0);
}

uint32_t DigOutStimulator_SendChannelData(void* h, int channel, const unsigned char* data, int size)
{
    if (size < 0 || (size > 0 && !data))
        return usbstatus::kInvalidParameter;
    if (const uint32_t st = DigOutStimulator_ClearChannel(h, channel))
        return st;
    return hal_VendorRequestOut(H(h), kRequest, kData, static_cast<uint16_t>(channel), size ? data : nullptr,
                                static_cast<uint32_t>(size));
}

uint32_t DigOutStimulator_GetNumberOfChannels(void* h, uint32_t* count) { return GetWord(h, kChannels, 0, count); }

uint32_t DigOutStimulator_GetGlobalRepeat(void* h, int channel, uint32_t* repeat)
{
    return GetWord(h, kGlobalRepeat, channel, repeat);
}

uint32_t DigOutStimulator_SetGlobalRepeat(void* h, int channel, uint32_t repeat)
{
    return SetWord(h, kGlobalRepeat, channel, repeat ? 1u : 0u);
}

uint32_t DigOutStimulator_GetStartTriggerSlope(void* h, int channel, uint32_t* slope)
{
    return GetWord(h, kStartSlope, channel, slope);
}

uint32_t DigOutStimulator_SetStartTriggerSlope(void* h, int channel, uint32_t slope)
{
    return SetWord(h, kStartSlope, channel, slope);
}

uint32_t DigOutStimulator_GetStopTriggerSlope(void* h, int channel, uint32_t* slope)
{
    return GetWord(h, kStopSlope, channel, slope);
}

uint32_t DigOutStimulator_SetStopTriggerSlope(void* h, int channel, uint32_t slope)
{
    return SetWord(h, kStopSlope, channel, slope);
}

uint32_t DigOutStimulator_PrepareChannelData(void* /*h*/, const int* values, const uint64_t* durations, int count,
                                             unsigned char** data, int* bytes, int** flatValues,
                                             uint64_t** flatDurations, int* flatCount)
{
    for (void* out : {static_cast<void*>(data), static_cast<void*>(flatValues), static_cast<void*>(flatDurations)})
        if (out)
            *static_cast<void**>(out) = nullptr;
    if (bytes)
        *bytes = 0;
    if (flatCount)
        *flatCount = 0;
    if (!bytes || count < 0 || (count > 0 && (!values || !durations)))
        return usbstatus::kBadArgument;

    uint32_t previewStatus = 0;
    if (flatValues && flatDurations && flatCount) {
        Preview preview;
        if (!preview.Build(values, durations, 0, count))
            previewStatus = usbstatus::kOutOfMemory;
        *flatValues = preview.values.items;
        *flatDurations = preview.durations.items;
        *flatCount = static_cast<int>(preview.values.size < preview.durations.size ? preview.values.size
                                                                                   : preview.durations.size);
    }

    Encoder encoder;
    const uint32_t st = encoder.Run(values, durations, count);
    if (data)
        *data = reinterpret_cast<unsigned char*>(encoder.words.items);
    else
        std::free(encoder.words.items);
    *bytes = static_cast<int>(encoder.words.size * 4);
    return st != 0 ? st : previewStatus;
}

void DigOutStimulator_FreePreparedData(unsigned char** data, int** flatValues, uint64_t** flatDurations)
{
    if (data) {
        std::free(*data);
        *data = nullptr;
    }
    if (flatValues) {
        std::free(*flatValues);
        *flatValues = nullptr;
    }
    if (flatDurations) {
        std::free(*flatDurations);
        *flatDurations = nullptr;
    }
}

} // extern "C"

CDigOutStimulatorFunction::CDigOutStimulatorFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CDigOutStimulatorFunction::~CDigOutStimulatorFunction() = default;

void CDigOutStimulatorFunction::ClearChannel(int channel)
{
    ThrowCUsbExceptionOnError(DigOutStimulator_ClearChannel(GetDeviceHandle(), channel));
}

void CDigOutStimulatorFunction::SendChannelData(int channel, unsigned char* data, int size)
{
    ThrowCUsbExceptionOnError(DigOutStimulator_SendChannelData(GetDeviceHandle(), channel, data, size));
}

int CDigOutStimulatorFunction::GetNumberOfChannels()
{
    uint32_t n = 0;
    ThrowCUsbExceptionOnError(DigOutStimulator_GetNumberOfChannels(GetDeviceHandle(), &n));
    return static_cast<int>(n);
}

bool CDigOutStimulatorFunction::GetGlobalRepeat(int channel)
{
    uint32_t w = 0;
    ThrowCUsbExceptionOnError(DigOutStimulator_GetGlobalRepeat(GetDeviceHandle(), channel, &w));
    return w != 0;
}

void CDigOutStimulatorFunction::SetGlobalRepeat(int channel, bool repeat)
{
    ThrowCUsbExceptionOnError(DigOutStimulator_SetGlobalRepeat(GetDeviceHandle(), channel, repeat ? 1u : 0u));
}

DigitalStimulatorTriggerSlopeEnum CDigOutStimulatorFunction::GetStartTriggerSlope(int channel)
{
    uint32_t w = 0;
    ThrowCUsbExceptionOnError(DigOutStimulator_GetStartTriggerSlope(GetDeviceHandle(), channel, &w));
    return static_cast<DigitalStimulatorTriggerSlopeEnum>(w);
}

void CDigOutStimulatorFunction::SetStartTriggerSlope(int channel, DigitalStimulatorTriggerSlopeEnum slope)
{
    ThrowCUsbExceptionOnError(
        DigOutStimulator_SetStartTriggerSlope(GetDeviceHandle(), channel, static_cast<uint32_t>(slope)));
}

DigitalStimulatorTriggerSlopeEnum CDigOutStimulatorFunction::GetStopTriggerSlope(int channel)
{
    uint32_t w = 0;
    ThrowCUsbExceptionOnError(DigOutStimulator_GetStopTriggerSlope(GetDeviceHandle(), channel, &w));
    return static_cast<DigitalStimulatorTriggerSlopeEnum>(w);
}

void CDigOutStimulatorFunction::SetStopTriggerSlope(int channel, DigitalStimulatorTriggerSlopeEnum slope)
{
    ThrowCUsbExceptionOnError(
        DigOutStimulator_SetStopTriggerSlope(GetDeviceHandle(), channel, static_cast<uint32_t>(slope)));
}

void CDigOutStimulatorFunction::PrepareChannelData(const int* values, const uint64_t* durations, int count,
                                                   unsigned char** data, int* bytes, int** flatValues,
                                                   uint64_t** flatDurations, int* flatCount)
{
    ThrowCUsbExceptionOnError(DigOutStimulator_PrepareChannelData(nullptr, values, durations, count, data, bytes,
                                                                  flatValues, flatDurations, flatCount));
}

void CDigOutStimulatorFunction::FreePreparedData(unsigned char** data, int** flatValues, uint64_t** flatDurations)
{
    DigOutStimulator_FreePreparedData(data, flatValues, flatDurations);
}
