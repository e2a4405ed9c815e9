// The laboratory controllers' requests: one table per family with a row for
// every export (request, direction, value, index, length and data written
// out from the device documentation), and the pressure curves' chunking.
#include "LabControllersSim.h"

#include "usblib/families/FluidControl.h"
#include "usblib/families/PidControl.h"
#include "usblib/families/PressureControllers.h"

#include <numeric>

using labsim::Row;

namespace {

constexpr uint8_t kLabFluid = 0x31, kLabPid = 0x28, kLabCommand = 0x4A;
const std::vector<uint8_t> kLabSeven32 = {7, 0, 0, 0};

} // namespace

TEST_F(LabControllerSim, FluidControlExportsSendTheirRequest)
{
    void* h = Handle();
    uint32_t u = 0;
    uint16_t s = 0;
    int32_t i = 0;
    ExpectRows({
        {"SetValve", [&] { return FluidControl_SetValve(h, 0x01020304); }, false, kLabFluid, 1, 0, 4, {4, 3, 2, 1}},
        {"GetValve", [&] { return FluidControl_GetValve(h, &u); }, true, kLabFluid, 129, 0, 4, {}},
        {"SetDigout", [&] { return FluidControl_SetDigout(h, 5); }, false, kLabFluid, 2, 0, 4, {5, 0, 0, 0}},
        {"GetDigout", [&] { return FluidControl_GetDigout(h, &u); }, true, kLabFluid, 130, 0, 4, {}},
        {"SetPWM", [&] { return FluidControl_SetPWM(h, 2, 7); }, false, kLabFluid, 3, 2, 4, kLabSeven32},
        // Only the low 16 bits of a channel reach the device.
        {"GetPWM", [&] { return FluidControl_GetPWM(h, 0x10001, &u); }, true, kLabFluid, 131, 1, 4, {}},
        {"SetSingleValve", [&] { return FluidControl_SetSingleValve(h, 3, 0x10001); }, false, kLabFluid, 4, 3, 2, {1, 0}},
        {"GetSingleValve", [&] { return FluidControl_GetSingleValve(h, 3, &s); }, true, kLabFluid, 132, 3, 2, {}},
        {"GetAdc", [&] { return FluidControl_GetAdc(h, 2, &u); }, true, kLabFluid, 144, 2, 4, {}},
        {"GetDigin", [&] { return FluidControl_GetDigin(h, &u); }, true, kLabFluid, 145, 0, 4, {}},
        {"GetReferenceTemperature", [&] { return FluidControl_GetReferenceTemperature(h, 2, &i); }, true, kLabFluid,
         146, 2, 4, {}},
        {"GetThermocoupleTemperature", [&] { return FluidControl_GetThermocoupleTemperature(h, 2, &i); }, true,
         kLabFluid, 147, 2, 4, {}},
        {"GetThermocoupleTemperatureAbs", [&] { return FluidControl_GetThermocoupleTemperatureAbs(h, 2, &i); },
         true, kLabFluid, 148, 2, 4, {}},
        {"CalibrateThermocouple", [&] { return FluidControl_CalibrateThermocouple(h, 2); }, false, kLabFluid, 33, 2, 0,
         {}},
        {"GetThermocoupleCalibration", [&] { return FluidControl_GetThermocoupleCalibration(h, 2, &u); }, true,
         kLabFluid, 161, 2, 4, {}},
        {"SetThermocoupleNanovoltPerKelvin", [&] { return FluidControl_SetThermocoupleNanovoltPerKelvin(h, 2, 7); },
         false, kLabFluid, 34, 2, 4, kLabSeven32},
        {"GetThermocoupleNanovoltPerKelvin", [&] { return FluidControl_GetThermocoupleNanovoltPerKelvin(h, 2, &u); },
         true, kLabFluid, 162, 2, 4, {}},
    });
}

