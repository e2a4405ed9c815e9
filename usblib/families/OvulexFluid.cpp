/*
 * Runs pumps and valves for an instrument that lends this unit its connection. Pump calls go
 * through the motor-control function at one fixed bus and address; valve calls go straight to the
 * fluid-control requests with the device handle and turn a failed status into an exception.
 * Starting and stopping a pump are sequences of several commands, and stopping one blocks the
 * caller while it polls the speed. The encapsulator makes one such unit, associates it with itself
 * and deletes it in its own destructor.
 */
#include "usblib/families/OvulexFluid.h"

#include "usblib/families/FluidControl.h"

#include <memory>

// ---- COvulexFluidDevice ---------------------------------------------------------------

COvulexFluidDevice::COvulexFluidDevice() : Motor(this) {}

// Passing `this` binds the new function object to the copy, so its pump commands do not go through
// the device it was copied from.
COvulexFluidDevice::COvulexFluidDevice(const COvulexFluidDevice& other) : COvikUsb(other), Motor(this, other.Motor) {}

COvulexFluidDevice::~COvulexFluidDevice() = default;

DeviceEnum COvulexFluidDevice::GetDeviceEnum()
{
    return static_cast<DeviceEnum>(family::DeviceKindOf("COvulexFluidDevice"));
}

int16_t COvulexFluidDevice::GetPumpSpeed(uint8_t pump)
{
    return Motor->GetMCSpeed(ovulex::kPumpBus, ovulex::kPumpAddress, pump);
}

bool COvulexFluidDevice::GetPumpOnOff(uint8_t pump)
{
    return Motor->GetMCOutputOnOff(ovulex::kPumpBus, ovulex::kPumpAddress, pump);
}

void COvulexFluidDevice::SetPumpSpeed(uint8_t pump, int16_t speed)
{
    Motor->SetMCSpeed(ovulex::kPumpBus, ovulex::kPumpAddress, pump, speed);
}

void COvulexFluidDevice::StartPump(uint8_t pump, int16_t speed)
{
    // StopPump undoes these steps in reverse: speed first, then rotation, output last.
    Motor->SetMCOutputOnOff(ovulex::kPumpBus, ovulex::kPumpAddress, pump, true);
    Motor->SetMCRotation(ovulex::kPumpBus, ovulex::kPumpAddress, pump, 1);
    Motor->SetMCSpeed(ovulex::kPumpBus, ovulex::kPumpAddress, pump, speed);
}

void COvulexFluidDevice::StopPump(uint8_t pump)
{
    Motor->SetMCSpeed(ovulex::kPumpBus, ovulex::kPumpAddress, pump, 0);
    for (int read = 0; read < ovulex::kStopPumpReads; ++read) {
        // This reads the current speed, not the value GetPumpSpeed returns. A pump that reads 0 on
        // the third pass has cost two pauses, 200 ms.
        if (Motor->GetMCCurrentSpeed(ovulex::kPumpBus, ovulex::kPumpAddress, pump) == 0)
            break;
        family::SleepMs(ovulex::kStopPumpPauseMs);
    }
    Motor->SetMCRotation(ovulex::kPumpBus, ovulex::kPumpAddress, pump, 0);
    Motor->SetMCOutputOnOff(ovulex::kPumpBus, ovulex::kPumpAddress, pump, false);
}

bool COvulexFluidDevice::GetSingleValve(uint16_t valve)
{
    uint16_t state = 0;
    family::Raising(FluidControl_GetSingleValve(GetDeviceHandle(), valve, &state));
    // Reached only after a successful request. A state other than 1, such as 2, reads as false.
    return state == 1;
}

uint32_t COvulexFluidDevice::GetValve()
{
    uint32_t mask = 0;
    family::Raising(FluidControl_GetValve(GetDeviceHandle(), &mask));
    return mask;
}

void COvulexFluidDevice::SetSingleValve(uint16_t valve, uint16_t state)
{
    family::Raising(FluidControl_SetSingleValve(GetDeviceHandle(), valve, state));
}

void COvulexFluidDevice::SetValve(uint32_t mask) { family::Raising(FluidControl_SetValve(GetDeviceHandle(), mask)); }

// ---- CEncapsulatorDevice ----------------------------------------------------------------

CEncapsulatorDevice::CEncapsulatorDevice()
{
    // The unique_ptr holds the unit until it is associated: if that throws, the destructor of this
    // half-built device does not run, and the raw member would leak.
    auto unit = std::make_unique<COvulexFluidDevice>();
    unit->AssociateToThis(this);
    FluidUnit = unit.release();
}

CEncapsulatorDevice::~CEncapsulatorDevice() { delete FluidUnit; }

DeviceEnum CEncapsulatorDevice::GetDeviceEnum()
{
    return static_cast<DeviceEnum>(family::DeviceKindOf("CEncapsulatorDevice"));
}
