// The request every automated-instrument and clamp-amplifier export sends:
// one table per family, written from the instruments' command lists, checked
// against the simulated driver's request log.
#include "families/OvulexSim.h"

#include "usblib/families/ClampAmp.h"
#include "usblib/families/OvulexDevice.h"
#include "usblib/families/OvulexStatusPollLoop.h"

namespace ovulex_test {
namespace {

// One expected transfer: a call to an export and the single control request it has to cause. Get
// and Set build the rows, and ExpectRows runs each call and compares the logged request with the
// remaining fields. The command code is not stored here because all rows of a table share it: 0x67
// for the instrument, 0x69 for the amplifier.
struct Row {
    // Printed with a failed check, so rows that test the same export twice need different names,
    // as "SetDisplayText" and "SetDisplayText, empty" have.
    const char* name;
    // Yields the export's status, 0 on success. The lambdas capture by reference and run only
    // inside ExpectRows, so the test's locals and the fixture members they use must still be alive
    // then.
    std::function<uint32_t()> call;
    // True when the device answers with data, false when the host sends it; it becomes the
    // direction in the expected setup.
    bool in;
    // The value carries the command, the index what it applies to: 0x0B00 with index 3 is the
    // minimum pressure, with index 6 the maximum no-pressure.
    uint16_t value, index;
    // Bytes asked for when reading, bytes sent when writing.
    uint32_t length;
    std::vector<uint8_t> data; // OUT: the bytes sent
};

// Builds a reading row. It takes the length explicitly, since there are no bytes to count, and
// leaves data empty; ExpectRows does not look at data for these rows.
Row Get(const char* name, std::function<uint32_t()> call, uint16_t value, uint16_t index, uint32_t length)
{
    return {name, std::move(call), true, value, index, length, {}};
}
// Builds a writing row. The length follows from the bytes, so a row cannot state a length that
// contradicts its data; {} gives a request without a data stage, as Restart sends.
Row Set(const char* name, std::function<uint32_t()> call, uint16_t value, uint16_t index, std::vector<uint8_t> data)
{
    // Taken before data is moved into the row; a vector that has been moved from no longer has a
    // size to rely on.
    const uint32_t length = uint32_t(data.size());
    return {name, std::move(call), false, value, index, length, std::move(data)};
}

// Holds what both tables share: one poll loop for the exports that take one, and the variables the
// getters write to. GoogleTest builds a new fixture for each test, so nothing stored by one table
// is seen by the other.
class OvulexRequests : public OvulexSim {
protected:
    void SetUp() override
    {
        // The base goes first, because AddInstrument below works on what it has prepared.
        OvulexSim::SetUp();
        AddInstrument();
        // Created with both arguments null and without connecting it to anything here. Only the
        // motion and table exports receive it; the other exports take just the device.
        loop = Ovulex_CreateLoop(nullptr, nullptr);
    }
    // Undoes SetUp in reverse order.
    void TearDown() override
    {
        // The loop has to go while the simulated instrument still exists, so this comes before the
        // base's TearDown.
        Ovulex_DestroyLoop(loop);
        OvulexSim::TearDown();
    }
    // Runs the rows in order on the test's own thread and checks that each call succeeds and sends
    // exactly one request with the given code. No answers or reports are prepared for the rows, so
    // a call that waited for a report from the instrument would hold up the whole table.
    void ExpectRows(uint8_t code, const std::vector<Row>& rows)
    {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            // Empties the log for each row; otherwise the count below would include the requests
            // of the rows before.
            sim.ClearRequests(path);
            // Only an EXPECT, so that a call with a bad status still has its request compared.
            EXPECT_EQ(r.call(), 0u);
            // Picks out the requests with this code; one sent under a different code would be
            // missing here and show up as a count of 0.
            const auto sent = Commands(code);
            // Guards the sent[0] accesses below against an empty list and also catches an export
            // that sends twice. A failure leaves ExpectRows, so the remaining rows are skipped,
            // but the test body carries on after the call.
            ASSERT_EQ(sent.size(), 1u);
            // Compares direction, code, value and index in one go. GetParameter with 0x1234 and
            // 0x0056, for example, has to arrive as an inward request with value 0x1234 and index
            // 0x56.
            EXPECT_EQ(sent[0].setup, Setup(r.in, code, r.value, r.index));
            // For reading rows this is the only check on the size: a getter for a 16-bit setting
            // has to ask for 2 bytes, one for a pair of limits for 8.
            EXPECT_EQ(sent[0].length, r.length);
            // A reading row has no expected bytes to compare; what getters make of an answer is
            // checked separately after the tables.
            if (!r.in) {
                EXPECT_EQ(sent[0].data, r.data);
            }
        }
    }

