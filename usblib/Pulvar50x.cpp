/*
 * Object layer over the PULVAR50x C functions, which do the work on the device. Methods fetch the
 * device handle, call one or more of these functions and hand the status to Raise; reads of one
 * unsigned value go through Get, which takes a function or lambda with a handle and a result
 * pointer. The methods keep no copy of a setting in the object, so a getter asks again each time.
 * Code beyond plain forwarding packs the program information block, loops over channels, combines
 * trigger source codes and orders the steps of a mode change.
 */
#include "usblib/Pulvar50x.h"

#include "usblib/UsbBytes.h"

#include <cstring>

// Evaluated anew at each use, so no method holds on to a handle. From here on the name HANDLE is
// replaced wherever it appears, so the Windows type of that name cannot be used below.
#define HANDLE GetDeviceHandle()

void CPulvar50xBasic::SendStart(unsigned int m) { Raise(PULVAR50x_Start(HANDLE, m)); }
void CPulvar50xBasic::SendStop(unsigned int m, int option) { Raise(PULVAR50x_Stop(HANDLE, m, option)); }
void CPulvar50xBasic::EnableTrigger(unsigned int a, unsigned int b) { Raise(PULVAR50x_EnableTrigger(HANDLE, a, b)); }
void CPulvar50xBasic::DisableTrigger(unsigned int a) { Raise(PULVAR50x_DisableTrigger(HANDLE, a)); }

// The C functions return range and resolution together, one function for current and one for
// voltage. This method keeps the ranges and drops the resolutions; GetAnalogResolution does the
// reverse.
void CPulvar50xBasic::GetAnalogRanges(unsigned int ch, unsigned int& voltage, unsigned int& current)
{
    // Cleared first so that both results have a defined value even if a call fails before writing
    // them.
    voltage = current = 0;
    uint32_t ires = 0, vres = 0;
    // The bitwise OR does not short-circuit, so both calls are made even if one fails, and the
    // result is zero only if both succeeded. The language does not fix which of the two runs
    // first.
    const uint32_t st = PULVAR50x_GetIVal(HANDLE, ch, &current, &ires) | PULVAR50x_GetUVal(HANDLE, ch, &voltage, &vres);
    Raise(st);
}

void CPulvar50xBasic::GetAnalogResolution(unsigned int ch, unsigned int& voltage, unsigned int& current)
{
    voltage = current = 0;
    uint32_t irange = 0, vrange = 0;
    // The results sit in the second position here, and current is read through the first call
    // although voltage comes first in the parameter list. Keep the pairs together when editing.
    const uint32_t st = PULVAR50x_GetIVal(HANDLE, ch, &irange, &current) | PULVAR50x_GetUVal(HANDLE, ch, &vrange, &voltage);
    Raise(st);
}

// A C function that needs only the handle and a result pointer can be given to Get directly,
// without a lambda.
unsigned int CPulvar50xBasic::GetDACResolution() { return Get(PULVAR50x_GetDacResolution); }


int CPulvar50xBasic::GetVoltageRangeInMicroVolt(unsigned int ch)
{
    // These four range and resolution getters deliver a signed int, while the functions given to
    // Get write a uint32_t, so they make the call and the check themselves.
    int v = 0;
    Raise(PULVAR50x_GetVoltageRangeInMicroVolt(HANDLE, ch, &v));
    return v;
}
int CPulvar50xBasic::GetVoltageResolutionInMicroVolt(unsigned int ch)
{
    int v = 0;
    Raise(PULVAR50x_GetVoltageResolutionInMicroVolt(HANDLE, ch, &v));
    return v;
}
int CPulvar50xBasic::GetCurrentRangeInNanoAmp(unsigned int ch)
{
    int v = 0;
    Raise(PULVAR50x_GetCurrentRangeInNanoAmp(HANDLE, ch, &v));
    return v;
}
int CPulvar50xBasic::GetCurrentResolutionInNanoAmp(unsigned int ch)
{
    int v = 0;
    Raise(PULVAR50x_GetCurrentResolutionInNanoAmp(HANDLE, ch, &v));
    return v;
}

