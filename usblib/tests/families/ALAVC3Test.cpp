// The ALA valve controller against the simulated pipes: the command report on
// OUT endpoint 2, the status bytes from IN 0x81, the stored mode and valve,
// the raised failures and the bounded status read.
#include "families/ValveInstrumentSim.h"

#include "usblib/families/ALAVC3.h"

namespace valves_test {
namespace {

// Passed to AddInstrument as the product id; the device class reports the same number as its kind.
constexpr uint16_t kAlaProduct = 9990; // kind 9990: the kind number + row

// Builds the expected 64-byte report: mode first, valve second, zeros to the end. AlaReport(2, 5)
// is 2, 5, 0, 0 and so on.
std::vector<uint8_t> AlaReport(uint8_t mode, uint8_t valve)
{
    std::vector<uint8_t> r(64, 0);
    r[0] = mode;
    r[1] = valve;
    return r;
}

// Turns a raised CUsbException into its status; 0 means that nothing was raised.
uint32_t AlaRaisedCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CUsbException& e) {
        return static_cast<uint32_t>(e.GetStatus());
    }
    return 0;
}

class ALAVC3 : public ValveInstrumentSim {
protected:
    void SetUp() override
    {
        // The base class goes first, since the instrument and the write handler are added to what
        // it sets up.
        ValveInstrumentSim::SetUp();
        AddInstrument(kAlaProduct, false, true);
        sim.SetWriteHandler(path, [this](uint8_t endpoint, const uint8_t* data, uint32_t length) {
            // The handler and Writes() share the list under m, so a report can be recorded and
            // read from different threads.
            std::lock_guard<std::mutex> g(m);
            writes.push_back({endpoint, std::vector<uint8_t>(data, data + length)});
        });
        ASSERT_EQ(device.Connect(), 0u);
        // Drops whatever connecting sent, so the log holds only the requests of the test itself.
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        // Disconnects while the simulated driver is still set up.
        device.Disconnect();
        ValveInstrumentSim::TearDown();
    }
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Writes()
    {
        std::lock_guard<std::mutex> g(m);
        return writes;
    }
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> writes;
    CALAVC3Device device;
};

TEST_F(ALAVC3, CommandReportsCarryTheStoredModeAndValve)
{
    EXPECT_EQ(device.GetDeviceEnum(), 9990);
    const int files = sim.OpenFiles(path);
    device.SetValve(3);
    device.Set(2, 5);
    device.SetMode(9);
    // SetValve(3) goes out with the initial mode 0, Set(2, 5) replaces both, and SetMode(9)
    // repeats the stored valve 5.
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> expected = {
        {0x02, AlaReport(0, 3)}, {0x02, AlaReport(2, 5)}, {0x02, AlaReport(9, 5)}};
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(device.GetMode(), 9);
    EXPECT_EQ(device.GetValve(), 5);
    // No vendor request at all, and no pipe kept open between calls.
    EXPECT_TRUE(sim.Requests(path).empty());
    EXPECT_EQ(sim.OpenFiles(path), files);
}

TEST_F(ALAVC3, StatusBytesArriveAsSentAndShortAnswersEndInZeros)
{
    unsigned char a = 0xEE, b = 0xEE, c = 0xEE;
    sim.QueuePacket(path, 0x81, {7, 8, 9});
    device.GetStatusBytes(&a, &b, &c);
    EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({7, 8, 9}));
    // One byte arrives for three outputs: the 8 and 9 of the previous read must be replaced by
    // zeros, not left standing.
    sim.QueuePacket(path, 0x81, {0x42});
    device.GetStatusBytes(&a, &b, &c);
    EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({0x42, 0, 0}));
    EXPECT_TRUE(sim.Requests(path).empty());
}

TEST_F(ALAVC3, SilentDeviceEndsTheStatusReadWithATimeout)
{
    unsigned char a = 0xEE, b = 0xEE, c = 0xEE;
    const uint64_t before = clock.TickMs();
    EXPECT_EQ(AlaRaisedCode([&] { device.GetStatusBytes(&a, &b, &c); }), usbstatus::kTimeout);
    // Measured on the fixture's clock, the same one the timeout is compared with.
    EXPECT_GE(clock.TickMs() - before, CALAVC3Device::kStatusTimeoutMs);
    EXPECT_EQ(a, 0xEE); // nothing stored
    // The cancelled read left the endpoint usable.
    sim.QueuePacket(path, 0x81, {1, 2, 3});
    device.GetStatusBytes(&a, &b, &c);
    EXPECT_EQ(a, 1);
}

TEST_F(ALAVC3, FailedWriteIsRaisedClosesItsPipeAndTheNextReportCarriesTheValue)
{
    const int files = sim.OpenFiles(path);
    sim.SetWriteError(path, platform::kErrGenFailure);
    EXPECT_NE(AlaRaisedCode([&] { device.SetMode(7); }), 0u);
    EXPECT_EQ(sim.OpenFiles(path), files);
    // The mode is kept although the write failed, so the later SetValve(4) sends 7 and 4 together.
    EXPECT_EQ(device.GetMode(), 7);
    sim.SetWriteError(path, 0);
    device.SetValve(4);
    ASSERT_FALSE(Writes().empty());
    EXPECT_EQ(Writes().back().second, AlaReport(7, 4));
}

TEST_F(ALAVC3, FailuresAreRaisedWhateverTheSwitchAndKeepTheNewValue)
{
    // Switching exceptions off does not silence this class: both the write and the status read
    // still raise.
    device.EnableExceptions(false);
    sim.Unplug(path);
    EXPECT_NE(AlaRaisedCode([&] { device.SetMode(7); }), 0u);
    EXPECT_EQ(device.GetMode(), 7);
    unsigned char a = 0, b = 0, c = 0;
    EXPECT_NE(AlaRaisedCode([&] { device.GetStatusBytes(&a, &b, &c); }), 0u);
    EXPECT_EQ(device.GetStatusOfLastCommand(), 0u); // not touched

    // An object that was never connected raises as well, and still stores the valve.
    CALAVC3Device unconnected;
    EXPECT_EQ(AlaRaisedCode([&] { unconnected.SetValve(1); }), usbstatus::kInvalidParameter);
    EXPECT_EQ(unconnected.GetValve(), 1);
}

} // namespace
} // namespace valves_test
