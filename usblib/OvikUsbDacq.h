#pragma once
// Device class of every instrument that streams acquisition data to the host:
// one block object (channel blocks, handlers, recording file, read loop), the
// selections that lay out which stream words reach which channel block, the
// start and stop of host loop and device sampling, and the stream queries.

#include "usblib/DacqTypes.h"
#include "usblib/HardwareInfo.h"
#include "usblib/OvikUsb.h"

#include <deque>
#include <string>

using DRIVER_ERROR = uint32_t;
using DacqThresholdHandler = void (*)(void* user, int block, unsigned int frames);
using DacqDataHandler = void (*)(void* user, unsigned char* data, unsigned int length);
using DacqMessageHandler = void (*)(void* user, const char* text, int code);

class OVIKUSB_API COvikUsbDacq : public COvikUsb {
public:
    COvikUsbDacq();
    // A copy would share the block object and the hardware information: not offered.
    COvikUsbDacq(const COvikUsbDacq&) = delete;
    COvikUsbDacq& operator=(const COvikUsbDacq&) = delete;
    ~COvikUsbDacq() override;

    DeviceEnum GetDeviceEnum() override;

    virtual void SetSamplerate(unsigned int rate, unsigned int factor, unsigned int stream);
    virtual unsigned int GetSamplerate(unsigned int stream);
    virtual unsigned int GetEnumerationSpeed();
    virtual uint32_t GetMaxSamplingFrequency(unsigned int& hz, unsigned int index);
    virtual uint32_t GetMinSamplingFrequencyStepsize(unsigned int& hz);
    virtual uint32_t GetBytesPerMicroframe(unsigned int& bytes);
    virtual unsigned int GetChannelsInBlock(unsigned int stream);
    virtual uint32_t GetChannelLayout(unsigned int& analog, unsigned int& digital, unsigned int& checksum,
                                      unsigned int& timestamp, unsigned int& channelsInBlock, unsigned int stream);
    virtual uint32_t GetFifoStatus(unsigned int& aPre, unsigned int& bPre, unsigned int& cPre, unsigned int& aPost,
                                   unsigned int& bPost, unsigned int& cPost);
    virtual uint32_t GetSampleRateByIndex(unsigned int index, int& rate);
    virtual void SetVoltageRangeByIndex(unsigned int rangeIndex, unsigned int stream);
    virtual void SetVoltageRangeInMicroVolt(int microvolts, unsigned int stream);
    virtual unsigned int GetVoltageRangeIndex(unsigned int stream);
    virtual int GetVoltageRangeInMicroVolt(unsigned int stream);
    virtual uint32_t GetAnalogValueUnit(unsigned int stream, DacqGroupChannelEnum group, AnalogUnitEnum& unit);
    virtual uint32_t GetResolutionPerDigit(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                           int& exponent);
    virtual uint32_t GetNumberOfDataBits(unsigned int stream, DacqGroupChannelEnum group, int& bits);
    virtual uint32_t GetAdcZero(unsigned int stream, DacqGroupChannelEnum group, int& zero);
    virtual uint32_t GetHardwareMinRange(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                         int& exponent);
    virtual uint32_t GetHardwareMaxRange(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                         int& exponent);
    virtual uint32_t GetDataFormat(unsigned int stream, DacqGroupChannelEnum group, int& bits);
    virtual int GetVoltageRangeInMilliVolt(unsigned int stream);
    virtual void SetDataMode(DataModeEnum mode, unsigned int stream);
    virtual DataModeEnum GetDataMode(unsigned int stream);
    virtual void SetDigitalSource(DigitalTargetEnum target, unsigned int index, allintType* table, int count,
                                  int source, int bit);
    virtual void GetDigitalSource(DigitalTargetEnum target, unsigned int index, allintType* table, int count,
                                  int& source, int& bit);
    virtual AdapterTypeEnum GetAdapterType();
    virtual RiviviLayoutEnum GetRiviviLayout();
    virtual unsigned int GetAdcDataFormat(unsigned int stream);
    virtual int GetNanoVoltsPerDigit(unsigned int stream);
    virtual unsigned short GetZeroADC(unsigned int stream);
    virtual uint32_t SendStartDacq(int mask);
    virtual uint32_t SendStartPulvarAndDacq(unsigned int triggerMask, int mask);
    virtual uint32_t SendStopDacq(int mask);
    virtual uint32_t SendStopPulvarAndDacq(unsigned int triggerMask, int mask);
    virtual uint32_t SendStopPulvarAndDacqWithOptions(unsigned int triggerMask, int mask, int options);
    virtual uint32_t StartLoop(int timeoutMs, int outstandingReads, int bufferCount, int packetsPerRead,
                               unsigned int stream);
    virtual uint32_t StopLoop();
    virtual void ClearBuffers();
    virtual uint32_t StartDacq(int timeoutMs, int outstandingReads, int bufferCount, int packetsPerRead,
                               unsigned int stream);
    virtual uint32_t StopDacq(unsigned int stream);
    virtual DRIVER_ERROR Init(DacqThresholdHandler threshold, DacqDataHandler data, DacqMessageHandler message,
                              void* user);
    virtual uint32_t UartCommand(const std::string& text);
    virtual uint32_t SetPoti(unsigned int index, unsigned int value, bool flag);
    virtual uint32_t GetPoti(unsigned int index, unsigned int& value);
    virtual uint32_t GetFilterConfiguration(DacqGroupChannelEnum group, unsigned int index,
                                            FilterConfiguration_t& config);
    virtual void SetSelectedChannels(const std::deque<bool>& mask, unsigned int queueSize, unsigned int threshold,
                                     SampleSize size, SampleDstSize dstSize, int wordsPerFrame);
    virtual void SetSelectedChannels(const std::deque<bool>& mask, unsigned int queueSize, unsigned int threshold,
                                     SampleSize size, int wordsPerFrame);
    virtual void SetSelectedChannels(int count, unsigned int queueSize, unsigned int threshold, SampleSize size,
                                     SampleDstSize dstSize, int wordsPerFrame);
    virtual void SetSelectedChannels(int count, unsigned int queueSize, unsigned int threshold, SampleSize size,
                                     int wordsPerFrame);
    virtual void SetSelectedData(const std::deque<bool>& mask, unsigned int queueSize, unsigned int threshold,
                                 SampleSize size, SampleDstSize dstSize, int wordsPerFrame);
    virtual void SetSelectedData(const std::deque<bool>& mask, unsigned int queueSize, unsigned int threshold,
                                 SampleSize size, int wordsPerFrame);
    virtual void SetSelectedData(int count, unsigned int queueSize, unsigned int threshold, SampleSize size,
                                 SampleDstSize dstSize, int wordsPerFrame);
    virtual void SetSelectedData(int count, unsigned int queueSize, unsigned int threshold, SampleSize size,
                                 int wordsPerFrame);
    virtual int AddSelectedChannelsQueue(int first, const std::deque<bool>& mask, unsigned int queueSize,
                                         unsigned int threshold, SampleSize size, SampleDstSize dstSize);
    virtual int AddSelectedChannelsQueue(int first, const std::deque<bool>& mask, unsigned int queueSize,
                                         unsigned int threshold, SampleSize size);
    virtual int AddSelectedChannelsQueue(int first, int count, unsigned int queueSize, unsigned int threshold,
                                         SampleSize size, SampleDstSize dstSize);
    virtual int AddSelectedChannelsQueue(int first, int count, unsigned int queueSize, unsigned int threshold,
                                         SampleSize size);
    virtual void SetSelectedChannelsQueue(const std::deque<bool>& mask, unsigned int queueSize,
                                          unsigned int threshold, SampleSize size, SampleDstSize dstSize,
                                          int wordsPerFrame);
    virtual void SetSelectedChannelsQueue(const std::deque<bool>& mask, unsigned int queueSize,
                                          unsigned int threshold, SampleSize size, int wordsPerFrame);
    virtual void SetSelectedChannelsQueue(int count, unsigned int queueSize, unsigned int threshold, SampleSize size,
                                          SampleDstSize dstSize, int wordsPerFrame);
    virtual void SetSelectedChannelsQueue(int count, unsigned int queueSize, unsigned int threshold, SampleSize size,
                                          int wordsPerFrame);
    virtual uint32_t ChannelBlock_UpdateQueueSize(int block);
    virtual void ChannelBlock_Init(unsigned int wordsPerFrame);
    virtual uint32_t ChannelBlock_AddQueue(int& block, int queues, int queueSize, int threshold, SampleSize size,
                                           SampleDstSize dstSize);
    virtual uint32_t ChannelBlock_AddQueue(int& block, int queues, int queueSize, int threshold, SampleSize size);
    virtual uint32_t ChannelBlock_AddQueue(int& block, int queueSize, int threshold, SampleSize size,
                                           SampleDstSize dstSize);
    virtual uint32_t ChannelBlock_AddQueue(int& block, int queueSize, int threshold, SampleSize size);
    virtual uint32_t ChannelBlock_SetQueueSize(int block, int queueSize, int threshold);
    virtual uint32_t ChannelBlock_SetQueueSizeAll(int queueSize, int threshold);
    virtual uint32_t ChannelBlock_AddChannel(int block, int channel, int count);
    virtual uint32_t ChannelBlock_AddChannelQueue(int block, int queue, int channel, int count);
    virtual uint32_t ChannelBlock_AddChannelWithByteOffset(int block, int byteOffset, int channel, int count);
    virtual uint32_t ChannelBlock_AddChannelQueueWithByteOffset(int block, int queue, int byteOffset, int channel,
                                                                int count);
    virtual uint32_t ChannelBlock_GetChannel(int block, int index, int& channelsInQueue, int& channel, int& count);
    virtual uint32_t ChannelBlock_GetChannelQueue(int block, int queue, int index, int& channelsInQueue, int& channel,
                                                  int& count);
    virtual uint32_t ChannelBlock_GetChannelWithByteOffset(int block, int index, int& channelsInQueue,
                                                           int& byteOffset, int& channel, int& count);
    virtual uint32_t ChannelBlock_GetChannelQueueWithByteOffset(int block, int queue, int index,
                                                                int& channelsInQueue, int& byteOffset, int& channel,
                                                                int& count);
    virtual uint32_t ChannelBlock_ReadFramesUI16(int block, int queue, unsigned short* dest, unsigned int frames,
                                                 unsigned int& read);
    virtual uint32_t ChannelBlock_ReadFramesUI16(int block, unsigned short* dest, unsigned int frames,
                                                 unsigned int& read);
    virtual uint32_t ChannelBlock_ReadFramesI16(int block, int queue, short* dest, unsigned int frames,
                                                unsigned int& read);
    virtual uint32_t ChannelBlock_ReadFramesI16(int block, short* dest, unsigned int frames, unsigned int& read);
    virtual unsigned int ChannelBlock_AvailFrames(int block, int queue);
    virtual unsigned int ChannelBlock_AvailFrames(int block);
    virtual uint32_t ChannelBlock_ReadFramesUI32(int block, int queue, unsigned int* dest, unsigned int frames,
                                                 unsigned int& read);
    virtual uint32_t ChannelBlock_ReadFramesUI32(int block, unsigned int* dest, unsigned int frames,
                                                 unsigned int& read);
    virtual uint32_t ChannelBlock_ReadFramesI32(int block, int queue, int* dest, unsigned int frames,
                                                unsigned int& read);
    virtual uint32_t ChannelBlock_ReadFramesI32(int block, int* dest, unsigned int frames, unsigned int& read);
    virtual int ChannelBlock_GetNumberOfQueues(int block);
    virtual void ChannelBlock_SetCommonThreshold(int frames);
    virtual void ChannelBlock_SetCheckChecksum(unsigned int checksumWords, unsigned int timestampWords);
    virtual unsigned int ChannelBlock_GetCheckChecksum();

    CHWInfo* HWInfo() const { return HardwareInfo; }
    int GetChannelDataFillSize() const; // 0 while no loop runs
    void SetFilename(const std::string& name) const;

protected:
    void* BlockObject() const { return Block; }
    void SetHWInfo(CHWInfo* info) { HardwareInfo = info; }

private:
    OVIKUSB_LOCAL static void OnThreshold(void* self, int handle, uint32_t available, uint32_t threshold);
    OVIKUSB_LOCAL static void OnData(void* self, unsigned char* data, unsigned int length);
    OVIKUSB_LOCAL static void OnMessage(void* self, const char* text, int code);

    void* Block = nullptr;
    CHWInfo* HardwareInfo = nullptr;
    // The caller's handlers: the block calls them through OnThreshold, OnData, OnMessage.
    DacqThresholdHandler ThresholdHandler = nullptr;
    DacqDataHandler DataHandler = nullptr;
    DacqMessageHandler MessageHandler = nullptr;
    void* HandlerUser = nullptr;
};
