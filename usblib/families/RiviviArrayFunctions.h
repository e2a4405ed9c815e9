#pragma once
// The small function objects of the array device: audio channels, the digital
// output word, transformer switching and the 900x256 device's stimulation
// layout (classes in usblib/RiviviFunctions.h). The layout has its own pair of
// exports, one request 0x29 each with value 0x4E.

#include "usblib/OvikUsbExport.h"

#include <cstdint>

namespace arrayfn {
constexpr uint8_t kLayoutRequest = 0x29;
constexpr uint16_t kLayoutValue = 0x4E;
} // namespace arrayfn

extern "C" {
OVIKUSB_API uint32_t RIVIVI900x256_GetLayoutConfiguration(void* h, unsigned* result);
OVIKUSB_API uint32_t RIVIVI900x256_SetLayoutConfiguration(void* h, unsigned value);
}
