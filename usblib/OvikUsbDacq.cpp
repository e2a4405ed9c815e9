#include "usblib/OvikUsbDacq.h"

#include "usblib/ChannelBlock.h"
#include "usblib/OvikUsbApi.h"
#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbStatus.h"

#include <chrono>
#include <thread>

namespace {
constexpr uint32_t kUnimplemented = 0xA0100011;
constexpr unsigned kStopSettleMs = 200; // the device flushes its last frames before the loop stops
int Bit(unsigned int stream) { return 1 << (stream & 31); }
} // namespace

COvikUsbDacq::COvikUsbDacq() : Block(DacqCreate())
{
    if (!Block)
        throw CUsbException(int(usbstatus::kOutOfMemory), "Out of memory");
}

COvikUsbDacq::~COvikUsbDacq()
{
    // A loop left running would call into this object after it is gone.
    if (dev_DacqGetFillLevel(Block) >= 0)
        DacqStopLoop(Block, GetDeviceHandle());
    DacqDestroy(Block);
    delete HardwareInfo;
}

DeviceEnum COvikUsbDacq::GetDeviceEnum() { return 2; }

void COvikUsbDacq::OnThreshold(void* self, int handle, uint32_t available, uint32_t)
{
    auto* d = static_cast<COvikUsbDacq*>(self);
    if (d->ThresholdHandler)
        d->ThresholdHandler(d->HandlerUser, handle, available);
}

void COvikUsbDacq::OnData(void* self, unsigned char* data, unsigned int length)
{
    auto* d = static_cast<COvikUsbDacq*>(self);
    if (d->DataHandler)
        d->DataHandler(d->HandlerUser, data, length);
}

void COvikUsbDacq::OnMessage(void* self, const char* text, int code)
{
    auto* d = static_cast<COvikUsbDacq*>(self);
    if (d->MessageHandler)
        d->MessageHandler(d->HandlerUser, text, code);
}

// ---- queries forwarded to the array-family C API -----------------------------------

void COvikUsbDacq::SetSamplerate(unsigned int rate, unsigned int factor, unsigned int stream)
{
    ThrowCUsbExceptionOnError(RiviviUSB_SetSamplerateEx(GetDeviceHandle(), rate, factor, stream));
}

unsigned int COvikUsbDacq::GetSamplerate(unsigned int stream)
{
    uint32_t rate = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetSamplerate(GetDeviceHandle(), stream, &rate));
    return rate;
}

unsigned int COvikUsbDacq::GetEnumerationSpeed()
{
    uint32_t v = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetEnumerationSpeed(GetDeviceHandle(), &v));
    return v;
}

uint32_t COvikUsbDacq::GetMaxSamplingFrequency(unsigned int& hz, unsigned int index)
{
    return RiviviUSB_GetMaxSamplingFrequency(GetDeviceHandle(), &hz, index);
}

uint32_t COvikUsbDacq::GetMinSamplingFrequencyStepsize(unsigned int& hz)
{
    return RiviviUSB_GetMinSamplingFrequencyStepsize(GetDeviceHandle(), &hz);
}

uint32_t COvikUsbDacq::GetBytesPerMicroframe(unsigned int& bytes)
{
    return RiviviUSB_GetBytesPerMicroframe(GetDeviceHandle(), &bytes);
}

unsigned int COvikUsbDacq::GetChannelsInBlock(unsigned int stream)
{
    uint32_t n = 0;
    ThrowCUsbExceptionOnError(RiviviUSB_GetNumberOfChannelsInBlock(GetDeviceHandle(), stream, &n));
    return n;
}

