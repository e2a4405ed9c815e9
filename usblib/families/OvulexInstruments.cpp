/*
 * Builds the automated instruments that differ from the base device mainly in what they carry, and
 * ties each carried part to its instrument at construction so that it is destroyed before the base
 * device is.
 */
#include "usblib/families/OvulexInstruments.h"

#include <memory>

CMeasureTableDevice::CMeasureTableDevice() : Sensor(this) {}
CMeasureTableDevice::~CMeasureTableDevice() = default;

DeviceEnum CMeasureTableDevice::GetDeviceEnum()
{
    return static_cast<DeviceEnum>(family::DeviceKindOf("CMeasureTableDevice"));
}

CVezovAvirerDevice::~CVezovAvirerDevice() = default;

DeviceEnum CVezovAvirerDevice::GetDeviceEnum()
{
    return static_cast<DeviceEnum>(family::DeviceKindOf("CVezovAvirerDevice"));
}

CMARBODacq::~CMARBODacq() = default;

CMARBODevice::CMARBODevice()
{
    // Both parts stay in unique_ptrs until neither step can throw any more; if making the serial
    // port fails, the acquisition unit is still deleted.
    auto dacq = std::make_unique<CMARBODacq>();
    dacq->AssociateToThis(this);
    auto serialPort = std::make_unique<CSerialPort>();
    serialPort->AssociateToThis(this);
    Dacq = dacq.release();
    SerialPort = serialPort.release();
}

CMARBODevice::~CMARBODevice()
{
    delete Dacq;
    Dacq = nullptr;
    delete SerialPort;
    SerialPort = nullptr;
}

DeviceEnum CMARBODevice::GetDeviceEnum() { return static_cast<DeviceEnum>(family::DeviceKindOf("CMARBODevice")); }

// Defined here so that the library exports the constructor its callers use.
CMARBODacq::CMARBODacq() = default;
CVezovAvirerDevice::CVezovAvirerDevice() = default;
