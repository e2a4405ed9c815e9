#include "usblib/families/OvikCardContext.h"

#include "usblib/UsbBytes.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace ovikcard {

namespace {

platform::CardDriverNone g_none;
std::atomic<platform::CardDriver*> g_driver{nullptr};

const int kRangeMicroVolt[4] = {4096000, 2048000, 819200, 409600};
const int kSampleRates[10] = {50000, 40000, 32000, 25000, 20000, 10000, 5000, 4000, 2000, 1000};

int RangeMicroVolt(int64_t index) { return index >= 0 && index < 4 ? kRangeMicroVolt[index] : -1; }
int RangeMilliVolt(int64_t index)
{
    const int uv = RangeMicroVolt(index);
    return uv < 0 ? -1 : (uv + 500) / 1000;
}

template <typename T>
void Out(T* p, T v)
{
    if (p)
        *p = v;
}

// Card info through an already opened file; true when valid (call done, signature matches).
bool ReadInfo(platform::CardDriver::File f, SOvik_CardInfo* info)
{
    uint8_t raw[20] = {};
    uint32_t got = 0;
    if (f == platform::CardDriver::kInvalidFile ||
        !Driver().IoControl(f, kGetCardInfo, nullptr, 0, raw, sizeof raw, &got) || got < sizeof raw ||
        std::memcmp(raw + 4, "OVI*", 4) != 0)
        return false;
    info->VendorId = usbbytes::Le16(raw);
    info->ProductId = usbbytes::Le16(raw + 2);
    std::memcpy(info->Signature, raw + 4, 4);
    info->Model = usbbytes::Le16(raw + 8);
    info->Revision = usbbytes::Le16(raw + 10);
    info->SerialNumber = usbbytes::Le16(raw + 12);
    info->Channels = usbbytes::Le16(raw + 14);
    std::memcpy(info->Unused, raw + 16, 4);
    return true;
}

bool Is16Bit(OvikCardContext* card)
{
    SOvik_CardInfo info{};
    return Ovik_Card_GetCardInfo(card, &info) == 1 && info.Revision >= 4;
}

uint32_t HardwareChannels(OvikCardContext* card)
{
    SOvik_CardInfo info{};
    return Ovik_Card_GetCardInfo(card, &info) == 1 ? info.Channels : 64;
}

uint32_t SetAndWrite(OvikCardContext* card, const char* text)
{
    return Ovik_Card_WriteParametersToOvikCard(card, text) ? 0 : 1;
}

// The memory layout into `buffer` (EventRate cleared first), checked.
uint32_t ReadMemInit(OvikCardContext* card, tag_MemInit* buffer)
{
    buffer->EventRate = 0;
    uint8_t raw[sizeof(tag_MemInit)] = {};
    uint32_t got = 0;
    const platform::CardDriver::File f = card->driver;
    if (f == platform::CardDriver::kInvalidFile ||
        !Driver().IoControl(f, kGetMemInit, nullptr, 0, raw, sizeof raw, &got) || got < sizeof raw) {
        Report(card, "Failed to get MemInit structure.", 2);
        return kNoMemInit;
    }
    buffer->SegmentCount = usbbytes::Le32(raw);
    buffer->SegmentDepth = usbbytes::Le32(raw + 4);
    for (uint32_t i = 0; i < kMaxSegments; ++i) {
        const uint8_t* at = raw + 8 + 8 * i;
        buffer->SegmentAddress[i] = usbbytes::Le32(at) | (uint64_t(usbbytes::Le32(at + 4)) << 32);
    }
    buffer->EventRate = usbbytes::Le32(raw + 1608);
    buffer->Unused = usbbytes::Le32(raw + 1612);
    // A ring longer than the address table would send the data path past its end.
    if (buffer->SegmentCount == 0 || buffer->SegmentDepth == 0 || buffer->EventRate == 0 ||
        buffer->SegmentCount > kMaxSegments) {
        Report(card, "Error in MemInit structure. Was another driver already installed?", 2);
        return kBadMemInit;
    }
    return 0;
}

void CloseDevice(OvikCardContext* card)
{
    const platform::CardDriver::File f = card->driver.exchange(platform::CardDriver::kInvalidFile);
    if (f != platform::CardDriver::kInvalidFile) {
        Driver().IoControl(f, kRelease, nullptr, 0, nullptr, 0, nullptr);
        Driver().Close(f);
    }
}

bool Loaded(OvikCardContext* card)
{
    return card->driver != platform::CardDriver::kInvalidFile || card->dataEvent || card->errorEvent ||
           card->bufferEvent || card->dataWorker.Started() || card->errorWorker.Started() ||
           card->bufferWorker.Started();
}

uint32_t Fail(OvikCardContext* card, uint32_t result)
{
    // Nothing of a failed load stays: a card that cannot be used is not connected.
    Ovik_Card_CloseDriver(card);
    return result;
}

bool RegisterEvent(OvikCardContext* card, uint32_t code, platform::EventHandle h)
{
    uint8_t in[8];
    usbbytes::Put32(in, uint32_t(h));
    usbbytes::Put32(in + 4, uint32_t(h >> 32));
    return Io(card, code, in, sizeof in, nullptr, 0);
}

} // namespace