uint32_t COvikUsbDacq::GetChannelLayout(unsigned int& analog, unsigned int& digital, unsigned int& checksum,
                                        unsigned int& timestamp, unsigned int& channelsInBlock, unsigned int stream)
{
    using Query = uint32_t (*)(void*, uint32_t, uint32_t*);
    const Query queries[5] = {RiviviUSB_GetNumberOfAnalogChannels, RiviviUSB_GetNumberOfDigitalChannels,
                              RiviviUSB_GetNumberOfChecksumChannels, RiviviUSB_GetNumberOfTimestampChannels,
                              RiviviUSB_GetNumberOfChannelsInBlock};
    uint32_t v[5] = {};
    for (int i = 0; i < 5; ++i)
        if (const uint32_t st = queries[i](GetDeviceHandle(), stream, &v[i]))
            return st;
    analog = v[0];
    digital = v[1];
    checksum = v[2];
    timestamp = v[3];
    channelsInBlock = v[4];
    return 0;
}

uint32_t COvikUsbDacq::GetFifoStatus(unsigned int& aPre, unsigned int& bPre, unsigned int& cPre, unsigned int& aPost,
                                     unsigned int& bPost, unsigned int& cPost)
{
    using Query = uint32_t (*)(void*, uint32_t*);
    const Query queries[6] = {RiviviUSB_GetFlagAPreCount,  RiviviUSB_GetFlagBPreCount,  RiviviUSB_GetFlagCPreCount,
                              RiviviUSB_GetFlagAPostCount, RiviviUSB_GetFlagBPostCount, RiviviUSB_GetFlagCPostCount};
    uint32_t v[6] = {};
    for (int i = 0; i < 6; ++i)
        if (const uint32_t st = queries[i](GetDeviceHandle(), &v[i]))
            return st;
    aPre = v[0];
    bPre = v[1];
    cPre = v[2];
    aPost = v[3];
    bPost = v[4];
    cPost = v[5];
    return 0;
}

uint32_t COvikUsbDacq::GetSampleRateByIndex(unsigned int index, int& rate)
{
    uint32_t hz = 0;
    const uint32_t st = RiviviUSB_HWInfo_GetSampleRateByIndex(GetDeviceHandle(), index, &hz);
    rate = int(hz);
    return st;
}

void COvikUsbDacq::SetVoltageRangeByIndex(unsigned int, unsigned int) {}
void COvikUsbDacq::SetVoltageRangeInMicroVolt(int, unsigned int) {}
unsigned int COvikUsbDacq::GetVoltageRangeIndex(unsigned int) { return 0; }
int COvikUsbDacq::GetVoltageRangeInMicroVolt(unsigned int) { return 0; }

uint32_t COvikUsbDacq::GetAnalogValueUnit(unsigned int stream, DacqGroupChannelEnum group, AnalogUnitEnum& unit)
{
    int u = 0;
    const uint32_t st = RiviviUSB_GetAnalogValueUnit(GetDeviceHandle(), stream, group, &u);
    unit = AnalogUnitEnum(u);
    return st;
}

uint32_t COvikUsbDacq::GetResolutionPerDigit(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                             int& exponent)
{
    return RiviviUSB_GetResolutionPerDigit(GetDeviceHandle(), stream, group, &mantissa, &exponent);
}

uint32_t COvikUsbDacq::GetNumberOfDataBits(unsigned int stream, DacqGroupChannelEnum group, int& bits)
{
    return RiviviUSB_GetNumberOfDataBits(GetDeviceHandle(), stream, group, &bits);
}

uint32_t COvikUsbDacq::GetAdcZero(unsigned int stream, DacqGroupChannelEnum group, int& zero)
{
    return RiviviUSB_GetAdcZero(GetDeviceHandle(), stream, group, &zero);
}

uint32_t COvikUsbDacq::GetHardwareMinRange(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                           int& exponent)
{
    return RiviviUSB_GetHardwareMinRange(GetDeviceHandle(), stream, group, &mantissa, &exponent);
}

uint32_t COvikUsbDacq::GetHardwareMaxRange(unsigned int stream, DacqGroupChannelEnum group, int& mantissa,
                                           int& exponent)
{
    return RiviviUSB_GetHardwareMaxRange(GetDeviceHandle(), stream, group, &mantissa, &exponent);
}

