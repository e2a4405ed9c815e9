/*
 * Wraps the PULVAR50x exports in a class derived from COvikUsb, so callers get return values and
 * exceptions instead of status codes and output pointers. A call passes the handle from
 * GetDeviceHandle to an export, and the status that comes back goes to ThrowCUsbExceptionOnError.
 * The protected helpers hold that pattern: Get serves requests that answer one 32-bit word, and
 * Raise takes the status of the others. Many electrode settings come as overload families, with or
 * without a leading hs argument and with a single value or an array plus count.
 */
#pragma once
// Object face of the Pulvar50x stimulus generators: each operation sends one
// request through the PULVAR50x exports and raises a failing status. The class
// keeps no state of its own; every setting lives in the device.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/Pulvar50xApi.h"

#include <cstdint>
#include <string>

class OVIKUSB_API CPulvar50xBasic : public COvikUsb {
public:
    CPulvar50xBasic() = default;
    // Copying hands over only the COvikUsb part, since this class adds no data members. Assignment
    // is deleted, so an existing object cannot be given another object's device.
    CPulvar50xBasic(const CPulvar50xBasic& other) : COvikUsb(other) {}
    CPulvar50xBasic& operator=(const CPulvar50xBasic&) = delete;
    ~CPulvar50xBasic() override = default;

    uint32_t GetDefaultLockMask() override { return 1; }
    DeviceEnum GetDeviceEnum() override { return 4; }

