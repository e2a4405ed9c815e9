#include "usblib/OvikUsbFunction.h"

#include "usblib/OvikUsb.h"
#include "usblib/UsbStatus.h"

COvikUsbFunction::COvikUsbFunction(COvikUsb* parent) : Parent(parent) {}
COvikUsbFunction::~COvikUsbFunction() = default;

void* COvikUsbFunction::GetDeviceHandle() const { return Parent ? Parent->GetDeviceHandle() : nullptr; }

void COvikUsbFunction::ThrowCUsbExceptionOnError(uint32_t status)
{
    if (Parent)
        Parent->ThrowCUsbExceptionOnError(status);
    else if (status != 0)
        throw CUsbException(static_cast<int>(status)); // a function without device cannot record it
}
