// The array system's accessories and the service testers on the simulated
// driver: the request each export sends (one table per family, checked
// against the request log), what the members make of the answers, the way
// each family's members report a failure, and the inputs the library refuses.
#include "UsbSimFixture.h"
#include "WireBytes.h"

#include "usblib/DeviceList.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/ExternTesters.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/MultiBatteryCharger.h"
#include "usblib/families/RiviviCleanCoat.h"
#include "usblib/families/RiviviSwitch.h"
#include "usblib/families/Sw2to64.h"
#include "usblib/families/VelmarPositionImp.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace accessories_test {
namespace {

// The one request code used by the accessories here; commands differ by value and index. The
// handler and Sent() both filter on it.
constexpr uint8_t kJ = 0x4A;
// The word the simulated accessories give as their last error, and therefore the status expected
// from a command that was made to fail.
constexpr uint32_t kDeviceError = 0xA0110014;

// One expected request: the call that should cause it and the setup fields, length and data it
// should produce.
struct Row {
    const char* name;
    // Deferred, so that ExpectRows can clear the log first and attribute what follows to this
    // call.
    std::function<uint32_t()> call;
    bool in;
    uint16_t value, index;
    uint32_t length;
    Bytes data; // OUT: the bytes sent
};

Row In(const char* name, std::function<uint32_t()> call, uint16_t value, uint16_t index, uint32_t length)
{
    return {name, std::move(call), true, value, index, length, {}};
}
Row Out(const char* name, std::function<uint32_t()> call, uint16_t value, uint16_t index, Bytes data)
{
    // Taken before the data is moved into the row.
    const uint32_t length = uint32_t(data.size());
    return {name, std::move(call), false, value, index, length, std::move(data)};
}

// Every accessory added answers request 0x4A: reads from a script by value or
// with bytes 0xA0, 0xA1, ...; a value can be made to fail with a device code.
class ArrayAccessories : public UsbSimTest {
protected:
    void TearDown() override
    {
        // The handle is closed before the base class tears the simulation down. It is null in
        // tests that add accessories without opening one.
        if (dev)
            hal_CloseDevice(&dev);
        UsbSimTest::TearDown();
    }

    // An accessory of the kind's first product id; `open` opens a handle for the plain functions.
    void AddAccessory(int kind, bool open = true)
    {
        const uint16_t product = FirstProductOf(kind);
        // The running count keeps the names apart (acc0, acc1, ...), so a kind can be added twice.
        const std::string path = AddDevice("acc" + std::to_string(paths.size()), OvikVendorId, product);
        paths.push_back(path);
        // Read by the library after a stall, which is how a value in failing turns into
        // kDeviceError.
        sim.SetLastUsbError(path, kDeviceError);
        sim.SetVendorHandler(path, [this](const platform::UsbDriverSim::Request& req, uint8_t* data,
                                                uint32_t* returned) -> std::optional<uint32_t> {
            // Other requests, such as the last-error query, are left to the simulation's own
            // handling.
            if (req.setup[4] != kJ)
                return std::nullopt;
            // Value bytes arrive low byte first: 0x01, 0x0E is 0x0E01.
            const uint16_t value = uint16_t(req.setup[5] | req.setup[6] << 8);
            std::lock_guard<std::mutex> g(m);
            if (failing.count(value))
                return usbstatus::kStall; // the device's last error word says why
            // The top bit of the request type marks a read. Without it this is an OUT request,
            // accepted with its full length.
            if (!(req.setup[2] & 0x80)) {
                *returned = req.length;
                return 0u;
            }
            // Without a script the answer fills the requested length, so a read row needs no setup
            // of its own.
            Bytes bytes;
            if (auto a = answers.find(value); a != answers.end())
                bytes = a->second;
            else
                for (uint32_t i = 0; i < req.length; ++i)
                    bytes.push_back(uint8_t(0xA0 + i));
            *returned = std::min<uint32_t>(uint32_t(bytes.size()), req.length);
            // The count was cut to the requested length, so a longer script cannot run past the
            // caller's buffer, and a shorter one gives a short answer.
            std::copy(bytes.begin(), bytes.begin() + *returned, data);
            return 0u;
        });
        // Only the first accessory opened becomes dev; later ones are added without a handle.
        if (open && !dev)
            dev = Open(path);
    }

    // The nth accessory added as kind 2.
    static uint32_t ConnectKindTwo(COvikUsb& device, unsigned nth)
    {
        // The list for kind 2 also holds accessories of other kinds, so entries are filtered by
        // product. nth is counted down only on a match, because && stops before it otherwise: with
        // nth 1 the first match is passed over and the second is connected. Too few matches give
        // kInvalidParameter.
        COvikUsbList list(2);
        for (unsigned i = 0; i < list.GetNumberOfDevices(); ++i)
            if (list.GetUsbListEntry(i).Id.ProductId == 0x1000 && nth-- == 0)
                return device.Connect(list.GetUsbListEntry(i));
        return usbstatus::kInvalidParameter;
    }

