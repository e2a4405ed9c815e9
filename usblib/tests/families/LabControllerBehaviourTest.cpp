// The laboratory controllers' classes: the kind codes they answer, how each
// member handles a failure (checked or raising), the decoding of texts and
// two-value answers, the curve program's four steps, and the function objects
// a device owns and a copy of it gets.
#include "LabControllersSim.h"

#include "usblib/families/FluidControl.h"
#include "usblib/families/PidControl.h"
#include "usblib/families/PressureControllers.h"

#include <cstring>

namespace {

constexpr uint32_t kLabInvalid = labsim::kInvalid;

// Runs a member and tells whether it raised the code, and what the last status became.
struct LabOutcome {
    bool raised = false;
    uint32_t code = 0;
};

template <class F>
LabOutcome LabOutcomeOf(F f)
{
    LabOutcome o;
    try {
        f();
    } catch (const CUsbException& e) {
        o.raised = true;
        o.code = static_cast<uint32_t>(e.GetStatus());
    }
    return o;
}

struct LabStyleRow {
    const char* name;
    std::function<void(CPIDControlDevice&)> call;
    bool checked;
};

} // namespace

TEST(LabControllerKinds, EachClassAnswersItsKindCode)
{
    CFluidControlDevice fluid;
    CPIDControlDevice pid;
    CHELVODevice helvo;
    CKELVODevice kelvo;
    CTIROXDevice tirox;
    CTIRAX_Device tirax;
    CPeristaliticPumpDevice pump;
    COvikUsb* devices[] = {&fluid, &pid, &helvo, &kelvo, &tirox, &tirax, &pump};
    const DeviceEnum expected[] = {12, 2, 10, 11, 43, 29, 34};
    for (size_t i = 0; i < std::size(devices); ++i)
        EXPECT_EQ(devices[i]->GetDeviceEnum(), expected[i]) << i;
}