void SetDriver(platform::CardDriver* driver) { g_driver.store(driver); }

platform::CardDriver& Driver()
{
    platform::CardDriver* d = g_driver.load();
    return d ? *d : g_none;
}

void Report(OvikCardContext* card, const char* text, int level) { dev_DacqPostMessage(card->record, text, level); }

bool Io(OvikCardContext* card, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen)
{
    const platform::CardDriver::File f = card->driver;
    uint32_t got = 0;
    return f != platform::CardDriver::kInvalidFile && Driver().IoControl(f, code, in, inLen, out, outLen, &got) &&
           got >= outLen;
}

bool WriteParameters(OvikCardContext* card)
{
    uint8_t in[20];
    usbbytes::Put32(in, card->rate);
    usbbytes::Put32(in + 4, card->channelCode);
    usbbytes::Put32(in + 8, card->rangeIndex);
    usbbytes::Put32(in + 12, card->digitalIn);
    usbbytes::Put32(in + 16, card->fifth);
    return Io(card, kSetParameters, in, sizeof in, nullptr, 0);
}

} // namespace ovikcard

using namespace ovikcard;

// ---- life cycle and driver ----------------------------------------------------------

OvikCardContext* Ovik_Card_Create(void* acquisitionRecord)
{
    auto* card = new (std::nothrow) OvikCardContext;
    if (!card)
        return nullptr;
    card->record = acquisitionRecord ? acquisitionRecord : DacqCreate();
    card->ownsRecord = !acquisitionRecord;
    if (!card->record) {
        delete card;
        return nullptr;
    }
    return card;
}

void Ovik_Card_Destroy(OvikCardContext* card)
{
    if (!card)
        return;
    Ovik_Card_CloseDriver(card);
    // A worker still on its way out finds no record rather than a freed one.
    void* record = card->record.exchange(nullptr);
    if (card->ownsRecord)
        DacqDestroy(record);
    Release(card);
}

uint32_t Ovik_Card_Init(OvikCardContext* card, CBlockThresholdHandler channelBlock, CBlockDataHandler data,
                        CBlockMessageHandler message, void* user)
{
    if (card)
        DacqInit(card->record, user, channelBlock, data, message);
    return 0;
}

uint32_t Ovik_Card_LoadDriver(OvikCardContext* card)
{
    if (!card)
        return kNoDriver;
    const std::string name = card->deviceName;
    return Ovik_Card_LoadDriverFilename(card, name.c_str());
}

uint32_t Ovik_Card_LoadDriverFilename(OvikCardContext* card, const char* deviceName)
{
    if (!card)
        return kNoDriver;
    // The old driver's events and threads would be lost otherwise.
    if (Loaded(card))
        Ovik_Card_CloseDriver(card);
    // The name field holds 259 characters; a longer name is refused rather than cut to another device's.
    if (!deviceName || std::strlen(deviceName) >= kDeviceNameSize) {
        Report(card, "Could not load driver.", 2);
        return kNoDriver;
    }
    std::snprintf(card->deviceName, sizeof card->deviceName, "%s", deviceName);
    card->driver = Driver().Open(card->deviceName);
    return Ovik_Card_LoadDriverCont(card);
}

