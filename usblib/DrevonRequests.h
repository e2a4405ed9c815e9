#pragma once
// The DAC offset requests of the Drevon potentiostat (code 0x2F), which the
// stimulus generators' legacy DAC-offset members also call. They are the
// potentiostat family's own exports; its other commands are in
// families/Drevon.h.

#include "usblib/OvikUsbExport.h"

#include <cstdint>

extern "C" {
OVIKUSB_API uint32_t Drevon_BurnDacOffset(void* handle);
OVIKUSB_API uint32_t Drevon_ResetDacOffset(void* handle, int channel);
// Channel and offset, 16 bits each.
OVIKUSB_API uint32_t Drevon_SetDacOffset(void* handle, int channel, int offset);
}