    // Scripts the answer for one value on all accessories of the test, replacing an earlier
    // script.
    void Answer(uint16_t value, Bytes bytes)
    {
        std::lock_guard<std::mutex> g(m);
        answers[value] = std::move(bytes);
    }
    // Makes a value stall for the rest of the test. It takes precedence over a scripted answer,
    // because the handler looks here first, and it applies to reads and writes alike.
    void Fail(uint16_t value)
    {
        std::lock_guard<std::mutex> g(m);
        failing.insert(value);
    }

    // Requests 0x4A of every accessory, in order per accessory.
    std::vector<platform::UsbDriverSim::Request> Sent()
    {
        // Grouped by accessory in the order they were added, so the result does not show the order
        // in time between two accessories.
        std::vector<platform::UsbDriverSim::Request> out;
        for (const std::string& p : paths)
            for (const auto& r : sim.Requests(p))
                if (r.setup[4] == kJ)
                    out.push_back(r);
        return out;
    }
    // Empties the logs only; scripted answers and failing values stay.
    void Clear()
    {
        for (const std::string& p : paths)
            sim.ClearRequests(p);
    }

    // Runs the rows one by one and requires exactly one 0x4A request from each. The log is cleared
    // per row, so a stray second request is reported under the row that caused it. A wrong count
    // ends the whole table, as ASSERT returns from this method.
    void ExpectRows(const std::vector<Row>& rows)
    {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            Clear();
            EXPECT_EQ(r.call(), 0u);
            const auto sent = Sent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].setup, Setup(r.in, kJ, r.value, r.index));
            EXPECT_EQ(sent[0].length, r.length);
            // Read rows carry no expected data; what the members make of answers is checked in a
            // later test.
            if (!r.in) {
                EXPECT_EQ(sent[0].data, r.data);
            }
        }
    }

    std::vector<std::string> paths;
    HalHandle* dev = nullptr;
    std::mutex m;
    std::map<uint16_t, Bytes> answers;
    std::set<uint16_t> failing;
};

TEST_F(ArrayAccessories, CleaningDeviceRequests)
{
    AddAccessory(38);
    void* h = dev;
    uint32_t v = 0;
    // Start and Stop share value 0x0E01 and differ only in the index, 1 or 0; reading the same
    // value asks for the running state. Settings travel as 4-byte words, low byte first: -500 is
    // 0xFFFFFE0C and goes out as 0x0C, 0xFE, 0xFF, 0xFF.
    ExpectRows({
        Out("Start", [&] { return RiviviClean_Start(h); }, 0x0E01, 1, {}),
        Out("Stop", [&] { return RiviviClean_Stop(h); }, 0x0E01, 0, {}),
        In("IsRunning", [&] { return RiviviClean_IsRunning(h, &v); }, 0x0E01, 0, 4),
        In("GetSlope", [&] { return RiviviClean_GetSlope(h, &v); }, 0x0E02, 0, 4),
        Out("SetSlope", [&] { return RiviviClean_SetSlope(h, 0x01020304); }, 0x0E02, 0, {4, 3, 2, 1}),
        In("GetCycles", [&] { return RiviviClean_GetCycles(h, &v); }, 0x0E03, 0, 4),
        Out("SetCycles", [&] { return RiviviClean_SetCycles(h, 9); }, 0x0E03, 0, Le32(9)),
        In("GetMinVoltage", [&] { return RiviviClean_GetMinVoltage(h, &v); }, 0x0E04, 0, 4),
        Out("SetMinVoltage", [&] { return RiviviClean_SetMinVoltage(h, uint32_t(-500)); }, 0x0E04, 0,
            {0x0C, 0xFE, 0xFF, 0xFF}),
        In("GetMaxVoltage", [&] { return RiviviClean_GetMaxVoltage(h, &v); }, 0x0E05, 0, 4),
        Out("SetMaxVoltage", [&] { return RiviviClean_SetMaxVoltage(h, 800); }, 0x0E05, 0, Le32(800)),
        In("GetOutputVoltage", [&] { return RiviviClean_GetOutputVoltage(h, &v); }, 0x0E06, 0, 4),
        In("GetCycle", [&] { return RiviviClean_GetCycle(h, &v); }, 0x0E07, 0, 4),
    });
}

