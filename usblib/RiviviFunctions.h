#pragma once
// Function objects of the array family that a device object creates and owns:
// bound to their device, no request of their own at construction.

#include "usblib/OvikUsbFunction.h"

class OVIKUSB_API CTrellFunction : public COvikUsbFunction {
public:
    explicit CTrellFunction(COvikUsb* device);
    ~CTrellFunction() override;
};

class OVIKUSB_API CWirelessBaseFunction : public COvikUsbFunction {
public:
    explicit CWirelessBaseFunction(COvikUsb* device);
    ~CWirelessBaseFunction() override;
};

class OVIKUSB_API CAerimClassicFunction : public CWirelessBaseFunction {
public:
    explicit CAerimClassicFunction(COvikUsb* device);
    ~CAerimClassicFunction() override;
};

class OVIKUSB_API CAerim40_Function : public CWirelessBaseFunction {
public:
    explicit CAerim40_Function(COvikUsb* device);
    ~CAerim40_Function() override;
};

class OVIKUSB_API CRiviviAudioFunction : public COvikUsbFunction {
public:
    explicit CRiviviAudioFunction(COvikUsb* device);
    ~CRiviviAudioFunction() override;
    // Audio channels the device offers (0 when it does not know the query).
    uint32_t GetNumberOfAudioChannels(uint32_t& count);
};

class OVIKUSB_API CRiviviDigitalDataFunction : public COvikUsbFunction {
public:
    explicit CRiviviDigitalDataFunction(COvikUsb* device);
    ~CRiviviDigitalDataFunction() override;
};

class OVIKUSB_API CRiviviFeedbackFunction : public COvikUsbFunction {
public:
    explicit CRiviviFeedbackFunction(COvikUsb* device);
    ~CRiviviFeedbackFunction() override;
};