uint32_t COvikUsbDacq::GetDataFormat(unsigned int stream, DacqGroupChannelEnum group, int& bits)
{
    return RiviviUSB_GetDataFormat(GetDeviceHandle(), stream, group, &bits);
}

int COvikUsbDacq::GetVoltageRangeInMilliVolt(unsigned int) { return 0; }
void COvikUsbDacq::SetDataMode(DataModeEnum, unsigned int) {}
DataModeEnum COvikUsbDacq::GetDataMode(unsigned int) { return DataModeEnum(0); }

void COvikUsbDacq::SetDigitalSource(DigitalTargetEnum, unsigned int, allintType*, int, int, int)
{
    throw CUsbException(int(kUnimplemented), GetErrorText(kUnimplemented));
}

void COvikUsbDacq::GetDigitalSource(DigitalTargetEnum, unsigned int, allintType*, int, int&, int&)
{
    throw CUsbException(int(kUnimplemented), GetErrorText(kUnimplemented));
}

AdapterTypeEnum COvikUsbDacq::GetAdapterType() { return AdapterTypeEnum(9999); }
RiviviLayoutEnum COvikUsbDacq::GetRiviviLayout() { return RiviviLayoutEnum(0); }
unsigned int COvikUsbDacq::GetAdcDataFormat(unsigned int) { return 0; }

int COvikUsbDacq::GetNanoVoltsPerDigit(unsigned int stream)
{
    const int64_t uv = GetVoltageRangeInMicroVolt(stream);
    const unsigned bits = GetAdcDataFormat(stream);
    if (bits >= 63)
        return 0;
    return int(uv * 2000 / (int64_t(1) << bits));
}

unsigned short COvikUsbDacq::GetZeroADC(unsigned int stream)
{
    const unsigned bits = GetAdcDataFormat(stream);
    if (bits == 0 || bits > 32)
        return 0;
    return static_cast<unsigned short>(uint64_t(1) << (bits - 1));
}

// ---- start and stop ---------------------------------------------------------------------

uint32_t COvikUsbDacq::SendStartDacq(int mask) { return OvikUsb_Start(GetDeviceHandle(), mask, 0, 0); }
uint32_t COvikUsbDacq::SendStartPulvarAndDacq(unsigned int triggerMask, int mask)
{
    return OvikUsb_Start(GetDeviceHandle(), mask, 1, triggerMask);
}
uint32_t COvikUsbDacq::SendStopDacq(int mask) { return OvikUsb_Stop(GetDeviceHandle(), mask, 0, 0, 0); }
uint32_t COvikUsbDacq::SendStopPulvarAndDacq(unsigned int triggerMask, int mask)
{
    return OvikUsb_Stop(GetDeviceHandle(), mask, 1, triggerMask, 0);
}
uint32_t COvikUsbDacq::SendStopPulvarAndDacqWithOptions(unsigned int triggerMask, int mask, int options)
{
    return OvikUsb_Stop(GetDeviceHandle(), mask, 1, triggerMask, options);
}

uint32_t COvikUsbDacq::StartLoop(int timeoutMs, int outstandingReads, int bufferCount, int packetsPerRead,
                                 unsigned int stream)
{
    return DacqStartLoop(Block, GetDeviceHandle(), timeoutMs, outstandingReads, bufferCount, packetsPerRead,
                         int(stream & 0x7FFFFFFF));
}

uint32_t COvikUsbDacq::StopLoop() { return DacqStopLoop(Block, GetDeviceHandle()); }
void COvikUsbDacq::ClearBuffers() { DacqClearBuffers(Block); }

uint32_t COvikUsbDacq::StartDacq(int timeoutMs, int outstandingReads, int bufferCount, int packetsPerRead,
                                 unsigned int stream)
{
    const uint32_t st = StartLoop(timeoutMs, outstandingReads, bufferCount, packetsPerRead, stream);
    if (st != 0)
        return st;
    return SendStartDacq(Bit(stream));
}

