#pragma once
// Status codes of the USB device library and their texts.

#include "usblib/OvikUsbExport.h"

#include <cstdint>

namespace usbstatus {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kStall = 0xE0100004;
constexpr uint32_t kNoMemory = 0xE0100100;
constexpr uint32_t kInvalidParameter = 0xE0100300;
constexpr uint32_t kNoBandwidth = 0xE0100700;
constexpr uint32_t kNotConfigured = 0xE0110002;
constexpr uint32_t kPending = 0xE01F0006;
constexpr uint32_t kTimeout = 0xE01F0007;
constexpr uint32_t kRemoved = 0xE01F0008;
constexpr uint32_t kDeviceLocked = 0xE01F0010;
constexpr uint32_t kMutexTimeout = 0xE01F0020;
constexpr uint32_t kMutexCreation = 0xE01F0021;
constexpr uint32_t kLastErrorMismatch = 0xE01F0022;
constexpr uint32_t kNoPermission = 0xE01F0030;
constexpr uint32_t kNoTransport = 0xE01F0031;
constexpr uint32_t kNotFound = 0xA0100002;
constexpr uint32_t kDriverTooOld = 0xA0100009;
constexpr uint32_t kAlreadyConnected = 0xA010000B;
constexpr uint32_t kOutOfRange = 0xA010000D;
constexpr uint32_t kRecursiveAssociation = 0xA0100012;
constexpr uint32_t kUnknownCommand = 0xA0110000;
constexpr uint32_t kUnknownCommandWireless = 0xA0220000;
constexpr uint32_t kBadArgument = 22;  // plain error number: invalid argument
constexpr uint32_t kOutOfMemory = 12;  // plain error number: out of memory
} // namespace usbstatus

// Writes the text of `status` into `text` (at most size - 1 characters and a
// terminating zero); returns 0, or for library codes (0xAxxxxxxx) the number
// of characters written.
uint32_t hal_GetErrorText(uint32_t status, char* text, int size);

extern "C" OVIKUSB_API uint32_t OvikUsb_GetErrorText(uint32_t status, char* text, int size);
