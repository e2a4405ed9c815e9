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

// The settings of one argument: name, command, argument type. I: the
// argument travels in the index; C: in the data stage.
#define SKAVLIN_SETTING_ROWS(I, C)                                                                             \
    I(SetTrigger, 1, int) C(SetLED, 3, uint64_t) I(SetTablepointer, 4, int) C(AddTableEntry, 6, uint64_t)     \
    I(SetRepeat, 7, int) I(SetLumi, 8, int) C(SetPersistency, 9, uint32_t)

namespace skavlin {
constexpr uint8_t kRequest = 0x30;
constexpr uint16_t kClearTable = 5, kLoopEntry = 0x10, kGetTablepointer = 0x84;
} // namespace skavlin

extern "C" {
#define SKAVLIN_SETTING_DECL(Name, Command, T) OVIKUSB_API uint32_t Skavlin_##Name(void* h, T argument);
SKAVLIN_SETTING_ROWS(SKAVLIN_SETTING_DECL, SKAVLIN_SETTING_DECL)
#undef SKAVLIN_SETTING_DECL
OVIKUSB_API uint32_t Skavlin_ClearTable(void* h);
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
#define SKAVLIN_SETTING_MEMBER(Name, Command, T) uint32_t Name(T argument);
    SKAVLIN_SETTING_ROWS(SKAVLIN_SETTING_MEMBER, SKAVLIN_SETTING_MEMBER)
#undef SKAVLIN_SETTING_MEMBER
    uint32_t ClearTable();
    uint32_t AddLoopEntry(unsigned short first, unsigned short second);
    uint32_t GetTablepointer(int& pointer);
};
