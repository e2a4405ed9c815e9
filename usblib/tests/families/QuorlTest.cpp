// The signal collector unit: every export's request, the boolean and text
// readings, and the filter configuration that gives its status back.
#include "UsbSimFixture.h"
#include "WireBytes.h"

#include "usblib/RiviviUsbDevice.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/Quorl.h"

#include <functional>

namespace {

class SignalCollector : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("qu", OvikVendorId, 0xC511);
        ASSERT_EQ(device.Connect(), 0u);
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        device.Disconnect();
        UsbSimTest::TearDown();
    }
    std::string path;
    CRiviviUSBDevice device;
    CQUORLFunction unit{&device};
};

TEST_F(SignalCollector, EveryMemberSendsItsOneRequest)
{
    struct Row {
        const char* name;
        std::function<void()> call;
        bool in;
        uint16_t command, index;
        Bytes out;
    };
    const auto Get = [](const char* n, std::function<void()> c, uint16_t command, uint16_t index = 0) {
        return Row{n, std::move(c), true, command, index, {}};
    };
    const auto Set = [](const char* n, std::function<void()> c, uint16_t command, uint16_t index, uint32_t word) {
        return Row{n, std::move(c), false, command, index, Le32(word)};
    };
    const std::vector<Row> rows = {
        Get("GetAvailableHeadstages", [&] { unit.GetAvailableHeadstages(); }, 144),
        Get("GetMaxNumberOfHeadstages", [&] { unit.GetMaxNumberOfHeadstages(); }, 146),
        Get("GetHeadstageID", [&] { unit.GetHeadstageID(3); }, 147, 3),
        Get("GetMaxStimulusChannelsPerHeadstage", [&] { unit.GetMaxStimulusChannelsPerHeadstage(); }, 148),
        Get("IsInDacqLegacyMode", [&] { unit.IsInDacqLegacyMode(); }, 149),
        Set("SetDacqLegacyMode", [&] { unit.SetDacqLegacyMode(true); }, 149, 0, 1),
        Get("IsHeadstageAvailable", [&] { unit.IsHeadstageAvailable(2); }, 152, 2),
        Get("GetHeadstageNumberOfAnalogChannels", [&] { unit.GetHeadstageNumberOfAnalogChannels(1); }, 154, 1),
        Get("GetHeadstageNumberOfStimulationChannels", [&] { unit.GetHeadstageNumberOfStimulationChannels(1); }, 155, 1),
        Get("GetReferenceElectrodeSwitchState", [&] { unit.GetReferenceElectrodeSwitchState(4); }, 156, 4),
        Set("SetReferenceElectrodeSwitchState",
            [&] { unit.SetReferenceElectrodeSwitchState(4, ReferenceElectrodeSwitchPositionEnum(2)); }, 156, 4, 2),
        Get("GetReferenceElectrodeMode", [&] { unit.GetReferenceElectrodeMode(5); }, 157, 5),
        Set("SetReferenceElectrodeMode", [&] { unit.SetReferenceElectrodeMode(5, ReferenceElectrodeModeEnum(1)); },
            157, 5, 1),
        Get("GetHeadstageGainInPermille", [&] { unit.GetHeadstageGainInPermille(0); }, 160),
        Get("GetHeadstageAdcRangeInMicroVolt", [&] { unit.GetHeadstageAdcRangeInMicroVolt(1); }, 161, 1),
        Get("GetHeadstageAdcBits", [&] { unit.GetHeadstageAdcBits(1); }, 162, 1),
        Get("GetHeadstageDacVoltageRangeInMilliVolt", [&] { unit.GetHeadstageDacVoltageRangeInMilliVolt(1); }, 163, 1),
        Get("GetHeadstageDacVoltageResolutionInMicroVolt",
            [&] { unit.GetHeadstageDacVoltageResolutionInMicroVolt(1); }, 164, 1),
        Get("GetHeadstageDacCurrentRangeInMicroAmpere", [&] { unit.GetHeadstageDacCurrentRangeInMicroAmpere(1); }, 165,
            1),
        Get("GetHeadstageDacCurrentResolutionInNanoAmpere",
            [&] { unit.GetHeadstageDacCurrentResolutionInNanoAmpere(1); }, 166, 1),
        Get("GetHeadstageDacBits", [&] { unit.GetHeadstageDacBits(7); }, 167, 7),
        Get("IsAnalogOutEnabled", [&] { unit.IsAnalogOutEnabled(); }, 176),
        Set("EnableAnalogOut", [&] { unit.EnableAnalogOut(false); }, 176, 0, 0),
        Get("GetAnalogOutDACRange", [&] { unit.GetAnalogOutDACRange(); }, 177),
        Set("SetAnalogOutDACRange", [&] { unit.SetAnalogOutDACRange(AnalogOut_DAC_Range_Enum(3)); }, 177, 0, 3),
        Get("GetAnalogOutADCRange", [&] { unit.GetAnalogOutADCRange(); }, 178),
        Set("SetAnalogOutADCRange", [&] { unit.SetAnalogOutADCRange(0x01020304); }, 178, 0, 0x01020304),
        Get("IsAutomaticAnalogOut", [&] { unit.IsAutomaticAnalogOut(); }, 179),
        Set("AutomaticAnalogOut", [&] { unit.AutomaticAnalogOut(true); }, 179, 0, 1),
        Get("GetAnalogOutChannels", [&] { unit.GetAnalogOutChannels(2); }, 180, 2),
        Set("SetAnalogOutChannels", [&] { unit.SetAnalogOutChannels(2, 0xF0); }, 180, 2, 0xF0),
        Get("HasAnalogOut", [&] { unit.HasAnalogOut(); }, 181),
        Get("HasGalvanicIsolation", [&] { unit.HasGalvanicIsolation(); }, 192),
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.in)
            sim.SetAnswer(path, 0x2E, r.command, r.index, Le32(1));
        sim.ClearRequests(path);
        r.call();
        const auto sent = sim.Requests(path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup, Setup(r.in, 0x2E, r.command, r.index));
        EXPECT_EQ(sent[0].length, 4u);
        if (!r.in) {
            EXPECT_EQ(sent[0].data, r.out);
        }
    }
}