TEST_F(ArrayAccessories, CoatingDeviceRequests)
{
    AddAccessory(39);
    void* h = dev;
    uint32_t v = 0;
    // Same scheme as the cleaning device, from 0x0E81 up. 70000 does not fit in 16 bits, so its
    // row shows that the current travels as a full word in the data and not in the index.
    ExpectRows({
        Out("Start", [&] { return RiviviCoat_Start(h); }, 0x0E81, 1, {}),
        Out("Stop", [&] { return RiviviCoat_Stop(h); }, 0x0E81, 0, {}),
        In("IsRunning", [&] { return RiviviCoat_IsRunning(h, &v); }, 0x0E81, 0, 4),
        In("GetSlope", [&] { return RiviviCoat_GetSlope(h, &v); }, 0x0E82, 0, 4),
        Out("SetSlope", [&] { return RiviviCoat_SetSlope(h, uint32_t(-2)); }, 0x0E82, 0, Le32(0xFFFFFFFE)),
        In("GetDuration", [&] { return RiviviCoat_GetDuration(h, &v); }, 0x0E83, 0, 4),
        Out("SetDuration", [&] { return RiviviCoat_SetDuration(h, 1000); }, 0x0E83, 0, Le32(1000)),
        In("GetMaxCurrent", [&] { return RiviviCoat_GetMaxCurrent(h, &v); }, 0x0E84, 0, 4),
        Out("SetMaxCurrent", [&] { return RiviviCoat_SetMaxCurrent(h, 70000); }, 0x0E84, 0, Le32(70000)),
        In("GetOffsetCurrent", [&] { return RiviviCoat_GetOffsetCurrent(h, &v); }, 0x0E85, 0, 4),
        Out("SetOffsetCurrent", [&] { return RiviviCoat_SetOffsetCurrent(h, 5); }, 0x0E85, 0, Le32(5)),
        In("GetOutputCurrent", [&] { return RiviviCoat_GetOutputCurrent(h, &v); }, 0x0E86, 0, 4),
        In("GetTimeInPlateau", [&] { return RiviviCoat_GetTimeInPlateau(h, &v); }, 0x0E87, 0, 4),
        In("GetPauseDuration", [&] { return RiviviCoat_GetPauseDuration(h, &v); }, 0x0E88, 0, 4),
        Out("SetPauseDuration", [&] { return RiviviCoat_SetPauseDuration(h, 6); }, 0x0E88, 0, Le32(6)),
        In("GetTimeInPause", [&] { return RiviviCoat_GetTimeInPause(h, &v); }, 0x0E89, 0, 4),
        In("GetCycles", [&] { return RiviviCoat_GetCycles(h, &v); }, 0x0E8A, 0, 4),
        Out("SetCycles", [&] { return RiviviCoat_SetCycles(h, 7); }, 0x0E8A, 0, Le32(7)),
        In("GetCurrentCycle", [&] { return RiviviCoat_GetCurrentCycle(h, &v); }, 0x0E8B, 0, 4),
    });
}

TEST_F(ArrayAccessories, ImpedanceSwitchAndChannelTestRequests)
{
    AddAccessory(15);
    void* h = dev;
    uint32_t word = 0;
    uint16_t half = 0;
    // Results are 16-bit each: asking for five makes a request of 10 bytes.
    uint16_t results[5] = {};
    uint8_t pattern[16] = {};
    const uint8_t sentPattern[3] = {1, 2, 3};
    // Where an argument travels decides what happens to its high bits. The frequency 0x12345 goes
    // in the data and arrives whole, while the amplitude 0x12345 goes in the 16-bit index and
    // arrives as 0x2345. The waveform 0x10002 becomes index 2 in the same way.
    ExpectRows({
        In("GetImpedanceTestFrequency", [&] { return RiviviImpedance_GetImpedanceTestFrequency(h, &word); }, 0x0207,
           0, 4),
        Out("SetImpedanceTestFrequency", [&] { return RiviviImpedance_SetImpedanceTestFrequency(h, 1000); }, 0x0207,
            0, Le32(1000)),
        Out("StartMeasurement", [&] { return RiviviImpedance_StartMeasurement(h, 0x0102); }, 0x0208, 0, {2, 1}),
        In("GetReady", [&] { return RiviviImpedance_GetReady(h, &half); }, 0x0209, 0, 2),
        In("GetArraySize", [&] { return RiviviImpedance_GetArraySize(h, &half); }, 0x020A, 0, 2),
        In("GetResult", [&] { return RiviviImpedance_GetResult(h, 5, results); }, 0x020B, 0, 10),
        In("GetAdapterCode", [&] { return RiviviImpedance_GetAdapterCode(h, &half); }, 0x020C, 0, 2),
        In("GetNumber", [&] { return RiviviSwitch_GetNumber(h, &half); }, 0x0101, 0, 2),
        In("GetPattern", [&] { return RiviviSwitch_GetPattern(h, 16, pattern); }, 0x0103, 0, 16),
        // The size is taken modulo 65536.
        Out("SetPattern", [&] { return RiviviSwitch_SetPattern(h, 0x10003, sentPattern); }, 0x0104, 0, {1, 2, 3}),
        Out("SetWaveform", [&] { return ChannelTest_SetWaveform(h, 0x10002); }, 0x0130, 2, {}),
        Out("SetFrequency", [&] { return ChannelTest_SetFrequency(h, 0x12345); }, 0x0131, 0, Le32(0x12345)),
        Out("SetAmplitude", [&] { return ChannelTest_SetAmplitude(h, 0x12345); }, 0x0132, 0x2345, {}),
        Out("SetAttenuation", [&] { return ChannelTest_SetAttenuation(h, 40); }, 0x0133, 40, {}),
    });
    // Two results, low byte first: 0x34, 0x12 is 0x1234.
    Answer(0x020B, {0x34, 0x12, 0xFF, 0xFF});
    uint16_t two[2] = {};
    ASSERT_EQ(RiviviImpedance_GetResult(h, 2, two), 0u);
    EXPECT_EQ(two[0], 0x1234);
    EXPECT_EQ(two[1], 0xFFFF);

    // A length of 0: the results need no buffer, a pattern buffer must match.
    struct Empty {
        const char* what;
        std::function<uint32_t()> call;
        uint32_t status;
    };
    // 0x10000 is 0 modulo 65536, so GetPattern has a buffer but no length left and is refused.
    // SetPattern with length 0 is refused with a buffer and accepted without one.
    const Empty empties[] = {
        {"GetResult of none", [&] { return RiviviImpedance_GetResult(h, 0, results); }, 0u},
        {"GetPattern of none", [&] { return RiviviSwitch_GetPattern(h, 0x10000, pattern); }, 0xE0100300u},
        {"SetPattern of none", [&] { return RiviviSwitch_SetPattern(h, 0, sentPattern); }, 0xE0100300u},
        {"SetPattern of none, no buffer", [&] { return RiviviSwitch_SetPattern(h, 0, nullptr); }, 0u},
    };
    // Statuses are compared per entry, with the name printed so that a failure can be told apart.
    for (const Empty& e : empties)
        EXPECT_EQ(e.call(), e.status) << e.what;
}

