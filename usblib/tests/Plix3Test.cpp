// The PLIX 3 interface's own requests, the stimulus generator requests and the
// stimulus function, on a simulated PLIX 3.
#include "WireBytes.h"
#include "UsbSimFixture.h"

#include "usblib/Plix3Api.h"
#include "usblib/Plix3Device.h"
#include "usblib/Pulvar50x.h"
#include "usblib/Pulvar50xApi.h"
#include "usblib/StimulusFunction.h"
#include "usblib/StimulusMemory.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"

#include <cstring>
#include <functional>

namespace {

using Req = platform::UsbDriverSim::Request;

Bytes Cmd(uint32_t c, uint32_t i, uint32_t a)
{
    Bytes b = Le32(c);
    for (uint32_t w : {i, a})
        for (uint8_t x : Le32(w))
            b.push_back(x);
    return b;
}

class Plix3Test : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("plix3");
        dev = Open(path);
    }
    void TearDown() override
    {
        hal_CloseDevice(&dev);
        UsbSimTest::TearDown();
    }
    // The requests sent, without the library's own follow-up queries (request 0x4E).
    std::vector<Req> Log()
    {
        std::vector<Req> r;
        for (auto& q : sim.Requests(path))
            if (q.setup[4] != 0x4E)
                r.push_back(q);
        return r;
    }
    std::string path;
    HalHandle* dev = nullptr;
};

struct Plix3Row {
    const char* name;
    std::function<uint32_t(void*)> call;
    bool in;
    uint8_t request;
    uint16_t value, index;
    uint32_t length;
    Bytes out;
};

uint32_t w32;
uint16_t w16;
double factor;

const Plix3Row kPlix3Rows[] = {
    {"DummyCommand", [](void* h) { return PLIX3_DummyCommand(h, 0x01020304); }, false, 0x32, 1, 0, 4, Le32(0x01020304)},
    {"SetADCOffset", [](void* h) { return PLIX3_SetADCOffset(h, 7, -2); }, false, 0x32, 6, 7, 4, Le32(0xFFFFFFFE)},
    {"GetDacIdleValue", [](void* h) { return PLIX3_GetDacIdleValue(h, 3, &w32); }, true, 0x32, 14, 3, 4, {}},
    {"SetDacUseIdleValue", [](void* h) { return PLIX3_SetDacUseIdleValue(h, 2, 1); }, false, 0x32, 13, 2, 4, Le32(1)},
    {"GetDacqRunStatus", [](void* h) { return PLIX3_GetDacqRunStatus(h, &w16); }, true, 0x32, 10, 0, 2, {}},
    {"GetDigInState", [](void* h) { return PLIX3_GetDigInState(h, &w16); }, true, 0x32, 8, 0, 2, {}},
    {"SetDigOutState", [](void* h) { return PLIX3_SetDigOutState(h, 0xBEEF); }, false, 0x32, 8, 0, 2, {0xEF, 0xBE}},
    {"SetSampleInterval", [](void* h) { return PLIX3_SetSampleInterval(h, 10); }, false, 0x32, 3, 0, 4, Le32(10)},
    {"ReadClipping", [](void* h) { return PLIX3_ReadClipping(h, 1, &w32); }, true, 0x32, 7, 1, 4, {}},
    {"SendCommand", [](void* h) { return PLIX3_SendCommand(h, 1, 0x1234); }, false, 0x32, 9, 1, 2, {0x34, 0x12}},
    {"PulvarClearChannel", [](void* h) { return PULVAR50x_ClearChannelData(h, 3); }, false, 0x29, 18, 0, 2, {3, 0}},
    {"PulvarStart", [](void* h) { return PULVAR50x_Start(h, 5); }, false, 0x18, 1, 0, 4, Le32(5)},
    {"PulvarStop", [](void* h) { return PULVAR50x_Stop(h, 5, 2); }, false, 0x19, 1, 2, 4, Le32(5)},
    {"PulvarRetrigger3", [](void* h) { return PULVAR50x_SetupRetriggerMode(h, 3, 1, 2); }, false, 0x29, 134, 0x8003, 8,
     {1, 0, 0, 0, 2, 0, 0, 0}},
    {"PulvarRetriggerAll", [](void* h) { return PULVAR50x_SetupRetriggerMode(h, -1, 1, 2); }, false, 0x29, 134, 0, 8,
     {1, 0, 0, 0, 2, 0, 0, 0}},
    {"PulvarMultiFile", [](void* h) { return PULVAR50x_EnableMultiFileMode(h, 0x12345); }, false, 0x29, 102, 0x2345,
     0, {}},
    {"PulvarDacFactor", [](void* h) { return PULVAR50x_SetDacAmplificationFactor(h, 2, 1.5); }, false, 0x29, 240, 2, 4,
     Le32(98304)},
    {"PulvarResetStatus", [](void* h) { return PULVAR50x_ResetStatus(h, 0x1AB); }, false, 0x29, 32, 0, 4,
     {0, 0xAB, 0, 0}},
    {"PulvarSegmentStart", [](void* h) { return PULVAR50x_SegmentStart(h, 0x1FF, 7, 3); }, false, 0x29, 131, 3, 5,
     {7, 0, 0, 0, 0xFF}},
    {"PulvarEnableHS", [](void* h) { const uint32_t v = 1; return PULVAR50x_SetElectrodeEnablePerHS(h, 2, 0x105, 0x1003, &v, 1); },
     false, 0x29, 0xE05, 0x2003, 4, Le32(1)},
    {"PulvarTrigger", [](void* h) { return PULVAR50x_SetTriggerSource(h, 2, 17); }, false, 0x29, 166, 2, 4, Le32(17)},
    {"MiscSerialSend", [](void* h) { return OvikMiscCommand_SerialSend(h, "ab", 2); }, false, 0x4A, 1025, 0, 2,
     {'a', 'b'}},
};

