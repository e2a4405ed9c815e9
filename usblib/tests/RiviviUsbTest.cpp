// The array family: the C API's requests and defaults, the hardware
// information, the channel groups and the USB device class.
#include "UsbSimFixture.h"

#include "usblib/ChannelGroups.h"
#include "usblib/RiviviFunctions.h"
#include "usblib/RiviviUsbApi.h"
#include "usblib/RiviviUsbDevice.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"

#include <functional>

namespace {

// Spells out the words byte by byte, lowest byte first, whatever the host's byte order: 25000
// (0x61A8) becomes A8 61 00 00.
std::vector<uint8_t> Le32s(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// Opens one simulated device through the C API for each test. The handle is closed before the base
// class tears the simulator down.
class RiviviApi : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("rv", OvikVendorId, 0xC511);
        dev = Open(path);
        // Opening may send requests of its own; dropping them lets tests count from zero.
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        hal_CloseDevice(&dev);
        UsbSimTest::TearDown();
    }
    // Byte 4 of the recorded set-up is the request code and byte 5 the low byte of its value.
    // Every 0x4E query is stalled here; for other requests the handler returns no verdict.
    void StallAllInfoQueries()
    {
        sim.SetVendorHandler(path, [](const platform::UsbDriverSim::Request& r, uint8_t*, uint32_t*)
                                       -> std::optional<uint32_t> {
            if (r.setup[4] == 0x4E)
                return usbstatus::kStall;
            return std::nullopt;
        });
    }
    std::string path;
    HalHandle* dev = nullptr;
};

// Every export that is one request: the set-up bytes and the data it sends.
struct RequestCase {
    const char* name;
    std::function<uint32_t(void*)> call;
    // True when the device sends the data. The sent bytes are compared only when this is false.
    bool in;
    uint8_t request;
    uint16_t value, index;
    std::vector<uint8_t> out; // OUT data
    uint32_t length;          // data-stage length
};