uint32_t COvikUsbDacq::StopDacq(unsigned int stream)
{
    const uint32_t request = SendStopDacq(Bit(stream));
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopSettleMs));
    const uint32_t loop = StopLoop();
    return request != 0 ? request : loop;
}

DRIVER_ERROR COvikUsbDacq::Init(DacqThresholdHandler threshold, DacqDataHandler data, DacqMessageHandler message,
                                void* user)
{
    ThresholdHandler = threshold;
    DataHandler = data;
    MessageHandler = message;
    HandlerUser = user;
    // The block's threshold handler also passes the threshold: adapted, never cast.
    DacqInit(Block, this, threshold ? OnThreshold : nullptr, data ? OnData : nullptr, message ? OnMessage : nullptr);
    return 0;
}

uint32_t COvikUsbDacq::UartCommand(const std::string& text)
{
    return RiviviUSB_UartCommand(GetDeviceHandle(), text.data(), uint32_t(text.size()));
}

uint32_t COvikUsbDacq::SetPoti(unsigned int index, unsigned int value, bool flag)
{
    return RiviviUSB_DacqSetPoti(GetDeviceHandle(), index, value, flag ? 1 : 0);
}

uint32_t COvikUsbDacq::GetPoti(unsigned int index, unsigned int& value)
{
    return RiviviUSB_DacqGetPoti(GetDeviceHandle(), index, &value);
}

uint32_t COvikUsbDacq::GetFilterConfiguration(DacqGroupChannelEnum group, unsigned int index,
                                              FilterConfiguration_t& config)
{
    return RiviviUSB_GetFilterConfigurationStruct(GetDeviceHandle(), group, index, &config);
}

// ---- selections ---------------------------------------------------------------------------

namespace {
SampleDstSize DstOf(SampleSize size) { return SampleDstSize(int(size) & 0xFF); }
} // namespace

void COvikUsbDacq::SetSelectedChannels(const std::deque<bool>& mask, unsigned int queueSize, unsigned int threshold,
                                       SampleSize size, SampleDstSize dstSize, int wordsPerFrame)
{
    ChannelBlock_Init(unsigned(wordsPerFrame));
    for (size_t i = 0; i < mask.size(); ++i) {
        int block = -1;
        if (!mask[i] || ChannelBlock_AddQueue(block, int(queueSize), int(threshold), size, dstSize) != 0)
            continue;
        ChannelBlock_AddChannel(block, int(i), 1);
        ChannelBlock_UpdateQueueSize(block);
    }
}

void COvikUsbDacq::SetSelectedChannels(const std::deque<bool>& mask, unsigned int queueSize, unsigned int threshold,
                                       SampleSize size, int wordsPerFrame)
{
    SetSelectedChannels(mask, queueSize, threshold, size, DstOf(size), wordsPerFrame);
}

void COvikUsbDacq::SetSelectedChannels(int count, unsigned int queueSize, unsigned int threshold, SampleSize size,
                                       SampleDstSize dstSize, int wordsPerFrame)
{
    SetSelectedChannels(std::deque<bool>(size_t(count > 0 ? count : 0), true), queueSize, threshold, size, dstSize,
                        wordsPerFrame);
}

void COvikUsbDacq::SetSelectedChannels(int count, unsigned int queueSize, unsigned int threshold, SampleSize size,
                                       int wordsPerFrame)
{
    SetSelectedChannels(count, queueSize, threshold, size, DstOf(size), wordsPerFrame);
}

void COvikUsbDacq::SetSelectedData(const std::deque<bool>& mask, unsigned int queueSize, unsigned int threshold,
                                   SampleSize size, SampleDstSize dstSize, int wordsPerFrame)
{
    ChannelBlock_Init(unsigned(wordsPerFrame));
    int block = -1;
    if (ChannelBlock_AddQueue(block, int(queueSize), int(threshold), size, dstSize) != 0)
        return;
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            ChannelBlock_AddChannel(block, int(i), 1);
    ChannelBlock_UpdateQueueSize(block);
}