class Plix3Requests : public Plix3Test, public ::testing::WithParamInterface<Plix3Row> {};

TEST_P(Plix3Requests, OneRequestAsDocumented)
{
    const Plix3Row& r = GetParam();
    sim.SetVendorHandler(path, [](const Req& q, uint8_t*, uint32_t* got) -> std::optional<uint32_t> {
        if (q.setup[2] & 0x80)
            *got = q.length;
        return 0u;
    });
    ASSERT_EQ(r.call(dev), 0u);
    const auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].setup, Setup(r.in, r.request, r.value, r.index));
    EXPECT_EQ(log[0].length, r.length);
    if (!r.in) {
        EXPECT_EQ(log[0].data, r.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Plix3Requests, ::testing::ValuesIn(kPlix3Rows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Plix3Test, PulvarAnswers)
{
    int v = 0;
    sim.SetAnswer(path, 0x29, 48, 1, Cat(Le32(10), Le32(0x80000005)));
    EXPECT_EQ(PULVAR50x_GetVoltageResolutionInMicroVolt(dev, 1, &v), 0u);
    EXPECT_EQ(v, 5);
    sim.SetAnswer(path, 0x29, 48, 1, Cat(Le32(10), Le32(5)));
    EXPECT_EQ(PULVAR50x_GetVoltageResolutionInMicroVolt(dev, 1, &v), 0u);
    EXPECT_EQ(v, 5000);
    EXPECT_EQ(PULVAR50x_GetVoltageRangeInMicroVolt(dev, 1, nullptr), usbstatus::kBadArgument);
    sim.SetAnswer(path, 0x29, 240, 0, Le32(98304));
    EXPECT_EQ(PULVAR50x_GetDacAmplificationFactor(dev, 0, &factor), 0u);
    EXPECT_EQ(factor, 1.5);
    // A device that stalls the segment query has 100 segments.
    uint32_t n = 0;
    sim.SetStall(path, 0x29, 133, true);
    sim.SetStall(path, 0x4E, 0x301, true); // no reason given: a plain stall
    EXPECT_EQ(PULVAR50x_GetMaxNumSegements(dev, &n), 0u);
    EXPECT_EQ(n, 100u);
    std::vector<uint32_t> sizes(150, 1);
    sim.ClearRequests(path);
    EXPECT_EQ(PULVAR50x_SegmentDefine(dev, 150, sizes.data()), 0u);
    EXPECT_EQ(Log().back().length, 400u);
    uint32_t caps[4];
    sim.SetAnswer(path, 0x29, 71, 0, Cat(Le32(9), Bytes(32, 0)));
    EXPECT_EQ(PULVAR50x_GetStreamingCapacity(dev, 4, caps), usbstatus::kBadArgument);
}

TEST_F(Plix3Test, EepromWriteSequenceAndBoundedPoll)
{
    int busy = 2;
    sim.SetVendorHandler(path, [&](const Req& q, uint8_t* data, uint32_t* got) -> std::optional<uint32_t> {
        if ((q.setup[2] & 0x80) && q.setup[5] == 2) {
            std::memcpy(data, Le32(busy > 0 ? 1 : 0).data(), 4);
            --busy;
            *got = 4;
        }
        return 0u;
    });
    const uint8_t page[3] = {9, 8, 7};
    ASSERT_EQ(PLIX3_SetEEpromPage(dev, 0x40, page, 3, 1), 0u);
    const auto log = Log();
    ASSERT_EQ(log.size(), 8u); // six requests and two more busy answers
    const std::vector<std::pair<uint16_t, Bytes>> expect = {
        {4, Cmd(5, 6, 0)}, {4, Cmd(0x303, 2, 0x40)}, {5, {9, 8, 7}}, {4, Cmd(1, 5, 0)}};
    for (size_t k = 0; k < expect.size(); ++k) {
        EXPECT_EQ(log[k].setup, Setup(false, 0x32, expect[k].first, 1)) << k;
        EXPECT_EQ(log[k].data, expect[k].second) << k;
    }
    for (size_t k = 4; k < 7; ++k)
        EXPECT_EQ(log[k].setup, Setup(true, 0x32, 2, 1)) << k;
    EXPECT_EQ(log[7].data, Cmd(4, 0, 0));

    // An EEPROM that stays busy: the write gives up with the time-out status.
    busy = 1 << 30;
    sim.ClearRequests(path);
    EXPECT_EQ(PLIX3_SetEEpromPage(dev, 0x40, page, 3, 0), usbstatus::kTimeout);
    EXPECT_EQ(Log().size(), 4 + kPlix3EepromPolls);
}

TEST_F(Plix3Test, EepromReadStopsAtAFailedCommand)
{
    sim.SetVendorHandler(path, [](const Req& q, uint8_t*, uint32_t*) -> std::optional<uint32_t> {
        return q.setup[5] == 4 ? std::optional<uint32_t>(usbstatus::kStall) : std::nullopt;
    });
    uint8_t buf[8];
    uint32_t got = 77;
    EXPECT_NE(PLIX3_GetEEpromPage(dev, 0, buf, 8, &got, 0), 0u);
    EXPECT_EQ(Log().size(), 1u); // the command only
}

// ---- the stimulus function on a PLIX 3 -------------------------------------------------------

class StimulusFunctionTest : public Plix3Test {
protected:
    void SetUp() override
    {
        Plix3Test::SetUp();
        sim.SetAnswer(path, 0x29, 50, 0, Le32(16));
        sim.SetAnswer(path, 0x29, 135, (5 << 8) | 2, Le32(0x220));
        sim.SetAnswer(path, 0x29, 136, (5 << 8) | 2, Le32(0x230));
        device.EnableExceptions(true);
        ASSERT_EQ(device.Connect(COvikUsbListEntry::GetEntry(8000, 0)), 0u);
    }
    void TearDown() override
    {
        device.Disconnect();
        Plix3Test::TearDown();
    }
    std::vector<Req> Writes()
    {
        std::vector<Req> w;
        for (auto& r : Log())
            if (r.setup[4] == 0x64)
                w.push_back(r);
        return w;
    }
    COvikUsb device;
};

TEST_F(StimulusFunctionTest, PrepareAndSendUsesTheRegisterPath)
{
    CStimulusFunction f(&device);
    const int a[3] = {1, 2, 3};
    const uint64_t d[3] = {5, 0, 7};
    const int bad[1] = {1};
    sim.ClearRequests(path);
    f.PrepareAndSendData(2, a, d, 1, 5);
    auto w = Writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].setup, Setup(false, 0x64, 0x21, 0x230));
    EXPECT_EQ(w[1].setup, Setup(false, 0x64, 0x21, 0x220));
    EXPECT_EQ(w[1].data, Le32(1u | (4u << 16)));
    sim.ClearRequests(path);
    f.PrepareAndAppendData(2, a, d, 1, 5);
    EXPECT_EQ(Writes().size(), 1u); // no clearing
    // A pattern that does not encode sends nothing.
    sim.ClearRequests(path);
    const uint64_t loopEnd[1] = {0};
    EXPECT_THROW(f.PrepareAndSendData(2, bad, loopEnd, 1, 5), CUsbException);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(device.GetStatusOfLastCommand(), 0xA0230003u);
}