// Runs each export alone against a cleared log, so an additional request fails the count as surely
// as a wrong one. The status the export returns is not looked at; this test is about what goes
// over the bus.
TEST_F(RiviviApi, EachExportSendsItsRequest)
{
    uint32_t w = 0;
    uint16_t s = 0;
    uint8_t b = 0, eight[8];
    uint32_t words[3] = {7, 8, 9};
    int first = 0;
    // Several rows pin how arguments are packed. An index of 0x1FF is cut to 0xFF. For the group
    // requests the last argument goes into the high byte of the value, so stream 1 turns 7 into
    // 0x107, and 0x1A5 is cut to 0xA5 and gives 0xA501. The filter call packs 0x116 and 3 into
    // index 0x1603. The last Poti argument, 7, is sent as 1. A digital target of 0x2E0042 splits
    // into request 0x2E and value 0x42.
    const RequestCase cases[] = {
        {"Gain", [&](void* h) { return RiviviUSB_GetGain(h, &w); }, true, 0x4E, 17, 0, {}, 4},
        {"AdcOffset", [&](void* h) { return RiviviUSB_GetAdcOffset(h, 0x1FF, &w); }, true, 0x4E, 18, 0xFF, {}, 4},
        {"RangeIndex", [&](void* h) { return RiviviUSB_GetVoltageRangeIndex(h, 2, &w); }, true, 0x4E, 22, 2, {}, 4},
        {"ChannelsInBlock", [&](void* h) { return RiviviUSB_GetNumberOfChannelsInBlock(h, 1, &w); }, true, 0x4E, 0x10F, 1, {}, 4},
        {"RangeByIndex", [&](void* h) { return RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(h, 3, &w); }, true, 0x4E, 0x130, 3, {}, 4},
        {"FlagCPost", [&](void* h) { return RiviviUSB_GetFlagCPostCount(h, &w); }, true, 0x4E, 61446, 0, {}, 4},
        {"DigitalIn", [](void* h) { return RiviviUSB_EnableDigitalIn(h, 3, 1); }, false, 0x2E, 1, 1, Le32s({3}), 4},
        {"DigitalOut", [](void* h) { return RiviviUSB_SetDigitalOut(h, 5, 6); }, false, 0x2E, 2, 0, Le32s({5, 6}), 8},
        {"AnalogChannels", [](void* h) { return RiviviUSB_SetNumberOfAnalogChannels(h, 1, 2, 3, 4, 2); }, false, 0x2E, 3, 2, Le32s({1, 2, 3, 4}), 16},
        {"Channelmap", [](void* h) { return RiviviUSB_SetChannelmap(h, 0xAB, 0xCD, 4); }, false, 0x2E, 8, 4, {0xAB, 0xCD}, 2},
        {"ResetChannelmap", [](void* h) { return RiviviUSB_ResetChannelmap(h, 4); }, false, 0x2E, 7, 4, {}, 0},
        {"RFReceiver", [](void* h) { return RiviviUSB_SetRFFrequencyReceiver(h, 1, 2, 0x1234); }, false, 0x2E, 15, 13, {0x34, 0x12}, 2},
        {"RFReceiverEeprom", [](void* h) { return RiviviUSB_SetRFFrequencyReceiverEeprom(h, 1, 2, 0x1234); }, false, 0x2E, 15, 5, {0x34, 0x12}, 2},
        {"HeadstageOnOff", [&](void* h) { return RiviviUSB_GetHeadstageOnOff(h, &s, 3); }, true, 0x2E, 12, 3, {}, 2},
        {"SelectedHeadstage", [&](void* h) { return RiviviUSB_GetSelectedHeadstage(h, &b); }, true, 0x2E, 17, 0, {}, 1},
        {"DataMode", [](void* h) { return RiviviUSB_SetDataMode(h, 1, 8); }, false, 0x2E, 23, 1, Le32s({8}), 4},
        {"RangeIndexSet", [](void* h) { return RiviviUSB_SetVoltageRangeByIndex(h, 1, 2); }, false, 0x2E, 13, 1, Le32s({2}), 4},
        {"DigitalData", [&](void* h) { return RiviviUSB_GetDigitalData(h, eight); }, true, 0x2E, 59, 0, {}, 8},
        {"FilterConfig", [&](void* h) { return RiviviUSB_GetFilterConfiguration(h, 0x116, 3, &first, nullptr); }, true, 0x2E, 99, 0x1603, {}, 8},
        {"Command", [&](void* h) { return Rivivi_SetCommand(h, 77, 5, words, 12); }, false, 0x2E, 77, 5, Le32s({7, 8, 9}), 12},
        {"Groups", [&](void* h) { return RiviviUSB_GetNumberOfSupportedGroups(h, &w, 0x1A5); }, true, 0x2D, 0xA501, 0, {}, 4},
        {"GroupId", [&](void* h) { return RiviviUSB_GetGroupID(h, 2, &w, 0); }, true, 0x2D, 2, 0x0200, {}, 4},
        {"GroupSampleSize", [&](void* h) { return RiviviUSB_GetGroupSampleSize(h, 16, &w, 1); }, true, 0x2D, 0x107, 16, {}, 4},
        {"CmosBitWidth", [&](void* h) { return CMOSRivivi_GetGroupADCBitWidth(h, 3, &w, 0); }, true, 0x2D, 14, 3, {}, 4},
        {"EnableNone", [](void* h) { return RiviviUSB_EnableChannelsInGroup(h, 4, nullptr, 0, 0); }, false, 0x2D, 5, 4, {}, 0},
        {"TriggerMask", [](void* h) { return RiviviUSB_SetTriggerMaskValue(h, 0xF0, 0x10, 2); }, false, 0x25, 1, 2, Le32s({0xF0, 0x10}), 8},
        {"Uart", [](void* h) { return RiviviUSB_UartCommand(h, "go", 2); }, false, 0x25, 16, 0, {'g', 'o'}, 2},
        {"Poti", [](void* h) { return RiviviUSB_DacqSetPoti(h, 3, 99, 7); }, false, 0x25, 32, 3, Le32s({99, 1}), 8},
        {"Samplerate", [](void* h) { return RiviviUSB_SetSamplerate(h, 25000, 1); }, false, 0x23, 0, 1, Le32s({25000, 1}), 8},
        {"GetSamplerate", [&](void* h) { return RiviviUSB_GetSamplerate(h, 2, &w); }, true, 0x46, 0, 2, {}, 8},
        {"DigitalSource", [](void* h) { return RiviviUSB_SetDigitalSource(h, 0x2E0042, 3, 19); }, false, 0x2E, 0x42, 3, Le32s({19}), 4},
        {"Start", [](void* h) { return RiviviUSB_Start(h); }, false, 0x18, 2, 0, Le32s({0}), 4},
        {"Stop", [](void* h) { return RiviviUSB_Stop(h); }, false, 0x19, 2, 0, Le32s({0}), 4},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearRequests(path);
        // The answer has exactly the expected data-stage length, so a reading export gets a full
        // reply and has no short answer to react to. For sending exports it does not matter.
        sim.SetAnswer(path, c.request, c.value, c.index, std::vector<uint8_t>(c.length, 0x11));
        c.call(dev);
        const auto requests = sim.Requests(path);
        // Fatal on purpose: the lines below index the first request.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].setup, Setup(c.in, c.request, c.value, c.index));
        EXPECT_EQ(requests[0].length, c.length);
        if (!c.in) {
            EXPECT_EQ(requests[0].data, c.out);
        }
    }
}

