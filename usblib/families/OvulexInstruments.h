#pragma once
// Automated instruments that add little of their own to the base device: the
// measuring table carries a sensor module on its internal bus, the patch
// server a sensor slot that stays empty, and the MARBO instrument a
// data-acquisition unit of the array-system kind and a serial port, both
// associated with it so that they work on its connection and their connect
// and disconnect actions follow its own.

#include "usblib/OvikUsbExport.h"
#include "usblib/RiviviUsbDevice.h"
#include "usblib/families/OvikBus.h"
#include "usblib/families/OvulexDevice.h"
#include "usblib/families/SerialSkavlin.h"

// Owns a poll loop: copies are not offered (as for every automated instrument).
class OVIKUSB_API CMeasureTableDevice : public COvulexDevice {
public:
    CMeasureTableDevice();
    ~CMeasureTableDevice() override;
    DeviceEnum GetDeviceEnum() override;
    COvikBus_Sensor* GetSensor() const { return Sensor.Get(); }

private:
    family::OwnedFunction<COvikBus_Sensor> Sensor;
};

class OVIKUSB_API CVezovAvirerDevice : public COvulexDevice {
public:
    CVezovAvirerDevice();
    ~CVezovAvirerDevice() override;
    DeviceEnum GetDeviceEnum() override;
    // The patch server has no sensor module: always null.
    COvikBus_Sensor* GetSensor() const { return Sensor; }

private:
    COvikBus_Sensor* const Sensor = nullptr;
};

// The MARBO's acquisition unit: an array-system device in every respect.
class OVIKUSB_API CMARBODacq : public CRiviviUSBDevice {
public:
    CMARBODacq();
    ~CMARBODacq() override;
};

class OVIKUSB_API CMARBODevice : public COvulexDevice {
public:
    CMARBODevice();
    CMARBODevice(const CMARBODevice&) = delete;
    CMARBODevice& operator=(const CMARBODevice&) = delete;
    ~CMARBODevice() override;

    DeviceEnum GetDeviceEnum() override;
    CMARBODacq* GetMARBODacq() const { return Dacq; }
    CSerialPort* GetSerialPort() const { return SerialPort; }

private:
    CMARBODacq* Dacq = nullptr;
    CSerialPort* SerialPort = nullptr;
};
