// The exports that take a loop or push object refuse a null, foreign or stale
// pointer (with the status a bad device handle gets) instead of following it.
#include "usblib/ChannelBlock.h"
#include "usblib/Pulvar50xDownload.h"
#include "usblib/Pulvar50xStreaming.h"
#include "usblib/StatusSharing.h"
#include "usblib/UsbStatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A real callback, so that in SetCallback the loop pointer is the only bad argument.
void NoStatus(void*, uint32_t, uint8_t*) {}

// A pointer that the export has never handed out, or no longer owns.
struct Foreign {
    const char* what;
    void* pointer;
};

// Keeps one live object of each kind and a destroyed one of each loop kind. A test hands the
// exports of one kind everything except its own live object, then checks that this one still
// answers.
class ForeignObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A known pattern lets a test find out afterwards whether an export wrote through the
        // pointer.
        std::memset(garbage, 0xA5, sizeof garbage);
        block = DacqCreate();
        download = Pulvar50xDownload_CreateLoop();
        push = OvikUsbDeviceStatePush_CreateLoop();
        streaming = Pulvar50xStreaming_CreateStreamingLoop(64, 0, nullptr, nullptr, nullptr);
        ASSERT_TRUE(block && download && push && streaming);
        // The live objects are created before any loop is destroyed, so none of them can be given
        // a freed address. Creating a live loop after this point could make a stale pointer valid
        // again.
        staleDownload = Pulvar50xDownload_CreateLoop();
        Pulvar50xDownload_DestroyLoop(staleDownload);
        stalePush = OvikUsbDeviceStatePush_CreateLoop();
        OvikUsbDeviceStatePush_DestroyLoop(stalePush);
        staleStreaming = Pulvar50xStreaming_CreateStreamingLoop(64, 0, nullptr, nullptr, nullptr);
        Pulvar50xStreaming_DestroyStreamingLoop(staleStreaming);
    }
    void TearDown() override
    {
        Pulvar50xStreaming_DestroyStreamingLoop(streaming);
        OvikUsbDeviceStatePush_DestroyLoop(push);
        Pulvar50xDownload_DestroyLoop(download);
        DacqDestroy(block);
    }
    // Null, foreign memory, the other kinds of live object, and a destroyed one of `stale`.
    std::vector<Foreign> ForeignTo(void* own, void* stale)
    {
        // The channel block is in every list because no test here exercises its own exports.
        std::vector<Foreign> f = {{"null", nullptr}, {"foreign memory", garbage}, {"channel block", block},
                                  {"stale object", stale}};
        // The object under test is left out by address, since its exports would rightly accept it.
        // For the download loop that leaves six entries: null, garbage, block, stale, push and
        // streaming.
        for (Foreign other : {Foreign{"download loop", download}, Foreign{"state push", push},
                              Foreign{"streaming loop", streaming}})
            if (other.pointer != own)
                f.push_back(other);
        return f;
    }

    // Aligned like a real object and large, so an export that did follow the pointer would read
    // the pattern at small offsets and not run off the end.
    alignas(16) unsigned char garbage[4096];
    void* block = nullptr;
    void* download = nullptr;
    void* push = nullptr;
    void* streaming = nullptr;
    void* staleDownload = nullptr;
    void* stalePush = nullptr;
    void* staleStreaming = nullptr;
};