// Covers two ways a device can lack a query: it stalls the request, or it answers with a word that
// means not known. The value left in the output matters as much as the status, because some calls
// report success with a default and others report the stall.
TEST_F(RiviviApi, DeviceThatKnowsNoQueryGetsTheDefaults)
{
    StallAllInfoQueries();
    uint32_t v = 0;
    // The call is an argument, so it has finished and written v before this body reads v. The
    // reference capture is what makes the new value visible here.
    auto expect = [&](uint32_t status, uint32_t value) {
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(v, value);
    };
    expect(RiviviUSB_GetDataMode(dev, 0, &v), 0);
    expect(RiviviUSB_GetAdcDataFormat(dev, 0, &v), 16);
    expect(RiviviUSB_GetVoltageRangeInMicroVolt(dev, 0, &v), 4096000);
    expect(RiviviUSB_GetVoltageRangeInMilliVolt(dev, 0, &v), 4096);
    expect(RiviviUSB_GetMaxSamplingFrequency(dev, &v, 0), 50000);
    expect(RiviviUSB_GetMinSamplingFrequencyStepsize(dev, &v), 1000);
    expect(RiviviUSB_GetAnalogGain(dev, &v), 1000);
    // The default depends on the index: entry 0 reads as 0, while entry 4 reads as 0xFFFFFFFF.
    expect(RiviviUSB_HWInfo_GetSampleRateByIndex(dev, 0, &v), 0);
    expect(RiviviUSB_HWInfo_GetSampleRateByIndex(dev, 4, &v), 0xFFFFFFFF);
    expect(RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(dev, 1, &v), 0xFFFFFFFF);
    // Here the stall is returned and the output still receives a usable 50000. The gain below
    // returns the same status but leaves 0.
    EXPECT_EQ(RiviviUSB_GetBytesPerMicroframe(dev, &v), usbstatus::kStall);
    EXPECT_EQ(v, 50000u);
    EXPECT_EQ(RiviviUSB_GetGain(dev, &v), usbstatus::kStall);
    EXPECT_EQ(v, 0u);
    // A null output pointer is accepted and the call still reports success.
    EXPECT_EQ(RiviviUSB_GetAnalogGain(dev, nullptr), 0u);
    // Not-known words where the table names them.
    sim.SetVendorHandler(path, nullptr);
    // The transfer itself succeeds this time; the gain call turns the marker word into a stall
    // status.
    sim.SetQuery(path, 17, 0, 0xDEADBEEF);
    EXPECT_EQ(RiviviUSB_GetGain(dev, &v), usbstatus::kStall);
    sim.SetQuery(path, 0x104, 1, 0xDEADBEEF);
    expect(RiviviUSB_GetNumberOfTimestampChannels(dev, 1, &v), 0);
    // An answered marker gives 0 and success, unlike the stalled query above, which gave 50000 and
    // an error.
    sim.SetQuery(path, 33, 0, 0xDEADBEEF);
    expect(RiviviUSB_GetBytesPerMicroframe(dev, &v), 0);
    // A format of 0 bits is replaced by the default of 16.
    sim.SetQuery(path, 26, 0, 0);
    expect(RiviviUSB_GetAdcDataFormat(dev, 0, &v), 16);
}

