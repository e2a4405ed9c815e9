#pragma once
// A simulated device for firmware maintenance on the simulated driver.
//
// As a device of the product range it has destinations, each with a name, a
// serial number, a version (set by the test; none: the query stalls), a flash
// size (none: the query stalls) and a memory. Uploads (0x50) gather into the
// destination's upload buffer; the flash command (0x51) copies the buffer into
// the memory, the EEPROM command (0x54) copies destination 0's buffer into the
// EEPROM; read-back (0x60 with its address, 0x61) reads the memory. Behind its
// register window it has non-volatile memories (command, address and data
// register) with a busy flag that stays set for a chosen number of reads.
//
// As a USB controller in its boot loader (vendor 0x04B4) it writes 0xA0
// requests into its RAM, reads them back and records the start address.
//
// A cold start, a flash command, a port cycle or a started boot loader make it
// leave at the next step of the clock and enumerate again after a set delay. The clock is
// the model's own virtual clock, installed for the families' waits while the
// model lives.

#include "platform/UsbDriverSim.h"
#include "platform/UsbDriverSimClock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FirmwareDeviceModel {
public:
    struct Destination {
        std::string name;
        std::string serial;
        std::optional<uint32_t> version;
        std::optional<uint32_t> flashSize;
        std::optional<uint32_t> flashOffset; // 0x4E 0x201; none: the request stalls
        std::map<uint32_t, uint8_t> memory;  // what was flashed, by address
        std::map<uint32_t, uint8_t> upload;  // what was uploaded and not yet flashed
    };
    struct Event {
        uint64_t tick;
        uint8_t request;
        uint16_t value;
        uint16_t index;
        std::vector<uint8_t> data;
    };

    // Adds the device to `sim` at `path`.
    FirmwareDeviceModel(platform::UsbDriverSim& sim, const std::string& path, uint16_t vendor, uint16_t product);
    ~FirmwareDeviceModel();
    FirmwareDeviceModel(const FirmwareDeviceModel&) = delete;
    FirmwareDeviceModel& operator=(const FirmwareDeviceModel&) = delete;

    void AddDestination(uint32_t code, const std::string& name, std::optional<uint32_t> version,
                        std::optional<uint32_t> flashSize);
    void SetVersion(uint32_t code, std::optional<uint32_t> version);
    void SetFlashOffset(uint32_t code, std::optional<uint32_t> offset);
    void SetMemory(uint32_t code, uint32_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Memory(uint32_t code, uint32_t address, uint32_t length) const;
    std::map<uint32_t, uint8_t> Uploaded(uint32_t code) const;
    std::string Serial(uint32_t code) const;
    std::vector<uint8_t> Eeprom() const;

    // A non-volatile memory behind the register window, command register at
    // `command`, holding `bytes` from address `origin` on (0xFF elsewhere).
    void AddRegisterMemory(uint32_t command, uint32_t origin, const std::vector<uint8_t>& bytes);
    // Reads of a command register that report busy after each command; -1: always busy.
    void SetBusyReads(int reads);

    // The delay after a restart (cold start, flash command, started boot
    // loader) or a port cycle after which the device is back; -1: never.
    void SetReturnDelay(int64_t ms);
    void SetCycleDelay(int64_t ms);
    // Requests of this code are refused from their (n+1)-th on, the device
    // giving `reason` as its last error (a plain stall by default); any other
    // refusal is a stall.
    void FailFrom(uint8_t request, int n, uint32_t reason = 0xE0100004);
    int Restarts() const;
    bool Present() const;

    // The boot loader's RAM, where it was told to start, and whether it was.
    std::vector<uint8_t> Ram(uint32_t address, uint32_t length) const;
    std::optional<uint32_t> StartAddress() const;

    // Every request the model saw, with the clock's tick.
    std::vector<Event> Events() const;
    std::vector<Event> Events(uint8_t request) const;

    platform::VirtualDeviceClock& Clock();

private:
    struct Shared;
    std::shared_ptr<Shared> s_;
    platform::UsbDriverSim& sim_;
    std::string path_;
};
