// A device that may not be opened, and a machine without any transport, are
// reported as such: never as a device with a wrong serial number.
#include "usblib/DeviceList.h"
#include "usblib/OvikUsb.h"
#include "usblib/UsbStatus.h"
#include "usblib/UsbTransport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The transport sees the device but the system refuses to open it.
class RefusingDriver : public platform::UsbDriverNone {
public:
    std::vector<std::string> InterfacePaths() override { return {"\\\\?\\usb#vid_2f4e&pid_b101#1-4#{guid}"}; }
    uint32_t Open(const std::string&, File* file) override
    {
        *file = kInvalidFile;
        return platform::kErrAccessDenied;
    }
    bool Present() const override { return true; }
};

std::string Text(uint32_t status)
{
    char text[256] = {};
    OvikUsb_GetErrorText(status, text, sizeof text);
    return text;
}

struct Case {
    const char* what;
    platform::UsbDriver* driver; // null: no transport on this machine
    uint32_t open;               // status of opening a device by path
    uint32_t connectEmpty;       // status of connecting an empty list entry
};

TEST(TransportErrors, MissingPermissionOrTransportIsSaidAsSuch)
{
    RefusingDriver refusing;
    // A transport that finds nothing.
    struct FindsNothing : platform::UsbDriverNone {
        bool Present() const override { return true; }
    } nothing;
    const Case cases[] = {
        {"permission refused", &refusing, usbstatus::kNoPermission, usbstatus::kNotFound},
        {"no transport", nullptr, usbstatus::kNoTransport, usbstatus::kNoTransport},
        {"transport, no such device", &nothing, usbstatus::kNotFound, usbstatus::kNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hal_SetDriver(c.driver);
        InterfacePath* p = hal_MakeInterfacePath("\\\\?\\usb#vid_2f4e&pid_b101#1-4#{guid}");
        HalHandle* dev = nullptr;
        EXPECT_EQ(hal_OpenDevice(p, &dev), c.open);
        EXPECT_EQ(dev, nullptr);
        hal_FreeInterfacePath(p);
        COvikUsb device;
        device.EnableExceptions(false);
        EXPECT_EQ(device.Connect(COvikUsbListEntry()), c.connectEmpty);
    }
    hal_SetDriver(nullptr);
    EXPECT_NE(Text(usbstatus::kNoPermission).find("udev rule usblib/60-ovikusb.rules"), std::string::npos)
        << Text(usbstatus::kNoPermission);
    EXPECT_NE(Text(usbstatus::kNoTransport).find("No USB transport"), std::string::npos);
    EXPECT_EQ(Text(usbstatus::kNotFound), "Device with this Serial Number not found");
}

// A present instrument the system refuses to open is listed with the reason, not dropped:
// connecting it then says what is missing. A refused device of another vendor stays out.
TEST(TransportErrors, RefusedDeviceIsListedWithTheReason)
{
    struct Refusing : RefusingDriver {
        std::vector<std::string> InterfacePaths() override
        {
            return {"\\\\?\\usb#vid_2f4e&pid_b101#1-4#{guid}", "\\\\?\\usb#vid_1234&pid_b101#1-5#{guid}"};
        }
    } refusing;
    hal_SetDriver(&refusing);
    {
        COvikUsbList list(8000);
        ASSERT_EQ(list.GetNumberOfDevices(), 1u);
        const COvikUsbListEntry e = list.GetUsbListEntry(0);
        EXPECT_EQ(e.OpenStatus, usbstatus::kNoPermission);
        EXPECT_EQ(e.Id.VendorId, 0x2f4eu);
        EXPECT_EQ(e.Id.ProductId, 0xB101u);
        EXPECT_EQ(e.GetIdentifierText(), "\\\\?\\usb#vid_2f4e&pid_b101#1-4#{guid}");
        COvikUsb device;
        device.EnableExceptions(false);
        EXPECT_EQ(device.Connect(e), usbstatus::kNoPermission);
        // The kind that lists another product leaves it out.
        EXPECT_EQ(COvikUsbList(14).GetNumberOfDevices(), 0u);
    }
    hal_SetDriver(nullptr);
}

} // namespace
