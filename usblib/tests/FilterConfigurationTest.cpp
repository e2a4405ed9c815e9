// Filter configuration commands of the array family: request indices, the exact
// data stages, the range check and the class's error policy.
#include "UsbSimFixture.h"

#include "usblib/DeviceList.h"
#include "usblib/FilterConfiguration.h"
#include "usblib/OvikUsb.h"
#include "usblib/UsbStatus.h"

#include <cstring>
#include <memory>

namespace {

// The array-family requests in this file share this request byte. The command itself is told apart
// by the value field, such as 102 for setting parameters and 103 for the permanent call.
constexpr uint8_t kArrayRequest = 0x2E;

// The wire form of the records, written from their documented layout: five
// little-endian IEEE doubles, then seven little-endian 32-bit words.
void AppendDouble(std::vector<uint8_t>& out, double v)
{
    // Copying the bits and shifting them out low byte first gives the same bytes on any host byte
    // order. 1.0 is 0x3FF0000000000000, so it ends in F0 3F.
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(bits >> (8 * i)));
}
void AppendWord(std::vector<uint8_t>& out, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(w >> (8 * i)));
}

// Holds one simulated device opened through the C interface. The tests compare the requests the
// simulator recorded, so the log has to start out empty.
class FilterConfig : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("fc");
        dev = Open(path);
        // Drops whatever opening the device recorded, so a test sees only its own requests.
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        // ClassReadsBitZeroAndRaisesFailures closes dev itself, so after that test this call runs
        // a second time on the same variable.
        hal_CloseDevice(&dev);
        UsbSimTest::TearDown();
    }
    std::string path;
    HalHandle* dev = nullptr;
};

TEST_F(FilterConfig, RequestsCarryIndexAndDataAsLaidOut)
{
    // -0.0 equals 0.0 when compared as a double and differs only in the sign bit, so a lost sign
    // shows up only because the test compares bytes.
    const FilterCoefficients_t a{{1.0, -2.5, 0.125, 3e-9, -0.0}};
    const FilterCoefficients_t b{{9.0, 8.0, 7.0, 6.0, 5.0}};
    const FilterConfiguration_t s{1, 0xAABBCCDD, 3, 4, 5, 6, 7};
    std::vector<uint8_t> one, two;
    for (double v : a.c) AppendDouble(one, v);
    // The copy is taken before the words are appended, so the second set lands between the first
    // set and the words.
    two = one;
    for (double v : b.c) AppendDouble(two, v);
    for (uint32_t w : {1u, 0xAABBCCDDu, 3u, 4u, 5u, 6u, 7u}) {
        AppendWord(one, w);
        AppendWord(two, w);
    }
    // One set is 5 * 8 + 7 * 4 = 68 bytes, and a second set adds 40 to make 108.
    ASSERT_EQ(one.size(), 68u);
    ASSERT_EQ(two.size(), 108u);

    // The index holds the group in the high byte and the channel in the low byte, so group 1,
    // channel 5 is 0x0105. The high-pass commands carry index 0, and the enable flag travels as a
    // 32-bit word.
    const struct {
        const char* name;
        std::function<uint32_t()> call;
        uint16_t value, index;
        std::vector<uint8_t> data;
    } cases[] = {
        {"OneSet", [&] { return FilterConfiguration_SetFilterParameterOneSet(dev, 1, 5, &a, &s); }, 102, 0x0105, one},
        {"TwoSets", [&] { return FilterConfiguration_SetFilterParameterTwoSets(dev, 1, 5, &a, &b, &s); }, 102, 0x0105, two},
        {"Permanent", [&] { return FilterConfiguration_SetFilterParameterPermanent(dev, 1, 5); }, 103, 0x0105, {}},
        {"Erase", [&] { return FilterConfiguration_EraseFilterParameterPermanent(dev, 1, 5); }, 104, 0x0105, {}},
        {"HighpassOn", [&] { return FilterConfiguration_SetHighpassFilterEnable(dev, true); }, 32, 0, {1, 0, 0, 0}},
        {"HighpassOff", [&] { return FilterConfiguration_SetHighpassFilterEnable(dev, false); }, 32, 0, {0, 0, 0, 0}},
        {"Reset", [&] { return FilterConfiguration_ResetHighpassFilter(dev); }, 62, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearRequests(path);
        EXPECT_EQ(c.call(), 0u);
        const auto requests = sim.Requests(path);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].setup, Setup(false, kArrayRequest, c.value, c.index));
        EXPECT_EQ(requests[0].data, c.data);
    }
}

