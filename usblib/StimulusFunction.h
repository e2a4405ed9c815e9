/*
 * Declares a wrapper that ties one device to the generator's C functions and owns one poll loop.
 * Data reaches a channel either through PrepareData followed by one of the prepared-data senders,
 * or through the methods that prepare and send together. Arrays handed out by PrepareData belong
 * to the caller, who returns them through FreePrepareData.
 */
#pragma once
// The download-mode stimulus operations of a device that carries a Pulvar50x
// kind of stimulus generator (the PLIX 3 interface): memory and range queries,
// triggers, encoding and sending patterns per channel, start and stop, and the
// trigger-status poll. Failing statuses are raised through the device.

#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/Pulvar50xApi.h"
#include "usblib/Pulvar50xDownload.h"

#include <cstdint>

// The forward declaration is enough here, as the class is named just as a pointer in the
// constructor.
class COvikUsb;

class OVIKUSB_API CStimulusFunction : public COvikUsbFunction {
public:
    explicit CStimulusFunction(COvikUsb* device);
    // The poll loop is owned: copies would release it twice.
    CStimulusFunction(const CStimulusFunction&) = delete;
    CStimulusFunction& operator=(const CStimulusFunction&) = delete;
    ~CStimulusFunction() override;

    int GetNumberOfAnalogChannels();
    int GetDACResolution();
    unsigned int GetTotalMemory();
    unsigned int GetAvailableMemory();
    int GetVoltageRangeInMicroVolt(unsigned int channel);
    int GetVoltageResolutionInMicroVolt(unsigned int channel);
    int GetCurrentRangeInNanoAmp(unsigned int channel);
    int GetCurrentResolutionInNanoAmp(unsigned int channel);
    void SetupTrigger(unsigned int firstTrigger, unsigned int count, unsigned int* channelMap,
                      unsigned int* syncoutMap, unsigned int* word2);
    void SendStart(unsigned int triggerMask);
    void SendStop(unsigned int triggerMask, int option);
    void ClearChannelData(unsigned int channel);
    void ClearSyncData(unsigned int channel);
    // Fills outAmplitude, outDuration and outCount with the unrolled pattern when all three are
    // given; if one of them is null, the others stay null or 0.
    void PrepareData(int channel, const int* amplitude, const uint64_t* duration, int count,
                     PULVAR_DestinationEnum destination, unsigned char** data, int* dataLength, int** outAmplitude,
                     uint64_t** outDuration, int* outCount);
    void SendPreparedData(int channel, unsigned char* data, int length, PULVAR_DestinationEnum destination);
    void AppendPreparedData(int channel, unsigned char* data, int length, PULVAR_DestinationEnum destination);
    // With clear set, the data replaces what the channel holds; without it, the data is added
    // behind it. SendPreparedData and AppendPreparedData are the two fixed choices.
    void ClearChannel_SendPreparedData(int channel, unsigned char* data, int length,
                                       PULVAR_DestinationEnum destination, bool clear);
    void PrepareAndSendData(unsigned int channel, const int* amplitude, const uint64_t* duration, int count,
                            PULVAR_DestinationEnum destination);
    void PrepareAndAppendData(unsigned int channel, const int* amplitude, const uint64_t* duration, int count,
                              PULVAR_DestinationEnum destination);
    // PrepareAndSendData and PrepareAndAppendData both end here, with clear set to true and false.
    void ClearChannel_PrepareAndSendData(unsigned int channel, const int* amplitude, const uint64_t* duration,
                                         int count, PULVAR_DestinationEnum destination, bool clear);
    // Static, so arrays can be released after the device object is gone.
    static void FreePrepareData(unsigned char** data, int** amplitude, unsigned int** words, uint64_t** duration);
    void CreateSideband(const int* amplitude, const int* syncValues, const uint64_t* duration, int count,
                        int** outAmplitude, uint64_t** outDuration, int* outCount, unsigned int holdA,
                        unsigned int holdB, unsigned int holdC) const;
    static void FreeSideband(int** amplitude, uint64_t** duration);
    void InitStatusPoll(PulvarStatusCallback status, PulvarItemCallback item, void* user) const;
    void StartPoll() const;
    void StopPoll() const;
    void ForceStatusEvent() const;

private:
    // Defined in the .cpp file, which works because its callers are there too.
    template <typename F>
    int GetInt(F f);
    void* Loop;
};
