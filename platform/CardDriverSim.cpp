#include "platform/CardDriverSim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
void Put64(uint8_t* p, uint64_t v)
{
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint64_t Get64(const uint8_t* p) { return Get32(p) | (uint64_t(Get32(p + 4)) << 32); }

const char kPrefix[] = "\\\\.\\Ovik_CardDevice";

} // namespace

CardDriverSim::~CardDriverSim() = default;

void CardDriverSim::AddCard(int number, const CardSpec& spec)
{
    std::lock_guard<std::mutex> g(m_);
    Card& c = cards_[number];
    c.spec = spec;
    c.segments.clear();
    const uint32_t n = std::min(spec.segmentCount, kMaxAddresses);
    for (uint32_t i = 0; i < n; ++i)
        c.segments.emplace_back(new uint16_t[kSegmentWords]());
}

void CardDriverSim::FailRequest(int number, uint32_t code, bool fail)
{
    std::lock_guard<std::mutex> g(m_);
    if (Card* c = CardOf(number))
        c->failing[code] = fail;
}

void CardDriverSim::RefuseEventAfter(int succeed)
{
    std::lock_guard<std::mutex> g(m_);
    eventsBeforeRefusal_ = succeed;
}

void CardDriverSim::SetFrameGenerator(int number, FrameGenerator generator)
{
    std::lock_guard<std::mutex> g(m_);
    if (Card* c = CardOf(number))
        c->generator = std::move(generator);
}

int CardDriverSim::FillSegment(int number)
{
    std::shared_ptr<AutoResetEvent> signal;
    int index = -1;
    {
        std::lock_guard<std::mutex> g(m_);
        Card* c = CardOf(number);
        if (!c || !c->sampling || c->segments.empty())
            return -1;
        if (c->fillIndex >= c->segments.size())
            c->fillIndex = 0;
        index = int(c->fillIndex++);
        const uint32_t channels = 1u << c->given.channelCode;
        const uint32_t frames = c->given.rate / 10;
        uint16_t* at = c->segments[size_t(index)].get();
        for (uint32_t f = 0; f < frames; ++f, at += channels) {
            const uint64_t frame = c->frames++;
            if (c->generator) {
                c->generator(frame, channels, at);
            } else {
                for (uint32_t ch = 0; ch < channels; ++ch)
                    at[ch] = uint16_t(frame * channels + ch);
            }
        }
        signal = c->dataEvent;
    }
    if (signal)
        signal->Set();
    return index;
}

void CardDriverSim::RaiseHardwareError(int number, uint32_t code)
{
    std::shared_ptr<AutoResetEvent> signal;
    {
        std::lock_guard<std::mutex> g(m_);
        Card* c = CardOf(number);
        if (!c)
            return;
        c->errorCode = code;
        signal = c->errorEvent;
    }
    if (signal)
        signal->Set();
}

bool CardDriverSim::Sampling(int number)
{
    std::lock_guard<std::mutex> g(m_);
    Card* c = CardOf(number);
    return c && c->sampling;
}

bool CardDriverSim::EventsRegistered(int number)
{
    std::lock_guard<std::mutex> g(m_);
    Card* c = CardOf(number);
    return c && (c->dataEvent || c->errorEvent);
}

int CardDriverSim::OpenFiles(int number)
{
    std::lock_guard<std::mutex> g(m_);
    Card* c = CardOf(number);
    return c ? c->openFiles : 0;
}

std::vector<uint32_t> CardDriverSim::Requests(int number)
{
    std::lock_guard<std::mutex> g(m_);
    Card* c = CardOf(number);
    return c ? c->requests : std::vector<uint32_t>{};
}

std::vector<CardDriverSim::Parameters> CardDriverSim::ParameterWrites(int number)
{
    std::lock_guard<std::mutex> g(m_);
    Card* c = CardOf(number);
    return c ? c->writes : std::vector<Parameters>{};
}

std::vector<std::pair<uint16_t, uint32_t>> CardDriverSim::DigitalOutputs(int number)
{
    std::lock_guard<std::mutex> g(m_);
    Card* c = CardOf(number);
    return c ? c->outputs : std::vector<std::pair<uint16_t, uint32_t>>{};
}

void CardDriverSim::ClearRequests(int number)
{
    std::lock_guard<std::mutex> g(m_);
    if (Card* c = CardOf(number)) {
        c->requests.clear();
        c->writes.clear();
        c->outputs.clear();
    }
}

const uint16_t* CardDriverSim::Segment(int number, uint32_t index)
{
    std::lock_guard<std::mutex> g(m_);
    Card* c = CardOf(number);
    return c && index < c->segments.size() ? c->segments[index].get() : nullptr;
}

CardDriverSim::Card* CardDriverSim::CardOf(int number)
{
    auto it = cards_.find(number);
    return it == cards_.end() ? nullptr : &it->second;
}

