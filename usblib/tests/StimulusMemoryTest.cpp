// Encoders, transforms and transfer paths of the stimulus memory, checked
// against words written out by hand from the documented layouts.
#include "UsbSimFixture.h"

#include "usblib/StimulusMemory.h"
#include "usblib/StimulusTransforms.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"

#include <cstdlib>
#include <cstring>

namespace {

// A pattern written as (amplitude, duration) pairs; duration 0 marks loops.
struct Pat {
    std::vector<int> a;
    std::vector<uint64_t> d;
    std::vector<int> s;
    Pat(std::initializer_list<std::pair<int, uint64_t>> items)
    {
        for (auto& i : items) {
            a.push_back(i.first);
            d.push_back(i.second);
        }
    }
    PulvarPattern View() const { return {a.data(), s.empty() ? nullptr : s.data(), d.data(), int(a.size())}; }
};

PulvarCodeParams Params(uint32_t dest, int range = 10000000, int res = 1000, uint32_t bits = 15)
{
    PulvarCodeParams c;
    c.destination = dest;
    c.range = range;
    c.resolution = res;
    c.dacBits = bits;
    return c;
}

std::vector<uint16_t> W16(const Pat& p, const PulvarCodeParams& c, uint32_t* st = nullptr)
{
    std::vector<uint16_t> w;
    const uint32_t s = PulvarExpandPattern(p.View(), &c, &w, nullptr);
    if (st)
        *st = s;
    else
        EXPECT_EQ(s, 0u);
    return w;
}

TEST(Words16, PhasesAndTimeWords)
{
    const auto c = Params(0);
    EXPECT_EQ(W16({{5000, 20}}, c), (std::vector<uint16_t>{5}));
    EXPECT_EQ(W16({{5000, 21}}, c), (std::vector<uint16_t>{5}));
    EXPECT_EQ(W16({{5000, 1000000}}, c), (std::vector<uint16_t>{5, 0x8431, 0x83E7}));
    EXPECT_EQ(W16({{-3000, 40}}, c), (std::vector<uint16_t>{0x4003, 0x8001}));
    // Clamped to the range before coding.
    EXPECT_EQ(W16({{-99000000, 20}}, c), (std::vector<uint16_t>{uint16_t(0x4000 | 10000)}));
}

TEST(Words16, LoopsUnrollAndBadLoopsAreRefused)
{
    const auto c = Params(2, 0, 1);
    EXPECT_EQ(W16({{0, 0}, {1, 20}, {2, 20}, {3, 0}}, c), (std::vector<uint16_t>{1, 2, 1, 2, 1, 2}));
    EXPECT_EQ(W16({{0, 0}, {0, 0}, {7, 20}, {2, 0}, {9, 20}, {2, 0}}, c),
              (std::vector<uint16_t>{7, 7, 9, 7, 7, 9}));
    uint32_t st = 0;
    W16({{3, 0}, {1, 20}}, c, &st);
    EXPECT_EQ(st, pulvarstatus::kLoopUnderrun);
    W16({{0, 0}, {1, 20}}, c, &st);
    EXPECT_EQ(st, usbstatus::kBadArgument);
    Pat deep({});
    for (int i = 0; i < kPulvarMaxLoopDepth + 1; ++i)
        deep.a.push_back(0), deep.d.push_back(0);
    W16(deep, c, &st);
    EXPECT_EQ(st, pulvarstatus::kLoopOverflow);
    // Nested large counts stop at the size cap instead of allocating without end.
    W16({{0, 0}, {0, 0}, {0, 0}, {1, 20}, {100000, 0}, {100000, 0}, {100000, 0}}, c, &st);
    EXPECT_EQ(st, pulvarstatus::kMemoryExceeded);
}

std::vector<uint32_t> W32(const Pat& p, const PulvarCodeParams& c, uint32_t unit, uint32_t expect = 0)
{
    std::vector<uint32_t> w;
    EXPECT_EQ(PulvarEncodeWords32(p.View(), c, unit, w), expect);
    return w;
}

TEST(Words32, CountFieldsAndCodes)
{
    const auto c = Params(0);
    const uint32_t code0 = 32768;
    EXPECT_EQ(W32({{0, 20460000}}, c, 20), (std::vector<uint32_t>{code0 | (1022u << 16) | (1u << 26)}));
    EXPECT_EQ(W32({{0, 20480000}}, c, 20),
              (std::vector<uint32_t>{code0 | (1022u << 16) | (1u << 26), code0 | (0u << 16) | (1u << 26)}));
    EXPECT_TRUE(W32({{0, 19}}, c, 20).empty());
    EXPECT_EQ(W32({{0, 1999}}, c, 1), (std::vector<uint32_t>{code0 | (1u << 26), code0 | (998u << 16)}));
    EXPECT_EQ(W32({{-32768 * 1000, 1}}, c, 1), (std::vector<uint32_t>{0}));
    // Offset code 65536 does not fit: 22, with the words before it kept.
    EXPECT_EQ(W32({{0, 1}, {32768 * 1000, 1}}, c, 1, usbstatus::kBadArgument), (std::vector<uint32_t>{code0}));
    EXPECT_EQ(W32({{-1000, 1}}, Params(4), 1, usbstatus::kBadArgument), (std::vector<uint32_t>{}));
    EXPECT_EQ(W32({{0x12345, 1}}, Params(5), 1), (std::vector<uint32_t>{0x2345}));
}

TEST(Words32, LoopWords)
{
    const auto c = Params(5, 0, 1);
    EXPECT_EQ(W32({{0, 0}, {7, 1}, {8, 1}, {-1, 0}}, c, 1),
              (std::vector<uint32_t>{7, 8, 0x20000002, 0x30000000}));
    EXPECT_EQ(W32({{0, 0}, {7, 1}, {5, 0}}, c, 1), (std::vector<uint32_t>{7, 0x20000001, 0x30000005}));
    // Eleven nested loops do not fit the device's loop stack: refused, not flattened.
    Pat deep({});
    for (int i = 0; i < 11; ++i)
        deep.a.push_back(0), deep.d.push_back(0);
    deep.a.push_back(1), deep.d.push_back(1);
    for (int i = 0; i < 11; ++i)
        deep.a.push_back(2), deep.d.push_back(0);
    W32(deep, c, 1, pulvarstatus::kLoopOverflow);
}

TEST(Words32Loops, PhasesAndCompactLoops)
{
    const auto c = Params(5, 0, 1);
    auto enc = [&](const Pat& p, uint32_t expect = 0) {
        std::vector<uint32_t> w;
        EXPECT_EQ(PulvarEncodeCompactLoops(p.View(), c, w), expect);
        return w;
    };
    EXPECT_TRUE(enc({{3, 9}}).empty());
    EXPECT_EQ(enc({{3, 40950}}), (std::vector<uint32_t>{3 | (4094u << 16)}));
    EXPECT_EQ(enc({{3, 40960}}), (std::vector<uint32_t>{0x0FFF0003, 0x40001000}));
    EXPECT_EQ(enc({{0, 0}, {3, 10}, {1023, 0}}), (std::vector<uint32_t>{3, 0x13FF0001}));
    EXPECT_EQ(enc({{0, 0}, {3, 10}, {1024, 0}}), (std::vector<uint32_t>{3, 0x20000001, 0x30000400}));
    EXPECT_EQ(enc({{0, 0}, {0, 0}, {3, 10}, {2, 0}, {5, 0}}),
              (std::vector<uint32_t>{3, 0x10020001, 0x10000000 | (1u << 26) | (5u << 16) | 2}));
    // More ticks than the long form holds would wrap to a shorter phase.
    enc({{3, 10ull * 0x08000000}}, usbstatus::kBadArgument);
    // Voltage codes clamp to the range; current has no code here.
    std::vector<uint32_t> w;
    PulvarEncodeCompactLoops(Pat({{-50000, 10}}).View(), Params(0, 20000, 1000), w);
    EXPECT_EQ(w, (std::vector<uint32_t>{0xFFEC}));
}

std::vector<uint32_t> Aerim(const Pat& p, uint32_t dest, uint32_t expect = 0, uint32_t trailer = 7)
{
    std::vector<uint32_t> w;
    EXPECT_EQ(PulvarEncodeAerim40(p.View(), dest, 1, 1000, trailer, w), expect);
    return w;
}

TEST(Aerim40, EntriesLoopsAndErrors)
{
    // 70,000 ticks: a self-repeating entry of 65,536 and the rest.
    EXPECT_EQ(Aerim({{0, 5}, {9, 70000}}, 7),
              (std::vector<uint32_t>{5, 0, 0, 0, 65536, 9, 0, 1u << 8, 4464, 9, 0, 0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(Aerim({{0, 0}, {4, 10}, {5, 20}, {3, 0}}, 7),
              (std::vector<uint32_t>{10, 4, 0, 0, 20, 5, 0, 2, 0, 0, 0, 0, 7}));
    // Two loops ending on one entry: the inner loop's last round is copied for the outer one.
    EXPECT_EQ(Aerim({{0, 0}, {1, 10}, {0, 0}, {2, 10}, {3, 0}, {2, 0}}, 7),
              (std::vector<uint32_t>{10, 1, 0, 0, 10, 2, 0, (1u << 8) | 1, 10, 2, 0, 0 | 1, 0, 0, 0, 0, 7}));
    Aerim({{2, 0}}, 7, pulvarstatus::kLoopUnderrun);
    Aerim({{0, 0}, {1, 10}, {257, 0}}, 7, pulvarstatus::kLoopCount);
    Aerim({{0, 0}, {1, 10}, {-1, 0}}, 7, pulvarstatus::kLoopCount);
    Aerim({{-1, 10}}, 4, usbstatus::kBadArgument);
    Aerim({{40000, 10}}, 1, usbstatus::kBadArgument);
    Aerim({{1, 65536ull * 257}}, 7, pulvarstatus::kLoopCount);
    Pat deep({});
    for (int i = 0; i < 100; ++i)
        deep.a.push_back(0), deep.d.push_back(0);
    Aerim(deep, 7, pulvarstatus::kLoopOverflow);
    std::vector<uint32_t> w;
    EXPECT_EQ(PulvarEncodeAerim40(Pat({{1, 10}}).View(), 7, 1, 999, 0, w), usbstatus::kInvalidParameter);
}

// ---- transforms -------------------------------------------------------------------

using Entry = std::tuple<int, int, uint64_t>; // amplitude, sync, duration
std::vector<Entry> Entries(const PulvarSeq& s)
{
    std::vector<Entry> e;
    for (size_t i = 0; i < s.size(); ++i)
        e.emplace_back(s.amplitudes[i], s.sync[i], s.durations[i]);
    return e;
}

std::vector<std::pair<int, uint64_t>> Sideband(const Pat& p, uint32_t a, uint32_t b, uint32_t c)
{
    int* v = nullptr;
    uint64_t* d = nullptr;
    int n = -1;
    PulvarCreateSideband(nullptr, p.a.data(), p.s.empty() ? nullptr : p.s.data(), p.d.data(), int(p.a.size()), &v, &d,
                         &n, a, b, c);
    std::vector<std::pair<int, uint64_t>> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(v[i], d[i]);
    PulvarFreeSideband(&v, &d);
    EXPECT_EQ(v, nullptr);
    return out;
}

TEST(Transforms, Sideband)
{
    using V = std::vector<std::pair<int, uint64_t>>;
    Pat p({{5, 50}, {0, 400}});
    p.s = {0x100, 0x100};
    EXPECT_EQ(Sideband(p, 100, 0, 250), (V{{0x119, 50}, {0x111, 100}, {0x110, 150}, {0x100, 150}}));
    EXPECT_EQ(Sideband({{0, 0}, {5, 10}, {3, 0}}, 0, 0, 0), (V{{0x19, 10}, {0, 0}, {0x19, 10}, {2, 0}}));
    EXPECT_EQ(Sideband({{0, 0}, {5, 10}, {1, 0}}, 0, 0, 0), (V{{0x19, 10}}));
    EXPECT_EQ(Sideband({{0, 30}, {0, 0x1FFFFFFFFull}}, 100, 100, 100), (V{{0, 30}, {0, 0x1FFFFFFFFull}}));
}

PulvarSeq Seq(const Pat& p) { return PulvarSeqOf(p.a.data(), nullptr, p.d.data(), int(p.a.size())); }

TEST(Transforms, BoostTiming)
{
    constexpr int B = aerim40::BOOST_BIT;
    PulvarSeq out;
    uint32_t trailer = 1;
    PulvarApplyBoostTiming(Seq({{0, 200}, {5, 100}, {0, 2000}, {5, 100}, {0, 300}, {5, 100}}), out, 500000, &trailer);
    EXPECT_EQ(trailer, 3u);
    EXPECT_EQ(Entries(out), (std::vector<Entry>{{0, B, 300}, {0, B, 200}, {5, B, 100}, {0, 0, 1500}, {0, B, 500},
                                                {5, B, 100}, {0, B, 300}, {5, B, 100}}));
    // A repeating pattern ending in a zero phase boosts the first pulse of the next round.
    trailer = 1;
    PulvarApplyBoostTiming(Seq({{0, 600}, {5, 100}, {0, 1000}}), out, 500000, &trailer);
    EXPECT_EQ(trailer, 1u);
    EXPECT_EQ(Entries(out), (std::vector<Entry>{{0, 0, 100}, {0, B, 500}, {5, B, 100}, {0, 0, 1000}}));
    trailer = 1;
    PulvarApplyBoostTiming(Seq({{0, 300}, {5, 100}, {0, 1000}}), out, 500000, &trailer);
    EXPECT_EQ(trailer, 3u);
    EXPECT_EQ(Entries(out), (std::vector<Entry>{{0, B, 200}, {0, B, 300}, {5, B, 100}, {0, 0, 800}, {0, B, 200}}));
    trailer = 0;
    PulvarApplyBoostTiming(Seq({{0, 100}}), out, 500000, &trailer);
    EXPECT_EQ(out.size(), 0u);
}

TEST(Transforms, AlwaysBoostAndUnroll)
{
    constexpr int B = aerim40::BOOST_BIT;
    PulvarSeq out;
    uint32_t trailer = 1;
    PulvarInsertAlwaysBoost(Seq({{0, 600}, {5, 100}}), out, 500000, &trailer);
    EXPECT_EQ(trailer, 1u);
    EXPECT_EQ(Entries(out), (std::vector<Entry>{{0, B, 600}, {5, B, 100}}));
    ASSERT_EQ(PulvarUnrollLastIteration(Seq({{0, 0}, {5, 10}, {3, 0}, {0, 20}}), out), 0u);
    EXPECT_EQ(Entries(out), (std::vector<Entry>{{0, 0, 0}, {5, 0, 10}, {2, 0, 0}, {5, 0, 10}, {0, 0, 20}}));
    EXPECT_EQ(PulvarUnrollLastIteration(Seq({{3, 0}}), out), pulvarstatus::kLoopUnderrun);
    Pat deep({});
    for (int i = 0; i < 101; ++i)
        deep.a.push_back(0), deep.d.push_back(0);
    EXPECT_EQ(PulvarUnrollLastIteration(Seq(deep), out), pulvarstatus::kLoopOverflow);
}

// The flat boost exports take the arguments in the documented order and give
// what the encoders give for the same arguments.
TEST(Transforms, BoostExportsPassTheirArgumentsThrough)
{
    using Flat = uint32_t (*)(void*, const int*, const int*, const uint64_t*, int, PULVAR_DestinationEnum, uint32_t, int,
                              int, uint32_t, uint32_t, uint32_t, unsigned char**, int*);
    using Args = uint32_t (*)(const PulvarAerimArgs&, unsigned char**, int*);
    const struct {
        Flat flat;
        Args args;
        PULVAR_DestinationEnum destination;
    } cases[] = {
        {PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitch, PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitch, 1},
        {PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitchSync,
         PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitchSync, 6},
        {PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitch,
         PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitch, 10},
        {PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitchSync,
         PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitchSync, 11},
    };
    const int amplitudes[] = {0, 5, 0, 7};
    const int sync[] = {8, 4, 8, 4};
    const uint64_t durations[] = {200, 100, 2000, 50};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        unsigned char* flat = nullptr;
        unsigned char* viaArgs = nullptr;
        int flatSize = 0, argsSize = 0;
        ASSERT_EQ(c.flat(nullptr, amplitudes, sync, durations, 4, c.destination, 15, 10000, 1, 1000, 500000, 1, &flat,
                         &flatSize),
                  0u);
        const PulvarAerimArgs a{nullptr, {amplitudes, sync, durations, 4}, c.destination, 15, 10000, 1, 1000, 500000, 1};
        ASSERT_EQ(c.args(a, &viaArgs, &argsSize), 0u);
        ASSERT_EQ(flatSize, argsSize);
        EXPECT_GT(flatSize, 3) << "the boost lead-in and the split gap add entries";
        EXPECT_EQ(std::memcmp(flat, viaArgs, size_t(flatSize) * 16 + 4), 0) << "four words per entry and the trailer";
        PulvarFreePreparedData(&flat, nullptr, nullptr, nullptr);
        PulvarFreePreparedData(&viaArgs, nullptr, nullptr, nullptr);
    }
}

// ---- PulvarPrepareData and the transfer paths on simulated devices -----------------

class StimulusSendTest : public UsbSimTest {
protected:
    // A device answering the range queries (10 V in mV, 1 mV resolution) and a DAC of 15 bits.
    HalHandle* Device(uint16_t product, uint16_t release = 0x0100)
    {
        auto spec = platform::UsbDriverSim::MakeDevice(PathFor("stim"), OvikVendorId, product, release, "Ovik", "Stim",
                                                       "S1");
        sim.AddDevice(spec);
        path = spec.path;
        sim.SetAnswer(path, 0x29, 50, 0, {15, 0, 0, 0});
        for (uint16_t v : {48, 49})
            for (uint16_t ch = 0; ch < 4; ++ch)
                sim.SetAnswer(path, 0x29, v, ch, {10, 0, 0, 0, 1, 0, 0, 0});
        dev = Open(path);
        return dev;
    }
    void TearDown() override
    {
        if (dev)
            hal_CloseDevice(&dev);
        UsbSimTest::TearDown();
    }
    std::vector<platform::UsbDriverSim::Request> Sent(uint8_t request)
    {
        std::vector<platform::UsbDriverSim::Request> r;
        for (auto& q : sim.Requests(path))
            if (q.setup[4] == request && !(q.setup[2] & 0x80))
                r.push_back(q);
        return r;
    }
    std::string path;
    HalHandle* dev = nullptr;
};

TEST_F(StimulusSendTest, NullDeviceGivesTheFlatPatternOnly)
{
    const Pat p({{0, 0}, {4, 10}, {2, 0}});
    unsigned char* data = nullptr;
    int size = -1, n = 0;
    int* fa = nullptr;
    uint64_t* fd = nullptr;
    ASSERT_EQ(PulvarPrepareData(nullptr, 0, p.a.data(), nullptr, p.d.data(), 3, 0, 0, &data, &size, &fa, nullptr, &fd,
                                &n),
              0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(fa[1], 4);
    EXPECT_EQ(fd[1], 10u);
    PulvarFreePreparedData(&data, &fa, nullptr, &fd);
    EXPECT_EQ(fa, nullptr);
}

TEST_F(StimulusSendTest, Plix3UsesTheRegisterPathAndStopsAtAFailedChunk)
{
    Device(pulvarproducts::kPlix3);
    sim.SetAnswer(path, 0x29, 135, (5 << 8) | 1, {0x20, 0x01, 0, 0});
    sim.SetAnswer(path, 0x29, 136, (5 << 8) | 1, {0x30, 0x01, 0, 0});
    Pat p({});
    for (int i = 0; i < 450; ++i)
        p.a.push_back(i), p.d.push_back(1);
    unsigned char* data = nullptr;
    int size = 0;
    ASSERT_EQ(PulvarPrepareData(dev, 1, p.a.data(), nullptr, p.d.data(), 450, 5, 0, &data, &size, nullptr, nullptr,
                                nullptr, nullptr),
              0u);
    ASSERT_EQ(size, 450 * 4);
    EXPECT_EQ(usbbytes::Le32(data + 4 * 7), 7u);
    ASSERT_EQ(PulvarClearAndSendPreparedData(dev, 1, data, size, 5), 0u);
    auto writes = std::vector<platform::UsbDriverSim::Request>();
    for (auto& q : sim.Requests(path))
        if (q.setup[4] == 0x64)
            writes.push_back(q);
    ASSERT_EQ(writes.size(), 4u); // clear, then 200 + 200 + 50 words
    EXPECT_EQ(usbbytes::Le16(writes[0].setup.data() + 7), 0x130);
    EXPECT_EQ(writes[0].data, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(writes[1].length, 800u);
    EXPECT_EQ(writes[3].length, 200u);
    EXPECT_EQ(usbbytes::Le16(writes[3].setup.data() + 7), 0x120);

    // The second chunk fails: nothing after it is sent and its status is returned.
    sim.ClearRequests(path);
    int n = 0;
    sim.SetVendorHandler(path, [&](const platform::UsbDriverSim::Request& r, uint8_t*, uint32_t*)
                                   -> std::optional<uint32_t> {
        if (r.setup[4] == 0x64 && ++n == 2)
            return uint32_t(platform::kErrGenFailure);
        return std::nullopt;
    });
    EXPECT_NE(PulvarAppendPreparedData(dev, 1, data, size, 5), 0u);
    EXPECT_EQ(n, 2);
    PulvarFreePreparedData(&data, nullptr, nullptr, nullptr);
}

TEST_F(StimulusSendTest, BulkPacketsOf2000Words)
{
    Device(0x1140); // a Words16 device on the bulk path
    std::vector<unsigned char> data(4500 * 2);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    EXPECT_EQ(PulvarFindBulkOutEndpoint(dev), 0x01);
    ASSERT_EQ(PulvarClearAndSendPreparedData(dev, 3, data.data(), int(data.size()), 0), 0u);
    const auto out = sim.Written(path, 0x01);
    ASSERT_EQ(out.size(), 3u * 4006);
    const uint16_t headers[3][3] = {{19, 0x8003, 2000}, {19, 3, 2000}, {19, 3, 500}};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(usbbytes::Le16(out.data() + 4006 * k + 2 * j), headers[k][j]) << k << "," << j;
    EXPECT_EQ(out[4006 * 2 + 6], data[8000]);
}

TEST_F(StimulusSendTest, EndpointZeroChunksStopAtAFailure)
{
    Device(pulvarproducts::kUnit1000);
    std::vector<unsigned char> data(600, 0x5A);
    ASSERT_EQ(PulvarClearAndSendPreparedData(dev, 2, data.data(), 600, 4), 0u);
    auto sent = Sent(0x29);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].setup, Setup(false, 0x29, 19, 0x8002));
    EXPECT_EQ(sent[1].setup, Setup(false, 0x29, 19, 2));
    EXPECT_EQ(sent[2].length, 88u);
    sim.ClearRequests(path);
    int n = 0;
    sim.SetVendorHandler(path, [&](const platform::UsbDriverSim::Request& r, uint8_t*, uint32_t*)
                                   -> std::optional<uint32_t> {
        if (r.setup[4] == 0x29 && ++n == 2)
            return uint32_t(platform::kErrGenFailure);
        return std::nullopt;
    });
    EXPECT_NE(PulvarAppendPreparedData(dev, 2, data.data(), 600, 0), 0u);
    sent = Sent(0x29);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].setup, Setup(false, 0x29, 21, 2));
}

TEST_F(StimulusSendTest, Words16PrepareOnDevice)
{
    Device(0x1140);
    const Pat p({{-3000, 1000000}});
    unsigned char* data = nullptr;
    int size = 0;
    ASSERT_EQ(PulvarPrepareData(dev, 0, p.a.data(), nullptr, p.d.data(), 1, 0, 0, &data, &size, nullptr, nullptr,
                                nullptr, nullptr),
              0u);
    ASSERT_EQ(size, 6);
    EXPECT_EQ(usbbytes::Le16(data), 0x4003);
    EXPECT_EQ(usbbytes::Le16(data + 2), 0x8431);
    EXPECT_EQ(usbbytes::Le16(data + 4), 0x83E7);
    PulvarFreePreparedData(&data, nullptr, nullptr, nullptr);
    // A failed range query leaves resolution 0.
    sim.SetStall(path, 0x29, 48, true);
    EXPECT_EQ(PulvarPrepareData(dev, 0, p.a.data(), nullptr, p.d.data(), 1, 0, 0, &data, &size, nullptr, nullptr,
                                nullptr, nullptr),
              usbstatus::kInvalidParameter);
}

TEST_F(StimulusSendTest, RawWordsRoundTrip)
{
    Device(0x1140);
    const uint16_t words[4] = {0x8001, 0x4003, 0x8431, 0x83E7}; // a time word before any phase is ignored
    ASSERT_EQ(PULVAR50x_SendChannelData(dev, 1, words, nullptr, 4), 0u);
    const auto out = sim.Written(path, 0x01);
    ASSERT_EQ(out.size(), 4006u);
    EXPECT_EQ(usbbytes::Le16(out.data() + 2), 0x8001); // channel 1, cleared first
    EXPECT_EQ(usbbytes::Le16(out.data() + 4), 3);
    EXPECT_EQ(usbbytes::Le16(out.data() + 6), 0x4003);
    EXPECT_EQ(usbbytes::Le16(out.data() + 8), 0x8431);
    EXPECT_EQ(usbbytes::Le16(out.data() + 10), 0x83E7);
    const uint32_t d32[1] = {40};
    EXPECT_EQ(PULVAR50x_SendData32(dev, 1, words + 1, nullptr, 1, 0), usbstatus::kBadArgument);
    EXPECT_EQ(PULVAR50x_SendChannelData32(dev, 1, words + 1, d32, 1), 0u);
}

TEST_F(StimulusSendTest, Aerim40PrepareBuildsSyncBits)
{
    Device(pulvarproducts::kAerim40);
    sim.SetAnswer(path, 0x29, 51, 0, {0x20, 0x4E, 0, 0}); // 20,000 ns
    sim.SetAnswer(path, 0x29, 52, 0, {0, 0, 0, 0});
    const Pat p({{5, 100}, {0, 40}});
    unsigned char* data = nullptr;
    int size = 0;
    ASSERT_EQ(PulvarPrepareData(dev, 1, p.a.data(), nullptr, p.d.data(), 2, 4, 9, &data, &size, nullptr, nullptr,
                                nullptr, nullptr),
              0u);
    ASSERT_EQ(size, 3);
    const uint32_t expect[13] = {5, 5, 12, 0, 2, 0, 8, 0, 0, 0, 0, 0, 9};
    for (int k = 0; k < 13; ++k)
        EXPECT_EQ(usbbytes::Le32(data + 4 * k), expect[k]) << k;
    PulvarFreePreparedData(&data, nullptr, nullptr, nullptr);
    EXPECT_EQ(PulvarPrepareData(dev, 1, p.a.data(), nullptr, p.d.data(), 2, 0, 9, &data, &size, nullptr, nullptr,
                                nullptr, nullptr),
              pulvarstatus::kDestination);
    PulvarFreePreparedData(&data, nullptr, nullptr, nullptr);
}

TEST_F(StimulusSendTest, Aerim40SenderRefusesAppendAndOverfullMemory)
{
    Device(pulvarproducts::kAerim40);
    sim.SetAnswer(path, 0x29, 208, 0, {1, 0, 0, 0});
    sim.SetAnswer(path, 0x29, 23, 0, {1, 0, 0, 0});
    // Two entries, the terminator, the trailer.
    const uint32_t words[13] = {10, 4, 3, 0, 20, 5, 1, 0, 0, 0, 0, 0, 9};
    std::vector<unsigned char> data(sizeof words);
    for (int k = 0; k < 13; ++k)
        usbbytes::Put32(data.data() + 4 * k, words[k]);
    EXPECT_EQ(PulvarAppendPreparedData(dev, 1, data.data(), 3, 11), pulvarstatus::kCombination);
    EXPECT_TRUE(Sent(0x64).empty());
    EXPECT_EQ(PulvarClearAndSendPreparedData(dev, 1, data.data(), 3, 11), pulvarstatus::kOutOfRange);
    const auto w = Sent(0x64);
    ASSERT_EQ(w.size(), 6u); // the first entry, then the second, which exceeds the memory
    EXPECT_EQ(usbbytes::Le16(w[0].setup.data() + 5), 0x31);
    EXPECT_EQ(usbbytes::Le16(w[0].setup.data() + 7), 0x93F0);
    EXPECT_EQ(usbbytes::Le32(w[0].data.data()), (1u << 24) | 9);
    EXPECT_EQ(usbbytes::Le32(w[1].data.data()), (3u << 28) | (1u << 24) | 4);
    EXPECT_EQ(usbbytes::Le32(w[3].data.data()), (1u << 16) | (1u << 24) | 19);
}

} // namespace
