#pragma once
// The stator instruments: automated instruments with three motorised axis
// groups, XY (both axes of controller 1), Z and I (the first and the second
// axis of controller 2). The stator gives the base device's motion members
// fixed addresses for these groups and adds speed and acceleration setters
// through the motor-control function (bus 0, address = controller, axis =
// the axis index). Three instruments derive from it: the inject device, the
// TEER machine with its TEER measuring function, and the Ovulex5 with a clamp
// amplifier, a pump-and-valve unit and a Gilson bridge.
//
// Every member is checked. The scaled setters divide with truncation toward
// zero (-15 / 10 = -1); the native ones cut the value to 16 bits.
//
// The Ovulex5's three sub-devices are associated with it: they use its
// connection, their connect and disconnect actions follow its own, and the
// clamp amplifier shares its poll loop, so one poll thread serves the table
// commands and the movements alike.

#include "usblib/OvikUsbExport.h"
#include "usblib/families/OvulexDacq.h"
#include "usblib/families/OvulexDevice.h"
#include "usblib/families/OvulexFluid.h"
#include "usblib/families/TEERFunction.h"

#include <cstdint>

class CGilsonDevice;

namespace ovulex {
// Controller, mask and the motor-control axes of each group.
constexpr uint8_t kXYController = 1, kXYMask = 3, kZController = 2, kZMask = 1, kIController = 2, kIMask = 2;
constexpr uint8_t kZAxis = 0, kIAxis = 1;
constexpr int32_t kSpeedDivisor = 10, kAccelerationDivisor = 10000;
} // namespace ovulex

class OVIKUSB_API COvulexStatorDevice : public COvulexDevice {
public:
    COvulexStatorDevice();
    COvulexStatorDevice(const COvulexStatorDevice&) = delete;
    COvulexStatorDevice& operator=(const COvulexStatorDevice&) = delete;
    ~COvulexStatorDevice() override;

    void FindReferenceXY(int32_t timeoutMs = -1);
    void FindReferenceZ(int32_t timeoutMs = -1);
    void FindReferenceI(int32_t timeoutMs = -1);
    void FindReferencePhase0XY(int32_t timeoutMs = -1);
    void MoveAbsXY(int32_t x, int32_t y, int32_t timeoutMs = -1);
    void MoveAbsZ(int32_t z, int32_t timeoutMs = -1);
    void MoveAbsI(int32_t i, int32_t timeoutMs = -1);
    void StopMovementXY(int32_t timeoutMs = -1);
    void StopMovementZ(int32_t timeoutMs = -1);
    void StopMovementI(int32_t timeoutMs = -1);
    void GetCurrentPositionXY(int32_t& x, int32_t& y);
    void GetCurrentPositionZ(int32_t& z);
    void GetCurrentPositionI(int32_t& i);
    int HasRefXY() const;
    int HasRefZ() const;
    int HasRefI() const;
    void SetCurrentAndAirXY(uint16_t setting, int32_t timeoutMs = -1);

    void SetSpeedNativeXY(int32_t speed) const;
    void SetSpeedNativeZ(int32_t speed) const;
    void SetSpeedNativeI(int32_t speed) const;
    void SetAccelerationNativeXY(int32_t acceleration) const;
    void SetAccelerationNativeZ(int32_t acceleration) const;
    void SetAccelerationNativeI(int32_t acceleration) const;
    void SetSpeedXY(int32_t speed) const { SetSpeedNativeXY(speed / ovulex::kSpeedDivisor); }
    void SetSpeedZ(int32_t speed) const { SetSpeedNativeZ(speed / ovulex::kSpeedDivisor); }
    void SetSpeedI(int32_t speed) const { SetSpeedNativeI(speed / ovulex::kSpeedDivisor); }
    void SetVelocityXY(int32_t velocity) const { SetSpeedNativeXY(velocity / ovulex::kSpeedDivisor); }
    void SetVelocityZ(int32_t velocity) const { SetSpeedNativeZ(velocity / ovulex::kSpeedDivisor); }
    void SetVelocityI(int32_t velocity) const { SetSpeedNativeI(velocity / ovulex::kSpeedDivisor); }
    void SetAccelerationXY(int32_t a) const { SetAccelerationNativeXY(a / ovulex::kAccelerationDivisor); }
    void SetAccelerationZ(int32_t a) const { SetAccelerationNativeZ(a / ovulex::kAccelerationDivisor); }
    void SetAccelerationI(int32_t a) const { SetAccelerationNativeI(a / ovulex::kAccelerationDivisor); }
};

class OVIKUSB_API COvulexInjectDevice : public COvulexStatorDevice {
public:
    COvulexInjectDevice();
    ~COvulexInjectDevice() override;
    DeviceEnum GetDeviceEnum() override;
};

class OVIKUSB_API CTEERMachineDevice : public COvulexStatorDevice {
public:
    CTEERMachineDevice();
    ~CTEERMachineDevice() override;
    // The measuring unit, bound to this device; never null.
    CTEERFunction* GetTEERFunction() const { return Teer.Get(); }

private:
    family::OwnedFunction<CTEERFunction> Teer;
};

class OVIKUSB_API COvulex5Device : public COvulexStatorDevice {
public:
    COvulex5Device();
    COvulex5Device(const COvulex5Device&) = delete;
    COvulex5Device& operator=(const COvulex5Device&) = delete;
    ~COvulex5Device() override;

    DeviceEnum GetDeviceEnum() override;
    COvulexDacq* GetOvulexDacq() const { return ClampAmp; }
    COvulexFluidDevice* GetOvulexFluidDevice() const { return FluidUnit; }
    CGilsonDevice* GetGilsonDevice() const { return Gilson; }

private:
    COvulexDacq* ClampAmp = nullptr;
    COvulexFluidDevice* FluidUnit = nullptr;
    CGilsonDevice* Gilson = nullptr;
};
