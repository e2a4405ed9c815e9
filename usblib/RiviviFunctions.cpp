#include "usblib/RiviviFunctions.h"


CTrellFunction::CTrellFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CTrellFunction::~CTrellFunction() = default;
CRiviviAudioFunction::CRiviviAudioFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CRiviviAudioFunction::~CRiviviAudioFunction() = default;
CRiviviDigitalDataFunction::CRiviviDigitalDataFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CRiviviDigitalDataFunction::~CRiviviDigitalDataFunction() = default;
CRiviviFeedbackFunction::CRiviviFeedbackFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CRiviviFeedbackFunction::~CRiviviFeedbackFunction() = default;

