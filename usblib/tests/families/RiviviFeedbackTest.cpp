// The array device's feedback engine: every export's packed request, the two
// threshold forms, the sample timer conversion and the host-side conversion of
// real coefficients and filter designs into the device's words.
#include "UsbSimFixture.h"
#include "WireBytes.h"

#include "usblib/MkFilter.h"
#include "usblib/RiviviFunctions.h"
#include "usblib/RiviviUsbDevice.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/RiviviFeedback.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using FbBytes = Bytes;

class Feedback : public UsbSimTest {
protected:
    void TearDown() override
    {
        // dev stays null in tests that never call Start, such as those on FeedbackMembers, so
        // there is nothing to close for them.
        if (dev)
            hal_CloseDevice(&dev);
        UsbSimTest::TearDown();
    }
    // The default product takes the 32-bit threshold form; ThresholdFormFollowsTheProduct passes
    // others. Opening may log requests of its own, so the log is cleared last.
    void Start(uint16_t product = 0xC509)
    {
        path = AddDevice("fb", OvikVendorId, product);
        dev = Open(path);
        sim.ClearRequests(path);
    }
    std::vector<platform::UsbDriverSim::Request> Sent()
    {
        std::vector<platform::UsbDriverSim::Request> out;
        // Byte 4 of a logged setup is the request code. Keeping 0x68 alone means that other
        // traffic on the device does not upset the counts.
        for (const auto& r : sim.Requests(path))
            if (r.setup[4] == 0x68)
                out.push_back(r);
        return out;
    }
    // The one request a call sent: its value (index always 0) and bytes.
    void ExpectOne(bool in, uint16_t value, const FbBytes& data)
    {
        const auto sent = Sent();
        // Stops the helper before sent[0] is read when the log does not hold exactly one feedback
        // request.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup, Setup(in, 0x68, value, 0));
        // An IN request carries no bytes from the host, so callers pass an empty list for it and
        // data is not compared.
        if (!in) {
            EXPECT_EQ(sent[0].data, data);
        }
    }
    std::string path;
    HalHandle* dev = nullptr;
};

