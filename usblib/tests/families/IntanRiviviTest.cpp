// The Intan-chip array: every export's request and the members' readings.
#include "UsbSimFixture.h"
#include "WireBytes.h"

#include "usblib/RiviviUsbDevice.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/IntanRivivi.h"

#include <functional>

namespace {

class IntanArray : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("in", OvikVendorId, 0xC511);
        ASSERT_EQ(device.Connect(), 0u);
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        device.Disconnect();
        UsbSimTest::TearDown();
    }
    std::string path;
    CRiviviUSBDevice device;
    CIntanRivivi_Function intan{&device};
};

TEST_F(IntanArray, EveryMemberSendsItsOneRequest)
{
    int check[2] = {7, -1};
    struct Row {
        const char* name;
        std::function<void()> call;
        bool in;
        uint8_t request;
        uint16_t value, index;
        Bytes out;
        uint32_t length;
    };
    const std::vector<Row> rows = {
        {"SetBandwidthByIndex", [&] { intan.SetBandwidthByIndex(3, 9); }, false, 0x2E, 64, 0, Cat(Le32(3), Le32(9)), 8},
        {"SetDSPHighPassByIndex", [&] { intan.SetDSPHighPassByIndex(5); }, false, 0x2E, 65, 0, Le32(5), 4},
        {"AmplifierSettle", [&] { intan.AmplifierSettle(); }, false, 0x2E, 66, 0, {}, 0},
        {"SetIntanRegister", [&] { intan.SetIntanRegister(0x0304, -2); }, false, 0x2E, 67, 0x0304, Le32(0xFFFFFFFE), 4},
        {"SetDiagnosticMode", [&] { intan.SetDiagnosticMode(2); }, false, 0x2E, 68, 0, {2}, 1},
        {"BeginImpedanceCheck", [&] { intan.BeginImpedanceCheck(check, 2); }, false, 0x2E, 69, 0,
         Cat(Le32(7), Le32(0xFFFFFFFF)), 8},
        {"GetUpperFrequencyByIndex", [&] { intan.GetUpperFrequencyByIndex(4); }, true, 0x4E, 320, 4, {}, 4},
        {"GetLowerFrequencyByIndex", [&] { intan.GetLowerFrequencyByIndex(5); }, true, 0x4E, 321, 5, {}, 4},
        {"GetDSPHighPassByIndex", [&] { intan.GetDSPHighPassByIndex(6); }, true, 0x4E, 322, 6, {}, 4},
        // Only the chip's low byte counts.
        {"GetIntanRegister", [&] { intan.GetIntanRegister(0x0102, 5); }, true, 0x4E, 323, 0x0205, {}, 4},
        {"GetImpedanceResult", [&] { intan.GetImpedanceResult(31); }, true, 0x4E, 324, 31, {}, 4},
    };
    for (auto [query, index] : {std::pair<int, int>{320, 4}, {321, 5}, {322, 6}, {323, 0x0205}, {324, 31}})
        sim.SetQuery(path, uint16_t(query), uint16_t(index), 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        sim.ClearRequests(path);
        try {
            r.call();
        } catch (const CUsbException& e) {
            ADD_FAILURE() << std::hex << e.GetStatus();
        }
        const auto sent = sim.Requests(path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup, Setup(r.in, r.request, r.value, r.index));
        EXPECT_EQ(sent[0].length, r.length);
        if (!r.in) {
            EXPECT_EQ(sent[0].data, r.out);
        }
    }
}

TEST_F(IntanArray, ReadingsAndTheHighPassMarker)
{
    struct Case {
        uint32_t word;
        long long highPass;
    };
    for (const Case& c : {Case{0xFFFFFFFF, -1}, Case{0x80000000, 2147483648LL}, Case{0xFFFFFFFE, 4294967294LL},
                          Case{12, 12}}) {
        SCOPED_TRACE(c.word);
        sim.SetQuery(path, 322, 1, c.word);
        EXPECT_EQ(intan.GetDSPHighPassByIndex(1), c.highPass);
    }
    sim.SetQuery(path, 320, 2, 0xFFFFFF9C);
    EXPECT_EQ(intan.GetUpperFrequencyByIndex(2), -100);

    EXPECT_EQ(IntanRivivi_GetDSPHighPassByIndex(nullptr, 0, nullptr), usbstatus::kInvalidParameter);
    EXPECT_EQ(IntanRivivi_BeginImpedanceCheck(nullptr, nullptr, 2), usbstatus::kInvalidParameter);
    EXPECT_EQ(IntanRivivi_BeginImpedanceCheck(nullptr, nullptr, -1), usbstatus::kInvalidParameter);

    // Checked: a failing request is raised while the owner's exceptions are on.
    device.EnableExceptions(true);
    sim.SetStall(path, 0x2E, 66, true);
    EXPECT_THROW(intan.AmplifierSettle(), CUsbException);
}

} // namespace