TEST_F(LabControllerSim, PidControlExportsSendTheirRequest)
{
    void* h = Handle();
    int32_t v = 0;
    uint32_t u = 0;
    char text[24] = {};
    // Per-channel reads and writes on channel 2; writes send 7.
#define GET(Name, Value) {"Get" #Name, [&] { return PidControl_Get##Name(h, 2, &v); }, true, kLabPid, Value, 2, 4, {}}
#define SET(Name, Value) {"Set" #Name, [&] { return PidControl_Set##Name(h, 2, 7); }, false, kLabPid, Value, 2, 4, kLabSeven32}
    ExpectRows({
        GET(Setpoint, 144), SET(Setpoint, 16), GET(SetpointMin, 160), GET(SetpointMax, 176), GET(SetpointDecp, 192),
        GET(Device, 145), SET(Device, 17), GET(OnOff, 146), SET(OnOff, 18),
        GET(Calibration, 147), SET(Calibration, 19), GET(CalibrationMin, 163), GET(CalibrationMax, 179),
        GET(CalibrationDecp, 195),
        GET(P, 152), SET(P, 24), GET(PMin, 168), GET(PMax, 184), GET(PDecp, 200),
        GET(I, 153), SET(I, 25), GET(IMin, 169), GET(IMax, 185), GET(IDecp, 201),
        GET(D, 154), SET(D, 26), GET(DMin, 170), GET(DMax, 186), GET(DDecp, 202),
        GET(MaxP, 155), SET(MaxP, 27), GET(MaxpMin, 171), GET(MaxpMax, 187), GET(MaxpDecp, 203),
        GET(HeaterLimit, 208), SET(HeaterLimit, 80), GET(EnableHeaterLimit, 209), SET(EnableHeaterLimit, 81),
        GET(EnableThermocouple, 210), SET(EnableThermocouple, 82), GET(SensorType, 211), SET(SensorType, 83),
        GET(Value, 131), GET(Volti, 134), GET(ValueHires, 136), GET(HeaterTemp, 137),
        GET(ResX, 240), GET(ResS, 241), GET(Res1, 242), GET(Res2, 243), GET(PwrSet, 244), GET(PwrOut, 245),
        GET(Duty, 246), GET(UOut, 247), GET(IOut, 248), GET(ROut, 249), GET(POut, 250), GET(Current, 251),
        {"GetUnit", [&] { return PidControl_GetUnit(h, 2, text); }, true, kLabPid, 132, 2, 4, {}},
        {"GetDevname", [&] { return PidControl_GetDevname(h, 2, text); }, true, kLabPid, 156, 2, 24, {}},
        {"SetDevname", [&] { return PidControl_SetDevname(h, 2, "ab"); }, false, kLabPid, 28, 2, 3, {'a', 'b', 0}},
        {"SetDevname empty", [&] { return PidControl_SetDevname(h, 0, ""); }, false, kLabPid, 28, 0, 1, {0}},
        {"GetBoardTemp", [&] { return PidControl_GetBoardTemp(h, &v); }, true, kLabPid, 133, 0, 4, {}},
        {"GetNumDevices", [&] { return PidControl_GetNumDevices(h, &v); }, true, kLabPid, 135, 0, 4, {}},
        {"GetHasThermocouple", [&] { return PidControl_GetHasThermocouple(h, &v); }, true, kLabPid, 138, 0, 4, {}},
        {"GetDeviceType", [&] { return PidControl_GetDeviceType(h, &v); }, true, kLabPid, 157, 0, 4, {}},
        {"SetDeviceType", [&] { return PidControl_SetDeviceType(h, 7); }, false, kLabPid, 29, 0, 4, kLabSeven32},
        // A count goes in the index as well as in the data.
        {"SetNumControlChannels", [&] { return PidControl_SetNumControlChannels(h, 3); }, false, kLabPid, 0, 3, 4,
         {3, 0, 0, 0}},
        {"GetNumControlChannels", [&] { return PidControl_GetNumControlChannels(h, &u); }, true, kLabPid, 128, 0, 4, {}},
        {"SetNumMeasureChannels", [&] { return PidControl_SetNumMeasureChannels(h, 7); }, false, kLabPid, 1, 7, 4,
         kLabSeven32},
        {"GetNumMeasureChannels", [&] { return PidControl_GetNumMeasureChannels(h, &u); }, true, kLabPid, 129, 0, 4, {}},
        {"SetDeviceDefault", [&] { return PidControl_SetDeviceDefault(h, 4); }, false, kLabPid, 32, 4, 0, {}},
        {"SetChannelDefault", [&] { return PidControl_SetChannelDefault(h, 0x10002); }, false, kLabPid, 33, 2, 0, {}},
        {"FactoryReset", [&] { return PidControl_FactoryReset(h); }, false, kLabPid, 35, 0, 0, {}},
        {"GetSetpoint of channel 0x10001", [&] { return PidControl_GetSetpoint(h, 0x10001, &v); }, true, kLabPid, 144, 1,
         4, {}},
    });
#undef GET
#undef SET
}