unsigned int CPulvar50xBasic::GetCanDisableCalibration(unsigned int ch)
{
    // The lambda binds the channel, which leaves the handle and result pointer that Get supplies.
    // The other getters with arguments follow this pattern.
    return Get([ch](void* h, uint32_t* v) { return PULVAR50x_Get_CanDisableCalibration(h, ch, v); });
}
unsigned int CPulvar50xBasic::GetCanDisableCurrentswitch(unsigned int ch)
{
    return Get([ch](void* h, uint32_t* v) { return PULVAR50x_Get_CanDisableCurrentswitch(h, ch, v); });
}
unsigned int CPulvar50xBasic::GetHasLowCurrentswitchLatency(unsigned int ch)
{
    return Get([ch](void* h, uint32_t* v) { return PULVAR50x_Get_HasLowCurrentswitchLatency(h, ch, v); });
}
void CPulvar50xBasic::SetVoltageResolution(unsigned int ch, unsigned int v) { Raise(PULVAR50x_SetVoltageResolution(HANDLE, ch, v)); }
void CPulvar50xBasic::SetCurrentResolution(unsigned int ch, unsigned int v) { Raise(PULVAR50x_SetCurrentResolution(HANDLE, ch, v)); }
void CPulvar50xBasic::SetVoltageRange(unsigned int ch, unsigned int v) { Raise(PULVAR50x_SetVoltageRange(HANDLE, ch, v)); }
void CPulvar50xBasic::SetCurrentRange(unsigned int ch, unsigned int v) { Raise(PULVAR50x_SetCurrentRange(HANDLE, ch, v)); }
void CPulvar50xBasic::SetCanDisableCalibration(unsigned int ch, unsigned int v)
{
    Raise(PULVAR50x_Set_CanDisableCalibration(HANDLE, ch, v));
}
void CPulvar50xBasic::SetCanDisableCurrentswitch(unsigned int ch, unsigned int v)
{
    Raise(PULVAR50x_Set_CanDisableCurrentswitch(HANDLE, ch, v));
}
void CPulvar50xBasic::SetHasLowCurrentswitchLatency(unsigned int ch, unsigned int v)
{
    Raise(PULVAR50x_Set_HasLowCurrentswitchLatency(HANDLE, ch, v));
}
void CPulvar50xBasic::StoreResRange(unsigned int ch) { Raise(PULVAR50x_StoreResRange(HANDLE, ch)); }
void CPulvar50xBasic::SetDigoutMode(Pulvar50xDigoutModeEnum m) { Raise(PULVAR50x_SetDigoutMode(HANDLE, m)); }
Pulvar50xDigoutModeEnum CPulvar50xBasic::GetDigoutMode() { return Get(PULVAR50x_GetDigoutMode); }
void CPulvar50xBasic::SetDigoutValue(unsigned int v) { Raise(PULVAR50x_SetDigoutValue(HANDLE, v)); }
unsigned int CPulvar50xBasic::GetDigoutValue() { return Get(PULVAR50x_GetDigoutValue); }
unsigned int CPulvar50xBasic::GetDiginValue() { return Get(PULVAR50x_GetDiginValue); }
void CPulvar50xBasic::SetSyncoutMap(unsigned int ch, unsigned int m) { Raise(PULVAR50x_SetSyncoutMap(HANDLE, ch, m)); }
unsigned int CPulvar50xBasic::GetSyncoutMap(unsigned int ch)
{
    return Get([ch](void* h, uint32_t* v) { return PULVAR50x_GetSyncoutMap(h, ch, v); });
}