// The top bit of a range or gain word says that the rest is already in the fine unit. Without it
// the word is multiplied by 1000, so 4096 becomes 4096000 and a gain of 10 becomes 10000. The end
// marker 0xFFFFFFFF has the top bit set too but must come through unchanged, or a search of the
// list would miss its end. Microvolts turn into millivolts by rounding to nearest: 1500 gives 2
// and 1499 gives 1. The analog gain is passed on as sent.
TEST_F(RiviviApi, AnswersAreConverted)
{
    struct Case {
        const char* name;
        uint16_t value, index;
        uint32_t word;
        std::function<uint32_t(void*, uint32_t*)> call;
        uint32_t expected;
    } cases[] = {
        {"RangeMicrovolts", 0x130, 0, 0x80000000u | 8000, [](void* h, uint32_t* v) { return RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(h, 0, v); }, 8000},
        {"RangeMillivolts", 0x130, 0, 4096, [](void* h, uint32_t* v) { return RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(h, 0, v); }, 4096000},
        {"RangeEnd", 0x130, 0, 0xFFFFFFFF, [](void* h, uint32_t* v) { return RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(h, 0, v); }, 0xFFFFFFFF},
        {"MvRoundsUp", 0x130, 1, 0x80000000u | 1500, [](void* h, uint32_t* v) { return RiviviUSB_HWInfo_GetVoltageRangeInMilliVoltByIndex(h, 1, v); }, 2},
        {"MvRoundsDown", 0x130, 1, 0x80000000u | 1499, [](void* h, uint32_t* v) { return RiviviUSB_HWInfo_GetVoltageRangeInMilliVoltByIndex(h, 1, v); }, 1},
        {"GainTopBit", 17, 0, 0x80000000u | 1000, [](void* h, uint32_t* v) { return RiviviUSB_GetGain(h, v); }, 1000},
        {"GainTimes1000", 17, 0, 10, [](void* h, uint32_t* v) { return RiviviUSB_GetGain(h, v); }, 10000},
        {"AnalogGainAsSent", 27, 0, 1100, [](void* h, uint32_t* v) { return RiviviUSB_GetAnalogGain(h, v); }, 1100},
        {"DataMode", 23, 2, 10, [](void* h, uint32_t* v) { return RiviviUSB_GetDataMode(h, 2, v); }, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.SetQuery(path, c.value, c.index, c.word);
        uint32_t v = 0;
        EXPECT_EQ(c.call(dev, &v), 0u);
        EXPECT_EQ(v, c.expected);
    }
    // A millivolt answer that no 32-bit microvolt value holds is refused, not wrapped.
    sim.SetQuery(path, 0x130, 2, 5000000);
    uint32_t v = 0;
    EXPECT_EQ(RiviviUSB_HWInfo_GetVoltageRangeInMicroVoltByIndex(dev, 2, &v), usbstatus::kOutOfRange);
}

// A result is a mantissa and a negative power of ten, so 4096000 with exponent 6 is 4.096 V. The
// gain is in thousandths. For the first case the range is 4096000 * 1000 / 1100000 = 3723.6, cut
// to 3723. One digit is twice the range divided by 2^16, or by 2^24 in data mode 2: 8.192 V /
// 65536 / 1100 = 1.13636e-7 V. That must come from the uncut range, since 3723 would give
// 1.13617e-7.
TEST_F(RiviviApi, RangesAndResolutions)
{
    struct Case {
        const char* name;
        uint32_t rangeWord; // answer of the range list at index 0
        uint32_t gainWord;  // device gain query
        uint32_t mode;      // data mode of stream 0
        // In these cases the resolution exponent is the largest one up to 15 whose mantissa still
        // fits an int. 1.25e-4 V becomes 1250000000 with exponent 13, as exponent 14 would need
        // 12500000000.
        int maxMantissa, maxExponent, resMantissa, resExponent;
    } cases[] = {
        {"Typical", 4096, 0x80000000u | 1100000, 0, 3723, 6, 113636363, 15},
        {"Unity16Bit", 4096, 1, 0, 4096000, 6, 1250000000, 13},
        // 8,192,000 microvolts x 1000 needs more than 32 bits.
        {"Wide", 8192, 1, 0, 8192000, 6, 250000000, 12},
        // 20,000,000 microvolts x 10^12 needs more than 64 bits.
        {"VeryWide", 20000, 1, 8, 20000000, 6, 610351562, 12},
        {"TwentyFourBit", 4096, 1, 2, 4096000, 6, 488281250, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Query 22 gives the index of the selected range, and entry 0 of the range list then
        // supplies the range itself. Both have to be set for the calculation to reach the case's
        // word.
        sim.SetQuery(path, 22, 0, 0);
        sim.SetQuery(path, 0x130, 0, c.rangeWord);
        sim.SetQuery(path, 17, 0, c.gainWord);
        sim.SetQuery(path, 23, 0, c.mode);
        int m = 0, e = 0;
        EXPECT_EQ(RiviviUSB_GetHardwareMaxRange(dev, 0, DacqGroupChannelElectrode, &m, &e), 0u);
        EXPECT_EQ(std::make_pair(m, e), std::make_pair(c.maxMantissa, c.maxExponent));
        EXPECT_EQ(RiviviUSB_GetHardwareMinRange(dev, 0, DacqGroupChannelElectrode, &m, &e), 0u);
        // The minimum is the negated maximum, after the same rounding.
        EXPECT_EQ(m, -c.maxMantissa);
        EXPECT_EQ(RiviviUSB_GetResolutionPerDigit(dev, 0, DacqGroupChannelElectrode, &m, &e), 0u);
        EXPECT_EQ(std::make_pair(m, e), std::make_pair(c.resMantissa, c.resExponent));
    }
    int m = 1, e = 1;
    EXPECT_EQ(RiviviUSB_GetHardwareMaxRange(dev, 0, 5, &m, &e), 0xE0100500u); // an unknown group
    // A gain of 0 would be a divisor in the resolution. The call reports the same status as for an
    // unknown group and sets both outputs to 0.
    sim.SetQuery(path, 17, 0, 0);
    EXPECT_EQ(RiviviUSB_GetResolutionPerDigit(dev, 0, DacqGroupChannelElectrode, &m, &e), 0xE0100500u);
    EXPECT_EQ(std::make_pair(m, e), std::make_pair(0, 0));
}

// The device takes an index, not a voltage, so the call reads the list entry by entry until one
// equals the wanted value and then sends that entry's index.
TEST_F(RiviviApi, SetRangeInMicrovoltsSearchesTheList)
{
    sim.SetQuery(path, 0x130, 0, 0x80000000u | 1000000);
    sim.SetQuery(path, 0x130, 1, 0x80000000u | 2000000);
    sim.SetQuery(path, 0x130, 2, 0xFFFFFFFF);
    sim.ClearRequests(path);
    EXPECT_EQ(RiviviUSB_SetVoltageRangeInMicroVolt(dev, 1, 2000000), 0u);
    auto r = sim.Requests(path);
    // Two list reads, of entries 0 and 1, and the set request. The 1 in the set-up is the caller's
    // first argument; the 1 in the data is the index found.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r.back().setup, Setup(false, 0x2E, 13, 1));
    EXPECT_EQ(r.back().data, Le32s({1}));
    sim.ClearRequests(path);
    // The match has to be exact: 1500000 lies between the two entries and neither is taken.
    EXPECT_EQ(RiviviUSB_SetVoltageRangeInMicroVolt(dev, 1, 1500000), usbstatus::kStall);
    r = sim.Requests(path);
    ASSERT_EQ(r.size(), 3u); // up to the end marker, nothing set
    EXPECT_EQ(r.back().setup, Setup(true, 0x4E, 0x130, 2));
}

// The group ID request carries the code in the high byte of a 16-bit index, where 256 would be
// shifted out and address group 0. The codes are refused before anything is sent, which the empty
// log at the end proves.
TEST_F(RiviviApi, GroupCodesOfTwoHundredFiftySixAndMoreAreRefused)
{
    uint32_t v = 0;
    uint32_t words[2] = {};
    EXPECT_EQ(RiviviUSB_GetGroupID(dev, 256, &v, 0), usbstatus::kOutOfRange);
    EXPECT_EQ(RiviviUSB_GetGroupType(dev, 256, &v, 0), usbstatus::kOutOfRange);
    EXPECT_EQ(RiviviUSB_EnableChannelsInGroup(dev, 300, words, 2, 0), usbstatus::kOutOfRange);
    EXPECT_EQ(RiviviUSB_GetEnabledChannelsInGroup(dev, 256, words, 2, &v, 0), usbstatus::kOutOfRange);
    EXPECT_TRUE(sim.Requests(path).empty());
}

// For product 0xC503 the type is known without asking. The fixture's own device, 0xC511, has to be
// queried, and its answer counts only if the query succeeds.
TEST_F(RiviviApi, AdapterTypeOfOurAdaptersNeedsNoRequest)
{
    const std::string adapter = AddDevice("adapter", OvikVendorId, 0xC503);
    HalHandle* a = Open(adapter);
    sim.ClearRequests(adapter);
    uint32_t type = 0;
    EXPECT_EQ(RiviviUSB_GetAdapterType(a, &type), 0u);
    EXPECT_EQ(type, 9999u);
    EXPECT_TRUE(sim.Requests(adapter).empty());
    hal_CloseDevice(&a);
    // A device that stalls the query (and the last-error query after it): 9999 as well.
    sim.SetVendorHandler(path, [](const platform::UsbDriverSim::Request& r, uint8_t*, uint32_t*)
                                   -> std::optional<uint32_t> {
        // Both queries must stall, otherwise the failure could be explained by a last-error
        // answer.
        if ((r.setup[4] == 0x2E && r.setup[5] == 26) || r.setup[4] == 0x4E)
            return usbstatus::kStall;
        return std::nullopt;
    });
    // Cleared so that the 9999 left from the adapter above cannot satisfy the check.
    type = 0;
    EXPECT_EQ(RiviviUSB_GetAdapterType(dev, &type), 0u);
    EXPECT_EQ(type, 9999u);
    // The stalling handler has to go first, so that the prepared answer can be used.
    sim.SetVendorHandler(path, nullptr);
    sim.SetAnswer(path, 0x2E, 26, 0, Le32s({7}));
    EXPECT_EQ(RiviviUSB_GetAdapterType(dev, &type), 0u);
    EXPECT_EQ(type, 7u);
}

// ---- device class, hardware information, channel groups ----------------------------

struct TestDevice : CRiviviUSBDevice {
    using COvikUsb::GetDeviceHandle;
};

// Same simulated product as above, but driven through the C++ class. The device must be added
// before Connect, which is given no path and has to find it. If connecting fails, the fatal
// assertion in SetUp keeps the test body from running.
class RiviviDevice : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("rd", OvikVendorId, 0xC511);
        ASSERT_EQ(device.Connect(), 0u);
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        // The device lets go of its connection while the simulator still exists.
        device.Disconnect();
        UsbSimTest::TearDown();
    }
    std::string path;
    TestDevice device;
};