void COvikUsbDacq::SetSelectedData(const std::deque<bool>& mask, unsigned int queueSize, unsigned int threshold,
                                   SampleSize size, int wordsPerFrame)
{
    SetSelectedData(mask, queueSize, threshold, size, DstOf(size), wordsPerFrame);
}

void COvikUsbDacq::SetSelectedData(int count, unsigned int queueSize, unsigned int threshold, SampleSize size,
                                   SampleDstSize dstSize, int wordsPerFrame)
{
    ChannelBlock_Init(unsigned(wordsPerFrame));
    int block = -1;
    if (ChannelBlock_AddQueue(block, int(queueSize), int(threshold), size, dstSize) != 0)
        return;
    ChannelBlock_AddChannel(block, 0, count);
    ChannelBlock_UpdateQueueSize(block);
}

void COvikUsbDacq::SetSelectedData(int count, unsigned int queueSize, unsigned int threshold, SampleSize size,
                                   int wordsPerFrame)
{
    SetSelectedData(count, queueSize, threshold, size, DstOf(size), wordsPerFrame);
}

int COvikUsbDacq::AddSelectedChannelsQueue(int first, const std::deque<bool>& mask, unsigned int queueSize,
                                           unsigned int threshold, SampleSize size, SampleDstSize dstSize)
{
    std::deque<int> words;
    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            words.push_back(first + int(i));
    int block = -1;
    if (ChannelBlock_AddQueue(block, int(words.size()), int(queueSize), int(threshold), size, dstSize) != 0)
        return -1;
    for (size_t k = 0; k < words.size(); ++k)
        ChannelBlock_AddChannelQueue(block, int(k), words[k], 1);
    ChannelBlock_UpdateQueueSize(block);
    return block;
}

int COvikUsbDacq::AddSelectedChannelsQueue(int first, const std::deque<bool>& mask, unsigned int queueSize,
                                           unsigned int threshold, SampleSize size)
{
    return AddSelectedChannelsQueue(first, mask, queueSize, threshold, size, DstOf(size));
}

int COvikUsbDacq::AddSelectedChannelsQueue(int first, int count, unsigned int queueSize, unsigned int threshold,
                                           SampleSize size, SampleDstSize dstSize)
{
    return AddSelectedChannelsQueue(first, std::deque<bool>(size_t(count > 0 ? count : 0), true), queueSize,
                                    threshold, size, dstSize);
}

int COvikUsbDacq::AddSelectedChannelsQueue(int first, int count, unsigned int queueSize, unsigned int threshold,
                                           SampleSize size)
{
    return AddSelectedChannelsQueue(first, count, queueSize, threshold, size, DstOf(size));
}

void COvikUsbDacq::SetSelectedChannelsQueue(const std::deque<bool>& mask, unsigned int queueSize,
                                            unsigned int threshold, SampleSize size, SampleDstSize dstSize,
                                            int wordsPerFrame)
{
    ChannelBlock_Init(unsigned(wordsPerFrame));
    AddSelectedChannelsQueue(0, mask, queueSize, threshold, size, dstSize);
}

void COvikUsbDacq::SetSelectedChannelsQueue(const std::deque<bool>& mask, unsigned int queueSize,
                                            unsigned int threshold, SampleSize size, int wordsPerFrame)
{
    SetSelectedChannelsQueue(mask, queueSize, threshold, size, DstOf(size), wordsPerFrame);
}

void COvikUsbDacq::SetSelectedChannelsQueue(int count, unsigned int queueSize, unsigned int threshold,
                                            SampleSize size, SampleDstSize dstSize, int wordsPerFrame)
{
    SetSelectedChannelsQueue(std::deque<bool>(size_t(count > 0 ? count : 0), true), queueSize, threshold, size,
                             dstSize, wordsPerFrame);
}

