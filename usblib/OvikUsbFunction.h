#pragma once
// Base of the function objects (stimulus generator, filters, channel selection
// ...) that work on their parent device's connection and error policy.

#include "usblib/OvikUsbExport.h"

#include <cstdint>

class COvikUsb;

class OVIKUSB_API COvikUsbFunction {
public:
    explicit COvikUsbFunction(COvikUsb* parent);
    virtual ~COvikUsbFunction();
    COvikUsb* GetParent() { return Parent; }

protected:
    // The handle of the root of the parent's association chain; null while not connected.
    void* GetDeviceHandle() const;
    void ThrowCUsbExceptionOnError(uint32_t status);

private:
    COvikUsb* Parent;
};
