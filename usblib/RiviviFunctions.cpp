#include "usblib/RiviviFunctions.h"


CTrellFunction::CTrellFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CTrellFunction::~CTrellFunction() = default;
CWirelessBaseFunction::CWirelessBaseFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CWirelessBaseFunction::~CWirelessBaseFunction() = default;
CAerimClassicFunction::CAerimClassicFunction(COvikUsb* device) : CWirelessBaseFunction(device) {}
CAerimClassicFunction::~CAerimClassicFunction() = default;
CAerim40_Function::CAerim40_Function(COvikUsb* device) : CWirelessBaseFunction(device) {}
CAerim40_Function::~CAerim40_Function() = default;
CRiviviAudioFunction::CRiviviAudioFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CRiviviAudioFunction::~CRiviviAudioFunction() = default;
CRiviviDigitalDataFunction::CRiviviDigitalDataFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CRiviviDigitalDataFunction::~CRiviviDigitalDataFunction() = default;
CRiviviFeedbackFunction::CRiviviFeedbackFunction(COvikUsb* device) : COvikUsbFunction(device) {}
CRiviviFeedbackFunction::~CRiviviFeedbackFunction() = default;