    virtual void SendStart(unsigned int triggerMask);
    virtual void SendStop(unsigned int triggerMask, int option);
    virtual void EnableTrigger(unsigned int a, unsigned int b);
    virtual void DisableTrigger(unsigned int a);
    // Both results come back through references. In the exports, voltage and current are separate
    // requests (PULVAR50x_GetUVal and PULVAR50x_GetIVal), and each of them answers range and
    // resolution together.
    virtual void GetAnalogRanges(unsigned int channel, unsigned int& voltage, unsigned int& current);
    virtual void GetAnalogResolution(unsigned int channel, unsigned int& voltage, unsigned int& current);
    virtual unsigned int GetDACResolution();
    // The export behind this unit multiplies the device's word by 1000, so a stored range of 10
    // reads as 10000.
    virtual int GetVoltageRangeInMicroVolt(unsigned int channel);
    // The device may state this resolution in either of two units; the export looks at bit 31 of
    // the word and converts to microvolts where needed.
    virtual int GetVoltageResolutionInMicroVolt(unsigned int channel);
    virtual int GetCurrentRangeInNanoAmp(unsigned int channel);
    virtual int GetCurrentResolutionInNanoAmp(unsigned int channel);
    virtual unsigned int GetCanDisableCalibration(unsigned int channel);
    virtual unsigned int GetCanDisableCurrentswitch(unsigned int channel);
    virtual unsigned int GetHasLowCurrentswitchLatency(unsigned int channel);
    // The exports for these range and resolution setters send the value unscaled. The MicroVolt
    // and NanoAmp getters do scale, so a voltage range written as 5 is read back there as 5000.
    virtual void SetVoltageResolution(unsigned int channel, unsigned int value);
    virtual void SetCurrentResolution(unsigned int channel, unsigned int value);
    virtual void SetVoltageRange(unsigned int channel, unsigned int value);
    virtual void SetCurrentRange(unsigned int channel, unsigned int value);
    virtual void SetCanDisableCalibration(unsigned int channel, unsigned int value);
    virtual void SetCanDisableCurrentswitch(unsigned int channel, unsigned int value);
    virtual void SetHasLowCurrentswitchLatency(unsigned int channel, unsigned int value);
    virtual void StoreResRange(unsigned int channel);
    virtual void SetDigoutMode(Pulvar50xDigoutModeEnum mode);
    virtual Pulvar50xDigoutModeEnum GetDigoutMode();
    virtual void SetDigoutValue(unsigned int value);
    virtual unsigned int GetDigoutValue();
    virtual unsigned int GetDiginValue();
    virtual void SetSyncoutMap(unsigned int channel, unsigned int map);
    virtual unsigned int GetSyncoutMap(unsigned int channel);
    virtual void GetPulvarProgramInfo(bool& valid, int64_t& id, char* name, ovikusb_uuid_t& uuid);
    virtual void SetPulvarProgramInfo(int64_t id, const char* name, const ovikusb_uuid_t& uuid);
    virtual void GetPulvarVersionInfo(std::string& firmware, std::string& hardware);
    virtual unsigned int GetAvailableMemory();
    // The export answers 100 with a success status when the device stalls the request, so a result
    // of 100 does not prove that the device reported it.
    virtual unsigned int GetMaxNumSegements();
    virtual unsigned int GetTotalMemory();
    virtual unsigned int GetNumberOfAnalogChannels();
    virtual unsigned int GetNumberOfSyncoutChannels();
    virtual unsigned int GetNumberOfTriggerInputs();
    // PULVAR50x_GetNumberOfHWDACPaths and PULVAR50x_GetNumberOfStimulationSourcesPerElectrode fill
    // two words. They need an array of two, so they must not be run through Get, which supplies
    // room for one.
    virtual unsigned int GetNumberOfHWDACPaths();
    virtual unsigned int GetNumberOfStimulationSourcesPerElectrode();
    virtual void SetVoltageMode();
    virtual void SetVoltageMode(unsigned int channel);
    virtual void SetCurrentMode();
    virtual void SetCurrentMode(unsigned int channel);
    virtual void SetMeasurementMode(unsigned int mode);
    virtual void SetFAAmplification(unsigned int value);
    virtual unsigned int GetFAAmplification();
    virtual void SetAutocalibrationDisabled(unsigned int channel, bool disabled);
    virtual bool GetAutocalibrationDisabled(unsigned int channel);
    // Overloads in this family are told apart by argument count and by whether a pointer is
    // passed, because ElectrodeModeEnum is a plain 32-bit integer type to the exports. The array
    // forms need count readable entries behind the pointer.
    virtual void SetElectrodeMode(unsigned int hs, unsigned int electrode, ElectrodeModeEnum* modes, int count);
    virtual void SetElectrodeMode(unsigned int hs, unsigned int electrode, ElectrodeModeEnum mode);
    virtual void SetElectrodeMode(unsigned int electrode, ElectrodeModeEnum* modes, int count);
    virtual void SetElectrodeMode(unsigned int electrode, ElectrodeModeEnum mode);
    virtual unsigned int GetElectrodeMode(unsigned int hs, unsigned int electrode);
    virtual unsigned int GetElectrodeMode(unsigned int electrode);
    // The exports keep only the low 8 bits of b, because it shares the request's value field with
    // the command code. With hs given, e is limited to 12 bits as well.
    virtual void SetElectrodeDacMux(unsigned int hs, unsigned int b, unsigned int e, ElectrodeDacMuxEnum* v, int count);
    virtual void SetElectrodeDacMux(unsigned int hs, unsigned int b, unsigned int e, ElectrodeDacMuxEnum v);
    virtual void SetElectrodeDacMux(unsigned int b, unsigned int e, ElectrodeDacMuxEnum* v, int count);
    virtual void SetElectrodeDacMux(unsigned int b, unsigned int e, ElectrodeDacMuxEnum v);
    virtual ElectrodeDacMuxEnum GetElectrodeDacMux(unsigned int hs, unsigned int b, unsigned int e);
    virtual ElectrodeDacMuxEnum GetElectrodeDacMux(unsigned int b, unsigned int e);
    virtual void SetElectrodeEnable(unsigned int hs, unsigned int b, unsigned int e, unsigned int* v, int count);
    virtual void SetElectrodeEnable(unsigned int hs, unsigned int b, unsigned int e, unsigned int v);
    virtual void SetElectrodeEnable(unsigned int b, unsigned int e, unsigned int* v, int count);
    virtual void SetElectrodeEnable(unsigned int b, unsigned int e, unsigned int v);
    virtual unsigned int GetElectrodeEnable(unsigned int hs, unsigned int b, unsigned int e);
    virtual unsigned int GetElectrodeEnable(unsigned int b, unsigned int e);
    virtual void SetExternalElectrodeEnable(unsigned int b, unsigned int e, unsigned int* v, int count);
    virtual void SetExternalElectrodeEnable(unsigned int b, unsigned int e, unsigned int v);
    virtual unsigned int GetExternalElectrodeEnable(unsigned int b, unsigned int e);
    virtual void SetBlankingEnable(unsigned int hs, unsigned int e, unsigned int* v, int count);
    // Write an electrode of zero as 0u here. A plain 0 also converts to a null pointer, so with
    // int arguments after it the compiler can pick the array overload below.
    virtual void SetBlankingEnable(unsigned int hs, unsigned int e, unsigned int v);
    virtual void SetBlankingEnable(unsigned int e, unsigned int* v, int count);
    virtual void SetBlankingEnable(unsigned int e, unsigned int v);
    virtual unsigned int GetBlankingEnable(unsigned int hs, unsigned int e);
    virtual unsigned int GetBlankingEnable(unsigned int e);
    virtual void SetEnableAmplifierProtectionSwitch(unsigned int hs, unsigned int e, unsigned int* v, int count);
    virtual void SetEnableAmplifierProtectionSwitch(unsigned int hs, unsigned int e, unsigned int v);
    virtual void SetEnableAmplifierProtectionSwitch(unsigned int e, unsigned int* v, int count);
    virtual void SetEnableAmplifierProtectionSwitch(unsigned int e, unsigned int v);
    virtual unsigned int GetEnableAmplifierProtectionSwitch(unsigned int hs, unsigned int e);
    virtual unsigned int GetEnableAmplifierProtectionSwitch(unsigned int e);
    virtual unsigned int GetNumberOfStimulationElectrodes();
    virtual void SetTriggerSource(unsigned int trigger, TriggerSourceEnum source, int index);
    virtual TriggerSourceEnum GetTriggerSource(unsigned int trigger);
    // The three numbers travel as one 12-byte request in the order a, b, c, and the matching
    // getter reads them back in the same order.
    virtual void SetListmodeIndexRange(unsigned int ch, unsigned int a, unsigned int b, unsigned int c);
    virtual void GetListmodeIndexRange(unsigned int ch, unsigned int& a, unsigned int& b, unsigned int& c);
    virtual void SetListmodeTriggerSource(unsigned int trigger, TriggerSourceEnum source, int index);
    virtual TriggerSourceEnum GetListmodeTriggerSource(unsigned int trigger);
    virtual void ListModeSendStart(unsigned int value);
    virtual void ListModeSendStop(unsigned int value);
    virtual void SetHeadstage(unsigned int hs);
    virtual unsigned int GetHeadstage();
    // The factor is sent as a signed fixed-point number with 16 fraction bits, so it is kept in
    // steps of 1/65536 and what is read back can differ slightly from what was set.
    virtual void SetDacAmplificationFactor(unsigned int channel, double factor);
    virtual double GetDacAmplificationFactor(unsigned int channel);

    // From here to SetOutputRate the methods are not virtual, so a derived class can hide them but
    // a call through this type still runs these.
    void DebugChannelData();
    void EnableDownloadMode();
    void EnableStreamingMode();
    unsigned int GetEEpromID();
    unsigned int GetOutputRate();
    void SetOutputRate(unsigned int rate);

protected:
    // A getter: its output starts at 0, so a failure with exceptions off answers 0.
    template <typename F>
    uint32_t Get(F f)
    {
        // GetWord writes its output only after a successful request unless it is told to clear it
        // first, so this zero is what reaches the caller when a request fails without a throw.
        uint32_t v = 0;
        // The check must run before the return, otherwise a failed request would look like a
        // genuine answer of 0. F must accept the handle and a pointer to exactly one uint32_t and
        // return a status.
        ThrowCUsbExceptionOnError(f(GetDeviceHandle(), &v));
        return v;
    }
    // For calls with no single-word answer. The argument is evaluated first, so the request has
    // already been sent by the time its status is tested.
    void Raise(uint32_t status) { ThrowCUsbExceptionOnError(status); }
};
