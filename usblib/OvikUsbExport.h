#pragma once
// Symbols of OvikUsbDLL are hidden unless marked with OVIKUSB_API.
#define OVIKUSB_API __attribute__((visibility("default")))
