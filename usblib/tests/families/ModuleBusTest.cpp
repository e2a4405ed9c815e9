// The module bus: the request every export sends (a table written from the
// module documentation, one row per export), addressing that is refused before
// anything is sent, the decoding of answers by the classes, the ADC gathering
// loop on a virtual clock, and the three ways a family member handles a status.
#include "UsbSimFixture.h"

#include "platform/UsbDriverSimClock.h"
#include "usblib/DeviceList.h"
#include "usblib/OvikUsb.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/OvikBus.h"

#include <climits>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// The first two codes come back from the exports themselves when arguments are refused, so no
// request goes with them. The other two are scripted as device errors and steer the ADC loop:
// kDacqNotReady makes it wait and read again, kNoMoreData ends it as a normal finish with status
// 0.
constexpr uint32_t kOutOfRange = 0xA010000D, kInvalid = 0xE0100300, kDacqNotReady = 0xA0110015,
                   kNoMoreData = 0xA0110016;

// One scripted answer of the module: a device error code, or bytes.
struct Answer {
    // Any value but zero makes the handler stall the read and keep this code for the last-error
    // read that follows; bytes is then ignored. Zero means the read succeeds with bytes.
    uint32_t error = 0;
    // Given in wire order, low byte first for the numbers used here. The handler cuts them to the
    // requested length and doesn't pad a shorter answer, so an empty vector with error 0 is a
    // successful read of zero bytes, not a failure.
    std::vector<uint8_t> bytes;
};

// Rows are filled by position, so the order of these fields is part of the tables: a new field
// anywhere but at the end shifts the meaning of the existing rows. The request number is not a
// field because ExpectRows checks for 0x66 throughout.
struct Row {
    const char* name;
    // The lambdas capture by reference, so the result variables must outlive the ExpectRows call.
    // The member dev is read when the lambda runs, not when the table is built.
    std::function<uint32_t()> call;
    bool in;
    // In the long form, value holds the module address in the low five bits, 0x20 for a read,
    // 0x40, the axis shifted left by 10 and the kind in the top bits. GetMCScalingFactor on
    // address 2, axis 1 gives 0x8000 + 0x0400 + 0x40 + 0x20 + 2 = 0x8462. The Eeprom twin drops
    // 0x8000 and gives 0x0462.
    uint16_t value, index;
    // Bytes, not elements: three 32-bit values make 12, three 16-bit values 6. Commands without a
    // payload have 0.
    uint32_t length;
    // Compared for writes alone. Read rows leave it empty, and ExpectRows doesn't look at it.
    std::vector<uint8_t> data; // written bytes
};

// Gives each test one simulated module and two ways to reach it: a raw handle for the exports
// through OpenHandle, or a connected COvikUsb for the classes through Connected. Script decides
// what reads return, and BusRequests shows what was sent. The vendor handler installed in SetUp
// ties them together through script and lastError.
class ModuleBus : public UsbSimTest {
protected:
    // The order matters: the base fixture is set up first, then the device is added, and the
    // handler is attached last because it is registered under the path that AddDevice returns.
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("bus");
        // The module answers reads from the script, else with length bytes 0xA0, 0xA1, ...;
        // an error goes out as a stall whose code the device's last-error word carries.
        sim.SetVendorHandler(path, [this](const platform::UsbDriverSim::Request& req, uint8_t* data,
                                          uint32_t* returned) -> std::optional<uint32_t> {
            // Held for the whole answer, since script and lastError are read and changed together.
            // Script takes the same lock, and std::mutex is not recursive, so Script must not be
            // called from inside this handler.
            std::lock_guard<std::mutex> g(m);
            // Bit 7 of setup byte 2 is the direction, set for a read from the device. Byte 4 is
            // the request number, which the two comparisons below rely on.
            const bool in = req.setup[2] & 0x80;
            // Tested before the script, because this read is the follow-up to a stall and must not
            // use up an answer. With the script not-ready, then bytes, the first bus read stalls,
            // this branch reports the code, and the next bus read still finds the bytes at the
            // front.
            if (req.setup[4] == 0x4E && in) {
                const uint32_t e = lastError;
                // Sends the code low byte first and stops at the length asked for, so a short
                // buffer is not overrun. 0xA0110015 goes out as 15 00 11 A0.
                for (int i = 0; i < 4 && i < int(req.length); ++i)
                    data[i] = uint8_t(e >> (8 * i));
                *returned = std::min<uint32_t>(4, req.length);
                // The transfer itself succeeds with status 0; the failure is in the four bytes.
                // lastError is not cleared here, so it keeps its value until another scripted
                // error replaces it.
                return 0u;
            }
            // An empty optional says that this handler has no answer of its own. Other requests
            // therefore neither consume the script nor show up in BusRequests, and the counts in
            // the tests stay those of the module bus.
            if (req.setup[4] != 0x66)
                return std::nullopt;
            // Writes are accepted in full and leave the script alone, so a script describes the
            // reads of a test and needs no entries for the writes between them. What was written
            // is checked later from the recorded request.
            if (!in) {
                *returned = req.length;
                return 0u;
            }
            if (!script.empty()) {
                // Must be a copy: the pop on the next line destroys the front element, and a
                // reference to it would dangle while its code and bytes are still needed.
                const Answer a = script.front();
                script.pop_front();
                if (a.error) {
                    // Stored before the stall is returned, because the 0x4E read that comes after
                    // it takes the code from here.
                    lastError = a.error;
                    return usbstatus::kStall;
                }
                *returned = std::min<uint32_t>(uint32_t(a.bytes.size()), req.length);
                // Copies the smaller of what the script holds and what was asked for, which keeps
                // the write inside the caller's buffer. Six scripted bytes give 6 for a 16-byte
                // read and just the first 4 for a 4-byte read.
                std::copy(a.bytes.begin(), a.bytes.begin() + *returned, data);
                return 0u;
            }
            // Lets a read succeed at full length without a script, which is what the request
            // tables need. It also means that a loop reading past the end of its script gets good
            // data rather than an error, and several ADC cases below depend on this to show that
            // the loop stopped in time. The pattern wraps to 0x00 after 96 bytes.
            for (uint32_t i = 0; i < req.length; ++i)
                data[i] = uint8_t(0xA0 + i);
            *returned = req.length;
            return 0u;
        });
    }
    // Releases in the reverse order of use: handle, then device object, then the base fixture.
    // Both branches test for null because a test uses one of the two ways in and leaves the other
    // unset.
    void TearDown() override
    {
        if (dev)
            hal_CloseDevice(&dev);
        if (usb)
            usb->Disconnect();
        // The device object is destroyed here, while list lives on as a member until the fixture
        // itself goes, so the list from which the entry was taken outlasts the object connected
        // with it.
        usb.reset();
        UsbSimTest::TearDown();
    }
    // Must run before ExpectRows or the refusal cases, whose lambdas pass dev on as it is at that
    // moment.
    void OpenHandle() { dev = Open(path); }
    // Creates the list first because Connect needs an entry from it, then connects to entry 0. The
    // reference stays valid until TearDown resets usb, so family objects built on it as locals of
    // a test are gone before their owner. A failed connect is reported, but the function still
    // returns the object.
    COvikUsb& Connected()
    {
        list = std::make_unique<COvikUsbList>(8000);
        usb = std::make_unique<COvikUsb>();
        EXPECT_EQ(usb->Connect(list->GetUsbListEntry(0)), 0u);
        return *usb;
    }
    // Replaces the queue instead of adding to it. Answers that a previous case did not use, such
    // as the rest of the long not-ready script in the ADC test, cannot leak into the next case.
    void Script(std::vector<Answer> answers)
    {
        std::lock_guard<std::mutex> g(m);
        script.assign(answers.begin(), answers.end());
    }
    // Reads and writes are both kept, in the order sim.Requests gives them. The 0x4E reads that
    // follow a stall are left out, so the size is the number of module-bus requests alone.
    std::vector<platform::UsbDriverSim::Request> BusRequests()
    {
        std::vector<platform::UsbDriverSim::Request> out;
        for (const auto& r : sim.Requests(path))
            if (r.setup[4] == 0x66)
                out.push_back(r);
        return out;
    }

    // Makes each row prove three things: the call returns 0, it sends exactly one bus request, and
    // that request matches in setup, length and, for a write, payload. The values a read decodes
    // are not checked here; the class tests below do that.
    void ExpectRows(const std::vector<Row>& rows)
    {
        for (const Row& r : rows) {
            // The rows share the same check lines, so without this name a failure would not tell
            // which export it belongs to.
            SCOPED_TRACE(r.name);
            // Cleared before each call, otherwise the count of one below would include the
            // requests of earlier rows.
            sim.ClearRequests(path);
            EXPECT_EQ(r.call(), 0u);
            const auto requests = BusRequests();
            // Has to be an ASSERT, since the lines after it index element 0. On a mismatch it
            // leaves this function, so the remaining rows of the table are not run.
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].setup, Setup(r.in, 0x66, r.value, r.index));
            EXPECT_EQ(requests[0].length, r.length);
            // For a read the data belongs to the answer, which comes from the handler's pattern
            // and not from the table, so there is nothing to compare.
            if (!r.in) {
                EXPECT_EQ(requests[0].data, r.data);
            }
        }
    }

    // The key that ties the handler, the opened handle and the recorded requests to the same
    // simulated device.
    std::string path;
    // Null until OpenHandle runs. Tests that go through Connected leave it null, and TearDown then
    // skips the close.
    HalHandle* dev = nullptr;
    std::unique_ptr<COvikUsbList> list;
    std::unique_ptr<COvikUsb> usb;
    // Guards script and lastError, the two members that the handler shares with the test body.
    std::mutex m;
    // Consumed from the front, one entry per module-bus read. Once it is empty, reads fall back to
    // the 0xA0 pattern.
    std::deque<Answer> script;
    // The code of the latest scripted error, handed out by the 0x4E read.
    uint32_t lastError = 0;
};

