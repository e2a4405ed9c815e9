#pragma once
// Symbols of OvikUsbDLL are hidden unless marked with OVIKUSB_API.
#define OVIKUSB_API __attribute__((visibility("default")))
// Private helpers of an exported class stay inside the library.
#define OVIKUSB_LOCAL __attribute__((visibility("hidden")))
