// The multiwell plate system: every plate and opto-stimulation member's
// request, the colour text and the device's kind.
#include "UsbSimFixture.h"
#include "WireBytes.h"

#include "usblib/UsbStatus.h"
#include "usblib/families/Multiwell.h"

#include <functional>

namespace {

// Fixture with one simulated multiwell plate device, already connected when a test body starts.
// The tests call a member of device or opto and then look in the simulator at the request that
// arrived, so a wrong request code, value, index or payload shows up without hardware.
class MultiwellPlate : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("mw", OvikVendorId, 0xC511);
        ASSERT_EQ(device.Connect(), 0u);
        // Drops whatever connecting has sent, so a test that counts requests sees just its own.
        sim.ClearRequests(path);
    }
    void TearDown() override
    {
        // The device lets go of its simulated handle before the base fixture is torn down.
        device.Disconnect();
        UsbSimTest::TearDown();
    }
    // One expected transfer. A row with in set is a four-byte read and its out is not looked at;
    // otherwise out is the exact payload, empty when value and index carry the whole command.
    struct Row {
        const char* name;
        std::function<void()> call;
        bool in;
        uint8_t request;
        uint16_t value, index;
        Bytes out;
    };
    void ExpectRows(const std::vector<Row>& rows)
    {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            // A read needs an answer in place before the call. It is registered under the row's
            // own request, value and index, so a member that asks with other numbers does not find
            // it.
            if (r.in)
                sim.SetAnswer(path, r.request, r.value, r.index, Le32(1));
            sim.ClearRequests(path);
            r.call();
            const auto sent = sim.Requests(path);
            // The assertion returns from this helper at the first row with no request or with more
            // than one; the rows after it are then not run.
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].setup, Setup(r.in, r.request, r.value, r.index));
            EXPECT_EQ(sent[0].length, r.in ? 4u : uint32_t(r.out.size()));
            if (!r.in) {
                EXPECT_EQ(sent[0].data, r.out);
            }
        }
    }
    std::string path;
    CMultiwellDevice device;
    // Declared after device because it is built from its address: members are constructed in this
    // order and destroyed in reverse.
    CMultiwellOptoStimFunction opto{&device};
};

TEST_F(MultiwellPlate, EveryPlateMemberSendsItsOneRequest)
{
    // Open, close and stop share one request and value and differ in the index alone. SetPlateType
    // is given 0x10024 but sends index 0x24, so the upper part of the enum value stays behind.
    // SetPlateMux has a 32-bit argument and therefore sends it as payload with index 0.
    ExpectRows({
        {"ClosePlateClamp", [&] { device.ClosePlateClamp(); }, false, 0x2E, 0x60, 0, {}},
        {"OpenPlateClamp", [&] { device.OpenPlateClamp(); }, false, 0x2E, 0x60, 1, {}},
        {"StopPlateClamp", [&] { device.StopPlateClamp(); }, false, 0x2E, 0x60, 2, {}},
        {"GetPlateClampState", [&] { device.GetPlateClampState(); }, true, 0x2E, 0x60, 0, {}},
        {"LockPlateClamp", [&] { device.LockPlateClamp(); }, false, 0x2E, 0x61, 0, {}},
        {"UnlockPlateClamp", [&] { device.UnlockPlateClamp(); }, false, 0x2E, 0x61, 1, {}},
        {"GetPlateClampLockState", [&] { device.GetPlateClampLockState(); }, true, 0x2E, 0x61, 0x61, {}},
        {"SetPlateType", [&] { device.SetPlateType(MultiwellPlateTypeEnum(0x10024)); }, false, 0x2E, 0x62, 0x24, {}},
        {"GetPlateType", [&] { device.GetPlateType(); }, true, 0x2E, 0x62, 0, {}},
        {"SetPlateMux", [&] { device.SetPlateMux(0x01020304); }, false, 0x2E, 0x64, 0, Le32(0x01020304)},
        {"GetPlateMux", [&] { device.GetPlateMux(); }, true, 0x2E, 0x64, 0, {}},
        {"IsPlateTypeValid", [&] { device.IsPlateTypeValid(); }, true, 0x2E, 0x65, 0, {}},
    });
}

