// The requests of the second set of automated instruments: one table per
// family, each row written from the instrument's command list and checked
// against the simulated driver's log of every request the call sent.
#include "families/InstrumentBridgeSim.h"

#include "usblib/families/GenericDevice.h"
#include "usblib/families/OvulexFluid.h"
#include "usblib/families/OvulexStator.h"
#include "usblib/families/SerialSkavlin.h"
#include "usblib/families/TEERFunction.h"
#include "usblib/families/XELOR.h"

namespace instruments_test {
namespace {

class InstrumentRequests : public InstrumentSim {
protected:
    uint32_t u = 0, u2 = 0, u3 = 0;
    int32_t i = 0, i2 = 0;
    unsigned received = 0;
    uint8_t answer[16] = {};
    uint8_t payload[4] = {0x11, 0x22, 0x33, 0x44};
};

TEST_F(InstrumentRequests, GenericDeviceAndGilsonBridge)
{
    AddInstrument(FirstProductOf(21));
    ExpectRows({
        {"GenericDevice_GetBuffer", [&] { return GenericDevice_GetBuffer(dev, 0x1234, 0x5678, answer, 6, &u); },
         {In(0x70, 0x1234, 0x5678, 6)}},
        {"GenericDevice_SetBuffer", [&] { return GenericDevice_SetBuffer(dev, 0xFFFF, 1, payload, 3); },
         {Out(0x70, 0xFFFF, 1, {0x11, 0x22, 0x33})}},
        {"GenericDevice_SetBuffer without data", [&] { return GenericDevice_SetBuffer(dev, 2, 3, nullptr, 0); },
         {Out(0x70, 2, 3)}},
        {"GilsonBridge_ConnectSlave", [&] { return GilsonBridge_ConnectSlave(dev, 0x1A); }, {Out(kCommand, 0x0901, 0, {0x1A})}},
        {"GilsonBridge_SendImmediate", [&] { return GilsonBridge_SendImmediate(dev, 0x7F); },
         {Out(kCommand, 0x0902, 0, {0x7F})}},
        {"GilsonBridge_SendBuffered", [&] { return GilsonBridge_SendBuffered(dev, 4, payload); },
         {Out(kCommand, 0x0903, 0, {0x11, 0x22, 0x33, 0x44})}},
        {"GilsonBridge_GetLastAnswer", [&] { return GilsonBridge_GetLastAnswer(dev, 12, answer, &u); },
         {In(kCommand, 0x0904, 0, 12)}},
    });
    GilsonBridge_GetLastAnswer(dev, 12, answer, &u);
    EXPECT_EQ(u, 12u);
    EXPECT_EQ(answer[11], 0xAB);

    // The members, on a generic device and on the bridge of an Ovulex5.
    auto& generic = Connected<CGenericDevelopDevice>();
    unsigned char bytes[3] = {7, 8, 9};
    ExpectRows({
        {"SetValue", M([&] { generic.SetValue(0x10, 0x20); }), {Out(0x70, 0x10, 0x20)}},
        {"SetBuffer", M([&] { generic.SetBuffer(0x10, 0x20, bytes, 3); }), {Out(0x70, 0x10, 0x20, {7, 8, 9})}},
        {"GetBuffer", M([&] { generic.GetBuffer(1, 2, answer, 5, received); }), {In(0x70, 1, 2, 5)}},
    });
    EXPECT_EQ(received, 5u);
    objects.clear();
    CGilsonDevice& bridge = *Connected<COvulex5Device>().GetGilsonDevice();
    ExpectRows({
        {"ConnectSlave", M([&] { bridge.ConnectSlave(3); }), {Out(kCommand, 0x0901, 0, {3})}},
        {"SendImmediate", M([&] { bridge.SendImmediate(0x41); }), {Out(kCommand, 0x0902, 0, {0x41})}},
        {"SendBuffered", M([&] { bridge.SendBuffered(3, bytes); }), {Out(kCommand, 0x0903, 0, {7, 8, 9})}},
        {"GetLastAnswer", M([&] { bridge.GetLastAnswer(4, answer, &received); }), {In(kCommand, 0x0904, 0, 4)}},
    });
    EXPECT_EQ(received, 4u);
}

TEST_F(InstrumentRequests, TeerFunctions)
{
    AddInstrument(FirstProductOf(20));
    TeerWaveformEnum waveform{};
    TeerClampModeEnum mode{};
    int32_t words[3] = {};
    const std::vector<uint8_t> kV = W(0x01020304);
    ExpectRows({
        {"GetPeriod_us", [&] { return TEER_GetPeriod_us(dev, &u); }, {In(kCommand, 0x3101, 0, 4)}},
        {"SetPeriod_us", [&] { return TEER_SetPeriod_us(dev, 0x01020304); }, {Out(kCommand, 0x3101, 0, kV)}},
        {"GetAmplitude_nA", [&] { return TEER_GetAmplitude_nA(dev, &u); }, {In(kCommand, 0x3102, 0, 4)}},
        {"SetAmplitude_nA", [&] { return TEER_SetAmplitude_nA(dev, 0x01020304); }, {Out(kCommand, 0x3102, 0, kV)}},
        {"GetWaveform", [&] { return TEER_GetWaveform(dev, &waveform); }, {In(kCommand, 0x3103, 0, 4)}},
        {"SetWaveform", [&] { return TEER_SetWaveform(dev, TeerWaveformEnum(0x01020304)); },
         {Out(kCommand, 0x3103, 0, kV)}},
        {"GetClampMode", [&] { return TEER_GetClampMode(dev, &mode); }, {In(kCommand, 0x3105, 0, 4)}},
        {"SetClampMode", [&] { return TEER_SetClampMode(dev, TeerClampModeEnum(0x01020304)); },
         {Out(kCommand, 0x3105, 0, kV)}},
        {"StartSampling", [&] { return TEER_StartSampling(dev, 0x01020304); }, {Out(kCommand, 0x3106, 0, kV)}},
        {"IsSamplingFinished", [&] { return TEER_IsSamplingFinished(dev, &u); }, {In(kCommand, 0x3107, 0, 4)}},
        {"GetControllerParams", [&] { return TEER_GetControllerParams(dev, &u, &u2, &u3); },
         {In(kCommand, 0x3108, 0, 12)}},
        {"SetControllerParams", [&] { return TEER_SetControllerParams(dev, 1, 2, 3); },
         {Out(kCommand, 0x3108, 0, W(1) + W(2) + W(3))}},
        {"StopSampling", [&] { return TEER_StopSampling(dev); }, {Out(kCommand, 0x3109, 0)}},
        {"GetSampleBufferChunk", [&] { return TEER_GetSampleBufferChunk(dev, words, 3, &u); },
         {In(kCommand, 0x310A, 0, 12)}},
        {"GetMaxChunkSize_Byte", [&] { return TEER_GetMaxChunkSize_Byte(dev, &u); }, {In(kCommand, 0x310C, 0, 4)}},
        {"GetBytesPerSample", [&] { return TEER_GetBytesPerSample(dev, &u); }, {In(kCommand, 0x310D, 0, 4)}},
        {"GetNumberOfAvailableSamples", [&] { return TEER_GetNumberOfAvailableSamples(dev, &u); },
         {In(kCommand, 0x310E, 0, 4)}},
        {"SetBufferIndex", [&] { return TEER_SetBufferIndex(dev, 0x01020304); }, {Out(kCommand, 0x310F, 0, kV)}},
        {"GetAdapterCode", [&] { return TEER_GetAdapterCode(dev, &u); }, {In(kCommand, 0x3110, 0, 4)}},
        {"GetRotaryPositionCode", [&] { return TEER_GetRotaryPositionCode(dev, &u); }, {In(kCommand, 0x3111, 0, 4)}},
        {"SetExternalLED", [&] { return TEER_SetExternalLED(dev, 0x01020304); }, {Out(kCommand, 0x3112, 0, kV)}},
    });

    // The TEER machine's unit: the words as the unit sends them, and a short chunk.
    CTEERFunction& teer = *Connected<CTEERMachineDevice>().GetTEERFunction();
    Answer(kCommand, 0x3107, W(2));
    EXPECT_EQ(teer.IsSamplingFinished(), 2u);
    Answer(kCommand, 0x3108, W(7) + W(0xFFFFFFFF) + W(9));
    unsigned a = 0, b = 0, c = 0;
    teer.GetControllerParams(a, b, c);
    EXPECT_EQ(std::vector<unsigned>({a, b, c}), std::vector<unsigned>({7, 0xFFFFFFFF, 9}));
    Answer(kCommand, 0x310A, W(5) + W(uint32_t(-6)));
    int chunk[4] = {};
    unsigned bytes = 0;
    sim.ClearRequests(path);
    teer.GetSampleBufferChunk(chunk, 4, bytes);
    EXPECT_EQ(bytes, 8u) << "fewer bytes than asked for";
    EXPECT_EQ(chunk[0], 5);
    EXPECT_EQ(chunk[1], -6);
    ExpectSent({In(kCommand, 0x310A, 0, 16)});
    sim.ClearRequests(path);
    teer.SetControllerParams(1, 2, 3);
    ExpectSent({Out(kCommand, 0x3108, 0, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0})});
}

TEST_F(InstrumentRequests, SerialPortAndLedStimulator)
{
    AddInstrument(FirstProductOf(13));
    ExpectRows({
        {"SetTrigger", [&] { return Skavlin_SetTrigger(dev, 0x12345); }, {Out(0x30, 1, 0x2345)}},
        {"SetLED", [&] { return Skavlin_SetLED(dev, 0x0807060504030201ull); },
         {Out(0x30, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8})}},
        {"SetTablepointer", [&] { return Skavlin_SetTablepointer(dev, -1); }, {Out(0x30, 4, 0xFFFF)}},
        {"ClearTable", [&] { return Skavlin_ClearTable(dev); }, {Out(0x30, 5, 0)}},
        {"AddTableEntry", [&] { return Skavlin_AddTableEntry(dev, 0xF0000000000000AAull); },
         {Out(0x30, 6, 0, {0xAA, 0, 0, 0, 0, 0, 0, 0xF0})}},
        {"SetRepeat", [&] { return Skavlin_SetRepeat(dev, 300); }, {Out(0x30, 7, 300)}},
        {"SetLumi", [&] { return Skavlin_SetLumi(dev, 70000); }, {Out(0x30, 8, 4464)}},
        {"SetPersistency", [&] { return Skavlin_SetPersistency(dev, 0x01020304); }, {Out(0x30, 9, 0, W(0x01020304))}},
        {"AddLoopEntry", [&] { return Skavlin_AddLoopEntry(dev, 1, 2); }, {Out(0x30, 0x10, 0, {1, 0, 2, 0})}},
        {"GetTablepointer", [&] { return Skavlin_GetTablepointer(dev, &i); }, {In(0x30, 0x84, 0, 4)}},
    });

