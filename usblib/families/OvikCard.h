#pragma once
// The PCI acquisition card: the one family that does not go through the USB
// driver. Its own kernel driver is opened by device name and driven with I/O
// control requests; it hands its samples over in a ring of memory segments
// mapped into the process and signals one event per filled segment and one per
// hardware error. These functions work on a card context (Ovik_Card_Create):
// binding and releasing the driver, the parameter block (rate, channels,
// range, digital input), the card scan, the queries, and the data path with
// its three worker threads and the digital trigger (OvikCardDataPath.cpp).
//
// The plain functions answer 0 (done) or 1 (refused or failed); loads answer
// the results below. Texts go to the message callback of the context's
// acquisition record with a level.

#include "usblib/ChannelBlock.h"
#include "usblib/DeviceList.h"
#include "usblib/OvikCardEntry.h"
#include "usblib/OvikUsbExport.h"

#include <cstddef>
#include <cstdint>

namespace platform {
class CardDriver;
}

struct OvikCardContext;

// The 20-byte input of the parameter write.
struct OvikCardParameters {
    uint32_t SamplingRate;
    uint32_t ChannelCode; // log2 of the channel count, 1 (2 channels) to 7 (128)
    uint32_t RangeIndex;
    uint32_t DigitalIn;   // 1: the last word of every frame is the digital input
    uint32_t Fifth;       // always 1
};
static_assert(sizeof(OvikCardParameters) == 20, "parameter block is 20 bytes");

// The 20-byte answer of the card-info request.
struct SOvik_CardInfo {
    uint16_t VendorId;
    uint16_t ProductId;
    char Signature[4]; // "OVI*"
    uint16_t Model;
    uint16_t Revision; // below 4: the 12-bit card
    uint16_t SerialNumber;
    uint16_t Channels;
    uint8_t Unused[4];
};
static_assert(sizeof(SOvik_CardInfo) == 20 && offsetof(SOvik_CardInfo, Model) == 8 &&
                  offsetof(SOvik_CardInfo, SerialNumber) == 12 && offsetof(SOvik_CardInfo, Channels) == 14,
              "card info layout");

// The driver's memory layout, the 1616-byte answer of the layout request.
struct tag_MemInit {
    uint32_t SegmentCount;
    uint32_t SegmentDepth;
    uint64_t SegmentAddress[200];
    uint32_t EventRate;
    uint32_t Unused;
};
static_assert(sizeof(tag_MemInit) == 1616 && offsetof(tag_MemInit, SegmentAddress) == 8 &&
                  offsetof(tag_MemInit, EventRate) == 1608,
              "memory layout record");

namespace ovikcard {
enum : uint32_t {
    kGetMemInit = 0x222004, kSetDataEvent = 0x222008, kSetErrorEvent = 0x22200C, kStart = 0x222010,
    kStop = 0x222014, kGetErrorCode = 0x22201C, kSetDigitalOut = 0x222040, kRelease = 0x222048,
    kSetParameters = 0x22204C, kGetCardInfo = 0x222050, kGetVersion = 0x222200, kGetMaxSegments = 0x22225C,
};
// Load results.
enum : uint32_t {
    kLoaded = 0, kNoMemInit = 1, kBadMemInit = 2, kNoDataEvent = 3, kDataEventRefused = 4, kNoErrorEvent = 5,
    kErrorEventRefused = 6, kNoDriver = 7,
};
constexpr uint32_t kMaxSegments = 200; // entries of the layout's address table
constexpr size_t kDeviceNameSize = 260;

// The kernel driver the card functions talk to (null: none, as on a machine
// without it). The tests install the simulated one.
void SetDriver(platform::CardDriver* driver);
} // namespace ovikcard