void COvikUsbDacq::SetSelectedChannelsQueue(int count, unsigned int queueSize, unsigned int threshold,
                                            SampleSize size, int wordsPerFrame)
{
    SetSelectedChannelsQueue(count, queueSize, threshold, size, DstOf(size), wordsPerFrame);
}

// ---- channel blocks ------------------------------------------------------------------------

uint32_t COvikUsbDacq::ChannelBlock_UpdateQueueSize(int block) { return CBlock_UpdateQueueSize(Block, block); }

void COvikUsbDacq::ChannelBlock_Init(unsigned int wordsPerFrame)
{
    const int words = wordsPerFrame > 0x7FFFFFFF ? -1 : int(wordsPerFrame);
    ThrowCUsbExceptionOnError(CBlock_Init(Block, words));
}

uint32_t COvikUsbDacq::ChannelBlock_AddQueue(int& block, int queues, int queueSize, int threshold, SampleSize size,
                                             SampleDstSize dstSize)
{
    return CBlock_AddQueue(Block, &block, queues, queueSize, threshold, size, dstSize);
}

uint32_t COvikUsbDacq::ChannelBlock_AddQueue(int& block, int queues, int queueSize, int threshold, SampleSize size)
{
    return ChannelBlock_AddQueue(block, queues, queueSize, threshold, size, DstOf(size));
}

uint32_t COvikUsbDacq::ChannelBlock_AddQueue(int& block, int queueSize, int threshold, SampleSize size,
                                             SampleDstSize dstSize)
{
    return ChannelBlock_AddQueue(block, 1, queueSize, threshold, size, dstSize);
}

uint32_t COvikUsbDacq::ChannelBlock_AddQueue(int& block, int queueSize, int threshold, SampleSize size)
{
    return ChannelBlock_AddQueue(block, 1, queueSize, threshold, size, DstOf(size));
}

uint32_t COvikUsbDacq::ChannelBlock_SetQueueSize(int block, int queueSize, int threshold)
{
    return CBlock_SetQueueSize(Block, block, queueSize, threshold);
}

uint32_t COvikUsbDacq::ChannelBlock_SetQueueSizeAll(int queueSize, int threshold)
{
    return CBlock_SetQueueSizeAll(Block, queueSize, threshold);
}

uint32_t COvikUsbDacq::ChannelBlock_AddChannel(int block, int channel, int count)
{
    return CBlock_AddChannel(Block, block, 0, 0, channel, count);
}

uint32_t COvikUsbDacq::ChannelBlock_AddChannelQueue(int block, int queue, int channel, int count)
{
    return CBlock_AddChannel(Block, block, queue, 0, channel, count);
}

uint32_t COvikUsbDacq::ChannelBlock_AddChannelWithByteOffset(int block, int byteOffset, int channel, int count)
{
    return CBlock_AddChannel(Block, block, 0, byteOffset, channel, count);
}

uint32_t COvikUsbDacq::ChannelBlock_AddChannelQueueWithByteOffset(int block, int queue, int byteOffset, int channel,
                                                                  int count)
{
    return CBlock_AddChannel(Block, block, queue, byteOffset, channel, count);
}

uint32_t COvikUsbDacq::ChannelBlock_GetChannel(int block, int index, int& channelsInQueue, int& channel, int& count)
{
    return CBlock_GetChannel(Block, block, 0, index, &channelsInQueue, nullptr, &channel, &count);
}

uint32_t COvikUsbDacq::ChannelBlock_GetChannelQueue(int block, int queue, int index, int& channelsInQueue,
                                                    int& channel, int& count)
{
    return CBlock_GetChannel(Block, block, queue, index, &channelsInQueue, nullptr, &channel, &count);
}