uint32_t Ovik_Card_LoadDriverFromSerialNumber(OvikCardContext* card, const char* serialNumber)
{
    if (!card)
        return kNoDriver;
    char name[kDeviceNameSize] = {};
    if (serialNumber && serialNumber[0] && Ovik_Card_GetFileNameFromSerialNumber(serialNumber, name, sizeof name) == 0)
        return Ovik_Card_LoadDriverFilename(card, name);
    return Ovik_Card_LoadDriver(card);
}

uint32_t Ovik_Card_LoadDriverCont(OvikCardContext* card)
{
    if (!card)
        return kNoDriver;
    if (card->dataEvent || card->errorEvent || card->bufferEvent || card->dataWorker.Started() ||
        card->errorWorker.Started() || card->bufferWorker.Started())
        StopWorkers(card); // loaded already: the device stays, its events and threads are made anew
    if (card->driver == platform::CardDriver::kInvalidFile) {
        Report(card, "Could not load driver.", 2);
        return Fail(card, kNoDriver);
    }
    if (!Io(card, kStop, nullptr, 0, nullptr, 0))
        Report(card, "Failed to stop sampling.", 1);
    if (!card->layout) {
        card->layout.reset(new (std::nothrow) tag_MemInit());
        if (!card->layout) {
            Report(card, "Failed to get MemInit structure.", 2);
            return Fail(card, kNoMemInit);
        }
    }
    if (const uint32_t st = ReadMemInit(card, card->layout.get()))
        return Fail(card, st);
    uint8_t version[8] = {};
    if (Io(card, kGetVersion, nullptr, 0, version, sizeof version)) {
        card->major = usbbytes::Le16(version);
        card->minor = usbbytes::Le16(version + 2);
    } else {
        Report(card, "Unsupported driver version, contact OVIK.", 2);
        card->major = 1;
        card->minor = 0;
    }
    Ovik_Card_ChannelsFromDriver(card);
    Ovik_Card_ResolutionFromDriver(card);

    card->dataEvent = Driver().CreateEvent();
    if (!card->dataEvent) {
        Report(card, "Cannot create DataAvailable event.", 2);
        return Fail(card, kNoDataEvent);
    }
    if (!RegisterEvent(card, kSetDataEvent, card->dataEvent)) {
        Report(card, "Failed to register DataAvailable event.", 2);
        return Fail(card, kDataEventRefused);
    }
    card->stop = 0;
    card->bufferStop = 0;
    card->bufferEvent = Driver().CreateEvent();
    StartWorkers(card);

    card->errorEvent = Driver().CreateEvent();
    if (!card->errorEvent) {
        Report(card, "Cannot create HardwareError event.", 2);
        return Fail(card, kNoErrorEvent);
    }
    if (!RegisterEvent(card, kSetErrorEvent, card->errorEvent)) {
        Report(card, "Failed to register HardwareError event.", 2);
        return Fail(card, kErrorEventRefused);
    }
    StartErrorWorker(card);
    return kLoaded;
}

void Ovik_Card_CloseDriver(OvikCardContext* card)
{
    if (!card)
        return;
    std::unique_lock<std::mutex> closing(card->closeLock, std::defer_lock);
    const std::thread::id self = std::this_thread::get_id();
    const bool onWorker = self == card->dataWorker.thread.get_id() || self == card->errorWorker.thread.get_id() ||
                          self == card->bufferWorker.thread.get_id();
    if (onWorker) {
        if (!closing.try_lock())
            return; // another close is under way and waits for this thread
    } else {
        closing.lock();
    }
    {
        // A worker's callback may destroy the context while this close waits for it.
        std::lock_guard<std::mutex> g(card->lifeLock);
        ++card->liveWorkers;
    }
    StopWorkers(card);
    CloseDevice(card);
    card->layout.reset();
    closing.unlock();
    bool free = false;
    {
        std::lock_guard<std::mutex> g(card->lifeLock);
        free = --card->liveWorkers == 0 && card->destroyPending;
    }
    if (free)
        delete card;
}

