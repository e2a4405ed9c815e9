#pragma once
// The XELOR instrument: an automated instrument with temperature regulators,
// a valve program it runs on request and a sensor module on its internal bus.
// The regulator and program items are requests 0x67 of one group: value
// 0x1400 + selector (the caller's 8-bit selector in the low byte), index =
// item, a 4-byte little-endian data stage, IN to read and OUT to write. The
// library neither scales nor checks the values.
//
// Getters refuse a null result pointer with 0xE0100300 and send nothing; the
// members are checked.

#include "usblib/OvikUsbExport.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/families/OvikBus.h"
#include "usblib/families/OvulexDevice.h"

#include <cstdint>

namespace xelor {
constexpr uint16_t kGroup = 0x1400;
constexpr uint16_t kStateItem = 8;
} // namespace xelor

// The regulator items: name, index, type.
#define XELOR_TEMP_ROWS(X) \
    X(RegulatorOnOff, 0, int32_t) X(SollTemp, 1, int32_t) X(PCoeff, 2, int32_t) X(ICoeff, 3, int32_t) X(MaxPower, 4, int32_t)
// The program items with a getter and a setter.
#define XELOR_PROGRAM_ROWS(X) X(Valve1, 5, uint32_t) X(Valve2, 6, uint32_t) X(Length, 7, int32_t)

extern "C" {
#define XELOR_EXPORTS(Function, Name, Index, T)                                                     \
    OVIKUSB_API uint32_t Ovulex_XELOR##Function##_Get##Name(void* h, uint8_t selector, T* result); \
    OVIKUSB_API uint32_t Ovulex_XELOR##Function##_Set##Name(void* h, uint8_t selector, T value);
#define XELOR_TEMP_EXPORTS(Name, Index, T) XELOR_EXPORTS(Temp, Name, Index, T)
#define XELOR_PROGRAM_EXPORTS(Name, Index, T) XELOR_EXPORTS(Program, Name, Index, T)
XELOR_TEMP_ROWS(XELOR_TEMP_EXPORTS)
XELOR_PROGRAM_ROWS(XELOR_PROGRAM_EXPORTS)
#undef XELOR_TEMP_EXPORTS
#undef XELOR_PROGRAM_EXPORTS
#undef XELOR_EXPORTS
// The program's state and its start, both of selector 0; the start carries a word 0.
OVIKUSB_API uint32_t Ovulex_XELORProgram_GetState(void* h, int32_t* result);
OVIKUSB_API uint32_t Ovulex_XELORProgram_Start(void* h);
}

class OVIKUSB_API COvulex_XELORTemp_Function : public COvikUsbFunction {
public:
    explicit COvulex_XELORTemp_Function(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~COvulex_XELORTemp_Function() override;
#define XELOR_MEMBERS(Name, Index, T) \
    T Get##Name(uint8_t selector);    \
    void Set##Name(uint8_t selector, T value);
    XELOR_TEMP_ROWS(XELOR_MEMBERS)
};

class OVIKUSB_API COvulex_XELORProgram_Function : public COvikUsbFunction {
public:
    explicit COvulex_XELORProgram_Function(COvikUsb* owner) : COvikUsbFunction(owner) {}
    ~COvulex_XELORProgram_Function() override;
    XELOR_PROGRAM_ROWS(XELOR_MEMBERS)
#undef XELOR_MEMBERS
    int32_t GetState();
    void Start();
};

// Owns a poll loop: copies are not offered.
class OVIKUSB_API CXELORDevice : public COvulexDevice {
public:
    CXELORDevice();
    CXELORDevice(const CXELORDevice&) = delete;
    CXELORDevice& operator=(const CXELORDevice&) = delete;
    ~CXELORDevice() override;

    DeviceEnum GetDeviceEnum() override;
    COvulex_XELORTemp_Function* GetXELORTemp() const { return Temp.Get(); }
    COvulex_XELORProgram_Function* GetXELORProgram() const { return Program.Get(); }
    COvikBus_Sensor* GetSensor() const { return Sensor.Get(); }

private:
    family::OwnedFunction<COvulex_XELORTemp_Function> Temp;
    family::OwnedFunction<COvulex_XELORProgram_Function> Program;
    family::OwnedFunction<COvikBus_Sensor> Sensor;
};
