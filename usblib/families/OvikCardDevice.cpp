/*
 * Forwards the calls of the acquisition device interface to the card functions, which act on the
 * one context held in Card. The constructor creates that context on the device's acquisition
 * record, Connect looks up the serial number and loads the driver, and after SendStartDacq the
 * card's own threads deliver the data. Some methods raise an exception on an error status, some
 * return the status, and some drop it and rely on a value set beforehand. Card functions differ in
 * whether 0 or 1 means success, so a comparison has to fit the function it tests.
 */
#include "usblib/families/OvikCardDevice.h"

#include "usblib/UsbStatus.h"

#include <cstdio>

namespace {
// Connect returns this code both for a serial number that is not found and for a driver load that
// fails.
constexpr uint32_t kNoSuchCard = 0xA0100002; // "Device with this Serial Number not found"
const char kIdent[] = "Ovik_Card";
} // namespace

// The caller owns the returned device. Exceptions of the constructor pass through to the caller.
CRiviviDevice* dev_NewOvikCardDevice() { return new COvik_CardDevice; }

// ---- hardware information -------------------------------------------------------------

uint32_t COvik_CardDevice::CHWInfo_Ovik_CardDevice::GetNumberOfAnalogChannels(unsigned int& n)
{
    n = Ovik_Card_HWInfo_GetNumberOfChannels(Device->Card);
    return 0;
}

uint32_t COvik_CardDevice::CHWInfo_Ovik_CardDevice::GetNumberOfDigitalChannels(unsigned int& n)
{
    n = 1;
    return 0;
}

int COvik_CardDevice::CHWInfo_Ovik_CardDevice::GetVoltageRangeInMilliVoltByIndex(int index)
{
    // The status is dropped, so -1 is what the caller sees when the card function writes no range
    // for this index.
    int mv = -1;
    Ovik_Card_HWInfo_GetVoltageRangeInMilliVoltByIndex(Device->Card, index, &mv);
    return mv;
}

int COvik_CardDevice::CHWInfo_Ovik_CardDevice::GetVoltageRangeInMicroVoltByIndex(int index)
{
    int uv = -1;
    Ovik_Card_HWInfo_GetVoltageRangeInMicroVoltByIndex(Device->Card, index, &uv);
    return uv;
}

int COvik_CardDevice::CHWInfo_Ovik_CardDevice::GetSampleRateByIndex(int index)
{
    // A negative index reaches the card function as a very large one: -1 becomes 4294967295.
    int rate = -1;
    Ovik_Card_GetSampleRateByIndex(Device->Card, uint32_t(index), &rate);
    return rate;
}

// ---- the device ----------------------------------------------------------------------

COvik_CardDevice::COvik_CardDevice() : Card(Ovik_Card_Create(BlockObject()))
{
    if (!Card)
        throw CUsbException(int(usbstatus::kOutOfMemory), "Out of memory");
    // The destructor does not run for an object whose constructor throws, so the context has to be
    // freed here or it would leak.
    try {
        SetHWInfo(new CHWInfo_Ovik_CardDevice(this));
    } catch (...) {
        Destroy();
        throw;
    }
}

COvik_CardDevice::~COvik_CardDevice() { Destroy(); }

void COvik_CardDevice::Destroy()
{
    // The pointer is cleared after the call because the destructor calls Destroy again after an
    // explicit one; the second call then passes null and not a freed context.
    Ovik_Card_Destroy(Card);
    Card = nullptr;
}

bool COvik_CardDevice::IsConnected() const { return Ovik_Card_IsConnected(Card) != 0; }

uint32_t COvik_CardDevice::Connect(const COvikUsbListEntry& entry, uint32_t)
{
    // An entry of a card that is not there must not bind whatever card is device 0.
    if (!entry.SerialNumber.empty() &&
        Ovik_Card_GetFileNameFromSerialNumber(entry.SerialNumber.c_str(), nullptr, 0) != 0)
        return kNoSuchCard;
    if (!LoadDriverFromSerialNumber(entry.SerialNumber))
        return kNoSuchCard;
    // Stored only after the load has succeeded, so a refused Connect leaves the earlier entry in
    // place.
    SetUsbListEntry(entry);
    return 0;
}

// The 2 lands in the unnamed second parameter of the overload above, which does not read it.
uint32_t COvik_CardDevice::Connect(const COvikUsbListEntry& entry) { return Connect(entry, 2); }

// Closes the driver but keeps the context, so the same device object can be connected again. The
// stored list entry is not cleared here.
void COvik_CardDevice::Disconnect() { Ovik_Card_CloseDriver(Card); }

uint32_t COvik_CardDevice::CypressFiforeset(int) { return 0; }

uint32_t COvik_CardDevice::GetIdent(std::string& ident) const
{
    ident = kIdent;
    return 0;
}

