#include "usblib/families/OvulexStator.h"

#include "usblib/families/GenericDevice.h"

#include <memory>

// ---- COvulexStatorDevice ----------------------------------------------------------------

COvulexStatorDevice::~COvulexStatorDevice() = default;

// With the base device's bit layout (code << 8, mask << 4, controller), the three reference
// searches come to 0x131 for XY, 0x112 for Z and 0x122 for I.
void COvulexStatorDevice::FindReferenceXY(int32_t t) { FindReference(ovulex::kXYController, ovulex::kXYMask, t); }
void COvulexStatorDevice::FindReferenceZ(int32_t t) { FindReference(ovulex::kZController, ovulex::kZMask, t); }
void COvulexStatorDevice::FindReferenceI(int32_t t) { FindReference(ovulex::kIController, ovulex::kIMask, t); }

void COvulexStatorDevice::FindReferencePhase0XY(int32_t t)
{
    FindReferencePhase0(ovulex::kXYController, ovulex::kXYMask, t);
}

void COvulexStatorDevice::MoveAbsXY(int32_t x, int32_t y, int32_t t)
{
    MoveAbs(ovulex::kXYController, ovulex::kXYMask, x, y, t);
}

// The position's place follows the mask bit: Z is the first axis of its controller, so z goes
// first and the second value is a filler for an axis outside the mask.
void COvulexStatorDevice::MoveAbsZ(int32_t z, int32_t t) { MoveAbs(ovulex::kZController, ovulex::kZMask, z, 0, t); }
void COvulexStatorDevice::MoveAbsI(int32_t i, int32_t t) { MoveAbs(ovulex::kIController, ovulex::kIMask, 0, i, t); }

void COvulexStatorDevice::StopMovementXY(int32_t t) { StopMovement(ovulex::kXYController, ovulex::kXYMask, t); }
void COvulexStatorDevice::StopMovementZ(int32_t t) { StopMovement(ovulex::kZController, ovulex::kZMask, t); }
void COvulexStatorDevice::StopMovementI(int32_t t) { StopMovement(ovulex::kIController, ovulex::kIMask, t); }

void COvulexStatorDevice::GetCurrentPositionXY(int32_t& x, int32_t& y)
{
    GetCurrentPosition(ovulex::kXYController, ovulex::kXYMask, x, y);
}

void COvulexStatorDevice::GetCurrentPositionZ(int32_t& z)
{
    // Takes the result for the axis outside the mask, which the caller does not get.
    int32_t second = 0;
    GetCurrentPosition(ovulex::kZController, ovulex::kZMask, z, second);
}

void COvulexStatorDevice::GetCurrentPositionI(int32_t& i)
{
    int32_t first = 0;
    GetCurrentPosition(ovulex::kIController, ovulex::kIMask, first, i);
}

// Gives 1 only when both X and Y have a reference position; one of them alone is not enough.
int COvulexStatorDevice::HasRefXY() const { return HasRef(ovulex::kXYController, ovulex::kXYMask); }
int COvulexStatorDevice::HasRefZ() const { return HasRef(ovulex::kZController, ovulex::kZMask); }
int COvulexStatorDevice::HasRefI() const { return HasRef(ovulex::kIController, ovulex::kIMask); }

void COvulexStatorDevice::SetCurrentAndAirXY(uint16_t setting, int32_t t)
{
    SetCurrentAndAir(ovulex::kXYController, ovulex::kXYMask, setting, t);
}

void COvulexStatorDevice::SetSpeedNativeXY(int32_t speed) const
{
    // The short command addresses one axis by index, not by mask, so XY takes two commands. They
    // are not sent as one: if the first throws, Y keeps its former speed. The speed must fit
    // int16_t: 40000 would go out as -25536.
    for (uint8_t axis : {0, 1})
        GetOvikBus_MotorControl()->SetMCSpeedShortCommand(0, ovulex::kXYController, axis, static_cast<int16_t>(speed));
}

