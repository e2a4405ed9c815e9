// Decoding of the stimulus generator's trigger-status packets.
#include "usblib/Pulvar50xApi.h"
#include "usblib/Pulvar50xDownload.h"
#include "usblib/StatusSharing.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Most tests here hand raw status packets to the decoder through a poll loop that is created and
// initialised but never started, so no thread or device takes part. The decoder turns the bytes
// into trigger states, compares them with what the loop remembers, and calls back into the
// structures declared here, which record what arrived for the test to check. Two cases use the
// decoder for queried status and an uninitialised loop instead. The second half connects real
// device objects to a simulated device, where the callbacks come from a polling thread and the
// tests wait with a deadline.
struct Seen {
    int notifications = 0;
    uint32_t word = 0;
    _pulvarstatus_t status{};
    int moduleCount = -1;
    std::vector<int> items;
};

void OnStatus(void* c, unsigned int word, _pulvarstatus_t* s, int moduleCount, int*)
{
    auto* seen = static_cast<Seen*>(c);
    ++seen->notifications;
    seen->word = word;
    seen->status = *s;
    seen->moduleCount = moduleCount;
}

void OnItems(void* c, int a, int b, int d) { static_cast<Seen*>(c)->items = {a, b, d}; }

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop = static_cast<CPulvarStatusPollLoop*>(Pulvar50xDownload_CreateLoop());
        Pulvar50xDownload_Init(loop, &window, OnStatus, OnItems, &seen);
        // What a start resets, without polling a device.
        loop->LastStateWord = 0xFF;
        loop->FirstNotification = 1;
        // A module value comes from one byte and is never negative, so -1 makes the first module
        // item count as a change.
        std::fill(loop->ModuleValues, loop->ModuleValues + 9, -1);
    }
    void TearDown() override { Pulvar50xDownload_DestroyLoop(loop); }
    // The vector is exactly as long as the packet, so the decoder has to respect the size it is
    // given and cannot count on spare bytes behind it.
    void Feed(std::vector<uint8_t> p) { loop->Decode(p.data(), uint32_t(p.size())); }

    CPulvarStatusPollLoop* loop = nullptr;
    platform::MessageWindow window;
    Seen seen;
};

TEST_F(DecoderTest, NotifiesOnFirstPacketChangesAndForce)
{
    Feed({0, 0, 0});
    EXPECT_EQ(seen.notifications, 0); // too short
    // Four bytes are the shortest packet accepted. All states are zero here, so the notification
    // comes from the first-packet flag and not from a state that is set.
    Feed({0, 0, 0, 0});
    EXPECT_EQ(seen.notifications, 1);
    platform::MessageWindow::Message m{};
    // A notification goes two ways: the callback runs, and a message is posted to the window with
    // the callback's context pointer as lParam.
    ASSERT_TRUE(window.Take(&m));
    EXPECT_EQ(m.message, 0x414u);
    EXPECT_EQ(m.lParam, reinterpret_cast<intptr_t>(&seen));
    Feed({0, 0, 0, 0});
    EXPECT_EQ(seen.notifications, 1);
    // Forcing makes the next packet notify although it equals the last one. The force does not
    // linger, since the unchanged states at the end of this test stay silent.
    Pulvar50xDownload_ForceStatusEvent(loop);
    Feed({0, 0, 0, 0});
    EXPECT_EQ(seen.notifications, 2);
    Feed({0x08, 0, 0x01, 0}); // trigger 3: A; trigger 0: C
    EXPECT_EQ(seen.notifications, 3);
    // Each trigger has two state bits at twice its index: state 1 of trigger 3 gives 1 << 6 =
    // 0x40, and state 3 of trigger 0 gives 3. Bits from 24 up mark the triggers that changed, here
    // 24 and 27, so the whole word is 0x09000043.
    EXPECT_EQ(seen.word, (1u << 6) | 3u | (1u << 27) | (1u << 24));
    EXPECT_EQ(seen.status.state[3], 1u);
    EXPECT_EQ(seen.status.state[0], 3u);
    // B of trigger 3 toggles under a set A bit: state and low word stay, bit 27 marks it, no notification.
    Feed({0x08, 0x08, 0x01, 0});
    EXPECT_EQ(seen.notifications, 3);
}

