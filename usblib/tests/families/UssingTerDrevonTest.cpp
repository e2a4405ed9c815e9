// The Brasko Ussing function, the TER device and the Drevon potentiostat: the
// request each export sends, written from the instruments' command lists and
// checked against the request log, and what the members make of the answers.
#include "families/ValveInstrumentSim.h"

#include "usblib/families/BraskoUssing.h"
#include "usblib/families/Drevon.h"
#include "usblib/families/TER.h"

namespace valves_test {
namespace {

// An array system, and the first rows of kinds 7 and 8 in the device lists.
constexpr uint16_t kUssingProduct = 0xC501, kDrevonProduct = 0x11C0, kTerProduct = 0x1200;

struct WireRow {
    const char* name;
    std::function<uint32_t()> call;
    Sent expected;
};

Sent WireIn(uint8_t request, uint16_t value, uint16_t index, uint32_t length)
{
    return {true, request, value, index, length, {}};
}
Sent WireOut(uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t> data)
{
    const uint32_t n = uint32_t(data.size());
    return {false, request, value, index, n, std::move(data)};
}

class FamilyWire : public ValveInstrumentSim {
protected:
    void ExpectRows(const std::vector<WireRow>& rows)
    {
        for (const WireRow& r : rows) {
            SCOPED_TRACE(r.name);
            sim.ClearRequests(path);
            EXPECT_EQ(r.call(), 0u);
            const auto sent = Log();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], r.expected);
        }
    }
    unsigned int u = 0;
    char text[32] = {};
};

// ---- Ussing --------------------------------------------------------------------

class BraskoUssing : public FamilyWire {
protected:
    void SetUp() override
    {
        FamilyWire::SetUp();
        AddInstrument(kUssingProduct);
    }
};

#define US(Fn, ...) [&] { return BraskoUssing_##Fn(dev, __VA_ARGS__); }

TEST_F(BraskoUssing, EveryExportSendsItsOneRequest)
{
    const auto V = LE32(0x01020304);
    const int v = 0x01020304;
    const auto I = [](uint16_t value, uint16_t index) { return WireIn(0x4A, value, index, 4); };
    const auto O = [&](uint16_t value, uint16_t index) { return WireOut(0x4A, value, index, V); };
    ExpectRows({
        {"GetChannelsCountOfChamber", US(GetChannelsCountOfChamber, 3, &u), I(0x3201, 3)},
        {"GetNumberOfHardwareSlotsForChambers", US(GetNumberOfHardwareSlotsForChambers, &u), I(0x3202, 0)},
        {"GetNumberOfAvailableChambers", US(GetNumberOfAvailableChambers, &u), I(0x3203, 0)},
        {"IsChamberAvailable", US(IsChamberAvailable, 3, &u), I(0x3204, 3)},
        {"SetPulse", US(SetPulse, 3, -1, 2u, 3, 4u, 5, 6u, 7, 8u, 9, 10u, 11),
         WireOut(0x4A, 0x3205, 3,
                 LE32(0xFFFFFFFF) + LE32(2) + LE32(3) + LE32(4) + LE32(5) + LE32(6) + LE32(7) + LE32(8) + LE32(9) +
                     LE32(10) + LE32(11))},
        {"GetHighCurrentMode", US(GetHighCurrentMode, 3, &u), I(0x3206, 3)},
        {"SetHighCurrentMode", US(SetHighCurrentMode, 3, 9), WireOut(0x4A, 0x3206, 3, LE32(1))},
        {"GetOperationMode", US(GetOperationMode, 3, &u), I(0x3207, 3)},
        {"SetOperationMode", US(SetOperationMode, 3, v), O(0x3207, 3)},
        {"IsInternalCalibrationFinished", US(IsInternalCalibrationFinished, 3, &u), I(0x3208, 3)},
        {"GetU1Offset", US(GetU1Offset, 3, &u), I(0x3209, 3)},
        {"GetU2Offset", US(GetU2Offset, 3, &u), I(0x320A, 3)},
        {"GetU1Reference", US(GetU1Reference, 3, &u), I(0x320B, 3)},
        {"GetU2Reference", US(GetU2Reference, 3, &u), I(0x320C, 3)},
        {"GetVoltageClampControllerParam_P", US(GetVoltageClampControllerParam_P, 3, &u), I(0x320D, 3)},
        {"SetVoltageClampControllerParam_P", US(SetVoltageClampControllerParam_P, 3, v), O(0x320D, 3)},
        {"GetVoltageClampControllerParam_I", US(GetVoltageClampControllerParam_I, 3, &u), I(0x320E, 3)},
        {"SetVoltageClampControllerParam_I", US(SetVoltageClampControllerParam_I, 3, v), O(0x320E, 3)},
        {"GetVoltageClampControllerParam_D", US(GetVoltageClampControllerParam_D, 3, &u), I(0x320F, 3)},
        {"SetVoltageClampControllerParam_D", US(SetVoltageClampControllerParam_D, 3, v), O(0x320F, 3)},
        {"GetDacZero", US(GetDacZero, 3, &u), I(0x3210, 3)},
        {"GetPicoAmpsPerDigitLowCurrentMode", US(GetPicoAmpsPerDigitLowCurrentMode, 3, &u), I(0x3211, 3)},
        {"GetPicoAmpsPerDigitHighCurrentMode", US(GetPicoAmpsPerDigitHighCurrentMode, 3, &u), I(0x3212, 3)},
        {"GetLowCurrentRangeMax", US(GetLowCurrentRangeMax, 3, &u), I(0x3213, 3)},
        {"GetPicoVoltsPerDigit", US(GetPicoVoltsPerDigit, 3, &u), I(0x3214, 3)},
        {"GetUnitsPerDigit", US(GetUnitsPerDigit, 1, 2, &u), I(0x3215, 0x0201)},
        {"GetUnitsPerDigit chamber 300", US(GetUnitsPerDigit, 300, 0, &u), I(0x3215, 0x002C)},
        {"GetUnitExponent", US(GetUnitExponent, 1, 2, &u), I(0x3216, 0x0201)},
        {"GetUnitName", US(GetUnitName, 1, 2, &u), I(0x3217, 0x0201)},
        {"GetUnitDescription", US(GetUnitDescription, 1, 2, text, 21), WireIn(0x4A, 0x3218, 0x0201, 21)},
    });
    ExpectRows({{"GetUnitDescription length", US(GetUnitDescription, 4, 0, text, 7), WireIn(0x4A, 0x3218, 4, 7)}});
}