// Reads the whole block in one transfer and then splits it. A non-null name must have room for
// kNameSize bytes; a null name skips that field. The outputs are written only after the status has
// gone through Raise.
void CPulvar50xBasic::GetPulvarProgramInfo(bool& valid, int64_t& id, char* name, ovikusb_uuid_t& uuid)
{
    uint8_t block[pulvarinfo::kTransfer];
    Raise(PULVAR50x_GetProgramInfo(HANDLE, block));
    // The id is stored low byte first, so the loop starts at the last byte and shifts upwards:
    // bytes 01 02 followed by six zeros give 0x0201, which is 513. Building it in an unsigned
    // value avoids shifting into a sign bit.
    uint64_t raw = 0;
    for (int k = 7; k >= 0; --k)
        raw = (raw << 8) | block[pulvarinfo::kIdAt + k];
    id = static_cast<int64_t>(raw);
    // An id of 0 marks the block as holding no program. Name and uuid are still copied then, so
    // callers must look at valid before using them.
    valid = id != 0;
    if (name) {
        // A stored name of 260 bytes without its terminating zero is cut to 259.
        std::memcpy(name, block + pulvarinfo::kNameAt, pulvarinfo::kNameSize - 1);
        name[pulvarinfo::kNameSize - 1] = '\0';
    }
    std::memcpy(uuid.bytes, block + pulvarinfo::kUuidAt, 16);
}

// Writes the block that GetPulvarProgramInfo reads, and the two must agree on offsets and byte
// order. An id of 0 reads back as not valid.
void CPulvar50xBasic::SetPulvarProgramInfo(int64_t id, const char* name, const ovikusb_uuid_t& uuid)
{
    // The zeros matter: they end a name shorter than its field, stand for the whole name when it
    // is null, and fill the bytes no field covers.
    uint8_t block[pulvarinfo::kTransfer] = {};
    // Six characters without a terminating zero. GetPulvarProgramInfo does not look at this tag;
    // it judges by the id alone.
    std::memcpy(block + pulvarinfo::kTagAt, "OVIKPV", 6);
    // Low byte first, so 513 is stored as 01 02 and six zeros. The unsigned cast makes a negative
    // id a plain bit pattern: -1 becomes eight bytes of 0xFF.
    for (int k = 0; k < 8; ++k)
        block[pulvarinfo::kIdAt + k] = static_cast<uint8_t>(static_cast<uint64_t>(id) >> (8 * k));
    // The field holds at most 259 characters and a zero: longer names are cut.
    if (name)
        std::memcpy(block + pulvarinfo::kNameAt, name, strnlen(name, pulvarinfo::kNameSize - 1));
    std::memcpy(block + pulvarinfo::kUuidAt, uuid.bytes, 16);
    Raise(PULVAR50x_SetProgramInfo(HANDLE, block));
}

void CPulvar50xBasic::GetPulvarVersionInfo(std::string& firmware, std::string& hardware)
{
    Raise(GetVersionInfo(firmware, hardware));
}

unsigned int CPulvar50xBasic::GetAvailableMemory() { return Get(PULVAR50x_GetAvailableMemory); }
unsigned int CPulvar50xBasic::GetMaxNumSegements() { return Get(PULVAR50x_GetMaxNumSegements); }
unsigned int CPulvar50xBasic::GetTotalMemory() { return Get(PULVAR50x_GetTotalMemory); }
unsigned int CPulvar50xBasic::GetNumberOfAnalogChannels() { return Get(PULVAR50x_GetNumberOfAnalogChannels); }
unsigned int CPulvar50xBasic::GetNumberOfSyncoutChannels() { return Get(PULVAR50x_GetNumberOfSyncoutChannels); }
unsigned int CPulvar50xBasic::GetNumberOfTriggerInputs() { return Get(PULVAR50x_GetNumberOfTriggerInputs); }
unsigned int CPulvar50xBasic::GetNumberOfHWDACPaths()
{
    // The C function is given room for two words, and only the first is returned. A single
    // variable must not be passed in its place.
    uint32_t w[2] = {0, 0};
    Raise(PULVAR50x_GetNumberOfHWDACPaths(HANDLE, w));
    return w[0];
}
unsigned int CPulvar50xBasic::GetNumberOfStimulationSourcesPerElectrode()
{
    uint32_t w[2] = {0, 0};
    Raise(PULVAR50x_GetNumberOfStimulationSourcesPerElectrode(HANDLE, w));
    return w[0];
}