// With exceptions off, the checked members record the status and return; the
// raising ones raise it and leave the last status alone.
TEST(LabControllerStyles, PidMembersAreCheckedOrRaisingMemberByMember)
{
    const std::vector<LabStyleRow> rows = {
        {"GetValue", [](CPIDControlDevice& d) { d.GetValue(0); }, true},
        {"GetValueHires", [](CPIDControlDevice& d) { d.GetValueHires(0); }, true},
        {"GetHeaterTemp", [](CPIDControlDevice& d) { d.GetHeaterTemp(0); }, true},
        {"GetHeaterLimit", [](CPIDControlDevice& d) { d.GetHeaterLimit(0); }, true},
        {"GetEnableHeaterLimit", [](CPIDControlDevice& d) { d.GetEnableHeaterLimit(0); }, true},
        {"GetEnableThermocouple", [](CPIDControlDevice& d) { d.GetEnableThermocouple(0); }, true},
        {"GetHasThermocouple", [](CPIDControlDevice& d) { d.GetHasThermocouple(); }, true},
        {"GetNumControlChannels", [](CPIDControlDevice& d) { d.GetNumControlChannels(); }, true},
        {"GetNumMeasureChannels", [](CPIDControlDevice& d) { d.GetNumMeasureChannels(); }, true},
        {"CalibrateThermocouple", [](CPIDControlDevice& d) { d.CalibrateThermocouple(0); }, true},
        {"GetThermocoupleCalibration", [](CPIDControlDevice& d) { d.GetThermocoupleCalibration(0); }, true},
        {"GetThermocoupleNanovoltPerKelvin", [](CPIDControlDevice& d) { d.GetThermocoupleNanovoltPerKelvin(0); },
         true},
        {"SetThermocoupleNanovoltPerKelvin", [](CPIDControlDevice& d) { d.SetThermocoupleNanovoltPerKelvin(0, 1); },
         true},
        {"GetThermocoupleReferenceTemp", [](CPIDControlDevice& d) { d.GetThermocoupleReferenceTemp(0); }, true},
        {"GetThermocoupleTemp", [](CPIDControlDevice& d) { d.GetThermocoupleTemp(0); }, true},
        {"GetThermocoupleTempAbs", [](CPIDControlDevice& d) { d.GetThermocoupleTempAbs(0); }, true},
        {"GetSetpoint", [](CPIDControlDevice& d) { d.GetSetpoint(0); }, false},
        {"GetSetpointMax", [](CPIDControlDevice& d) { d.GetSetpointMax(0); }, false},
        {"GetMaxpDecp", [](CPIDControlDevice& d) { d.GetMaxpDecp(0); }, false},
        {"GetOnOff", [](CPIDControlDevice& d) { d.GetOnOff(0); }, false},
        {"GetSensorType", [](CPIDControlDevice& d) { d.GetSensorType(0); }, false},
        {"GetVolti", [](CPIDControlDevice& d) { d.GetVolti(0); }, false},
        {"GetCurrent", [](CPIDControlDevice& d) { d.GetCurrent(0); }, false},
        {"GetBoardTemp", [](CPIDControlDevice& d) { d.GetBoardTemp(); }, false},
        {"GetNumDevices", [](CPIDControlDevice& d) { d.GetNumDevices(); }, false},
        {"GetDeviceType", [](CPIDControlDevice& d) { d.GetDeviceType(); }, false},
        {"GetDevname", [](CPIDControlDevice& d) { d.GetDevname(0); }, false},
        {"GetUnit", [](CPIDControlDevice& d) { d.GetUnit(0); }, false},
        {"SetSetpoint", [](CPIDControlDevice& d) { d.SetSetpoint(0, 1); }, false},
        {"SetHeaterLimit", [](CPIDControlDevice& d) { d.SetHeaterLimit(0, 1); }, false},
        {"SetEnableThermocouple", [](CPIDControlDevice& d) { d.SetEnableThermocouple(0, true); }, false},
        {"SetSensorType", [](CPIDControlDevice& d) { d.SetSensorType(0, KelvoSensorTypeEnum(1)); }, false},
        {"SetDevname", [](CPIDControlDevice& d) { d.SetDevname(0, "x"); }, false},
        {"SetDeviceType", [](CPIDControlDevice& d) { d.SetDeviceType(KelvoDeviceTypeEnum(1)); }, false},
        {"SetNumControlChannels", [](CPIDControlDevice& d) { d.SetNumControlChannels(1); }, false},
        {"FactoryReset", [](CPIDControlDevice& d) { d.FactoryReset(); }, false},
    };
    for (const LabStyleRow& r : rows) {
        SCOPED_TRACE(r.name);
        CKELVODevice device;
        device.EnableExceptions(false);
        device.SetStatusOfLastCommand(7);
        const LabOutcome o = LabOutcomeOf([&] { r.call(device); });
        if (r.checked) {
            EXPECT_FALSE(o.raised);
            EXPECT_EQ(device.GetStatusOfLastCommand(), kLabInvalid);
        } else {
            EXPECT_TRUE(o.raised);
            EXPECT_EQ(o.code, kLabInvalid);
            EXPECT_EQ(device.GetStatusOfLastCommand(), 7u);
        }
    }
    CHELVODevice helvo;
    EXPECT_TRUE(LabOutcomeOf([&] { helvo.GetValue(0); }).raised) << "exceptions are on by default";
}

