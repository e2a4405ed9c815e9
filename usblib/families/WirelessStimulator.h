#pragma once
// The stimulator a wireless headstage can carry, driven through the receiver
// with the core's stimulus-generator requests: time slot, resolutions and
// ranges, pattern preparation and download, start and stop, trigger routing
// and slopes, and the status poll, whose loop the object owns.

#include "usblib/DacqTypes.h"
#include "usblib/DigOutStimulator.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/Pulvar50xApi.h"
#include "usblib/Pulvar50xDownload.h"

enum DigitalStimulatorTriggerEventEnum : int {};

class OVIKUSB_API CAerim40_StimulatorFunction : public COvikUsbFunction {
public:
    // Bits of a segment's sideband word.
    static const unsigned BOOST_BIT = 1;
    static const unsigned GND_SWITCH_BIT = 2;
    static const unsigned SYNC_BIT0 = 4;
    static const unsigned SYNC_BIT1 = 8;

    explicit CAerim40_StimulatorFunction(COvikUsb* device);
    ~CAerim40_StimulatorFunction() override;
    // It owns its poll loop.
    CAerim40_StimulatorFunction(const CAerim40_StimulatorFunction&) = delete;
    CAerim40_StimulatorFunction& operator=(const CAerim40_StimulatorFunction&) = delete;

    void SelectTimeSlot(int slot);
    int GetTimeSlot();
    int GetDACResolution();
    int GetTimeResolutionInNanoSeconds();
    int GetVoltageRangeInMicroVolt(unsigned channel);
    int GetVoltageResolutionInMicroVolt(unsigned channel);
    int GetCurrentRangeInNanoAmp(unsigned channel);
    int GetCurrentResolutionInNanoAmp(unsigned channel);
    unsigned GetBoostPreTime();
    unsigned GetStimulationPatternMemory();
    unsigned GetNumberOfAnalogChannels();
    unsigned GetNumberOfSyncoutChannels();
    unsigned GetNumberOfTriggerInputs();
    void ClearChannelData(unsigned channel);
    void SendStart(unsigned mask);
    void SendStop(unsigned mask, int index);

    // Destinations 1, 4 and 10: the sideband is derived by the encoder.
    void PrepareData(int channel, const int* amplitudes, const unsigned long long* durations, int count,
                     PULVAR_DestinationEnum destination, unsigned parameter, unsigned char** data, int* dataSize,
                     int** patternAmplitudes, unsigned long long** patternDurations, int* patternCount);
    // Destinations 6 to 9 and 11 take the caller's sideband; 1, 4 and 10 ignore it.
    void PrepareDataSync(int channel, const int* amplitudes, const unsigned* sideband,
                         const unsigned long long* durations, int count, PULVAR_DestinationEnum destination,
                         unsigned parameter, unsigned char** data, int* dataSize, int** patternAmplitudes,
                         unsigned** patternSideband, unsigned long long** patternDurations, int* patternCount);
    void SendPreparedData(int channel, unsigned char* data, int size, PULVAR_DestinationEnum destination);
    // Frees each given buffer and nulls its pointer; null arguments are skipped.
    static void FreePrepareData(unsigned char** data, int** amplitudes, unsigned** sideband,
                                unsigned long long** durations);

    void GetDigitalStimulatorTrigger(int slot, DigitalStimulatorTriggerEventEnum event, int trigger,
                                     Aerim40DigitalSourceEnum& source, int& bit);
    void SetDigitalStimulatorTrigger(int slot, DigitalStimulatorTriggerEventEnum event, int trigger,
                                     Aerim40DigitalSourceEnum source, int bit);
    DigitalStimulatorTriggerSlopeEnum GetDigitalStimulatorTriggerSlope(int slot, DigitalStimulatorTriggerEventEnum event,
                                                                       int trigger);
    void SetDigitalStimulatorTriggerSlope(int slot, DigitalStimulatorTriggerEventEnum event, int trigger,
                                          DigitalStimulatorTriggerSlopeEnum slope);

    void InitStatusPoll(void* first, PulvarStatusCallback status, PulvarItemCallback event, void* second) const;
    void StartPoll() const;
    void StopPoll() const;
    void ForceStatusEvent() const;

private:
    // Out of range unless slot 0-3, event 0-1 and trigger 0-3.
    bool TriggerAddressValid(int slot, int event, int trigger);
    void* Loop;
};