TEST_F(StimulusFunctionTest, SetupTriggerSendsZeroWordsThreeAndFour)
{
    CStimulusFunction f(&device);
    unsigned int ch = 0x3, sync = 0x1, rep = 9;
    sim.ClearRequests(path);
    f.SetupTrigger(2, 1, &ch, &sync, &rep);
    const auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].setup, Setup(false, 0x29, 17, 2));
    EXPECT_EQ(log[0].data, Cat(Cat(Cat(Le32(3), Le32(1)), Le32(9)), Bytes(8, 0)));
}

// ---- the generator class ----------------------------------------------------------------------

struct CountingPulvar : CPulvar50xBasic {
    int arrayCalls = 0;
    using CPulvar50xBasic::SetBlankingEnable;
    void SetBlankingEnable(unsigned int e, unsigned int* v, int n) override
    {
        ++arrayCalls;
        CPulvar50xBasic::SetBlankingEnable(e, v, n);
    }
};

TEST_F(Plix3Test, GeneratorClass)
{
    CountingPulvar p;
    EXPECT_EQ(p.GetDeviceEnum(), 4);
    EXPECT_EQ(p.GetDefaultLockMask(), 1u);
    ASSERT_EQ(p.Connect(COvikUsbListEntry::GetEntry(8000, 0)), 0u);
    sim.ClearRequests(path);
    p.SetBlankingEnable(3, 1);
    EXPECT_EQ(p.arrayCalls, 1);
    EXPECT_EQ(Log().back().setup, Setup(false, 0x29, 165, 3));
    // No analog channels: only the count is asked.
    sim.SetAnswer(path, 0x29, 72, 0, Le32(0));
    sim.ClearRequests(path);
    p.SetVoltageMode();
    EXPECT_EQ(Log().size(), 1u);
    // Program info: a 259-character name is stored whole with its zero.
    const std::string name(259, 'n');
    ovikusb_uuid_t id{};
    id.bytes[15] = 0x5A;
    p.SetPulvarProgramInfo(42, name.c_str(), id);
    const Bytes block = Log().back().data;
    ASSERT_EQ(block.size(), 512u);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 6), "OVIKPV");
    EXPECT_EQ(block[8], 42);
    EXPECT_EQ(block[16 + 258], 'n');
    EXPECT_EQ(block[16 + 259], 0);
    EXPECT_EQ(block[276 + 15], 0x5A);
    sim.SetAnswer(path, 0x29, 65, 0, block);
    bool valid = false;
    int64_t got = 0;
    char text[260];
    ovikusb_uuid_t back{};
    p.GetPulvarProgramInfo(valid, got, text, back);
    EXPECT_TRUE(valid);
    EXPECT_EQ(got, 42);
    EXPECT_EQ(std::string(text), name);
    EXPECT_EQ(back.bytes[15], 0x5A);
    sim.SetAnswer(path, 0x29, 65, 0, Bytes(512, 0));
    p.GetPulvarProgramInfo(valid, got, text, back);
    EXPECT_FALSE(valid);
    EXPECT_EQ(std::string(text), "");
    p.Disconnect();
}

} // namespace