    // The stimulator's members answer the code; the serial port's raise it.
    auto& skavlin = Connected<CSkavlinDevice>();
    Refuse(0x30, 8, 0xA0110000);
    EXPECT_EQ(skavlin.SetLumi(1), 0xA0110000u);
    EXPECT_EQ(skavlin.GetStatusOfLastCommand(), 0u);
    Answer(0x30, 0x84, W(uint32_t(-3)));
    int pointer = 0;
    EXPECT_EQ(skavlin.GetTablepointer(pointer), 0u);
    EXPECT_EQ(pointer, -3);
    objects.clear();

    auto& port = Connected<CSerialPort>();
    const unsigned char text[3] = {'a', 'b', 'c'};
    unsigned char buffer[8] = {};
    Answer(kCommand, 0x402, {'x', 'y'});
    Answer(kCommand, 0x403, W(17));
    int available = 0;
    ExpectRows({
        {"Send", M([&] { port.Send(text, 3); }), {Out(kCommand, 0x401, 0, {'a', 'b', 'c'})}},
        {"Receive", M([&] { port.Receive(buffer, 8, received); }), {In(kCommand, 0x402, 0, 8)}},
        {"GetBytesAvailable", M([&] { available = port.GetBytesAvailable(); }), {In(kCommand, 0x403, 0, 4)}},
    });
    EXPECT_EQ(received, 2u);
    EXPECT_EQ(buffer[1], 'y');
    EXPECT_EQ(available, 17);
}