// The index in each row is item + bus * 0x2000, so item 1 on bus 1 is 0x2001 and item 0x100 on bus
// 2 is 0x4100. Per-channel sensor items step by 0x100: the pressure item 0x14 of channel 2 on bus
// 1 becomes 0x2214. Temperature items step by 1, so sensor 3 reads item 4, its thermo offset item
// 52.
TEST_F(ModuleBus, EveryExportSendsItsOneRequest)
{
    OpenHandle();
    // These variables only give the read exports somewhere to store a result of the right type.
    // They are shared between rows and overwritten, so their contents mean nothing after the table
    // has run.
    int16_t s16 = 0;
    uint16_t u16 = 0, u16b = 0;
    int32_t s32 = 0, s32b = 0;
    uint32_t u32 = 0, got = 0;
    uint8_t u8 = 0, u8b = 0, buf[3] = {};
    // Three bytes is an odd length on purpose of the rows that use it: it shows up in the short
    // form as 3 << 7 = 0x180, and the payload must arrive unchanged and in order.
    const uint8_t out3[3] = {1, 2, 3};
    int32_t a32[3] = {};
    uint16_t a16[3] = {};
    // Sent as 16-bit values low byte first, so 1, 2, 3 must appear in the request as 01 00 02 00
    // 03 00.
    const uint16_t o16[3] = {1, 2, 3};
    int gotCount = 0;
    // Short commands leave out 0x40 and put command << 8 and length << 7 into value: GetCommand
    // 104 on address 5, channel 1, 3 bytes is 0x6800 + 0x0400 + 0x0180 + 0x20 + 5 = 0x6DA5. The
    // channel exports place the number differently from the axis exports: axis 1 sets 0x0400,
    // while channel 1 sets 0x0800 and channel 2 sets 0x0400, as the GetCommandChannel and
    // SetCommandChannel rows show.
    const std::vector<Row> rows = {
        {"GetMCScalingFactor", [&] { return OvikBus_GetMCScalingFactor(dev, 1, 2, 1, &s32); }, true, 0x8462, 0x2001, 4, {}},
        {"SetMCScalingFactor", [&] { return OvikBus_SetMCScalingFactor(dev, 1, 2, 1, int32_t(0x12345678)); }, false, 0x8442, 0x2001, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetMCScalingFactorEeprom", [&] { return OvikBus_GetMCScalingFactorEeprom(dev, 1, 2, 1, &s32); }, true, 0x0462, 0x2001, 4, {}},
        {"SetMCScalingFactorEeprom", [&] { return OvikBus_SetMCScalingFactorEeprom(dev, 1, 2, 1, int32_t(0x12345678)); }, false, 0x0442, 0x2001, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetMCMaxSpeed", [&] { return OvikBus_GetMCMaxSpeed(dev, 1, 2, 1, &u16); }, true, 0x8462, 0x2002, 2, {}},
        {"SetMCMaxSpeed", [&] { return OvikBus_SetMCMaxSpeed(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x8442, 0x2002, 2, {0x34, 0x12}},
        {"GetMCMaxSpeedEeprom", [&] { return OvikBus_GetMCMaxSpeedEeprom(dev, 1, 2, 1, &u16); }, true, 0x0462, 0x2002, 2, {}},
        {"SetMCMaxSpeedEeprom", [&] { return OvikBus_SetMCMaxSpeedEeprom(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x0442, 0x2002, 2, {0x34, 0x12}},
        {"GetMCMaxTravel", [&] { return OvikBus_GetMCMaxTravel(dev, 1, 2, 1, &s32); }, true, 0x8462, 0x2003, 4, {}},
        {"SetMCMaxTravel", [&] { return OvikBus_SetMCMaxTravel(dev, 1, 2, 1, int32_t(0x12345678)); }, false, 0x8442, 0x2003, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetMCMaxTravelEeprom", [&] { return OvikBus_GetMCMaxTravelEeprom(dev, 1, 2, 1, &s32); }, true, 0x0462, 0x2003, 4, {}},
        {"SetMCMaxTravelEeprom", [&] { return OvikBus_SetMCMaxTravelEeprom(dev, 1, 2, 1, int32_t(0x12345678)); }, false, 0x0442, 0x2003, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetMCMaxTravelShortCommand", [&] { return OvikBus_GetMCMaxTravelShortCommand(dev, 1, 2, 1, &s32); }, true, 0x2622, 0x2000, 4, {}},
        {"SetMCMaxTravelShortCommand", [&] { return OvikBus_SetMCMaxTravelShortCommand(dev, 1, 2, 1, int32_t(0x12345678)); }, false, 0x2602, 0x2000, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetMCCurrent", [&] { return OvikBus_GetMCCurrent(dev, 1, 2, 1, &s16); }, true, 0x8462, 0x2004, 2, {}},
        {"SetMCCurrent", [&] { return OvikBus_SetMCCurrent(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x8442, 0x2004, 2, {0x34, 0x12}},
        {"GetMCCurrentEeprom", [&] { return OvikBus_GetMCCurrentEeprom(dev, 1, 2, 1, &s16); }, true, 0x0462, 0x2004, 2, {}},
        {"SetMCCurrentEeprom", [&] { return OvikBus_SetMCCurrentEeprom(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x0442, 0x2004, 2, {0x34, 0x12}},
        {"GetMCCurrentShortCommand", [&] { return OvikBus_GetMCCurrentShortCommand(dev, 1, 2, 1, &s16); }, true, 0x1D22, 0x2000, 2, {}},
        {"SetMCCurrentShortCommand", [&] { return OvikBus_SetMCCurrentShortCommand(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x1D02, 0x2000, 2, {0x34, 0x12}},
        {"GetMCMaxCurrent", [&] { return OvikBus_GetMCMaxCurrent(dev, 1, 2, 1, &s16); }, true, 0x8462, 0x2005, 2, {}},
        {"SetMCMaxCurrent", [&] { return OvikBus_SetMCMaxCurrent(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x8442, 0x2005, 2, {0x34, 0x12}},
        {"GetMCMaxCurrentEeprom", [&] { return OvikBus_GetMCMaxCurrentEeprom(dev, 1, 2, 1, &s16); }, true, 0x0462, 0x2005, 2, {}},
        {"SetMCMaxCurrentEeprom", [&] { return OvikBus_SetMCMaxCurrentEeprom(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x0442, 0x2005, 2, {0x34, 0x12}},
        {"GetMCRegulatorGain", [&] { return OvikBus_GetMCRegulatorGain(dev, 1, 2, 1, &s16); }, true, 0x8462, 0x2006, 2, {}},
        {"SetMCRegulatorGain", [&] { return OvikBus_SetMCRegulatorGain(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x8442, 0x2006, 2, {0x34, 0x12}},
        {"GetMCRegulatorGainEeprom", [&] { return OvikBus_GetMCRegulatorGainEeprom(dev, 1, 2, 1, &s16); }, true, 0x0462, 0x2006, 2, {}},
        {"SetMCRegulatorGainEeprom", [&] { return OvikBus_SetMCRegulatorGainEeprom(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x0442, 0x2006, 2, {0x34, 0x12}},
        {"GetMCMaxAcceleration", [&] { return OvikBus_GetMCMaxAcceleration(dev, 1, 2, 1, &u16); }, true, 0x8462, 0x2008, 2, {}},
        {"SetMCMaxAcceleration", [&] { return OvikBus_SetMCMaxAcceleration(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x8442, 0x2008, 2, {0x34, 0x12}},
        {"GetMCMaxAccelerationEeprom", [&] { return OvikBus_GetMCMaxAccelerationEeprom(dev, 1, 2, 1, &u16); }, true, 0x0462, 0x2008, 2, {}},
        {"SetMCMaxAccelerationEeprom", [&] { return OvikBus_SetMCMaxAccelerationEeprom(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x0442, 0x2008, 2, {0x34, 0x12}},
        {"GetMCStandbyCurrent", [&] { return OvikBus_GetMCStandbyCurrent(dev, 1, 2, 1, &s16); }, true, 0x8462, 0x2009, 2, {}},
        {"SetMCStandbyCurrent", [&] { return OvikBus_SetMCStandbyCurrent(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x8442, 0x2009, 2, {0x34, 0x12}},
        {"GetMCStandbyCurrentEeprom", [&] { return OvikBus_GetMCStandbyCurrentEeprom(dev, 1, 2, 1, &s16); }, true, 0x0462, 0x2009, 2, {}},
        {"SetMCStandbyCurrentEeprom", [&] { return OvikBus_SetMCStandbyCurrentEeprom(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x0442, 0x2009, 2, {0x34, 0x12}},
        {"GetMCStandbyTime", [&] { return OvikBus_GetMCStandbyTime(dev, 1, 2, 1, &s16); }, true, 0x8462, 0x200A, 2, {}},
        {"SetMCStandbyTime", [&] { return OvikBus_SetMCStandbyTime(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x8442, 0x200A, 2, {0x34, 0x12}},
        {"GetMCStandbyTimeEeprom", [&] { return OvikBus_GetMCStandbyTimeEeprom(dev, 1, 2, 1, &s16); }, true, 0x0462, 0x200A, 2, {}},
        {"SetMCStandbyTimeEeprom", [&] { return OvikBus_SetMCStandbyTimeEeprom(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x0442, 0x200A, 2, {0x34, 0x12}},
        {"GetMCBreakCurrent", [&] { return OvikBus_GetMCBreakCurrent(dev, 1, 2, 1, &s16); }, true, 0x8462, 0x200B, 2, {}},
        {"SetMCBreakCurrent", [&] { return OvikBus_SetMCBreakCurrent(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x8442, 0x200B, 2, {0x34, 0x12}},
        {"GetMCBreakCurrentEeprom", [&] { return OvikBus_GetMCBreakCurrentEeprom(dev, 1, 2, 1, &s16); }, true, 0x0462, 0x200B, 2, {}},
        {"SetMCBreakCurrentEeprom", [&] { return OvikBus_SetMCBreakCurrentEeprom(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x0442, 0x200B, 2, {0x34, 0x12}},
        {"GetMCConfig", [&] { return OvikBus_GetMCConfig(dev, 1, 2, 1, &u16); }, true, 0x8462, 0x200C, 2, {}},
        {"SetMCConfig", [&] { return OvikBus_SetMCConfig(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x8442, 0x200C, 2, {0x34, 0x12}},
        {"GetMCConfigEeprom", [&] { return OvikBus_GetMCConfigEeprom(dev, 1, 2, 1, &u16); }, true, 0x0462, 0x200C, 2, {}},
        {"SetMCConfigEeprom", [&] { return OvikBus_SetMCConfigEeprom(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x0442, 0x200C, 2, {0x34, 0x12}},
        {"GetMCSpeed", [&] { return OvikBus_GetMCSpeed(dev, 1, 2, 1, &s16); }, true, 0x8462, 0x200D, 2, {}},
        {"SetMCSpeed", [&] { return OvikBus_SetMCSpeed(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x8442, 0x200D, 2, {0x34, 0x12}},
        {"GetMCSpeedEeprom", [&] { return OvikBus_GetMCSpeedEeprom(dev, 1, 2, 1, &u16); }, true, 0x0462, 0x200D, 2, {}},
        {"SetMCSpeedEeprom", [&] { return OvikBus_SetMCSpeedEeprom(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x0442, 0x200D, 2, {0x34, 0x12}},
        {"GetMCSpeedShortCommand", [&] { return OvikBus_GetMCSpeedShortCommand(dev, 1, 2, 1, &s16); }, true, 0x0D22, 0x2000, 2, {}},
        {"SetMCSpeedShortCommand", [&] { return OvikBus_SetMCSpeedShortCommand(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x0D02, 0x2000, 2, {0x34, 0x12}},
        {"GetMCAcceleration", [&] { return OvikBus_GetMCAcceleration(dev, 1, 2, 1, &u16); }, true, 0x8462, 0x200E, 2, {}},
        {"SetMCAcceleration", [&] { return OvikBus_SetMCAcceleration(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x8442, 0x200E, 2, {0x34, 0x12}},
        {"GetMCAccelerationEeprom", [&] { return OvikBus_GetMCAccelerationEeprom(dev, 1, 2, 1, &u16); }, true, 0x0462, 0x200E, 2, {}},
        {"SetMCAccelerationEeprom", [&] { return OvikBus_SetMCAccelerationEeprom(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x0442, 0x200E, 2, {0x34, 0x12}},
        {"GetMCAccelerationShortCommand", [&] { return OvikBus_GetMCAccelerationShortCommand(dev, 1, 2, 1, &u16); }, true, 0x1522, 0x2000, 2, {}},
        {"SetMCAccelerationShortCommand", [&] { return OvikBus_SetMCAccelerationShortCommand(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x1502, 0x2000, 2, {0x34, 0x12}},
        {"GetMCReferenceCurrent", [&] { return OvikBus_GetMCReferenceCurrent(dev, 1, 2, 1, &s16); }, true, 0x8462, 0x200F, 2, {}},
        {"SetMCReferenceCurrent", [&] { return OvikBus_SetMCReferenceCurrent(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x8442, 0x200F, 2, {0x34, 0x12}},
        {"GetMCReferenceCurrentEeprom", [&] { return OvikBus_GetMCReferenceCurrentEeprom(dev, 1, 2, 1, &s16); }, true, 0x0462, 0x200F, 2, {}},
        {"SetMCReferenceCurrentEeprom", [&] { return OvikBus_SetMCReferenceCurrentEeprom(dev, 1, 2, 1, int16_t(0x1234)); }, false, 0x0442, 0x200F, 2, {0x34, 0x12}},
        {"GetMCCurrentMode", [&] { return OvikBus_GetMCCurrentMode(dev, 1, 2, 1, &u16); }, true, 0x8462, 0x2010, 2, {}},
        {"SetMCCurrentMode", [&] { return OvikBus_SetMCCurrentMode(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x8442, 0x2010, 2, {0x34, 0x12}},
        {"GetMCCurrentModeEeprom", [&] { return OvikBus_GetMCCurrentModeEeprom(dev, 1, 2, 1, &u16); }, true, 0x0462, 0x2010, 2, {}},
        {"SetMCCurrentModeEeprom", [&] { return OvikBus_SetMCCurrentModeEeprom(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x0442, 0x2010, 2, {0x34, 0x12}},
        {"GetMCCurrentModeShortCommand", [&] { return OvikBus_GetMCCurrentModeShortCommand(dev, 1, 2, 1, &u16); }, true, 0x5D22, 0x2000, 2, {}},
        {"SetMCCurrentModeShortCommand", [&] { return OvikBus_SetMCCurrentModeShortCommand(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x5D02, 0x2000, 2, {0x34, 0x12}},
        {"GetMCAxisRevisionEeprom", [&] { return OvikBus_GetMCAxisRevisionEeprom(dev, 1, 2, 1, &u16); }, true, 0x0462, 0x2011, 2, {}},
        {"SetMCAxisRevisionEeprom", [&] { return OvikBus_SetMCAxisRevisionEeprom(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x0442, 0x2011, 2, {0x34, 0x12}},
        {"GetMCSpeedUnitEeprom", [&] { return OvikBus_GetMCSpeedUnitEeprom(dev, 1, 2, 1, &s32); }, true, 0x0462, 0x2040, 4, {}},
        {"SetMCSpeedUnitEeprom", [&] { return OvikBus_SetMCSpeedUnitEeprom(dev, 1, 2, 1, int32_t(0x12345678)); }, false, 0x0442, 0x2040, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetMCOutputOnOff", [&] { return OvikBus_GetMCOutputOnOff(dev, 1, 2, 1, &u16); }, true, 0x0522, 0x2000, 2, {}},
        {"SetMCOutputOnOff", [&] { return OvikBus_SetMCOutputOnOff(dev, 1, 2, 1, uint16_t(0x1234)); }, false, 0x0502, 0x2000, 2, {0x34, 0x12}},
        {"GetMCCurrentPosition", [&] { return OvikBus_GetMCCurrentPosition(dev, 1, 2, 1, &s32); }, true, 0x2E22, 0x2000, 4, {}},
        {"SetMCCurrentPosition", [&] { return OvikBus_SetMCCurrentPosition(dev, 1, 2, 1, int32_t(0x12345678)); }, false, 0x2E02, 0x2000, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetMCNewPosition", [&] { return OvikBus_GetMCNewPosition(dev, 1, 2, 1, &s32); }, true, 0x3622, 0x2000, 4, {}},
        {"SetMCNewPosition", [&] { return OvikBus_SetMCNewPosition(dev, 1, 2, 1, int32_t(0x12345678)); }, false, 0x3602, 0x2000, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetMCMovement", [&] { return OvikBus_GetMCMovement(dev, 1, 2, 1, &u16); }, true, 0x3D22, 0x2000, 2, {}},
        {"GetMCCurrentSpeed", [&] { return OvikBus_GetMCCurrentSpeed(dev, 1, 2, 1, &s16); }, true, 0x5522, 0x2000, 2, {}},
        {"GetMCPhase", [&] { return OvikBus_GetMCPhase(dev, 1, 2, 1, &u16); }, true, 0x6522, 0x2000, 2, {}},
        {"GetMCPhaseOffset", [&] { return OvikBus_GetMCPhaseOffset(dev, 1, 2, 1, &u16); }, true, 0x6D22, 0x2000, 2, {}},
        {"GetSubChannel", [&] { return OvikBus_GetSubChannel(dev, 1, 2, 1, &u16); }, true, 0x7522, 0x2000, 2, {}},
        {"SetSubChannel", [&] { return OvikBus_SetSubChannel(dev, 1, 2, 1, 0x1234); }, false, 0x7502, 0x2000, 2, {0x34, 0x12}},
        {"StartMCMovement", [&] { return OvikBus_StartMCMovement(dev, 1, 2, 1); }, false, 0x3C02, 0x2000, 0, {}},
        {"StopMCMovement", [&] { return OvikBus_StopMCMovement(dev, 1, 2, 1); }, false, 0x4C02, 0x2000, 0, {}},
        {"SetMCRotation", [&] { return OvikBus_SetMCRotation(dev, 1, 2, 1, 7); }, false, 0x3D02, 0x2000, 2, {0x07, 0x01}},
        {"GetMCReference", [&] { return OvikBus_GetMCReference(dev, 1, 2, 1, &u8, &u8b); }, true, 0x4522, 0x2000, 2, {}},
        {"SetMCReference", [&] { return OvikBus_SetMCReference(dev, 1, 2, 1, 3, 9); }, false, 0x4502, 0x2000, 2, {0x03, 0x09}},
        {"GetVMMaxPositiveCurrent", [&] { return OvikBus_GetVMMaxPositiveCurrent(dev, 0, 4, 1, &s16); }, true, 0x8864, 0x001E, 2, {}},
        {"SetVMMaxPositiveCurrent", [&] { return OvikBus_SetVMMaxPositiveCurrent(dev, 0, 4, 1, 0x1234); }, false, 0x8844, 0x001E, 2, {0x34, 0x12}},
        {"GetVMMaxPositiveCurrentEeprom", [&] { return OvikBus_GetVMMaxPositiveCurrentEeprom(dev, 0, 4, 1, &s16); }, true, 0x0864, 0x001E, 2, {}},
        {"SetVMMaxPositiveCurrentEeprom", [&] { return OvikBus_SetVMMaxPositiveCurrentEeprom(dev, 0, 4, 1, 0x1234); }, false, 0x0844, 0x001E, 2, {0x34, 0x12}},
        {"GetVMMaxNegativeCurrent", [&] { return OvikBus_GetVMMaxNegativeCurrent(dev, 0, 4, 1, &s16); }, true, 0x8864, 0x001F, 2, {}},
        {"SetVMMaxNegativeCurrent", [&] { return OvikBus_SetVMMaxNegativeCurrent(dev, 0, 4, 1, 0x1234); }, false, 0x8844, 0x001F, 2, {0x34, 0x12}},
        {"GetVMMaxNegativeCurrentEeprom", [&] { return OvikBus_GetVMMaxNegativeCurrentEeprom(dev, 0, 4, 1, &s16); }, true, 0x0864, 0x001F, 2, {}},
        {"SetVMMaxNegativeCurrentEeprom", [&] { return OvikBus_SetVMMaxNegativeCurrentEeprom(dev, 0, 4, 1, 0x1234); }, false, 0x0844, 0x001F, 2, {0x34, 0x12}},
        {"GetVMMaxPositiveVoltage", [&] { return OvikBus_GetVMMaxPositiveVoltage(dev, 0, 4, 1, &s16); }, true, 0x8864, 0x0020, 2, {}},
        {"SetVMMaxPositiveVoltage", [&] { return OvikBus_SetVMMaxPositiveVoltage(dev, 0, 4, 1, 0x1234); }, false, 0x8844, 0x0020, 2, {0x34, 0x12}},
        {"GetVMMaxPositiveVoltageEeprom", [&] { return OvikBus_GetVMMaxPositiveVoltageEeprom(dev, 0, 4, 1, &s16); }, true, 0x0864, 0x0020, 2, {}},
        {"SetVMMaxPositiveVoltageEeprom", [&] { return OvikBus_SetVMMaxPositiveVoltageEeprom(dev, 0, 4, 1, 0x1234); }, false, 0x0844, 0x0020, 2, {0x34, 0x12}},
        {"GetVMMaxNegativeVoltage", [&] { return OvikBus_GetVMMaxNegativeVoltage(dev, 0, 4, 1, &s16); }, true, 0x8864, 0x0021, 2, {}},
        {"SetVMMaxNegativeVoltage", [&] { return OvikBus_SetVMMaxNegativeVoltage(dev, 0, 4, 1, 0x1234); }, false, 0x8844, 0x0021, 2, {0x34, 0x12}},
        {"GetVMMaxNegativeVoltageEeprom", [&] { return OvikBus_GetVMMaxNegativeVoltageEeprom(dev, 0, 4, 1, &s16); }, true, 0x0864, 0x0021, 2, {}},
        {"SetVMMaxNegativeVoltageEeprom", [&] { return OvikBus_SetVMMaxNegativeVoltageEeprom(dev, 0, 4, 1, 0x1234); }, false, 0x0844, 0x0021, 2, {0x34, 0x12}},
        {"GetVMOutputOnOff", [&] { return OvikBus_GetVMOutputOnOff(dev, 0, 4, 1, &u16); }, true, 0x0924, 0x0000, 2, {}},
        {"SetVMOutputOnOff", [&] { return OvikBus_SetVMOutputOnOff(dev, 0, 4, 1, 0x1234); }, false, 0x0904, 0x0000, 2, {0x34, 0x12}},
        {"GetVMVoltage", [&] { return OvikBus_GetVMVoltage(dev, 0, 4, 1, &s16); }, true, 0x1924, 0x0000, 2, {}},
        {"SetVMVoltage", [&] { return OvikBus_SetVMVoltage(dev, 0, 4, 1, 0x1234); }, false, 0x1904, 0x0000, 2, {0x34, 0x12}},
        {"GetMode", [&] { return OvikBus_GetMode(dev, 1, 3, &u16); }, true, 0x8063, 0x2000, 2, {}},
        {"SetMode", [&] { return OvikBus_SetMode(dev, 1, 3, 0x1234); }, false, 0x8043, 0x2000, 2, {0x34, 0x12}},
        {"GetModeEeprom", [&] { return OvikBus_GetModeEeprom(dev, 1, 3, &u16); }, true, 0x0063, 0x2000, 2, {}},
        {"SetModeEeprom", [&] { return OvikBus_SetModeEeprom(dev, 1, 3, 0x1234); }, false, 0x0043, 0x2000, 2, {0x34, 0x12}},
        {"GetBusAddress", [&] { return OvikBus_GetBusAddress(dev, 1, 3, &u16); }, true, 0x8063, 0x2007, 2, {}},
        {"SetBusAddress", [&] { return OvikBus_SetBusAddress(dev, 1, 3, 0x1234); }, false, 0x8043, 0x2007, 2, {0x34, 0x12}},
        {"GetBusAddressEeprom", [&] { return OvikBus_GetBusAddressEeprom(dev, 1, 3, &u16); }, true, 0x0063, 0x2007, 2, {}},
        {"SetBusAddressEeprom", [&] { return OvikBus_SetBusAddressEeprom(dev, 1, 3, 0x1234); }, false, 0x0043, 0x2007, 2, {0x34, 0x12}},
        {"GetHWRevisionEeprom", [&] { return OvikBus_GetHWRevisionEeprom(dev, 1, 3, &u16); }, true, 0x0063, 0x2012, 2, {}},
        {"SetHWRevisionEeprom", [&] { return OvikBus_SetHWRevisionEeprom(dev, 1, 3, 0x1234); }, false, 0x0043, 0x2012, 2, {0x34, 0x12}},
        {"GetParameter", [&] { return OvikBus_GetParameter(dev, 0x100, 2, 5, 3, buf, 3); }, true, 0x8C65, 0x4100, 3, {}},
        {"SetParameter", [&] { return OvikBus_SetParameter(dev, 0x100, 2, 5, 3, out3, 3); }, false, 0x8C45, 0x4100, 3, {0x01, 0x02, 0x03}},
        {"GetParameterEeprom", [&] { return OvikBus_GetParameterEeprom(dev, 0x100, 2, 5, 3, buf, 3); }, true, 0x0C65, 0x4100, 3, {}},
        {"SetParameterEeprom", [&] { return OvikBus_SetParameterEeprom(dev, 0x100, 2, 5, 3, out3, 3); }, false, 0x0C45, 0x4100, 3, {0x01, 0x02, 0x03}},
        {"GetTempSensor", [&] { return OvikBus_GetTempSensor(dev, 0x100, 2, 5, 3, buf, 3); }, true, 0x2C65, 0x4100, 3, {}},
        {"SetTempSensor", [&] { return OvikBus_SetTempSensor(dev, 0x100, 2, 5, 3, out3, 3); }, false, 0x2C45, 0x4100, 3, {0x01, 0x02, 0x03}},
        {"GetExtension", [&] { return OvikBus_GetExtension(dev, 0x100, 2, 5, 3, buf, 3); }, true, 0x3C65, 0x4100, 3, {}},
        {"SetExtension", [&] { return OvikBus_SetExtension(dev, 0x100, 2, 5, 3, out3, 3); }, false, 0x3C45, 0x4100, 3, {0x01, 0x02, 0x03}},
        {"GetSensor", [&] { return OvikBus_GetSensor(dev, 0x100, 2, 5, 3, buf, 3, &got); }, true, 0x1C65, 0x4100, 3, {}},
        {"SetSensor", [&] { return OvikBus_SetSensor(dev, 0x100, 2, 5, 3, out3, 3); }, false, 0x1C45, 0x4100, 3, {0x01, 0x02, 0x03}},
        {"GetXELORExtension", [&] { return OvikBus_GetXELORExtension(dev, 0x100, 2, 5, 3, buf, 3, &got); }, true, 0x4C65, 0x4100, 3, {}},
        {"SetXELORExtension", [&] { return OvikBus_SetXELORExtension(dev, 0x100, 2, 5, 3, out3, 3); }, false, 0x4C45, 0x4100, 3, {0x01, 0x02, 0x03}},
        {"GetUsb", [&] { return OvikBus_GetUsb(dev, 0x30, 0x100, 2, 5, 3, buf, 3, &got); }, true, 0x3C65, 0x4100, 3, {}},
        {"SetUsb", [&] { return OvikBus_SetUsb(dev, 0x40, 0x100, 2, 5, 3, out3, 3); }, false, 0x4C45, 0x4100, 3, {0x01, 0x02, 0x03}},
        {"GetParameterChannel", [&] { return OvikBus_GetParameterChannel(dev, 0x100, 2, 5, 1, buf, 3); }, true, 0x8865, 0x4100, 3, {}},
        {"SetParameterChannel", [&] { return OvikBus_SetParameterChannel(dev, 0x100, 2, 5, 1, out3, 3); }, false, 0x8845, 0x4100, 3, {0x01, 0x02, 0x03}},
        {"GetParameterEepromChannel", [&] { return OvikBus_GetParameterEepromChannel(dev, 0x100, 2, 5, 1, buf, 3); }, true, 0x0865, 0x4100, 3, {}},
        {"SetParameterEepromChannel", [&] { return OvikBus_SetParameterEepromChannel(dev, 0x100, 2, 5, 1, out3, 3); }, false, 0x0845, 0x4100, 3, {0x01, 0x02, 0x03}},
        {"GetCommand", [&] { return OvikBus_GetCommand(dev, 104, 2, 5, 1, buf, 3); }, true, 0x6DA5, 0x4000, 3, {}},
        {"SetCommand", [&] { return OvikBus_SetCommand(dev, 112, 2, 5, 3, out3, 3); }, false, 0x7D85, 0x4000, 3, {0x01, 0x02, 0x03}},
        {"GetCommandChannel", [&] { return OvikBus_GetCommandChannel(dev, 16, 2, 5, 2, buf, 3); }, true, 0x15A5, 0x4000, 3, {}},
        {"SetCommandChannel", [&] { return OvikBus_SetCommandChannel(dev, 16, 2, 5, 1, out3, 3); }, false, 0x1985, 0x4000, 3, {0x01, 0x02, 0x03}},
        {"GetSensorMinimalThreshold", [&] { return OvikBus_GetSensorMinimalThreshold(dev, 1, 6, &u16); }, true, 0x1066, 0x2001, 2, {}},
        {"SetSensorMinimalThreshold", [&] { return OvikBus_SetSensorMinimalThreshold(dev, 1, 6, uint16_t(0x1234)); }, false, 0x1046, 0x2001, 2, {0x34, 0x12}},
        {"GetSensorDetectionThreshold", [&] { return OvikBus_GetSensorDetectionThreshold(dev, 1, 6, &u16); }, true, 0x1066, 0x2002, 2, {}},
        {"SetSensorDetectionThreshold", [&] { return OvikBus_SetSensorDetectionThreshold(dev, 1, 6, uint16_t(0x1234)); }, false, 0x1046, 0x2002, 2, {0x34, 0x12}},
        {"GetSensorLatency", [&] { return OvikBus_GetSensorLatency(dev, 1, 6, &u16); }, true, 0x1066, 0x2003, 2, {}},
        {"SetSensorLatency", [&] { return OvikBus_SetSensorLatency(dev, 1, 6, uint16_t(0x1234)); }, false, 0x1046, 0x2003, 2, {0x34, 0x12}},
        {"GetSensorBubbleStatus", [&] { return OvikBus_GetSensorBubbleStatus(dev, 1, 6, &u16); }, true, 0x1066, 0x200A, 2, {}},
        {"GetSensorLatencyCounter", [&] { return OvikBus_GetSensorLatencyCounter(dev, 1, 6, &u16); }, true, 0x1066, 0x200B, 2, {}},
        {"GetSensorDetectorValue", [&] { return OvikBus_GetSensorDetectorValue(dev, 1, 6, &u16); }, true, 0x1066, 0x200D, 2, {}},
        {"GetSensor4ADCMode", [&] { return OvikBus_GetSensor4ADCMode(dev, 1, 6, &s32); }, true, 0x1066, 0x2020, 4, {}},
        {"SetSensor4ADCMode", [&] { return OvikBus_SetSensor4ADCMode(dev, 1, 6, int32_t(0x12345678)); }, false, 0x1046, 0x2020, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetSensor4ADCSnarelAverageShift", [&] { return OvikBus_GetSensor4ADCSnarelAverageShift(dev, 1, 6, &u32); }, true, 0x1066, 0x2022, 4, {}},
        {"SetSensor4ADCSnarelAverageShift", [&] { return OvikBus_SetSensor4ADCSnarelAverageShift(dev, 1, 6, uint32_t(0x12345678)); }, false, 0x1046, 0x2022, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetSensor2DigitalInput", [&] { return OvikBus_GetSensor2DigitalInput(dev, 1, 6, &u16); }, true, 0x1066, 0x2024, 2, {}},
        {"GetSensorSamplePeriode", [&] { return OvikBus_GetSensorSamplePeriode(dev, 1, 6, &u16); }, true, 0x1066, 0x203C, 2, {}},
        {"SetSensorSamplePeriode", [&] { return OvikBus_SetSensorSamplePeriode(dev, 1, 6, uint16_t(0x1234)); }, false, 0x1046, 0x203C, 2, {0x34, 0x12}},
        {"GetSensorSyncState", [&] { return OvikBus_GetSensorSyncState(dev, 1, 6, &u16); }, true, 0x1066, 0x203D, 2, {}},
        {"Snarel_GetDacAmplitude", [&] { return OvikBus_Snarel_GetDacAmplitude(dev, 1, 6, &u16); }, true, 0x1066, 0x2046, 2, {}},
        {"Snarel_SetDacAmplitude", [&] { return OvikBus_Snarel_SetDacAmplitude(dev, 1, 6, uint16_t(0x1234)); }, false, 0x1046, 0x2046, 2, {0x34, 0x12}},
        {"Snarel_GetDacOffset", [&] { return OvikBus_Snarel_GetDacOffset(dev, 1, 6, &s16); }, true, 0x1066, 0x2047, 2, {}},
        {"Snarel_SetDacOffset", [&] { return OvikBus_Snarel_SetDacOffset(dev, 1, 6, int16_t(0x1234)); }, false, 0x1046, 0x2047, 2, {0x34, 0x12}},
        {"Snarel_GetAdcMean", [&] { return OvikBus_Snarel_GetAdcMean(dev, 1, 6, &s32); }, true, 0x1066, 0x2048, 4, {}},
        {"Snarel_GetAdcValue", [&] { return OvikBus_Snarel_GetAdcValue(dev, 1, 6, &s32); }, true, 0x1066, 0x2049, 4, {}},
        {"Snarel_GetAdcValueH", [&] { return OvikBus_Snarel_GetAdcValueH(dev, 1, 6, &s32); }, true, 0x1066, 0x204A, 4, {}},
        {"Snarel_GetAdcValueL", [&] { return OvikBus_Snarel_GetAdcValueL(dev, 1, 6, &s32); }, true, 0x1066, 0x204B, 4, {}},
        {"Snarel_GetPwmEnable", [&] { return OvikBus_Snarel_GetPwmEnable(dev, 1, 6, &u16); }, true, 0x1066, 0x204C, 2, {}},
        {"Snarel_SetPwmEnable", [&] { return OvikBus_Snarel_SetPwmEnable(dev, 1, 6, uint16_t(0x1234)); }, false, 0x1046, 0x204C, 2, {0x34, 0x12}},
        {"Snarel_GetDacEnable", [&] { return OvikBus_Snarel_GetDacEnable(dev, 1, 6, &u16); }, true, 0x1066, 0x204D, 2, {}},
        {"Snarel_SetDacEnable", [&] { return OvikBus_Snarel_SetDacEnable(dev, 1, 6, uint16_t(0x1234)); }, false, 0x1046, 0x204D, 2, {0x34, 0x12}},
        {"TactSwitch_GetState", [&] { return OvikBus_TactSwitch_GetState(dev, 1, 6, &s32); }, true, 0x1066, 0x205A, 4, {}},
        {"TactSwitch_SetDisplay", [&] { return OvikBus_TactSwitch_SetDisplay(dev, 1, 6, int32_t(0x12345678)); }, false, 0x1046, 0x205B, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetSensorPressure", [&] { return OvikBus_GetSensorPressure(dev, 1, 6, 2, &s32); }, true, 0x1066, 0x2214, 4, {}},
        {"GetSensorSollPressure", [&] { return OvikBus_GetSensorSollPressure(dev, 1, 6, 2, &s32); }, true, 0x1066, 0x2216, 4, {}},
        {"SetSensorSollPressure", [&] { return OvikBus_SetSensorSollPressure(dev, 1, 6, 2, int32_t(0x12345678)); }, false, 0x1046, 0x2216, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetSensorRegulatorOnOff", [&] { return OvikBus_GetSensorRegulatorOnOff(dev, 1, 6, 2, &u8); }, true, 0x1066, 0x2217, 1, {}},
        {"SetSensorRegulatorOnOff", [&] { return OvikBus_SetSensorRegulatorOnOff(dev, 1, 6, 2, uint8_t(0x5A)); }, false, 0x1046, 0x2217, 1, {0x5A}},
        {"GetSensorRegulatorFactor", [&] { return OvikBus_GetSensorRegulatorFactor(dev, 1, 6, 2, &s32); }, true, 0x1066, 0x2218, 4, {}},
        {"SetSensorRegulatorFactor", [&] { return OvikBus_SetSensorRegulatorFactor(dev, 1, 6, 2, int32_t(0x12345678)); }, false, 0x1046, 0x2218, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetSensorPressureOffset", [&] { return OvikBus_GetSensorPressureOffset(dev, 1, 6, 2, &s32); }, true, 0x1066, 0x2219, 4, {}},
        {"GetSensorRegulatorStatus", [&] { return OvikBus_GetSensorRegulatorStatus(dev, 1, 6, 2, &u32); }, true, 0x1066, 0x221A, 4, {}},
        {"GetSensorRotatePump", [&] { return OvikBus_GetSensorRotatePump(dev, 1, 6, 2, &s16); }, true, 0x1066, 0x221B, 2, {}},
        {"SetSensorRotatePump", [&] { return OvikBus_SetSensorRotatePump(dev, 1, 6, 2, int16_t(0x1234)); }, false, 0x1046, 0x221B, 2, {0x34, 0x12}},
        {"SetSensorPressureOffset", [&] { return OvikBus_SetSensorPressureOffset(dev, 1, 6, 2); }, false, 0x1046, 0x2219, 0, {}},
        {"GetSensorMovePump", [&] { return OvikBus_GetSensorMovePump(dev, 1, 6, 1, &u16, &s32); }, true, 0x1066, 0x211C, 8, {}},
        {"SetSensorMovePump", [&] { return OvikBus_SetSensorMovePump(dev, 1, 6, 1, 0x1234, -1); }, false, 0x1046, 0x211C, 8, {0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"GetSensorRegulationTimeouts", [&] { return OvikBus_GetSensorRegulationTimeouts(dev, 1, 6, &u16, &u16b); }, true, 0x1066, 0x201D, 4, {}},
        {"SetSensorRegulationTimeouts", [&] { return OvikBus_SetSensorRegulationTimeouts(dev, 1, 6, 0x1234, 0xABCD); }, false, 0x1046, 0x201D, 4, {0x34, 0x12, 0xCD, 0xAB}},
        {"GetSensorPiezoState", [&] { return OvikBus_GetSensorPiezoState(dev, 1, 6, &s32, &s32b); }, true, 0x1066, 0x2029, 8, {}},
        {"SetSensorPiezoState", [&] { return OvikBus_SetSensorPiezoState(dev, 1, 6, -2); }, false, 0x1046, 0x2029, 4, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"SensorStartSync", [&] { return OvikBus_SensorStartSync(dev, 1, 6); }, false, 0x1046, 0x203D, 0, {}},
        {"GetSensorPressureArray", [&] { return OvikBus_GetSensorPressureArray(dev, 1, 6, a32, 3, &gotCount); }, true, 0x1066, 0x2014, 12, {}},
        {"GetSensorPressureOffsetArray", [&] { return OvikBus_GetSensorPressureOffsetArray(dev, 1, 6, a16, 3, &gotCount); }, true, 0x1066, 0x2019, 6, {}},
        {"GetSensor4ADC", [&] { return OvikBus_GetSensor4ADC(dev, 1, 6, a32, 3, &gotCount); }, true, 0x1066, 0x201E, 12, {}},
        {"GetSensor4DAC", [&] { return OvikBus_GetSensor4DAC(dev, 1, 6, a16, 3, &gotCount); }, true, 0x1066, 0x201F, 6, {}},
        {"GetSensor4ADCAverage", [&] { return OvikBus_GetSensor4ADCAverage(dev, 1, 6, a32, 3, &gotCount); }, true, 0x1066, 0x2021, 12, {}},
        {"GetSensor2AnalogInput", [&] { return OvikBus_GetSensor2AnalogInput(dev, 1, 6, a16, 3, &gotCount); }, true, 0x1066, 0x2023, 6, {}},
        {"GetSensorADCs", [&] { return OvikBus_GetSensorADCs(dev, 1, 6, a16, 3, &gotCount); }, true, 0x1066, 0x2028, 6, {}},
        {"SetSensor4DAC", [&] { return OvikBus_SetSensor4DAC(dev, 1, 6, o16, 3); }, false, 0x1046, 0x201F, 6, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00}},
        {"GetSensorDACs", [&] { return OvikBus_GetSensorDACs(dev, 1, 6, 4, a16, 3, &gotCount); }, true, 0x1066, 0x2036, 6, {}},
        {"SetSensorDACs", [&] { return OvikBus_SetSensorDACs(dev, 1, 6, 4, o16, 3); }, false, 0x1046, 0x2036, 6, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00}},
        {"GetTempSensorTemperatur", [&] { return OvikBus_GetTempSensorTemperatur(dev, 0, 7, 3, &s16); }, true, 0x2067, 0x0004, 2, {}},
        {"GetTempSensorNanoVoltsPerKelvin", [&] { return OvikBus_GetTempSensorNanoVoltsPerKelvin(dev, 0, 7, &s32); }, true, 0x2067, 0x0010, 4, {}},
        {"SetTempSensorNanoVoltsPerKelvin", [&] { return OvikBus_SetTempSensorNanoVoltsPerKelvin(dev, 0, 7, 0x12345678); }, false, 0x2047, 0x0010, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetTempSensorThermoVoltage", [&] { return OvikBus_GetTempSensorThermoVoltage(dev, 0, 7, 3, &s16); }, true, 0x2067, 0x0014, 2, {}},
        {"GetTempSensorThermoTemp", [&] { return OvikBus_GetTempSensorThermoTemp(dev, 0, 7, 3, &s16); }, true, 0x2067, 0x0024, 2, {}},
        {"GetTempSensorOffset", [&] { return OvikBus_GetTempSensorOffset(dev, 0, 7, 3, &s16); }, true, 0x2067, 0x0034, 2, {}},
        {"SetTempSensorOffset", [&] { return OvikBus_SetTempSensorOffset(dev, 0, 7, 3, -3); }, false, 0x2047, 0x0034, 2, {0xFD, 0xFF}},
        {"GetExtensionLEDSwitch", [&] { return OvikBus_GetExtensionLEDSwitch(dev, 0, 7, &u16); }, true, 0x3067, 0x0001, 2, {}},
        {"SetExtensionLEDSwitch", [&] { return OvikBus_SetExtensionLEDSwitch(dev, 0, 7, 0x1234); }, false, 0x3047, 0x0001, 2, {0x34, 0x12}},
        {"GetXELORExtensionValves", [&] { return OvikBus_GetXELORExtensionValves(dev, 0, 7, &u32); }, true, 0x4067, 0x0001, 4, {}},
        {"SetXELORExtensionValves", [&] { return OvikBus_SetXELORExtensionValves(dev, 0, 7, 0x12345678); }, false, 0x4047, 0x0001, 4, {0x78, 0x56, 0x34, 0x12}},
        {"GetXELORExtensionDIO", [&] { return OvikBus_GetXELORExtensionDIO(dev, 0, 7, &u16); }, true, 0x4067, 0x0003, 2, {}},
        {"SetXELORExtensionDIO", [&] { return OvikBus_SetXELORExtensionDIO(dev, 0, 7, 0x1234); }, false, 0x4047, 0x0003, 2, {0x34, 0x12}},
        {"GetXELORExtensionSingleHeater", [&] { return OvikBus_GetXELORExtensionSingleHeater(dev, 0, 7, 2, &u16); }, true, 0x4067, 0x0007, 2, {}},
        {"SetXELORExtensionSingleHeater", [&] { return OvikBus_SetXELORExtensionSingleHeater(dev, 0, 7, 2, 0x1234); }, false, 0x4047, 0x0007, 2, {0x34, 0x12}},
    };
    // Runs while the variables captured by the lambdas are still in scope. The device answers with
    // the default pattern, so no script is needed.
    ExpectRows(rows);

    // Worked requests of the module documentation, at their own addresses.
    const std::vector<Row> worked = {
        {"mode of module 3 on bus 1", [&] { return OvikBus_GetMode(dev, 1, 3, &u16); }, true, 0x8063, 0x2000, 2, {}},
        {"stored mode written", [&] { return OvikBus_SetModeEeprom(dev, 1, 3, 0x0102); }, false, 0x0043, 0x2000, 2,
         {0x02, 0x01}},
        {"motor speed", [&] { return OvikBus_GetMCSpeed(dev, 1, 2, 1, &s16); }, true, 0x8462, 0x200D, 2, {}},
        {"start movement", [&] { return OvikBus_StartMCMovement(dev, 0, 1, 1); }, false, 0x3C01, 0, 0, {}},
        {"stop movement", [&] { return OvikBus_StopMCMovement(dev, 0, 1, 1); }, false, 0x4C01, 0, 0, {}},
        {"rotation", [&] { return OvikBus_SetMCRotation(dev, 1, 2, 0, 1); }, false, 0x3902, 0x2000, 2, {0x01, 0x01}},
        {"current position", [&] { return OvikBus_GetMCCurrentPosition(dev, 0, 2, 0, &s32); }, true, 0x2A22, 0, 4, {}},
        {"output on", [&] { return OvikBus_SetMCOutputOnOff(dev, 0, 2, 0, 1); }, false, 0x0102, 0, 2, {0x01, 0x00}},
        {"pressure of channel 2", [&] { return OvikBus_GetSensorPressure(dev, 0, 5, 2, &s32); }, true, 0x1065,
         0x0214, 4, {}},
        {"move pump", [&] { return OvikBus_SetSensorMovePump(dev, 0, 5, 0, 0x1234, -1); }, false, 0x1045, 28, 8,
         {0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"regulator on", [&] { return OvikBus_SetSensorRegulatorOnOff(dev, 0, 5, 0, 1); }, false, 0x1045, 23, 1,
         {0x01}},
        {"regulator read", [&] { return OvikBus_GetSensorRegulatorOnOff(dev, 0, 5, 0, &u8); }, true, 0x1065, 23, 1,
         {}},
        {"VM voltage", [&] { return OvikBus_SetVMVoltage(dev, 0, 4, 1, 0x0102); }, false, 0x1904, 0, 2,
         {0x02, 0x01}},
        {"VM max negative voltage", [&] { return OvikBus_GetVMMaxNegativeVoltage(dev, 0, 4, 1, &s16); }, true, 0x8864,
         0x0021, 2, {}},
        {"VM max negative voltage set", [&] { return OvikBus_SetVMMaxNegativeVoltage(dev, 0, 4, 1, 0); }, false,
         0x8844, 0x0021, 2, {0x00, 0x00}},
        {"thermo offset of sensor 3", [&] { return OvikBus_GetTempSensorOffset(dev, 0, 1, 3, &s16); }, true, 0x2061,
         52, 2, {}},
        {"heater 2", [&] { return OvikBus_GetXELORExtensionSingleHeater(dev, 0, 1, 2, &u16); }, true, 0x4061, 7, 2,
         {}},
        {"temperature of sensor 15 is the sensitivity item",
         [&] { return OvikBus_GetTempSensorTemperatur(dev, 0, 1, 15, &s16); }, true, 0x2061, 16, 2, {}},
    };
    // This second table moves to other addresses, axes and buses, where a fixed offset that
    // happened to fit the first table would show. Rotation on axis 0 is 0x3902 against 0x3D02 on
    // axis 1. Temperature of sensor 15 lands on item 1 + 15 = 16, the same item as the
    // nanovolts-per-kelvin value, and is still sent.
    ExpectRows(worked);
    (void)u8b;
    (void)s32b;
    (void)u16b;
}

// Addressing that would spill into a neighbouring field, and buffers that do
// not match their length, are refused and nothing reaches the device.
TEST_F(ModuleBus, RefusesWhatWouldReachAnotherOperation)
{
    // A working handle is opened first so that the refusals come from the arguments. The last case
    // passes nullptr in its place to cover the missing device.
    OpenHandle();
    uint16_t u16 = 0;
    int16_t s16 = 0;
    int32_t s32 = 0;
    uint8_t buf[8] = {};
    uint16_t a16[4] = {};
    // Starts at a value that is no valid count. Where a case passes its address, the refusal is
    // judged by status and by the empty request list, not by this variable.
    int got = -1;
    // The limits follow from the field widths. Bus 8 would need 8 * 0x2000 = 0x10000, past 16
    // bits; address 32 is the read bit 0x20; axis 4 << 10 is 0x1000, inside the kind; item 8192 is
    // bus 1. Added offsets count too: channel 32 gives 32 * 256 + 20 = 8212, block 8142 gives 8142
    // + 50 = 8192, sensor index -34 gives 33 - 34 = -1.
    const struct {
        const char* name;
        // In the short form, 8 bytes would be 8 << 7 = 0x0400 and command 4 would be 4 << 8 =
        // 0x0400, both on top of the axis bits. A command with bit 3 set already occupies 0x0800,
        // which axes 2 and 3 also use. That is why the speed and stop commands are refused there,
        // though axis 3 is valid for the long form.
        std::function<uint32_t()> call;
        // kOutOfRange stands for a number that does not fit its field, kInvalid for pointers and
        // lengths that do not belong together, such as a buffer with length 0 or a length with a
        // null buffer.
        uint32_t status;
    } cases[] = {
        {"bus 8", [&] { return OvikBus_GetMode(dev, 8, 3, &u16); }, kOutOfRange},
        {"address 32 (would be a read)", [&] { return OvikBus_SetMode(dev, 0, 32, 1); }, kOutOfRange},
        {"address 64 (would be the short form)", [&] { return OvikBus_SetMCSpeed(dev, 0, 64, 0, 1); }, kOutOfRange},
        {"axis 4", [&] { return OvikBus_GetMCSpeed(dev, 0, 1, 4, &s16); }, kOutOfRange},
        {"item 8192 (another bus)", [&] { return OvikBus_GetParameter(dev, 8192, 0, 1, 0, buf, 2); }, kOutOfRange},
        {"channel pushes the item past 8191", [&] { return OvikBus_GetSensorPressure(dev, 0, 1, 32, &s32); },
         kOutOfRange},
        {"pump pushes the item past 8191",
         [&] { return OvikBus_SetSensorMovePump(dev, 0, 1, 40, 1, 1); }, kOutOfRange},
        {"block pushes the item past 8191",
         [&] { return OvikBus_GetSensorDACs(dev, 0, 1, 8142, a16, 2, &got); }, kOutOfRange},
        {"negative sensor index", [&] { return OvikBus_GetTempSensorThermoTemp(dev, 0, 1, -34, &s16); }, kOutOfRange},
        {"sensor index past 8191", [&] { return OvikBus_GetTempSensorOffset(dev, 0, 1, 8143, &s16); }, kOutOfRange},
        {"short payload of 8 bytes", [&] { return OvikBus_SetCommand(dev, 0, 0, 1, 0, buf, 8); }, kOutOfRange},
        {"command 4", [&] { return OvikBus_SetCommand(dev, 4, 0, 1, 0, nullptr, 0); }, kOutOfRange},
        {"command 120", [&] { return OvikBus_GetCommand(dev, 120, 0, 1, 0, buf, 2); }, kOutOfRange},
        {"bit-3 command on axis 2", [&] { return OvikBus_SetMCSpeedShortCommand(dev, 0, 1, 2, 5); }, kOutOfRange},
        {"bit-3 command on axis 3", [&] { return OvikBus_StopMCMovement(dev, 0, 1, 3); }, kOutOfRange},
        {"channel 4", [&] { return OvikBus_SetVMVoltage(dev, 0, 1, 4, 1); }, kOutOfRange},
        {"kind with a low nibble", [&] { return OvikBus_GetUsb(dev, 0x81, 0, 0, 1, 0, buf, 2, nullptr); },
         kOutOfRange},
        {"buffer without length", [&] { return OvikBus_GetParameter(dev, 1, 0, 1, 0, buf, 0); }, kInvalid},
        {"length without buffer", [&] { return OvikBus_SetSensor(dev, 1, 0, 1, 0, nullptr, 2); }, kInvalid},
        {"negative length", [&] { return OvikBus_GetUsb(dev, 0x80, 1, 0, 1, 0, buf, -1, nullptr); }, kInvalid},
        {"negative count", [&] { return OvikBus_GetSensorADCs(dev, 0, 1, a16, -1, &got); }, kInvalid},
        {"count beyond 32 bits of bytes", [&] { return OvikBus_GetSensorADCs(dev, 0, 1, a16, INT_MAX, &got); },
         kInvalid},
        {"array without count pointer", [&] { return OvikBus_GetSensorADCs(dev, 0, 1, a16, 2, nullptr); }, kInvalid},
        {"null result", [&] { return OvikBus_GetMCPhase(dev, 0, 1, 0, nullptr); }, kInvalid},
        {"no device", [&] { return OvikBus_GetMode(nullptr, 0, 1, &u16); }, kInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearRequests(path);
        EXPECT_EQ(c.call(), c.status);
        // The status alone is not enough: a call could send its request first and report the error
        // afterwards. The empty list shows that the check comes before the transfer.
        EXPECT_TRUE(BusRequests().empty());
    }
    // The largest valid fields still go out exactly.
    sim.ClearRequests(path);
    // All fields are at their maximum at once: value is 0x8000 + (3 << 10) + 0x40 + 0x20 + 31 =
    // 0x8C7F and index is 8191 + 7 * 8192 = 0xFFFF. A limit set one too low anywhere would refuse
    // this call.
    EXPECT_EQ(OvikBus_GetParameter(dev, 8191, 7, 31, 3, buf, 2), 0u);
    // Stops the test if nothing was sent, because the next line reads element 0.
    ASSERT_EQ(BusRequests().size(), 1u);
    EXPECT_EQ(BusRequests()[0].setup, Setup(true, 0x66, 0x8C7F, 0xFFFF));
}

// Each case scripts one raw answer and checks the value the class makes of it, which covers sign,
// width and byte position. The request tables leave these open because they ignore what was read.
TEST_F(ModuleBus, ClassesDecodeTheModulesAnswers)
{
    COvikUsb& owner = Connected();
    // The three family objects use the same connected device through the owner pointer and have no
    // connection of their own. They draw on a single script, so the answers must be queued in the
    // order of the calls.
    COvikBus_MotorControl motor(&owner);
    COvikBus_Sensor sensor(&owner);
    COvikBus_TempSensor temp(&owner);

    // The on/off state is any bit of the 16-bit word, not just its low byte: 00 01 counts as on
    // just as 01 00 does.
    for (const auto& answer : {std::vector<uint8_t>{0x00, 0x01}, std::vector<uint8_t>{0x01, 0x00}}) {
        Script({{0, answer}});
        EXPECT_TRUE(motor.GetMCOutputOnOff(0, 1, 0));
    }
    Script({{0, {0x00, 0x00}}});
    EXPECT_FALSE(motor.GetMCOutputOnOff(0, 1, 0));

    // The second byte is the return value and the first goes to the out parameter, so 03 01 gives
    // 1 and byte0 = 3. The order matches SetMCReference, which sends its arguments 3 and 9 as 03
    // 09.
    Script({{0, {0x03, 0x01}}});
    uint8_t byte0 = 0;
    EXPECT_EQ(motor.GetMCReference(0, 1, 0, byte0), 1);
    EXPECT_EQ(byte0, 3);

    // Four bytes, low byte first, taken as a signed number: FE FF FF FF is 0xFFFFFFFE, that is -2.
    Script({{0, {0xFE, 0xFF, 0xFF, 0xFF}}});
    EXPECT_EQ(motor.GetMCCurrentPosition(0, 2, 0), -2);
    Script({{0, {0xFF, 0xFF}}});
    EXPECT_EQ(int(motor.GetMCCurrentMode(0, 2, 0)), 0xFFFF); // zero-extended
    // The same two bytes FF FF are decoded by the type of each value: the running speed is signed
    // and gives -1, the stored speed is unsigned and gives 65535. The exports in the table take
    // int16_t and uint16_t accordingly.
    Script({{0, {0xFF, 0xFF}}});
    EXPECT_EQ(motor.GetMCSpeed(0, 2, 0), -1);
    Script({{0, {0xFF, 0xFF}}});
    EXPECT_EQ(motor.GetMCSpeedEeprom(0, 2, 0), 0xFFFF);

    // Arrays report the elements in the bytes received.
    const std::vector<uint8_t> six = {1, 0, 2, 0, 3, 0};
    uint16_t a16[8] = {};
    int32_t a32[4] = {};
    // Starts at -1 so that a count which is never stored cannot pass for a result.
    int received = -1;
    Script({{0, six}});
    // Room for 8 values asks for 16 bytes, but the module sends 6. The count must follow the
    // answer, 6 / 2 = 3, and not the size of the array.
    sensor.GetADCs(0, 1, a16, 8, received);
    EXPECT_EQ(received, 3);
    EXPECT_EQ(a16[2], 3);
    Script({{0, six}});
    // With 32-bit elements the same 6 bytes hold one whole value; the 2 bytes left over are not
    // counted. 01 00 02 00 becomes 0x00020001.
    sensor.GetPressure(0, 1, a32, 4, received);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(a32[0], 0x00020001);

    // The 16-bit pump value is at offset 0 and the 32-bit step count at offset 4. The filler 99 99
    // between them would turn the pump value into something else if it were read as 32 bits.
    Script({{0, {0x34, 0x12, 0x99, 0x99, 0xFF, 0xFF, 0xFF, 0xFF}}});
    uint16_t pumpValue = 0;
    int steps = 0;
    sensor.GetMovePump(0, 1, 0, pumpValue, steps);
    EXPECT_EQ(pumpValue, 0x1234);
    EXPECT_EQ(steps, -1);
    Script({{0, {0x01, 0x00, 0x02, 0x00}}});
    uint16_t first = 0, second = 0;
    sensor.GetRegulationTimeouts(0, 1, first, second);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    // The two-argument temperature is sensor 0, item 1.
    sim.ClearRequests(path);
    // The two calls are arguments of one comparison, whose order of evaluation C++ leaves open, so
    // both get the same answer. Equal results alone would prove little; the two recorded requests
    // compared below are the real check.
    Script({{0, {0x10, 0x00}}, {0, {0x10, 0x00}}});
    EXPECT_EQ(temp.GetTemperatur(0, 1), temp.GetTemperatur(0, 1, 0));
    const auto requests = BusRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].setup, requests[1].setup);
    // Both overloads must read item 1 on bus 0: 0x2000 + 0x40 + 0x20 + address 1 = 0x2061, and
    // index 1 for sensor 0.
    EXPECT_EQ(requests[0].setup, Setup(true, 0x66, 0x2061, 1));
}

// Covers how GetADCsLoop gathers values over several reads: waiting, normal end, full array,
// nothing to do, empty answer, giving up, and a foreign error. The script decides each case, and
// the recorded requests and sleeps show what the loop did.
TEST_F(ModuleBus, AdcLoopWaitsOnTheClockAndKeepsToTheArray)
{
    // Records the sleeps asked for, so the waits can be checked as a list and the case with the
    // wait limit needs no real time.
    platform::VirtualDeviceClock clock;
    // Installed before the loop runs, and taken out again before this function ends, because clock
    // is a local and the installed pointer must not outlive it.
    family::InstallClock(&clock);
    COvikUsb& owner = Connected();
    COvikBus_Sensor sensor(&owner);

    std::vector<uint8_t> twenty;
    // Builds 20 values of two bytes, low byte first: 01 00, 02 00, up to 14 00. This makes 40
    // bytes, less than the 64 the loop asks for in one full request.
    for (int i = 0; i < 20; ++i) {
        twenty.push_back(uint8_t(i + 1));
        twenty.push_back(0);
    }
    std::vector<uint16_t> values(64, 0);
    int received = -1;
    // Two not-ready stalls, then data, then the end marker. The expected course is read, wait 10,
    // read, wait 10, read 20 values, read again and stop.
    Script({{kDacqNotReady, {}}, {kDacqNotReady, {}}, {0, twenty}, {kNoMoreData, {}}});
    sim.ClearRequests(path);
    // The loop meets three stalls here and none may surface as an exception: not ready is a reason
    // to wait, and no more data is the ordinary end when fewer values arrive than the array can
    // take.
    EXPECT_NO_THROW(sensor.GetADCsLoop(0, 1, values.data(), 64, received));
    EXPECT_EQ(received, 20);
    EXPECT_EQ(values[19], 20);
    // One 10 ms sleep for each not-ready answer. Nothing is slept after the data or at the end
    // marker.
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{10, 10}));
    // The last transfer did fail with kNoMoreData, yet the owner reports 0. Callers that look at
    // the status instead of catching exceptions must see a finished read as a success.
    EXPECT_EQ(owner.GetStatusOfLastCommand(), 0u);

    // Requests never ask for more than the array still holds.
    std::vector<uint8_t> thirty(60, 7);
    // The array has 40 slots, but the loop is told 35. The five slots at the end keep 0xBEEF
    // unless something is written past the stated count.
    std::vector<uint16_t> guarded(40, 0xBEEF);
    sim.ClearRequests(path);
    // Each answer offers 30 values. The first read takes all of them, the second has room for 5,
    // and the simulated device cuts its answer to the 10 bytes requested.
    Script({{0, thirty}, {0, thirty}});
    sensor.GetADCsLoop(0, 1, guarded.data(), 35, received);
    EXPECT_EQ(received, 35);
    auto requests = BusRequests();
    // Exactly two requests: once 35 values are in, the loop must not read a third time. The first
    // asks for 64 bytes, that is 32 values, and the second for (35 - 30) * 2 = 10.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].length, 64u);
    EXPECT_EQ(requests[1].length, 10u);
    for (int i = 35; i < 40; ++i)
        EXPECT_EQ(guarded[i], 0xBEEF) << i;

    // A count of 0 or below sends nothing.
    for (int count : {0, -5}) {
        sim.ClearRequests(path);
        // Reset to -1 for each count, so the 0 expected below must have been stored by this call.
        received = -1;
        sensor.GetADCsLoop(0, 1, values.data(), count, received);
        EXPECT_EQ(received, 0);
        EXPECT_TRUE(BusRequests().empty());
    }

    // An answer without values ends the loop instead of spinning.
    Script({{0, {}}});
    sensor.GetADCsLoop(0, 1, values.data(), 10, received);
    EXPECT_EQ(received, 0);

    // A module that stays not ready gives up after the wait limit with what it gathered.
    std::vector<Answer> stuck = {{0, {5, 0, 6, 0}}};
    // The stalls must outnumber the retries within the wait limit. If the script ran dry earlier,
    // the default pattern would supply good data and the limit would never be reached.
    for (int i = 0; i < 1000; ++i)
        stuck.push_back({kDacqNotReady, {}});
    Script(stuck);
    // With exceptions off, the timeout can be read as a status and the count looked at after a
    // normal return.
    owner.EnableExceptions(false);
    // The clock keeps its sleeps from the first case, so the waits of this case are counted as a
    // difference.
    const size_t sleepsBefore = clock.Sleeps().size();
    sensor.GetADCsLoop(0, 1, values.data(), 10, received);
    EXPECT_EQ(received, 2);
    // Here the not-ready code does remain as the status, in contrast to kNoMoreData above, so a
    // caller can tell a timeout from a complete read.
    EXPECT_EQ(owner.GetStatusOfLastCommand(), kDacqNotReady);
    // Each wait is 10 ms, so the number of sleeps is the limit divided by 10.
    EXPECT_EQ(clock.Sleeps().size() - sleepsBefore, COvikBus_Sensor::kDacqWaitMs / 10);
    // Switched back on because the last case expects a throw.
    owner.EnableExceptions(true);
    // Taken out while clock still exists. The remaining case meets no not-ready answer and so
    // needs no waiting.
    family::InstallClock(nullptr);

    // Any other code ends the loop and is raised, with the count stored.
    Script({{0, {5, 0}}, {0xA0110004, {}}});
    received = -1;
    // The first read delivers one value, the second fails with a code that is neither of the two
    // the loop handles. The count must be stored before the exception leaves the loop, or the
    // caller could not tell that values[0] is already filled.
    EXPECT_THROW(sensor.GetADCsLoop(0, 1, values.data(), 10, received), CUsbException);
    EXPECT_EQ(received, 1);
}

} // namespace
