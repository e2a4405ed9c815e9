#pragma once
// The pump-and-valve unit of the automated instruments, and the encapsulator
// instrument that carries one. The unit has no connection of its own: its
// owner associates it with itself, so it works on the owner's device handle.
// Its pumps are the axes of the motor-control module at bus 1, address 2 (the
// pump number is the axis); its valves are switched with the fluid-control
// requests.
//
// Pump members are checked, as the motor-control function's are. Valve
// members raise every failure at once, whatever the exception switch, and
// leave the last status as it was.

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbExport.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/OvikBus.h"
#include "usblib/families/OvulexDevice.h"

#include <cstdint>

namespace ovulex {
constexpr uint8_t kPumpBus = 1, kPumpAddress = 2;
// StopPump reads the pump's speed at most this often, a pause apart.
constexpr int kStopPumpReads = 200;
constexpr uint32_t kStopPumpPauseMs = 100;
} // namespace ovulex

// Owns only its motor-control function object: a copy gets its own.
class OVIKUSB_API COvulexFluidDevice : public COvikUsb {
public:
    COvulexFluidDevice();
    COvulexFluidDevice(const COvulexFluidDevice& other);
    COvulexFluidDevice& operator=(const COvulexFluidDevice&) = delete;
    ~COvulexFluidDevice() override;

    DeviceEnum GetDeviceEnum() override;
    COvikBus_MotorControl* GetOvikBus_MotorControl() const { return Motor.Get(); }

    int16_t GetPumpSpeed(uint8_t pump);
    bool GetPumpOnOff(uint8_t pump);
    void SetPumpSpeed(uint8_t pump, int16_t speed);
    // Output on, rotation 1, then the speed.
    void StartPump(uint8_t pump, int16_t speed);
    // Speed 0, then up to 200 reads 100 ms apart until the pump is at rest
    // (about 20 s at most, whether or not it came to rest), then rotation 0
    // and output off.
    void StopPump(uint8_t pump);

    // True when the valve's state reads 1.
    bool GetSingleValve(uint16_t valve);
    uint32_t GetValve();
    void SetSingleValve(uint16_t valve, uint16_t state);
    void SetValve(uint32_t mask);

private:
    family::OwnedFunction<COvikBus_MotorControl> Motor;
};

// Owns a poll loop and a sub-device: copies are not offered.
class OVIKUSB_API CEncapsulatorDevice : public COvulexDevice {
public:
    CEncapsulatorDevice();
    CEncapsulatorDevice(const CEncapsulatorDevice&) = delete;
    CEncapsulatorDevice& operator=(const CEncapsulatorDevice&) = delete;
    ~CEncapsulatorDevice() override;

    DeviceEnum GetDeviceEnum() override;
    COvulexFluidDevice* GetOvulexFluidDevice() const { return FluidUnit; }

private:
    COvulexFluidDevice* FluidUnit;
};