TEST_F(SignalCollector, SerialNumberTextAndBooleanWords)
{
    struct Case {
        const char* name;
        Bytes reply;
        std::string text;
    };
    for (const Case& c : {Case{"nine non-zero bytes", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'}, "ABCDEFGH"},
                          Case{"four bytes, the last zero", {'S', 'N', '7', 0}, "SN7"},
                          Case{"empty", {}, ""}}) {
        SCOPED_TRACE(c.name);
        sim.SetAnswer(path, 0x2E, 153, 1, c.reply);
        sim.ClearRequests(path);
        EXPECT_EQ(unit.GetHeadstageSerialNumber(1), c.text);
        const auto sent = sim.Requests(path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup, Setup(true, 0x2E, 153, 1));
        EXPECT_EQ(sent[0].length, 9u);
    }
    sim.SetAnswer(path, 0x2E, 152, 2, Le32(2));
    EXPECT_TRUE(unit.IsHeadstageAvailable(2));
    sim.SetAnswer(path, 0x2E, 152, 3, Le32(0));
    EXPECT_FALSE(unit.IsHeadstageAvailable(3));
    EXPECT_EQ(QUORL_GetAvailableHeadstages(nullptr, nullptr), usbstatus::kInvalidParameter);
}

TEST_F(SignalCollector, FilterConfigurationGivesItsStatusBackAndOthersRaise)
{
    device.EnableExceptions(true);
    sim.SetAnswer(path, 0x2E, 99, 0x0203, Cat(Le32(5), Le32(0x11223344)));
    FilterConfiguration_t f{};
    EXPECT_EQ(unit.GetFilterConfiguration(QUORLDacqGroupChannelEnum(2), 3, f), 0u);
    EXPECT_EQ(f.first, 5u);
    EXPECT_EQ(f.second, 0x11223344u);

    sim.SetStall(path, 0x2E, 99, true);
    unsigned st = 0;
    EXPECT_NO_THROW(st = unit.GetFilterConfiguration(QUORLDacqGroupChannelEnum(2), 3, f));
    EXPECT_NE(st, 0u);
    sim.SetStall(path, 0x2E, 144, true);
    EXPECT_THROW(unit.GetAvailableHeadstages(), CUsbException);
}

} // namespace