TEST_F(ArrayAccessories, TwoTo64SwitchRequests)
{
    AddAccessory(17);
    void* h = dev;
    uint16_t half = 0;
    uint8_t b = 0;
    uint8_t block[3] = {};
    uint8_t five[5] = {};
    const uint8_t sentBlock[3] = {9, 8, 7};
    // Channel settings are packed two to a byte, the first in the low half. 1, 2, 3 become 0x21,
    // 0x03, with the unused half zero. Only the low four bits count: 0x1F and 0x2E give 0xEF.
    const uint8_t three[] = {1, 2, 3}, high[] = {0x1F, 0x2E};
    // The raw calls pass bytes through and take the size modulo 65536, so 0x10003 asks for 3. The
    // single-channel calls put the channel in the index. GetChannels of five asks for three bytes,
    // since an odd count is rounded up.
    ExpectRows({
        In("GetNumber", [&] { return SW2TO64_GetNumber(h, &half); }, 0x0301, 0, 2),
        In("GetChannelsRaw", [&] { return SW2TO64_GetChannelsRaw(h, 0x10003, block); }, 0x0303, 0, 3),
        Out("SetChannelsRaw", [&] { return SW2TO64_SetChannelsRaw(h, 3, sentBlock); }, 0x0304, 0, {9, 8, 7}),
        In("GetChannel", [&] { return SW2TO64_GetChannel(h, 33, &b); }, 0x0305, 33, 1),
        Out("SetChannel", [&] { return SW2TO64_SetChannel(h, 63, 0x0B); }, 0x0306, 63, {0x0B}),
        In("GetChannels", [&] { return SW2TO64_GetChannels(h, 5, five); }, 0x0303, 0, 3),
        Out("SetChannels of three", [&] { return SW2TO64_SetChannels(h, 3, three); }, 0x0304, 0, {0x21, 0x03}),
        Out("SetChannels, low bits only", [&] { return SW2TO64_SetChannels(h, 2, high); }, 0x0304, 0, {0xEF}),
    });
}

TEST_F(ArrayAccessories, VelmarAndPositionImpRequests)
{
    AddAccessory(2);
    void* h = dev;
    uint32_t v = 0;
    int32_t s = 0;
    // The two command groups differ in where the selector goes: a command number or list position
    // is the index, and the value is a 4-byte word. Positions are cut to 16 bits, so 0x10003
    // becomes 3 and -1 becomes 0xFFFF. The signed frequency -5 goes out as 0xFB, 0xFF, 0xFF, 0xFF.
    ExpectRows({
        In("Velmar_GetCommand", [&] { return Velmar_GetCommand(h, 9, &v); }, 0x1401, 9, 4),
        Out("Velmar_SetCommand", [&] { return Velmar_SetCommand(h, 7, 300); }, 0x1401, 7, {0x2C, 0x01, 0, 0}),
        Out("ConnectImp", [&] { return PositionImp_ConnectImp(h, 4); }, 0x3000, 0, Le32(4)),
        In("ConnectedImp", [&] { return PositionImp_ConnectedImp(h, &v); }, 0x3000, 0, 4),
        Out("SetRFFrequency", [&] { return PositionImp_SetRFFrequency(h, -5); }, 0x3001, 0, {0xFB, 0xFF, 0xFF, 0xFF}),
        In("GetRFFrequency", [&] { return PositionImp_GetRFFrequency(h, &s); }, 0x3001, 0, 4),
        Out("SetDeviceList", [&] { return PositionImp_SetDeviceList(h, 0x10003, 8); }, 0x3002, 3, Le32(8)),
        In("GetDeviceList", [&] { return PositionImp_GetDeviceList(h, -1, &v); }, 0x3002, 0xFFFF, 4),
        Out("SetImpId", [&] { return PositionImp_SetImpId(h, 0xABCD); }, 0x3003, 0, Le32(0xABCD)),
        In("GetImpId", [&] { return PositionImp_GetImpId(h, &v); }, 0x3003, 0, 4),
    });
}

