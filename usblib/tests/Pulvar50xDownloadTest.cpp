// Decoding of the stimulus generator's trigger-status packets.
#include "usblib/Pulvar50xDownload.h"
#include "usblib/StatusSharing.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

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
        std::fill(loop->ModuleValues, loop->ModuleValues + 9, -1);
    }
    void TearDown() override { Pulvar50xDownload_DestroyLoop(loop); }
    void Feed(std::vector<uint8_t> p) { loop->Decode(p.data(), uint32_t(p.size())); }

    CPulvarStatusPollLoop* loop = nullptr;
    platform::MessageWindow window;
    Seen seen;
};

TEST_F(DecoderTest, NotifiesOnFirstPacketChangesAndForce)
{
    Feed({0, 0, 0});
    EXPECT_EQ(seen.notifications, 0); // too short
    Feed({0, 0, 0, 0});
    EXPECT_EQ(seen.notifications, 1);
    platform::MessageWindow::Message m{};
    ASSERT_TRUE(window.Take(&m));
    EXPECT_EQ(m.message, 0x414u);
    EXPECT_EQ(m.lParam, reinterpret_cast<intptr_t>(&seen));
    Feed({0, 0, 0, 0});
    EXPECT_EQ(seen.notifications, 1);
    Pulvar50xDownload_ForceStatusEvent(loop);
    Feed({0, 0, 0, 0});
    EXPECT_EQ(seen.notifications, 2);
    Feed({0x08, 0, 0x01, 0}); // trigger 3: A; trigger 0: C
    EXPECT_EQ(seen.notifications, 3);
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
    mod[6 + 10] = 99;
    Feed(mod);
    EXPECT_EQ(seen.notifications, 2);
    // Items 2, 3, 4; an item of length 0 ends the list; an item running past the packet is cut.
    Feed({0, 0, 0, 0, 4, 2, 0x34, 0x12, 3, 3, 7, 0, 3, 4, 9});
    EXPECT_EQ(seen.items, (std::vector<int>{0x1234, 7, 0}));
    Feed({0, 0, 0, 0, 0, 4, 1});
    EXPECT_EQ(seen.items, (std::vector<int>{0, 0, 0}));
    Feed({0, 0, 0, 0, 200, 1, 5});
    EXPECT_EQ(seen.moduleCount, 1);
}

TEST(QueriedStatus, ExtendedItem)
{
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
    EXPECT_EQ(PulvarDecodeQueriedStatus(p, 0).count, 8u);
}

TEST(DownloadLoop, StartNeedsInit)
{
    void* loop = Pulvar50xDownload_CreateLoop();
    EXPECT_EQ(Pulvar50xDownload_StartPoll(loop, nullptr), 0u);
    EXPECT_FALSE(static_cast<CPulvarStatusPollLoop*>(loop)->BasePoll->IsRunning());
    Pulvar50xDownload_DestroyLoop(loop);
    Pulvar50xDownload_DestroyLoop(nullptr);
}

} // namespace
