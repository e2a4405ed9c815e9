// The wireless recording system: the headstage exports and members with the
// requests they send (checked against the simulated driver's log), the
// identity texts, the capability and name caches, the stimulator's trigger
// routing and pattern preparation, and the classic line's scan wait.
#include "UsbSimFixture.h"

#include "platform/UsbDriverSimClock.h"
#include "usblib/DeviceList.h"
#include "usblib/OvikUsbApi.h"
#include "usblib/RiviviFunctions.h"
#include "usblib/RiviviUsbDevice.h"
#include "usblib/StatusSharing.h"
#include "usblib/StimulusMemory.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/WirelessHeadstage.h"
#include "usblib/families/WirelessStimulator.h"

#include <atomic>
#include <dlfcn.h>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace wireless_test {
namespace {

using Req = platform::UsbDriverSim::Request;
using Params = CAerim40_Function::StimulusParameters;

// Waits for a state the poll thread brings about, for at most a few seconds.
bool WirelessWaitFor(const std::function<bool()>& f)
{
    // Real time is measured here, not the fixture's virtual clock, because the thread being waited
    // for runs for real. Ten seconds is the limit, and a caller gets false when it passes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline, so a state that already holds returns true at
    // once, without yielding.
    while (!f()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Lays 32-bit words out low byte first whatever the host's byte order, as payloads and scripted
// replies need them: 0x00420007 becomes 07 00 42 00.
std::vector<uint8_t> WirelessLe(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// The using-declaration makes the handle reachable from the tests, so that the exported C
// functions and the class members can be driven on one and the same connection.
struct WirelessDevice : CRiviviUSBDevice {
    using COvikUsb::GetDeviceHandle;
};

// One receiver on the simulated driver. Its requests 0x2E, 0x29, 0x43 and the
// time-slot register reads are answered from a script, else with bytes 0xA0,
// 0xA1, ...; a scripted failure stalls and leaves its code as the device's
// last error. The families' waits run on a clock that advances at once.
struct WirelessReceiver {
    std::string path;
    // Guards the two scripts and the last-error word, which the handler uses on whichever thread
    // sends a request while a test may be changing them through Answer or Fail.
    std::mutex m;
    // Keyed by request, value and index. A queue gives its replies in turn and keeps the last one
    // for good. An empty queue or a missing key means the default bytes, whereas a queue holding
    // an empty vector means a reply of zero length.
    std::map<std::tuple<uint8_t, uint16_t, uint16_t>, std::deque<std::vector<uint8_t>>> answers;
    // The key has no index, so one list runs across all slots of a command: with {0, X} on value
    // 81 the write to slot 0 passes and the write to slot 1 fails with X. An entry of 0 lets the
    // request through.
    std::map<std::pair<uint8_t, uint16_t>, std::deque<uint32_t>> failures; // popped per request; the last stays
    // Written when a scripted failure other than 0 is hit. A request that succeeds afterwards does
    // not reset it.
    uint32_t lastError = 0; // what the device's last-error word reads

    // The handler runs with the driver's lock held: it answers the last-error
    // read itself rather than calling back into the driver.
    void Install(platform::UsbDriverSim& sim)
    {
        // Returning nullopt hands the request to the simulator's own handling, 0 completes it, and
        // another value is the status it fails with. The handler takes this object's lock, so the
        // test's side must not send requests while holding it.
        sim.SetVendorHandler(path, [this](const Req& r, uint8_t* data, uint32_t* returned) -> std::optional<uint32_t> {
            const uint8_t code = r.setup[4];
            // Value and index arrive low byte first: bytes 0x01 and 0x03 at offsets 5 and 6 make
            // value 0x301. Bit 7 of the byte at offset 2, tested further down, tells an IN request
            // from an OUT one.
            const uint16_t value = uint16_t(r.setup[5] | r.setup[6] << 8), index = uint16_t(r.setup[7] | r.setup[8] << 8);
            std::lock_guard<std::mutex> g(m);
            // This comes before the failure lookup, so reading the error code can't itself be made
            // to fail by a script and can't use up an entry meant for another request.
            if (code == 0x4E && value == 0x301) {
                for (int i = 0; i < 4 && uint32_t(i) < r.length; ++i)
                    data[i] = uint8_t(lastError >> (8 * i));
                *returned = std::min<uint32_t>(4, r.length);
                return 0u;
            }
            // These stay with the simulator, so that the registers a test sets with SetRegister
            // and the stalls it sets with SetStall take effect. The port query is one of them:
            // request 0x64, value 0x22, index 8. Value 0x302 of request 0x4E can be scripted here
            // like the family's own requests.
            if ((code == 0x4E && value != 0x302) || (code == 0x64 && (value == 0x22 || value == 0x21)))
                return std::nullopt;
            if (auto f = failures.find({code, value}); f != failures.end() && !f->second.empty()) {
                const uint32_t error = f->second.front();
                // Advancing before the entry is judged makes a 0 count as one turn. The last entry
                // is left in place, so a list of one code fails every later request of that
                // command until Fail replaces it.
                if (f->second.size() > 1)
                    f->second.pop_front();
                if (error != 0) {
                    // The code has to be stored before the stall is reported, because the device
                    // object learns the cause by reading the last-error word after the stall.
                    lastError = error;
                    return usbstatus::kStall;
                }
            }
            // An OUT request is taken whole and its bytes are not looked at here. Tests read them
            // afterwards from the simulator's request log.
            if (!(r.setup[2] & 0x80)) {
                *returned = r.length;
                return 0u;
            }
            std::vector<uint8_t> bytes;
            if (auto a = answers.find({code, value, index}); a != answers.end() && !a->second.empty()) {
                // Copied and not moved, since the last reply in a queue must still be there for
                // the next read.
                bytes = a->second.front();
                if (a->second.size() > 1)
                    a->second.pop_front();
            } else {
                // With no script a four-byte read yields A0 A1 A2 A3, that is the word 0xA3A2A1A0.
                // Rows that check just the request can therefore run without preparing a reply.
                for (uint32_t i = 0; i < r.length; ++i)
                    bytes.push_back(uint8_t(0xA0 + i));
            }
            *returned = std::min<uint32_t>(uint32_t(bytes.size()), r.length);
            // A scripted reply longer than the request is cut to the requested length, and a
            // shorter one arrives as a short read. Several tests rely on the short form, such as
            // an 8-byte name in answer to a 21-byte request.
            std::copy(bytes.begin(), bytes.begin() + *returned, data);
            return 0u;
        });
    }
    void Answer(uint8_t code, uint16_t value, uint16_t index, std::vector<uint8_t> bytes)
    {
        std::lock_guard<std::mutex> g(m);
        // Replaces whatever was queued with a single reply that stays, so later reads of the same
        // key get it too. Passing no bytes scripts a zero-length reply.
        answers[{code, value, index}] = {std::move(bytes)};
    }
    // The command fails with `errors` in turn; the last one stays (0: answers).
    void Fail(uint8_t code, uint16_t value, std::deque<uint32_t> errors)
    {
        std::lock_guard<std::mutex> g(m);
        // The remainder of an earlier list is dropped. Passing {0} thus lifts a failure set
        // before, since that single entry stays and lets every request through.
        failures[{code, value}] = std::move(errors);
    }
};

// Gives each test one connected receiver, an empty request log, empty caches and a clock that
// counts sleeps without spending the time. Tests script replies through rx, act through h, Hs() or
// Classic(), then compare Log() or Sent() with what they expect.
class Wireless : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        // Installed before the device is connected, so that waits during the connection use the
        // virtual clock as well. The previous clock is kept for TearDown to put back.
        previousClock = family::InstallClock(&clock);
        // Both caches belong to the class and not to a device, so entries left by one test would
        // answer lookups in the next and hide the requests it expects.
        CAerim40_Function::ClearStimulusParametersCache();
        CAerim40_Function::ClearUserDefinedNameCache();
        Receiver(0xC511);
    }
    void TearDown() override
    {
        // The devices are disconnected first, while the simulator and the virtual clock they use
        // are still in place. The base class takes the simulator down last.
        device.Disconnect();
        other.Disconnect();
        CAerim40_Function::ClearStimulusParametersCache();
        CAerim40_Function::ClearUserDefinedNameCache();
        family::InstallClock(previousClock);
        UsbSimTest::TearDown();
    }
    void Receiver(uint16_t product)
    {
        // The order matters: the path names the device the handler is installed for, and the
        // handler must be there before connecting, because the connection may already send
        // requests.
        rx.path = AddDevice("wl", OvikVendorId, product);
        rx.Install(sim);
        ConnectTo(device, rx.path);
        // The handle belongs to the current connection. A test that calls this function again for
        // another product gets a fresh handle here.
        h = device.GetDeviceHandle();
        sim.SetQuery(rx.path, 0x302, 0, 1); // the radio link's status
        // Drops what connecting has sent, so a test's first Log() starts with its own requests.
        sim.ClearRequests(rx.path);
    }
    void ConnectTo(WirelessDevice& d, const std::string& p)
    {
        // The list is searched by path, because with two receivers attached its order does not say
        // which entry belongs to which script.
        COvikUsbList list(2);
        for (uint32_t k = 0; k < list.GetNumberOfDevices(); ++k)
            if (list.GetUsbListEntry(k).GetIdentifierText() == p) {
                ASSERT_EQ(d.Connect(list.GetUsbListEntry(k)), 0u);
            }
        // Catches the case where no entry had the wanted path, in which the loop would end without
        // a single check having run.
        ASSERT_TRUE(d.IsConnected());
    }
    CAerim40_Function& Hs() { return *device.Aerim40Function(); }
    CAerimClassicFunction& Classic() { return *device.AerimClassicFunction(); }

    // The requests sent, without the last-error reads that follow a stall.
    std::vector<Req> Sent(const std::string& path)
    {
        std::vector<Req> out;
        // The three bytes compared are request 0x4E and value 0x0301, low byte first. Without this
        // filter a request that fails would add an extra entry, and the counts in the tests would
        // depend on how errors are fetched.
        for (const Req& r : sim.Requests(path))
            if (!(r.setup[4] == 0x4E && r.setup[5] == 0x01 && r.setup[6] == 0x03))
                out.push_back(r);
        return out;
    }
    std::vector<Req> Sent() { return Sent(rx.path); }
    // "in/out request value index" of each request sent, in order.
    std::vector<std::string> Log()
    {
        std::vector<std::string> out;
        for (const Req& r : Sent()) {
            char b[48];
            // The request is printed in hexadecimal but value and index in decimal, so request
            // 0x2E with value 89 and index 0 reads "in 2E 89 0", and register 0xD388 shows as
            // 54152.
            std::snprintf(b, sizeof b, "%s %02X %u %u", (r.setup[2] & 0x80) ? "in" : "out", r.setup[4],
                          unsigned(r.setup[5] | r.setup[6] << 8), unsigned(r.setup[7] | r.setup[8] << 8));
            out.push_back(b);
        }
        return out;
    }
    // A slot's state: the entry of its headstage and a state word.
    void SlotHolds(int slot, uint32_t entry) { rx.Answer(0x2E, 82, uint16_t(slot), WirelessLe({entry, 1})); }

    // Counts sleeps and lets them pass at once. The count runs on through a test, so a check has
    // to take the difference between two readings.
    platform::VirtualDeviceClock clock{platform::VirtualDeviceClock::Record::CountOnly};
    platform::DeviceClock* previousClock = nullptr;
    WirelessReceiver rx;
    // The second device is connected by the test that needs two receivers. TearDown disconnects
    // both in every test.
    WirelessDevice device, other;
    void* h = nullptr;
};

// ---- requests of the exports and members ----------------------------------------------

struct WirelessRow {
    const char* name;
    // Returns a status, 0 for success. Exports and classic members give it directly, and members
    // that raise are wrapped by WMember.
    std::function<uint32_t()> call;
    bool in;
    uint8_t request;
    uint16_t value, index;
    uint32_t length;
    std::vector<uint8_t> data; // OUT: the bytes sent
};
// Builds a row for an IN request. Its length is given explicitly, as the number of bytes asked for
// is part of what is checked.
WirelessRow WGet(const char* n, std::function<uint32_t()> c, uint16_t v, uint16_t i, uint32_t len, uint8_t rq = 0x2E)
{
    return {n, std::move(c), true, rq, v, i, len, {}};
}
WirelessRow WSet(const char* n, std::function<uint32_t()> c, uint16_t v, uint16_t i, std::vector<uint8_t> d,
                 uint8_t rq = 0x2E)
{
    // Read before the return statement moves the vector away. For an OUT row the expected length
    // is thus simply the size of the expected payload.
    const uint32_t len = uint32_t(d.size());
    return {n, std::move(c), false, rq, v, i, len, std::move(d)};
}
// A checked member as a row call: 0 when it did not raise.
std::function<uint32_t()> WMember(std::function<void()> f)
{
    // The callable is captured by value, since the returned function is stored in a table and runs
    // long after this call has ended.
    return [f] {
        try {
            f();
            return 0u;
        } catch (const CUsbException& e) {
            // The cast lets codes such as 0xA0220031 compare as unsigned. It also gives both
            // returns one type, which the lambda needs because its return type is deduced from
            // them.
            return uint32_t(e.GetStatus());
        }
    };
}

TEST_F(Wireless, EveryExportAndMemberSendsItsOneRequest)
{
    // The table's lambdas capture these variables by reference, so they must outlive the loop
    // below. The arrays are sized for the largest read made into them: the stimulus parameters
    // take 24 bytes, six of the eight words.
    uint32_t u = 0, u2 = 0, words[8] = {};
    int flag = 0, ir = 0;
    unsigned uu = 0, uu2 = 0;
    uint8_t bytes[32] = {};
    uint16_t s = 0;
    unsigned char uc = 0;
    int values[2] = {5, 6}, valuesIn[2] = {};
    // Three bytes are provided although one row passes a count of 2. That row expects just 0x11
    // and 0x22, which shows that the count decides what is sent and not the array.
    uint8_t maskOut[3] = {0x11, 0x22, 0x33};
    unsigned mask5[5] = {1, 2, 3, 4, 5};
    FilterConfiguration_t fc{};
    const std::vector<uint8_t> k7 = WirelessLe({7});
    // The first entry packs to 1 x 256 + 2 = 0x0102. The second gives -1 x 256 + 0xFF = -1, since
    // only the low byte of 0x1FF counts, and so goes out as 0xFFFFFFFF.
    CAerim40_Function::AudioChannels audio[2] = {{1, 2, 3}, {-1, 0x1FF, 4}}, audioIn[2] = {};
    // A call belongs here if it sends exactly one request. The firmware type reads therefore use
    // slots 5 and 11, since slots 0 to 3 ask for the port first. Where a flag of 1 is passed to
    // the analog out setters, the request goes out with no data at all. Filter group 2 with
    // channel 5 becomes index 0x205. The plain receiver frequency setter uses index 13, while its
    // getter and the Eeprom setter use 5 for the same arguments.
    const std::vector<WirelessRow> rows = {
        WGet("GetAvailableHeadstages", [&] { return Aerim40_GetAvailableHeadstages(h, 3, words, &u); }, 80, 0, 12),
        WSet("SelectHeadstage", [&] { return Aerim40_SelectHeadstage(h, 0x00420007, 2); }, 81, 2,
             WirelessLe({0x00420007})),
        WGet("GetSelectedHeadstageState", [&] { return Aerim40_GetSelectedHeadstageState(h, &u, &u2, 3); }, 82, 3, 8),
        WGet("GetBatteryState", [&] { return Aerim40_GetBatteryState(h, &u, &u2, 1); }, 85, 1, 8),
        WGet("GetUserDefinedName", [&] { return Aerim40_GetUserDefinedName(h, 1234, 21, bytes, &u); }, 87, 1234, 21),
        WGet("GetUserDefinedNameFromSelectedHS",
             [&] { return Aerim40_GetUserDefinedNameFromSelectedHS(h, 21, bytes, &u, 2); }, 88, 2, 21),
        WGet("GetMultiHeadstageMode", [&] { return Aerim40_GetMultiHeadstageMode(h, &u); }, 89, 0, 4),
        WSet("SetMultiHeadstageMode", [&] { return Aerim40_SetMultiHeadstageMode(h, 1); }, 89, 0, WirelessLe({1})),
        WGet("GetHeadstageSamplingActive", [&] { return Aerim40_GetHeadstageSamplingActive(h, &u, 3); }, 90, 3, 4),
        WSet("SetHeadstageSamplingActive", [&] { return Aerim40_SetHeadstageSamplingActive(h, 1, 3); }, 90, 3,
             WirelessLe({1})),
        WSet("SetHeadstageToSleep", [&] { return Aerim40_SetHeadstageToSleep(h, 7, 1); }, 91, 1, k7),
        WGet("GetStimulusParameters", [&] { return Aerim40_GetStimulusParameters(h, 4321, 6, words); }, 92, 4321, 24),
        WGet("GetAnalogOutChannel", [&] { return Aerim40_GetAnalogOutChannel(h, &flag, 3, &u); }, 93, 3, 4),
        WSet("SetAnalogOutChannel", [&] { return Aerim40_SetAnalogOutChannel(h, 0, 3, 7); }, 93, 3, k7),
        WSet("SetAnalogOutChannel flag", [&] { return Aerim40_SetAnalogOutChannel(h, 1, 3, 7); }, 93, 3, {}),
        WGet("GetAnalogOutFilter", [&] { return Aerim40_GetAnalogOutFilter(h, &flag, words); }, 94, 0, 20),
        WSet("SetAnalogOutFilter", [&] { return Aerim40_SetAnalogOutFilter(h, 0, mask5); }, 94, 0,
             WirelessLe({1, 2, 3, 4, 5})),
        WSet("SetAnalogOutFilter flag", [&] { return Aerim40_SetAnalogOutFilter(h, 1, mask5); }, 94, 0, {}),
        WGet("GetDacRange", [&] { return Aerim40_GetDacRange(h, &u); }, 95, 0, 4),
        WSet("SetDacRange", [&] { return Aerim40_SetDacRange(h, 7); }, 95, 0, k7),
        WGet("GetAccelGyroEnabled", [&] { return Aerim40_GetAccelGyroEnabled(h, &u, 1); }, 120, 1, 4),
        WSet("SetAccelGyroEnabled", [&] { return Aerim40_SetAccelGyroEnabled(h, 7, 1); }, 120, 1, k7),
        WGet("GetAccelGyroDesiredRate", [&] { return Aerim40_GetAccelGyroDesiredRate(h, &u, 2); }, 121, 2, 4),
        WSet("SetAccelGyroDesiredRate", [&] { return Aerim40_SetAccelGyroDesiredRate(h, 7, 2); }, 121, 2, k7),
        WGet("GetAccelGyroCurrentRate", [&] { return Aerim40_GetAccelGyroCurrentRate(h, &u, 3); }, 122, 3, 4),
        WGet("GetAccelRange", [&] { return Aerim40_GetAccelRange(h, &u, 1); }, 123, 1, 4),
        WSet("SetAccelRange", [&] { return Aerim40_SetAccelRange(h, 7, 1); }, 123, 1, k7),
        WGet("GetGyroRange", [&] { return Aerim40_GetGyroRange(h, &u, 1); }, 124, 1, 4),
        WSet("SetGyroRange", [&] { return Aerim40_SetGyroRange(h, 7, 1); }, 124, 1, k7),
        WGet("GetDigitalStimulationTriggerSlope",
             [&] { return Aerim40_GetDigitalStimulationTriggerSlope(h, &u, 2); }, 133, 2, 4),
        WSet("SetDigitalStimulationTriggerSlope",
             [&] { return Aerim40_SetDigitalStimulationTriggerSlope(h, 0x10, 0x30, 2); }, 133, 2,
             WirelessLe({0x10, 0x30})),
        WGet("GetFPGAFirmwareType port 0", [&] { return Aerim40_GetFPGAFirmwareType(h, &u, 5); }, 0x41, 0x9388, 4,
             0x64),
        WGet("GetPicFirmwareType port 1", [&] { return Aerim40_GetPicFirmwareType(h, &u, 11); }, 0x43, 0xD387, 4,
             0x64),
        // Members on the same requests.
        WSet("member SelectHeadstage", WMember([&] { Hs().SelectHeadstage(0x10002, 1); }), 81, 1,
             WirelessLe({0x10002})),
        WSet("member DeselectHeadstage", WMember([&] { Hs().DeselectHeadstage(3); }), 81, 3, WirelessLe({0xFFFF})),
        WGet("member GetSelectedHeadstageState", WMember([&] { Hs().GetSelectedHeadstageState(uu, uu2, 1); }), 82, 1, 8),
        WGet("member GetBatteryState", WMember([&] { Hs().GetBatteryState(uu, uu2, 2); }), 85, 2, 8),
        WGet("member GetMultiHeadstageMode", WMember([&] { Hs().GetMultiHeadstageMode(); }), 89, 0, 4),
        WSet("member SetMultiHeadstageMode", WMember([&] { Hs().SetMultiHeadstageMode(false); }), 89, 0,
             WirelessLe({0})),
        WSet("member SetHeadstageSamplingActive", WMember([&] { Hs().SetHeadstageSamplingActive(true, 2); }), 90, 2,
             WirelessLe({1})),
        WGet("member GetAnalogOutChannel", WMember([&] { Hs().GetAnalogOutChannel(flag, 9); }), 93, 9, 4),
        WSet("member SetDacRange", WMember([&] { Hs().SetDacRange(AnalogOut_DAC_Range_Enum(7)); }), 95, 0, k7),
        WGet("member GetGyroRange", WMember([&] { Hs().GetGyroRange(3); }), 124, 3, 4),
        WGet("member GetHeadstageOnOff", WMember([&] { Hs().GetHeadstageOnOff(2); }), 12, 2, 2),
        WSet("member SetHeadstageOnOff", WMember([&] { Hs().SetHeadstageOnOff(0x0102, 2); }), 12, 2, {0x02, 0x01}),
        WGet("member GetSelectedChannels", WMember([&] { Hs().GetSelectedChannels(6, bytes, ir, 1); }), 10, 1, 6),
        WSet("member SetSelectedChannels", WMember([&] { Hs().SetSelectedChannels(2, maskOut, 1); }), 10, 1,
             {0x11, 0x22}),
        WGet("member GetAudioChannels", WMember([&] { Hs().GetAudioChannels(2, audioIn, ir); }), 9, 0, 16),
        // Packed as first x 256 + the second's low byte; the third follows.
        WSet("member SetAudioChannels", WMember([&] { Hs().SetAudioChannels(2, audio); }), 6, 0,
             WirelessLe({0x0102, 3, 0xFFFFFFFF, 4})),
        WGet("member GetFilterConfiguration",
             WMember([&] { Hs().GetFilterConfiguration(Aerim40DacqGroupChannelEnum(2), 5, fc); }), 99, 0x205, 8),
        // The classic line.
        WGet("classic GetRFConnectionStatus", [&] { return Classic().GetRFConnectionStatus(uu); }, 0x302, 0, 4, 0x4E),
        WGet("classic GetRFFrequencyHeadstage", [&] { return Classic().GetRFFrequencyHeadstage(3, s); }, 14, 3, 2),
        WSet("classic SetRFFrequencyHeadstage", [&] { return Classic().SetRFFrequencyHeadstage(3, 0x1234); }, 14, 3,
             {0x34, 0x12}),
        WGet("classic GetRFFrequencyReceiver", [&] { return Classic().GetRFFrequencyReceiver(1, 2, s); }, 15, 5, 2),
        WSet("classic SetRFFrequencyReceiver", [&] { return Classic().SetRFFrequencyReceiver(1, 2, 0x1234); }, 15, 13,
             {0x34, 0x12}),
        WSet("classic SetRFFrequencyReceiverEeprom",
             [&] { return Classic().SetRFFrequencyReceiverEeprom(1, 2, 0x1234); }, 15, 5, {0x34, 0x12}),
        WGet("classic GetRFPower", [&] { return Classic().GetRFPower(s, 2); }, 30, 2, 2),
        WSet("classic SetRFPower", [&] { return Classic().SetRFPower(0x0102, 2); }, 30, 2, {0x02, 0x01}),
        WSet("classic SetRFLostBehaviour", [&] { return Classic().SetRFLostBehaviour(9, 1); }, 11, 1, {9}),
        WSet("classic ScanForHeadstages", [&] { return Classic().ScanForHeadstages(); }, 18, 0, {}),
        WGet("classic GetScanHeadstagesResult", [&] { return Classic().GetScanHeadstagesResult(uc, 500); }, 19, 0, 1),
        WGet("classic GetSelectedHeadstage", [&] { return Classic().GetSelectedHeadstage(uc); }, 17, 0, 1),
        WSet("classic SetSelectedHeadstage", [&] { return Classic().SetSelectedHeadstage(4); }, 17, 0, {4}),
        WGet("classic GetSerialNumberHeadstage", [&] { return Classic().GetSerialNumberHeadstage(s); }, 16, 0, 2),
        WSet("classic SetSerialNumberHeadstage", [&] { return Classic().SetSerialNumberHeadstage(0x0304); }, 16, 0,
             {0x04, 0x03}),
        WGet("classic GetHeadstageOnOff", [&] { return Classic().GetHeadstageOnOff(s); }, 12, 0, 2),
        WSet("classic SetHeadstageOnOff", [&] { return Classic().SetHeadstageOnOff(1); }, 12, 0, {1, 0}),
        WSet("classic ResetChannelmap", [&] { return Classic().ResetChannelmap(3); }, 7, 3, {}),
        WSet("classic SetChannelmap", [&] { return Classic().SetChannelmap(5, 6, 3); }, 8, 3, {5, 6}),
        WSet("classic SetHWSelectedChannels", [&] { return Classic().SetHWSelectedChannels(3, maskOut, 2); }, 10, 2,
             {0x11, 0x22, 0x33}),
        WGet("classic GetFilterParametersHeadstage",
             [&] { return Classic().GetFilterParametersHeadstage(4, 2, valuesIn); }, 20, 4, 8),
        WSet("classic SetFilterParametersHeadstage",
             [&] { return Classic().SetFilterParametersHeadstage(4, 2, values); }, 20, 4, WirelessLe({5, 6})),
        WGet("classic GetHasChecksum", [&] { return Classic().GetHasChecksum(uu, 1); }, 21, 1, 4),
        WSet("classic SetHasChecksum", [&] { return Classic().SetHasChecksum(7, 1); }, 21, 1, k7),
        WGet("classic GetResetFilter", [&] { return Classic().GetResetFilter(uu, 1); }, 22, 1, 4),
        WSet("classic SetResetFilter", [&] { return Classic().SetResetFilter(7, 1); }, 22, 1, k7),
        WGet("classic GetWPAType", [&] { return Classic().GetWPAType(s, 1); }, 28, 1, 2),
        WSet("classic SetWPAType", [&] { return Classic().SetWPAType(7, 1); }, 28, 1, {7, 0}),
        WGet("classic GetWPADebugMode", [&] { return Classic().GetWPADebugMode(uu, 1); }, 29, 1, 4),
        WSet("classic SetWPADebugMode", [&] { return Classic().SetWPADebugMode(7, 1); }, 29, 1, k7),
    };
    for (const WirelessRow& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared per row, so that the count below covers this call alone and a stray request is
        // reported under the right name.
        sim.ClearRequests(rx.path);
        EXPECT_EQ(r.call(), 0u);
        const auto sent = Sent();
        // An assertion and not an expectation, because the lines after it index the first element.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup, Setup(r.in, r.request, r.value, r.index));
        EXPECT_EQ(sent[0].length, r.length);
        // For an IN request the table holds no bytes. What the reply is turned into is left to the
        // decoding tests.
        if (!r.in) {
            EXPECT_EQ(sent[0].data, r.data);
        }
    }
}

TEST_F(Wireless, RepliesAreDecodedAsTheReceiverSendsThem)
{
    // The coefficients start at 9 and the flag at -1, values that no scripted reply produces, so a
    // result that was not written would show.
    uint32_t entries[8] = {}, count = 0, value = 0, coefficients[5] = {9, 9, 9, 9, 9};
    int flag = -1;
    rx.Answer(0x2E, 80, 0, WirelessLe({0x00420007, 0x08040042, 0x1005000A}));
    ASSERT_EQ(Aerim40_GetAvailableHeadstages(h, 8, entries, &count), 0u);
    // The caller offered room for eight entries and the device sent twelve bytes. The count is
    // taken from what arrived: 12 / 4 = 3.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(entries[1], 0x08040042u);

    // Bit 31 carries the flag and the rest is the value, so 0x80000005 reads as value 5 with flag
    // 1.
    rx.Answer(0x2E, 93, 5, WirelessLe({0x80000005}));
    EXPECT_EQ(Hs().GetAnalogOutChannel(flag, 5), 5u);
    EXPECT_EQ(flag, 1);

    // For the filter the flag is told by the length: an empty reply means flag 1, matching the
    // setter, which sends no data when the flag is set. The full 20 bytes below mean flag 0 and
    // fill the five coefficients.
    rx.Answer(0x2E, 94, 0, {});
    Hs().GetAnalogOutFilter(flag, coefficients);
    EXPECT_EQ(flag, 1);
    rx.Answer(0x2E, 94, 0, WirelessLe({1, 2, 3, 4, 5}));
    Hs().GetAnalogOutFilter(flag, coefficients);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(std::vector<uint32_t>(coefficients, coefficients + 5), (std::vector<uint32_t>{1, 2, 3, 4, 5}));

    // Audio: the first keeps its sign; a setting the device did not send reads as zero.
    CAerim40_Function::AudioChannels audio[2] = {{9, 9, 9}, {9, 9, 9}};
    int received = 0;
    // Two settings take 16 bytes and 8 are sent, so one is received. In 0xFFFFFE34 the low byte is
    // 0x34, and the signed remainder, 0xFFFFFFFE, is -2.
    rx.Answer(0x2E, 9, 0, WirelessLe({0xFFFFFE34, 7}));
    Hs().GetAudioChannels(2, audio, received);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(std::make_tuple(audio[0].first, audio[0].second, audio[0].third), std::make_tuple(-2, 0x34, 7));
    EXPECT_EQ(std::make_tuple(audio[1].first, audio[1].second, audio[1].third), std::make_tuple(0, 0, 0));

    // Firmware types: an extended slot on port 1 needs no port query.
    sim.ClearRequests(rx.path);
    // Value 0x41 is 0x40 plus the slot modulo 4, here 9 modulo 4 = 1. Index 0xD388 is the firmware
    // register on port 1, printed in the log as 54152.
    rx.Answer(0x64, 0x41, 0xD388, WirelessLe({0x77}));
    EXPECT_EQ(Hs().GetFPGAFirmwareType(9), 0x77u);
    EXPECT_EQ(Log(), (std::vector<std::string>{"in 64 65 54152"}));
    // Slots 0-3: the device's own port first (bit 8 of register 8).
    for (uint32_t port : {0u, 1u}) {
        SCOPED_TRACE(port);
        // Shifting the port by 8 puts it into bit 8 of the register, which the query reads back as
        // port 0 or 1.
        sim.SetRegister(rx.path, 8, port << 8);
        sim.ClearRequests(rx.path);
        ASSERT_EQ(Aerim40_GetFPGAFirmwareType(h, &value, 2), 0u);
        // Slot 2 gives value 0x40 + 2 = 66. The port then picks the register: 0xD388 (54152) for
        // port 1 and 0x9388 (37768) for port 0. Exchanging the two requests would read a register
        // before its port is known.
        EXPECT_EQ(Log(), (std::vector<std::string>{"in 64 34 8", port ? "in 64 66 54152" : "in 64 66 37768"}));
    }
}

TEST_F(Wireless, BadArgumentsAreRefusedBeforeAnyRequest)
{
    uint32_t value = 0;
    CAerim40_Function::AudioChannels audio[3] = {};
    int received = 0;
    for (bool exceptions : {true, false}) {
        SCOPED_TRACE(exceptions);
        // Both settings are run because the switch must change neither outcome: the exports return
        // the code without raising, and the audio members raise even when exceptions are off.
        device.EnableExceptions(exceptions);
        sim.ClearRequests(rx.path);
        // The values next to the valid range of 0 to 11 on either side.
        for (int slot : {-1, 12}) {
            EXPECT_EQ(Aerim40_GetFPGAFirmwareType(h, &value, slot), usbstatus::kOutOfRange);
            EXPECT_EQ(Aerim40_GetPicFirmwareType(h, &value, slot), usbstatus::kOutOfRange);
        }
        // More than two audio settings would overrun the device's two.
        for (auto call : std::vector<std::function<void()>>{[&] { Hs().GetAudioChannels(3, audio, received); },
                                                            [&] { Hs().SetAudioChannels(3, audio); }}) {
            try {
                call();
                // Reached when the call returned normally. Without it a missing check would let
                // the test pass unnoticed.
                ADD_FAILURE() << "three settings were taken";
            } catch (const CUsbException& e) {
                EXPECT_EQ(e.GetStatus(), 22);
            }
        }
        EXPECT_TRUE(Sent().empty());
    }
    device.EnableExceptions(true);
    // The member, unlike the export, reports the bad slot by raising while exceptions are enabled,
    // and with the same code.
    try {
        Hs().GetFPGAFirmwareType(12);
        ADD_FAILURE() << "slot 12 was taken";
    } catch (const CUsbException& e) {
        EXPECT_EQ(uint32_t(e.GetStatus()), usbstatus::kOutOfRange);
    }
    // A failing port query is answered; no register is read.
    sim.SetStall(rx.path, 0x64, 0x22, true);
    uint32_t port = 0;
    // The expected status is obtained by making the same failing query directly. The test thus
    // demands that the failure is passed on unchanged, without fixing which code it is.
    const uint32_t portFailure = OvikUsb_GetRivivi9UsbPort(h, &port);
    ASSERT_NE(portFailure, 0u);
    sim.ClearRequests(rx.path);
    EXPECT_EQ(Aerim40_GetFPGAFirmwareType(h, &value, 1), portFailure);
    EXPECT_EQ(Log(), (std::vector<std::string>{"in 64 34 8"}));
}

TEST_F(Wireless, DeselectingAllFollowsTheMultiHeadstageMode)
{
    // Mode 0 clears slot 0 alone and mode 1 clears slots 0 to 3 in order. In the third case the
    // write to slot 1 fails, so slots 2 and 3 are not tried and the error is raised.
    struct Case {
        uint32_t mode;
        std::deque<uint32_t> writes; // failures of the slot writes, in turn
        std::vector<std::string> log;
        bool raises;
    } cases[] = {
        {0, {0}, {"in 2E 89 0", "out 2E 81 0"}, false},
        {1, {0}, {"in 2E 89 0", "out 2E 81 0", "out 2E 81 1", "out 2E 81 2", "out 2E 81 3"}, false},
        {1, {0, 0xA0220030}, {"in 2E 89 0", "out 2E 81 0", "out 2E 81 1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log.size());
        rx.Answer(0x2E, 89, 0, WirelessLe({c.mode}));
        // All slot writes share value 81, so this one list is spent slot by slot: {0, 0xA0220030}
        // accepts slot 0 and fails slot 1.
        rx.Fail(0x2E, 81, c.writes);
        sim.ClearRequests(rx.path);
        bool raised = false;
        try {
            Hs().DeselectAllHeadstages();
        } catch (const CUsbException& e) {
            raised = true;
            EXPECT_EQ(uint32_t(e.GetStatus()), 0xA0220030u);
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_EQ(Log(), c.log);
        for (const Req& r : Sent())
            if (r.setup[5] == 81 && r.status == 0) {
                // Deselecting writes the entry 0xFFFF in place of a headstage. Writes that stalled
                // are left out by the status test above.
                EXPECT_EQ(r.data, WirelessLe({0xFFFF}));
            }
    }
}

// ---- identity texts ----------------------------------------------------------------

TEST(WirelessTexts, SerialNumbersTypesAndEntries)
{
    // Up to 9999 the number is padded to four digits. From 10000 on, 10000 is subtracted and the
    // thousands become one character counted from A: 12345 leaves 2345, so C and 345. The letters
    // are not bounded at Z: 36001 leaves 26001, and 26 places after A comes the bracket.
    for (auto [serial, text] : std::vector<std::pair<unsigned short, std::string>>{
             {0, "0000"}, {42, "0042"}, {9999, "9999"}, {10000, "A000"}, {12345, "C345"}, {36001, "[001"}})
        EXPECT_EQ(CWirelessBaseFunction::CreateWirelessHeadstageSerialNumberString(serial), text) << serial;
    // The low four bits choose the base name and higher bits add the remarks: 0x1000 gives IMU and
    // 0x4000 Veyrun. With electrical stimulation, 0x0804 reads as 14 channels, while 0x1844, which
    // also has bit 0x40, reads as 16. An entry joins both parts: 0x08040042 has type 0x0804 in its
    // upper half and serial 0x42 = 66 in its lower.
    for (auto [type, text] : std::vector<std::pair<unsigned, std::string>>{
             {0x0002, "Aerim4"},
             {0x1005, "Aerim32 (IMU)"},
             {0x0804, "Aerim14 (Electrical Stim.)"},
             {0x1844, "Aerim16 (IMU, Electrical Stim.)"},
             {0x5003, "Aerim8 (IMU, Veyrun)"},
             {0x2002, "Aerim4 (Custom HS 20)"},
             {0x0307, "Unknown Aerim 7 (Unknown Type 3)"},
             {0x0044, "Aerim16"},
             {0x4000, "Unknown Aerim 0 (Veyrun)"},
             {0x0504, "Aerim16 (Optical Stim.)"},
             {0x000C, "Unknown Aerim C"},
         })
        EXPECT_EQ(CAerim40_Function::CreateTypeStringFromTypeValue(type), text) << std::hex << type;
    EXPECT_EQ(CAerim40_Function::CreateIDTypeStringFromEntry(0x08040042), "SN:0066 / Type: Aerim14 (Electrical Stim.)");
}

// ---- capability and name caches --------------------------------------------------------

TEST_F(Wireless, ParametersByRecordSlotOrTypeAreCachedPerSerial)
{
    // Off multi-headstage mode, slot 0 holds serial 7.
    rx.Answer(0x2E, 89, 0, WirelessLe({0}));
    // The serial is the lower half of the entry, 7 here, and none of the lookups below ask for it.
    // They find no match in the slot and go on to the record stored by serial.
    SlotHolds(0, 0x08020007);
    // A record the receiver does not have: the type's electrical defaults.
    rx.Fail(0x2E, 92, {usbstatus::kStall});
    Params p;
    // The serial asked for is 0x42 and the upper half, 0x0904, is the type. The stalled record
    // read is not an error here: it makes the type supply the values.
    ASSERT_EQ(Hs().GetStimulusParametersCache(0x09040042, p), 0u);
    EXPECT_EQ(p, (Params{16, 40000, 0, 0, 2500000, 85}));
    // In mode 0 slot 0 is the only one asked. The record's index is the serial itself, 0x42 = 66.
    EXPECT_EQ(Log(), (std::vector<std::string>{"in 2E 89 0", "in 2E 82 0", "in 2E 92 66"}));
    sim.ClearRequests(rx.path);
    // This is the overload that returns the parameters instead of a status. It finds the entry
    // that the other overload stored.
    EXPECT_EQ(Hs().GetStimulusParametersCache(0x09040042), p);
    EXPECT_TRUE(Sent().empty());

    // A record in the device's units: mA and mV ranges, resolution in mV or (bit 31) in uV.
    rx.Fail(0x2E, 92, {0});
    // With bit 31 set the resolution is taken as it stands: 0x80000064 gives 100. The ranges are
    // multiplied by 1000, so 5 becomes 5000 and 2500 becomes 2500000.
    rx.Answer(0x2E, 92, 67, WirelessLe({12, 20000, 5, 0x80000064, 2500, 85}));
    // The same record but with bit 31 clear, so the resolution of 3 is scaled as well and becomes
    // 3000.
    rx.Answer(0x2E, 92, 68, WirelessLe({12, 20000, 5, 3, 2500, 85}));
    EXPECT_EQ(Hs().GetStimulusParametersCache(0x00000043), (Params{12, 20000, 5000, 100, 2500000, 85}));
    EXPECT_EQ(Hs().GetStimulusParametersCache(0x00000044), (Params{12, 20000, 5000, 3000, 2500000, 85}));

    // Clearing one serial asks the device again for that one only.
    CAerim40_Function::ClearStimulusParametersCache(0x43);
    sim.ClearRequests(rx.path);
    Hs().GetStimulusParametersCache(0x43);
    Hs().GetStimulusParametersCache(0x44);
    Hs().GetStimulusParametersCache(0x09040042);
    // One set of three requests, for serial 0x43 = 67. Serials 0x44 and 0x42 were answered from
    // the cache, which shows that clearing one entry left them alone.
    EXPECT_EQ(Log(), (std::vector<std::string>{"in 2E 89 0", "in 2E 82 0", "in 2E 92 67"}));

    // Any other failure of the record is returned and nothing is cached.
    rx.Fail(0x2E, 92, {0xA0220031, 0});
    // A stall means that there is no such record. This code is something else, so falling back to
    // the type's defaults would hide a real fault, and it is returned instead.
    EXPECT_EQ(Hs().GetStimulusParametersCache(0x45, p), 0xA0220031u);
    sim.ClearRequests(rx.path);
    EXPECT_EQ(Hs().GetStimulusParametersCache(0x45, p), 0u);
    // The full sequence of mode, slot and record runs again. Had the failed attempt been cached,
    // nothing would have been sent.
    EXPECT_EQ(Log().size(), 3u);
    // A failing mode read too.
    rx.Fail(0x2E, 89, {0xA0220032});
    EXPECT_EQ(Hs().GetStimulusParametersCache(0x46, p), 0xA0220032u);
}

TEST_F(Wireless, ACachedReadOfASlottedHeadstageAsksItsStimulator)
{
    // With multi-headstage mode on, the slots are searched from 0 upwards until one holds the
    // serial. Serial 0x33 sits in slot 2, so slot 3 is not asked.
    rx.Answer(0x2E, 89, 0, WirelessLe({1}));
    SlotHolds(0, 0x0001);
    SlotHolds(1, 0x0002);
    SlotHolds(2, 0x08090033);
    rx.Answer(0x29, 50, 0, WirelessLe({16}));
    Params p;
    ASSERT_EQ(Hs().GetStimulusParametersCache(0x08090033, p), 0u);
    const auto log = Log();
    // The range taken below needs five entries, so fewer must end the test here. Further reads of
    // the stimulator may follow and are deliberately not listed.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5),
              (std::vector<std::string>{"in 2E 89 0", "in 2E 82 0", "in 2E 82 1", "in 2E 82 2", "out 29 208 0"}));
    // Entry 4 is the time-slot write, request 0x29 with value 208. Its payload is the slot in
    // which the serial was found.
    EXPECT_EQ(Sent()[4].data, WirelessLe({2})); // the stimulator's time slot stays at 2
    EXPECT_EQ(p.dacResolution, 16);
    // A failing stimulator read is returned without caching.
    CAerim40_Function::ClearStimulusParametersCache();
    // The failure is put on the resolution read, one of the several requests that make up the
    // parameters, to show that a partly read set is not kept.
    rx.Fail(0x29, 50, {0xA0220031});
    EXPECT_EQ(Hs().GetStimulusParametersCache(0x08090033, p), 0xA0220031u);
    rx.Fail(0x29, 50, {0});
    sim.ClearRequests(rx.path);
    Hs().GetStimulusParametersCache(0x08090033, p);
    // The same lookup goes to the device again, so the failed attempt left no entry behind.
    EXPECT_FALSE(Sent().empty());
}

TEST_F(Wireless, NamesAreReadFromTheSlotOrBySerialAndCached)
{
    rx.Answer(0x2E, 89, 0, WirelessLe({1}));
    SlotHolds(0, 0x0001);
    SlotHolds(1, 0x0002);
    SlotHolds(2, 0x00000033);
    // The name ends at the zero byte, and the x and y after it must not appear. Index 2 is the
    // slot, as this request reads the name from a selected headstage and not by serial.
    rx.Answer(0x2E, 88, 2, {'R', 'a', 't', ' ', '4', 0, 'x', 'y'});
    std::string name = "old";
    ASSERT_EQ(Hs().GetUserDefinedNameCache(0x33, name), 0u);
    EXPECT_EQ(name, "Rat 4");
    EXPECT_EQ(Log(), (std::vector<std::string>{"in 2E 89 0", "in 2E 82 0", "in 2E 82 1", "in 2E 82 2", "in 2E 88 2"}));
    // The read asks for 21 bytes although the script sends 8. The name is cut by its contents and
    // by the length received, not by the length requested.
    EXPECT_EQ(Sent().back().length, 21u);
    sim.ClearRequests(rx.path);
    EXPECT_EQ(Hs().GetUserDefinedNameCache(0x33), "Rat 4");
    EXPECT_TRUE(Sent().empty());

    // Not in any slot: by serial; a name without a zero ends with the bytes received.
    SlotHolds(3, 0x0004);
    // Three bytes with no terminator. Code that relied on finding a zero would run past the data
    // received.
    rx.Answer(0x2E, 87, 0x99, {'N', 'o', 'z'});
    EXPECT_EQ(Hs().GetUserDefinedNameCache(0x99), "Noz");
    // A failure is returned, the output left empty and nothing cached.
    rx.Fail(0x2E, 87, {0xA0220031, 0});
    // Given a value again so that the check after the failure can tell an output that was emptied
    // from one left untouched.
    name = "old";
    EXPECT_EQ(Hs().GetUserDefinedNameCache(0x98, name), 0xA0220031u);
    EXPECT_EQ(name, "");
    CAerim40_Function::ClearUserDefinedNameCache(0x33);
    sim.ClearRequests(rx.path);
    Hs().GetUserDefinedNameCache(0x33);
    Hs().GetUserDefinedNameCache(0x99);
    EXPECT_EQ(Log().back(), "in 2E 88 2");
    // Five requests are the mode, slots 0 to 2 and the name of serial 0x33. Serial 0x99 adds none,
    // so clearing one name kept the other.
    EXPECT_EQ(Log().size(), 5u);
}

TEST_F(Wireless, TwoDevicesFillingTheCachesAtOnceLeaveBothWhole)
{
    WirelessReceiver second;
    second.path = AddDevice("wl2", OvikVendorId, 0xC511);
    second.Install(sim);
    ConnectTo(other, second.path);
    for (WirelessReceiver* r : {&rx, &second}) {
        // Mode 0 limits the search to slot 0, and the entry 0xFFFF there matches none of the
        // serials used, so each lookup goes on to the record or the name by serial.
        r->Answer(0x2E, 89, 0, WirelessLe({0}));
        r->Answer(0x2E, 82, 0, WirelessLe({0xFFFF, 0}));
        r->Fail(0x2E, 92, {usbstatus::kStall});
    }
    constexpr int kEach = 200;
    // Each thread fills its serials, then reads them again and again while
    // dropping and refilling some, so that lookups meet the other's inserts
    // and erasures.
    auto fill = [](CAerim40_Function* f, unsigned first) {
        // The first pass makes sure that every serial of this thread is in both caches. The ranges
        // 1000 to 1199 and 3000 to 3199 don't overlap, so neither thread drops an entry of the
        // other.
        for (unsigned s = first; s < first + kEach; ++s) {
            f->GetStimulusParametersCache(0x08000000u | s);
            f->GetUserDefinedNameCache(uint16_t(s));
        }
        for (int round = 0; round < 20000; ++round) {
            // Goes round the 200 serials a hundred times, so nearly all these calls are lookups
            // that run alongside the other thread's changes.
            const unsigned s = first + unsigned(round) % kEach;
            // A drop every 50 rounds hits the first, 51st, 101st and 151st serial of the range.
            // The two reads right after it put the entry back, which is why both caches are
            // complete when the thread ends.
            if (round % 50 == 0) {
                CAerim40_Function::ClearStimulusParametersCache(uint16_t(s));
                CAerim40_Function::ClearUserDefinedNameCache(uint16_t(s));
            }
            f->GetStimulusParametersCache(0x08000000u | s);
            f->GetUserDefinedNameCache(uint16_t(s));
        }
    };
    // Each thread works on its own device, which leaves the caches as the state the two share
    // through the calls made here.
    std::thread a(fill, device.Aerim40Function(), 1000u);
    std::thread b(fill, other.Aerim40Function(), 3000u);
    a.join();
    b.join();
    sim.ClearRequests(rx.path);
    // Both ranges are read through the first device, although the second range was filled through
    // the other. This works because entries are found by serial, whichever device supplied them.
    for (unsigned first : {1000u, 3000u})
        for (unsigned s = first; s < first + kEach; ++s) {
            EXPECT_EQ(Hs().GetStimulusParametersCache(0x08000000u | s).currentRangeNanoAmp, 2500000);
            Hs().GetUserDefinedNameCache(uint16_t(s));
        }
    EXPECT_TRUE(Sent().empty()); // every serial of both threads was found
}

// ---- the stimulator ----------------------------------------------------------------

class WirelessStim : public Wireless {
protected:
    CAerim40_StimulatorFunction& Stim()
    {
        // Created on first use, so the object is bound to a device that SetUp has already
        // connected. Later calls return the same object, which the polling test needs between
        // start and stop.
        if (!stim)
            stim = std::make_unique<CAerim40_StimulatorFunction>(&device);
        return *stim;
    }
    void TearDown() override
    {
        // The stimulator holds a pointer to the device, so it goes before the base class
        // disconnects that device.
        stim.reset();
        Wireless::TearDown();
    }
    // Turns a raising member into a status, 0 when nothing was raised, so that successes and
    // failures can stand in one table.
    static uint32_t Status(const std::function<void()>& f)
    {
        try {
            f();
            return 0;
        } catch (const CUsbException& e) {
            return uint32_t(e.GetStatus());
        }
    }
    std::unique_ptr<CAerim40_StimulatorFunction> stim;
};

TEST_F(WirelessStim, TriggerSourcesAreRoutedPerSlotEventTriggerAndPort)
{
    using Ev = DigitalStimulatorTriggerEventEnum;
    // The index is port x 32 + slot x 8 + event x 4 + trigger. Slot 1, event 1 and trigger 2 give
    // 8 + 4 + 2 = 14, and port 1 adds 32 to make 46.
    for (auto [port, index] : {std::pair<uint32_t, uint16_t>{0, 14}, {1, 46}}) {
        SCOPED_TRACE(port);
        sim.SetRegister(rx.path, 8, port << 8);
        sim.ClearRequests(rx.path);
        Stim().SetDigitalStimulatorTrigger(1, Ev(1), 2, Aerim40DigitalSourceEnum(100), 3);
        ASSERT_EQ(Log(), (std::vector<std::string>{"in 64 34 8", "out 2E 132 " + std::to_string(index)}));
        // What is sent is the sum of the group's first value and the bit: 100 + 3 = 103.
        EXPECT_EQ(Sent()[1].data, WirelessLe({103}));
    }
    // Bits within the source's group: 96 has two, 97 one, 128 sixty-four.
    sim.SetRegister(rx.path, 8, 0);
    // Both edges are covered: bit 63 of group 128 is accepted and 64 refused. A value of 320
    // belongs to no group, and a negative bit is refused too.
    struct Bit {
        int source, bit;
        uint32_t status;
    } bits[] = {{96, 1, 0}, {97, 0, 0}, {97, 1, 0xA0100010}, {98, 1, 0xA0100010}, {128, 63, 0},
                {128, 64, 0xA0100010}, {320, 0, 0xA0100010}, {5, -1, 0xA0100010}};
    for (const Bit& b : bits) {
        SCOPED_TRACE(b.source * 100 + b.bit);
        sim.ClearRequests(rx.path);
        device.EnableExceptions(false); // a bad bit raises whatever the switch
        EXPECT_EQ(Status([&] { Stim().SetDigitalStimulatorTrigger(0, Ev(0), 0, Aerim40DigitalSourceEnum(b.source), b.bit); }),
                  b.status);
        device.EnableExceptions(true);
        // Only requests 0x2E are counted, as the port query may appear in the log as well. What
        // matters is that a refused bit leads to no routing write.
        size_t writes = 0;
        for (const Req& r : Sent())
            writes += r.setup[4] == 0x2E;
        EXPECT_EQ(writes, b.status ? 0u : 1u);
    }
    // Decoding: the group holding the value and the bit within it.
    Aerim40DigitalSourceEnum source{};
    int bit = -1;
    // Index 3 is slot 0, event 0 and trigger 3 on port 0. The value 130 lies in the group starting
    // at 128, so it decodes to bit 130 - 128 = 2.
    rx.Answer(0x2E, 132, 3, WirelessLe({130}));
    Stim().GetDigitalStimulatorTrigger(0, Ev(0), 3, source, bit);
    EXPECT_EQ(std::make_pair(int(source), bit), std::make_pair(128, 2));
    rx.Answer(0x2E, 132, 3, WirelessLe({320}));
    EXPECT_EQ(Status([&] { Stim().GetDigitalStimulatorTrigger(0, Ev(0), 3, source, bit); }), 0xA010000Fu);
    // Still the result of the previous read: when the value can't be decoded, the outputs are left
    // as they were.
    EXPECT_EQ(std::make_pair(int(source), bit), std::make_pair(128, 2));
    // A failing port read ends the sequence.
    sim.SetStall(rx.path, 0x64, 0x22, true);
    uint32_t port = 0;
    const uint32_t portFailure = OvikUsb_GetRivivi9UsbPort(h, &port);
    ASSERT_NE(portFailure, 0u);
    sim.ClearRequests(rx.path);
    // The arguments are valid, so the one reason to stop is the port. Without it the index can't
    // be formed, and no routing write may follow.
    EXPECT_EQ(Status([&] { Stim().SetDigitalStimulatorTrigger(0, Ev(0), 0, Aerim40DigitalSourceEnum(0), 1); }),
              portFailure);
    EXPECT_EQ(Log(), (std::vector<std::string>{"in 64 34 8"}));
}

TEST_F(WirelessStim, TriggerAddressesOutsideTheirRangesAreRefused)
{
    using Ev = DigitalStimulatorTriggerEventEnum;
    Aerim40DigitalSourceEnum source{};
    int bit = 0;
    // Each address breaks one coordinate and keeps the others at 0. The accepted ranges are 0 to 3
    // for the slot, 0 and 1 for the event and 0 to 3 for the trigger.
    struct Address {
        int slot, event, trigger;
    } bad[] = {{4, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, -1, 0}, {0, 0, 4}, {0, 0, -1}};
    for (const Address& a : bad) {
        SCOPED_TRACE(a.slot * 100 + a.event * 10 + a.trigger);
        sim.ClearRequests(rx.path);
        for (auto call : std::vector<std::function<void()>>{
                 [&] { Stim().SetDigitalStimulatorTrigger(a.slot, Ev(a.event), a.trigger, source, 0); },
                 [&] { Stim().GetDigitalStimulatorTrigger(a.slot, Ev(a.event), a.trigger, source, bit); },
                 [&] { Stim().SetDigitalStimulatorTriggerSlope(a.slot, Ev(a.event), a.trigger,
                                                                DigitalStimulatorTriggerSlopeEnum(1)); },
                 [&] { Stim().GetDigitalStimulatorTriggerSlope(a.slot, Ev(a.event), a.trigger); }})
            EXPECT_EQ(Status(call), usbstatus::kOutOfRange);
        // Not even the port query is sent, so the range check comes before everything else in all
        // four members.
        EXPECT_TRUE(Sent().empty());
    }
}

TEST_F(WirelessStim, SlopesSetOneBitUnderItsMask)
{
    using Ev = DigitalStimulatorTriggerEventEnum;
    // The bit number is event x 4 + trigger: event 1 and trigger 2 give bit 6, or 0x40. The slot
    // is not part of it and goes into the index.
    for (auto [slope, bits] : {std::pair<int, uint32_t>{1, 0x40}, {0, 0}}) {
        sim.ClearRequests(rx.path);
        Stim().SetDigitalStimulatorTriggerSlope(3, Ev(1), 2, DigitalStimulatorTriggerSlopeEnum(slope));
        ASSERT_EQ(Log(), (std::vector<std::string>{"out 2E 133 3"}));
        // The first word is the new state and the second the mask. The mask stays 0x40 when the
        // slope is cleared, since a mask of 0 would select no bit to change.
        EXPECT_EQ(Sent()[0].data, WirelessLe({bits, 0x40}));
    }
    // 0x20 is bit 5, which is event 1 x 4 + trigger 1. The same trigger under event 0 is bit 1,
    // which is clear, so the two reads differ.
    rx.Answer(0x2E, 133, 1, WirelessLe({0x20}));
    EXPECT_EQ(Stim().GetDigitalStimulatorTriggerSlope(1, Ev(1), 1), 1);
    EXPECT_EQ(Stim().GetDigitalStimulatorTriggerSlope(1, Ev(0), 1), 0);
}

TEST_F(WirelessStim, PreparationRefusesDestinationsItCannotFeed)
{
    const int amplitudes[2] = {100, -100};
    const unsigned sideband[2] = {CAerim40_StimulatorFunction::BOOST_BIT, CAerim40_StimulatorFunction::SYNC_BIT1};
    const unsigned long long durations[2] = {100, 100};
    unsigned char* data = nullptr;
    int size = 0;
    // The refusal has to come before the device is asked for ranges or resolution, hence the check
    // for an empty log after each destination.
    for (PULVAR_DestinationEnum d : {0u, 2u, 6u, 7u, 8u, 9u, 11u, 12u}) {
        SCOPED_TRACE(d);
        sim.ClearRequests(rx.path);
        EXPECT_EQ(Status([&] {
                      Stim().PrepareData(0, amplitudes, durations, 2, d, 0, &data, &size, nullptr, nullptr, nullptr);
                  }),
                  pulvarstatus::kDestination);
        EXPECT_TRUE(Sent().empty());
    }
    // The variant with sideband data refuses a different set: 3 and 5 are on this list and not on
    // the one above, while 6 to 9 and 11 are not listed here.
    for (PULVAR_DestinationEnum d : {0u, 2u, 3u, 5u, 12u}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Status([&] {
                      Stim().PrepareDataSync(0, amplitudes, sideband, durations, 2, d, 0, &data, &size, nullptr,
                                             nullptr, nullptr, nullptr);
                  }),
                  pulvarstatus::kDestination);
    }
    // No refused call has allocated a buffer, so there is nothing to free at this point.
    EXPECT_EQ(data, nullptr);
    // Nothing given, nothing freed; given buffers are freed and nulled.
    CAerim40_StimulatorFunction::FreePrepareData(nullptr, nullptr, nullptr, nullptr);
    // Ownership passes to FreePrepareData, which must find memory from the same allocator. The
    // amplitude pointer is given too but is itself null, which covers an output that was not
    // filled.
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(4));
    int* amps = nullptr;
    CAerim40_StimulatorFunction::FreePrepareData(&bytes, &amps, nullptr, nullptr);
    EXPECT_EQ(bytes, nullptr);
}

TEST_F(WirelessStim, ForwardingMembersSendTheStimulusGeneratorsRequests)
{
    uint32_t ignored = 0;
    (void)ignored;
    // Most rows go out as request 0x29, with start and stop as 0x18 and 0x19. Range and resolution
    // members share a request, value 48 for voltage and 49 for current, both reading 8 bytes. The
    // time slot and the channel to clear travel in the payload with index 0, whereas the last
    // argument of SendStop becomes the index.
    const std::vector<WirelessRow> rows = {
        WSet("SelectTimeSlot", WMember([&] { Stim().SelectTimeSlot(3); }), 208, 0, WirelessLe({3}), 0x29),
        WGet("GetTimeSlot", WMember([&] { Stim().GetTimeSlot(); }), 208, 0, 4, 0x29),
        WGet("GetDACResolution", WMember([&] { Stim().GetDACResolution(); }), 50, 0, 4, 0x29),
        WGet("GetVoltageRangeInMicroVolt", WMember([&] { Stim().GetVoltageRangeInMicroVolt(2); }), 48, 2, 8, 0x29),
        WGet("GetVoltageResolutionInMicroVolt", WMember([&] { Stim().GetVoltageResolutionInMicroVolt(2); }), 48, 2, 8,
             0x29),
        WGet("GetCurrentRangeInNanoAmp", WMember([&] { Stim().GetCurrentRangeInNanoAmp(1); }), 49, 1, 8, 0x29),
        WGet("GetCurrentResolutionInNanoAmp", WMember([&] { Stim().GetCurrentResolutionInNanoAmp(1); }), 49, 1, 8,
             0x29),
        WGet("GetBoostPreTime", WMember([&] { Stim().GetBoostPreTime(); }), 52, 0, 4, 0x29),
        WGet("GetStimulationPatternMemory", WMember([&] { Stim().GetStimulationPatternMemory(); }), 23, 0, 4, 0x29),
        WGet("GetNumberOfAnalogChannels", WMember([&] { Stim().GetNumberOfAnalogChannels(); }), 72, 0, 4, 0x29),
        WGet("GetNumberOfSyncoutChannels", WMember([&] { Stim().GetNumberOfSyncoutChannels(); }), 73, 0, 4, 0x29),
        WGet("GetNumberOfTriggerInputs", WMember([&] { Stim().GetNumberOfTriggerInputs(); }), 74, 0, 4, 0x29),
        WSet("ClearChannelData", WMember([&] { Stim().ClearChannelData(1); }), 18, 0, {1, 0}, 0x29),
        WSet("SendStart", WMember([&] { Stim().SendStart(0x5); }), 1, 0, WirelessLe({5}), 0x18),
        WSet("SendStop", WMember([&] { Stim().SendStop(0x5, 2); }), 1, 2, WirelessLe({5}), 0x19),
    };
    for (const WirelessRow& r : rows) {
        SCOPED_TRACE(r.name);
        sim.ClearRequests(rx.path);
        EXPECT_EQ(r.call(), 0u);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup, Setup(r.in, r.request, r.value, r.index));
        EXPECT_EQ(sent[0].length, r.length);
        if (!r.in) {
            EXPECT_EQ(sent[0].data, r.data);
        }
    }
    // A failing request is raised with its code.
    rx.Fail(0x29, 50, {0xA0220031});
    EXPECT_EQ(Status([&] { Stim().GetDACResolution(); }), 0xA0220031u);
}

struct WirelessPollSeen {
    // Atomic because the callback raises it while the test's own thread reads it in the wait.
    std::atomic<int> notifications{0};
};
void WirelessOnStatus(void* c, unsigned int, _pulvarstatus_t*, int, int*)
{
    // The context pointer is the one given to InitStatusPoll. It must point to a WirelessPollSeen,
    // as nothing checks the cast.
    ++static_cast<WirelessPollSeen*>(c)->notifications;
}
void WirelessOnItems(void*, int, int, int) {}

TEST_F(WirelessStim, TheOwnedLoopPollsTheStimulatorsStatusUntilStopped)
{
    // The endpoint must exist before polling starts, because the loop reads its packets from it.
    sim.SetInterruptEndpoint(rx.path, 0x81);
    platform::MessageWindow window;
    WirelessPollSeen seen;
    Stim().InitStatusPoll(&window, WirelessOnStatus, WirelessOnItems, &seen);
    Stim().StartPoll();
    sim.QueuePacket(rx.path, 0x81, {0, 0, 0, 0});
    // The first packet is reported although its bytes are all zero, so an idle status is not
    // mistaken for an unchanged one at the start.
    ASSERT_TRUE(WirelessWaitFor([&] { return seen.notifications.load() == 1; }));
    // The same status again reports only when forced.
    Stim().ForceStatusEvent();
    // Identical bytes on purpose: the second notification can then come from the forced event and
    // not from a change.
    sim.QueuePacket(rx.path, 0x81, {0, 0, 0, 0});
    ASSERT_TRUE(WirelessWaitFor([&] { return seen.notifications.load() == 2; }));
    Stim().StopPoll();
    Stim().StopPoll(); // a second stop is harmless
    // The callback's context and the window are locals of this test, while the fixture would keep
    // the stimulator until TearDown. Ending it here keeps the loop from outliving what it points
    // to.
    stim.reset();      // and the loop goes with its object
}

// A current beyond the 16-bit field would wrap: a large negative current
// would play as a positive pulse. Sideband destinations still need 16 bits.
TEST(WirelessEncoder, CurrentsOutsideTheFieldAreRefusedOnEveryCurrentDestination)
{
    // The pairs stand at the edges of the 16-bit field. Destinations 1, 6 and 11 take signed
    // values, so -32768 and 32767 pass where -32769 and 32768 do not. Destinations 4 and 7 go up
    // to 65535, and 4 refuses -1.
    struct Case {
        PULVAR_DestinationEnum destination;
        int amplitude;
        uint32_t status;
    } cases[] = {
        {1, -32768, 0},      {1, -32769, 22}, {6, 32767, 0},    {6, 32768, 22}, {6, -70000, 22},
        {10, -40000, 22},    {11, 40000, 22}, {11, -32768, 0},  {7, 65535, 0},  {7, 65536, 22},
        {8, -32769, 22},     {9, 40000, 0},   {4, 65535, 0},    {4, -1, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.destination) + " " + std::to_string(c.amplitude));
        const int amplitudes[1] = {c.amplitude};
        const uint64_t durations[1] = {10};
        std::vector<uint32_t> w;
        EXPECT_EQ(PulvarEncodeAerim40({amplitudes, nullptr, durations, 1}, c.destination, 1, 1000, 0, w), c.status);
        if (c.status == 0) {
            // The second word holds the amplitude of the single pulse. Reading it back as a signed
            // number shows that an accepted value at the edge, such as -32768 or 65535, came
            // through unchanged.
            ASSERT_GE(w.size(), 2u);
            EXPECT_EQ(int32_t(w[1]), c.amplitude);
        }
    }
}