int CardDriverSim::CardNumberOf(const std::string& name, bool* list)
{
    const size_t n = sizeof kPrefix - 1;
    if (name.size() <= n || name.compare(0, n, kPrefix) != 0)
        return -1;
    size_t end = n;
    int number = 0;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9' && end - n < 2)
        number = number * 10 + (name[end++] - '0');
    if (end == n)
        return -1;
    const std::string rest = name.substr(end);
    if (rest.empty())
        *list = false;
    else if (rest == "\\List")
        *list = true;
    else
        return -1;
    return number;
}

CardDriver::File CardDriverSim::Open(const std::string& name)
{
    bool list = false;
    const int number = CardNumberOf(name, &list);
    std::lock_guard<std::mutex> g(m_);
    Card* c = CardOf(number);
    if (!c || !(list ? c->spec.listOpens : c->spec.deviceOpens))
        return kInvalidFile;
    const File f = nextFile_++;
    files_[f] = OpenFile{number, list};
    ++c->openFiles;
    return f;
}

void CardDriverSim::Close(File file)
{
    std::lock_guard<std::mutex> g(m_);
    auto it = files_.find(file);
    if (it == files_.end())
        return;
    if (Card* c = CardOf(it->second.card))
        --c->openFiles;
    files_.erase(it);
}

EventHandle CardDriverSim::CreateEvent()
{
    {
        std::lock_guard<std::mutex> g(m_);
        if (eventsBeforeRefusal_ == 0) {
            eventsBeforeRefusal_ = -1;
            return 0;
        }
        if (eventsBeforeRefusal_ > 0)
            --eventsBeforeRefusal_;
    }
    return EventCreate();
}

bool CardDriverSim::IoControl(File file, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                              uint32_t* returned)
{
    if (returned)
        *returned = 0;
    std::lock_guard<std::mutex> g(m_);
    auto f = files_.find(file);
    if (f == files_.end())
        return false;
    Card* c = CardOf(f->second.card);
    if (!c)
        return false;
    c->requests.push_back(code);
    // The list device only tells what card it is.
    if ((f->second.list && code != kGetCardInfo) || c->failing[code])
        return false;
    auto* o = static_cast<uint8_t*>(out);
    const auto* i = static_cast<const uint8_t*>(in);
    auto answered = [&](uint32_t bytes) {
        if (returned)
            *returned = bytes;
        return true;
    };
    switch (code) {
    case kGetMemInit: {
        if (!o || outLen < kMemInitSize)
            return false;
        std::memset(o, 0, kMemInitSize);
        Put32(o, c->spec.segmentCount);
        Put32(o + 4, c->spec.segmentDepth);
        for (size_t s = 0; s < c->segments.size(); ++s)
            Put64(o + 8 + 8 * s, uint64_t(reinterpret_cast<uintptr_t>(c->segments[s].get())));
        Put32(o + 1608, c->spec.eventRate);
        return answered(kMemInitSize);
    }
    case kSetDataEvent:
    case kSetErrorEvent: {
        if (!i || inLen < 8)
            return false;
        std::shared_ptr<AutoResetEvent> e = EventObject(Get64(i));
        if (!e)
            return false;
        (code == kSetDataEvent ? c->dataEvent : c->errorEvent) = std::move(e);
        return answered(0);
    }
    case kStart:
        c->sampling = true;
        c->fillIndex = 0;
        return answered(0);
    case kStop:
        c->sampling = false;
        return answered(0);
    case kGetErrorCode:
        if (!o || outLen < 4)
            return false;
        Put32(o, c->errorCode);
        return answered(4);
    case kSetDigitalOut:
        if (!i || inLen < 8)
            return false;
        c->outputs.emplace_back(uint16_t(i[0] | (i[1] << 8)), Get32(i + 4));
        return answered(0);
    case kRelease:
        c->sampling = false;
        c->dataEvent.reset();
        c->errorEvent.reset();
        return answered(0);
    case kSetParameters: {
        if (!i || inLen < 20)
            return false;
        const Parameters p{Get32(i), Get32(i + 4), Get32(i + 8), Get32(i + 12), Get32(i + 16)};
        c->writes.push_back(p);
        // The card samples 2 to 128 channels at up to 50000 per second.
        if (p.channelCode < 1 || p.channelCode > 7 || p.rate == 0 || p.rate > 50000 ||
            (1u << p.channelCode) > c->spec.channels)
            return false;
        c->given = p;
        return answered(0);
    }
    case kGetCardInfo:
        if (!o || outLen < 20)
            return false;
        std::memset(o, 0, 20);
        Put16(o, c->spec.vendor);
        Put16(o + 2, c->spec.product);
        std::memcpy(o + 4, c->spec.signatureValid ? "OVI*" : "OVIX", 4);
        Put16(o + 8, c->spec.model);
        Put16(o + 10, c->spec.revision);
        Put16(o + 12, c->spec.serial);
        Put16(o + 14, c->spec.channels);
        return answered(20);
    case kGetVersion:
        if (!o || outLen < 8)
            return false;
        std::memset(o, 0, 8);
        Put16(o, c->spec.driverMajor);
        Put16(o + 2, c->spec.driverMinor);
        return answered(8);
    case kGetMaxSegments:
        if (!o || outLen < 4)
            return false;
        Put32(o, c->spec.maxSegments);
        return answered(4);
    default:
        return false;
    }
}

} // namespace platform