DriverVersion_t COvik_CardDevice::GetVersion(CFirmwareDestination) { return GetVersion(); }

DriverVersion_t COvik_CardDevice::GetVersion()
{
    uint32_t major = 0, minor = 0;
    Ovik_Card_GetVersion(Card, &major, &minor);
    DriverVersion_t v;
    // Packs major into the upper and minor into the lower 16 bits: version 2.5 gives 2 * 65536 + 5
    // = 131077. Minor has to stay below 65536, or it would carry into major.
    v.AddVersion(major * 65536 + minor, 0, CFirmwareDestination(0), kIdent);
    return v;
}

uint32_t COvik_CardDevice::GetVersionInfo(std::string& version, std::string& info)
{
    // Version and card info are fetched separately: when the card info cannot be read, version is
    // already set, info is left as it was and the result is 0. The result 1 means that both
    // strings are filled.
    uint32_t major = 0, minor = 0;
    Ovik_Card_GetVersion(Card, &major, &minor);
    char text[32];
    // Minor is padded to two digits, so 2 and 5 give "2.05". Two full 32-bit numbers with the
    // point take 21 characters, which fits the buffer.
    std::snprintf(text, sizeof text, "%u.%02u", major, minor);
    version = text;
    SOvik_CardInfo card{};
    if (Ovik_Card_GetCardInfo(Card, &card) != 1)
        return 0;
    // The low byte of the revision counts up from 'A': model 7 with revision 2 gives "7, C".
    std::snprintf(text, sizeof text, "%u, %c", unsigned(card.Model), char('A' + (card.Revision & 0xFF)));
    info = text;
    return 1;
}

uint32_t COvik_CardDevice::GetDeviceId(DeviceId& id) { return Ovik_Card_GetDeviceId(Card, &id); }

void COvik_CardDevice::SetSamplerate(unsigned int rate, unsigned int, unsigned int)
{
    // The factor and the stream are not used. The rate also sets the segment size in the data
    // path, which takes a tenth of a second per segment: 50000 gives 5000 frames.
    ThrowCUsbExceptionOnError(Ovik_Card_SetSamplerate(Card, rate));
}

unsigned int COvik_CardDevice::GetSamplerate(unsigned int)
{
    uint32_t rate = 0;
    ThrowCUsbExceptionOnError(Ovik_Card_GetSamplerate(Card, &rate));
    return rate;
}

unsigned int COvik_CardDevice::GetEnumerationSpeed() { return 1; }

uint32_t COvik_CardDevice::GetMaxSamplingFrequency(unsigned int& hz, unsigned int)
{
    // A fixed ceiling for any index, equal to the rate a new context starts with.
    hz = 50000;
    return 0;
}

unsigned int COvik_CardDevice::GetChannelsInBlock(unsigned int)
{
    uint32_t count = 0;
    ThrowCUsbExceptionOnError(Ovik_Card_GetChannelsInBlock(Card, &count));
    return count;
}

uint32_t COvik_CardDevice::GetChannelLayout(unsigned int& analog, unsigned int& digital, unsigned int& checksum,
                                            unsigned int& timestamp, unsigned int& channelsInBlock, unsigned int)
{
    return Ovik_Card_GetChannelLayout(Card, &analog, &digital, &checksum, &timestamp, &channelsInBlock);
}

void COvik_CardDevice::SetVoltageRangeByIndex(unsigned int rangeIndex, unsigned int)
{
    ThrowCUsbExceptionOnError(Ovik_Card_SetVoltageRangeByIndex(Card, rangeIndex));
}

void COvik_CardDevice::SetVoltageRangeInMicroVolt(int microvolts, unsigned int)
{
    ThrowCUsbExceptionOnError(Ovik_Card_SetVoltageRangeInMicroVolt(Card, microvolts));
}

unsigned int COvik_CardDevice::GetVoltageRangeIndex(unsigned int)
{
    uint32_t index = 0;
    ThrowCUsbExceptionOnError(Ovik_Card_GetVoltageRangeIndex(Card, &index));
    return index;
}

int COvik_CardDevice::GetVoltageRangeInMicroVolt(unsigned int)
{
    int uv = -1;
    ThrowCUsbExceptionOnError(Ovik_Card_GetVoltageRangeInMicroVolt(Card, &uv));
    return uv;
}

uint32_t COvik_CardDevice::GetAnalogValueUnit(unsigned int, DacqGroupChannelEnum, AnalogUnitEnum& unit)
{
    unit = AnalogUnitEnum(1);
    return 0;
}

uint32_t COvik_CardDevice::GetResolutionPerDigit(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                                 int& exponent)
{
    return Ovik_Card_GetResolutionPerDigit(Card, stream, int(group), &mantissa, &exponent);
}

