// The array device's audio channels, digital output word, transformers and
// stimulation layout, on a connected device object.
#include "UsbSimFixture.h"

#include "usblib/OvikUsb.h"
#include "usblib/RiviviFunctions.h"
#include "usblib/RiviviUsbDevice.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/RiviviArrayFunctions.h"

namespace {

// Lays each word out least significant byte first, so 0x01020304 becomes 04 03 02 01.
std::vector<uint8_t> ArrayFnWords(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// The using-declaration makes the handle getter callable from the tests, which need it for the
// free function that takes a raw handle.
struct ArrayFnDevice : CRiviviUSBDevice {
    using COvikUsb::GetDeviceHandle;
};

class ArrayFunctions : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("af", OvikVendorId, 0xC511);
        // ASSERT ends SetUp here if the connection fails.
        ASSERT_EQ(device.Connect(), 0u);
        // Drops whatever connecting logged, so that One() counts requests from the test body
        // alone.
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        device.Disconnect();
        UsbSimTest::TearDown();
    }
    // The one request sent since the last look.
    platform::UsbDriverSim::Request One()
    {
        // The log is copied before it is cleared. An empty log yields a default request, so the
        // caller's comparisons fail instead of indexing an empty list.
        auto sent = sim.Requests(path);
        sim.ClearRequests(path);
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? platform::UsbDriverSim::Request{} : sent[0];
    }
    std::string path;
    ArrayFnDevice device;
};

TEST_F(ArrayFunctions, DigitalDataBitsAndWords)
{
    CRiviviDigitalDataFunction& dd = *device.DigitalDataFunction();
    struct Case {
        unsigned bit;
        bool on;
        uint32_t value, mask;
    };
    // The bit number wraps at 32: bit 33 acts on bit 1 and gives 0x2. Switching off sends value 0
    // but keeps the mask bit, which is what names the bit to clear.
    for (const Case& c : {Case{5, true, 0x20, 0x20}, Case{5, false, 0, 0x20}, Case{33, true, 0x2, 0x2},
                          Case{31, true, 0x80000000, 0x80000000}}) {
        SCOPED_TRACE(c.bit);
        dd.SetDigitalData(c.bit, c.on);
        const auto r = One();
        EXPECT_EQ(r.setup, Setup(false, 0x2E, 0x3B, 0));
        EXPECT_EQ(r.data, ArrayFnWords({c.value, c.mask}));
    }
    // Two unsigned arguments select the value-and-mask overload; a bool as second argument selects
    // the single-bit one.
    dd.SetDigitalData(0x1234u, 0xFF00u);
    EXPECT_EQ(One().data, ArrayFnWords({0x1234, 0xFF00}));

    // The answer holds two words; the getter asks for all 8 bytes and returns the first word.
    sim.SetAnswer(path, 0x2E, 0x3B, 0, ArrayFnWords({0xCAFE0001, 0x55}));
    EXPECT_EQ(dd.GetDigitalData(), 0xCAFE0001u);
    const auto r = One();
    EXPECT_EQ(r.setup, Setup(true, 0x2E, 0x3B, 0));
    EXPECT_EQ(r.length, 8u);

    // Checked: a failure is raised while the owner's exceptions are on.
    device.EnableExceptions(true);
    sim.SetStall(path, 0x2E, 0x3B, true);
    EXPECT_THROW(dd.SetDigitalData(1u, true), CUsbException);
    EXPECT_THROW(dd.GetDigitalData(), CUsbException);
}