// The device reports one total and the class splits it. 17 gives 16 analog and 1 digital channel,
// while a total of 1 stays analog instead of becoming a lone digital channel.
TEST_F(RiviviDevice, ChannelCountsFromTheTotal)
{
    struct Case {
        uint32_t total, analog, digital;
    } cases[] = {{17, 16, 1}, {16, 16, 0}, {1, 1, 0}, {0, 0, 0}};
    CHWInfo* info = device.HWInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsUsbHardware());
    for (const Case& c : cases) {
        sim.SetQuery(path, 16, 0, c.total);
        // 99 matches no expected count, so an output that was not written is noticed.
        unsigned a = 99, d = 99;
        EXPECT_EQ(info->GetNumberOfAnalogChannels(a), 0u);
        EXPECT_EQ(info->GetNumberOfDigitalChannels(d), 0u);
        EXPECT_EQ(std::make_pair(a, d), std::make_pair(c.analog, c.digital)) << c.total;
    }
}

TEST_F(RiviviDevice, RangeListsAndTexts)
{
    CHWInfo* info = device.HWInfo();
    // Writes a whole list with the microvolt bit set and puts the end marker right after the last
    // entry. The mode is set along with it because it decides which entries are offered.
    auto ranges = [&](std::vector<uint32_t> uv, uint32_t mode) {
        for (size_t i = 0; i < uv.size(); ++i)
            sim.SetQuery(path, 0x130, uint16_t(i), 0x80000000u | uv[i]);
        sim.SetQuery(path, 0x130, uint16_t(uv.size()), 0xFFFFFFFF);
        sim.SetQuery(path, 23, 0, mode);
    };
    // In data mode 2 just 4096000 is offered out of the three entries, so there is no choice of
    // ranges to report.
    ranges({1000000, 4096000, 2000000}, 2);
    EXPECT_EQ(info->GetVoltageRangesInMicroVolt(), std::vector<int>{4096000});
    EXPECT_EQ(info->GetVoltageRangesInMilliVolt(), std::vector<int>{4096});
    EXPECT_FALSE(info->HasSeveralVoltageRanges());
    // In mode 0 the whole list is offered, in the device's order and unsorted. The texts keep one
    // decimal, so 1500 microvolts read as 1.5 mV.
    ranges({2048000, 4096000, 1500}, 0);
    EXPECT_EQ(info->GetVoltageRangeTexts(),
              (std::vector<std::string>{"-2048.0 to +2048.0 mV", "-4096.0 to +4096.0 mV", "-1.5 to +1.5 mV"}));
    EXPECT_TRUE(info->HasSeveralVoltageRanges());
    const auto pairs = info->GetVoltageRanges();
    ASSERT_EQ(pairs.size(), 3u);
    // The number of the pair stays in microvolts although its text is in millivolts.
    EXPECT_EQ(pairs[2], std::make_pair(1500, std::string("-1.5 to +1.5 mV")));
    EXPECT_TRUE(info->GetSampleRates().empty()); // the device knows no list
    sim.SetQuery(path, 0x131, 0, 50000);
    sim.SetQuery(path, 0x131, 1, 25000);
    // This list ends with 0, not with the 0xFFFFFFFF that ends the voltage ranges.
    sim.SetQuery(path, 0x131, 2, 0);
    EXPECT_EQ(info->GetSampleRates(), (std::vector<int>{50000, 25000}));
}

