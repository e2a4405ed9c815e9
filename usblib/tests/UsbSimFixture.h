#pragma once
// A simulated driver installed in the library for one test, with device paths
// unique to the test process (the request lock files are shared machine-wide).

#include "platform/UsbDriverSim.h"
#include "usblib/DeviceList.h"
#include "usblib/UsbTransport.h"
#include "usblib/UsbTypes.h"
#include "usblib/VendorRequest.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <unistd.h>

// The product id of the first row of a device kind in the library's lists (a
// product of our vendor id for the kinds that take any).
inline uint16_t FirstProductOf(int kind)
{
    DeviceId* table = nullptr;
    if (OvikUsb_GetDeviceIdList(kind, &table) < 1 || table[0].ProductId > 0xFFFF)
        return 0x1000;
    return static_cast<uint16_t>(table[0].ProductId);
}

class UsbSimTest : public ::testing::Test {
protected:
    void SetUp() override { hal_SetDriver(&sim); }
    void TearDown() override
    {
        hal_SetDriver(nullptr);
        EXPECT_EQ(hal_OpenDeviceCount(), 0) << "a test left a device open";
        // The library keeps lock files (another process may hold them); the tests' own are removed:
        // the request lock of every device and the status-sharing pair of the classes that connected.
        for (const std::string& path : paths_)
            for (const char* prefix : {"OVIK_USB_Request_", "MASTER_", "MUTEX_"})
                ::unlink(platform::FlockMutex::FileOf(prefix + path.substr(path.rfind('\\') + 1)).c_str());
    }

    // A unique interface path in the style of the system's device paths.
    std::string PathFor(const std::string& tag)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        paths_.push_back("\\\\?\\usb#vid_2f4e&pid_b101#" + tag + "_" + std::to_string(::getpid()) + "_" +
                         info->name() + "#{5e1ec7ed-0000-4000-8000-00000000a0b1}");
        return paths_.back();
    }

    std::string AddDevice(const std::string& tag, uint16_t vendor = OvikVendorId, uint16_t product = 0xB101,
                          const std::string& serial = "SN1234")
    {
        auto spec = platform::UsbDriverSim::MakeDevice(PathFor(tag), vendor, product, 0x0100, "Ovik", "PLIX 3", serial);
        sim.AddDevice(spec);
        return spec.path;
    }

    HalHandle* Open(const std::string& path)
    {
        InterfacePath* p = hal_MakeInterfacePath(path.c_str());
        HalHandle* dev = nullptr;
        const uint32_t st = hal_OpenDevice(p, &dev);
        hal_FreeInterfacePath(p);
        EXPECT_EQ(st, 0u) << path;
        return dev;
    }

    // The driver's 9-byte set-up record, written out from its documented layout.
    static std::array<uint8_t, 9> Setup(bool in, uint8_t request, uint16_t value, uint16_t index)
    {
        return {0, 0, uint8_t(in ? 0x82 : 0x02), 0, request, uint8_t(value & 0xFF), uint8_t(value >> 8),
                uint8_t(index & 0xFF), uint8_t(index >> 8)};
    }

    platform::UsbDriverSim sim;

private:
    std::vector<std::string> paths_;
};