uint32_t COvik_CardDevice::GetNumberOfDataBits(unsigned int stream, DacqGroupChannelEnum group, int& bits)
{
    // The result is 0 whatever the card function returns, so bits keeps the caller's value if that
    // function does not write it. GetAdcZero and GetDataFormat work the same way, while the
    // hardware range getters return the card's status.
    Ovik_Card_GetNumberOfDataBits(Card, stream, int(group), &bits);
    return 0;
}

uint32_t COvik_CardDevice::GetAdcZero(unsigned int stream, DacqGroupChannelEnum group, int& zero)
{
    Ovik_Card_GetAdcZero(Card, stream, int(group), &zero);
    return 0;
}

uint32_t COvik_CardDevice::GetHardwareMinRange(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                               int& exponent)
{
    return Ovik_Card_GetHardwareMinRange(Card, stream, int(group), &mantissa, &exponent);
}

uint32_t COvik_CardDevice::GetHardwareMaxRange(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                               int& exponent)
{
    return Ovik_Card_GetHardwareMaxRange(Card, stream, int(group), &mantissa, &exponent);
}

uint32_t COvik_CardDevice::GetDataFormat(unsigned int stream, DacqGroupChannelEnum group, int& bits)
{
    Ovik_Card_GetDataFormat(Card, stream, int(group), &bits);
    return 0;
}

int COvik_CardDevice::GetVoltageRangeInMilliVolt(unsigned int)
{
    int mv = -1;
    ThrowCUsbExceptionOnError(Ovik_Card_GetVoltageRangeInMilliVolt(Card, &mv));
    return mv;
}

unsigned int COvik_CardDevice::GetAdcDataFormat(unsigned int)
{
    // No exception is raised here, unlike in the voltage range getters: 0 is returned if the card
    // function writes nothing.
    uint32_t bits = 0;
    Ovik_Card_GetAdcDataFormat(Card, &bits);
    return bits;
}

// Can be called while sampling runs, since the card function stops the card first, waits 50 ms and
// clears the buffers before it writes the parameters and starts. With a trigger mask set it waits
// another 50 ms afterwards. The result is 1 when the parameters or the start are refused, or when
// Card is null after Destroy.
uint32_t COvik_CardDevice::SendStartDacq(int) { return Ovik_Card_SendStart(Card); }

uint32_t COvik_CardDevice::SendStopDacq(int)
{
    // A failed stop shows up only as a reported message, because the card function itself returns
    // 0 in that case too. The worker threads stay alive and wait for the next event.
    Ovik_Card_SendStop(Card);
    return 0;
}

// The card's threads run from the load on: there is no host loop to start.
uint32_t COvik_CardDevice::StartLoop(int, int, int, int, unsigned int) { return 0; }
// Does not end the card's threads, which belong to the loaded driver and not to a loop.
uint32_t COvik_CardDevice::StopLoop() { return 0; }

DRIVER_ERROR COvik_CardDevice::Init(DacqThresholdHandler threshold, DacqDataHandler data, DacqMessageHandler message,
                                    void* user)
{
    // The card shares the device's acquisition record; the base binds the
    // handlers into it (adapting the channel-block handler's signature).
    return COvikUsbDacq::Init(threshold, data, message, user);
}

uint32_t COvik_CardDevice::UartCommand(const std::string&) { return 0; }

unsigned int COvik_CardDevice::GetGain()
{
    uint32_t gain = 0;
    ThrowCUsbExceptionOnError(Ovik_Card_GetGain(Card, &gain));
    return gain;
}

unsigned int COvik_CardDevice::GetAnalogGain() { return 1000; }

uint32_t COvik_CardDevice::EnableDigitalIn(DigitalDatastreamEnableEnum mode, unsigned int)
{
    // Only bit 0 of the mode counts: 3 switches the digital input on, 2 switches it off.
    return Ovik_Card_EnableDigitalIn(Card, int(mode) & 1);
}

uint32_t COvik_CardDevice::EnableDigitalIn(bool on, unsigned int) { return Ovik_Card_EnableDigitalIn(Card, on); }

uint32_t COvik_CardDevice::EnableTimestamp(bool, unsigned int) { return 0; }
uint32_t COvik_CardDevice::EnableChecksum(bool, unsigned int) { return 0; }

void COvik_CardDevice::SetDigitalOut(unsigned int value, unsigned int second)
{
    // Only the low 16 bits of value reach the card, so 0x12345 is sent as 0x2345, while second is
    // sent with all 32 bits. A refusal is reported as a message and not returned.
    Ovik_Card_SetDigitalOut(Card, value, second);
}

uint32_t COvik_CardDevice::SetNumberOfChannels(unsigned int count, unsigned int)
{
    return Ovik_Card_SetNumberOfChannels(Card, count);
}