TEST_F(RiviviDevice, StreamQueriesAndDefaults)
{
    sim.SetQuery(path, 22, 0, 0);
    sim.SetQuery(path, 0x130, 0, 4096);
    sim.SetQuery(path, 26, 0, 16);
    // Plus and minus 4096 mV over 65536 steps is 0.125 mV, or 125000 nV. The zero point is the
    // middle of the 16-bit span, 2^15 = 32768.
    EXPECT_EQ(device.GetNanoVoltsPerDigit(0), 125000);
    EXPECT_EQ(device.GetZeroADC(0), 32768);
    EXPECT_EQ(device.GetDataMode(1), DataModeEnum(0)); // stalled: mode 0, nothing thrown
    EXPECT_EQ(device.GetDeviceEnum(), 5);
    EXPECT_EQ(device.GetDefaultLockMask(), 2u);
    // The layout: the third of five queries fails and no output is written.
    sim.SetQuery(path, 0x101, 0, 8);
    sim.SetQuery(path, 0x102, 0, 1);
    // All outputs start at the same mark, so a partly filled layout shows up at once. Queries
    // 0x101 and 0x102 already succeed here; their results must be held back until the remaining
    // ones have succeeded too.
    unsigned a = 11, d = 11, c = 11, t = 11, n = 11;
    EXPECT_NE(device.GetChannelLayout(a, d, c, t, n, 0), 0u);
    EXPECT_EQ(std::vector<unsigned>({a, d, c, t, n}), std::vector<unsigned>(5, 11));
    sim.SetQuery(path, 0x103, 0, 2);
    sim.SetQuery(path, 0x104, 0, 0);
    sim.SetQuery(path, 0x10F, 0, 11);
    EXPECT_EQ(device.GetChannelLayout(a, d, c, t, n, 0), 0u);
    // The outputs follow the order of the queries: 0x101, 0x102, 0x103, 0x104 and 0x10F.
    EXPECT_EQ(std::vector<unsigned>({a, d, c, t, n}), (std::vector<unsigned>{8, 1, 2, 0, 11}));
    // Failing requests of the throwing members throw with their status.
    sim.SetStall(path, 0x2E, 23, true);
    EXPECT_THROW(device.SetDataMode(DataModeEnum(8), 0), CUsbException);
    EXPECT_NE(device.GetStatusOfLastCommand(), 0u);
    // A bus type without a matching class yields null and no exception, so callers have to check
    // the result.
    EXPECT_EQ(CRiviviDevice::CreateInstance(OvikBusTypeEnum(3)), nullptr);
    // The instance belongs to the caller, who deletes it. Its function objects exist although it
    // was never connected.
    CRiviviDevice* made = CRiviviDevice::CreateInstance(OvikBusUsb);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->HWInfo(), nullptr);
    EXPECT_NE(made->AudioFunction(), nullptr);
    delete made;
}