void COvulexStatorDevice::SetSpeedNativeZ(int32_t speed) const
{
    // Axis index 0 here is the same axis as mask 1 in the motion calls; for I, index 1 matches
    // mask 2.
    GetOvikBus_MotorControl()->SetMCSpeedShortCommand(0, ovulex::kZController, ovulex::kZAxis,
                                                      static_cast<int16_t>(speed));
}

void COvulexStatorDevice::SetSpeedNativeI(int32_t speed) const
{
    GetOvikBus_MotorControl()->SetMCSpeedShortCommand(0, ovulex::kIController, ovulex::kIAxis,
                                                      static_cast<int16_t>(speed));
}

void COvulexStatorDevice::SetAccelerationNativeXY(int32_t acceleration) const
{
    // Accelerations are cut to unsigned 16 bits, unlike speeds: -1 goes out as 65535 and 65536 as
    // 0. Through the scaled setter, 25000 / 10000 arrives here as 2.
    for (uint8_t axis : {0, 1})
        GetOvikBus_MotorControl()->SetMCAccelerationShortCommand(0, ovulex::kXYController, axis,
                                                                 static_cast<uint16_t>(acceleration));
}

void COvulexStatorDevice::SetAccelerationNativeZ(int32_t acceleration) const
{
    GetOvikBus_MotorControl()->SetMCAccelerationShortCommand(0, ovulex::kZController, ovulex::kZAxis,
                                                             static_cast<uint16_t>(acceleration));
}

void COvulexStatorDevice::SetAccelerationNativeI(int32_t acceleration) const
{
    GetOvikBus_MotorControl()->SetMCAccelerationShortCommand(0, ovulex::kIController, ovulex::kIAxis,
                                                             static_cast<uint16_t>(acceleration));
}

// ---- COvulexInjectDevice ----------------------------------------------------------------

COvulexInjectDevice::~COvulexInjectDevice() = default;

DeviceEnum COvulexInjectDevice::GetDeviceEnum()
{
    return static_cast<DeviceEnum>(family::DeviceKindOf("COvulexInjectDevice"));
}

// ---- CTEERMachineDevice -----------------------------------------------------------------

CTEERMachineDevice::CTEERMachineDevice() : Teer(this) {}
CTEERMachineDevice::~CTEERMachineDevice() = default;

// ---- COvulex5Device ---------------------------------------------------------------------

COvulex5Device::COvulex5Device()
{
    // Each is associated right after it is made; one made before a later
    // failure goes with the half-built device.
    auto clampAmp = std::make_unique<COvulexDacq>(GetLoopPointer());
    // Associated like the other two, but it also received the base's loop pointer above, so it
    // must not outlive the base part of this object.
    clampAmp->AssociateToThis(this);
    auto fluidUnit = std::make_unique<COvulexFluidDevice>();
    fluidUnit->AssociateToThis(this);
    auto gilson = std::make_unique<CGilsonDevice>();
    gilson->AssociateToThis(this);
    // Ownership moves to the raw members only now, as release() cannot throw. On an earlier
    // failure the unique_ptrs delete what was made before the base destructor runs, which keeps
    // the clamp amplifier's lifetime inside the loop's.
    ClampAmp = clampAmp.release();
    FluidUnit = fluidUnit.release();
    Gilson = gilson.release();
}

COvulex5Device::~COvulex5Device()
{
    // The clamp amplifier goes before the poll loop it shares, which the base deletes.
    delete ClampAmp;
    ClampAmp = nullptr;
    delete FluidUnit;
    FluidUnit = nullptr;
    // The delete needs the full class, which the header only declares, so this destructor has to
    // stay in this source file.
    delete Gilson;
    Gilson = nullptr;
}

DeviceEnum COvulex5Device::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("COvulex5Device")); }

// Defined here so that the library exports the constructor its callers use.
COvulexStatorDevice::COvulexStatorDevice() = default;
COvulexInjectDevice::COvulexInjectDevice() = default;