TEST_F(InstrumentRequests, XelorItems)
{
    AddInstrument(FirstProductOf(27));
    const std::vector<uint8_t> kV = W(0x80000001);
    ExpectRows({
        {"Temp_GetRegulatorOnOff", [&] { return Ovulex_XELORTemp_GetRegulatorOnOff(dev, 1, &i); },
         {In(kInstrument, 0x1401, 0, 4)}},
        {"Temp_SetRegulatorOnOff", [&] { return Ovulex_XELORTemp_SetRegulatorOnOff(dev, 1, int32_t(0x80000001)); },
         {Out(kInstrument, 0x1401, 0, kV)}},
        {"Temp_GetSollTemp", [&] { return Ovulex_XELORTemp_GetSollTemp(dev, 2, &i); }, {In(kInstrument, 0x1402, 1, 4)}},
        {"Temp_SetSollTemp", [&] { return Ovulex_XELORTemp_SetSollTemp(dev, 2, 370); },
         {Out(kInstrument, 0x1402, 1, {0x72, 0x01, 0x00, 0x00})}},
        {"Temp_GetPCoeff", [&] { return Ovulex_XELORTemp_GetPCoeff(dev, 3, &i); }, {In(kInstrument, 0x1403, 2, 4)}},
        {"Temp_SetPCoeff", [&] { return Ovulex_XELORTemp_SetPCoeff(dev, 3, int32_t(0x80000001)); },
         {Out(kInstrument, 0x1403, 2, kV)}},
        {"Temp_GetICoeff", [&] { return Ovulex_XELORTemp_GetICoeff(dev, 0xFF, &i); }, {In(kInstrument, 0x14FF, 3, 4)}},
        {"Temp_SetICoeff", [&] { return Ovulex_XELORTemp_SetICoeff(dev, 0xFF, int32_t(0x80000001)); },
         {Out(kInstrument, 0x14FF, 3, kV)}},
        {"Temp_GetMaxPower", [&] { return Ovulex_XELORTemp_GetMaxPower(dev, 0, &i); }, {In(kInstrument, 0x1400, 4, 4)}},
        {"Temp_SetMaxPower", [&] { return Ovulex_XELORTemp_SetMaxPower(dev, 0, int32_t(0x80000001)); },
         {Out(kInstrument, 0x1400, 4, kV)}},
        {"Program_GetValve1", [&] { return Ovulex_XELORProgram_GetValve1(dev, 4, &u); }, {In(kInstrument, 0x1404, 5, 4)}},
        {"Program_SetValve1", [&] { return Ovulex_XELORProgram_SetValve1(dev, 4, 0x80000001); },
         {Out(kInstrument, 0x1404, 5, kV)}},
        {"Program_GetValve2", [&] { return Ovulex_XELORProgram_GetValve2(dev, 4, &u); }, {In(kInstrument, 0x1404, 6, 4)}},
        {"Program_SetValve2", [&] { return Ovulex_XELORProgram_SetValve2(dev, 4, 0x80000001); },
         {Out(kInstrument, 0x1404, 6, kV)}},
        {"Program_GetLength", [&] { return Ovulex_XELORProgram_GetLength(dev, 5, &i); }, {In(kInstrument, 0x1405, 7, 4)}},
        {"Program_SetLength", [&] { return Ovulex_XELORProgram_SetLength(dev, 5, int32_t(0x80000001)); },
         {Out(kInstrument, 0x1405, 7, kV)}},
        {"Program_GetState", [&] { return Ovulex_XELORProgram_GetState(dev, &i); }, {In(kInstrument, 0x1400, 8, 4)}},
        {"Program_Start", [&] { return Ovulex_XELORProgram_Start(dev); }, {Out(kInstrument, 0x1400, 8, W(0))}},
    });

    auto& xelor = Connected<CXELORDevice>();
    COvulex_XELORTemp_Function& temp = *xelor.GetXELORTemp();
    COvulex_XELORProgram_Function& program = *xelor.GetXELORProgram();
    ExpectRows({
        {"SetSollTemp", M([&] { temp.SetSollTemp(2, 370); }), {Out(kInstrument, 0x1402, 1, {0x72, 0x01, 0x00, 0x00})}},
        {"GetLength", M([&] { program.GetLength(5); }), {In(kInstrument, 0x1405, 7, 4)}},
        {"Start", M([&] { program.Start(); }), {Out(kInstrument, 0x1400, 8, W(0))}},
        {"GetState", M([&] { program.GetState(); }), {In(kInstrument, 0x1400, 8, 4)}},
    });
    Answer(kInstrument, 0x1403, W(uint32_t(-40)));
    EXPECT_EQ(temp.GetMaxPower(3), -40);
    Answer(kInstrument, 0x1401, W(0xFFFFFFFE));
    EXPECT_EQ(program.GetValve2(1), 0xFFFFFFFEu);
}