// Each table row is a first source number and how many bits follow it, so {16, 4} covers 16 to 19.
// Looking up 18 gives source 16 with bit 2. The same table works in both directions: source and
// bit are added for sending, and a number read back is split again.
TEST_F(RiviviDevice, DigitalRoutingTables)
{
    allintType table[] = {{0, 16}, {16, 4}, {32, 0}};
    int source = -1, bit = -1;
    CRiviviUSBDevice::FindDigitalSourceEnumAndOffset(table, 3, 18, source, bit);
    EXPECT_EQ(std::make_pair(source, bit), std::make_pair(16, 2));
    CRiviviUSBDevice::FindDigitalSourceEnumAndOffset(table, 3, 5, source, bit);
    EXPECT_EQ(std::make_pair(source, bit), std::make_pair(0, 5));
    // 32 starts a row with no bits, 40 lies behind the last row and -1 before the first. None has
    // a source, so the lookup throws.
    for (int bad : {32, 40, -1}) {
        try {
            CRiviviUSBDevice::FindDigitalSourceEnumAndOffset(table, 3, bad, source, bit);
            ADD_FAILURE() << bad;
        } catch (const CUsbException& e) {
            EXPECT_EQ(uint32_t(e.GetStatus()), 0xA010000Fu);
        }
    }
    EXPECT_EQ(CRiviviUSBDevice::FindDigitalSourceEnumMaxBitNumber(table, 3, 16), 4);
    // Counted from inside a row, this is what remains of it: 16 + 4 - 18 = 2.
    EXPECT_EQ(CRiviviUSBDevice::FindDigitalSourceEnumMaxBitNumber(table, 3, 18), 2);
    EXPECT_EQ(CRiviviUSBDevice::FindDigitalSourceEnumMaxBitNumber(table, 3, 40), 0);
    const auto target = DigitalTargetEnum(0x2E0042);
    device.EnableExceptions(false); // routing refusals throw whatever the switch
    try {
        // Row 16 has bits 0 to 3, so bit 4 is the first one refused. The empty log below shows
        // that the check comes before the request.
        device.SetDigitalSource(target, 1, table, 3, 16, 4);
        ADD_FAILURE() << "no exception";
    } catch (const CUsbException& e) {
        EXPECT_EQ(uint32_t(e.GetStatus()), 0xA0100010u);
    }
    EXPECT_TRUE(sim.Requests(path).empty());
    device.SetDigitalSource(target, 1, table, 3, 16, 3);
    auto r = sim.Requests(path);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].setup, Setup(false, 0x2E, 0x42, 1));
    // Source 16 plus bit 3 travels as the single number 19.
    EXPECT_EQ(r[0].data, Le32s({19}));
    sim.SetAnswer(path, 0x2E, 0x42, 1, Le32s({19}));
    device.GetDigitalSource(target, 1, table, 3, source, bit);
    EXPECT_EQ(std::make_pair(source, bit), std::make_pair(16, 3));
}

