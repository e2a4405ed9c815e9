#pragma once
// Flat exports of the Pulvar50x stimulus generators (and the stimulus parts of
// the PLIX 3 interface and the Aerim40 stimulator, which answer the same
// requests): one vendor request 0x29 each, rarely two or none. Every export
// takes the open device handle first and returns a status; none throws.

#include "usblib/OvikUsbExport.h"

#include <cstdint>

// What a pattern drives and how its amplitudes are coded (0 .. 11).
using PULVAR_DestinationEnum = uint32_t;
using Pulvar50xDigoutModeEnum = uint32_t;
using TriggerSourceEnum = uint32_t;
using ElectrodeModeEnum = uint32_t;
using ElectrodeDacMuxEnum = uint32_t;
using Pulvar50xSegmentFlagsEnum = uint32_t;
using RetriggerActionEnum = uint32_t;

struct ovikusb_uuid_t {
    uint8_t bytes[16];
};
static_assert(sizeof(ovikusb_uuid_t) == 16, "uuid is 16 bytes");

// Trigger status of a stimulus generator: one state 0..3 per trigger.
struct _pulvarstatus_t {
    uint32_t count;
    uint32_t changedCount;
    uint32_t state[32];
    uint32_t changed[32];
};

// The 296-byte program-information block at the start of a 512-byte transfer.
namespace pulvarinfo {
constexpr uint32_t kTagAt = 0, kIdAt = 8, kNameAt = 16, kUuidAt = 276, kSize = 296, kTransfer = 512;
constexpr uint32_t kNameSize = 260;
} // namespace pulvarinfo

enum : uint8_t { kPulvarRequest = 0x29 };