void Ovik_Card_Disconnect(OvikCardContext* card) { Ovik_Card_CloseDriver(card); }

int Ovik_Card_IsConnected(OvikCardContext* card) { return card && card->dataEvent ? 1 : 0; }

int Ovik_Card_ScanDevices(OvikCardListEntry* entries)
{
    if (!entries)
        return 0;
    int found = 0;
    for (int n = 0; n < kOvikCardScanEntries; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "\\\\.\\Ovik_CardDevice%d\\List", n);
        const platform::CardDriver::File f = Driver().Open(name);
        if (f == platform::CardDriver::kInvalidFile)
            continue;
        SOvik_CardInfo info{};
        if (ReadInfo(f, &info)) {
            OvikCardListEntry& e = entries[found++];
            std::memset(&e, 0, sizeof e);
            e.VendorId = info.VendorId;
            e.ProductId = info.ProductId;
            e.Model = char('A' + (info.Model & 0xFF));
            e.Revision = char('A' + (info.Revision & 0xFF));
            std::snprintf(e.Text, sizeof e.Text, "Serial Number: %hu, Revision: %c", info.SerialNumber, e.Revision);
            std::snprintf(e.SerialNumber, sizeof e.SerialNumber, "%d", int(info.SerialNumber));
            std::snprintf(e.DeviceName, sizeof e.DeviceName, "\\\\.\\Ovik_CardDevice%d", n);
            e.DeviceNumber = n;
        }
        Driver().Close(f);
    }
    return found;
}

uint32_t Ovik_Card_GetFileNameFromSerialNumber(const char* serialNumber, char* destination, uint32_t size)
{
    if (!serialNumber)
        return 2;
    OvikCardListEntry entries[kOvikCardScanEntries];
    const int n = Ovik_Card_ScanDevices(entries);
    for (int i = 0; i < n; ++i) {
        if (std::strncmp(entries[i].SerialNumber, serialNumber, sizeof entries[i].SerialNumber) != 0 ||
            std::strlen(serialNumber) >= sizeof entries[i].SerialNumber)
            continue;
        if (destination && size > 0)
            std::snprintf(destination, size, "%s", entries[i].DeviceName);
        return 0;
    }
    return 2;
}

int Ovik_Card_GetCardInfo(OvikCardContext* card, SOvik_CardInfo* info)
{
    SOvik_CardInfo local{};
    if (!card)
        return 0;
    return ReadInfo(card->driver, info ? info : &local) ? 1 : 0;
}

uint32_t Ovik_Card_GetMemInit(OvikCardContext* card, tag_MemInit* layout)
{
    if (!card)
        return kNoMemInit;
    tag_MemInit local{};
    tag_MemInit* buffer = card->layout ? card->layout.get() : &local;
    const uint32_t st = ReadMemInit(card, buffer);
    if (st == 0 && layout)
        *layout = *buffer;
    return st;
}

uint32_t Ovik_Card_GetMaxNumberOfSegments(OvikCardContext* card, uint32_t* segments)
{
    uint8_t raw[4] = {};
    if (!card || !Io(card, kGetMaxSegments, nullptr, 0, raw, sizeof raw)) {
        Out(segments, 40u);
        return 0;
    }
    Out(segments, usbbytes::Le32(raw));
    return 1;
}

uint32_t Ovik_Card_GetVersion(OvikCardContext* card, uint32_t* major, uint32_t* minor)
{
    if (!card)
        return 0;
    Out(major, card->major);
    Out(minor, card->minor);
    return card->minor;
}

uint32_t Ovik_Card_GetVersionWithSuffix(OvikCardContext* card, uint32_t* major, uint32_t* minor, char* suffix)
{
    if (!card)
        return 0;
    char s = ' ';
    if (card->layout) {
        const uint32_t depth = card->layout->SegmentDepth;
        s = depth == 79 ? '5' : depth == 313 ? '7' : '6';
    }
    Out(suffix, s);
    return Ovik_Card_GetVersion(card, major, minor);
}