extern "C" {
// Life cycle and driver
OVIKUSB_API OvikCardContext* Ovik_Card_Create(void* acquisitionRecord);
OVIKUSB_API void Ovik_Card_Destroy(OvikCardContext* card);
OVIKUSB_API uint32_t Ovik_Card_Init(OvikCardContext* card, CBlockThresholdHandler channelBlock,
                                    CBlockDataHandler data, CBlockMessageHandler message, void* user);
OVIKUSB_API uint32_t Ovik_Card_LoadDriver(OvikCardContext* card);
OVIKUSB_API uint32_t Ovik_Card_LoadDriverFilename(OvikCardContext* card, const char* deviceName);
OVIKUSB_API uint32_t Ovik_Card_LoadDriverFromSerialNumber(OvikCardContext* card, const char* serialNumber);
OVIKUSB_API uint32_t Ovik_Card_LoadDriverCont(OvikCardContext* card);
OVIKUSB_API void Ovik_Card_CloseDriver(OvikCardContext* card);
OVIKUSB_API void Ovik_Card_Disconnect(OvikCardContext* card);
OVIKUSB_API int Ovik_Card_IsConnected(OvikCardContext* card);
OVIKUSB_API uint32_t Ovik_Card_GetFileNameFromSerialNumber(const char* serialNumber, char* destination,
                                                           uint32_t size);
OVIKUSB_API int Ovik_Card_GetCardInfo(OvikCardContext* card, SOvik_CardInfo* info);
OVIKUSB_API uint32_t Ovik_Card_GetMemInit(OvikCardContext* card, tag_MemInit* layout);
OVIKUSB_API uint32_t Ovik_Card_GetMaxNumberOfSegments(OvikCardContext* card, uint32_t* segments);
OVIKUSB_API uint32_t Ovik_Card_GetVersion(OvikCardContext* card, uint32_t* major, uint32_t* minor);
OVIKUSB_API uint32_t Ovik_Card_GetVersionWithSuffix(OvikCardContext* card, uint32_t* major, uint32_t* minor,
                                                    char* suffix);
OVIKUSB_API uint32_t Ovik_Card_WriteParametersToOvikCard(OvikCardContext* card, const char* failureText);

// Settings: stored in the context, then the whole parameter block is written.
OVIKUSB_API uint32_t Ovik_Card_SetSamplerate(OvikCardContext* card, uint32_t rate);
OVIKUSB_API uint32_t Ovik_Card_SetNumberOfChannels(OvikCardContext* card, uint32_t count);
OVIKUSB_API uint32_t Ovik_Card_SetVoltageRangeByIndex(OvikCardContext* card, uint32_t index);
OVIKUSB_API uint32_t Ovik_Card_SetVoltageRangeInMicroVolt(OvikCardContext* card, int microvolts);
OVIKUSB_API uint32_t Ovik_Card_EnableDigitalIn(OvikCardContext* card, int on);
OVIKUSB_API uint32_t Ovik_Card_SetTriggerMaskValue(OvikCardContext* card, uint32_t mask, uint32_t value);
OVIKUSB_API uint32_t Ovik_Card_SetTriggerPeriod(OvikCardContext* card, uint32_t frames);

// Queries (null out pointers are skipped; stream and channel kind are ignored)
OVIKUSB_API uint32_t Ovik_Card_GetSamplerate(OvikCardContext* card, uint32_t* rate);
OVIKUSB_API uint32_t Ovik_Card_GetNumberOfChannels(OvikCardContext* card);
OVIKUSB_API uint32_t Ovik_Card_GetChannelsInBlock(OvikCardContext* card, uint32_t* count);
OVIKUSB_API uint32_t Ovik_Card_GetChannelLayout(OvikCardContext* card, uint32_t* analog, uint32_t* digital,
                                                uint32_t* checksum, uint32_t* timestamp, uint32_t* channels);
OVIKUSB_API uint32_t Ovik_Card_ChannelsFromDriver(OvikCardContext* card);
OVIKUSB_API uint32_t Ovik_Card_HWInfo_GetNumberOfChannels(OvikCardContext* card);
OVIKUSB_API uint32_t Ovik_Card_ResolutionFromDriver(OvikCardContext* card);
OVIKUSB_API uint32_t Ovik_Card_GetDataFormat(OvikCardContext* card, uint32_t stream, int channelKind, int* bits);
OVIKUSB_API uint32_t Ovik_Card_GetNumberOfDataBits(OvikCardContext* card, uint32_t stream, int channelKind,
                                                   int* bits);
OVIKUSB_API uint32_t Ovik_Card_GetAdcDataFormat(OvikCardContext* card, uint32_t* bits);
OVIKUSB_API uint32_t Ovik_Card_GetAdcZero(OvikCardContext* card, uint32_t stream, int channelKind, int* zero);
OVIKUSB_API uint32_t Ovik_Card_GetAnalogValueUnit(OvikCardContext* card, uint32_t stream, int channelKind,
                                                  int* unit);
OVIKUSB_API uint32_t Ovik_Card_GetGain(OvikCardContext* card, uint32_t* gain);
OVIKUSB_API uint32_t Ovik_Card_GetVoltageRangeIndex(OvikCardContext* card, uint32_t* index);
OVIKUSB_API uint32_t Ovik_Card_GetVoltageRangeInMicroVolt(OvikCardContext* card, int* microvolts);
OVIKUSB_API uint32_t Ovik_Card_GetVoltageRangeInMilliVolt(OvikCardContext* card, int* millivolts);
OVIKUSB_API uint32_t Ovik_Card_HWInfo_GetVoltageRangeInMicroVoltByIndex(OvikCardContext* card, int index,
                                                                        int* microvolts);
OVIKUSB_API uint32_t Ovik_Card_HWInfo_GetVoltageRangeInMilliVoltByIndex(OvikCardContext* card, int index,
                                                                        int* millivolts);
OVIKUSB_API uint32_t Ovik_Card_GetSampleRateByIndex(OvikCardContext* card, uint32_t index, int* rate);
OVIKUSB_API uint32_t Ovik_Card_GetHardwareMaxRange(OvikCardContext* card, uint32_t stream, int channelKind,
                                                   int* value, int* exponent);
OVIKUSB_API uint32_t Ovik_Card_GetHardwareMinRange(OvikCardContext* card, uint32_t stream, int channelKind,
                                                   int* value, int* exponent);
OVIKUSB_API uint32_t Ovik_Card_GetResolutionPerDigit(OvikCardContext* card, uint32_t stream, int channelKind,
                                                     int* value, int* exponent);
OVIKUSB_API uint32_t Ovik_Card_GetDeviceId(OvikCardContext* card, DeviceId* id);

// Data path
OVIKUSB_API uint32_t Ovik_Card_SendStart(OvikCardContext* card);
OVIKUSB_API uint32_t Ovik_Card_SendStop(OvikCardContext* card);
OVIKUSB_API uint32_t Ovik_Card_SetDigitalOut(OvikCardContext* card, uint32_t value, uint32_t second);
}
