#pragma once
// The DAC offset requests of the older stimulator family, kept for the
// stimulus generators' legacy members. Each is one vendor request (code 0x2F).

#include <cstdint>

uint32_t Drevon_BurnDacOffset(void* handle);
uint32_t Drevon_ResetDacOffset(void* handle, int channel);
uint32_t Drevon_SetDacOffset(void* handle, int channel, int offset);