TEST_F(ArrayAccessories, BatteryChargerRequests)
{
    AddAccessory(41);
    void* h = dev;
    uint32_t v = 0;
    // The channel goes in the index and the setting in a 4-byte word. GetChannels and the P
    // coefficient concern no single channel and use index 0. ChannelReset and CapacityTest send no
    // data, and the channel 0x10007 is cut to 7. The two ways to set the rated capacity differ
    // only in the value, 0x100E against 0x100F.
    ExpectRows({
        In("GetChargeCurrent", [&] { return MultiBatteryCharger_GetChargeCurrent(h, 1, &v); }, 0x1001, 1, 4),
        In("GetDischargeCurrent", [&] { return MultiBatteryCharger_GetDischargeCurrent(h, 2, &v); }, 0x1002, 2, 4),
        In("GetFinalDischargeVoltage", [&] { return MultiBatteryCharger_GetFinalDischargeVoltage(h, 3, &v); },
           0x1003, 3, 4),
        Out("SetFinalDischargeVoltage", [&] { return MultiBatteryCharger_SetFinalDischargeVoltage(h, 3, 2900); },
            0x1003, 3, Le32(2900)),
        In("GetDischargeCapacity", [&] { return MultiBatteryCharger_GetDischargeCapacity(h, 4, &v); }, 0x1004, 4,
           4),
        In("GetBatteryVoltage", [&] { return MultiBatteryCharger_GetBatteryVoltage(h, 5, &v); }, 0x1005, 5, 4),
        Out("ChannelReset", [&] { return MultiBatteryCharger_ChannelReset(h, 3); }, 0x1006, 3, {}),
        In("GetChannels", [&] { return MultiBatteryCharger_GetChannels(h, &v); }, 0x1007, 0, 4),
        In("GetChargingMode", [&] { return MultiBatteryCharger_GetChargingMode(h, 6, &v); }, 0x1008, 6, 4),
        Out("SetChargingMode", [&] { return MultiBatteryCharger_SetChargingMode(h, 6, 2); }, 0x1008, 6, Le32(2)),
        Out("CapacityTest", [&] { return MultiBatteryCharger_CapacityTest(h, 0x10007); }, 0x1009, 7, {}),
        In("GetChannelState", [&] { return MultiBatteryCharger_GetChannelState(h, 8, &v); }, 0x100A, 8, 4),
        In("GetChargeCapacity", [&] { return MultiBatteryCharger_GetChargeCapacity(h, 9, &v); }, 0x100B, 9, 4),
        In("GetDischargeCurrentSetPoint", [&] { return MultiBatteryCharger_GetDischargeCurrentSetPoint(h, 1, &v); },
           0x100C, 1, 4),
        Out("SetDischargeCurrentSetPoint",
            [&] { return MultiBatteryCharger_SetDischargeCurrentSetPoint(h, 1, 500); }, 0x100C, 1, Le32(500)),
        In("GetChargingPCoefficient", [&] { return MultiBatteryCharger_GetChargingPCoefficient(h, &v); }, 0x100D, 0,
           4),
        Out("SetChargingPCoefficient", [&] { return MultiBatteryCharger_SetChargingPCoefficient(h, 12); }, 0x100D, 0,
            {0x0C, 0, 0, 0}),
        Out("SetRatedCapacityVolatile", [&] { return MultiBatteryCharger_SetRatedCapacityVolatile(h, 2, 3); },
            0x100E, 2, Le32(3)),
        In("GetRatedCapacity", [&] { return MultiBatteryCharger_GetRatedCapacity(h, 2, &v); }, 0x100F, 2, 4),
        Out("SetRatedCapacity", [&] { return MultiBatteryCharger_SetRatedCapacity(h, 2, 3); }, 0x100F, 2, Le32(3)),
    });
}

TEST_F(ArrayAccessories, TesterRequests)
{
    AddAccessory(36);
    void* h = dev;
    uint8_t data[3] = {0x10, 0x20, 0x30};
    char text[8] = {};
    uint32_t n = 0;
    int32_t calib = 0;
    // The rows share data and run in order: Write must come before Read, which overwrites the
    // buffer with the handler's 0xA0, 0xA1, 0xA2. The calibration is read as a 4-byte word but
    // written in the index, without data.
    ExpectRows({
        Out("Write", [&] { return ExternDTester_Write(h, data, 3); }, 0x0F01, 0, {0x10, 0x20, 0x30}),
        Out("Write2", [&] { return ExternDTester_Write2(h, "ok", 2); }, 0x0F01, 0, {'o', 'k'}),
        In("Read", [&] { return ExternDTester_Read(h, data, 3, &n); }, 0x0F01, 0, 3),
        In("Read2", [&] { return ExternDTester_Read2(h, text, 8); }, 0x0F01, 0, 8),
        In("GetCalib", [&] { return ExternBCTester_GetCalib(h, &calib); }, 0x0A01, 0, 4),
        Out("SetCalib", [&] { return ExternBCTester_SetCalib(h, 0x1234); }, 0x0A01, 0x1234, {}),
    });
    // Set by the Read row, the only one that hands back a count.
    EXPECT_EQ(n, 3u);
}