// Bus values of the motor-control commands of controller c (bus 0): the short
// form carries the command and axis in the high byte, the payload length and
// the module address in the low bits.
constexpr uint16_t Short(uint8_t command, uint8_t axis, uint8_t address, uint32_t length, bool read = false)
{
    return uint16_t(((command | axis * 4) << 8) | (length * 0x80 + address) | (read ? 0x20 : 0));
}
constexpr uint8_t kSpeedShort = 8, kAccelerationShort = 16, kReference = 64;

TEST_F(InstrumentRequests, StatorMembers)
{
    AddInstrument(FirstProductOf(20), false);
    auto& stator = Connected<COvulexStatorDevice>();
    std::vector<uint8_t> none;
    ExpectRows({
        {"FindReferenceXY", M([&] { stator.FindReferenceXY(0); }), {Out(kInstrument, 0x0131, 0)}},
        {"FindReferenceZ", M([&] { stator.FindReferenceZ(0); }), {Out(kInstrument, 0x0112, 0)}},
        {"FindReferenceI", M([&] { stator.FindReferenceI(0); }), {Out(kInstrument, 0x0122, 0)}},
        {"FindReferencePhase0XY", M([&] { stator.FindReferencePhase0XY(0); }), {Out(kInstrument, 0x0131, 0, {1})}},
        {"MoveAbsXY", M([&] { stator.MoveAbsXY(-1, 2, 0); }), {Out(kInstrument, 0x0231, 0, W(uint32_t(-1)) + W(2))}},
        {"MoveAbsZ", M([&] { stator.MoveAbsZ(5000, 0); }),
         {Out(kInstrument, 0x0212, 0, {0x88, 0x13, 0, 0, 0, 0, 0, 0})}},
        {"MoveAbsI", M([&] { stator.MoveAbsI(5000, 0); }),
         {Out(kInstrument, 0x0222, 0, {0, 0, 0, 0, 0x88, 0x13, 0, 0})}},
        {"StopMovementXY", M([&] { stator.StopMovementXY(0); }), {Out(kInstrument, 0x0331, 0)}},
        {"StopMovementZ", M([&] { stator.StopMovementZ(0); }), {Out(kInstrument, 0x0312, 0)}},
        {"StopMovementI", M([&] { stator.StopMovementI(0); }), {Out(kInstrument, 0x0322, 0)}},
        {"GetCurrentPositionXY", M([&] { stator.GetCurrentPositionXY(i, i2); }), {In(kInstrument, 0x0231, 0, 8)}},
        {"GetCurrentPositionZ", M([&] { stator.GetCurrentPositionZ(i); }), {In(kInstrument, 0x0212, 0, 8)}},
        {"GetCurrentPositionI", M([&] { stator.GetCurrentPositionI(i); }), {In(kInstrument, 0x0222, 0, 8)}},
        {"HasRefXY", M([&] { stator.HasRefXY(); }),
         {In(kBus, Short(kReference, 0, 1, 2, true), 0, 2), In(kBus, Short(kReference, 1, 1, 2, true), 0, 2)}},
        {"HasRefZ", M([&] { stator.HasRefZ(); }), {In(kBus, Short(kReference, 0, 2, 2, true), 0, 2)}},
        {"HasRefI", M([&] { stator.HasRefI(); }), {In(kBus, Short(kReference, 1, 2, 2, true), 0, 2)}},
        {"SetCurrentAndAirXY", M([&] { stator.SetCurrentAndAirXY(0x1234, 0); }),
         {Out(kInstrument, 0x0431, 0, {0x34, 0x12})}},
        {"SetSpeedNativeXY", M([&] { stator.SetSpeedNativeXY(0x12345); }),
         {Out(kBus, Short(kSpeedShort, 0, 1, 2), 0, {0x45, 0x23}), Out(kBus, Short(kSpeedShort, 1, 1, 2), 0, {0x45, 0x23})}},
        {"SetSpeedNativeZ", M([&] { stator.SetSpeedNativeZ(70000); }),
         {Out(kBus, Short(kSpeedShort, 0, 2, 2), 0, {0x70, 0x11})}},
        {"SetSpeedNativeI", M([&] { stator.SetSpeedNativeI(-1); }),
         {Out(kBus, Short(kSpeedShort, 1, 2, 2), 0, {0xFF, 0xFF})}},
        {"SetAccelerationNativeXY", M([&] { stator.SetAccelerationNativeXY(0x1FFFF); }),
         {Out(kBus, Short(kAccelerationShort, 0, 1, 2), 0, {0xFF, 0xFF}),
          Out(kBus, Short(kAccelerationShort, 1, 1, 2), 0, {0xFF, 0xFF})}},
        {"SetAccelerationNativeZ", M([&] { stator.SetAccelerationNativeZ(300); }),
         {Out(kBus, Short(kAccelerationShort, 0, 2, 2), 0, {0x2C, 0x01})}},
        {"SetAccelerationNativeI", M([&] { stator.SetAccelerationNativeI(-300); }),
         {Out(kBus, Short(kAccelerationShort, 1, 2, 2), 0, {0xD4, 0xFE})}},
        {"SetSpeedXY", M([&] { stator.SetSpeedXY(1234); }),
         {Out(kBus, Short(kSpeedShort, 0, 1, 2), 0, {123, 0}), Out(kBus, Short(kSpeedShort, 1, 1, 2), 0, {123, 0})}},
        {"SetSpeedZ", M([&] { stator.SetSpeedZ(-15); }), {Out(kBus, Short(kSpeedShort, 0, 2, 2), 0, {0xFF, 0xFF})}},
        {"SetSpeedI", M([&] { stator.SetSpeedI(9); }), {Out(kBus, Short(kSpeedShort, 1, 2, 2), 0, {0, 0})}},
        {"SetVelocityXY", M([&] { stator.SetVelocityXY(-1234); }),
         {Out(kBus, Short(kSpeedShort, 0, 1, 2), 0, {0x85, 0xFF}),
          Out(kBus, Short(kSpeedShort, 1, 1, 2), 0, {0x85, 0xFF})}},
        {"SetVelocityZ", M([&] { stator.SetVelocityZ(100); }), {Out(kBus, Short(kSpeedShort, 0, 2, 2), 0, {10, 0})}},
        {"SetVelocityI", M([&] { stator.SetVelocityI(19); }), {Out(kBus, Short(kSpeedShort, 1, 2, 2), 0, {1, 0})}},
        {"SetAccelerationXY", M([&] { stator.SetAccelerationXY(29999); }),
         {Out(kBus, Short(kAccelerationShort, 0, 1, 2), 0, {2, 0}),
          Out(kBus, Short(kAccelerationShort, 1, 1, 2), 0, {2, 0})}},
        {"SetAccelerationZ", M([&] { stator.SetAccelerationZ(-25000); }),
         {Out(kBus, Short(kAccelerationShort, 0, 2, 2), 0, {0xFE, 0xFF})}},
        {"SetAccelerationI", M([&] { stator.SetAccelerationI(70000); }),
         {Out(kBus, Short(kAccelerationShort, 1, 2, 2), 0, {7, 0})}},
    });

    // The two-value position commands: each group keeps its own slot.
    Answer(kInstrument, 0x0222, W(11) + W(22));
    int32_t position = 0;
    stator.GetCurrentPositionI(position);
    EXPECT_EQ(position, 22);
    Answer(kInstrument, 0x0212, W(33) + W(44));
    stator.GetCurrentPositionZ(position);
    EXPECT_EQ(position, 33);
    Answer(kInstrument, 0x0231, W(uint32_t(-5)) + W(6));
    int32_t x = 0, y = 0;
    stator.GetCurrentPositionXY(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(-5, 6));
}