TEST(LabControllerStyles, EveryFluidControlMemberRaisesAlsoWithExceptionsOff)
{
    const std::vector<std::pair<const char*, std::function<void(CFluidControlDevice&)>>> members = {
        {"SetValve", [](CFluidControlDevice& d) { d.SetValve(1); }},
        {"GetValve", [](CFluidControlDevice& d) { d.GetValve(); }},
        {"SetDigout", [](CFluidControlDevice& d) { d.SetDigout(1); }},
        {"GetDigout", [](CFluidControlDevice& d) { d.GetDigout(); }},
        {"GetDigin", [](CFluidControlDevice& d) { d.GetDigin(); }},
        {"SetPWM", [](CFluidControlDevice& d) { d.SetPWM(0, 1); }},
        {"GetPWM", [](CFluidControlDevice& d) { d.GetPWM(0); }},
        {"SetSingleValve", [](CFluidControlDevice& d) { d.SetSingleValve(0, 1); }},
        {"GetSingleValve", [](CFluidControlDevice& d) { d.GetSingleValve(0); }},
        {"GetAdc", [](CFluidControlDevice& d) { d.GetAdc(0); }},
        {"GetReferenceTemperature", [](CFluidControlDevice& d) { d.GetReferenceTemperature(0); }},
        {"GetThermocoupleTemperature", [](CFluidControlDevice& d) { d.GetThermocoupleTemperature(0); }},
        {"CalibrateThermocouple", [](CFluidControlDevice& d) { d.CalibrateThermocouple(0); }},
        {"GetThermocoupleCalibration", [](CFluidControlDevice& d) { d.GetThermocoupleCalibration(0); }},
        {"SetThermocoupleNanovoltPerKelvin", [](CFluidControlDevice& d) { d.SetThermocoupleNanovoltPerKelvin(0, 1); }},
        {"GetThermocoupleNanovoltPerKelvin", [](CFluidControlDevice& d) { d.GetThermocoupleNanovoltPerKelvin(0); }},
    };
    CFluidControlDevice device;
    device.EnableExceptions(false);
    for (const auto& [name, call] : members) {
        SCOPED_TRACE(name);
        device.SetStatusOfLastCommand(7);
        const LabOutcome o = LabOutcomeOf([&] { call(device); });
        EXPECT_TRUE(o.raised);
        EXPECT_EQ(o.code, kLabInvalid);
        EXPECT_EQ(device.GetStatusOfLastCommand(), 7u);
    }
}

TEST(LabControllerStyles, PumpAndPressureFunctionsRecordTheStatus)
{
    CTIROXDevice tirox;
    CTIRAX_Device tirax;
    COvikUsb plain;
    CProgramPressureCurve curve(&plain);
    const std::vector<std::pair<COvikUsb*, std::function<void()>>> calls = {
        {&tirox, [&] { tirox.GetTIROXFunction()->FirePressurePulse(1, 2); }},
        {&tirox, [&] { tirox.GetTIROXFunction()->MeasureReservoir(); }},
        {&tirox, [&] {
             short a = 0, b = 0;
             tirox.GetTIROXFunction()->IsBusy(a, b);
         }},
        {&tirox, [&] { tirox.GetTIROXFunction()->GetSupplyVoltage(); }},
        {&tirax, [&] { tirax.GetTIRAX_Function()->SetPumpFastSpeed(1, -1); }},
        {&tirax, [&] { tirax.GetTIRAX_Function()->GetBubbleState(); }},
        {&tirax, [&] {
             unsigned short a = 0, b = 0;
             tirax.GetTIRAX_Function()->GetAnalogVoltages(1, a, b);
         }},
        {&plain, [&] { curve.SetRepeats(0, 3, 1, 2); }},
        {&plain, [&] { curve.GetRepeats(0, 3, 1); }},
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        COvikUsb& owner = *calls[i].first;
        owner.EnableExceptions(false);
        owner.SetStatusOfLastCommand(7);
        EXPECT_FALSE(LabOutcomeOf(calls[i].second).raised);
        EXPECT_EQ(owner.GetStatusOfLastCommand(), kLabInvalid);
        owner.EnableExceptions(true);
        const LabOutcome o = LabOutcomeOf(calls[i].second);
        EXPECT_TRUE(o.raised);
        EXPECT_EQ(o.code, kLabInvalid);
    }
}