// What the members make of the device's answers.
TEST_F(ArrayAccessories, MembersDecodeTheAnswers)
{
    // Added without a handle, because the objects below find and connect to their own accessory by
    // kind.
    for (int kind : {38, 14, 16, 17, 36, 35})
        AddAccessory(kind, false);

    CRiviviCleanDevice clean;
    ASSERT_EQ(clean.Connect(), 0u);
    // The set bit lies outside the low byte, so the member has to test the whole word for nonzero.
    Answer(0x0E01, Le32(0x00000100));
    EXPECT_TRUE(clean.IsRunning());
    Answer(0x0E01, Le32(0));
    EXPECT_FALSE(clean.IsRunning());
    // The word 0xFFFFFE0C has to come back as a signed number.
    Answer(0x0E04, Le32(uint32_t(-500)));
    EXPECT_EQ(clean.GetMinVoltage(), -500);

    CRiviviSwitchDevice sw;
    CChannelTestDevice channels;
    ASSERT_EQ(sw.Connect(), 0u);
    ASSERT_EQ(channels.Connect(), 0u);
    // 16 bytes hold 128 flags, lowest bit first. 0x81 in byte 3 sets flags 24 and 31, and 0x80 in
    // byte 15 sets flag 127.
    Bytes pattern(16, 0);
    pattern[3] = 0x81;
    pattern[15] = 0x80;
    Answer(0x0103, pattern);
    bool flags[128];
    // Starts with all flags true, so the false ones show that the member writes every flag and not
    // only the set ones.
    std::fill(std::begin(flags), std::end(flags), true);
    sw.GetPatternBool(flags);
    for (int f = 0; f < 128; ++f)
        EXPECT_EQ(flags[f], f == 24 || f == 31 || f == 127) << f;
    std::vector<bool> asVector;
    // The channel tester gets the same script, because answers are shared by value, and sizes the
    // vector itself.
    channels.GetPatternBool(asVector);
    ASSERT_EQ(asVector.size(), 128u);
    EXPECT_EQ(asVector, std::vector<bool>(std::begin(flags), std::end(flags)));
    std::vector<unsigned char> bytes;
    sw.GetPattern(bytes);
    EXPECT_EQ(bytes, pattern);

    Clear();
    // Ten flags need two bytes, and flag 9 is bit 1 of the second, giving 0x00, 0x02. Eight flags
    // fill one byte exactly, 0xFF, with no empty byte after it. The byte overload sends its input
    // unchanged.
    std::vector<bool> ten(10, false);
    ten[9] = true;
    channels.SetPattern(ten);
    channels.SetPattern(std::vector<bool>(8, true));
    channels.SetPattern(std::vector<unsigned char>{5, 6, 7});
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].data, (Bytes{0x00, 0x02}));
    EXPECT_EQ(sent[1].data, (Bytes{0xFF}));
    EXPECT_EQ(sent[2].data, (Bytes{5, 6, 7}));

    CSw2to64Device box;
    ASSERT_EQ(box.Connect(), 0u);
    // Unpacked low half first: 0xA5 gives 5 and 10, 0x7C gives 12. The 7 left over belongs to a
    // fourth channel that was not asked for, so the last element keeps 0xEE.
    Answer(0x0303, {0xA5, 0x7C});
    unsigned char settings[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    box.GetChannels(3, settings);
    EXPECT_EQ(Bytes(settings, settings + 4), (Bytes{5, 10, 12, 0xEE}));

    CExternDTesterDevice stream;
    ASSERT_EQ(stream.Connect(), 0u);
    // More than the member asks for: it requests 513 bytes and returns at most 512 characters.
    Answer(0x0F01, Bytes(600, 'x'));
    Clear();
    EXPECT_EQ(stream.Read2(), std::string(512, 'x'));
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].length, 513u);
    // The text ends at the first zero byte, so the 'z' after it is dropped.
    Answer(0x0F01, {'h', 'i', 0, 'z'});
    EXPECT_EQ(stream.Read2(), "hi");

    CExternBCTester calib;
    ASSERT_EQ(calib.Connect(), 0u);
    // All four bytes count for the sign: 0xFFFFFFFE is -2.
    Answer(0x0A01, Le32(0xFFFFFFFE));
    int value = 0;
    EXPECT_EQ(calib.GetCalib(value), 0u);
    EXPECT_EQ(value, -2);
}

