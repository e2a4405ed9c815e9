#pragma once
// Two small devices. The serial port passes bytes to and from the serial
// interface of one of our USB devices through the core's miscellaneous serial
// commands; its members are checked. The Skavlin LED light stimulator keeps a
// table of 64-bit LED patterns, a table pointer, loop entries, a repeat
// count, luminance, persistency and trigger mode, each set with one vendor
// request 0x30 whose value is the command number: arguments that fit 16 bits
// travel in the index (cut to their low 16 bits), the others in the data
// stage. Its members answer the status code and raise nothing.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"

#include <cstdint>

extern "C" {
OVIKUSB_API uint32_t Skavlin_SetTrigger(void* h, int trigger);
OVIKUSB_API uint32_t Skavlin_SetLED(void* h, uint64_t pattern);
OVIKUSB_API uint32_t Skavlin_SetTablepointer(void* h, int pointer);
OVIKUSB_API uint32_t Skavlin_ClearTable(void* h);
OVIKUSB_API uint32_t Skavlin_AddTableEntry(void* h, uint64_t entry);
OVIKUSB_API uint32_t Skavlin_SetRepeat(void* h, int repeat);
OVIKUSB_API uint32_t Skavlin_SetLumi(void* h, int luminance);
OVIKUSB_API uint32_t Skavlin_SetPersistency(void* h, uint32_t persistency);
OVIKUSB_API uint32_t Skavlin_AddLoopEntry(void* h, uint16_t first, uint16_t second);
// Read straight into `pointer`; a null pointer is refused with 0xE0100300.
OVIKUSB_API uint32_t Skavlin_GetTablepointer(void* h, int* pointer);
}

class OVIKUSB_API CSerialPort : public COvikUsb {
public:
    CSerialPort();
    ~CSerialPort() override;

    DeviceEnum GetDeviceEnum() override;
    void Send(const unsigned char* bytes, unsigned count);
    // `received` is 0 after a failed transfer (with the exceptions off).
    void Receive(unsigned char* buffer, unsigned size, unsigned& received);
    // 0 after a failed read (with the exceptions off).
    int GetBytesAvailable();
};

class OVIKUSB_API CSkavlinDevice : public COvikUsb {
public:
    CSkavlinDevice();
    ~CSkavlinDevice() override;

    DeviceEnum GetDeviceEnum() override;
    uint32_t SetTrigger(int trigger);
    uint32_t SetLED(uint64_t pattern);
    uint32_t SetTablepointer(int pointer);
    uint32_t ClearTable();
    uint32_t AddTableEntry(uint64_t entry);
    uint32_t SetRepeat(int repeat);
    uint32_t SetLumi(int luminance);
    uint32_t SetPersistency(unsigned persistency);
    uint32_t AddLoopEntry(unsigned short first, unsigned short second);
    uint32_t GetTablepointer(int& pointer);
};
