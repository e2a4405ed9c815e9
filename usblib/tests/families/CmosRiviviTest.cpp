// The CMOS array chip: every member's request, the channel groups, the
// channel bit of a selection, the stimulator's checks and the device class.
#include "UsbSimFixture.h"
#include "WireBytes.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/CmosRivivi.h"
#include "usblib/families/FamilyConventions.h"

#include <functional>

namespace {

struct CmosChipDevice : CCMOSRiviviDevice {
    using COvikUsb::GetDeviceHandle;
};

class CmosChip : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("cm", OvikVendorId, 0xC511);
        ASSERT_EQ(device.Connect(), 0u);
        chip = device.CMOSRiviviFunction();
        ASSERT_NE(chip, nullptr);
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        device.Disconnect();
        UsbSimTest::TearDown();
    }
    struct Row {
        const char* name;
        std::function<void()> call;
        bool in;
        uint8_t request;
        uint16_t value, index;
        uint32_t length;
        Bytes out;
    };
    static Row In(const char* n, std::function<void()> c, uint8_t request, uint16_t value, uint16_t index,
                  uint32_t length)
    {
        return {n, std::move(c), true, request, value, index, length, {}};
    }
    static Row Out(const char* n, std::function<void()> c, uint8_t request, uint16_t value, uint16_t index, Bytes out)
    {
        const uint32_t length = uint32_t(out.size());
        return {n, std::move(c), false, request, value, index, length, std::move(out)};
    }
    void ExpectRows(const std::vector<Row>& rows)
    {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            if (r.in)
                sim.SetAnswer(path, r.request, r.value, r.index, Bytes(r.length, 0));
            sim.ClearRequests(path);
            r.call();
            const auto sent = sim.Requests(path);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].setup, Setup(r.in, r.request, r.value, r.index));
            EXPECT_EQ(sent[0].length, r.length);
            if (!r.in) {
                EXPECT_EQ(sent[0].data, r.out);
            }
        }
    }
    std::string path;
    CmosChipDevice device;
    CCMOSRivivi_Function* chip = nullptr;
};