TEST_F(ArrayAccessories, EachClassAnswersItsKind)
{
    // Built by a lambda with emplace_back, because a braced list would have to copy the unique_ptr
    // elements. Two classes share kind 2. None of the objects is connected, so the kind is known
    // without a device.
    const std::vector<std::pair<std::unique_ptr<COvikUsb>, int>> kinds = [] {
        std::vector<std::pair<std::unique_ptr<COvikUsb>, int>> k;
        k.emplace_back(std::make_unique<CRiviviCleanDevice>(), 38);
        k.emplace_back(std::make_unique<CRiviviCoatDevice>(), 39);
        k.emplace_back(std::make_unique<CRiviviImpedanceDevice>(), 15);
        k.emplace_back(std::make_unique<CRiviviSwitchDevice>(), 14);
        k.emplace_back(std::make_unique<CChannelTestDevice>(), 16);
        k.emplace_back(std::make_unique<CSw2to64Device>(), 17);
        k.emplace_back(std::make_unique<CVelmarDevice>(), 2);
        k.emplace_back(std::make_unique<CPositionImpDevice>(), 2);
        k.emplace_back(std::make_unique<CMultiBatteryChargerDevice>(), 41);
        k.emplace_back(std::make_unique<CExternDTesterDevice>(), 36);
        k.emplace_back(std::make_unique<CExternBCTester>(), 35);
        return k;
    }();
    for (const auto& [device, code] : kinds)
        EXPECT_EQ(device->GetDeviceEnum(), code) << code;
}

// With the device's exceptions off, a failed command is raised by the raising
// members (the last status stays), recorded by the checked ones and returned
// by the calibration tester's.
TEST_F(ArrayAccessories, EachFamilyReportsAFailureInItsOwnStyle)
{
    // Kind 2 is added twice, one accessory for each of the two classes that use it.
    for (int kind : {38, 39, 15, 16, 17, 2, 2, 41, 36, 35})
        AddAccessory(kind, false);
    // Each value covers the reading and the writing command that share it, on whichever accessory
    // receives it.
    for (uint16_t value : {0x0E01, 0x0E8B, 0x020B, 0x0103, 0x0104, 0x0132, 0x0303, 0x0304, 0x1401, 0x3002, 0x100F,
                           0x1006, 0x0F01, 0x0A01})
        Fail(value);
    // Differs from both success and kDeviceError, so a status that was touched can be told from
    // one that was left alone.
    constexpr uint32_t kEarlier = 0x5A5A;

    // device points to an object declared below in the test and is not owned here.
    struct Case {
        const char* name;
        COvikUsb* device;
        std::function<void()> call;
    };
    CRiviviCleanDevice clean;
    CRiviviCoatDevice coat;
    CRiviviImpedanceDevice impedance;
    CChannelTestDevice channels;
    CSw2to64Device box;
    CVelmarDevice velmar;
    CPositionImpDevice position;
    CMultiBatteryChargerDevice charger;
    CExternDTesterDevice stream;
    unsigned short results[4];
    unsigned char settings[4];
    unsigned char bytes[16];
    unsigned transferred = 0;
    // Kind 2 lists every device of ours: each of the two takes an accessory of its own.
    ASSERT_EQ(ConnectKindTwo(velmar, 0), 0u);
    ASSERT_EQ(ConnectKindTwo(position, 1), 0u);

    // These members raise regardless of the exception switch and leave the last status as it was.
    const std::vector<Case> raising = {
        {"GetResult", &impedance, [&] { impedance.GetResult(4, results); }},
        {"GetPattern", &channels, [&] { channels.GetPattern(bytes); }},
        {"SetPattern", &channels, [&] { channels.SetPattern(std::vector<bool>(3, true)); }},
        {"SetAmplitude", &channels, [&] { channels.SetAmplitude(1); }},
        {"GetChannels", &box, [&] { box.GetChannels(4, settings); }},
        {"SetChannels", &box, [&] { box.SetChannels(4, settings); }},
    };
    for (const Case& c : raising) {
        SCOPED_TRACE(c.name);
        // Several cases share one object, which must be connected only the first time.
        if (!c.device->IsConnected()) {
            ASSERT_EQ(c.device->Connect(), 0u);
        }
        c.device->EnableExceptions(false);
        c.device->SetStatusOfLastCommand(kEarlier);
        try {
            c.call();
            // Reached only when the call returns normally, which for these members is the failure.
            ADD_FAILURE() << "nothing raised";
        } catch (const CUsbException& e) {
            EXPECT_EQ(uint32_t(e.GetStatus()), kDeviceError);
        }
        EXPECT_EQ(c.device->GetStatusOfLastCommand(), kEarlier);
    }

    // The flags stay as they were when the read fails.
    bool flags[128];
    std::fill(std::begin(flags), std::end(flags), true);
    EXPECT_THROW(channels.GetPatternBool(flags), CUsbException);
    EXPECT_TRUE(std::all_of(std::begin(flags), std::end(flags), [](bool f) { return f; }));

    // These members follow the switch: with exceptions off the code is recorded as the last
    // status, with exceptions on the same call raises.
    const std::vector<Case> checked = {
        {"Clean Start", &clean, [&] { clean.Start(); }},
        {"Clean IsRunning", &clean, [&] { clean.IsRunning(); }},
        {"Coat GetCurrentCycle", &coat, [&] { coat.GetCurrentCycle(); }},
        {"Velmar SetCommand", &velmar, [&] { velmar.SetCommand(1, 2); }},
        {"PositionImp GetDeviceList", &position, [&] { position.GetDeviceList(1); }},
        {"Charger SetRatedCapacity", &charger, [&] { charger.SetRatedCapacity(1, MbcRatedCapacityEnum(2)); }},
        {"Charger ChannelReset", &charger, [&] { charger.ChannelReset(1); }},
        {"Tester Read", &stream, [&] { stream.Read(bytes, 4, transferred); }},
        {"Tester Read2", &stream, [&] { stream.Read2(); }},
    };
    for (const Case& c : checked) {
        SCOPED_TRACE(c.name);
        if (!c.device->IsConnected()) {
            ASSERT_EQ(c.device->Connect(), 0u);
        }
        c.device->EnableExceptions(false);
        c.device->SetStatusOfLastCommand(kEarlier);
        // The call runs twice, here with exceptions off and again below with them on. The failing
        // value stays set, so both runs meet the same device error.
        EXPECT_NO_THROW(c.call());
        EXPECT_EQ(c.device->GetStatusOfLastCommand(), kDeviceError);
        c.device->EnableExceptions(true);
        EXPECT_THROW(c.call(), CUsbException);
    }

    CExternBCTester calib;
    ASSERT_EQ(calib.Connect(), 0u);
    // Switched on to show that it makes no difference: these members return the code, raise
    // nothing and leave the last status alone.
    calib.EnableExceptions(true);
    calib.SetStatusOfLastCommand(kEarlier);
    int value = 7;
    EXPECT_EQ(calib.GetCalib(value), kDeviceError);
    EXPECT_EQ(calib.SetCalib(3), kDeviceError);
    EXPECT_EQ(calib.GetStatusOfLastCommand(), kEarlier);
}

