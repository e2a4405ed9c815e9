/*
 * Sets up a simulated firmware device and runs the factory's update or compare against it. Make
 * builds the model and a matching list entry; Update and Compare then pass that entry on with
 * static callbacks that store messages and percentages in the fixture for the test to check.
 */
#pragma once
// A firmware device on the simulated driver with the factory's list entry for
// it, and the callbacks of the update and compare recorded.

#include "FirmwareDeviceModel.h"
#include "FirmwareWriters.h"
#include "UsbSimFixture.h"

#include "usblib/firmware/OvikUsbFactory.h"

#include <memory>
#include <string>
#include <vector>

class FirmwareDeviceTest : public UsbSimTest {
protected:
    // The model's destructor still uses the simulator, so it must go before the base class tears
    // down.
    void TearDown() override
    {
        model.reset();
        UsbSimTest::TearDown();
    }

    // Call once per test: a second call builds the new model before destroying the old, whose
    // destructor then clears the installed clock.
    FirmwareDeviceModel& Make(uint16_t vendor = OvikVendorId, uint16_t product = 0xB101)
    {
        path = PathFor("fw");
        model = std::make_unique<FirmwareDeviceModel>(sim, path, vendor, product);
        entry = COvikUsbListEntry();
        entry.Identifier = hal_MakeInterfacePath(path.c_str());
        entry.Id.VendorId = vendor;
        entry.Id.ProductId = product;
        return *model;
    }

    // The user pointer must be the fixture; Update and Compare pass this.
    static void OnMessage(void* user, const char* text)
    {
        static_cast<FirmwareDeviceTest*>(user)->messages.push_back(text);
    }
    static void OnProgress(void* user, int percent) { static_cast<FirmwareDeviceTest*>(user)->progress.push_back(percent); }

    bool Update(const std::string& file, uint32_t destination, bool skipWait = false)
    {
        // Copies, because the factory takes both strings by non-const reference.
        std::string name = file, prefix = "P: ";
        return factory.UpdateFirmware(name, entry, static_cast<CFirmwareDestination>(destination), OnMessage,
                                      OnProgress, this, prefix, skipWait, 0xFFFFFFFF);
    }
    bool Compare(const std::string& file, uint32_t destination)
    {
        std::string name = file;
        return factory.CompareFirmware(name, entry, static_cast<CFirmwareDestination>(destination), OnMessage,
                                       OnProgress, this, "P: ", 0xFFFFFFFF, errors, log);
    }
    // The messages that do not count the wait's seconds.
    std::vector<std::string> Steps() const
    {
        std::vector<std::string> out;
        for (const std::string& m : messages)
            if (m.find("Please Wait ... ") == std::string::npos)
                out.push_back(m);
        return out;
    }
    // Counts the messages that Steps leaves out.
    size_t Waits() const { return messages.size() - Steps().size(); }

    std::string path;
    std::unique_ptr<FirmwareDeviceModel> model;
    COvikUsbListEntry entry;
    COvikUsbFactory factory;
    fwtest::Scratch scratch;
    std::vector<std::string> messages;
    std::vector<int> progress;
    std::string errors, log;
};