uint32_t COvik_CardDevice::SetNumberOfAnalogChannels(unsigned int count, unsigned int, unsigned int, unsigned int,
                                                     unsigned int stream)
{
    // Only count and stream are passed on; the three arguments between them are not read.
    return SetNumberOfChannels(count, stream);
}

uint32_t COvik_CardDevice::SetTriggerPeriod(unsigned int frames, unsigned int)
{
    // The period is the number of frames delivered per trigger hit, and it may span segments. With
    // 5000 frames per segment, a period of 8000 and a hit at frame 1000, the first segment gives
    // 4000 frames and the next one the other 4000; its last 1000 frames are not searched for a new
    // hit.
    Ovik_Card_SetTriggerPeriod(Card, frames);
    return 0;
}

uint32_t COvik_CardDevice::SetTriggerMaskValue(unsigned int mask, unsigned int value, unsigned int)
{
    // A mask of 0 disarms the trigger, and whole segments are delivered. Otherwise the last word
    // of a frame is masked and compared with the value, so mask 4 with value 4 hits when that bit
    // is set. A bit in the stored value that lies outside the mask can never match.
    Ovik_Card_SetTriggerMaskValue(Card, mask, value);
    return 0;
}

// ---- non-virtual members --------------------------------------------------------------

void COvik_CardDevice::CloseDriver() { Ovik_Card_CloseDriver(Card); }

// Opens the driver by device name, without the serial number lookup of Connect and without storing
// a list entry.
DRIVER_ERROR COvik_CardDevice::LoadDriver(const std::string& deviceName)
{
    return Ovik_Card_LoadDriverFilename(Card, deviceName.c_str());
}

bool COvik_CardDevice::StartSampling() { return Ovik_Card_SendStart(Card) == 0; }

bool COvik_CardDevice::StopSampling()
{
    Ovik_Card_SendStop(Card);
    return true;
}

bool COvik_CardDevice::GetCardInfo(SOvik_CardInfo* info) { return Ovik_Card_GetCardInfo(Card, info) == 1; }

uint32_t COvik_CardDevice::GetMemInit(tag_MemInit* layout)
{
    // Cleared beforehand, so EventRate reads 0 if the card function does not fill it. Any nonzero
    // status becomes 1 below.
    if (layout)
        layout->EventRate = 0;
    return Ovik_Card_GetMemInit(Card, layout) == 0 ? 0 : 1;
}

uint32_t COvik_CardDevice::GetMaxNumberOfSegments(unsigned long* segments)
{
    // Goes through a 32-bit local because unsigned long is 64 bits wide on some platforms. The
    // count is handed out even when the status is an error, and is 0 if nothing was written.
    uint32_t n = 0;
    const uint32_t st = Ovik_Card_GetMaxNumberOfSegments(Card, &n);
    if (segments)
        *segments = n;
    return st;
}

uint32_t COvik_CardDevice::GetDriverVersionString(std::string& text)
{
    uint32_t major = 0, minor = 0;
    // A blank stands for no suffix: 2, 5 and 'B' give "2.5 (/B)", with a blank just "2.5". Minor
    // is not padded here, unlike in GetVersionInfo.
    char suffix = ' ';
    Ovik_Card_GetVersionWithSuffix(Card, &major, &minor, &suffix);
    char buf[48];
    if (suffix != ' ')
        std::snprintf(buf, sizeof buf, "%u.%u (/%c)", major, minor, suffix);
    else
        std::snprintf(buf, sizeof buf, "%u.%u", major, minor);
    text = buf;
    return 0;
}

void COvik_CardDevice::ScanDevices(std::vector<OvikCardListEntry>& entries)
{
    entries.clear();
    OvikCardListEntry found[kOvikCardScanEntries];
    // The returned count is used directly as the end of the range, so it has to lie between 0 and
    // kOvikCardScanEntries.
    const int n = Ovik_Card_ScanDevices(found);
    entries.assign(found, found + n);
}

bool COvik_CardDevice::LoadDriverFromSerialNumber(const std::string& serialNumber)
{
    return Ovik_Card_LoadDriverFromSerialNumber(Card, serialNumber.c_str()) == 0;
}

bool COvik_CardDevice::WriteParametersToOvikCard(const char* failureText)
{
    // This card function signals success with 1, where the load above uses 0.
    return Ovik_Card_WriteParametersToOvikCard(Card, failureText) == 1;
}

uint32_t COvik_CardDevice::Ovik_CardChannelsFromDriver() { return Ovik_Card_ChannelsFromDriver(Card); }
uint32_t COvik_CardDevice::Ovik_CardResolutionFromDriver() { return Ovik_Card_ResolutionFromDriver(Card); }