uint32_t Ovik_Card_WriteParametersToOvikCard(OvikCardContext* card, const char* failureText)
{
    if (!card)
        return 0;
    if (WriteParameters(card))
        return 1;
    if (failureText)
        Report(card, failureText, 3);
    return 0;
}

// ---- settings ---------------------------------------------------------------------

uint32_t Ovik_Card_SetSamplerate(OvikCardContext* card, uint32_t rate)
{
    if (!card)
        return 1;
    card->rate = rate;
    return SetAndWrite(card, "Failed to set sampling rate.");
}

uint32_t Ovik_Card_SetNumberOfChannels(OvikCardContext* card, uint32_t count)
{
    if (!card)
        return 1;
    // The count is kept only with its channel code: a refused count would
    // describe frames the card does not send.
    if (count > HardwareChannels(card))
        return 1;
    uint32_t code = 0;
    for (uint32_t c = 1; c <= 7; ++c)
        if (count == (1u << c))
            code = c;
    if (code == 0) {
        Report(card, "Requested channel number is not supported.", 4);
        return 1;
    }
    card->channelCount = count;
    card->channelCode = code;
    return SetAndWrite(card, "Failed to set channel number.");
}

uint32_t Ovik_Card_SetVoltageRangeByIndex(OvikCardContext* card, uint32_t index)
{
    if (!card)
        return 1;
    card->rangeIndex = index;
    return SetAndWrite(card, "Failed to set Attenuation");
}

uint32_t Ovik_Card_SetVoltageRangeInMicroVolt(OvikCardContext* card, int microvolts)
{
    for (uint32_t i = 0; i < 4; ++i)
        if (kRangeMicroVolt[i] == microvolts)
            return Ovik_Card_SetVoltageRangeByIndex(card, i);
    return 1;
}

uint32_t Ovik_Card_EnableDigitalIn(OvikCardContext* card, int on)
{
    if (!card)
        return 1;
    card->digitalIn = on ? 1 : 0;
    return SetAndWrite(card, "Failed to set DigIf");
}

uint32_t Ovik_Card_SetTriggerMaskValue(OvikCardContext* card, uint32_t mask, uint32_t value)
{
    if (!card)
        return 0;
    card->triggerMask = mask;
    card->triggerValue = value;
    Ovik_Card_EnableDigitalIn(card, mask != 0);
    return 0;
}

uint32_t Ovik_Card_SetTriggerPeriod(OvikCardContext* card, uint32_t frames)
{
    if (card)
        card->triggerPeriod = frames;
    return 0;
}

// ---- queries ----------------------------------------------------------------------

uint32_t Ovik_Card_GetSamplerate(OvikCardContext* card, uint32_t* rate)
{
    if (card)
        Out(rate, card->rate.load());
    return 0;
}

uint32_t Ovik_Card_GetNumberOfChannels(OvikCardContext* card) { return card ? 1u << (card->channelCode & 31) : 0; }

uint32_t Ovik_Card_GetChannelsInBlock(OvikCardContext* card, uint32_t* count)
{
    if (card)
        Out(count, card->channelCount.load());
    return 0;
}

uint32_t Ovik_Card_GetChannelLayout(OvikCardContext* card, uint32_t* analog, uint32_t* digital, uint32_t* checksum,
                                    uint32_t* timestamp, uint32_t* channels)
{
    if (!card)
        return 0;
    const uint32_t count = card->channelCount, dig = card->digitalIn == 1 ? 1 : 0;
    Out(analog, count > dig ? count - dig : 0u); // no count yet: no analog channels, not a wrapped one
    Out(digital, dig);
    Out(checksum, 0u);
    Out(timestamp, 0u);
    Out(channels, count);
    return 0;
}

uint32_t Ovik_Card_ChannelsFromDriver(OvikCardContext* card) { return card ? HardwareChannels(card) : 64; }

uint32_t Ovik_Card_HWInfo_GetNumberOfChannels(OvikCardContext* card) { return Ovik_Card_ChannelsFromDriver(card); }