TEST_F(ArrayFunctions, AudioChannelsAndTheirNumber)
{
    const CRiviviAudioFunction& audio = *device.AudioFunction();
    s_setaudio entries[4] = {{{1, 2}}, {{3, 4}}, {{5, 6}}, {{7, 8}}};
    // Two entries of two words make 16 bytes, so entries 2 and 3 stay unsent. The last argument
    // travels in a 16-bit index: 0x10003 becomes 3.
    EXPECT_EQ(audio.SetAudioChannels(2, entries, 0x10003), 0u);
    auto r = One();
    EXPECT_EQ(r.setup, Setup(false, 0x2E, 6, 3));
    EXPECT_EQ(r.data, ArrayFnWords({1, 2, 3, 4}));

    // Room for four entries asks for 32 bytes, but 16 are answered: 16 / 8 gives 2 received, and
    // entries[1].word[1] is the fourth word, 12.
    sim.SetAnswer(path, 0x2E, 9, 1, ArrayFnWords({9, 10, 11, 12}));
    int received = -1;
    EXPECT_EQ(audio.GetAudioChannels(4, entries, received, 1), 0u);
    EXPECT_EQ(received, 2);
    EXPECT_EQ(entries[1].word[1], 12u);
    r = One();
    EXPECT_EQ(r.setup, Setup(true, 0x2E, 9, 1));
    EXPECT_EQ(r.length, 32u);

    // Starting at 7 shows that the 0 below was really stored: the answer 0xDEADBEEF is reported as
    // no channels, with status 0.
    uint32_t n = 7;
    sim.SetAnswer(path, 0x4E, 0x120, 0, ArrayFnWords({0xDEADBEEF}));
    EXPECT_EQ(audio.GetNumberOfAudioChannels(n), 0u);
    EXPECT_EQ(n, 0u);
    sim.SetAnswer(path, 0x4E, 0x120, 0, ArrayFnWords({4}));
    EXPECT_EQ(audio.GetNumberOfAudioChannels(n), 0u);
    EXPECT_EQ(n, 4u);

    // Returning: a failure is the caller's code, not raised.
    device.EnableExceptions(true);
    sim.SetStall(path, 0x2E, 6, true);
    uint32_t st = 0;
    EXPECT_NO_THROW(st = audio.SetAudioChannels(1, entries, 0));
    EXPECT_NE(st, 0u);
}

TEST_F(ArrayFunctions, TransformerSwitchesOnItsOwnRequest)
{
    const CTrellFunction& trell = *device.TrellFunction();
    struct Case {
        unsigned transformer;
        bool on;
        uint8_t request;
        uint16_t index;
    };
    // The transformer number is added to request 0x59 and kept to 8 bits: 2 gives 0x5B, and 0xA7
    // gives 0x100, which wraps to 0x00. The switch state travels in the index, without data bytes.
    for (const Case& c : {Case{2, true, 0x5B, 1}, Case{0, false, 0x59, 0}, Case{0xA7, true, 0x00, 1}}) {
        SCOPED_TRACE(c.transformer);
        EXPECT_EQ(trell.SetTransformer(c.transformer, c.on), 0u);
        const auto r = One();
        EXPECT_EQ(r.setup, Setup(false, c.request, 0x30, c.index));
        EXPECT_EQ(r.length, 0u);
    }
}

TEST_F(ArrayFunctions, StimulationLayoutOfThe900x256Device)
{
    CRIVIVI900x256Function layout(&device);
    layout.SetLayoutConfiguration(StimulationLayoutConfigurationEnum(3));
    auto r = One();
    EXPECT_EQ(r.setup, Setup(false, 0x29, 0x4E, 0));
    EXPECT_EQ(r.data, ArrayFnWords({3}));

    // Set and get share request and value and differ in direction alone. 0x0102 shows that more
    // than the low byte is read.
    sim.SetAnswer(path, 0x29, 0x4E, 0, ArrayFnWords({0x0102}));
    EXPECT_EQ(unsigned(layout.GetLayoutConfiguration()), 0x0102u);
    EXPECT_EQ(One().setup, Setup(true, 0x29, 0x4E, 0));

    // The free function reports a null result pointer through its status, whereas the member below
    // raises a stalled transfer as an exception.
    EXPECT_EQ(RIVIVI900x256_GetLayoutConfiguration(device.GetDeviceHandle(), nullptr), usbstatus::kInvalidParameter);
    device.EnableExceptions(true);
    sim.SetStall(path, 0x29, 0x4E, true);
    EXPECT_THROW(layout.GetLayoutConfiguration(), CUsbException);
}

} // namespace