TEST_F(CmosChip, EveryChipMemberSendsItsOneRequest)
{
    unsigned mask[3] = {1, 0x80000000, 0xFFFF}, readBack[3] = {};
    unsigned memory[2] = {7, 8}, memoryRead[2] = {};
    s_3uint32 pcsc{{4, 5, 6}};
    const Bytes kMask = Cat(Cat(Le32(1), Le32(0x80000000)), Le32(0xFFFF));
    ExpectRows({
        In("GetSourceDrain", [&] { chip->GetSourceDrain(); }, 0x2E, 34, 0, 4),
        Out("SetSourceDrain", [&] { chip->SetSourceDrain(-5); }, 0x2E, 34, 0, Le32(0xFFFFFFFB)),
        In("GetSourceGate", [&] { chip->GetSourceGate(); }, 0x2E, 35, 0, 4),
        Out("SetSourceGate", [&] { chip->SetSourceGate(6); }, 0x2E, 35, 0, Le32(6)),
        In("GetSourceBulk", [&] { chip->GetSourceBulk(); }, 0x2E, 36, 0, 4),
        Out("SetSourceBulk", [&] { chip->SetSourceBulk(7); }, 0x2E, 36, 0, Le32(7)),
        In("GetBath", [&] { chip->GetBath(); }, 0x2E, 37, 0, 4),
        Out("SetBath", [&] { chip->SetBath(8); }, 0x2E, 37, 0, Le32(8)),
        In("GetGate", [&] { chip->GetGate(); }, 0x2E, 38, 0, 4),
        Out("SetGate", [&] { chip->SetGate(9); }, 0x2E, 38, 0, Le32(9)),
        In("GetGNDI", [&] { chip->GetGNDI(); }, 0x2E, 39, 0, 4),
        In("GetVDDI", [&] { chip->GetVDDI(); }, 0x2E, 40, 0, 4),
        In("GetVDD3I", [&] { chip->GetVDD3I(); }, 0x2E, 41, 0, 4),
        In("AreTransistorVoltagesSet", [&] { chip->AreTransistorVoltagesSet(); }, 0x2E, 47, 0, 4),
        Out("UpdateTransistorVoltages", [&] { chip->UpdateTransistorVoltages(); }, 0x2E, 47, 0, Le32(1)),
        In("GetADCInputOffset", [&] { chip->GetADCInputOffset(); }, 0x2E, 48, 0, 4),
        Out("SetADCInputOffset", [&] { chip->SetADCInputOffset(-1); }, 0x2E, 48, 0, Le32(0xFFFFFFFF)),
        In("GetColumnBitMask", [&] { chip->GetColumnBitMask(readBack); }, 0x2E, 49, 0, 12),
        Out("SetColumnBitMask", [&] { chip->SetColumnBitMask(mask); }, 0x2E, 49, 0, kMask),
        In("GetRowBitMask", [&] { chip->GetRowBitMask(readBack); }, 0x2E, 50, 0, 12),
        Out("SetRowBitMask", [&] { chip->SetRowBitMask(mask); }, 0x2E, 50, 0, kMask),
        In("IsChipPowered", [&] { chip->IsChipPowered(); }, 0x2E, 51, 0, 4),
        Out("PowerChip", [&] { chip->PowerChip(3, true); }, 0x2E, 51, 3, Le32(1)),
        In("DetectChipType", [&] { chip->DetectChipType(); }, 0x2E, 52, 0, 4),
        In("IsGateFloating", [&] { chip->IsGateFloating(); }, 0x2E, 53, 0, 4),
        Out("SetGateFloating", [&] { chip->SetGateFloating(); }, 0x2E, 53, 0, Le32(1)),
        Out("SetGateToVOP", [&] { chip->SetGateToVOP(); }, 0x2E, 53, 0, Le32(0)),
        In("GetBathMode", [&] { chip->GetBathMode(); }, 0x2E, 54, 0, 4),
        Out("SetBathMode", [&] { chip->SetBathMode(CMOSRiviviBathModeEnum(2)); }, 0x2E, 54, 0, Le32(2)),
        In("GetNeurochipMemoryData", [&] { chip->GetNeurochipMemoryData(0x1234, memoryRead, 2); }, 0x2E, 57, 0x1234, 8),
        Out("SetNeurochipMemoryData", [&] { chip->SetNeurochipMemoryData(0x10, memory, 2); }, 0x2E, 57, 0x10,
            Cat(Le32(7), Le32(8))),
        In("GetNeurochipMemorySize", [&] { chip->GetNeurochipMemorySize(); }, 0x2E, 58, 0, 4),
        In("GetMaxNumOfColumns", [&] { chip->GetMaxNumOfColumns(20000); }, 0x2E, 60, 120, 4),
        Out("SetPCSCParameters", [&] { chip->SetPCSCParameters(&pcsc); }, 0x2E, 61, 0,
            Cat(Cat(Le32(4), Le32(5)), Le32(6))),
        Out("VOPSTimerSetResetTimes two", [&] { chip->VOPSTimerSetResetTimes(10, 20); }, 0x2E, 63, 0,
            Cat(Cat(Le32(10), Le32(20)), Le32(0))),
        Out("VOPSTimerSetResetTimes three", [&] { chip->VOPSTimerSetResetTimes(10, 20, 30); }, 0x2E, 63, 0,
            Cat(Cat(Le32(10), Le32(20)), Le32(30))),
    });
}