TEST_F(BraskoUssing, DeviceOwnsOneFunctionThatReadsTheChambers)
{
    CBraskoUssingDevice device;
    EXPECT_EQ(device.GetDeviceEnum(), 5);
    CBraskoUssingFunction* f = device.BraskoUssingFunction();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(device.BraskoUssingFunction(), f);
    EXPECT_EQ(f->GetParent(), &device);
    // Unconnected: the core refuses the null handle and the member raises it.
    try {
        f->GetDacZero(1);
        ADD_FAILURE() << "no exception";
    } catch (const CUsbException& e) {
        EXPECT_EQ(static_cast<uint32_t>(e.GetStatus()), usbstatus::kInvalidParameter);
    }
    EXPECT_EQ(device.GetStatusOfLastCommand(), usbstatus::kInvalidParameter);

    ASSERT_EQ(device.Connect(), 0u);
    Answer(0x4A, 0x3218, 0x0201, std::vector<uint8_t>(21, 'D'));
    EXPECT_EQ(f->GetUnitDescription(1, 2), std::string(20, 'D'));
    Answer(0x4A, 0x3206, 2, LE32(0x100));
    EXPECT_TRUE(f->GetHighCurrentMode(2));
    Answer(0x4A, 0x3209, 2, LE32(0xFFFFFFF6));
    EXPECT_EQ(f->GetU1Offset(2), -10);
    Answer(0x4A, 0x3216, 0x0302, LE32(0xFFFFFFFD));
    EXPECT_EQ(f->GetUnitExponent(2, 3), -3);

    sim.ClearRequests(path);
    f->SetPulse(2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, static_cast<UssingPulvarModeEnum>(3));
    f->SetHighCurrentMode(2, true);
    const std::vector<Sent> expected = {
        WireOut(0x4A, 0x3205, 2,
                LE32(1) + LE32(2) + LE32(3) + LE32(4) + LE32(5) + LE32(6) + LE32(7) + LE32(8) + LE32(9) + LE32(10) +
                    LE32(3)),
        WireOut(0x4A, 0x3206, 2, LE32(1))};
    EXPECT_EQ(Log(), expected);

    device.EnableExceptions(false);
    Fail(0x4A, 0x3213, 0x1F);
    f->GetLowCurrentRangeMax(2);
    EXPECT_NE(device.GetStatusOfLastCommand(), 0u);
    device.Disconnect();
}