TEST_F(LabControllerSim, PidMembersPackTheirValues)
{
    auto& pid = Connected<CPIDControlDevice>();
    sim.ClearRequests(path);
    pid.SetOnOff(1, true);
    pid.SetOnOff(1, false);
    pid.SetEnableThermocouple(2, true);
    pid.SetDevname(0, "");
    pid.SetDevname(0, std::string(30, 'n'));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].setup, Setup(false, kLabPid, 18, 1));
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(sent[1].data, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(sent[2].setup, Setup(false, kLabPid, 82, 2));
    EXPECT_EQ(sent[2].data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(sent[3].setup, Setup(false, kLabPid, 28, 0));
    EXPECT_EQ(sent[3].data, (std::vector<uint8_t>{0}));
    // A name longer than the controller gives back still goes out whole.
    std::vector<uint8_t> thirty(30, 'n');
    thirty.push_back(0);
    EXPECT_EQ(sent[4].data, thirty);
}

TEST_F(LabControllerSim, TiroxExportsSendTheirRequest)
{
    void* h = Handle();
    int32_t i = 0, j = 0;
    int16_t a = 0, b = 0;
    uint16_t s = 0, t = 0;
    ZEP_Pump_Mode_Type_Enum mode{};
    ExpectRows({
        {"GetPumpSpeedUnit", [&] { return TIROX_GetPumpSpeedUnit(h, 2, &i); }, true, kLabCommand, 0x1203, 2, 4, {}},
        {"SetPumpSpeedUnit", [&] { return TIROX_SetPumpSpeedUnit(h, 2, -2); }, false, kLabCommand, 0x1203, 2, 4,
         {0xFE, 0xFF, 0xFF, 0xFF}},
        {"GetPumpModeType", [&] { return TIROX_GetPumpModeType(h, 2, &mode); }, true, kLabCommand, 0x1204, 2, 4, {}},
        {"SetPumpModeType", [&] { return TIROX_SetPumpModeType(h, 2, ZEP_Pump_Mode_Type_Enum(7)); }, false, kLabCommand,
         0x1204, 2, 4, kLabSeven32},
        {"GetValveActive", [&] { return TIROX_GetValveActive(h, 0x10003, &i); }, true, kLabCommand, 0x1205, 3, 4, {}},
        {"SetValveActive", [&] { return TIROX_SetValveActive(h, 3, 7); }, false, kLabCommand, 0x1205, 3, 4, kLabSeven32},
        {"LoadPressure", [&] { return TIROX_LoadPressure(h, -1, 0x80000000u); }, false, kLabCommand, 0x1206, 0, 8,
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80}},
        {"IsBusy", [&] { return TIROX_IsBusy(h, &a, &b); }, true, kLabCommand, 0x1207, 0, 4, {}},
        {"FirePressurePulse", [&] { return TIROX_FirePressurePulse(h, 100, -5); }, false, kLabCommand, 0x1208, 0, 8,
         {0x64, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF}},
        {"MeasureReservoir", [&] { return TIROX_MeasureReservoir(h, &i); }, true, kLabCommand, 0x1209, 0, 4, {}},
        {"GetAnalogVoltageRange", [&] { return TIROX_GetAnalogVoltageRange(h, 1, &s, &t); }, true, kLabCommand, 0x1220,
         1, 4, {}},
        {"SetAnalogVoltageRange", [&] { return TIROX_SetAnalogVoltageRange(h, 1, 0x1234, 0xFFFF); }, false, kLabCommand,
         0x1220, 1, 4, {0x34, 0x12, 0xFF, 0xFF}},
        {"GetPressureRange", [&] { return TIROX_GetPressureRange(h, 1, &i, &j); }, true, kLabCommand, 0x1221, 1, 8, {}},
        {"SetPressureRange", [&] { return TIROX_SetPressureRange(h, 1, 1, -1); }, false, kLabCommand, 0x1221, 1, 8,
         {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"GetSupplyVoltage", [&] { return TIROX_GetSupplyVoltage(h, &s); }, true, kLabCommand, 0x1230, 0, 2, {}},
        {"GetAnalogVoltage", [&] { return TIROX_GetAnalogVoltage(h, 4, &s); }, true, kLabCommand, 0x1231, 4, 2, {}},
        {"GetDigitalIn", [&] { return TIROX_GetDigitalIn(h, 4, &s); }, true, kLabCommand, 0x1232, 4, 2, {}},
        {"SetPressureOffset", [&] { return TIROX_SetPressureOffset(h); }, false, kLabCommand, 0x1299, 0, 0, {}},
    });
}

TEST_F(LabControllerSim, TiraxExportsSendTheirRequest)
{
    void* h = Handle();
    uint8_t answer[5] = {};
    const uint8_t payload[5] = {1, 2, 3, 4, 5};
    int32_t i = 0;
    uint32_t u = 0;
    int16_t a = 0, b = 0;
    uint16_t s = 0, t = 0;
    ZEP_Pump_Mode_Type_Enum mode{};
    ExpectRows({
        // The generic pair does not restrict the group.
        {"GetParameter", [&] { return TIRAX_GetParameter(h, 0x1C02, 5, answer, 5); }, true, kLabCommand, 0x1C02, 5, 5,
         {}},
        {"SetParameter", [&] { return TIRAX_SetParameter(h, 0x11C02, 0x10005, payload, 5); }, false, kLabCommand, 0x1C02,
         5, 5, {1, 2, 3, 4, 5}},
        {"GetPumpMaxSpeed", [&] { return TIRAX_GetPumpMaxSpeed(h, 2, &s); }, true, kLabCommand, 0x0C02, 2, 2, {}},
        {"SetPumpMaxSpeed", [&] { return TIRAX_SetPumpMaxSpeed(h, 2, 0x12345); }, false, kLabCommand, 0x0C02, 2, 2,
         {0x45, 0x23}},
        {"GetPumpSpeedUnit", [&] { return TIRAX_GetPumpSpeedUnit(h, 2, &i); }, true, kLabCommand, 0x0C03, 2, 4, {}},
        {"SetPumpSpeedUnit", [&] { return TIRAX_SetPumpSpeedUnit(h, 2, 7); }, false, kLabCommand, 0x0C03, 2, 4, kLabSeven32},
        {"GetPumpModeType", [&] { return TIRAX_GetPumpModeType(h, 2, &mode); }, true, kLabCommand, 0x0C04, 2, 4, {}},
        {"SetPumpModeType", [&] { return TIRAX_SetPumpModeType(h, 2, ZEP_Pump_Mode_Type_Enum(7)); }, false, kLabCommand,
         0x0C04, 2, 4, kLabSeven32},
        {"GetPumpCouple", [&] { return TIRAX_GetPumpCouple(h, &u); }, true, kLabCommand, 0x0C05, 0, 4, {}},
        {"SetPumpCouple", [&] { return TIRAX_SetPumpCouple(h, 7); }, false, kLabCommand, 0x0C05, 0, 4, kLabSeven32},
        {"GetPumpEnableSpeedRatio", [&] { return TIRAX_GetPumpEnableSpeedRatio(h, &u); }, true, kLabCommand, 0x0C06, 0,
         4, {}},
        {"SetPumpEnableSpeedRatio", [&] { return TIRAX_SetPumpEnableSpeedRatio(h, 7); }, false, kLabCommand, 0x0C06, 0,
         4, kLabSeven32},
        {"GetPumpManualOnOff", [&] { return TIRAX_GetPumpManualOnOff(h, 2, &u); }, true, kLabCommand, 0x0C10, 2, 4, {}},
        {"SetPumpManualOnOff", [&] { return TIRAX_SetPumpManualOnOff(h, 2, 7); }, false, kLabCommand, 0x0C10, 2, 4,
         kLabSeven32},
        {"GetPumpFunctionSpeeds", [&] { return TIRAX_GetPumpFunctionSpeeds(h, 2, &a, &b); }, true, kLabCommand, 0x0C11,
         2, 4, {}},
        {"SetPumpFunctionSpeeds", [&] { return TIRAX_SetPumpFunctionSpeeds(h, 2, 100, -100); }, false, kLabCommand,
         0x0C11, 2, 4, {0x64, 0, 0x9C, 0xFF}},
        {"GetPumpSpeedRatio", [&] { return TIRAX_GetPumpSpeedRatio(h, &i); }, true, kLabCommand, 0x0C12, 0, 4, {}},
        {"SetPumpSpeedRatio", [&] { return TIRAX_SetPumpSpeedRatio(h, 3); }, false, kLabCommand, 0x0C12, 0, 4,
         {3, 0, 0, 0}},
        {"GetPumpFastOnOff", [&] { return TIRAX_GetPumpFastOnOff(h, 2, &u); }, true, kLabCommand, 0x0C13, 2, 4, {}},
        {"SetPumpFastOnOff", [&] { return TIRAX_SetPumpFastOnOff(h, 2, 7); }, false, kLabCommand, 0x0C13, 2, 4, kLabSeven32},
        {"GetPumpFastSpeed", [&] { return TIRAX_GetPumpFastSpeed(h, 1, &a); }, true, kLabCommand, 0x0C14, 1, 2, {}},
        {"SetPumpFastSpeed", [&] { return TIRAX_SetPumpFastSpeed(h, 1, -1); }, false, kLabCommand, 0x0C14, 1, 2,
         {0xFF, 0xFF}},
        {"GetAnalogVoltages", [&] { return TIRAX_GetAnalogVoltages(h, 3, &s, &t); }, true, kLabCommand, 0x0C21, 3, 4, {}},
        {"SetAnalogVoltages", [&] { return TIRAX_SetAnalogVoltages(h, 3, 0x10001, 2); }, false, kLabCommand, 0x0C21, 3,
         4, {1, 0, 2, 0}},
        {"GetUseBubble", [&] { return TIRAX_GetUseBubble(h, 3, &u); }, true, kLabCommand, 0x0C22, 3, 4, {}},
        {"SetUseBubble", [&] { return TIRAX_SetUseBubble(h, 3, 7); }, false, kLabCommand, 0x0C22, 3, 4, kLabSeven32},
        {"GetSupplyVoltage", [&] { return TIRAX_GetSupplyVoltage(h, &s); }, true, kLabCommand, 0x0C30, 0, 2, {}},
        {"GetAnalogVoltage", [&] { return TIRAX_GetAnalogVoltage(h, 3, &s); }, true, kLabCommand, 0x0C31, 3, 2, {}},
        {"GetDigitalIn", [&] { return TIRAX_GetDigitalIn(h, 3, &s); }, true, kLabCommand, 0x0C32, 3, 2, {}},
        {"GetBubbleState", [&] { return TIRAX_GetBubbleState(h, &s); }, true, kLabCommand, 0x0C33, 0, 2, {}},
    });
}

TEST_F(LabControllerSim, TiraxGenericAccessRefusesABufferThatDoesNotMatchItsLength)
{
    void* h = Handle();
    uint8_t buffer[4] = {};
    sim.ClearRequests(path);
    EXPECT_EQ(TIRAX_GetParameter(h, 0x0C02, 0, nullptr, 4), labsim::kInvalid);
    EXPECT_EQ(TIRAX_GetParameter(h, 0x0C02, 0, buffer, 0), labsim::kInvalid);
    EXPECT_EQ(TIRAX_SetParameter(h, 0x0C02, 0, nullptr, 2), labsim::kInvalid);
    EXPECT_EQ(TIRAX_SetParameter(h, 0x0C02, 0, buffer, 0), labsim::kInvalid);
    EXPECT_TRUE(Sent().empty());
}

// ---- pressure curves -----------------------------------------------------------

namespace {

std::vector<uint8_t> LabLe32(const std::vector<int32_t>& words)
{
    std::vector<uint8_t> out;
    for (int32_t w : words)
        for (int k = 0; k < 4; ++k)
            out.push_back(uint8_t(uint32_t(w) >> (8 * k)));
    return out;
}

} // namespace

TEST_F(LabControllerSim, PressureCurveArraysGoInChunksOfTen)
{
    void* h = Handle();
    std::vector<int32_t> pressures(25);
    std::iota(pressures.begin(), pressures.end(), -3);
    sim.ClearRequests(path);
    ASSERT_EQ(ProgramPressureCurve_SetPressures(h, 0, 3, 1, pressures.data(), 25), 0u);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    const int starts[] = {0, 10, 20}, counts[] = {10, 10, 5};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(sent[c].setup, CurveSetup(false, 3, 0x165));
        std::vector<int32_t> words = {starts[c]};
        words.insert(words.end(), pressures.begin() + starts[c], pressures.begin() + starts[c] + counts[c]);
        EXPECT_EQ(sent[c].data, LabLe32(words));
        EXPECT_EQ(sent[c].length, uint32_t(4 + 4 * counts[c]));
    }

    // Steps take the next item; durations a 16-bit start and 16-bit values.
    sim.ClearRequests(path);
    const int32_t steps[2] = {5, -6};
    ASSERT_EQ(ProgramPressureCurve_SetSteps(h, 0, 3, 1, steps, 2), 0u);
    std::vector<int16_t> durations(12);
    std::iota(durations.begin(), durations.end(), 1);
    ASSERT_EQ(ProgramPressureCurve_SetDurations(h, 1, 3, 1, durations.data(), 12), 0u);
    sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].setup, CurveSetup(false, 3, 0x166));
    EXPECT_EQ(sent[0].data, LabLe32({0, 5, -6}));
    EXPECT_EQ(sent[1].setup, CurveSetup(false, 3, 0x167, 1));
    EXPECT_EQ(sent[1].length, 22u);
    EXPECT_EQ(std::vector<uint8_t>(sent[1].data.begin(), sent[1].data.begin() + 4), (std::vector<uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(sent[2].data, (std::vector<uint8_t>{10, 0, 11, 0, 12, 0}));
}

TEST_F(LabControllerSim, PressureCurveItemsOfSizeAndRepeats)
{
    void* h = Handle();
    sim.ClearRequests(path);
    EXPECT_EQ(ProgramPressureCurve_SetProgramSize(h, 0, 3, 1, 70000), 0u);
    EXPECT_EQ(ProgramPressureCurve_SetRepeats(h, 0, 3, 2, 0x01020304), 0u);
    Script({{0, {9, 0, 0, 0}}});
    uint32_t repeats = 0, received = 0;
    // Only the curve's low byte counts.
    EXPECT_EQ(ProgramPressureCurve_GetRepeats(h, 0, 3, 0x102, &repeats, &received), 0u);
    EXPECT_EQ(repeats, 9u);
    EXPECT_EQ(received, 4u);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].setup, CurveSetup(false, 3, 0x168));
    EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{0x70, 0x11})); // 4464
    EXPECT_EQ(sent[1].setup, CurveSetup(false, 3, 0x269));
    EXPECT_EQ(sent[1].data, (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(sent[2].setup, CurveSetup(true, 3, 0x269));
    EXPECT_EQ(sent[2].length, 4u);
}

TEST_F(LabControllerSim, PressureCurveWritesStopAtTheirFirstFailure)
{
    void* h = Handle();
    const int32_t values[25] = {};
    const int16_t durations[1] = {};
    sim.ClearRequests(path);
    // Nothing to send is no failure.
    EXPECT_EQ(ProgramPressureCurve_SetPressures(h, 0, 3, 1, values, 0), 0u);
    EXPECT_EQ(ProgramPressureCurve_SetDurations(h, 0, 3, 1, durations, -4), 0u);
    EXPECT_TRUE(Sent().empty());

    // A curve of 32 or more would write into a module on another bus.
    for (int curve : {32, 0xFF}) {
        EXPECT_EQ(ProgramPressureCurve_SetPressures(h, 0, 3, curve, values, 25), labsim::kOutOfRange) << curve;
        EXPECT_EQ(ProgramPressureCurve_SetProgramSize(h, 0, 3, curve, 3), labsim::kOutOfRange) << curve;
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ProgramPressureCurve_SetPressures(h, 0, 3, 31, values, 1), 0u);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].setup, CurveSetup(false, 3, 31 * 256 + 101));

    sim.ClearRequests(path);
    constexpr uint32_t kModuleRefused = 0xA0110002;
    Script({{}, {kModuleRefused, {}}});
    EXPECT_EQ(ProgramPressureCurve_SetPressures(h, 0, 3, 1, values, 25), kModuleRefused);
    EXPECT_EQ(Sent().size(), 2u);
}