TEST_F(DecoderTest, Items)
{
    // type 5 with 3 payload bytes: 14 states; trigger 8 from bits 0-2, trigger 9 from bits 4-6.
    Feed({0, 0, 0, 0, 5, 5, 0x42, 0, 0, 0});
    ASSERT_EQ(seen.notifications, 1);
    EXPECT_EQ(seen.status.count, 14u);
    EXPECT_EQ(seen.status.state[8], 2u);
    EXPECT_EQ(seen.status.state[9], 3u);
    // type 1 with 12 bytes: only 9 are compared and stored; the same 9 again do not notify.
    std::vector<uint8_t> mod = {0, 0, 0, 0, 14, 1};
    for (int k = 0; k < 12; ++k)
        mod.push_back(uint8_t(k + 1));
    Feed(mod);
    EXPECT_EQ(seen.notifications, 2);
    EXPECT_EQ(seen.moduleCount, 9);
    EXPECT_EQ(loop->ModuleValues[8], 9);
    // The header takes 6 bytes, so this alters the eleventh payload byte, beyond the 9 that are
    // compared.
    mod[6 + 10] = 99;
    Feed(mod);
    EXPECT_EQ(seen.notifications, 2);
    // Items 2, 3, 4; an item of length 0 ends the list; an item running past the packet is cut.
    Feed({0, 0, 0, 0, 4, 2, 0x34, 0x12, 3, 3, 7, 0, 3, 4, 9});
    EXPECT_EQ(seen.items, (std::vector<int>{0x1234, 7, 0}));
    Feed({0, 0, 0, 0, 0, 4, 1});
    EXPECT_EQ(seen.items, (std::vector<int>{0, 0, 0}));
    // The item claims 200 bytes but only one payload byte is left in the packet, so one module
    // value is reported.
    Feed({0, 0, 0, 0, 200, 1, 5});
    EXPECT_EQ(seen.moduleCount, 1);
}

TEST(QueriedStatus, ExtendedItem)
{
    // Bytes 0 to 2 hold the A, B and C bits, one bit per trigger, giving states 1, 2 and 3 for
    // triggers 0, 1 and 2. The item at offset 4 adds triggers 8 to 13. The rest of the buffer is
    // zero, and the zero length after the item ends the list.
    uint8_t p[64] = {0x01, 0x02, 0x04, 0, 5, 5, 0x21, 0x10, 0x77};
    const _pulvarstatus_t s = PulvarDecodeQueriedStatus(p, 64);
    EXPECT_EQ(s.count, 14u);
    EXPECT_EQ(s.changedCount, 0u);
    EXPECT_EQ(s.state[0], 1u);
    EXPECT_EQ(s.state[1], 2u);
    EXPECT_EQ(s.state[2], 3u);
    EXPECT_EQ(s.state[8], 1u);
    EXPECT_EQ(s.state[9], 2u);
    EXPECT_EQ(s.state[11], 1u);
    // With no bytes to decode the result still describes the 8 basic triggers.
    EXPECT_EQ(PulvarDecodeQueriedStatus(p, 0).count, 8u);
}

TEST(DownloadLoop, StartNeedsInit)
{
    void* loop = Pulvar50xDownload_CreateLoop();
    // The start returns 0 and leaves the poll idle, because no callbacks were set. The loop can
    // still be destroyed afterwards.
    EXPECT_EQ(Pulvar50xDownload_StartPoll(loop, nullptr), 0u);
    EXPECT_FALSE(static_cast<CPulvarStatusPollLoop*>(loop)->BasePoll->IsRunning());
    Pulvar50xDownload_DestroyLoop(loop);
    Pulvar50xDownload_DestroyLoop(nullptr);
}

} // namespace

// ---- the download-mode class and the state push on a simulated device ---------------------

#include "UsbSimFixture.h"
#include "usblib/UsbStatus.h"

#include <chrono>
#include <mutex>
#include <random>
#include <functional>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

