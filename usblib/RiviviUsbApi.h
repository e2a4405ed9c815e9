/*
 * Declares the exported C interface through which callers configure and query an array device,
 * plus two C++ helpers for use inside the library. Results come back through pointers while the
 * return value carries the status, 0 for success. An output is in general meaningful only after
 * status 0, and the exceptions are noted at their functions. The functions in the computed section
 * call the simpler ones, so a single call there may send several requests in a row. Settings and
 * their getters are independent calls; nothing is cached between them.
 */
#pragma once
// Flat C functions of the array-family devices: device information, array
// settings, channel groups, potentiometers and trigger generator, sample rate
// and digital routing. Each takes the open device handle first, sends at most
// one vendor request and returns a status; queries that older firmware does
// not know answer fixed defaults with status 0.

#include "usblib/DacqTypes.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

extern "C" {
// ---- device information (request 0x4E) ----
OVIKUSB_API uint32_t RiviviUSB_GetGain(void* h, uint32_t* gain);
// Same scale as RiviviUSB_GetGain, thousandths, so 1000 stands for a factor of 1. Returns 0 even
// when the device did not answer and 1000 was assumed.
OVIKUSB_API uint32_t RiviviUSB_GetAnalogGain(void* h, uint32_t* gain);
// A query of this plain kind hands out the device's word unchanged, which can be 0xDEADBEEF where
// the device does not know the item.
OVIKUSB_API uint32_t RiviviUSB_GetAdcOffset(void* h, uint32_t channel, uint32_t* out);
OVIKUSB_API uint32_t RiviviUSB_GetDacOffset(void* h, uint32_t channel, uint32_t* out);
OVIKUSB_API uint32_t RiviviUSB_GetEnumerationSpeed(void* h, uint32_t* out);
// Delivers a position in the range list, not a voltage. Feed it to the HWInfo range functions, or
// call RiviviUSB_GetVoltageRangeInMicroVolt, which does both steps and covers devices without an
// index.
OVIKUSB_API uint32_t RiviviUSB_GetVoltageRangeIndex(void* h, uint32_t stream, uint32_t* out);
OVIKUSB_API uint32_t RiviviUSB_GetDataMode(void* h, uint32_t stream, uint32_t* mode);
// A null bits is accepted and just returns the transfer status. 16 is reported when the device
// gives no usable answer.
OVIKUSB_API uint32_t RiviviUSB_GetAdcDataFormat(void* h, uint32_t stream, uint32_t* bits);
// The output pointer comes before the index here, the reverse of the stream queries around it.
OVIKUSB_API uint32_t RiviviUSB_GetMaxSamplingFrequency(void* h, uint32_t* hz, uint32_t index);
// An exception to the output rule: on a failed request *bytes is set to 50000 although the status
// is an error.
OVIKUSB_API uint32_t RiviviUSB_GetBytesPerMicroframe(void* h, uint32_t* bytes);
OVIKUSB_API uint32_t RiviviUSB_GetMinSamplingFrequencyStepsize(void* h, uint32_t* hz);
OVIKUSB_API uint32_t RiviviUSB_HWInfo_GetNumberOfAnalogChannels(void* h, uint32_t* n);
OVIKUSB_API uint32_t RiviviUSB_HWInfo_GetNumberOfDigitalChannels(void* h, uint32_t* n);
OVIKUSB_API uint32_t RiviviUSB_HWInfo_GetNumberOfChannels(void* h, uint32_t* n);
OVIKUSB_API uint32_t RiviviUSB_GetNumberOfAnalogChannels(void* h, uint32_t stream, uint32_t* n);
OVIKUSB_API uint32_t RiviviUSB_GetNumberOfDigitalChannels(void* h, uint32_t stream, uint32_t* n);
OVIKUSB_API uint32_t RiviviUSB_GetNumberOfChecksumChannels(void* h, uint32_t stream, uint32_t* n);
// Reports 0 channels where the device answers that it does not know the item, so the result can be
// used in sums.
OVIKUSB_API uint32_t RiviviUSB_GetNumberOfTimestampChannels(void* h, uint32_t stream, uint32_t* n);
OVIKUSB_API uint32_t RiviviUSB_GetNumberOfChannelsInBlock(void* h, uint32_t stream, uint32_t* n);
// Read the list from index 0 upwards until *uv is 0xFFFFFFFF. That end mark arrives with status 0,
// so the status alone does not end the loop.
OVIKUSB_API uint32_t RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(void* h, uint32_t index, uint32_t* uv);
// Rounded to whole millivolts. To pick a range for RiviviUSB_SetVoltageRangeInMicroVolt use the
// microvolt list, since that function wants an exact match.
OVIKUSB_API uint32_t RiviviUSB_HWInfo_GetVoltageRangeInMilliVoltByIndex(void* h, uint32_t index, uint32_t* mv);
// Ends with 0xFFFFFFFF like the range list. A device that does not know the query gives 0 at index
// 0.
OVIKUSB_API uint32_t RiviviUSB_HWInfo_GetSampleRateByIndex(void* h, uint32_t index, uint32_t* hz);
OVIKUSB_API uint32_t RiviviUSB_GetRFConnectionStatus(void* h, uint32_t* out);
OVIKUSB_API uint32_t RiviviUSB_GetFlagAPreCount(void* h, uint32_t* out);
OVIKUSB_API uint32_t RiviviUSB_GetFlagBPreCount(void* h, uint32_t* out);
OVIKUSB_API uint32_t RiviviUSB_GetFlagCPreCount(void* h, uint32_t* out);
OVIKUSB_API uint32_t RiviviUSB_GetFlagAPostCount(void* h, uint32_t* out);
OVIKUSB_API uint32_t RiviviUSB_GetFlagBPostCount(void* h, uint32_t* out);
OVIKUSB_API uint32_t RiviviUSB_GetFlagCPostCount(void* h, uint32_t* out);

// ---- array settings (request 0x2E) ----
OVIKUSB_API uint32_t RiviviUSB_EnableDigitalIn(void* h, uint32_t mode, uint32_t stream);
OVIKUSB_API uint32_t RiviviUSB_SetDigitalOut(void* h, uint32_t first, uint32_t second);
OVIKUSB_API uint32_t RiviviUSB_SetNumberOfChannels(void* h, uint32_t count, uint32_t stream);
// Replaces the single count of RiviviUSB_SetNumberOfChannels by four separate ones in the same
// setting.
OVIKUSB_API uint32_t RiviviUSB_SetNumberOfAnalogChannels(void* h, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                                         uint32_t stream);
OVIKUSB_API uint32_t RiviviUSB_EnableTimestamp(void* h, uint32_t on, uint32_t stream);
OVIKUSB_API uint32_t RiviviUSB_EnableChecksum(void* h, uint32_t on, uint32_t stream);
OVIKUSB_API uint32_t RiviviUSB_SetAudioChannels(void* h, uint32_t count, const void* buffer, uint32_t index);
// buffer must have room for count * 8 bytes, and countRead must not be null. *countRead is written
// on failure too.
OVIKUSB_API uint32_t RiviviUSB_GetAudioChannels(void* h, uint32_t count, void* buffer, uint32_t* countRead,
                                                uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_ResetChannelmap(void* h, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_SetChannelmap(void* h, uint8_t a, uint8_t b, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_SetHWSelectedChannels(void* h, uint32_t size, const void* buffer, uint32_t index);
// size and *bytesRead are bytes. bytesRead is required, unlike in Rivivi_GetCommand.
OVIKUSB_API uint32_t RiviviUSB_GetHWSelectedChannels(void* h, uint32_t size, void* buffer, uint32_t* bytesRead,
                                                     uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_SetRFLostBehaviour(void* h, uint8_t value, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_SetHeadstageOnOff(void* h, uint16_t value, uint32_t index);
// *value is 0 after a failed request, so check the status before taking 0 as a reading.
OVIKUSB_API uint32_t RiviviUSB_GetHeadstageOnOff(void* h, uint16_t* value, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_SetVoltageRangeByIndex(void* h, uint32_t stream, uint32_t rangeIndex);
OVIKUSB_API uint32_t RiviviUSB_SetRFFrequencyHeadstage(void* h, uint32_t headstage, uint16_t value);
OVIKUSB_API uint32_t RiviviUSB_GetRFFrequencyHeadstage(void* h, uint32_t headstage, uint16_t* value);
OVIKUSB_API uint32_t RiviviUSB_SetRFFrequencyReceiver(void* h, uint32_t a, uint32_t b, uint16_t value);
OVIKUSB_API uint32_t RiviviUSB_SetRFFrequencyReceiverEeprom(void* h, uint32_t a, uint32_t b, uint16_t value);
// Reads the index that RiviviUSB_SetRFFrequencyReceiverEeprom writes for the same a and b.
OVIKUSB_API uint32_t RiviviUSB_GetRFFrequencyReceiver(void* h, uint32_t a, uint32_t b, uint16_t* value);
OVIKUSB_API uint32_t RiviviUSB_SetSerialNumberHeadstage(void* h, uint16_t value);
OVIKUSB_API uint32_t RiviviUSB_GetSerialNumberHeadstage(void* h, uint16_t* value);
OVIKUSB_API uint32_t RiviviUSB_SetSelectedHeadstage(void* h, uint8_t value);
OVIKUSB_API uint32_t RiviviUSB_GetSelectedHeadstage(void* h, uint8_t* value);
OVIKUSB_API uint32_t RiviviUSB_ScanForHeadstages(void* h);
// Call after RiviviUSB_ScanForHeadstages; it sends its own request and does not start a scan.
OVIKUSB_API uint32_t RiviviUSB_GetScanHeadstagesResult(void* h, uint8_t* value);
OVIKUSB_API uint32_t RiviviUSB_SetFilterParametersHeadstage(void* h, uint32_t index, uint32_t count,
                                                            const uint32_t* buffer);
// count is in 32-bit words, so buffer needs count * 4 bytes. The number of words actually received
// is not reported.
OVIKUSB_API uint32_t RiviviUSB_GetFilterParametersHeadstage(void* h, uint32_t index, uint32_t count, uint32_t* buffer);
OVIKUSB_API uint32_t RiviviUSB_SetHasChecksum(void* h, uint32_t value, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_GetHasChecksum(void* h, uint32_t* value, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_SetResetFilter(void* h, uint32_t value, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_GetResetFilter(void* h, uint32_t* value, uint32_t index);
// The mode set here determines what RiviviUSB_GetAdcZero, RiviviUSB_GetDataFormat and
// RiviviUSB_GetNumberOfDataBits answer, and through the bit count also the resolution.
OVIKUSB_API uint32_t RiviviUSB_SetDataMode(void* h, uint32_t stream, uint32_t mode);
// 9999 with status 0 covers both the adapter products and devices that do not know the query. type
// may be null.
OVIKUSB_API uint32_t RiviviUSB_GetAdapterType(void* h, uint32_t* type);
OVIKUSB_API uint32_t RiviviUSB_GetRiviviLayout(void* h, uint32_t* layout);
OVIKUSB_API uint32_t RiviviUSB_SetWPAType(void* h, uint16_t value, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_GetWPAType(void* h, uint16_t* value, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_SetWPADebugMode(void* h, uint32_t value, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_GetWPADebugMode(void* h, uint32_t* value, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_SetRFPower(void* h, uint16_t value, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_GetRFPower(void* h, uint16_t* value, uint32_t index);
OVIKUSB_API uint32_t RiviviUSB_SetDigitalData(void* h, uint32_t first, uint32_t second);
// The array bound is not enforced by the language, which passes a plain pointer; the caller has to
// supply eight bytes.
OVIKUSB_API uint32_t RiviviUSB_GetDigitalData(void* h, uint8_t data[8]);
// Either output may be null if only the other one is wanted.
OVIKUSB_API uint32_t RiviviUSB_GetFilterConfiguration(void* h, int group, uint32_t index, int* first,
                                                      uint32_t* second);
// The struct is filled even when the status is an error, and then holds zeros. out must not be
// null.
OVIKUSB_API uint32_t RiviviUSB_GetFilterConfigurationStruct(void* h, int group, uint32_t index,
                                                            FilterConfiguration_t* out);
// size is in bytes, and bytesRead may be null if the received length does not matter.
OVIKUSB_API uint32_t Rivivi_GetCommand(void* h, uint32_t value, uint32_t index, void* buffer, uint32_t size,
                                       uint32_t* bytesRead);
OVIKUSB_API uint32_t Rivivi_SetCommand(void* h, uint32_t value, uint32_t index, const void* data, uint32_t size);

// ---- channel groups (request 0x2D) ----
OVIKUSB_API uint32_t RiviviUSB_GetNumberOfSupportedGroups(void* h, uint32_t* n, uint32_t selector);
// index is a position in the device's list of groups, counted by
// RiviviUSB_GetNumberOfSupportedGroups. The id delivered here is what the other group functions
// expect as group.
OVIKUSB_API uint32_t RiviviUSB_GetGroupID(void* h, uint32_t index, uint32_t* group, uint32_t selector);
// Like the other functions that take a group id here, it refuses ids of 256 and above without
// contacting the device.
OVIKUSB_API uint32_t RiviviUSB_GetGroupNumberOfChannels(void* h, uint32_t group, uint32_t* n, uint32_t selector);
OVIKUSB_API uint32_t RiviviUSB_GetGroupType(void* h, uint32_t group, uint32_t* type, uint32_t selector);
// At most 16383 words fit in one request; larger counts are refused as an invalid parameter.
OVIKUSB_API uint32_t RiviviUSB_EnableChannelsInGroup(void* h, uint32_t group, const uint32_t* words, uint32_t count,
                                                     uint32_t selector);
// countRead is required and counts words, not channels.
OVIKUSB_API uint32_t RiviviUSB_GetEnabledChannelsInGroup(void* h, uint32_t group, uint32_t* words, uint32_t count,
                                                         uint32_t* countRead, uint32_t selector);
OVIKUSB_API uint32_t RiviviUSB_GetGroupSampleSize(void* h, uint32_t group, uint32_t* size, uint32_t selector);
OVIKUSB_API uint32_t CMOSRivivi_GetGroupResolutionPerDigit(void* h, uint32_t group, uint32_t* out, uint32_t selector);
OVIKUSB_API uint32_t CMOSRivivi_GetGroupUnit(void* h, uint32_t group, uint32_t* out, uint32_t selector);
OVIKUSB_API uint32_t CMOSRivivi_GetGroupDCOffset(void* h, uint32_t group, uint32_t* out, uint32_t selector);
OVIKUSB_API uint32_t CMOSRivivi_GetGroupADCBitWidth(void* h, uint32_t group, uint32_t* out, uint32_t selector);

// ---- potentiometers, trigger generator, UART (request 0x25) ----
OVIKUSB_API uint32_t RiviviUSB_SetTriggerPeriod(void* h, uint32_t period, uint32_t trigger);
OVIKUSB_API uint32_t RiviviUSB_SetTriggerMaskValue(void* h, uint32_t mask, uint32_t value, uint32_t trigger);
// text needs no terminating zero, because size alone decides how many bytes are sent.
OVIKUSB_API uint32_t RiviviUSB_UartCommand(void* h, const char* text, uint32_t size);
OVIKUSB_API uint32_t RiviviUSB_DacqSetPoti(void* h, uint32_t index, uint32_t value, uint32_t flag);
OVIKUSB_API uint32_t RiviviUSB_DacqGetPoti(void* h, uint32_t index, uint32_t* value);

// ---- sample rate, digital routing, start and stop ----
OVIKUSB_API uint32_t RiviviUSB_SetSamplerateEx(void* h, uint32_t rate, uint32_t factor, uint32_t stream);
// Same request as RiviviUSB_SetSamplerateEx with a factor of 1.
OVIKUSB_API uint32_t RiviviUSB_SetSamplerate(void* h, uint32_t rate, uint32_t stream);
OVIKUSB_API uint32_t RiviviUSB_GetSamplerate(void* h, uint32_t stream, uint32_t* rate);
OVIKUSB_API uint32_t RiviviUSB_SetDigitalSource(void* h, uint32_t target, uint32_t index, uint32_t value);
// Takes the same packed target as the setter, so one constant can address both directions.
OVIKUSB_API uint32_t RiviviUSB_GetDigitalSource(void* h, uint32_t target, uint32_t index, uint32_t* value);
OVIKUSB_API uint32_t RiviviUSB_Start(void* h);
OVIKUSB_API uint32_t RiviviUSB_Stop(void* h);

// ---- computed from the others ----
OVIKUSB_API uint32_t RiviviUSB_GetAnalogValueUnit(void* h, uint32_t stream, int group, int* unit);
// Accepts the electrode and the analog group. The result is in thousandths, and only the electrode
// query passes device errors on.
OVIKUSB_API uint32_t RiviviUSB_GetGainForGroup(void* h, int group, uint32_t* gain);
// group has no influence here or in the next two functions; the answer depends on the data mode of
// the stream alone.
OVIKUSB_API uint32_t RiviviUSB_GetAdcZero(void* h, uint32_t stream, int group, int* zero);
OVIKUSB_API uint32_t RiviviUSB_GetDataFormat(void* h, uint32_t stream, int group, int* bits);
OVIKUSB_API uint32_t RiviviUSB_GetNumberOfDataBits(void* h, uint32_t stream, int group, int* bits);
OVIKUSB_API uint32_t RiviviUSB_GetVoltageRangeInMicroVolt(void* h, uint32_t stream, uint32_t* uv);
OVIKUSB_API uint32_t RiviviUSB_GetVoltageRangeInMilliVolt(void* h, uint32_t stream, uint32_t* mv);
// uv has to equal an entry of the device's list exactly. The list is read afresh on each call, one
// request per entry, before the setting is sent.
OVIKUSB_API uint32_t RiviviUSB_SetVoltageRangeInMicroVolt(void* h, uint32_t stream, uint32_t uv);
// The value in volts is mantissa times 10 to the minus exponent: 3723 with exponent 6 is 3.723 mV.
// The limit applies to the input, with the gain already divided out.
OVIKUSB_API uint32_t RiviviUSB_GetHardwareMaxRange(void* h, uint32_t stream, int group, int* mantissa, int* exponent);
OVIKUSB_API uint32_t RiviviUSB_GetHardwareMinRange(void* h, uint32_t stream, int group, int* mantissa, int* exponent);
// Voltage of one digit in the same mantissa and exponent form. Multiply it by a sample from which
// the value of RiviviUSB_GetAdcZero has been subtracted. Neither pointer may be null.
OVIKUSB_API uint32_t RiviviUSB_GetResolutionPerDigit(void* h, uint32_t stream, int group, int* mantissa,
                                                     int* exponent);
} // extern "C"

// The audio function object's channel count (request 0x4E value 0x120).
uint32_t dev_GetAudioChannelCount(void* h, uint32_t* n);

// Product ids of our array adapters, which report no adapter type of their own.
bool dev_IsArrayAdapterProduct(uint16_t product);