// ---- TER -----------------------------------------------------------------------

class TERDevice : public FamilyWire {
protected:
    void SetUp() override
    {
        FamilyWire::SetUp();
        AddInstrument(kTerProduct);
    }
};

TEST_F(TERDevice, EveryCommandSendsItsFields)
{
    ExpectRows({
        {"SetDacValue -1", [&] { return TER_SetDacValue(dev, 1, -1); },
         WireOut(0x26, 0, 0, {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"SetDacValue 40000 wraps", [&] { return TER_SetDacValue(dev, 0x10002, 40000); },
         WireOut(0x26, 0, 0, {0x02, 0x00, 0x40, 0x9C, 0xFF, 0xFF})},
        {"SetDacValue 70000 keeps its low half", [&] { return TER_SetDacValue(dev, 0, 70000); },
         WireOut(0x26, 0, 0, {0x00, 0x00, 0x70, 0x11, 0x00, 0x00})},
        {"SetMode", [&] { return TER_SetMode(dev, 0x7FFF3); }, WireOut(0x26, 1, 0, {0xF3, 0xFF})},
        {"SetChannel", [&] { return TER_SetChannel(dev, 0x12345); }, WireOut(0x26, 2, 0, {0x45, 0x23})},
    });
}

TEST_F(TERDevice, MembersReturnTheCodeAndUseTheTriggerRequest)
{
    CTERDevice device;
    EXPECT_EQ(device.GetDeviceEnum(), 8);
    EXPECT_EQ(device.SetChannel(1), usbstatus::kInvalidParameter); // unconnected: returned, not raised
    ASSERT_EQ(device.Connect(), 0u);
    sim.ClearRequests(path);
    EXPECT_EQ(device.SetTriggerPeriod(0xA0B0C0D0), 0u);
    EXPECT_EQ(device.SetDacValue(1, -1), 0u);
    const std::vector<Sent> expected = {WireOut(0x25, 0, 0, LE32(0xA0B0C0D0)),
                                        WireOut(0x26, 0, 0, {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})};
    EXPECT_EQ(Log(), expected);
    Fail(0x26, 1, 0x1F);
    EXPECT_NE(device.SetMode(4), 0u);
    device.Disconnect();
}

// ---- Drevon --------------------------------------------------------------------

class DrevonDevice : public FamilyWire {
protected:
    void SetUp() override
    {
        FamilyWire::SetUp();
        AddInstrument(kDrevonProduct);
    }
};

#define DV(Fn, ...) [&] { return Drevon_##Fn(dev, __VA_ARGS__); }

TEST_F(DrevonDevice, EveryExportSendsItsCommand)
{
    const auto O = [](uint16_t value, std::vector<uint8_t> data) { return WireOut(0x2F, value, 0, std::move(data)); };
    ExpectRows({
        {"SetBathclamp", DV(SetBathclamp, 3, 1), WireOut(0x2F, 1, 3, {0x01, 0x00})},
        {"SetBathclamp off", DV(SetBathclamp, 0x10004, 0), WireOut(0x2F, 1, 4, {0x00, 0x00})},
        {"SetDacValue", DV(SetDacValue, 2, 70000), O(2, {0x02, 0x00, 0x70, 0x11, 0x01, 0x00})},
        {"SetDacAutoControl", DV(SetDacAutoControl, 0x10005u), O(3, {0x05, 0x00})},
        {"SetPidParameter", DV(SetPidParameter, 1u, -1, 3, 0x10004, 5),
         O(4, {0x01, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00})},
        {"SetRampParameterEx", DV(SetRampParameterEx, 1u, 2, 3, 4, 5, 6, 7, 8u),
         O(5, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0, 0, 7, 0, 0, 0, 6, 0, 0, 0, 8, 0, 0, 0})},
        {"SetRampParameter", DV(SetRampParameter, 1u, 2, 3, 4, 5, 6),
         O(5, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0, 0, 6, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0})},
        {"RampStart", DV(RampStart, -2), O(6, {0xFE, 0xFF})},
        {"SetDacOffset", DV(SetDacOffset, 1, -2), O(7, {0x01, 0x00, 0xFE, 0xFF})},
        {"SetAdcOffset -5", DV(SetAdcOffset, 2, -5), O(8, {0x02, 0x00, 0xFB, 0xFF, 0xFF, 0xFF})},
        {"SetAdcOffset 70000", DV(SetAdcOffset, 2, 70000), O(8, {0x02, 0x00, 0x70, 0x11, 0x00, 0x00})},
        {"BurnDacOffset", [&] { return Drevon_BurnDacOffset(dev); }, O(9, {})},
        {"BurnAdcOffset", [&] { return Drevon_BurnAdcOffset(dev); }, O(16, {})},
        {"ResetDacOffset", DV(ResetDacOffset, 6), O(17, {0x06, 0x00})},
        {"ResetAdcOffset", DV(ResetAdcOffset, 6u), O(18, {0x06, 0x00})},
        {"SetSineParameter", DV(SetSineParameter, 0x10001u, -1), O(19, {0x01, 0x00, 0xFF, 0xFF})},
        {"SineStart", DV(SineStart, 1), O(20, {0x01, 0x00})},
        {"SetPatternListEntry", DV(SetPatternListEntry, 1u, 2u, 0xA0B0C0D0u, -1),
         O(21, {0x01, 0x00, 0x02, 0x00, 0xD0, 0xC0, 0xB0, 0xA0, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"PatternListStart", DV(PatternListStart, 3), O(22, {0x03, 0x00})},
        {"SetAmplificationSwitch", DV(SetAmplificationSwitch, 1u, 2u), O(31, {0x01, 0x00, 0x02, 0x00})},
        {"SetChannelSwitch", DV(SetChannelSwitch, 3u, 4u), O(32, {0x03, 0x00, 0x04, 0x00})},
    });
}

TEST_F(DrevonDevice, MembersUseTheCoresAcquisitionCommands)
{
    CDrevonDevice device;
    EXPECT_EQ(device.GetDeviceEnum(), 7);
    ASSERT_EQ(device.Connect(), 0u);
    Answer(0x4E, 18, 0x34, LE32(0xFFFFFFF9));
    Answer(0x4E, 19, 0x02, LE32(12));
    sim.ClearRequests(path);
    int adc = 0, dac = 0;
    const std::vector<std::pair<const char*, std::function<uint32_t()>>> calls = {
        {"EnableChecksum", [&] { return device.EnableChecksum(true); }},
        {"EnableDigitalIn", [&] { return device.EnableDigitalIn(true); }},
        {"EnableTimestamp", [&] { return device.EnableTimestamp(false); }},
        {"SetNumberOfChannels", [&] { return device.SetNumberOfChannels(16); }},
        {"SetOutputRate", [&] { return device.SetOutputRate(50000); }},
        {"GetAdcOffset", [&] { return device.GetAdcOffset(0x1234, adc); }},
        {"GetDacOffset", [&] { return device.GetDacOffset(2, dac); }},
        {"SetBathclamp", [&] { return device.SetBathclamp(3, true); }},
        {"SetRampParameter", [&] { return device.SetRampParameter(1, 2, 3, 4, 5, 6, 7, 8); }},
    };
    for (const auto& c : calls)
        EXPECT_EQ(c.second(), 0u) << c.first;
    const std::vector<Sent> expected = {
        WireOut(0x2E, 5, 0, LE32(1)),
        WireOut(0x2E, 1, 0, LE32(1)),
        WireOut(0x2E, 4, 0, LE32(0)),
        WireOut(0x2E, 3, 0, LE32(16)),
        WireOut(0x29, 35, 0, LE32(50000)),
        WireIn(0x4E, 18, 0x34, 4),
        WireIn(0x4E, 19, 0x02, 4),
        WireOut(0x2F, 1, 3, {0x01, 0x00}),
        WireOut(0x2F, 5, 0, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0, 0, 7, 0, 0, 0, 6, 0, 0, 0, 8, 0, 0, 0}),
    };
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(adc, -7);
    EXPECT_EQ(dac, 12);

    // A failed read still hands over its word; the code says it is not valid.
    Fail(0x4E, 18, 0x1F);
    adc = 555;
    EXPECT_NE(device.GetAdcOffset(1, adc), 0u);
    EXPECT_NE(adc, 555);
    device.Disconnect();
}

} // namespace
} // namespace valves_test