TEST_F(CmosChip, ReadingsOfMasksWordsAndBits)
{
    unsigned mask[3] = {};
    sim.SetAnswer(path, 0x2E, 50, 0, Cat(Cat(Le32(9), Le32(8)), Le32(7)));
    chip->GetRowBitMask(mask);
    EXPECT_EQ(mask[0], 9u);
    EXPECT_EQ(mask[2], 7u);

    struct Case {
        uint32_t word;
        bool set;
    };
    for (const Case& c : {Case{1, true}, Case{3, true}, Case{2, false}, Case{0, false}}) {
        SCOPED_TRACE(c.word);
        sim.SetAnswer(path, 0x2E, 53, 0, Le32(c.word));
        sim.SetAnswer(path, 0x2E, 51, 0, Le32(c.word));
        sim.SetAnswer(path, 0x2E, 47, 0, Le32(c.word));
        EXPECT_EQ(chip->IsGateFloating(), c.set);
        EXPECT_EQ(chip->IsChipPowered(), c.set);
        EXPECT_EQ(chip->AreTransistorVoltagesSet(), c.set);
    }
    sim.SetAnswer(path, 0x2E, 34, 0, Le32(0xFFFFFF9C));
    EXPECT_EQ(chip->GetSourceDrain(), -100);
}

TEST_F(CmosChip, EveryGroupMemberSendsItsOneRequest)
{
    const DacqGroupChannelEnum g2 = DacqGroupChannelEnum(2);
    unsigned words[2] = {0x0F, 0xF0}, received = 0;
    ExpectRows({
        In("GetNumberOfSupportedGroups", [&] { chip->GetNumberOfSupportedGroups(1); }, 0x2D, 0x101, 0, 4),
        In("GetGroupID", [&] { chip->GetGroupID(g2, 1); }, 0x2D, 0x102, 0x200, 4),
        In("GetGroupNumberOfChannels", [&] { chip->GetGroupNumberOfChannels(g2, 1); }, 0x2D, 0x103, 2, 4),
        In("GetGroupType", [&] { chip->GetGroupType(g2, 1); }, 0x2D, 0x104, 2, 4),
        Out("EnableChannelsInGroup", [&] { chip->EnableChannelsInGroup(g2, words, 2, 1); }, 0x2D, 0x105, 2,
            Cat(Le32(0x0F), Le32(0xF0))),
        In("GetEnabledChannelsInGroup", [&] { chip->GetEnabledChannelsInGroup(g2, words, 2, &received, 1); }, 0x2D,
           0x105, 2, 8),
        In("GetGroupSampleSize", [&] { chip->GetGroupSampleSize(g2, 1); }, 0x2D, 0x107, 2, 4),
        In("GetGroupResolutionPerDigit", [&] { chip->GetGroupResolutionPerDigit(g2, 1); }, 0x2D, 0x10A, 2, 4),
        In("GetGroupUnit", [&] { chip->GetGroupUnit(g2, 1); }, 0x2D, 0x10B, 2, 4),
        In("GetGroupDCOffset", [&] { chip->GetGroupDCOffset(g2, 1); }, 0x2D, 0x10D, 2, 4),
        In("GetGroupADCBitWidth", [&] { chip->GetGroupADCBitWidth(g2, 1); }, 0x2D, 0x10E, 2, 4),
    });
    EXPECT_EQ(received, 2u);
}