// Switches each channel from 0 to the count the device reports, one call per channel. With two
// channels that is 0 and 1, and with none nothing is sent. If Raise throws partway, the channels
// already switched stay in voltage mode.
void CPulvar50xBasic::SetVoltageMode()
{
    const unsigned int n = GetNumberOfAnalogChannels();
    for (unsigned int ch = 0; ch < n; ++ch)
        Raise(PULVAR50x_SetVoltageMode(HANDLE, ch));
}
void CPulvar50xBasic::SetVoltageMode(unsigned int ch) { Raise(PULVAR50x_SetVoltageMode(HANDLE, ch)); }
void CPulvar50xBasic::SetCurrentMode()
{
    // Asked once before the loop, so the bound stays the same while the channels are switched.
    const unsigned int n = GetNumberOfAnalogChannels();
    for (unsigned int ch = 0; ch < n; ++ch)
        Raise(PULVAR50x_SetCurrentMode(HANDLE, ch));
}
void CPulvar50xBasic::SetCurrentMode(unsigned int ch) { Raise(PULVAR50x_SetCurrentMode(HANDLE, ch)); }
void CPulvar50xBasic::SetMeasurementMode(unsigned int m) { Raise(PULVAR50x_SetMeasurementMode(HANDLE, m)); }
void CPulvar50xBasic::SetFAAmplification(unsigned int v) { Raise(PULVAR50x_SetFAAmplification(HANDLE, v)); }
unsigned int CPulvar50xBasic::GetFAAmplification() { return Get(PULVAR50x_GetFAAmplification); }
void CPulvar50xBasic::SetAutocalibrationDisabled(unsigned int ch, bool d)
{
    Raise(PULVAR50x_SetAutocalibrationDisabled(HANDLE, ch, d ? 1 : 0));
}
bool CPulvar50xBasic::GetAutocalibrationDisabled(unsigned int ch)
{
    // Any nonzero word counts as disabled, while the setter sends exactly 1 or 0.
    return Get([ch](void* h, uint32_t* v) { return PULVAR50x_GetAutocalibrationDisabled(h, ch, v); }) != 0;
}