TEST(DecoderMutation, RandomPacketsNeverOverrun)
{
    void* loop = Pulvar50xDownload_CreateLoop();
    struct Count {
        uint32_t worst = 0;
    } c;
    Pulvar50xDownload_Init(
        loop, nullptr,
        [](void* ctx, unsigned int, _pulvarstatus_t* s, int modules, int*) {
            auto* count = static_cast<Count*>(ctx);
            // The cast turns a negative module count into a huge unsigned number, so it would
            // break the upper limit checked below as well.
            count->worst = std::max({count->worst, s->count, s->changedCount, uint32_t(modules)});
        },
        nullptr, &c);
    // The fixed seed repeats the same packets on each run, so a failure can be reproduced.
    std::mt19937 rng(21);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> p(rng() % 80);
        for (auto& b : p)
            b = uint8_t(rng() % 4 == 0 ? rng() % 16 : rng());
        // Without the force, packets that change nothing would not reach the callback and their
        // counts would go unchecked.
        Pulvar50xDownload_ForceStatusEvent(loop);
        static_cast<CPulvarStatusPollLoop*>(loop)->Decode(p.data(), uint32_t(p.size()));
    }
    EXPECT_LE(c.worst, 32u);
    Pulvar50xDownload_DestroyLoop(loop);
}

class DownloadClassTest : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("download", OvikVendorId, 0x1107);
        sim.SetInterruptEndpoint(path, 0x81);
    }
    void TearDown() override
    {
        // The lock files are named after the last part of the device path. If there is no
        // backslash, npos + 1 wraps to 0 and the whole path is used.
        const std::string name = path.substr(path.rfind('\\') + 1);
        for (const char* prefix : {"MASTER_", "MUTEX_"})
            ::unlink(platform::FlockMutex::FileOf(prefix + name).c_str());
        UsbSimTest::TearDown();
    }
    // Looks through all recorded requests for this request code and little-endian value; 0x1F00 is
    // matched as 0x00 then 0x1F. Index, direction and data are ignored, and an earlier request
    // matches too unless the list was cleared.
    bool Sent(uint8_t request, uint16_t value)
    {
        for (auto& r : sim.Requests(path))
            if (r.setup[4] == request && r.setup[5] == (value & 0xFF) && r.setup[6] == (value >> 8))
                return true;
        return false;
    }
    std::string path;
};

// The callback runs on the polling thread while the test watches the size, hence the mutex around
// the vector.
struct Notes {
    std::mutex m;
    std::vector<uint32_t> words;
    static void On(void* ctx, unsigned int word, _pulvarstatus_t*, int, int*)
    {
        auto* n = static_cast<Notes*>(ctx);
        std::lock_guard<std::mutex> g(n->m);
        n->words.push_back(word);
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> g(m);
        return words.size();
    }
};

