#pragma once
// One acquisition stream of a device as the caller sees it: the block object
// starts and stops the stream's read loop on the right endpoint, writes the raw
// stream to a file when asked, checks the frame markers, and demultiplexes the
// frames' channels into channel blocks (each a set of queues of interleaved
// frames at the sample width the caller wants). The caller drains the queues.

#include "usblib/OvikUsbExport.h"

#include <cstdint>

using CBlockThresholdHandler = void (*)(void* user, int handle, uint32_t available, uint32_t threshold);
using CBlockDataHandler = void (*)(void* user, unsigned char* data, unsigned int length);
using CBlockMessageHandler = void (*)(void* user, const char* text, int code);

extern "C" {
OVIKUSB_API void* DacqCreate();
OVIKUSB_API uint32_t DacqDestroy(void* block);
OVIKUSB_API uint32_t DacqInit(void* block, void* user, CBlockThresholdHandler threshold, CBlockDataHandler data,
                              CBlockMessageHandler message);
OVIKUSB_API uint32_t DacqSetFilename(void* block, const char* path);
OVIKUSB_API uint32_t DacqClearBuffers(void* block);
OVIKUSB_API uint32_t DacqStartLoop(void* block, void* device, int timeoutMs, int outstandingReads, int bufferCount,
                                   int packetsPerRead, int stream);
OVIKUSB_API uint32_t DacqStopLoop(void* block, void* device);

OVIKUSB_API uint32_t CBlock_Init(void* block, int wordsPerFrame);
OVIKUSB_API uint32_t CBlock_AddQueue(void* block, int* handle, int queues, int queueSize, int threshold,
                                     int sampleType, int destinationSize);
OVIKUSB_API uint32_t CBlock_AddChannel(void* block, int handle, int queue, int byteOffset, int channel, int count);
OVIKUSB_API uint32_t CBlock_GetChannel(void* block, int handle, int queue, int range, int* channelsInQueue,
                                       int* byteOffset, int* channel, int* count);
OVIKUSB_API int CBlock_GetNumberOfQueues(void* block, int handle);
OVIKUSB_API uint32_t CBlock_GetNumberOfAvailFrames(void* block, int handle);
OVIKUSB_API uint32_t CBlock_GetNumberOfAvailFramesQueue(void* block, int handle, int queue);
OVIKUSB_API uint32_t CBlock_ReadFrames(void* block, int handle, int queue, void* destination, uint32_t maximum,
                                       uint32_t* framesRead);
OVIKUSB_API uint32_t CBlock_SetQueueSize(void* block, int handle, int queueSize, int threshold);
OVIKUSB_API uint32_t CBlock_SetQueueSizeAll(void* block, int queueSize, int threshold);
OVIKUSB_API uint32_t CBlock_UpdateQueueSize(void* block, int handle);
OVIKUSB_API uint32_t CBlock_SetCheckChecksum(void* block, uint32_t checkMode, uint32_t trailingWords);
OVIKUSB_API uint32_t CBlock_GetCheckChecksum(void* block);
OVIKUSB_API uint32_t CBlock_SetCommonThreshold(void* block, uint32_t frames);

// For producers other than the read loop (the PCI card's data path): appends a
// block of whole frames to the channel blocks' queues (0 when pushed; a block
// that does not fit is dropped and reported once per overflow period), and the
// threshold pass that calls the channel-block handler (flag 1: final).
OVIKUSB_API uint32_t DacqPushRawBlock(void* block, uint16_t* words, uint32_t length);
OVIKUSB_API uint32_t DacqNotifyChannelBlocks(void* block, int flag);
}

// The block's own handlers as such a producer calls them: the message handler,
// the data handler (also for an empty block), and whether any channel block is set up.
void dev_DacqPostMessage(void* block, const char* text, int code);
void dev_DacqPassData(void* block, uint8_t* data, uint32_t length);
bool dev_DacqHasChannelBlocks(void* block);

// Fill level of the running loop's buffer ring; -1 while no loop runs.
int dev_DacqGetFillLevel(void* block);

// The converter of the channel thread, for the benchmark and tests that feed
// packets without a device: the overflow check (true: the packet fits), then
// the frame check and demultiplexing of one packet.
bool dev_DacqPacketFits(void* block, uint32_t length);
void dev_DacqFeedPacket(void* block, uint8_t* data, uint32_t length);
// The consumer's threshold pass as the buffer thread runs it.
void dev_DacqThresholdPass(void* block, bool final);