// Single-value forms go through the array forms (and so through their overrides).
void CPulvar50xBasic::SetElectrodeMode(unsigned int hs, unsigned int e, ElectrodeModeEnum* m, int n)
{
    Raise(PULVAR50x_SetElectrodeModePerHS(HANDLE, hs, e, m, n));
}
// The array form gets the address of this by-value parameter with a count of 1. That address is
// good only until the call returns, so an override must not keep it.
void CPulvar50xBasic::SetElectrodeMode(unsigned int hs, unsigned int e, ElectrodeModeEnum m) { SetElectrodeMode(hs, e, &m, 1); }
// The form without hs has its own C function; it does not fill in a default hs and call the other
// form.
void CPulvar50xBasic::SetElectrodeMode(unsigned int e, ElectrodeModeEnum* m, int n)
{
    Raise(PULVAR50x_SetElectrodeMode(HANDLE, e, m, n));
}
void CPulvar50xBasic::SetElectrodeMode(unsigned int e, ElectrodeModeEnum m) { SetElectrodeMode(e, &m, 1); }
unsigned int CPulvar50xBasic::GetElectrodeMode(unsigned int hs, unsigned int e)
{
    return Get([hs, e](void* h, uint32_t* v) { return PULVAR50x_GetElectrodeModePerHS(h, hs, e, v); });
}
unsigned int CPulvar50xBasic::GetElectrodeMode(unsigned int e)
{
    return Get([e](void* h, uint32_t* v) { return PULVAR50x_GetElectrodeMode(h, e, v); });
}
void CPulvar50xBasic::SetElectrodeDacMux(unsigned int hs, unsigned int b, unsigned int e, ElectrodeDacMuxEnum* v, int n)
{
    Raise(PULVAR50x_SetElectrodeDacMuxPerHS(HANDLE, hs, b, e, v, n));
}
void CPulvar50xBasic::SetElectrodeDacMux(unsigned int hs, unsigned int b, unsigned int e, ElectrodeDacMuxEnum v)
{
    SetElectrodeDacMux(hs, b, e, &v, 1);
}
void CPulvar50xBasic::SetElectrodeDacMux(unsigned int b, unsigned int e, ElectrodeDacMuxEnum* v, int n)
{
    Raise(PULVAR50x_SetElectrodeDacMux(HANDLE, b, e, v, n));
}
void CPulvar50xBasic::SetElectrodeDacMux(unsigned int b, unsigned int e, ElectrodeDacMuxEnum v) { SetElectrodeDacMux(b, e, &v, 1); }
ElectrodeDacMuxEnum CPulvar50xBasic::GetElectrodeDacMux(unsigned int hs, unsigned int b, unsigned int e)
{
    return Get([hs, b, e](void* h, uint32_t* v) { return PULVAR50x_GetElectrodeDacMuxPerHS(h, hs, b, e, v); });
}
ElectrodeDacMuxEnum CPulvar50xBasic::GetElectrodeDacMux(unsigned int b, unsigned int e)
{
    return Get([b, e](void* h, uint32_t* v) { return PULVAR50x_GetElectrodeDacMux(h, b, e, v); });
}
void CPulvar50xBasic::SetElectrodeEnable(unsigned int hs, unsigned int b, unsigned int e, unsigned int* v, int n)
{
    Raise(PULVAR50x_SetElectrodeEnablePerHS(HANDLE, hs, b, e, v, n));
}
// Pass unsigned values. With the int literals (0, 1, 0, 1) the third 0 also converts to a null
// pointer, and the int in last place makes the compiler choose the array form, with a null array
// and a count of 1.
void CPulvar50xBasic::SetElectrodeEnable(unsigned int hs, unsigned int b, unsigned int e, unsigned int v)
{
    SetElectrodeEnable(hs, b, e, &v, 1);
}
void CPulvar50xBasic::SetElectrodeEnable(unsigned int b, unsigned int e, unsigned int* v, int n)
{
    Raise(PULVAR50x_SetElectrodeEnable(HANDLE, b, e, v, n));
}
void CPulvar50xBasic::SetElectrodeEnable(unsigned int b, unsigned int e, unsigned int v) { SetElectrodeEnable(b, e, &v, 1); }
unsigned int CPulvar50xBasic::GetElectrodeEnable(unsigned int hs, unsigned int b, unsigned int e)
{
    return Get([hs, b, e](void* h, uint32_t* v) { return PULVAR50x_GetElectrodeEnablePerHS(h, hs, b, e, v); });
}
unsigned int CPulvar50xBasic::GetElectrodeEnable(unsigned int b, unsigned int e)
{
    return Get([b, e](void* h, uint32_t* v) { return PULVAR50x_GetElectrodeEnable(h, b, e, v); });
}
// Exists only without hs, unlike the neighbouring electrode settings.
void CPulvar50xBasic::SetExternalElectrodeEnable(unsigned int b, unsigned int e, unsigned int* v, int n)
{
    Raise(PULVAR50x_SetExternalElectrodeEnable(HANDLE, b, e, v, n));
}
void CPulvar50xBasic::SetExternalElectrodeEnable(unsigned int b, unsigned int e, unsigned int v)
{
    SetExternalElectrodeEnable(b, e, &v, 1);
}
unsigned int CPulvar50xBasic::GetExternalElectrodeEnable(unsigned int b, unsigned int e)
{
    return Get([b, e](void* h, uint32_t* v) { return PULVAR50x_GetExternalElectrodeEnable(h, b, e, v); });
}
void CPulvar50xBasic::SetBlankingEnable(unsigned int hs, unsigned int e, unsigned int* v, int n)
{
    Raise(PULVAR50x_SetBlankingEnablePerHS(HANDLE, hs, e, v, n));
}
// The same overload rule holds with three arguments: the int literals (0, 0, 1) select the pointer
// form, so use unsigned values.
void CPulvar50xBasic::SetBlankingEnable(unsigned int hs, unsigned int e, unsigned int v) { SetBlankingEnable(hs, e, &v, 1); }
void CPulvar50xBasic::SetBlankingEnable(unsigned int e, unsigned int* v, int n)
{
    Raise(PULVAR50x_SetBlankingEnable(HANDLE, e, v, n));
}
void CPulvar50xBasic::SetBlankingEnable(unsigned int e, unsigned int v) { SetBlankingEnable(e, &v, 1); }
unsigned int CPulvar50xBasic::GetBlankingEnable(unsigned int hs, unsigned int e)
{
    return Get([hs, e](void* h, uint32_t* v) { return PULVAR50x_GetBlankingEnablePerHS(h, hs, e, v); });
}
unsigned int CPulvar50xBasic::GetBlankingEnable(unsigned int e)
{
    return Get([e](void* h, uint32_t* v) { return PULVAR50x_GetBlankingEnable(h, e, v); });
}
void CPulvar50xBasic::SetEnableAmplifierProtectionSwitch(unsigned int hs, unsigned int e, unsigned int* v, int n)
{
    Raise(PULVAR50x_SetEnableAmplifierProtectionSwitchPerHS(HANDLE, hs, e, v, n));
}
void CPulvar50xBasic::SetEnableAmplifierProtectionSwitch(unsigned int hs, unsigned int e, unsigned int v)
{
    SetEnableAmplifierProtectionSwitch(hs, e, &v, 1);
}
void CPulvar50xBasic::SetEnableAmplifierProtectionSwitch(unsigned int e, unsigned int* v, int n)
{
    Raise(PULVAR50x_SetEnableAmplifierProtectionSwitch(HANDLE, e, v, n));
}
void CPulvar50xBasic::SetEnableAmplifierProtectionSwitch(unsigned int e, unsigned int v)
{
    SetEnableAmplifierProtectionSwitch(e, &v, 1);
}
unsigned int CPulvar50xBasic::GetEnableAmplifierProtectionSwitch(unsigned int hs, unsigned int e)
{
    return Get([hs, e](void* h, uint32_t* v) { return PULVAR50x_GetEnableAmplifierProtectionSwitchPerHS(h, hs, e, v); });
}
unsigned int CPulvar50xBasic::GetEnableAmplifierProtectionSwitch(unsigned int e)
{
    return Get([e](void* h, uint32_t* v) { return PULVAR50x_GetEnableAmplifierProtectionSwitch(h, e, v); });
}
unsigned int CPulvar50xBasic::GetNumberOfStimulationElectrodes() { return Get(PULVAR50x_GetNumberOfStimulationElectrodes); }
// The device gets one number, the source code plus the index: a source with code 10 and index 3 is
// sent as 13. The index is not checked, and a negative one lowers the code.
void CPulvar50xBasic::SetTriggerSource(unsigned int t, TriggerSourceEnum s, int index)
{
    Raise(PULVAR50x_SetTriggerSource(HANDLE, t, s + static_cast<uint32_t>(index)));
}
// Returns the combined number as the device reports it. It is not split into source and index, so
// after a nonzero index it differs from the source that was passed in.
TriggerSourceEnum CPulvar50xBasic::GetTriggerSource(unsigned int t)
{
    return Get([t](void* h, uint32_t* v) { return PULVAR50x_GetTriggerSource(h, t, v); });
}
void CPulvar50xBasic::SetListmodeIndexRange(unsigned int ch, unsigned int a, unsigned int b, unsigned int c)
{
    Raise(PULVAR50x_SetListmodeIndexRange(HANDLE, ch, a, b, c));
}
void CPulvar50xBasic::GetListmodeIndexRange(unsigned int ch, unsigned int& a, unsigned int& b, unsigned int& c)
{
    // Cleared so that the caller does not see old values if the call fails. One call fills all
    // three.
    a = b = c = 0;
    Raise(PULVAR50x_GetListmodeIndexRange(HANDLE, ch, &a, &b, &c));
}
// Adds the index to the source code just as SetTriggerSource does, but through a separate C
// function for list mode.
void CPulvar50xBasic::SetListmodeTriggerSource(unsigned int t, TriggerSourceEnum s, int index)
{
    Raise(PULVAR50x_SetListmodeTriggerSource(HANDLE, t, s + static_cast<uint32_t>(index)));
}
TriggerSourceEnum CPulvar50xBasic::GetListmodeTriggerSource(unsigned int t)
{
    return Get([t](void* h, uint32_t* v) { return PULVAR50x_GetListmodeTriggerSource(h, t, v); });
}
void CPulvar50xBasic::ListModeSendStart(unsigned int v) { Raise(PULVAR50x_ListModeSendStart(HANDLE, v)); }
void CPulvar50xBasic::ListModeSendStop(unsigned int v) { Raise(PULVAR50x_ListModeSendStop(HANDLE, v)); }
void CPulvar50xBasic::SetHeadstage(unsigned int hs) { Raise(PULVAR50x_SetHeadstage(HANDLE, hs)); }
unsigned int CPulvar50xBasic::GetHeadstage() { return Get(PULVAR50x_GetHeadstage); }
void CPulvar50xBasic::SetDacAmplificationFactor(unsigned int ch, double f)
{
    Raise(PULVAR50x_SetDacAmplificationFactor(HANDLE, ch, f));
}
double CPulvar50xBasic::GetDacAmplificationFactor(unsigned int ch)
{
    // A double does not fit the uint32_t result that Get's functions write, so the call is made
    // directly.
    double f = 0;
    Raise(PULVAR50x_GetDacAmplificationFactor(HANDLE, ch, &f));
    return f;
}