TEST_F(FilterConfig, GroupOrChannelBeyondAByteIsRefusedUnsent)
{
    const FilterCoefficients_t a{};
    const FilterConfiguration_t s{};
    // Without the check these would alias valid targets: channel 256 in group 0 would read as
    // 0x0100, which is group 1, channel 0, and group 256 would be cut to 0 in a 16-bit index.
    const struct { int group; uint32_t channel; } bad[] = {{0, 256}, {256, 0}, {-1, 0}, {1, 0xFFFFFFFF}};
    for (const auto& c : bad) {
        EXPECT_EQ(FilterConfiguration_SetFilterParameterOneSet(dev, c.group, c.channel, &a, &s), usbstatus::kOutOfRange);
        EXPECT_EQ(FilterConfiguration_SetFilterParameterTwoSets(dev, c.group, c.channel, &a, &a, &s),
                  usbstatus::kOutOfRange);
        EXPECT_EQ(FilterConfiguration_SetFilterParameterPermanent(dev, c.group, c.channel), usbstatus::kOutOfRange);
        EXPECT_EQ(FilterConfiguration_EraseFilterParameterPermanent(dev, c.group, c.channel), usbstatus::kOutOfRange);
    }
    // Nothing has cleared the log since SetUp, so this covers all sixteen refused calls.
    EXPECT_TRUE(sim.Requests(path).empty());
    // Group 255, channel 255 is the last valid index.
    EXPECT_EQ(FilterConfiguration_SetFilterParameterPermanent(dev, 255, 255), 0u);
    EXPECT_EQ(sim.Requests(path).at(0).setup, Setup(false, kArrayRequest, 103, 0xFFFF));
}

TEST_F(FilterConfig, ClassReadsBitZeroAndRaisesFailures)
{
    hal_CloseDevice(&dev);
    auto list = std::make_unique<COvikUsbList>(8000);
    ASSERT_EQ(list->GetNumberOfDevices(), 1u);
    COvikUsb usb;
    ASSERT_EQ(usb.Connect(list->GetUsbListEntry(0)), 0u);
    // Takes the address of usb, so it is declared after it and destroyed before it.
    CFilterConfiguration filters(&usb);

    // 3 has bit 0 set and 2 does not, so a plain test for non-zero would get the second answer
    // wrong.
    sim.SetAnswer(path, kArrayRequest, 32, 0, {3, 0, 0, 0});
    EXPECT_TRUE(filters.GetHighpassFilterEnable());
    sim.SetAnswer(path, kArrayRequest, 32, 0, {2, 0, 0, 0});
    EXPECT_FALSE(filters.GetHighpassFilterEnable());

    const FilterCoefficients_t a{};
    const FilterConfiguration_t s{};
    EXPECT_THROW(filters.SetFilterParameter(DacqGroupChannelElectrode, 256, a, s), CUsbException);
    // With exceptions off the same kind of failure is not thrown, and the caller has to read the
    // status from usb.
    usb.EnableExceptions(false);
    filters.SetFilterParameterPermanent(DacqGroupChannelElectrode, 300);
    EXPECT_EQ(usb.GetStatusOfLastCommand(), usbstatus::kOutOfRange);

    // A copy works on the same device.
    CFilterConfiguration copy(filters);
    sim.ClearRequests(path);
    copy.ResetHighpassFilter();
    EXPECT_EQ(usb.GetStatusOfLastCommand(), 0u);
    EXPECT_EQ(sim.Requests(path).size(), 1u);
    usb.Disconnect();
}

} // namespace