    // Null until SetUp has run. The row lambdas read it when they are called, not when the table
    // is built.
    void* loop = nullptr;
    // Targets for the getters. The tables check only the request, so several rows may overwrite
    // the same variable; u2 takes the upper limit of a pair.
    uint32_t u = 0, u2 = 0;
    // The signed targets: positions, offsets and most of the amplifier's readings.
    int32_t i = 0, i2 = 0;
    // The 16-bit targets, for the reference speeds and accelerations and for the two phases.
    uint16_t s = 0, s2 = 0;
    // Receives the one-byte answer of GetConfigurationBit.
    uint8_t b = 0;
    // Sized for the longest generic read in the table, the 8 bytes of GetUserParameter; a row
    // asking for more needs a larger array.
    uint8_t received[8] = {};
    // Each byte differs, so a wrong start, order or length shows: a length of 3 must send {1, 2,
    // 3} and a length of 0 nothing.
    const uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8}; // what the setters send
};

// Axis commands pack their target into the low byte of the value: the axis mask in the upper four
// bits, the controller in the lower four. StopMovement for controller 15 and both axes (mask 3)
// gives 0x0300 + 0x30 + 0x0F = 0x033F. GetParameterForAxes does the same with a caller's base:
// 0x1100, controller 3 and axis mask 2 give 0x1123. The controller has to fit into four bits, or
// it would spill into the axis mask.
TEST_F(OvulexRequests, EveryInstrumentExportSendsItsOneRequest)
{
    // The bytes of the 0x11223344 passed to the 32-bit setters. All four differ, so a swapped
    // order or a value cut to fewer bytes fails the comparison.
    const std::vector<uint8_t> kV = W(0x11223344);
    // Numbers go out lowest byte first, negative ones in two's complement: MoveAbs sends 500
    // (0x000001F4) as F4 01 00 00 and -2000 (0xFFFFF830) as 30 F8 FF FF. The fast speed is a
    // 16-bit setting, so 70000 (0x11170) keeps its low half 0x1170 and goes out as 70 11. In the
    // supervision rows the index names the quantity, 2 to 9, while the value selects the reading
    // (0x1001), the limits (0x1002) or the error word (0x1003).
    const std::vector<Row> rows = {
        // Motion: the waiting ones without waiting.
        Set("FindReference", [&] { return Ovulex_FindReference(loop, dev, 1, 3, 0, 0); }, 0x0131, 0, {}),
        Set("FindReference phase 0", [&] { return Ovulex_FindReference(loop, dev, 1, 3, 1, 0); }, 0x0131, 0, {0x01}),
        Set("MoveAbs", [&] { return Ovulex_MoveAbs(loop, dev, 2, 2, 500, -2000, 0); }, 0x0222, 0,
            {0xF4, 0x01, 0x00, 0x00, 0x30, 0xF8, 0xFF, 0xFF}),
        Set("StopMovement", [&] { return Ovulex_StopMovement(loop, dev, 15, 3, 0); }, 0x033F, 0, {}),
        Set("SetCurrentAndAir", [&] { return Ovulex_SetCurrentAndAir(loop, dev, 1, 1, 0x1234, 0); }, 0x0411, 0,
            {0x34, 0x12}),
        Get("GetCurrentPosition", [&] { return Ovulex_GetCurrentPosition(dev, 1, 3, &i, &i2); }, 0x0231, 0, 8),
        // Generic transfers.
        Get("GetParameter", [&] { return Ovulex_GetParameter(dev, 0x1234, 0x0056, received, 3); }, 0x1234, 0x56, 3),
        Set("SetParameter", [&] { return Ovulex_SetParameter(dev, 0x1234, 0x0056, buffer, 3); }, 0x1234, 0x56,
            {1, 2, 3}),
        Get("GetParameterForAxes", [&] { return Ovulex_GetParameterForAxes(dev, 0x1100, 5, 3, 2, received, 2); },
            0x1123, 5, 2),
        Set("SetParameterForAxes", [&] { return Ovulex_SetParameterForAxes(dev, 0x1200, 0, 1, 1, buffer, 4); },
            0x1211, 0, {1, 2, 3, 4}),
        Get("GetUserParameter", [&] { return Ovulex_GetUserParameter(dev, 300, received, 8); }, 0x0C00, 300, 8),
        Set("SetUserParameter", [&] { return Ovulex_SetUserParameter(dev, 7, buffer, 2); }, 0x0C00, 7, {1, 2}),
        Set("SetUserParameter of length 0", [&] { return Ovulex_SetUserParameter(dev, 7, buffer, 0); }, 0x0C00, 7, {}),
        Get("GetUserParameter of length 0", [&] { return Ovulex_GetUserParameter(dev, 7, received, 0); }, 0x0C00, 7, 0),
        // Air valve and instrument settings.
        Get("GetAirValve", [&] { return Ovulex_GetAirValve(dev, &u); }, 0x0800, 0, 4),
        Set("SetAirValve", [&] { return Ovulex_SetAirValve(dev, 0x11223344); }, 0x0800, 0, kV),
        Get("GetHWRevision", [&] { return Ovulex_GetHWRevision(dev, &u); }, 0x0B00, 0, 4),
        Set("SetHWRevision", [&] { return Ovulex_SetHWRevision(dev, 0x11223344); }, 0x0B00, 0, kV),
        Get("GetHWConfig", [&] { return Ovulex_GetHWConfig(dev, &u); }, 0x0B00, 1, 4),
        Set("SetHWConfig", [&] { return Ovulex_SetHWConfig(dev, 0x11223344); }, 0x0B00, 1, kV),
        Get("GetMinPressureWaitTime", [&] { return Ovulex_GetMinPressureWaitTime(dev, &u); }, 0x0B00, 2, 4),
        Set("SetMinPressureWaitTime", [&] { return Ovulex_SetMinPressureWaitTime(dev, 0x11223344); }, 0x0B00, 2, kV),
        Get("GetMinPressure", [&] { return Ovulex_GetMinPressure(dev, &u); }, 0x0B00, 3, 4),
        Set("SetMinPressure", [&] { return Ovulex_SetMinPressure(dev, 0x11223344); }, 0x0B00, 3, kV),
        Get("GetMaxPressureWaitTime", [&] { return Ovulex_GetMaxPressureWaitTime(dev, &u); }, 0x0B00, 4, 4),
        Set("SetMaxPressureWaitTime", [&] { return Ovulex_SetMaxPressureWaitTime(dev, 0x11223344); }, 0x0B00, 4, kV),
        Get("GetMinNoPressureWaitTime", [&] { return Ovulex_GetMinNoPressureWaitTime(dev, &u); }, 0x0B00, 5, 4),
        Set("SetMinNoPressureWaitTime", [&] { return Ovulex_SetMinNoPressureWaitTime(dev, 0x11223344); }, 0x0B00, 5,
            kV),
        Get("GetMaxNoPressure", [&] { return Ovulex_GetMaxNoPressure(dev, &u); }, 0x0B00, 6, 4),
        Set("SetMaxNoPressure", [&] { return Ovulex_SetMaxNoPressure(dev, 0x11223344); }, 0x0B00, 6, kV),
        Get("GetMaxNoPressureWaitTime", [&] { return Ovulex_GetMaxNoPressureWaitTime(dev, &u); }, 0x0B00, 7, 4),
        Set("SetMaxNoPressureWaitTime", [&] { return Ovulex_SetMaxNoPressureWaitTime(dev, 0x11223344); }, 0x0B00, 7,
            kV),
        // Supervision: measured value, limits, error word of each quantity.
        Get("GetVoltageValves", [&] { return Ovulex_GetVoltageValves(dev, &u); }, 0x1001, 2, 4),
        Get("GetVoltageValvesLimit", [&] { return Ovulex_GetVoltageValvesLimit(dev, &u, &u2); }, 0x1002, 2, 8),
        Set("SetVoltageValvesLimit", [&] { return Ovulex_SetVoltageValvesLimit(dev, 1, 2); }, 0x1002, 2, W(1) + W(2)),
        Get("GetErrorVoltageValves", [&] { return Ovulex_GetErrorVoltageValves(dev, &u); }, 0x1003, 2, 4),
        Get("GetVoltageRs485A", [&] { return Ovulex_GetVoltageRs485A(dev, &u); }, 0x1001, 3, 4),
        Get("GetVoltageRs485ALimit", [&] { return Ovulex_GetVoltageRs485ALimit(dev, &u, &u2); }, 0x1002, 3, 8),
        Set("SetVoltageRs485ALimit", [&] { return Ovulex_SetVoltageRs485ALimit(dev, 3, 4); }, 0x1002, 3, W(3) + W(4)),
        Get("GetErrorVoltageRs485A", [&] { return Ovulex_GetErrorVoltageRs485A(dev, &u); }, 0x1003, 3, 4),
        Get("GetVoltageRs485B", [&] { return Ovulex_GetVoltageRs485B(dev, &u); }, 0x1001, 4, 4),
        Get("GetVoltageRs485BLimit", [&] { return Ovulex_GetVoltageRs485BLimit(dev, &u, &u2); }, 0x1002, 4, 8),
        Set("SetVoltageRs485BLimit", [&] { return Ovulex_SetVoltageRs485BLimit(dev, 5, 6); }, 0x1002, 4, W(5) + W(6)),
        Get("GetErrorVoltageRs485B", [&] { return Ovulex_GetErrorVoltageRs485B(dev, &u); }, 0x1003, 4, 4),
        Get("GetVoltageAirvalve", [&] { return Ovulex_GetVoltageAirvalve(dev, &u); }, 0x1001, 5, 4),
        Get("GetVoltageAirvalveLimit", [&] { return Ovulex_GetVoltageAirvalveLimit(dev, &u, &u2); }, 0x1002, 5, 8),
        Set("SetVoltageAirvalveLimit", [&] { return Ovulex_SetVoltageAirvalveLimit(dev, 7, 8); }, 0x1002, 5,
            W(7) + W(8)),
        Get("GetErrorVoltageAirvalve", [&] { return Ovulex_GetErrorVoltageAirvalve(dev, &u); }, 0x1003, 5, 4),
        Get("GetCurrentAirvalve", [&] { return Ovulex_GetCurrentAirvalve(dev, &u); }, 0x1001, 6, 4),
        Get("GetCurrentAirvalveLimit", [&] { return Ovulex_GetCurrentAirvalveLimit(dev, &u, &u2); }, 0x1002, 6, 8),
        Set("SetCurrentAirvalveLimit", [&] { return Ovulex_SetCurrentAirvalveLimit(dev, 9, 10); }, 0x1002, 6,
            W(9) + W(10)),
        Get("GetErrorCurrentAirvalve", [&] { return Ovulex_GetErrorCurrentAirvalve(dev, &u); }, 0x1003, 6, 4),
        Get("GetVoltage12V", [&] { return Ovulex_GetVoltage12V(dev, &u); }, 0x1001, 7, 4),
        Get("GetVoltage12VLimit", [&] { return Ovulex_GetVoltage12VLimit(dev, &u, &u2); }, 0x1002, 7, 8),
        Set("SetVoltage12VLimit", [&] { return Ovulex_SetVoltage12VLimit(dev, 11, 12); }, 0x1002, 7, W(11) + W(12)),
        Get("GetErrorVoltage12V", [&] { return Ovulex_GetErrorVoltage12V(dev, &u); }, 0x1003, 7, 4),
        Get("GetAirpressure", [&] { return Ovulex_GetAirpressure(dev, &u); }, 0x1001, 8, 4),
        Get("GetAirpressureLimit", [&] { return Ovulex_GetAirpressureLimit(dev, &u, &u2); }, 0x1002, 8, 8),
        Set("SetAirpressureLimit", [&] { return Ovulex_SetAirpressureLimit(dev, 100, 200); }, 0x1002, 8,
            {0x64, 0, 0, 0, 0xC8, 0, 0, 0}),
        Get("GetErrorAirpressure", [&] { return Ovulex_GetErrorAirpressure(dev, &u); }, 0x1003, 8, 4),
        Get("GetVoltage5V", [&] { return Ovulex_GetVoltage5V(dev, &u); }, 0x1001, 9, 4),
        Get("GetVoltage5VLimit", [&] { return Ovulex_GetVoltage5VLimit(dev, &u, &u2); }, 0x1002, 9, 8),
        Set("SetVoltage5VLimit", [&] { return Ovulex_SetVoltage5VLimit(dev, 13, 14); }, 0x1002, 9, W(13) + W(14)),
        Get("GetErrorVoltage5V", [&] { return Ovulex_GetErrorVoltage5V(dev, &u); }, 0x1003, 9, 4),
        // Axis settings of controller 1's second axis (value 0x1121).
        Get("GetSearchReferenceMethod", [&] { return Ovulex_GetSearchReferenceMethod(dev, 1, 2, &u); }, 0x1121, 0, 4),
        Set("SetSearchReferenceMethod", [&] { return Ovulex_SetSearchReferenceMethod(dev, 1, 2, 0x11223344); },
            0x1121, 0, kV),
        Get("GetSearchReferenceOffsetPos", [&] { return Ovulex_GetSearchReferenceOffsetPos(dev, 1, 2, &i); }, 0x1121,
            1, 4),
        Set("SetSearchReferenceOffsetPos", [&] { return Ovulex_SetSearchReferenceOffsetPos(dev, 1, 2, -2); }, 0x1121,
            1, {0xFE, 0xFF, 0xFF, 0xFF}),
        Get("GetSearchReferenceFastSpeed", [&] { return Ovulex_GetSearchReferenceFastSpeed(dev, 1, 2, &s); }, 0x1121,
            2, 2),
        Set("SetSearchReferenceFastSpeed", [&] { return Ovulex_SetSearchReferenceFastSpeed(dev, 1, 2, 70000); },
            0x1121, 2, {0x70, 0x11}),
        Get("GetSearchReferenceFastAccel", [&] { return Ovulex_GetSearchReferenceFastAccel(dev, 1, 2, &s); }, 0x1121,
            3, 2),
        Set("SetSearchReferenceFastAccel", [&] { return Ovulex_SetSearchReferenceFastAccel(dev, 1, 2, 0x0102); },
            0x1121, 3, {0x02, 0x01}),
        Get("GetSearchReferenceFineSpeed", [&] { return Ovulex_GetSearchReferenceFineSpeed(dev, 1, 2, &s); }, 0x1121,
            4, 2),
        Set("SetSearchReferenceFineSpeed", [&] { return Ovulex_SetSearchReferenceFineSpeed(dev, 1, 2, 0x0304); },
            0x1121, 4, {0x04, 0x03}),
        Get("GetSearchReferenceFineAccel", [&] { return Ovulex_GetSearchReferenceFineAccel(dev, 1, 2, &s); }, 0x1121,
            5, 2),
        Set("SetSearchReferenceFineAccel", [&] { return Ovulex_SetSearchReferenceFineAccel(dev, 1, 2, 0x0506); },
            0x1121, 5, {0x06, 0x05}),
        Get("GetSearchReferenceMoveOut", [&] { return Ovulex_GetSearchReferenceMoveOut(dev, 1, 2, &i); }, 0x1121, 6,
            4),
        Set("SetSearchReferenceMoveOut", [&] { return Ovulex_SetSearchReferenceMoveOut(dev, 1, 2, 0x11223344); },
            0x1121, 6, kV),
        Get("GetAxisConfig", [&] { return Ovulex_GetAxisConfig(dev, 1, 2, &u); }, 0x1121, 7, 4),
        Set("SetAxisConfig", [&] { return Ovulex_SetAxisConfig(dev, 1, 2, 0x11223344); }, 0x1121, 7, kV),
        Get("GetPhases", [&] { return Ovulex_GetPhases(dev, 2, 3, &s, &s2); }, 0x1232, 0, 4),
    };
    // The rows run here, while the variables their lambdas refer to are in scope. They leave
    // arbitrary values in the getter targets, so the checks below read again after preparing an
    // answer.
    ExpectRows(0x67, rows);

    // Answers are split into their fields.
    Answer(0x67, 0x1232, {0x01, 0x02, 0x03, 0x04});
    // Controller 2 and axis mask 3 form the value 0x1232 for which the answer was set; other
    // arguments would ask for a different value and not meet it.
    ASSERT_EQ(Ovulex_GetPhases(dev, 2, 3, &s, &s2), 0u);
    // The first two bytes, 01 02, lowest first.
    EXPECT_EQ(s, 0x0201);
    // The last two bytes, 03 04. The four different bytes would reveal swapped halves as well as
    // swapped bytes.
    EXPECT_EQ(s2, 0x0403);
    // Two 32-bit words, one for each axis. The cast turns -5 into 0xFFFFFFFB, the pattern the
    // getter must hand back as a signed number.
    Answer(0x67, 0x0231, W(uint32_t(-5)) + W(7));
    ASSERT_EQ(Ovulex_GetCurrentPosition(dev, 1, 3, &i, &i2), 0u);
    // A negative position shows that the sign survives; the unequal second value shows that the
    // two axes are not exchanged.
    EXPECT_EQ(i, -5);
    EXPECT_EQ(i2, 7);
    // Takes neither device nor loop and is not a row of the table; the returned status is what is
    // compared here.
    EXPECT_EQ(Ovulex_SendBroadCast(), 0u);
}