void CPulvar50xBasic::DebugChannelData() { Raise(PULVAR50x_DebugChannelData(HANDLE)); }

// The init call comes first and its status is checked, so if Raise throws, the enable call is not
// made. The status of the enable call is dropped explicitly, so returning normally does not prove
// that this second step succeeded.
void CPulvar50xBasic::EnableDownloadMode()
{
    Raise(PULVAR50x_InitDownloadMode(HANDLE));
    (void)PULVAR50x_EnableDownloadMode(HANDLE);
}

void CPulvar50xBasic::EnableStreamingMode()
{
    // Same order as for download mode, but here both statuses go through Raise, so a failure of
    // either step is reported.
    Raise(PULVAR50x_InitStreamingMode(HANDLE));
    Raise(PULVAR50x_EnableStreamingMode(HANDLE));
}

unsigned int CPulvar50xBasic::GetEEpromID() { return Get(PULVAR50x_GetEEpromID); }
unsigned int CPulvar50xBasic::GetOutputRate() { return Get(PULVAR50x_GetOutputRate); }
// The rate is passed on unchecked and not remembered; GetOutputRate asks the device.
void CPulvar50xBasic::SetOutputRate(unsigned int r) { Raise(PULVAR50x_SetOutputRate(HANDLE, r)); }