TEST_F(ForeignObjects, DownloadLoopExportsRefuseThem)
{
    for (const Foreign& f : ForeignTo(download, staleDownload)) {
        SCOPED_TRACE(f.what);
        // Init, ForceStatusEvent and DestroyLoop return nothing, so their only evidence is that
        // the run goes on and the live loop still answers below.
        Pulvar50xDownload_Init(f.pointer, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(Pulvar50xDownload_StartPoll(f.pointer, nullptr), usbstatus::kInvalidParameter);
        EXPECT_EQ(Pulvar50xDownload_StopPoll(f.pointer), usbstatus::kInvalidParameter);
        Pulvar50xDownload_ForceStatusEvent(f.pointer);
        Pulvar50xDownload_DestroyLoop(f.pointer);
    }
    // The live loop still works after all that.
    EXPECT_EQ(Pulvar50xDownload_StopPoll(download), 0u);
}

TEST_F(ForeignObjects, StatePushExportsRefuseThem)
{
    for (const Foreign& f : ForeignTo(push, stalePush)) {
        SCOPED_TRACE(f.what);
        OvikUsbDeviceStatePush_SetCallback(f.pointer, NoStatus, nullptr);
        EXPECT_EQ(OvikUsbDeviceStatePush_StartPoll(f.pointer, nullptr), usbstatus::kInvalidParameter);
        OvikUsbDeviceStatePush_StopPoll(f.pointer);
        OvikUsbDeviceStatePush_DestroyLoop(f.pointer);
    }
    // The callbacks in the loop above were set on foreign pointers, so push still has none. Its 0
    // differs from the refusal status and shows that the pointer itself was accepted.
    EXPECT_EQ(OvikUsbDeviceStatePush_StartPoll(push, nullptr), 0u) << "no callback set: nothing to start";
}

TEST_F(ForeignObjects, StreamingExportsRefuseThem)
{
    const short samples[4] = {1, 2, 3, 4};
    for (const Foreign& f : ForeignTo(streaming, staleStreaming)) {
        SCOPED_TRACE(f.what);
        Pulvar50xStreaming_Init(f.pointer, nullptr, nullptr, nullptr);
        // One variable serves all five map arguments.
        unsigned int map = 1;
        // The refusal value differs by export: kBadArgument here, kInvalidParameter from
        // ProcessBuffers, and 0 or null from the others. StartLoop and StopLoop also return 0, so
        // a caller cannot tell a refusal from their return value.
        EXPECT_EQ(Pulvar50xStreaming_SetupTrigger(nullptr, f.pointer, 1, &map, &map, &map, &map, &map),
                  usbstatus::kBadArgument);
        EXPECT_EQ(Pulvar50xStreaming_StartLoop(nullptr, f.pointer), 0u);
        EXPECT_EQ(Pulvar50xStreaming_StopLoop(nullptr, f.pointer), 0u);
        EXPECT_EQ(Pulvar50xStreaming_ProcessBuffers(f.pointer), usbstatus::kInvalidParameter);
        EXPECT_EQ(Pulvar50xStreaming_EnqueueData(f.pointer, 0, samples, 4), 0u);
        // Reading a short as an unsigned short is allowed by the aliasing rules, so the same
        // samples can be reused.
        EXPECT_EQ(Pulvar50xStreaming_EnqueueSyncout(f.pointer, 0, reinterpret_cast<const unsigned short*>(samples), 4),
                  0u);
        EXPECT_EQ(Pulvar50xStreaming_GetDataQueueSpace(f.pointer, 0), 0u);
        EXPECT_EQ(Pulvar50xStreaming_GetSyncoutQueueSpace(f.pointer, 0), 0u);
        EXPECT_EQ(Pulvar50xStreaming_GetCurrentRate(f.pointer, 0), 0u);
        EXPECT_EQ(Pulvar50xStreaming_GetFramesBuffered(f.pointer, 0), 0u);
        EXPECT_EQ(Pulvar50xStreaming_GetFramesDone(f.pointer), 0u);
        EXPECT_EQ(Pulvar50xStreaming_GetDisplayBuffer(f.pointer, 0), nullptr);
        // Stores a non-null value first, so the null read back shows that nothing was kept for the
        // foreign pointer.
        Pulvar50xStreaming_SetUserData(f.pointer, this);
        EXPECT_EQ(Pulvar50xStreaming_GetUserData(f.pointer), nullptr);
        Pulvar50xStreaming_DestroyStreamingLoop(f.pointer);
    }
    // The refused calls above returned 0 for the same query, so a positive value proves the live
    // loop is still recognised.
    EXPECT_GT(Pulvar50xStreaming_GetDataQueueSpace(streaming, 0), 0u) << "the live loop is untouched";
    // Scans the whole array after all the calls. The assertion is fatal, so the first changed byte
    // ends the scan.
    for (unsigned char b : garbage)
        ASSERT_EQ(b, 0xA5) << "foreign memory was written";
}

} // namespace