// The template sends the same group requests as the C API but reports failures by throwing, and it
// can be built over different group enums.
TEST_F(RiviviDevice, ChannelGroupSelection)
{
    CDacqGroupChannelSelectionTemplate<DacqGroupChannelEnum> groups(&device);
    sim.SetAnswer(path, 0x2D, 2, 0x0300, Le32s({16}));
    EXPECT_EQ(groups.GetGroupID(3, 0), DacqGroupChannelAnalog);
    EXPECT_EQ(sim.Requests(path).back().setup, Setup(true, 0x2D, 2, 0x0300));
    // C++ has no arrays of length zero, so one unused element stands in. The count of 0 still
    // sends a request, with no data stage, and stream 1 turns value 5 into 0x105.
    unsigned none[1] = {};
    groups.EnableChannelsInGroup(DacqGroupChannelEnum(4), none, 0, 1);
    EXPECT_EQ(sim.Requests(path).back().setup, Setup(false, 0x2D, 0x105, 4));
    EXPECT_EQ(sim.Requests(path).back().length, 0u);
    sim.SetAnswer(path, 0x2D, 5, 4, std::vector<uint8_t>(10, 0x5A)); // ten bytes: two whole words
    unsigned words[4] = {}, got = 0;
    groups.GetEnabledChannelsInGroup(DacqGroupChannelEnum(4), words, 4, &got, 0);
    // The count reports the words received, not the four that the buffer could hold. The two
    // leftover bytes do not count as a word.
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(words[1], 0x5A5A5A5Au);
    // Remembers the log length, since earlier calls have already filled it. An unchanged length
    // proves that code 256 was refused without a request.
    const size_t before = sim.Requests(path).size();
    try {
        groups.GetGroupNumberOfChannels(DacqGroupChannelEnum(256), 0);
        ADD_FAILURE() << "no exception";
    } catch (const CUsbException& e) {
        EXPECT_EQ(uint32_t(e.GetStatus()), usbstatus::kOutOfRange);
    }
    EXPECT_EQ(sim.Requests(path).size(), before);
    CDacqGroupChannelSelectionTemplate<QuorlDacqGroupChannelEnum> quorl(&device);
    sim.SetAnswer(path, 0x2D, 1, 0, Le32s({3}));
    EXPECT_EQ(quorl.GetNumberOfSupportedGroups(0), 3u);
}

} // namespace