// On a connected stimulator, a getter or setter given a null pointer for its
// data answers "Invalid  parameter" and sends nothing.
TEST_F(DownloadClassTest, NullDataPointersGetAStatusNotACrash)
{
    HalHandle* dev = Open(path);
    ASSERT_NE(dev, nullptr);
    sim.ClearRequests(path);
    const std::pair<const char*, std::function<uint32_t()>> calls[] = {
        {"GetModuleTemp", [&] { return PULVAR50x_GetModuleTemp(dev, 0, nullptr); }},
        {"GetModuleCurrent", [&] { return PULVAR50x_GetModuleCurrent(dev, 0, nullptr); }},
        {"GetProgramInfo", [&] { return PULVAR50x_GetProgramInfo(dev, nullptr); }},
        {"GetTimeResolution", [&] { return PULVAR50x_GetTimeResolutionInNanoSeconds(dev, nullptr); }},
        {"SetOutputMap", [&] { return PULVAR50x_SetOutputMap(dev, nullptr); }},
        {"GetListmodeIndexRange", [&] { return PULVAR50x_GetListmodeIndexRange(dev, 0, nullptr, nullptr, nullptr); }},
        {"GetDacAmplificationFactor", [&] { return PULVAR50x_GetDacAmplificationFactor(dev, 0, nullptr); }},
        {"GetMaxNumSegements", [&] { return PULVAR50x_GetMaxNumSegements(dev, nullptr); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), usbstatus::kInvalidParameter) << name;
    EXPECT_TRUE(sim.Requests(path).empty());
    hal_CloseDevice(&dev);
}

TEST_F(DownloadClassTest, ConnectEnablesDownloadModeAndPolls)
{
    // Declared outside the block so that it outlives the generator, whose poll may call back until
    // its destructor has stopped it.
    Notes notes;
    {
        CPulvar50xDownload gen(nullptr, Notes::On, nullptr, &notes);
        ASSERT_EQ(gen.Connect(COvikUsbListEntry::GetEntry(4, 0)), 0u);
        EXPECT_TRUE(Sent(0x29, 97));
        sim.QueuePacket(path, 0x81, {0x01, 0, 0, 0});
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (notes.Size() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(notes.Size(), 1u);
        EXPECT_EQ(notes.words[0], 1u | (1u << 24));

        gen.SetupRetriggerMode(1, 2);
        gen.EnableMultiFileMode(0x12345);
        EXPECT_TRUE(Sent(0x29, 134));
        // The value field of a control request has 16 bits, so 0x12345 goes out as 0x2345.
        EXPECT_EQ(sim.Requests(path).back().setup, Setup(false, 0x29, 102, 0x2345));
        sim.SetStall(path, 0x29, 70, true);
        EXPECT_THROW(gen.GetOutputRate(), CUsbException);
        // The stall is still set, so the same failing call now returns 0 where it threw before.
        gen.EnableExceptions(false);
        EXPECT_EQ(gen.GetOutputRate(), 0u);
        // Destroyed while polling and connected: the poll stops first.
    }
    EXPECT_EQ(hal_OpenDeviceCount(), 0);
}

TEST_F(DownloadClassTest, StatePushDeviceStartsOnConnect)
{
    struct Got {
        std::mutex m;
        int calls = 0;
    } got;
    COvikUsbDeviceStatePush push;
    push.AddStatusCallback(
        [](void* user, uint32_t, uint8_t*) {
            auto* g = static_cast<Got*>(user);
            std::lock_guard<std::mutex> l(g->m);
            ++g->calls;
        },
        &got);
    ASSERT_EQ(push.Connect(COvikUsbListEntry::GetEntry(4, 0)), 0u);
    sim.QueuePacket(path, 0x81, {7});
    const auto end = std::chrono::steady_clock::now() + 3s;
    for (;;) {
        {
            // The lock ends with this block, before the sleep; held any longer, it would keep the
            // callback from counting.
            std::lock_guard<std::mutex> l(got.m);
            if (got.calls == 1)
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), end);
        std::this_thread::sleep_for(2ms);
    }
    push.TriggerStatus();
    EXPECT_TRUE(Sent(0x4A, 0x1F00));
    push.Disconnect();
}

TEST_F(DownloadClassTest, LegacyDacOffsetMembersSendTheOlderFamilysRequests)
{
    CPulvar50xDownload gen;
    ASSERT_EQ(gen.Connect(COvikUsbListEntry::GetEntry(4, 0)), 0u);
    sim.ClearRequests(path);
    gen.LegacySetDacOffset(3, -2);
    gen.LegacyResetDacOffset(5);
    gen.LegacyBurnDacOffset();
    const auto r = sim.Requests(path);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].setup, Setup(false, 0x2F, 7, 0));
    // Channel and offset travel as 16-bit little-endian words, so -2 becomes 0xFE, 0xFF.
    EXPECT_EQ(r[0].data, (std::vector<uint8_t>{3, 0, 0xFE, 0xFF}));
    EXPECT_EQ(r[1].setup, Setup(false, 0x2F, 17, 0));
    EXPECT_EQ(r[1].data, (std::vector<uint8_t>{5, 0}));
    EXPECT_EQ(r[2].setup, Setup(false, 0x2F, 9, 0));
    EXPECT_EQ(r[2].length, 0u);
    sim.SetAnswer(path, 0x4E, 19, 2, {0x34, 0x12, 0, 0});
    EXPECT_EQ(gen.LegacyGetDacOffset(0x102), 0x1234) << "the channel's low byte is the index";
    sim.SetStall(path, 0x2F, 9, true);
    EXPECT_THROW(gen.LegacyBurnDacOffset(), CUsbException);
    gen.Disconnect();
}

} // namespace