TEST(LabControllerOwnership, DevicesKeepTheirFunctionObjectsAndCopiesGetTheirOwn)
{
    CTIROXDevice tirox;
    const std::vector<const void*> first = {tirox.GetTIROXFunction(), tirox.GetOvikBus(),
                                            tirox.GetOvikBus_MotorControl(), tirox.GetOvikBus_Sensor()};
    tirox.Disconnect();
    EXPECT_EQ(first, (std::vector<const void*>{tirox.GetTIROXFunction(), tirox.GetOvikBus(),
                                               tirox.GetOvikBus_MotorControl(), tirox.GetOvikBus_Sensor()}));
    for (const void* p : first)
        EXPECT_NE(p, nullptr);

    CTIROXDevice tiroxCopy(tirox);
    EXPECT_NE(tiroxCopy.GetTIROXFunction(), tirox.GetTIROXFunction());
    EXPECT_NE(tiroxCopy.GetOvikBus_Sensor(), tirox.GetOvikBus_Sensor());
    EXPECT_EQ(tiroxCopy.GetTIROXFunction()->GetParent(), &tiroxCopy);
    EXPECT_EQ(tiroxCopy.GetOvikBus_MotorControl()->GetParent(), &tiroxCopy);

    CTIRAX_Device tirax;
    CTIRAX_Device tiraxCopy(tirax);
    EXPECT_NE(tiraxCopy.GetTIRAX_Function(), tirax.GetTIRAX_Function());
    EXPECT_EQ(tiraxCopy.GetTIRAX_Function()->GetParent(), &tiraxCopy);
    EXPECT_EQ(tiraxCopy.GetOvikBus()->GetParent(), &tiraxCopy);
    EXPECT_EQ(tirax.GetOvikBus_Sensor(), tirax.GetOvikBus_Sensor());

    CFluidControlDevice fluid;
    COvikBus_VoltageMode* mode = fluid.GetOvikBus_VoltageMode();
    EXPECT_EQ(fluid.GetOvikBus_VoltageMode(), mode);
    {
        CFluidControlDevice fluidCopy(fluid);
        EXPECT_NE(fluidCopy.GetOvikBus_VoltageMode(), mode);
        EXPECT_EQ(fluidCopy.GetOvikBus_VoltageMode()->GetParent(), &fluidCopy);
    }
    // The copy's end leaves the original's object in place.
    EXPECT_EQ(fluid.GetOvikBus_VoltageMode()->GetParent(), &fluid);

    CPeristaliticPumpDevice pump;
    CPeristaliticPumpDevice pumpCopy(pump);
    EXPECT_EQ(pumpCopy.GetDeviceEnum(), 34);
}

// ---- answers on the simulated device --------------------------------------------

TEST_F(LabControllerSim, PidTextsEndAtTheirFirstZeroByte)
{
    auto& pid = Connected<CPIDControlDevice>();
    const std::vector<uint8_t> full(24, 'k');
    std::vector<uint8_t> five(24, 'q');
    five[5] = 0;
    Script({{0, full}, {0, five}, {0, {'d', 'e', 'g', 'C'}}, {0, {'V', 0, 'x', 'y'}}});
    EXPECT_EQ(pid.GetDevname(1), std::string(24, 'k'));
    EXPECT_EQ(pid.GetDevname(1), std::string(5, 'q'));
    EXPECT_EQ(pid.GetUnit(1), "deg");
    EXPECT_EQ(pid.GetUnit(1), "V");

    char unit[5] = {'#', '#', '#', '#', '#'};
    Script({{0, {'m', 'b', 'a', 'r'}}});
    ASSERT_EQ(PidControl_GetUnit(Handle(), 1, unit), 0u);
    EXPECT_EQ(std::string(unit, 5), std::string("mba\0#", 5));

    // A failed read leaves the caller's buffer alone.
    Script({{0xA0110002, {}}});
    EXPECT_EQ(PidControl_GetUnit(Handle(), 1, unit), 0xA0110002u);
    EXPECT_EQ(std::string(unit, 5), std::string("mba\0#", 5));
    EXPECT_EQ(PidControl_GetUnit(Handle(), 1, nullptr), kLabInvalid);
}

