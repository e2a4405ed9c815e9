#pragma once
// The instruments' transport on Linux: what the maker's kernel driver does on
// other systems (descriptor, configuration and vendor requests, pipes, lock
// bits, arrival and removal), carried out through libusb-1.0 over usbfs.
// The library's transport layer drives it through the same seam as the
// simulated driver.

#include "platform/UsbDriver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The driver interface version this transport answers: it carries out every
// request of the interface the streaming path needs.
constexpr uint8_t kLibusbTransportMajor = 4;
constexpr uint8_t kLibusbTransportMinor = 0;

// The interface path of the device at a bus and port chain: stable across an
// unplug and replug into the same port, which is what lets the objects of an
// open device work again after it comes back.
std::string LibusbInterfacePath(uint16_t vendor, uint16_t product, int bus, const std::vector<int>& ports);

// Whether a device is one the transport serves: the maker's devices and the
// bare controller chips whose firmware the library loads.
bool LibusbServes(uint16_t vendor, uint16_t product);

// Starts libusb and its event and notification threads. Null, with the libusb
// error in *error, when libusb cannot be started on this machine.
std::unique_ptr<platform::UsbDriver> MakeLibusbDriver(int* error = nullptr);