extern "C" {
OVIKUSB_API uint32_t PULVAR50x_SetupTrigger(void* h, uint32_t first, uint32_t count, const uint32_t* channelMap,
                                            const uint32_t* syncoutMap, const uint32_t* map3, const uint32_t* map4,
                                            const uint32_t* repeats);
OVIKUSB_API uint32_t PULVAR50x_GetTrigger(void* h, uint32_t count, uint32_t* channelMap, uint32_t* syncoutMap,
                                          uint32_t* map3, uint32_t* map4, uint32_t* repeats);
OVIKUSB_API uint32_t PULVAR50x_ClearChannelData(void* h, uint32_t channel);
OVIKUSB_API uint32_t PULVAR50x_ClearSyncData(void* h, uint32_t channel);
OVIKUSB_API uint32_t PULVAR50x_SendChannelDataEP0(void* h, uint32_t index, const void* data, uint32_t size);
OVIKUSB_API uint32_t PULVAR50x_SendSyncDataEP0(void* h, uint32_t index, const void* data, uint32_t size);
OVIKUSB_API uint32_t PULVAR50x_SetStreamingCapacity(void* h, uint32_t count, const uint32_t* capacities);
OVIKUSB_API uint32_t PULVAR50x_GetStreamingCapacity(void* h, uint32_t count, uint32_t* capacities);
OVIKUSB_API uint32_t PULVAR50x_GetAvailableMemory(void* h, uint32_t* out);
OVIKUSB_API uint32_t PULVAR50x_ResetStatus(void* h, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_SetOutputRate(void* h, uint32_t rate);
OVIKUSB_API uint32_t PULVAR50x_GetOutputRate(void* h, uint32_t* rate);
OVIKUSB_API uint32_t PULVAR50x_DisableTrigger(void* h, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_EnableTrigger(void* h, uint32_t a, uint32_t b);
OVIKUSB_API uint32_t PULVAR50x_DisableAutoReset(void* h);
OVIKUSB_API uint32_t PULVAR50x_EnableAutoReset(void* h);
OVIKUSB_API uint32_t PULVAR50x_GetUVal(void* h, uint32_t channel, uint32_t* range, uint32_t* resolution);
OVIKUSB_API uint32_t PULVAR50x_GetIVal(void* h, uint32_t channel, uint32_t* range, uint32_t* resolution);
OVIKUSB_API uint32_t PULVAR50x_GetDacResolution(void* h, uint32_t* bits);
OVIKUSB_API uint32_t PULVAR50x_GetTimeResolutionInNanoSeconds(void* h, uint32_t* ns);
OVIKUSB_API uint32_t PULVAR50x_GetBoostPreTime(void* h, uint32_t* ns);
OVIKUSB_API uint32_t PULVAR50x_SetVoltageRange(void* h, uint32_t channel, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_SetVoltageResolution(void* h, uint32_t channel, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_SetCurrentRange(void* h, uint32_t channel, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_SetCurrentResolution(void* h, uint32_t channel, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_StoreResRange(void* h, uint32_t channel);
OVIKUSB_API uint32_t PULVAR50x_GetProgramInfo(void* h, uint8_t block[512]);
OVIKUSB_API uint32_t PULVAR50x_SetProgramInfo(void* h, const uint8_t block[512]);
OVIKUSB_API uint32_t PULVAR50x_GetSweepCount(void* h, uint32_t count, uint32_t* first, uint32_t* second);
OVIKUSB_API uint32_t PULVAR50x_GetNumberOfAnalogChannels(void* h, uint32_t* out);
OVIKUSB_API uint32_t PULVAR50x_GetNumberOfSyncoutChannels(void* h, uint32_t* out);
OVIKUSB_API uint32_t PULVAR50x_GetNumberOfTriggerInputs(void* h, uint32_t* out);
OVIKUSB_API uint32_t PULVAR50x_GetNumberOfHWDACPaths(void* h, uint32_t out[2]);
OVIKUSB_API uint32_t PULVAR50x_GetNumberOfStimulationSourcesPerElectrode(void* h, uint32_t out[2]);
OVIKUSB_API uint32_t PULVAR50x_GetMemoryUsage_DAC(void* h, uint32_t channel, uint32_t* out);
OVIKUSB_API uint32_t PULVAR50x_GetMemoryUsage_Syncout(void* h, uint32_t channel, uint32_t* out);
OVIKUSB_API uint32_t PULVAR50x_EnableDownloadMode(void* h);
OVIKUSB_API uint32_t PULVAR50x_EnableStreamingMode(void* h);
OVIKUSB_API uint32_t PULVAR50x_DisableContinousMode(void* h);
OVIKUSB_API uint32_t PULVAR50x_EnableContinousMode(void* h);
OVIKUSB_API uint32_t PULVAR50x_DisableMultiFileMode(void* h);
OVIKUSB_API uint32_t PULVAR50x_EnableMultiFileMode(void* h, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_SetVoltageMode(void* h, uint32_t mode);
OVIKUSB_API uint32_t PULVAR50x_SetCurrentMode(void* h, uint32_t mode);
OVIKUSB_API uint32_t PULVAR50x_SetMeasurementMode(void* h, uint32_t mode);
OVIKUSB_API uint32_t PULVAR50x_SegmentDefine(void* h, uint32_t count, const uint32_t* sizes);
OVIKUSB_API uint32_t PULVAR50x_SegmentSelect(void* h, uint32_t segment, Pulvar50xSegmentFlagsEnum flags);
OVIKUSB_API uint32_t PULVAR50x_SegmentStart(void* h, uint32_t first, uint32_t second, Pulvar50xSegmentFlagsEnum flags);
OVIKUSB_API uint32_t PULVAR50x_GetTotalMemory(void* h, uint32_t* out);
OVIKUSB_API uint32_t PULVAR50x_GetMaxNumSegements(void* h, uint32_t* out);
OVIKUSB_API uint32_t PULVAR50x_SetupRetriggerMode(void* h, int8_t trigger, RetriggerActionEnum a, RetriggerActionEnum b);
OVIKUSB_API uint32_t PULVAR50x_GetStimMEMDest_RegisterAddress(void* h, uint32_t channel, PULVAR_DestinationEnum d,
                                                              uint32_t* address);
OVIKUSB_API uint32_t PULVAR50x_GetStimMEMClear_RegisterAddress(void* h, uint32_t channel, PULVAR_DestinationEnum d,
                                                               uint32_t* address);
OVIKUSB_API uint32_t PULVAR50x_SetDigoutMode(void* h, Pulvar50xDigoutModeEnum mode);
OVIKUSB_API uint32_t PULVAR50x_GetDigoutMode(void* h, Pulvar50xDigoutModeEnum* mode);
OVIKUSB_API uint32_t PULVAR50x_SetDigoutValue(void* h, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_GetDigoutValue(void* h, uint32_t* value);
OVIKUSB_API uint32_t PULVAR50x_GetDiginValue(void* h, uint32_t* value);
OVIKUSB_API uint32_t PULVAR50x_SetSyncoutMap(void* h, uint32_t channel, uint32_t map);
OVIKUSB_API uint32_t PULVAR50x_GetSyncoutMap(void* h, uint32_t channel, uint32_t* map);
OVIKUSB_API uint32_t PULVAR50x_DebugChannelData(void* h);
OVIKUSB_API uint32_t PULVAR50x_GetEEpromID(void* h, uint32_t* id);
OVIKUSB_API uint32_t PULVAR50x_QueryTriggerstatus(void* h, uint8_t packet[64], uint32_t* received);
OVIKUSB_API uint32_t PULVAR50x_SetOutputMap(void* h, const uint32_t map[8]);
OVIKUSB_API uint32_t PULVAR50x_SetFAAmplification(void* h, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_GetFAAmplification(void* h, uint32_t* value);
OVIKUSB_API uint32_t PULVAR50x_SetAutocalibrationDisabled(void* h, uint32_t channel, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_GetAutocalibrationDisabled(void* h, uint32_t channel, uint32_t* value);
OVIKUSB_API uint32_t PULVAR50x_SetElectrodeMode(void* h, uint32_t ch, const ElectrodeModeEnum* v, int count);
OVIKUSB_API uint32_t PULVAR50x_GetElectrodeMode(void* h, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_SetBlankingEnable(void* h, uint32_t ch, const uint32_t* v, int count);
OVIKUSB_API uint32_t PULVAR50x_GetBlankingEnable(void* h, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_SetTriggerSource(void* h, uint32_t trigger, uint32_t source);
OVIKUSB_API uint32_t PULVAR50x_GetTriggerSource(void* h, uint32_t trigger, uint32_t* source);
OVIKUSB_API uint32_t PULVAR50x_SetEnableAmplifierProtectionSwitch(void* h, uint32_t ch, const uint32_t* v, int count);
OVIKUSB_API uint32_t PULVAR50x_GetEnableAmplifierProtectionSwitch(void* h, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_GetNumberOfStimulationElectrodes(void* h, uint32_t* out);
OVIKUSB_API uint32_t PULVAR50x_SetElectrodeModePerHS(void* h, uint32_t hs, uint32_t ch, const ElectrodeModeEnum* v,
                                                     int count);
OVIKUSB_API uint32_t PULVAR50x_GetElectrodeModePerHS(void* h, uint32_t hs, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_SetBlankingEnablePerHS(void* h, uint32_t hs, uint32_t ch, const uint32_t* v, int count);
OVIKUSB_API uint32_t PULVAR50x_GetBlankingEnablePerHS(void* h, uint32_t hs, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_SetEnableAmplifierProtectionSwitchPerHS(void* h, uint32_t hs, uint32_t ch,
                                                                      const uint32_t* v, int count);
OVIKUSB_API uint32_t PULVAR50x_GetEnableAmplifierProtectionSwitchPerHS(void* h, uint32_t hs, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_GetModuleTemp(void* h, uint32_t module, uint32_t out[2]);
OVIKUSB_API uint32_t PULVAR50x_GetModuleCurrent(void* h, uint32_t module, uint32_t out[2]);
OVIKUSB_API uint32_t PULVAR50x_Set_CanDisableCalibration(void* h, uint32_t ch, uint32_t v);
OVIKUSB_API uint32_t PULVAR50x_Get_CanDisableCalibration(void* h, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_Set_HasLowCurrentswitchLatency(void* h, uint32_t ch, uint32_t v);
OVIKUSB_API uint32_t PULVAR50x_Get_HasLowCurrentswitchLatency(void* h, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_Set_CanDisableCurrentswitch(void* h, uint32_t ch, uint32_t v);
OVIKUSB_API uint32_t PULVAR50x_Get_CanDisableCurrentswitch(void* h, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_SetHeadstage(void* h, uint32_t hs);
OVIKUSB_API uint32_t PULVAR50x_GetHeadstage(void* h, uint32_t* hs);
OVIKUSB_API uint32_t PULVAR50x_SetListmodeIndexRange(void* h, uint32_t ch, uint32_t a, uint32_t b, uint32_t c);
OVIKUSB_API uint32_t PULVAR50x_GetListmodeIndexRange(void* h, uint32_t ch, uint32_t* a, uint32_t* b, uint32_t* c);
OVIKUSB_API uint32_t PULVAR50x_SetListmodeTriggerSource(void* h, uint32_t ch, uint32_t source);
OVIKUSB_API uint32_t PULVAR50x_GetListmodeTriggerSource(void* h, uint32_t ch, uint32_t* source);
OVIKUSB_API uint32_t PULVAR50x_ListModeSendStart(void* h, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_ListModeSendStop(void* h, uint32_t value);
OVIKUSB_API uint32_t PULVAR50x_SetDacAmplificationFactor(void* h, uint32_t ch, double factor);
OVIKUSB_API uint32_t PULVAR50x_GetDacAmplificationFactor(void* h, uint32_t ch, double* factor);
OVIKUSB_API uint32_t PULVAR50x_SetElectrodeDacMux(void* h, uint32_t b, uint32_t ch, const ElectrodeDacMuxEnum* v,
                                                  int count);
OVIKUSB_API uint32_t PULVAR50x_GetElectrodeDacMux(void* h, uint32_t b, uint32_t ch, ElectrodeDacMuxEnum* v);
OVIKUSB_API uint32_t PULVAR50x_SetElectrodeEnable(void* h, uint32_t b, uint32_t ch, const uint32_t* v, int count);
OVIKUSB_API uint32_t PULVAR50x_GetElectrodeEnable(void* h, uint32_t b, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_SetExternalElectrodeEnable(void* h, uint32_t b, uint32_t ch, const uint32_t* v,
                                                          int count);
OVIKUSB_API uint32_t PULVAR50x_GetExternalElectrodeEnable(void* h, uint32_t b, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_SetElectrodeDacMuxPerHS(void* h, uint32_t hs, uint32_t b, uint32_t ch,
                                                       const ElectrodeDacMuxEnum* v, int count);
OVIKUSB_API uint32_t PULVAR50x_GetElectrodeDacMuxPerHS(void* h, uint32_t hs, uint32_t b, uint32_t ch,
                                                       ElectrodeDacMuxEnum* v);
OVIKUSB_API uint32_t PULVAR50x_SetElectrodeEnablePerHS(void* h, uint32_t hs, uint32_t b, uint32_t ch,
                                                       const uint32_t* v, int count);
OVIKUSB_API uint32_t PULVAR50x_GetElectrodeEnablePerHS(void* h, uint32_t hs, uint32_t b, uint32_t ch, uint32_t* v);
OVIKUSB_API uint32_t PULVAR50x_SetStimulationPatternGlobalRepeat(void* h, uint32_t ch, uint32_t v);
OVIKUSB_API uint32_t PULVAR50x_GetStimulationPatternGlobalRepeat(void* h, uint32_t ch, uint32_t* v);

OVIKUSB_API uint32_t PULVAR50x_Start(void* h, uint32_t triggerMask);
OVIKUSB_API uint32_t PULVAR50x_Stop(void* h, uint32_t triggerMask, int option);
OVIKUSB_API uint32_t PULVAR50x_SetConfiguration(void* h, uint32_t configuration);
OVIKUSB_API uint32_t PULVAR50x_CheckAndSetConfiguration(void* h, uint32_t configuration, uint32_t force);
OVIKUSB_API uint32_t PULVAR50x_InitDownloadMode(void* h);
OVIKUSB_API uint32_t PULVAR50x_InitStreamingMode(void* h);
OVIKUSB_API uint32_t PULVAR50x_GetVoltageRangeAndResolutionInMicroVolt(void* h, uint32_t ch, int* range, int* res);
OVIKUSB_API uint32_t PULVAR50x_GetCurrentRangeAndResolutionInNanoAmp(void* h, uint32_t ch, int* range, int* res);
OVIKUSB_API uint32_t PULVAR50x_GetVoltageRangeInMicroVolt(void* h, uint32_t ch, int* out);
OVIKUSB_API uint32_t PULVAR50x_GetVoltageResolutionInMicroVolt(void* h, uint32_t ch, int* out);
OVIKUSB_API uint32_t PULVAR50x_GetCurrentRangeInNanoAmp(void* h, uint32_t ch, int* out);
OVIKUSB_API uint32_t PULVAR50x_GetCurrentResolutionInNanoAmp(void* h, uint32_t ch, int* out);
OVIKUSB_API uint32_t PULVAR50x_SendChannelData(void* h, uint32_t ch, const uint16_t* words, const uint64_t* durations,
                                               uint32_t count);
OVIKUSB_API uint32_t PULVAR50x_SendSyncData(void* h, uint32_t ch, const uint16_t* words, const uint64_t* durations,
                                            uint32_t count);
OVIKUSB_API uint32_t PULVAR50x_SendData32(void* h, uint32_t ch, const uint16_t* words, const uint32_t* durations,
                                          uint32_t count, PULVAR_DestinationEnum destination);
OVIKUSB_API uint32_t PULVAR50x_SendChannelData32(void* h, uint32_t ch, const uint16_t* words,
                                                 const uint32_t* durations, uint32_t count);
OVIKUSB_API uint32_t PULVAR50x_SendSyncData32(void* h, uint32_t ch, const uint16_t* words, const uint32_t* durations,
                                              uint32_t count);

OVIKUSB_API uint32_t OvikMiscCommand_SerialSend(void* h, const void* data, int size);
OVIKUSB_API uint32_t OvikMiscCommand_SerialReceive(void* h, void* data, int size, uint32_t* received);
OVIKUSB_API uint32_t OvikMiscCommand_GetBytesAvailable(void* h, uint32_t* count);
} // extern "C"

// Endpoint lookups: the address of the device's first endpoint of the kind, or -1.
int PulvarFindBulkOutEndpoint(void* h);
int PulvarFindIsoInEndpoint(void* h);
int PulvarFindIsoOutEndpoint(void* h);