TEST_F(LabControllerSim, PidFlagsAreTrueForAnyNonZeroAnswer)
{
    auto& pid = Connected<CPIDControlDevice>();
    Script({{0, {2, 0, 0, 0}}, {0, {0xFF, 0xFF, 0xFF, 0xFF}}, {0, {0, 0, 0, 0}}, {0, {0, 1, 0, 0}}});
    EXPECT_TRUE(pid.GetEnableThermocouple(0));
    EXPECT_TRUE(pid.GetEnableThermocouple(0));
    EXPECT_FALSE(pid.GetEnableHeaterLimit(0));
    EXPECT_TRUE(pid.GetHasThermocouple());
    Script({{0, {0xFE, 0xFF, 0xFF, 0xFF}}, {0, {3, 0, 0, 0}}});
    EXPECT_EQ(pid.GetSetpointMin(4), -2);
    EXPECT_EQ(pid.GetNumControlChannels(), 3u);
}

TEST_F(LabControllerSim, TwoValueAnswersSplitInArgumentOrder)
{
    auto& tirox = Connected<CTIROXDevice>();
    CTIROXFunction& f = *tirox.GetTIROXFunction();
    Script({{0, {0x01, 0x00, 0xFF, 0xFF}}, {0, {5, 0, 0, 0, 0xFA, 0xFF, 0xFF, 0xFF}}, {0, {0x34, 0x12, 0, 0x80}}});
    short busyA = 0, busyB = 0;
    f.IsBusy(busyA, busyB);
    EXPECT_EQ(busyA, 1);
    EXPECT_EQ(busyB, -1);
    int low = 0, high = 0;
    f.GetPressureRange(2, low, high);
    EXPECT_EQ(low, 5);
    EXPECT_EQ(high, -6);
    unsigned short first = 0, second = 0;
    f.GetAnalogVoltageRange(1, first, second);
    EXPECT_EQ(first, 0x1234);
    EXPECT_EQ(second, 0x8000);

    // A 2-byte answer touches only 2 bytes of the result.
    uint8_t result[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    Script({{0, {0x11, 0x22}}});
    ASSERT_EQ(TIROX_GetSupplyVoltage(Handle(), reinterpret_cast<uint16_t*>(result)), 0u);
    EXPECT_EQ(std::vector<uint8_t>(result, result + 4), (std::vector<uint8_t>{0x11, 0x22, 0xEE, 0xEE}));

    // A failed two-value read leaves the results as they were.
    int16_t a = 9, b = 9;
    Script({{0xA0110002, {}}});
    EXPECT_EQ(TIRAX_GetPumpFunctionSpeeds(Handle(), 1, &a, &b), 0xA0110002u);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(b, 9);
}

TEST_F(LabControllerSim, CurveProgramRunsItsFourStepsInOrder)
{
    auto& device = Connected<COvikUsb>();
    CProgramPressureCurve curve(&device);
    const int pressures[3] = {10, 20, 30}, steps[3] = {1, 2, 3};
    const short durations[3] = {100, 200, 300};
    sim.ClearRequests(path);
    curve.Program(0, 3, 1, pressures, steps, durations, 3);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    const uint8_t items[] = {0x65, 0x66, 0x67, 0x68};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sent[i].setup[7], items[i]) << i;
    EXPECT_EQ(sent[3].data, (std::vector<uint8_t>{3, 0}));

    // With exceptions off every step runs, and the size write's status is the last one.
    constexpr uint32_t kRefused = 0xA0110002;
    device.EnableExceptions(false);
    sim.ClearRequests(path);
    Script({{kRefused, {}}, {kRefused, {}}, {kRefused, {}}});
    curve.Program(0, 3, 1, pressures, steps, durations, 3);
    EXPECT_EQ(Sent().size(), 4u);
    EXPECT_EQ(device.GetStatusOfLastCommand(), 0u);

    // With exceptions on the first failure ends the program.
    device.EnableExceptions(true);
    sim.ClearRequests(path);
    Script({{}, {kRefused, {}}});
    const LabOutcome o = LabOutcomeOf([&] { curve.Program(0, 3, 1, pressures, steps, durations, 3); });
    EXPECT_TRUE(o.raised);
    EXPECT_EQ(o.code, kRefused);
    EXPECT_EQ(Sent().size(), 2u);
}
