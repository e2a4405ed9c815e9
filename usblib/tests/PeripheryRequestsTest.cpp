// DAC calibration and pulse generator requests: set-up, data stages, answers
// read back, index range and the classes' error policy.
#include "UsbSimFixture.h"

#include "usblib/DacCalibration.h"
#include "usblib/DeviceList.h"
#include "usblib/OvikUsb.h"
#include "usblib/PulseGenerator.h"
#include "usblib/UsbStatus.h"

#include <functional>
#include <memory>

namespace {

std::vector<uint8_t> Words(std::initializer_list<uint32_t> ws)
{
    std::vector<uint8_t> out;
    for (uint32_t w : ws)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

class Periphery : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("per");
        dev = Open(path);
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        hal_CloseDevice(&dev);
        UsbSimTest::TearDown();
    }
    std::string path;
    HalHandle* dev = nullptr;
};

TEST_F(Periphery, RequestsAndAnswers)
{
    sim.SetAnswer(path, 0x2A, 16, 7, Words({0x12345678}));
    sim.SetAnswer(path, 0x2E, 112, 1, Words({1000}));
    sim.SetAnswer(path, 0x2E, 113, 1, Words({250}));
    sim.SetAnswer(path, 0x2E, 114, 2, Words({3, 0xFFFFFFFE}));
    uint32_t word = 0, expectWord = 0;
    int mode = 0, data = 0;
    const struct {
        const char* name;
        std::function<uint32_t()> call;
        bool in;
        uint8_t request;
        uint16_t value, index;
        std::vector<uint8_t> bytes;
        uint32_t answer;  // the word read, for IN requests of one word
    } cases[] = {
        {"GetOffset", [&] { return DacCalibration_GetDacOffset(dev, 7, &word); }, true, 0x2A, 16, 7, Words({0x12345678}), 0x12345678},
        {"SetOffset", [&] { return DacCalibration_SetDacOffset(dev, 0xFFFF, 0xA0B0C0D0); }, false, 0x2A, 16, 0xFFFF, Words({0xA0B0C0D0}), 0},
        {"Burn", [&] { return DacCalibration_BurnDacOffset(dev, 3); }, false, 0x2A, 17, 3, {}, 0},
        {"GetPeriod", [&] { return PulseGenerator_GetPeriod(dev, 1, &word); }, true, 0x2E, 112, 1, Words({1000}), 1000},
        {"SetPeriod", [&] { return PulseGenerator_SetPeriod(dev, 1, 500); }, false, 0x2E, 112, 1, Words({500}), 0},
        {"GetLength", [&] { return PulseGenerator_GetPulseLength(dev, 1, &word); }, true, 0x2E, 113, 1, Words({250}), 250},
        {"SetLength", [&] { return PulseGenerator_SetPulseLength(dev, 0, 9); }, false, 0x2E, 113, 0, Words({9}), 0},
        {"GetMode", [&] { return PulseGenerator_GetModeSelect(dev, 2, &mode, &data); }, true, 0x2E, 114, 2, Words({3, 0xFFFFFFFE}), 0},
        {"SetMode", [&] { return PulseGenerator_SetModeSelect(dev, 2, 1, -3); }, false, 0x2E, 114, 2, Words({1, 0xFFFFFFFD}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearRequests(path);
        word = 0;
        EXPECT_EQ(c.call(), 0u);
        const auto requests = sim.Requests(path);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].setup, Setup(c.in, c.request, c.value, c.index));
        EXPECT_EQ(requests[0].data, c.bytes);
        expectWord = c.in ? c.answer : 0;
        EXPECT_EQ(word, expectWord);
    }
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(data, -2);

    sim.ClearRequests(path);
    for (int generator : {-1, 0x10000}) {
        EXPECT_EQ(PulseGenerator_SetPeriod(dev, generator, 1), usbstatus::kOutOfRange);
        EXPECT_EQ(PulseGenerator_GetModeSelect(dev, generator, &mode, &data), usbstatus::kOutOfRange);
    }
    EXPECT_EQ(DacCalibration_GetDacOffset(dev, 0, nullptr), usbstatus::kInvalidParameter);
    EXPECT_EQ(PulseGenerator_GetModeSelect(dev, 0, &mode, nullptr), usbstatus::kInvalidParameter);
    EXPECT_TRUE(sim.Requests(path).empty());
}

TEST_F(Periphery, ClassesReturnAnswersAndRaiseFailures)
{
    hal_CloseDevice(&dev);
    auto list = std::make_unique<COvikUsbList>(8000);
    ASSERT_EQ(list->GetNumberOfDevices(), 1u);
    COvikUsb usb;
    ASSERT_EQ(usb.Connect(list->GetUsbListEntry(0)), 0u);
    CDacCalibrationFunction dac(&usb);
    CPulseGeneratorFunction pulse(&usb);

    sim.SetAnswer(path, 0x2A, 16, 2, Words({77}));
    EXPECT_EQ(dac.GetDacOffset(2), 77u);
    sim.SetAnswer(path, 0x2E, 114, 0, Words({5, 6}));
    PulseGenerator_Mode_Enum mode{};
    int data = 0;
    pulse.GetModeSelect(0, mode, data);
    EXPECT_EQ(int(mode), 5);
    EXPECT_EQ(data, 6);

    sim.SetStall(path, 0x2A, 17, true);
    EXPECT_THROW(dac.BurnDacOffset(1), CUsbException);
    EXPECT_THROW(pulse.SetPeriod(-1, 10), CUsbException);
    usb.EnableExceptions(false);
    pulse.SetPulseLength(70000, 1);
    EXPECT_EQ(usb.GetStatusOfLastCommand(), usbstatus::kOutOfRange);
    CDacCalibrationFunction copy(dac);
    copy.BurnDacOffset(1);
    EXPECT_NE(usb.GetStatusOfLastCommand(), 0u);
    usb.Disconnect();
}

} // namespace