uint32_t Ovik_Card_ResolutionFromDriver(OvikCardContext* card)
{
    if (!card)
        return 12;
    card->resolution = Is16Bit(card) ? 16 : 12;
    return card->resolution;
}

uint32_t Ovik_Card_GetDataFormat(OvikCardContext* card, uint32_t, int, int* bits)
{
    Out(bits, card && Is16Bit(card) ? 16 : 12);
    return 0;
}

uint32_t Ovik_Card_GetNumberOfDataBits(OvikCardContext* card, uint32_t, int, int* bits)
{
    Out(bits, card && Is16Bit(card) ? 14 : 12);
    return 0;
}

uint32_t Ovik_Card_GetAdcDataFormat(OvikCardContext* card, uint32_t* bits)
{
    if (card)
        Out(bits, uint32_t(card->resolution));
    return 0;
}

uint32_t Ovik_Card_GetAdcZero(OvikCardContext* card, uint32_t, int, int* zero)
{
    if (card) // no resolution read yet: no zero either
        Out(zero, card->resolution ? 1 << (card->resolution - 1) : 0);
    return 0;
}

uint32_t Ovik_Card_GetAnalogValueUnit(OvikCardContext*, uint32_t, int, int* unit)
{
    Out(unit, 1);
    return 0;
}

uint32_t Ovik_Card_GetGain(OvikCardContext*, uint32_t* gain)
{
    Out(gain, 0u);
    return 0;
}

uint32_t Ovik_Card_GetVoltageRangeIndex(OvikCardContext* card, uint32_t* index)
{
    if (card)
        Out(index, card->rangeIndex.load());
    return 0;
}

uint32_t Ovik_Card_GetVoltageRangeInMicroVolt(OvikCardContext* card, int* microvolts)
{
    if (card)
        Out(microvolts, RangeMicroVolt(card->rangeIndex));
    return 0;
}

uint32_t Ovik_Card_GetVoltageRangeInMilliVolt(OvikCardContext* card, int* millivolts)
{
    if (card)
        Out(millivolts, RangeMilliVolt(card->rangeIndex));
    return 0;
}

uint32_t Ovik_Card_HWInfo_GetVoltageRangeInMicroVoltByIndex(OvikCardContext*, int index, int* microvolts)
{
    Out(microvolts, RangeMicroVolt(index));
    return 0;
}

uint32_t Ovik_Card_HWInfo_GetVoltageRangeInMilliVoltByIndex(OvikCardContext*, int index, int* millivolts)
{
    Out(millivolts, RangeMilliVolt(index));
    return 0;
}

uint32_t Ovik_Card_GetSampleRateByIndex(OvikCardContext*, uint32_t index, int* rate)
{
    Out(rate, index < 10 ? kSampleRates[index] : -1);
    return 0;
}

uint32_t Ovik_Card_GetHardwareMaxRange(OvikCardContext* card, uint32_t, int, int* value, int* exponent)
{
    if (card)
        Out(value, RangeMicroVolt(card->rangeIndex));
    Out(exponent, 6);
    return 0;
}

uint32_t Ovik_Card_GetHardwareMinRange(OvikCardContext* card, uint32_t, int, int* value, int* exponent)
{
    if (card)
        Out(value, -RangeMicroVolt(card->rangeIndex));
    Out(exponent, 6);
    return 0;
}

uint32_t Ovik_Card_GetResolutionPerDigit(OvikCardContext* card, uint32_t stream, int channelKind, int* value,
                                         int* exponent)
{
    int format = 12;
    Ovik_Card_GetDataFormat(card, stream, channelKind, &format);
    if (card)
        Out(value, RangeMicroVolt(card->rangeIndex) / (1 << (format - 1)));
    Out(exponent, 6);
    return 0;
}

uint32_t Ovik_Card_GetDeviceId(OvikCardContext* card, DeviceId* id)
{
    SOvik_CardInfo info{};
    if (!card || Ovik_Card_GetCardInfo(card, &info) != 1)
        return 0xFFFFFFFF;
    if (id)
        *id = DeviceId(info.VendorId, info.ProductId, 0, OvikBusPciCard);
    return 0;
}