uint32_t COvikUsbDacq::ChannelBlock_GetChannelWithByteOffset(int block, int index, int& channelsInQueue,
                                                             int& byteOffset, int& channel, int& count)
{
    return CBlock_GetChannel(Block, block, 0, index, &channelsInQueue, &byteOffset, &channel, &count);
}

uint32_t COvikUsbDacq::ChannelBlock_GetChannelQueueWithByteOffset(int block, int queue, int index,
                                                                  int& channelsInQueue, int& byteOffset, int& channel,
                                                                  int& count)
{
    return CBlock_GetChannel(Block, block, queue, index, &channelsInQueue, &byteOffset, &channel, &count);
}

uint32_t COvikUsbDacq::ChannelBlock_ReadFramesUI16(int block, int queue, unsigned short* dest, unsigned int frames,
                                                   unsigned int& read)
{
    return CBlock_ReadFrames(Block, block, queue, dest, frames, &read);
}

uint32_t COvikUsbDacq::ChannelBlock_ReadFramesUI16(int block, unsigned short* dest, unsigned int frames,
                                                   unsigned int& read)
{
    return CBlock_ReadFrames(Block, block, 0, dest, frames, &read);
}

uint32_t COvikUsbDacq::ChannelBlock_ReadFramesI16(int block, int queue, short* dest, unsigned int frames,
                                                  unsigned int& read)
{
    return CBlock_ReadFrames(Block, block, queue, dest, frames, &read);
}

uint32_t COvikUsbDacq::ChannelBlock_ReadFramesI16(int block, short* dest, unsigned int frames, unsigned int& read)
{
    return CBlock_ReadFrames(Block, block, 0, dest, frames, &read);
}

unsigned int COvikUsbDacq::ChannelBlock_AvailFrames(int block, int queue)
{
    return CBlock_GetNumberOfAvailFramesQueue(Block, block, queue);
}

unsigned int COvikUsbDacq::ChannelBlock_AvailFrames(int block) { return CBlock_GetNumberOfAvailFrames(Block, block); }

uint32_t COvikUsbDacq::ChannelBlock_ReadFramesUI32(int block, int queue, unsigned int* dest, unsigned int frames,
                                                   unsigned int& read)
{
    return CBlock_ReadFrames(Block, block, queue, dest, frames, &read);
}

uint32_t COvikUsbDacq::ChannelBlock_ReadFramesUI32(int block, unsigned int* dest, unsigned int frames,
                                                   unsigned int& read)
{
    return CBlock_ReadFrames(Block, block, 0, dest, frames, &read);
}

uint32_t COvikUsbDacq::ChannelBlock_ReadFramesI32(int block, int queue, int* dest, unsigned int frames,
                                                  unsigned int& read)
{
    return CBlock_ReadFrames(Block, block, queue, dest, frames, &read);
}

uint32_t COvikUsbDacq::ChannelBlock_ReadFramesI32(int block, int* dest, unsigned int frames, unsigned int& read)
{
    return CBlock_ReadFrames(Block, block, 0, dest, frames, &read);
}

int COvikUsbDacq::ChannelBlock_GetNumberOfQueues(int block) { return CBlock_GetNumberOfQueues(Block, block); }
void COvikUsbDacq::ChannelBlock_SetCommonThreshold(int frames)
{
    CBlock_SetCommonThreshold(Block, frames > 0 ? uint32_t(frames) : 0);
}
void COvikUsbDacq::ChannelBlock_SetCheckChecksum(unsigned int checksumWords, unsigned int timestampWords)
{
    CBlock_SetCheckChecksum(Block, checksumWords, timestampWords);
}
unsigned int COvikUsbDacq::ChannelBlock_GetCheckChecksum() { return CBlock_GetCheckChecksum(Block); }

int COvikUsbDacq::GetChannelDataFillSize() const
{
    const int level = dev_DacqGetFillLevel(Block);
    return level < 0 ? 0 : level;
}

void COvikUsbDacq::SetFilename(const std::string& name) const { DacqSetFilename(Block, name.c_str()); }