// Writes 32-bit words least significant byte first; 0xFFFFFFFD, the word for -3, becomes FD FF FF
// FF.
FbBytes FbWords32(std::initializer_list<uint32_t> words)
{
    FbBytes out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// Takes int so that signed and unsigned 16-bit values can share a list: -1 and 0xFFFF both give FF
// FF, and -2 gives FE FF. Bits above 16 are dropped.
FbBytes FbWords16(std::initializer_list<int> words)
{
    FbBytes out;
    for (int w : words) {
        out.push_back(uint8_t(w));
        // Converting to unsigned first makes the shift well defined for negative words.
        out.push_back(uint8_t(uint32_t(w) >> 8));
    }
    return out;
}

TEST_F(Feedback, EveryExportSendsItsPackedPayload)
{
    Start();
    // The five terms differ from one another, so a swapped or repeated term would show in the
    // SetLogic row.
    unsigned short terms[5] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
    short raw16[2] = {-2, 0x0102};
    int raw32[1] = {-3};
    struct Row {
        const char* name;
        std::function<uint32_t()> call;
        uint16_t value;
        FbBytes data;
    };
    // A filter number is added to 0x0100: 200 (0xC8) gives 0x01C8 and 3 gives 0x0103. The analog
    // source is placed in the low byte likewise, 3 giving 0x0703. The three channel filter calls
    // share value 0x0200: a channel number leads the record, and FF FF in its place addresses all
    // channels. The filter word is signed 16 bits, so -3 goes out as FD FF; switching off sends
    // -2, FE FF. Records are packed without padding: SetFeedback's leading byte is followed at
    // once by its two 16-bit words.
    const std::vector<Row> rows = {
        {"SetFeedback", [&] { return RiviviUsb_FeedbackSetFeedback(dev, 1, 0x0203, 0x0405); }, 0x0000,
         {0x01, 0x03, 0x02, 0x05, 0x04}},
        {"SetDigitalMapping", [&] { return RiviviUsb_FeedbackSetDigitalMapping(dev, 1, 2, 0xFFFF); }, 0x0002,
         FbWords16({1, 2, 0xFFFF})},
        {"SetFilterParameter", [&] { return RiviviUsb_FeedbackSetFilterParameter(dev, 200, 2, raw16); }, 0x01C8,
         FbWords16({-2, 0x0102})},
        {"SetFilterParameter32", [&] { return RiviviUsb_FeedbackSetFilterParameter32(dev, 3, 1, raw32); }, 0x0103,
         FbWords32({0xFFFFFFFD})},
        {"SetChannelFilter", [&] { return RiviviUsb_FeedbackSetChannelFilter(dev, 5, char(-3)); }, 0x0200,
         {0x05, 0x00, 0xFD, 0xFF}},
        {"SetGlobalChannelFilter", [&] { return RiviviUsb_FeedbackSetGlobalChannelFilter(dev, 2, 7, 9); }, 0x0200,
         {0xFF, 0xFF, 0x02, 0x00, 0x07, 0x00, 0x09, 0x00}},
        {"SetFilterOff", [&] { return RiviviUsb_FeedbackSetFilterOff(dev); }, 0x0200, {0xFF, 0xFF, 0xFE, 0xFF}},
        {"SetNumberOfSpikeDetectors", [&] { return RiviviUsb_FeedbackSetNumberOfSpikeDetectors(dev, 0x0102); },
         0x0300, {0x02, 0x01}},
        {"SetNumberOfRateCounter", [&] { return RiviviUsb_FeedbackSetNumberOfRateCounter(dev, 3); }, 0x0400,
         {0x03, 0x00}},
        {"SetRateCounter", [&] { return RiviviUsb_FeedbackSetRateCounter(dev, 4, 5, 6); }, 0x0401,
         FbWords16({4, 5, 6})},
        {"SetNumberOfRateDetectors", [&] { return RiviviUsb_FeedbackSetNumberOfRateDetectors(dev, 7); }, 0x0410,
         {0x07, 0x00}},
        {"SetRateDetector", [&] { return RiviviUsb_FeedbackSetRateDetector(dev, 1, 2, 3, 4, 5, 0x0A0B0C0D, 6); },
         0x0411, Cat(FbWords16({1, 2, 3, 4, 5}), FbWords32({0x0A0B0C0D, 6}))},
        {"SetNumberOfLogics", [&] { return RiviviUsb_FeedbackSetNumberOfLogics(dev, 8); }, 0x0500, {0x08, 0x00}},
        {"SetLogic", [&] { return RiviviUsb_FeedbackSetLogic(dev, 9, terms, 0x0A0B, 0x01020304); }, 0x0501,
         Cat(FbWords16({9, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x0A0B}), FbWords32({0x01020304}))},
        {"SetNumberOfTriggers", [&] { return RiviviUsb_FeedbackSetNumberOfTriggers(dev, 2); }, 0x0600, {0x02, 0x00}},
        {"SetTrigger", [&] { return RiviviUsb_FeedbackSetTrigger(dev, 1, 2, 3, 4, 5); }, 0x0601,
         FbWords16({1, 2, 3, 4, 5})},
        {"SetAnalogSource", [&] { return RiviviUsb_FeedbackSetAnalogSource(dev, AnalogSourceEnum(3), 1, 0xFFFFFFFF); },
         0x0703, FbWords32({1, 0xFFFFFFFF})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared per row, because ExpectOne demands exactly one logged request.
        sim.ClearRequests(path);
        EXPECT_EQ(r.call(), 0u);
        ExpectOne(false, r.value, r.data);
    }
}

TEST_F(Feedback, RawCoefficientListsThatCannotBeSentAreRefused)
{
    Start();
    short s[2] = {};
    int w[2] = {};
    EXPECT_EQ(RiviviUsb_FeedbackSetFilterParameter(dev, 9, -1, s), feedback::kRefused);
    EXPECT_EQ(RiviviUsb_FeedbackSetFilterParameter32(dev, 9, 2, nullptr), feedback::kRefused);
    // 0x4000 words of 4 bytes are 65536 bytes, one more than a 16-bit transfer length can express.
    // The array has just two elements, so the count must be refused before the list is read.
    EXPECT_EQ(RiviviUsb_FeedbackSetFilterParameter32(dev, 9, 0x4000, w), feedback::kRefused); // over one transfer
    unsigned short* noTerms = nullptr;
    // A missing term list gives kInvalidParameter, not the kRefused of the coefficient calls
    // above.
    EXPECT_EQ(RiviviUsb_FeedbackSetLogic(dev, 1, noTerms, 2, 3), usbstatus::kInvalidParameter);
    // The refusals happen on the host: the device must not have seen a single feedback request.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Feedback, ThresholdFormFollowsTheProduct)
{
    struct Case {
        uint16_t product;
        FbBytes thresholds;
    };
    // The short form sends 16-bit thresholds offset by 0x8000: -100 + 32768 is 0x7F9C and 100 +
    // 32768 is 0x8064. The long form sends signed 32-bit words, so -100 is 0xFFFFFF9C. The product
    // id decides which one is used; the five words before the thresholds and the one after are the
    // same in both.
    for (const Case& c : {Case{0xC506, FbWords16({0x7F9C, 0x8064})}, Case{0xC540, FbWords16({0x7F9C, 0x8064})},
                          Case{0xC504, FbWords16({0x7F9C, 0x8064})}, Case{0xC509, FbWords32({0xFFFFFF9C, 100})},
                          Case{0xC503, FbWords32({0xFFFFFF9C, 100})}}) {
        SCOPED_TRACE(c.product);
        // Each round adds a device with its own product and replaces path and dev, which is why
        // the handle is closed at the end of the round.
        Start(c.product);
        EXPECT_EQ(RiviviUsb_FeedbackSetSpikeDetectorThreshold(dev, 1, 2, 3, 4, 5, -100, 100, -2), 0u);
        ExpectOne(false, 0x0301, Cat(Cat(FbWords16({1, 2, 3, 4, 5}), c.thresholds), FbWords16({-2})));
        hal_CloseDevice(&dev);
    }
    // Without a handle there is no product to choose a form by; the call must return a code and
    // not look one up.
    EXPECT_EQ(RiviviUsb_FeedbackSetSpikeDetectorThreshold(nullptr, 1, 2, 3, 4, 5, 0, 0, 0),
              usbstatus::kInvalidParameter);
}

TEST_F(Feedback, SampleTimerWordsAreConvertedAndAShortRecordLeavesTheOutputs)
{
    Start();
    // The record is two 32-bit words and one byte, filled up to 12 bytes. Raw 480 is converted to
    // 1000, and 0x80000000 comes back as 0. The third result is taken as it is, and the 0xEE
    // filler must not reach it.
    sim.SetAnswer(path, 0x68, 0x0001, 0, Cat(FbWords32({480, 0x80000000}), {7, 0xEE, 0xEE, 0xEE}));
    unsigned a = 1, b = 1;
    unsigned char c = 1;
    EXPECT_EQ(RiviviUsb_FeedbackGetSampleTimerCount(dev, &a, &b, &c), 0u);
    EXPECT_EQ(a, 1000u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(c, 7u);
    ExpectOne(true, 0x0001, {});
    // The whole 12-byte record is asked for, filler included.
    EXPECT_EQ(Sent()[0].length, 12u);

    // 8 of 12 bytes arrive. Although both timer words are complete, the record counts as failed
    // and none of the three outputs is touched; a partial store would show as 1000 in place of 5.
    sim.SetAnswer(path, 0x68, 0x0001, 0, FbWords32({480, 480}));
    a = b = 5;
    c = 5;
    EXPECT_EQ(RiviviUsb_FeedbackGetSampleTimerCount(dev, &a, &b, &c), feedback::kRequestFailed);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 5u);
    EXPECT_EQ(c, 5u);
}

// The members on a connected device, where the filter conversion lives.
class FeedbackMembers : public Feedback {
protected:
    void SetUp() override
    {
        Feedback::SetUp();
        // path now names this device, so the inherited Sent and ExpectOne look at its log. Start
        // is not used here, and dev stays null.
        path = AddDevice("fm", OvikVendorId, 0xC511);
        ASSERT_EQ(device.Connect(), 0u);
        // Taken from the connected device and not freed by the test.
        fb = device.FeedbackFunction();
        ASSERT_NE(fb, nullptr);
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        // The device is disconnected before the base class takes the simulated bus down.
        device.Disconnect();
        Feedback::TearDown();
    }
    CRiviviUSBDevice device;
    const CRiviviFeedbackFunction* fb = nullptr;
};

TEST_F(FeedbackMembers, RealCoefficientsBecomeTheDeviceWords)
{
    struct Case {
        const char* name;
        unsigned char filter;
        std::vector<double> values;
        FbBytes words;
    };
    // The filter number chooses the form: 9 and 137 (128 + 9) give 16-bit words, 17 gives
    // normalised 32-bit words, 25 and 31 give fixed point. Normalising divides by the largest
    // magnitude times (1 + 2^-15): for {2.0, -0.5} that leaves 32767 and -8191.75, which rounds to
    // -8192. Fixed-point words read as value x 2^30, so 1 is 0x40000000 and -1.5 is 0xA0000000.
    // With 2^16 scaling 1/131072 is half a step; it rounds up to 1, and shifted left by 14 it
    // becomes 0x4000.
    const std::vector<Case> cases = {
        // 0.5 / (1 + 2^-15) x 32768 = 16383.500015 rounds up; -1 stays just inside the range.
        {"16-bit normalised", 9, {0.5, -1.0}, FbWords16({16384, -32767})},
        {"16-bit normalised, high bank", 137, {2.0, -0.5}, FbWords16({32767, -8192})},
        {"32-bit normalised", 17, {1.0, -0.5}, FbWords32({0x7FFFFFFF, 0xC0000000})},
        // The second numerator word of a six-value list has 2^15 scaling: 2.0 fills the
        // whole word as the device reads it.
        {"fixed point, six values", 25, {1, 2, 1, 1, -1.5, 0.5},
         FbWords32({0x40000000, 0x80000000, 0x40000000, 0x40000000, 0xA0000000, 0x20000000})},
        // Outside a six-value list every numerator word has 2^16 scaling; halves round away from zero.
        {"fixed point, four values", 31, {-0.25, 1.0 / 131072, 1.0, -1.0},
         FbWords32({0xF0000000, 0x00004000, 0x40000000, 0xC0000000})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearRequests(path);
        std::vector<double> v = c.values;
        EXPECT_EQ(fb->FeedbackSetIIRFilterParameter(c.filter, int(v.size()), v.data()), 0u);
        // The filter number is added to 0x0100, so filter 137 is sent with value 0x0189.
        ExpectOne(false, uint16_t(0x0100 + c.filter), c.words);
    }
}

TEST_F(FeedbackMembers, CoefficientListsWithoutAFormAreRefusedUnsent)
{
    struct Case {
        const char* name;
        unsigned char filter;
        int count;
        std::vector<double> values;
    };
    const double nan = std::nan("");
    // Normalising divides by the largest magnitude, so a list of zeros or an empty list has no
    // divisor. Filters 4 and 40 belong to no form. A value that is not a number cannot be rounded
    // to a word, and 1e300 lies far outside a 32-bit one.
    const std::vector<Case> cases = {
        {"odd count", 9, 3, {1, 2, 3}},          {"filter 4", 4, 2, {1, 2}},
        {"filter 40", 40, 2, {1, 2}},            {"zeros, 16-bit form", 10, 4, {0, 0, 0, 0}},
        {"zeros, 32-bit form", 20, 2, {0, 0}},   {"negative count", 25, -2, {1, 2}},
        {"not a number", 9, 2, {nan, 1}},        {"beyond the fixed-point word", 26, 2, {1, 1e300}},
        {"empty list, normalised form", 8, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> v = c.values;
        // The count comes from the table and not from v.size(), so a negative count can be paired
        // with a real list.
        EXPECT_EQ(fb->FeedbackSetIIRFilterParameter(c.filter, c.count, v.data()), feedback::kRefused);
    }
    char kind[] = "Bu", pass[] = "Lp";
    // Order 0 is refused like order 40 on the next line and the null kind after it. None of them
    // may load a partial or stale coefficient set, which the empty log below confirms.
    EXPECT_EQ(fb->FeedbackSetMkFilter(25, kind, 0, pass, 0, 0.1, 0), feedback::kRefused);
    EXPECT_EQ(fb->FeedbackSetMkFilter(25, kind, 0, pass, 40, 0.1, 0), feedback::kRefused); // no design
    EXPECT_EQ(fb->FeedbackSetMkFilter(25, nullptr, 0, pass, 2, 0.1, 0), feedback::kRefused);
    EXPECT_TRUE(Sent().empty());
}

// A second-order lowpass designed by the textbook bilinear transform, not by the designer.
void FeedbackReferenceButterworth2(double fc, double b[3], double a[3])
{
    // fc is a fraction of the sample rate, and the tangent makes up for the frequency warping of
    // the bilinear transform. For fc = 0.1, k is about 0.325 and d about 1.565, which gives b =
    // {0.0675, 0.1349, 0.0675} and a = {1, -1.1430, 0.4128}. Both sets sum to about 0.2698, so the
    // gain at frequency 0 is 1.
    const double k = std::tan(M_PI * fc), d = 1 + std::sqrt(2.0) * k + k * k;
    b[0] = b[2] = k * k / d;
    b[1] = 2 * k * k / d;
    a[0] = 1;
    a[1] = 2 * (k * k - 1) / d;
    a[2] = (1 - std::sqrt(2.0) * k + k * k) / d;
}

TEST_F(FeedbackMembers, DesignedFilterLoadsNumeratorThenDenominator)
{
    double b[3], a[3];
    FeedbackReferenceButterworth2(0.1, b, a);
    char kind[] = "Bu", pass[] = "Lp";

    // Fixed point: every word carries 30 fraction bits; numerator steps are 2^-16 (2^-15 for its middle word).
    ASSERT_EQ(fb->FeedbackSetMkFilter(25, kind, 0, pass, 2, 0.1, 0), 0u);
    // Filter 25 is 0x19, hence value 0x0119; six 32-bit words make the 24 bytes.
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].setup, Setup(false, 0x68, 0x0119, 0));
    ASSERT_EQ(sent[0].data.size(), 24u);
    const double expected[6] = {b[0], b[1], b[2], a[0], a[1], a[2]};
    // The tolerance for a word is one step of its own scaling. The denominator keeps the full
    // 2^-30 resolution, while the numerator is coarser.
    const double step[6] = {std::ldexp(1, -16), std::ldexp(1, -15), std::ldexp(1, -16),
                            std::ldexp(1, -30), std::ldexp(1, -30), std::ldexp(1, -30)};
    for (int i = 0; i < 6; ++i) {
        int32_t w;
        // memcpy turns four bytes of the log into a signed word without needing them to be
        // aligned.
        std::memcpy(&w, &sent[0].data[4 * i], 4);
        EXPECT_NEAR(std::ldexp(w, -30), expected[i], step[i]) << i;
    }

    // 16-bit normalised: the words are the values over the largest magnitude (a[1]).
    sim.ClearRequests(path);
    ASSERT_EQ(fb->FeedbackSetMkFilter(9, kind, 0, pass, 2, 0.1, 0), 0u);
    // The designer is run again for filter 9; the same six values now take two bytes each, 12 in
    // all.
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].data.size(), 12u);
    // The divisor used by the normalised form, about 1.1430 here. Multiplying a word's fraction by
    // it restores the coefficient, so -32767 leads back to a[1]. The tolerance is one 16-bit step
    // scaled the same way.
    const double m = std::fabs(a[1]) * (1 + std::ldexp(1, -15));
    for (int i = 0; i < 6; ++i) {
        int16_t w;
        std::memcpy(&w, &sent[0].data[2 * i], 2);
        EXPECT_NEAR(w / 32768.0 * m, expected[i], m / 32768.0) << i;
    }
}

TEST_F(FeedbackMembers, MembersUseTheOwnersHandleAndReturnTheTransportCode)
{
    EXPECT_EQ(fb->FeedbackSetChannelFilter(5, char(-3)), 0u);
    ExpectOne(false, 0x0200, {0x05, 0x00, 0xFD, 0xFF});

    // A failing transfer comes back as its code, never raised, even with the owner's exceptions on.
    device.EnableExceptions(true);
    // The stall is tied to value 0x0200, which FeedbackSetFilterOff shares with the channel filter
    // call above, so it is set after that call has succeeded.
    sim.SetStall(path, 0x68, 0x0200, true);
    uint32_t st = 0;
    EXPECT_NO_THROW(st = fb->FeedbackSetFilterOff());
    EXPECT_NE(st, 0u);
    unsigned x = 9, y = 9;
    unsigned char z = 9;
    // A stalled read is reported as kRequestFailed, the same code as for a short record, and the
    // outputs keep their 9.
    sim.SetStall(path, 0x68, 0x0001, true);
    EXPECT_NO_THROW(st = fb->FeedbackGetSampleTimerCount(x, y, z));
    EXPECT_EQ(st, feedback::kRequestFailed);
    EXPECT_EQ(x, 9u);
    EXPECT_EQ(z, 9u);
}

} // namespace