// Buffers that do not match their lengths and members of unconnected objects
// are refused before anything is sent.
TEST_F(ArrayAccessories, MismatchedBuffersAndUnconnectedMembersAreRefused)
{
    AddAccessory(17);
    void* h = dev;
    // Starts nonzero; the refused ExternDTester_Read has to reset it, which is checked after the
    // loop.
    uint32_t n = 5;
    const std::vector<std::pair<const char*, std::function<uint32_t()>>> refused = {
        {"RiviviSwitch_GetPattern", [&] { return RiviviSwitch_GetPattern(h, 16, nullptr); }},
        {"RiviviSwitch_SetPattern", [&] { return RiviviSwitch_SetPattern(h, 2, nullptr); }},
        {"RiviviImpedance_GetResult", [&] { return RiviviImpedance_GetResult(h, 3, nullptr); }},
        {"SW2TO64_GetChannelsRaw", [&] { return SW2TO64_GetChannelsRaw(h, 4, nullptr); }},
        {"SW2TO64_SetChannelsRaw", [&] { return SW2TO64_SetChannelsRaw(h, 4, nullptr); }},
        {"SW2TO64_SetChannels", [&] { return SW2TO64_SetChannels(h, 3, nullptr); }},
        {"SW2TO64_GetChannels", [&] { return SW2TO64_GetChannels(h, 3, nullptr); }},
        {"ExternDTester_Write", [&] { return ExternDTester_Write(h, nullptr, 4); }},
        {"ExternDTester_Read", [&] { return ExternDTester_Read(h, nullptr, 4, &n); }},
        {"ExternDTester_Write negative", [&] {
             // A real buffer, so that the negative length is the only thing wrong with the call.
             const uint8_t one = 1;
             return ExternDTester_Write(h, &one, -1);
         }},
        {"ExternDTester_Read2 negative", [&] {
             char c[1];
             return ExternDTester_Read2(h, c, -2);
         }},
        {"no handle", [&] { return RiviviClean_Start(nullptr); }},
    };
    // The log is cleared per entry, so an unwanted request is reported under the call that sent
    // it.
    for (const auto& [name, call] : refused) {
        SCOPED_TRACE(name);
        Clear();
        EXPECT_EQ(call(), usbstatus::kInvalidParameter);
        EXPECT_TRUE(Sent().empty());
    }
    EXPECT_EQ(n, 0u);

    // Blocks of no channel go out without data.
    Clear();
    // Unlike the mismatches above, no channels and no buffer agree with each other. The call
    // succeeds and still sends a request, with length 0.
    EXPECT_EQ(SW2TO64_SetChannels(h, 0, nullptr), 0u);
    EXPECT_EQ(SW2TO64_GetChannels(h, 0, nullptr), 0u);
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[0].length, 0u);

    CSw2to64Device box;
    // With exceptions off and no connection the two styles differ as they do for device errors:
    // the switch box raises, the charger records the status.
    box.EnableExceptions(false);
    try {
        box.SetChannel(1, 2);
        ADD_FAILURE() << "nothing raised";
    } catch (const CUsbException& e) {
        EXPECT_EQ(uint32_t(e.GetStatus()), usbstatus::kInvalidParameter);
    }
    CMultiBatteryChargerDevice charger;
    charger.EnableExceptions(false);
    charger.GetChannels();
    EXPECT_EQ(charger.GetStatusOfLastCommand(), usbstatus::kInvalidParameter);
}

} // namespace
} // namespace accessories_test