// ---- the PLIX 3 device class -----------------------------------------------------------------

namespace {

TEST(Plix3DeviceUnconnected, KindAndBadHandle)
{
    CPLIX3Device d;
    EXPECT_EQ(d.GetDeviceEnum(), 8000);
    ASSERT_NE(d.StimulusFunction(), nullptr);
    EXPECT_THROW(d.SetSampleInterval(1), CUsbException);
    EXPECT_EQ(d.GetStatusOfLastCommand(), usbstatus::kInvalidParameter);
}

class Plix3Device : public Plix3Test {
protected:
    void SetUp() override
    {
        Plix3Test::SetUp();
        ASSERT_EQ(device.Connect(), 0u);
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        device.Disconnect();
        Plix3Test::TearDown();
    }
    CPLIX3Device device;
};

TEST_F(Plix3Device, MembersPassValuesAndRaise)
{
    sim.SetAnswer(path, 0x32, 13, 4, Le32(0x100));
    EXPECT_TRUE(device.GetDacUseIdleValue(4));
    sim.SetAnswer(path, 0x32, 13, 4, Le32(0));
    EXPECT_FALSE(device.GetDacUseIdleValue(4));
    sim.SetAnswer(path, 0x32, 14, 1, Le32(uint32_t(-7)));
    EXPECT_EQ(device.GetDacIdleValue(1), -7);
    sim.SetAnswer(path, 0x32, 8, 0, {0x34, 0x12});
    EXPECT_EQ(device.GetDigInState(), 0x1234);
    device.SetADCOffset(5, 0x10);
    EXPECT_EQ(Log().back().setup, Setup(false, 0x32, 6, 5));
    sim.SetStall(path, 0x32, 7, true);
    EXPECT_THROW(device.ReadClipping(0), CUsbException);
}

TEST_F(Plix3Device, EepromPagesThroughTheClass)
{
    sim.SetVendorHandler(path, [](const Req& q, uint8_t* data, uint32_t* got) -> std::optional<uint32_t> {
        if ((q.setup[2] & 0x80) && q.setup[5] == 2) {
            std::memset(data, 0, 4);
            *got = 4;
        } else if ((q.setup[2] & 0x80) && q.setup[5] == 5) {
            for (uint32_t k = 0; k < q.length; ++k)
                data[k] = uint8_t(0xA0 + k);
            *got = q.length;
        }
        return 0u;
    });
    signed char page[4] = {1, 2, 3, 4};
    device.SetEEpromPage(0x80, page, 4, 1);
    const auto log = Log();
    ASSERT_EQ(log.size(), 6u); // write enable, program, data, status, one poll, end
    EXPECT_EQ(log[1].data, Cmd(0x303, 2, 0x80));
    EXPECT_EQ(log[4].setup, Setup(true, 0x32, 2, 1));
    EXPECT_EQ(log[5].data, Cmd(4, 0, 0));
    sim.ClearRequests(path);
    unsigned int got = 0;
    signed char back[3] = {};
    device.GetEEpromPage(0x80, back, 3, got, 0);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(uint8_t(back[2]), 0xA2);
    EXPECT_EQ(Log()[0].data, Cmd(0x303, 3, 0x80));
}

TEST_F(Plix3Device, StimulusGoesThroughTheRegisterPath)
{
    sim.SetAnswer(path, 0x29, 50, 0, Le32(16));
    sim.SetAnswer(path, 0x29, 135, (5 << 8) | 0, Le32(0x420));
    sim.SetAnswer(path, 0x29, 136, (5 << 8) | 0, Le32(0x430));
    const int a[2] = {100, -100};
    const uint64_t d[2] = {1000, 3};
    device.StimulusFunction()->PrepareAndSendData(0, a, d, 2, 5);
    std::vector<Req> w;
    for (auto& r : Log())
        if (r.setup[4] == 0x64)
            w.push_back(r);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].setup, Setup(false, 0x64, 0x21, 0x430));
    EXPECT_EQ(w[1].setup, Setup(false, 0x64, 0x21, 0x420));
    EXPECT_EQ(w[1].data, Cat(Le32(100 | (1u << 26)), Le32(0xFF9C | (2u << 16))));
}

} // namespace