// ---- the classic line ---------------------------------------------------------------

TEST_F(Wireless, TheScanResultIsAwaitedInHundredMillisecondSteps)
{
    // One read comes first, then a sleep before each further one. A timeout of 250 leads to reads
    // at 0, 100, 200 and 300 ms, so 4 reads and 3 sleeps, and 0 means a single read. A negative
    // timeout sets no limit and is ended here by the fourth answer. A code other than pending ends
    // the wait at once.
    struct Case {
        int timeout;
        std::deque<uint32_t> answers; // of the reads, in turn
        size_t reads;
        int sleeps;
        uint32_t status;
    } cases[] = {
        {0, {wireless::kScanPending}, 1, 0, wireless::kScanPending},
        {250, {wireless::kScanPending}, 4, 3, wireless::kScanPending},
        {100, {wireless::kScanPending}, 2, 1, wireless::kScanPending},
        {1000, {wireless::kScanPending, 0}, 2, 1, 0},
        {1000, {0}, 1, 0, 0},
        {1000, {0xA0220031}, 1, 0, 0xA0220031},
        {-1, {wireless::kScanPending, wireless::kScanPending, wireless::kScanPending, 0}, 4, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        // A pending scan is reported as a failed request whose error code is kScanPending. An
        // entry of 0 lets the read succeed and deliver the scripted 5.
        rx.Fail(0x2E, 19, c.answers);
        rx.Answer(0x2E, 19, 0, {5});
        sim.ClearRequests(rx.path);
        const uint64_t sleepsBefore = clock.SleepCount();
        unsigned char result = 0;
        EXPECT_EQ(Classic().GetScanHeadstagesResult(result, c.timeout), c.status);
        // The error reads after each pending answer are filtered out by Sent(), so this counts the
        // reads of the scan result alone.
        EXPECT_EQ(Sent().size(), c.reads);
        EXPECT_EQ(clock.SleepCount() - sleepsBefore, uint64_t(c.sleeps));
        if (c.status == 0) {
            EXPECT_EQ(result, 5);
        }
    }
}

TEST_F(Wireless, RedLedHeadstagesByProductOrByAMissingDestination)
{
    // Destination 0x84 answers: no red LED.
    EXPECT_FALSE(Classic().GetHasRedLedHeadstage());
    EXPECT_EQ(Log(), (std::vector<std::string>{"in 43 0 132"}));
    // The stall stands for a receiver that does not have this destination. The member takes it as
    // its answer and does not raise it.
    rx.Fail(0x43, 0, {usbstatus::kStall});
    EXPECT_TRUE(Classic().GetHasRedLedHeadstage());
    device.Disconnect();
    // Connects the same device object to a receiver with another product number. The stall
    // scripted above is still in force, so the empty log is what shows that the product alone
    // decided.
    Receiver(0xC583);
    EXPECT_TRUE(Classic().GetHasRedLedHeadstage());
    EXPECT_TRUE(Sent().empty());
}

// As a caller of the loaded library reaches them: the plain functions refuse
// a bad slot before any device is touched, and ask a missing device nothing.
TEST(WirelessLibrary, ThePlainFunctionsAnswerThroughTheLoadedLibrary)
{
    // RTLD_NOW makes unresolved symbols fail here and not at a later call. RTLD_LOCAL keeps the
    // library's symbols apart from those of the test program, so the functions are looked up by
    // name.
    void* lib = dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using FirmwareType = uint32_t (*)(void*, uint32_t*, int);
    using Available = uint32_t (*)(void*, uint32_t, uint32_t*, uint32_t*);
    // The cast is not checked by the compiler, so the alias above has to be kept in step with the
    // export's real signature by hand.
    auto fpga = reinterpret_cast<FirmwareType>(dlsym(lib, "Aerim40_GetFPGAFirmwareType"));
    auto available = reinterpret_cast<Available>(dlsym(lib, "Aerim40_GetAvailableHeadstages"));
    ASSERT_NE(fpga, nullptr);
    ASSERT_NE(available, nullptr);
    uint32_t value = 0, entries[4] = {}, count = 7;
    // The handle is null as well, yet the slot's error is the one returned, which fixes the order
    // of the two checks.
    EXPECT_EQ(fpga(nullptr, &value, 12), usbstatus::kOutOfRange);
    EXPECT_NE(fpga(nullptr, &value, 9), 0u);
    EXPECT_NE(available(nullptr, 4, entries, &count), 0u);
    // The count started at 7, so a failing call has to set it to 0. A caller that loops over the
    // entries without looking at the status then reads none.
    EXPECT_EQ(count, 0u);
    dlclose(lib);
}

} // namespace
} // namespace wireless_test
