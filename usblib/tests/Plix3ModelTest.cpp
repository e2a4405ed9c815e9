// The simulated PLIX 3: set-up answers it remembers, streaming between start
// and stop in the layout it was set to, the stimulus looped back on an input,
// and reads that complete on the device's clock.
#include "UsbStreamFixture.h"

#include "usblib/DataPath.h"
#include "usblib/Plix3Api.h"
#include "usblib/Plix3Model.h"
#include "usblib/RiviviUsbApi.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

class Plix3ModelTest : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        model = std::make_unique<Plix3Model>(sim, PathFor("model"));
        dev = Open(model->Path());
        ASSERT_NE(dev, nullptr);
    }
    void TearDown() override
    {
        hal_StopReadLoop(&loop);
        hal_CloseDevice(&dev);
        UsbSimTest::TearDown();
    }

    std::unique_ptr<Plix3Model> model;
    HalHandle* dev = nullptr;
    HalReadLoop* loop = nullptr;
};

TEST_F(Plix3ModelTest, AnswersItsSetUpQueriesAndRemembersWhatItWasSet)
{
    uint32_t n = 0;
    ASSERT_EQ(RiviviUSB_HWInfo_GetNumberOfAnalogChannels(dev, &n), 0u);
    EXPECT_EQ(n, Plix3Model::kAnalogInputs);
    ASSERT_EQ(RiviviUSB_SetSamplerate(dev, 20000, 0), 0u);
    ASSERT_EQ(RiviviUSB_SetDataMode(dev, 0, 1), 0u);
    ASSERT_EQ(RiviviUSB_SetNumberOfChannels(dev, 3, 0), 0u);
    uint32_t rate = 0, mode = 0;
    ASSERT_EQ(RiviviUSB_GetSamplerate(dev, 0, &rate), 0u);
    ASSERT_EQ(RiviviUSB_GetDataMode(dev, 0, &mode), 0u);
    ASSERT_EQ(RiviviUSB_GetNumberOfAnalogChannels(dev, 0, &n), 0u);
    EXPECT_EQ(rate, 20000u);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(RiviviUSB_SetNumberOfChannels(dev, 0, 0), usbstatus::kOutOfRange) << "a frame needs a channel";
    const Plix3Model::State s = model->Snapshot();
    EXPECT_EQ(s.rate, 20000u);
    EXPECT_EQ(s.channels, 3u);
    EXPECT_FALSE(s.streaming);
}

TEST_F(Plix3ModelTest, StreamsFramesInItsLayoutOnlyWhileStartedAndLoopsTheStimulusBack)
{
    ASSERT_EQ(RiviviUSB_SetNumberOfChannels(dev, 3, 0), 0u);
    ASSERT_EQ(RiviviUSB_SetDataMode(dev, 0, 0), 0u);
    ASSERT_EQ(RiviviUSB_SetSamplerate(dev, 16000, 0), 0u); // two frames a packet
    model->SetLoopback(2, 0);
    ASSERT_EQ(PLIX3_SetDacIdleValue(dev, 0, 77), 0u);
    HalHandle* out = nullptr;
    ASSERT_EQ(hal_OpenPipe(dev, Plix3Model::kStimulusEndpoint, &out), 0u);
    const int16_t stimulus[5] = {10, -20, 30, -40, 50};
    uint8_t bytes[10];
    for (int k = 0; k < 5; ++k)
        usbbytes::Put16(bytes + 2 * k, uint16_t(stimulus[k]));
    ASSERT_EQ(hal_WritePipe(out, bytes, sizeof bytes, nullptr), 0u);

    struct Received {
        std::mutex m;
        std::vector<uint8_t> bytes;
        size_t Size()
        {
            std::lock_guard<std::mutex> g(m);
            return bytes.size();
        }
    } got;
    HalReadLoopSettings settings;
    settings.outstanding = 4;
    settings.buffers = 8;
    settings.packetsPerBuffer = 8; // 1 ms a read
    settings.timeoutMs = 2000;
    settings.user = &got;
    settings.data = [](void* user, uint8_t* data, uint32_t length) {
        auto* r = static_cast<Received*>(user);
        std::lock_guard<std::mutex> g(r->m);
        r->bytes.insert(r->bytes.end(), data, data + length);
    };
    ASSERT_EQ(hal_StartReadLoop(dev, Plix3Model::kStreamEndpoint, &loop, settings), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got.Size(), 0u) << "nothing streams before the start";

    ASSERT_EQ(RiviviUSB_Start(dev), 0u);
    ASSERT_TRUE(Eventually([&] { return got.Size() >= 400 * 6; }));
    ASSERT_EQ(RiviviUSB_Stop(dev), 0u);
    EXPECT_FALSE(model->Snapshot().streaming);
    const uint64_t sent = model->Snapshot().frames;
    ASSERT_TRUE(Eventually([&] { return got.Size() == sent * 6; })) << "every frame sent arrives";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(model->Snapshot().frames, sent) << "nothing streams after the stop";
    EXPECT_EQ(hal_StopReadLoop(&loop), 0u);

    std::lock_guard<std::mutex> g(got.m);
    ASSERT_EQ(got.bytes.size() % 6, 0u);
    for (size_t f = 0; f < got.bytes.size() / 6; ++f) {
        const uint8_t* frame = got.bytes.data() + 6 * f;
        ASSERT_EQ(usbbytes::Le16(frame), uint16_t(Plix3Model::RampValue(f, 0))) << f;
        ASSERT_EQ(usbbytes::Le16(frame + 2), uint16_t(Plix3Model::RampValue(f, 1))) << f;
        const int16_t loopback = int16_t(usbbytes::Le16(frame + 4));
        ASSERT_EQ(loopback, f < 5 ? stimulus[f] : 77) << f;
    }
}

TEST_F(Plix3ModelTest, ReadsCompleteOnTheDevicesClockNotAtOnce)
{
    HalHandle* pipe = nullptr;
    ASSERT_EQ(hal_OpenPipe(dev, Plix3Model::kStreamEndpoint, &pipe), 0u);
    uint8_t* buffer = nullptr;
    uint32_t size = 0, packet = 0;
    // 800 packets are 100 ms of the device's time.
    ASSERT_EQ(hal_BuildIsoBuffer(pipe, 800, 0, 0x8000, &buffer, &size, &packet), 0u);
    const auto begin = std::chrono::steady_clock::now();
    platform::UsbCompletion done;
    uint32_t length = size;
    ASSERT_EQ(hal_ReadPipe(pipe, buffer, &length, &done), usbstatus::kPending);
    uint32_t bytes = 0;
    EXPECT_EQ(hal_WaitIo(pipe, &bytes, 1, &done), usbstatus::kTimeout) << "a read waits for its packets' time";
    ASSERT_TRUE(done.Wait(20000));
    EXPECT_EQ(done.Status(), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(90));

    // A read cancelled before its time ends as aborted.
    length = size;
    ASSERT_EQ(hal_ReadPipe(pipe, buffer, &length, &done), usbstatus::kPending);
    EXPECT_EQ(hal_CancelIo(pipe), 0u);
    ASSERT_TRUE(done.Wait(20000));
    EXPECT_EQ(done.Status(), platform::kErrOperationAborted);
    delete[] buffer;
}

} // namespace