TEST_F(MultiwellPlate, EveryOptoMemberSendsItsOneRequest)
{
    // Each getter and its setter share request and value. The first argument becomes the index,
    // and a setter's second argument goes out as four little-endian bytes. Index 0xFFFF in
    // GetColorRgb shows that the full 16 bits get through.
    ExpectRows({
        {"GetWaveLengthInNanometer", [&] { opto.GetWaveLengthInNanometer(3); }, true, 0x29, 0xF1, 3, {}},
        {"SetWaveLengthInNanometer", [&] { opto.SetWaveLengthInNanometer(3, 470); }, false, 0x29, 0xF1, 3, Le32(470)},
        {"GetAbsMaxCurrentInMicroAmp", [&] { opto.GetAbsMaxCurrentInMicroAmp(1); }, true, 0x29, 0xF2, 1, {}},
        {"SetAbsMaxCurrentInMicroAmp", [&] { opto.SetAbsMaxCurrentInMicroAmp(1, 9); }, false, 0x29, 0xF2, 1, Le32(9)},
        {"GetMaxDurationHighCurrentInMicroSec", [&] { opto.GetMaxDurationHighCurrentInMicroSec(2); }, true, 0x29, 0xF3,
         2, {}},
        {"SetMaxDurationHighCurrentInMicroSec", [&] { opto.SetMaxDurationHighCurrentInMicroSec(2, 5); }, false, 0x29,
         0xF3, 2, Le32(5)},
        {"GetMaxDutyCycleHighCurrent", [&] { opto.GetMaxDutyCycleHighCurrent(4); }, true, 0x29, 0xF4, 4, {}},
        {"SetMaxDutyCycleHighCurrent", [&] { opto.SetMaxDutyCycleHighCurrent(4, 50); }, false, 0x29, 0xF4, 4, Le32(50)},
        {"GetPermanentCurrentInMicroAmp", [&] { opto.GetPermanentCurrentInMicroAmp(5); }, true, 0x29, 0xF5, 5, {}},
        {"SetPermanentCurrentInMicroAmp", [&] { opto.SetPermanentCurrentInMicroAmp(5, 7); }, false, 0x29, 0xF5, 5,
         Le32(7)},
        {"GetColorRgb", [&] { opto.GetColorRgb(0xFFFF); }, true, 0x29, 0xF6, 0xFFFF, {}},
        {"SetColorRgb", [&] { opto.SetColorRgb(6, 0x00FF8800); }, false, 0x29, 0xF6, 6, Le32(0x00FF8800)},
    });
}

TEST_F(MultiwellPlate, ReadingsColourTextAndFailures)
{
    EXPECT_EQ(device.GetDeviceEnum(), 5);
    // The answer 2 shows that a nonzero reply other than 1 counts as valid too.
    sim.SetAnswer(path, 0x2E, 0x65, 0, Le32(2));
    EXPECT_TRUE(device.IsPlateTypeValid());
    sim.SetAnswer(path, 0x2E, 0x65, 0, Le32(0));
    EXPECT_FALSE(device.IsPlateTypeValid());
    sim.SetAnswer(path, 0x2E, 0x61, 0x61, Le32(0xA5));
    EXPECT_EQ(device.GetPlateClampLockState(), 0xA5u);

    // 25 characters go out whole and come back as the first 20.
    const std::string colour = "ultramarine-blue-470nm-ab";
    ASSERT_EQ(colour.size(), 25u);
    sim.ClearRequests(path);
    opto.SetColorStr(2, colour);
    auto sent = sim.Requests(path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].setup, Setup(false, 0x29, 0xF7, 2));
    EXPECT_EQ(sent[0].data, Bytes(colour.begin(), colour.end()));
    sim.SetAnswer(path, 0x29, 0xF7, 2, Bytes(colour.begin(), colour.end()));
    sim.ClearRequests(path);
    // The device offers 25 bytes, the member asks for 21 and hands back 20 characters, so the last
    // byte asked for does not reach the caller.
    EXPECT_EQ(opto.GetColorStr(2), colour.substr(0, 20));
    sent = sim.Requests(path);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].length, 21u);
    // A zero byte inside the answer ends the text: of the five bytes r, e, d, 0, x just the first
    // three come back.
    sim.SetAnswer(path, 0x29, 0xF7, 3, {'r', 'e', 'd', 0, 'x'});
    EXPECT_EQ(opto.GetColorStr(3), "red");

    // The flat functions answer null handles and null buffers with a status; no device is
    // involved.
    EXPECT_EQ(MultiwellOptoStim_SetColorStr(nullptr, 0, nullptr, 3), usbstatus::kInvalidParameter);
    EXPECT_EQ(Multiwell_GetPlateMux(nullptr, nullptr), usbstatus::kInvalidParameter);
    // With exceptions enabled, a stalled request has to surface as CUsbException from a command
    // without payload as well as from a read.
    device.EnableExceptions(true);
    sim.SetStall(path, 0x2E, 0x60, true);
    EXPECT_THROW(device.OpenPlateClamp(), CUsbException);
    sim.SetStall(path, 0x29, 0xF1, true);
    EXPECT_THROW(opto.GetWaveLengthInNanometer(0), CUsbException);
}

} // namespace