TEST_F(CmosChip, ChannelBitOfASelection)
{
    struct Case {
        uint32_t channels, select, bit;
    };
    for (const Case& c : {Case{8, 0, 0x1}, Case{8, 3, 0x8}, Case{8, 7, 0x80}, Case{8, 8, 0xFFFFFFFF}, Case{8, 9, 0},
                          Case{64, 31, 0x80000000}, Case{64, 32, 0}, Case{64, 33, 0}, Case{64, 64, 0xFFFFFFFF},
                          Case{0, 0, 0xFFFFFFFF}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, select " << c.select);
        sim.SetAnswer(path, 0x2D, 0x003, 5, Le32(c.channels));
        EXPECT_EQ(chip->GetGroupChannelBitmaskBySelect(DacqGroupChannelEnum(5), c.select, 0), c.bit);
    }
}

TEST_F(CmosChip, StimulatorSitesAndOutputs)
{
    signed char sites[1024];
    for (int i = 0; i < 1024; ++i)
        sites[i] = static_cast<signed char>(i % 256 - 128);
    chip->SetStimulusSites(sites);
    auto sent = sim.Requests(path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].setup, Setup(false, 0x29, 0x400, 0));
    EXPECT_EQ(sent[0].data, Bytes(reinterpret_cast<uint8_t*>(sites), reinterpret_cast<uint8_t*>(sites) + 1024));

    sim.ClearRequests(path);
    sim.SetAnswer(path, 0x29, 0x400, 0, Bytes(1024, 0xFF));
    chip->GetStimulusSites(sites);
    EXPECT_EQ(sites[1023], -1);
    sent = sim.Requests(path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].length, 1024u);

    sim.ClearRequests(path);
    chip->SetPULVAROutput(0, 3, 0xABCD);
    sent = sim.Requests(path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].setup, Setup(false, 0x29, 0x18, 3));
    EXPECT_EQ(sent[0].data, Le32(0xABCD));

    uint8_t two[2] = {5, 6};
    sim.ClearRequests(path);
    EXPECT_EQ(CMOSPULVAR_SetParameter(device.GetDeviceHandle(), 0x33, 0x10007, two, 2), 0u);
    sent = sim.Requests(path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].setup, Setup(false, 0x29, 0x33, 7));
    EXPECT_EQ(sent[0].data, (Bytes{5, 6}));
}

TEST_F(CmosChip, BadInputIsRefusedBeforeAnyTransfer)
{
    void* h = device.GetDeviceHandle();
    uint32_t v = 0;
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t status;
    };
    for (const Case& c : {
             Case{"group 256", [&] { return CMOSRivivi_GetGroupADCBitWidth(h, 256, &v, 0); }, usbstatus::kOutOfRange},
             Case{"output destination 1", [&] { return CMOSPULVAR_SetPULVAROutput(h, 1, 0, 0); },
                  usbstatus::kInvalidParameter},
             Case{"output 4", [&] { return CMOSPULVAR_SetPULVAROutput(h, 0, 4, 0); }, usbstatus::kInvalidParameter},
             Case{"output 4 in the high half", [&] { return CMOSPULVAR_SetPULVAROutput(h, 0, 0x10004, 0); },
                  usbstatus::kInvalidParameter},
             Case{"rate 0", [&] { return CMOSRivivi_GetMaxNumOfColumns(h, 0, &v); }, usbstatus::kOutOfRange},
             Case{"rate whose index exceeds 16 bits", [&] { return CMOSRivivi_GetMaxNumOfColumns(h, 36, &v); },
                  usbstatus::kOutOfRange},
             Case{"no sites", [&] { return CMOSPULVAR_SetStimulusSites(h, 0, nullptr); }, usbstatus::kInvalidParameter},
             Case{"no memory words", [&] { return CMOSRivivi_SetNeurochipMemoryData(h, 0, nullptr, 2); },
                  usbstatus::kInvalidParameter},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.status);
    }
    EXPECT_TRUE(sim.Requests(path).empty());

    // The members raise the refusal while the owner's exceptions are on.
    device.EnableExceptions(true);
    EXPECT_THROW(chip->GetGroupType(DacqGroupChannelEnum(300), 0), CUsbException);
    EXPECT_THROW(chip->SetPULVAROutput(2, 0, 0), CUsbException);
    EXPECT_THROW(chip->GetMaxNumOfColumns(0), CUsbException);
    EXPECT_TRUE(sim.Requests(path).empty());
    EXPECT_EQ(CMOSPULVAR_SetPULVAROutput(h, 0, 0xFFFF0003, 1), 0u); // the output counts as 16 bits
}

TEST_F(CmosChip, DeviceKindAndItsOneChipFunction)
{
    EXPECT_EQ(device.GetDeviceEnum(), family::DeviceKindOf("CCMOSRiviviDevice"));
    EXPECT_EQ(device.GetDeviceEnum(), 5);
    EXPECT_EQ(device.CMOSRiviviFunction(), chip);
    EXPECT_EQ(chip->GetParent(), &device);
}

} // namespace