// The amplifier's values are mostly fixed command numbers, with the index selecting a channel,
// bit, output or text line. GetCommand and SetCommand instead add the caller's number to 0xF000:
// 0x20 gives 0xF020 and 0xFF gives 0xF0FF. GetAllDigout and SetAllDigout use 0xF020 too, so they
// share their value with command 0x20.
TEST_F(OvulexRequests, EveryClampAmplifierExportSendsItsOneRequest)
{
    const std::vector<uint8_t> kV = W(0x11223344);
    // Signs alternate so that the setter's row also covers negative words: -1 goes out as FF FF FF
    // FF. Five coefficients of four bytes make the 20 bytes expected for both directions.
    const int32_t coeffs[5] = {1, -1, 2, -2, 3};
    // Must hold as many words as the count passed to GetFilterCoeffs, here 5.
    int32_t coeffsRead[5] = {};
    // Its size is the length passed to GetDisplayText, and that row expects the same 16 bytes to
    // be asked for. The setter's length counts characters without the terminator: "abc" with 3
    // sends just the three letters.
    char text[16] = {};
    // SetConfigurationBit takes a wider number but sends one byte, so 0x101 has to arrive as 01
    // with the bit number 8 as index. DoRamp joins its four arguments into one 16-byte block in
    // the order they are passed. RunTable gets a timeout of 0 so that it returns without a report.
    const std::vector<Row> rows = {
        Get("GetSimulation", [&] { return ClampAmp_GetSimulation(dev, &u); }, 0x0002, 0, 4),
        Set("SetSimulation", [&] { return ClampAmp_SetSimulation(dev, 0x11223344); }, 0x0002, 0, kV),
        Set("DoRamp", [&] { return ClampAmp_DoRamp(dev, 1, -1, 2, 0x11223344); }, 0x0011, 0,
            W(1) + W(uint32_t(-1)) + W(2) + kV),
        Get("GetRecordingNumber", [&] { return ClampAmp_GetRecordingNumber(dev, &u); }, 0x0012, 0, 4),
        Set("SetRecordingNumber", [&] { return ClampAmp_SetRecordingNumber(dev, 0x11223344); }, 0x0012, 0, kV),
        Get("GetSerialNumber", [&] { return ClampAmp_GetSerialNumber(dev, &u); }, 0x0141, 0, 4),
        Get("GetResistanceC", [&] { return ClampAmp_GetResistanceC(dev, &i); }, 0x0156, 0, 4),
        Get("GetResistanceV", [&] { return ClampAmp_GetResistanceV(dev, &i); }, 0x0157, 0, 4),
        Get("GetCapacityC", [&] { return ClampAmp_GetCapacityC(dev, &i); }, 0x0158, 0, 4),
        Get("GetCapacityV", [&] { return ClampAmp_GetCapacityV(dev, &i); }, 0x0159, 0, 4),
        Get("GetCapacityX", [&] { return ClampAmp_GetCapacityX(dev, &i); }, 0x015A, 0, 4),
        Get("GetUV", [&] { return ClampAmp_GetUV(dev, &i); }, 0x015C, 0, 4),
        Get("GetUC", [&] { return ClampAmp_GetUC(dev, &i); }, 0x015D, 0, 4),
        Get("GetIC", [&] { return ClampAmp_GetIC(dev, &i); }, 0x015E, 0, 4),
        Set("Restart", [&] { return ClampAmp_Restart(dev); }, 0x0160, 0, {}),
        Get("GetConfiguration", [&] { return ClampAmp_GetConfiguration(dev, &u); }, 0x0170, 0, 4),
        Get("GetUClamp", [&] { return ClampAmp_GetUClamp(dev, &i); }, 0x0171, 0, 4),
        Set("SetUClamp", [&] { return ClampAmp_SetUClamp(dev, -50); }, 0x0171, 0, {0xCE, 0xFF, 0xFF, 0xFF}),
        Get("GetIClamp", [&] { return ClampAmp_GetIClamp(dev, &i); }, 0x0172, 0, 4),
        Set("SetIClamp", [&] { return ClampAmp_SetIClamp(dev, 0x11223344); }, 0x0172, 0, kV),
        Get("GetPGain", [&] { return ClampAmp_GetPGain(dev, &i); }, 0x0173, 0, 4),
        Set("SetPGain", [&] { return ClampAmp_SetPGain(dev, 0x11223344); }, 0x0173, 0, kV),
        Get("GetIGain", [&] { return ClampAmp_GetIGain(dev, &i); }, 0x0174, 0, 4),
        Set("SetIGain", [&] { return ClampAmp_SetIGain(dev, 0x11223344); }, 0x0174, 0, kV),
        Get("GetFilter", [&] { return ClampAmp_GetFilter(dev, &i); }, 0x0175, 0, 4),
        Set("SetFilter", [&] { return ClampAmp_SetFilter(dev, 0x11223344); }, 0x0175, 0, kV),
        Get("GetConfigurationBit", [&] { return ClampAmp_GetConfigurationBit(dev, 14, &b); }, 0x0176, 14, 1),
        Set("SetConfigurationBit", [&] { return ClampAmp_SetConfigurationBit(dev, 8, 0x101); }, 0x0176, 8, {0x01}),
        Get("GetCrossTalkOffset", [&] { return ClampAmp_GetCrossTalkOffset(dev, &i); }, 0x017A, 0, 4),
        Set("SetCrossTalkOffset", [&] { return ClampAmp_SetCrossTalkOffset(dev, 0x11223344); }, 0x017A, 0, kV),
        Get("GetXGain", [&] { return ClampAmp_GetXGain(dev, &i); }, 0x017B, 0, 4),
        Set("SetXGain", [&] { return ClampAmp_SetXGain(dev, 0x11223344); }, 0x017B, 0, kV),
        Get("GetUVOffset", [&] { return ClampAmp_GetUVOffset(dev, &i); }, 0x017C, 0, 4),
        Set("SetUVOffset", [&] { return ClampAmp_SetUVOffset(dev, 0x11223344); }, 0x017C, 0, kV),
        Get("GetUCOffset", [&] { return ClampAmp_GetUCOffset(dev, &i); }, 0x017D, 0, 4),
        Set("SetUCOffset", [&] { return ClampAmp_SetUCOffset(dev, 0x11223344); }, 0x017D, 0, kV),
        Get("GetICOffset", [&] { return ClampAmp_GetICOffset(dev, &i); }, 0x017E, 0, 4),
        Set("SetICOffset", [&] { return ClampAmp_SetICOffset(dev, 0x11223344); }, 0x017E, 0, kV),
        Get("GetCrossTalkOptimum", [&] { return ClampAmp_GetCrossTalkOptimum(dev, &i); }, 0x017F, 0, 4),
        Set("SetCrossTalkOptimum", [&] { return ClampAmp_SetCrossTalkOptimum(dev, 0x11223344); }, 0x017F, 0, kV),
        Get("GetCompensation", [&] { return ClampAmp_GetCompensation(dev, &i); }, 0x0180, 0, 4),
        Get("GetNUV_MS", [&] { return ClampAmp_GetNUV_MS(dev, &i); }, 0x018C, 0, 4),
        Get("GetNUC_MS", [&] { return ClampAmp_GetNUC_MS(dev, &i); }, 0x018D, 0, 4),
        Get("GetNIC_MS", [&] { return ClampAmp_GetNIC_MS(dev, &i); }, 0x018E, 0, 4),
        Set("TableDefBegin", [&] { return ClampAmp_TableDefBegin(dev); }, 0x0200, 0, {}),
        Set("TableDefEnd", [&] { return ClampAmp_TableDefEnd(dev); }, 0x0201, 0, {}),
        Set("Table_Wait", [&] { return ClampAmp_Table_Wait(dev, 0x11223344); }, 0x0202, 0, kV),
        Set("RunTable", [&] { return ClampAmp_RunTable(loop, dev, 0); }, 0x0210, 0, {}),
        Set("StopTable", [&] { return ClampAmp_StopTable(loop, dev, -1); }, 0x0211, 0, {}),
        Get("GetDownsampleFactor", [&] { return ClampAmp_GetDownsampleFactor(dev, 3, &i); }, 0x0400, 3, 4),
        Set("SetDownsampleFactor", [&] { return ClampAmp_SetDownsampleFactor(dev, 3, 0x11223344); }, 0x0400, 3, kV),
        Get("GetFilterCoeffs", [&] { return ClampAmp_GetFilterCoeffs(dev, 2, 5, coeffsRead); }, 0x0401, 2, 20),
        Set("SetFilterCoeffs", [&] { return ClampAmp_SetFilterCoeffs(dev, 2, 5, coeffs); }, 0x0401, 2,
            W(1) + W(uint32_t(-1)) + W(2) + W(uint32_t(-2)) + W(3)),
        Get("GetDigout", [&] { return ClampAmp_GetDigout(dev, 5, &u); }, 0x0800, 5, 4),
        Set("SetDigout", [&] { return ClampAmp_SetDigout(dev, 5, 1); }, 0x0800, 5, W(1)),
        Get("Emu_GetElectrodeResists", [&] { return ClampAmp_Emu_GetElectrodeResists(dev, &i); }, 0x4001, 0, 4),
        Set("Emu_SetElectrodeResists", [&] { return ClampAmp_Emu_SetElectrodeResists(dev, 0x11223344); }, 0x4001, 0,
            kV),
        Get("Emu_GetCellCapacity", [&] { return ClampAmp_Emu_GetCellCapacity(dev, &i); }, 0x4003, 0, 4),
        Set("Emu_SetCellCapacity", [&] { return ClampAmp_Emu_SetCellCapacity(dev, 0x11223344); }, 0x4003, 0, kV),
        Get("Emu_GetCellResists", [&] { return ClampAmp_Emu_GetCellResists(dev, &i); }, 0x4004, 0, 4),
        Set("Emu_SetCellResists", [&] { return ClampAmp_Emu_SetCellResists(dev, 0x11223344); }, 0x4004, 0, kV),
        Get("Emu_GetCellPotential", [&] { return ClampAmp_Emu_GetCellPotential(dev, &i); }, 0x4005, 0, 4),
        Set("Emu_SetCellPotential", [&] { return ClampAmp_Emu_SetCellPotential(dev, 0x11223344); }, 0x4005, 0, kV),
        Get("Emu_GetNoise", [&] { return ClampAmp_Emu_GetNoise(dev, &i); }, 0x4011, 0, 4),
        Set("Emu_SetNoise", [&] { return ClampAmp_Emu_SetNoise(dev, 0x11223344); }, 0x4011, 0, kV),
        Get("GetDisplayText", [&] { return ClampAmp_GetDisplayText(dev, 3, text, 16); }, 0x5001, 3, 16),
        Set("SetDisplayText", [&] { return ClampAmp_SetDisplayText(dev, 1, "abc", 3); }, 0x5001, 1, {'a', 'b', 'c'}),
        Set("SetDisplayText, empty", [&] { return ClampAmp_SetDisplayText(dev, 1, "", 0); }, 0x5001, 1, {}),
        Get("GetScreen", [&] { return ClampAmp_GetScreen(dev, &i); }, 0x5002, 0, 4),
        Set("SetScreen", [&] { return ClampAmp_SetScreen(dev, 0x11223344); }, 0x5002, 0, kV),
        Get("GetUpdateDisplay", [&] { return ClampAmp_GetUpdateDisplay(dev, &i); }, 0x5003, 0, 4),
        Set("UpdateDisplay", [&] { return ClampAmp_UpdateDisplay(dev); }, 0x5003, 0, {}),
        Get("GetCommand", [&] { return ClampAmp_GetCommand(dev, 0x20, &i); }, 0xF020, 0, 4),
        Set("SetCommand", [&] { return ClampAmp_SetCommand(dev, 0xFF, 0x11223344); }, 0xF0FF, 0, kV),
        Get("GetAllDigout", [&] { return ClampAmp_GetAllDigout(dev, &u); }, 0xF020, 0, 4),
        Set("SetAllDigout", [&] { return ClampAmp_SetAllDigout(dev, 0x11223344); }, 0xF020, 0, kV),
    };
    // The same check as for the instrument, under the amplifier's own code 0x69; a request sent
    // with 0x67 would not be counted.
    ExpectRows(0x69, rows);

    // A getter stores the amplifier's word as it came.
    Answer(0x69, 0x0171, {0xCE, 0xFF, 0xFF, 0xFF});
    // Reads the value 0x0171 again, now with a prepared answer, since the table checked only that
    // the getter asks for it.
    ASSERT_EQ(ClampAmp_GetUClamp(dev, &i), 0u);
    // The bytes CE FF FF FF are 0xFFFFFFCE, which is -50 as a signed number; SetUClamp sends the
    // same four bytes for -50 in the table.
    EXPECT_EQ(i, -50);
    // The table cancels send nothing themselves.
    sim.ClearRequests(path);
    // Takes the loop alone, without a device. It has to succeed even though no table run is being
    // waited for at this point.
    EXPECT_EQ(ClampAmp_CancelTableLoop(loop), 0u);
    // Despite its longer name it has no device argument either, and the check below covers it too:
    // no stop request (value 0x0211) may appear in the log.
    EXPECT_EQ(ClampAmp_CancelTableLoopAndStopTable(loop), 0u);
    // Meaningful only because the log was cleared just before the two cancels; the GetUClamp
    // request above would otherwise still be in it.
    EXPECT_TRUE(Commands(0x69).empty());
}

} // namespace
} // namespace ovulex_test