// Pump registers of the motor-control module at bus 1, address 2 (pump 1 = axis 1).
constexpr uint16_t kPumpIndex = 0x2000;
constexpr uint16_t kSpeedLong = 0x8442, kSpeedItem = 0x2000 + 13;

TEST_F(InstrumentRequests, PumpAndValveUnit)
{
    AddInstrument(FirstProductOf(25), false);
    COvulexFluidDevice& unit = *Connected<CEncapsulatorDevice>().GetOvulexFluidDevice();
    Answer(kBus, Short(80, 1, 2, 2, true), {0, 0}); // the pump is at rest
    const Wire outputOn = Out(kBus, Short(0, 1, 2, 2), kPumpIndex, {1, 0});
    const Wire outputOff = Out(kBus, Short(0, 1, 2, 2), kPumpIndex, {0, 0});
    ExpectRows({
        {"GetPumpSpeed", M([&] { unit.GetPumpSpeed(1); }), {In(kBus, kSpeedLong | 0x20, kSpeedItem, 2)}},
        {"GetPumpOnOff", M([&] { unit.GetPumpOnOff(1); }), {In(kBus, Short(0, 1, 2, 2, true), kPumpIndex, 2)}},
        {"SetPumpSpeed", M([&] { unit.SetPumpSpeed(1, -2); }), {Out(kBus, kSpeedLong, kSpeedItem, {0xFE, 0xFF})}},
        {"StartPump", M([&] { unit.StartPump(1, 300); }),
         {outputOn, Out(kBus, Short(56, 1, 2, 2), kPumpIndex, {1, 1}), Out(kBus, kSpeedLong, kSpeedItem, {0x2C, 0x01})}},
        {"StopPump at rest", M([&] { unit.StopPump(1); }),
         {Out(kBus, kSpeedLong, kSpeedItem, {0, 0}), In(kBus, Short(80, 1, 2, 2, true), kPumpIndex, 2),
          Out(kBus, Short(56, 1, 2, 2), kPumpIndex, {0, 1}), outputOff}},
        {"GetSingleValve", M([&] { unit.GetSingleValve(0x1234); }), {In(0x31, 0x84, 0x1234, 2)}},
        {"GetValve", M([&] { unit.GetValve(); }), {In(0x31, 0x81, 0, 4)}},
        {"SetSingleValve", M([&] { unit.SetSingleValve(7, 1); }), {Out(0x31, 4, 7, {1, 0})}},
        {"SetValve", M([&] { unit.SetValve(0x80000005); }), {Out(0x31, 1, 0, W(0x80000005))}},
    });
}

} // namespace
} // namespace instruments_test
