// Digital-out stimulator: the word encoder against hand-worked words and an
// independent player, the unrolled preview, and the channel requests.
#include "UsbSimFixture.h"

#include "usblib/DeviceList.h"
#include "usblib/DigOutStimulator.h"
#include "usblib/OvikUsb.h"
#include "usblib/UsbStatus.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <utility>

namespace {

constexpr uint32_t kOverflow = 0xA0230002, kUnderrun = 0xA0230003, kMemory = 0xA0230006, kLoopError = 0xA0230007;
constexpr uint64_t kTick = 20;
constexpr uint64_t k2to24 = uint64_t(1) << 24;

struct Prepared {
    uint32_t status = 0;
    std::vector<uint32_t> words;
    std::vector<std::pair<int, uint64_t>> flat;
};

Prepared Prepare(const std::vector<std::pair<int, uint64_t>>& pattern, bool preview = true)
{
    std::vector<int> v;
    std::vector<uint64_t> d;
    for (const auto& e : pattern) {
        v.push_back(e.first);
        d.push_back(e.second);
    }
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    int bytes = -1, flatCount = -1;
    int* fv = nullptr;
    uint64_t* fd = nullptr;
    Prepared p;
    p.status = DigOutStimulator_PrepareChannelData(nullptr, v.data(), d.data(), int(v.size()), &data, &bytes,
                                                   preview ? &fv : nullptr, preview ? &fd : nullptr, &flatCount);
    EXPECT_EQ(bytes % 4, 0);
    for (int i = 0; i < bytes / 4; ++i) {
        const unsigned char* b = data + 4 * i;  // host order (little-endian here)
        p.words.push_back(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    }
    for (int i = 0; i < (preview ? flatCount : 0); ++i)
        p.flat.emplace_back(fv[i], fd[i]);
    if (!preview) {
        EXPECT_EQ(flatCount, 0);
    }
    DigOutStimulator_FreePreparedData(&data, &fv, &fd);
    EXPECT_EQ(data, nullptr);
    return p;
}

TEST(DigOutEncoder, WordsOfWorkedPatterns)
{
    const struct {
        const char* name;
        std::vector<std::pair<int, uint64_t>> pattern;
        uint32_t status;
        std::vector<uint32_t> words;  // also the words made before a failure
    } cases[] = {
        {"two phases", {{1, 100}, {0, 60}}, 0, {0x9, 0x4}},
        {"one loop", {{0, 0}, {1, 20}, {3, 0}}, 0, {0x80000002, 0x1, 0x80000000}},
        {"ticks truncate, odd values give level 1", {{3, 59}, {2, 20}}, 0, {0x3, 0x0}},
        {"longest single word", {{1, 20 * k2to24}}, 0, {0x1FFFFFF}},
        {"2^24+1 ticks", {{0, 20 * (k2to24 + 1)}}, 0, {0x1FFFFFE, 0x0}},
        {"3 x 2^24 ticks", {{0, 20 * 3 * k2to24}}, 0, {0x80000001, 0x1FFFFFE, 0x80000000, 0x1FFFFFE}},
        {"largest count", {{0, 0}, {1, 40}, {65536, 0}}, 0, {0x8000FFFF, 0x3, 0x80000000}},
        {"count 1", {{0, 0}, {1, 20}, {1, 0}}, kLoopError, {0, 0x1}},
        {"count beyond 65536", {{0, 0}, {1, 20}, {65537, 0}}, usbstatus::kBadArgument, {0, 0x1}},
        {"negative count", {{0, 0}, {1, 20}, {-1, 0}}, usbstatus::kBadArgument, {0, 0x1}},
        {"close without open", {{1, 20}, {2, 0}}, kUnderrun, {0x1}},
        {"phase under one tick", {{1, 20}, {1, 19}}, kLoopError, {0x1}},
        {"loop left open", {{0, 0}, {1, 20}}, kLoopError, {0, 0x1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Prepared p = Prepare(c.pattern);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.words, c.words);
    }
}

TEST(DigOutEncoder, LimitsOfDepthAndMemory)
{
    std::vector<std::pair<int, uint64_t>> deep(11, {0, 0});
    Prepared p = Prepare(deep);
    EXPECT_EQ(p.status, kOverflow);
    EXPECT_EQ(p.words.size(), 10u);
    deep.pop_back();
    deep.emplace_back(1, 20);
    for (int i = 0; i < 10; ++i)
        deep.emplace_back(2, 0);
    EXPECT_EQ(Prepare(deep).status, 0u);
    // A long phase needs a loop of its own: at full depth it overflows.
    deep.insert(deep.begin() + 10, {1, 20 * 3 * k2to24});
    EXPECT_EQ(Prepare(deep).status, kOverflow);

    // 511 entries fit; 512 do not, and the whole pattern is still encoded.
    std::vector<std::pair<int, uint64_t>> flat(511, {1, 20});
    EXPECT_EQ(Prepare(flat, false).status, 0u);
    flat.insert(flat.begin(), {0, 0});
    flat.emplace_back(5, 0);  // 511 + 1 + 2
    p = Prepare(flat, false);
    EXPECT_EQ(p.status, kMemory);
    EXPECT_EQ(p.words.size(), 513u);
    EXPECT_EQ(p.words.front(), 0x80000004u);
}

// Plays words as the device would: phases in order, loop bodies repeated.
std::vector<std::pair<int, uint64_t>> Play(const std::vector<uint32_t>& w, size_t& i, bool inLoop)
{
    std::vector<std::pair<int, uint64_t>> out;
    while (i < w.size()) {
        const uint32_t word = w[i++];
        if (word == 0x80000000u) {
            EXPECT_TRUE(inLoop);
            return out;
        }
        if (word & 0x80000000u) {
            const auto body = Play(w, i, true);
            for (uint32_t k = 0; k <= (word & 0x7FFFFFFF); ++k)
                out.insert(out.end(), body.begin(), body.end());
        } else {
            out.emplace_back(int(word & 1), ((word >> 1) + 1) * kTick);
        }
    }
    EXPECT_FALSE(inLoop);
    return out;
}

// Adjacent phases of one level merged, so a long phase split into words compares with the preview.
std::vector<std::pair<int, uint64_t>> Merge(const std::vector<std::pair<int, uint64_t>>& in)
{
    std::vector<std::pair<int, uint64_t>> out;
    for (const auto& e : in) {
        if (!out.empty() && out.back().first == (e.first & 1))
            out.back().second += e.second;
        else
            out.emplace_back(e.first & 1, e.second);
    }
    return out;
}

TEST(DigOutEncoder, PlayedWordsMatchThePreview)
{
    std::mt19937 rng(22);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::pair<int, uint64_t>> pattern;
        int depth = 0;
        const int n = 1 + int(rng() % 30);
        for (int i = 0; i < n; ++i) {
            const uint32_t r = rng() % 10;
            if (r < 2 && depth < 4) {
                pattern.emplace_back(0, 0);
                ++depth;
            } else if (r < 4 && depth > 0) {
                pattern.emplace_back(2 + int(rng() % 3), 0);
                --depth;
            } else {
                const uint64_t ticks = (rng() % 20 == 0) ? k2to24 * (1 + rng() % 3) + rng() % 5 : 1 + rng() % 1000;
                pattern.emplace_back(int(rng() % 4), ticks * kTick + rng() % kTick);
            }
        }
        for (; depth > 0; --depth)
            pattern.emplace_back(3, 0);
        const Prepared p = Prepare(pattern);
        ASSERT_EQ(p.status, 0u);
        size_t i = 0;
        std::vector<std::pair<int, uint64_t>> flatTicks;
        for (const auto& e : p.flat)
            flatTicks.emplace_back(e.first, e.second / kTick * kTick);
        EXPECT_EQ(Merge(Play(p.words, i, false)), Merge(flatTicks));
    }
}

TEST(DigOutPreview, UnrollsNestedLoopsAndIgnoresStrays)
{
    const Prepared p = Prepare({{5, 70}, {0, 0}, {1, 30}, {0, 0}, {2, 40}, {2, 0}, {3, 0}, {9, 0}, {4, 50}, {0, 0}, {6, 60}});
    const std::vector<std::pair<int, uint64_t>> body = {{1, 30}, {2, 40}, {2, 40}};
    std::vector<std::pair<int, uint64_t>> expected = {{5, 70}};
    for (int k = 0; k < 3; ++k)
        expected.insert(expected.end(), body.begin(), body.end());
    expected.emplace_back(4, 50);  // the stray close adds nothing; the open loop at the end neither
    EXPECT_EQ(p.flat, expected);
    EXPECT_EQ(p.status, kUnderrun);  // the encoder refuses the stray close

    // Loops without phases repeat nothing, however large their counts.
    const auto start = std::chrono::steady_clock::now();
    const Prepared empty = Prepare({{0, 0}, {0, 0}, {65536, 0}, {65536, 0}, {1, 20}});
    EXPECT_EQ(empty.flat, (std::vector<std::pair<int, uint64_t>>{{1, 20}}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(DigOutPreview, RefusesMissingOutputsAndArguments)
{
    const int v[] = {1};
    const uint64_t d[] = {20};
    unsigned char* data = nullptr;
    EXPECT_EQ(DigOutStimulator_PrepareChannelData(nullptr, v, d, 1, &data, nullptr, nullptr, nullptr, nullptr),
              usbstatus::kBadArgument);
    int bytes = 0;
    EXPECT_EQ(DigOutStimulator_PrepareChannelData(nullptr, nullptr, d, 1, &data, &bytes, nullptr, nullptr, nullptr),
              usbstatus::kBadArgument);
    EXPECT_EQ(DigOutStimulator_PrepareChannelData(nullptr, v, d, -1, &data, &bytes, nullptr, nullptr, nullptr),
              usbstatus::kBadArgument);
    EXPECT_EQ(data, nullptr);
    DigOutStimulator_FreePreparedData(nullptr, nullptr, nullptr);  // null pointers are skipped
}

std::vector<uint8_t> Word(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

class DigOutRequests : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("dig");
        dev = Open(path);
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        hal_CloseDevice(&dev);
        UsbSimTest::TearDown();
    }
    std::string path;
    HalHandle* dev = nullptr;
};

TEST_F(DigOutRequests, SetUpAndDataOfEachExport)
{
    const unsigned char words[8] = {9, 0, 0, 0, 4, 0, 0, 0};
    uint32_t out = 0;
    sim.SetAnswer(path, 0x29, 0x602, 0, Word(0));
    sim.SetAnswer(path, 0x29, 0x604, 2, Word(0));
    sim.SetAnswer(path, 0x29, 0x605, 1, Word(0));
    sim.SetAnswer(path, 0x29, 0x606, 0xFFFF, Word(0));
    const struct {
        const char* name;
        std::function<uint32_t()> call;
        bool in;
        uint16_t value, index;
        std::vector<uint8_t> data;
    } cases[] = {
        {"Clear", [&] { return DigOutStimulator_ClearChannel(dev, 3); }, false, 0x600, 3, {}},
        {"Channels", [&] { return DigOutStimulator_GetNumberOfChannels(dev, &out); }, true, 0x602, 0, Word(0)},
        {"GetRepeat", [&] { return DigOutStimulator_GetGlobalRepeat(dev, 2, &out); }, true, 0x604, 2, Word(0)},
        {"SetRepeat", [&] { return DigOutStimulator_SetGlobalRepeat(dev, 2, 7); }, false, 0x604, 2, Word(1)},
        {"GetStart", [&] { return DigOutStimulator_GetStartTriggerSlope(dev, 1, &out); }, true, 0x605, 1, Word(0)},
        {"SetStart", [&] { return DigOutStimulator_SetStartTriggerSlope(dev, 1, 2); }, false, 0x605, 1, Word(2)},
        {"GetStop", [&] { return DigOutStimulator_GetStopTriggerSlope(dev, 0xFFFF, &out); }, true, 0x606, 0xFFFF, Word(0)},
        {"SetStop", [&] { return DigOutStimulator_SetStopTriggerSlope(dev, 4, 1); }, false, 0x606, 4, Word(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearRequests(path);
        EXPECT_EQ(c.call(), 0u);
        const auto requests = sim.Requests(path);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].setup, Setup(c.in, 0x29, c.value, c.index));
        EXPECT_EQ(requests[0].data, c.data);
    }

    // Sending clears the channel first, then sends the words.
    sim.ClearRequests(path);
    EXPECT_EQ(DigOutStimulator_SendChannelData(dev, 5, words, 8), 0u);
    auto requests = sim.Requests(path);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].setup, Setup(false, 0x29, 0x600, 5));
    EXPECT_EQ(requests[1].setup, Setup(false, 0x29, 0x601, 5));
    EXPECT_EQ(requests[1].data, std::vector<uint8_t>(words, words + 8));

    // A failing clear stops the send.
    sim.SetStall(path, 0x29, 0x600, true);
    sim.ClearRequests(path);
    EXPECT_NE(DigOutStimulator_SendChannelData(dev, 5, words, 8), 0u);
    requests = sim.Requests(path);
    ASSERT_FALSE(requests.empty());
    for (const auto& r : requests)
        EXPECT_NE(r.setup, Setup(false, 0x29, 0x601, 5));
    sim.SetStall(path, 0x29, 0x600, false);

    // Channels the request index cannot carry are refused unsent.
    sim.ClearRequests(path);
    for (int channel : {-1, 0x10000}) {
        EXPECT_EQ(DigOutStimulator_ClearChannel(dev, channel), usbstatus::kOutOfRange);
        EXPECT_EQ(DigOutStimulator_SendChannelData(dev, channel, words, 8), usbstatus::kOutOfRange);
        EXPECT_EQ(DigOutStimulator_SetGlobalRepeat(dev, channel, 1), usbstatus::kOutOfRange);
        EXPECT_EQ(DigOutStimulator_GetStopTriggerSlope(dev, channel, &out), usbstatus::kOutOfRange);
    }
    EXPECT_EQ(DigOutStimulator_GetGlobalRepeat(dev, 0, nullptr), usbstatus::kInvalidParameter);
    EXPECT_TRUE(sim.Requests(path).empty());
}

TEST_F(DigOutRequests, ClassReadsAnswersAndFollowsTheErrorPolicy)
{
    hal_CloseDevice(&dev);
    auto list = std::make_unique<COvikUsbList>(8000);
    ASSERT_EQ(list->GetNumberOfDevices(), 1u);
    COvikUsb usb;
    ASSERT_EQ(usb.Connect(list->GetUsbListEntry(0)), 0u);
    CDigOutStimulatorFunction dig(&usb);

    sim.SetAnswer(path, 0x29, 0x602, 0, Word(4));
    EXPECT_EQ(dig.GetNumberOfChannels(), 4);
    sim.SetAnswer(path, 0x29, 0x604, 1, Word(0x100));
    EXPECT_TRUE(dig.GetGlobalRepeat(1));
    sim.SetAnswer(path, 0x29, 0x604, 1, Word(0));
    EXPECT_FALSE(dig.GetGlobalRepeat(1));
    sim.SetAnswer(path, 0x29, 0x605, 2, Word(3));
    EXPECT_EQ(int(dig.GetStartTriggerSlope(2)), 3);

    const int v[] = {0, 1, 1};
    const uint64_t d[] = {0, 20, 0};
    unsigned char* data = nullptr;
    int bytes = 0;
    EXPECT_THROW(dig.PrepareChannelData(v, d, 3, &data, &bytes, nullptr, nullptr, nullptr), CUsbException);
    CDigOutStimulatorFunction::FreePreparedData(&data, nullptr, nullptr);

    sim.SetStall(path, 0x29, 0x600, true);
    EXPECT_THROW(dig.ClearChannel(0), CUsbException);
    usb.EnableExceptions(false);
    CDigOutStimulatorFunction copy(dig);
    copy.ClearChannel(0);
    EXPECT_NE(usb.GetStatusOfLastCommand(), 0u);
    usb.Disconnect();
}

} // namespace
