// The device kind code every device class answers, one object of each class
// made as its callers make it (the classes kept inside the library as well):
// the device lists built for a code list exactly the devices its class can
// connect to, so a wrong answer connects a class to another instrument.
#include <gtest/gtest.h>

#include "usblib/OvikUsb.h"
#include "usblib/RiviviUsbDevice.h"
#include "usblib/families/ALAVC3.h"
#include "usblib/families/BraskoUssing.h"
#include "usblib/families/BraskoValveController.h"
#include "usblib/families/CmosRivivi.h"
#include "usblib/families/Drevon.h"
#include "usblib/families/ExternTesters.h"
#include "usblib/families/FluidControl.h"
#include "usblib/families/GenericDevice.h"
#include "usblib/families/MultiBatteryCharger.h"
#include "usblib/families/Multiwell.h"
#include "usblib/families/NevrastDevice.h"
#include "usblib/families/OvikCardDevice.h"
#include "usblib/families/OvulexDacq.h"
#include "usblib/families/OvulexDevice.h"
#include "usblib/families/OvulexFluid.h"
#include "usblib/families/OvulexInstruments.h"
#include "usblib/families/OvulexStator.h"
#include "usblib/families/PgaDevice.h"
#include "usblib/families/PidControl.h"
#include "usblib/families/PressureControllers.h"
#include "usblib/families/RadioControledDevices.h"
#include "usblib/families/RiviviCleanCoat.h"
#include "usblib/families/RiviviSwitch.h"
#include "usblib/families/RuzelGenDevice.h"
#include "usblib/families/SerialSkavlin.h"
#include "usblib/families/Sw2to64.h"
#include "usblib/families/TER.h"
#include "usblib/families/TolvaneDevice.h"
#include "usblib/families/VelmarPositionImp.h"
#include "usblib/families/XELOR.h"
#include "usblib/firmware/OvikUsbFactory.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct KindCase {
    const char* name;
    std::function<std::unique_ptr<COvikUsb>()> make;
    int code;
};

template <class T> std::function<std::unique_ptr<COvikUsb>()> Maker()
{
    return [] { return std::unique_ptr<COvikUsb>(new T()); };
}

TEST(DeviceKinds, EveryDeviceClassAnswersItsKindCode)
{
    const std::vector<KindCase> cases = {
        {"CGenericDevelopDevice", Maker<CGenericDevelopDevice>(), 1},
        {"COvikUsbFactory", Maker<COvikUsbFactory>(), 2},
        {"CVelmarDevice", Maker<CVelmarDevice>(), 2},
        {"CPositionImpDevice", Maker<CPositionImpDevice>(), 2},
        {"CBraskoValveControllerDevice", Maker<CBraskoValveControllerDevice>(), 2},
        {"CPIDControlDevice", Maker<CPIDControlDevice>(), 2},
        {"CRadioControledDevices", Maker<CRadioControledDevices>(), 2},
        {"CSerialPort", Maker<CSerialPort>(), 2},
        {"CMultiwellDevice", Maker<CMultiwellDevice>(), 5},
        {"CCMOSRiviviDevice", Maker<CCMOSRiviviDevice>(), 5},
        {"CBraskoUssingDevice", Maker<CBraskoUssingDevice>(), 5},
        {"CMARBODacq", Maker<CMARBODacq>(), 5},
        {"COvik_CardDevice", Maker<COvik_CardDevice>(), 5},
        {"CDrevonDevice", Maker<CDrevonDevice>(), 7},
        {"CTERDevice", Maker<CTERDevice>(), 8},
        {"CPgaDevice", Maker<CPgaDevice>(), 9},
        {"CHELVODevice", Maker<CHELVODevice>(), 10},
        {"CKELVODevice", Maker<CKELVODevice>(), 11},
        {"CFluidControlDevice", Maker<CFluidControlDevice>(), 12},
        {"CSkavlinDevice", Maker<CSkavlinDevice>(), 13},
        {"CRiviviSwitchDevice", Maker<CRiviviSwitchDevice>(), 14},
        {"CRiviviImpedanceDevice", Maker<CRiviviImpedanceDevice>(), 15},
        {"CChannelTestDevice", Maker<CChannelTestDevice>(), 16},
        {"CSw2to64Device", Maker<CSw2to64Device>(), 17},
        {"CTolvaneDevice", Maker<CTolvaneDevice>(), 19},
        {"COvulexDevice", Maker<COvulexDevice>(), 20},
        {"COvulexStatorDevice", Maker<COvulexStatorDevice>(), 20},
        {"CTEERMachineDevice", Maker<CTEERMachineDevice>(), 20},
        {"COvulexDacq", Maker<COvulexDacq>(), 20},
        {"COvulex5Device", Maker<COvulex5Device>(), 21},
        {"COvulexFluidDevice", Maker<COvulexFluidDevice>(), 21},
        {"CGilsonDevice", Maker<CGilsonDevice>(), 21},
        {"COvulexInjectDevice", Maker<COvulexInjectDevice>(), 22},
        {"CBrelamDevice", Maker<CBrelamDevice>(), 23},
        {"CVezovAvirerDevice", Maker<CVezovAvirerDevice>(), 24},
        {"CEncapsulatorDevice", Maker<CEncapsulatorDevice>(), 25},
        {"CMeasureTableDevice", Maker<CMeasureTableDevice>(), 26},
        {"CXELORDevice", Maker<CXELORDevice>(), 27},
        {"CMARBODevice", Maker<CMARBODevice>(), 28},
        {"CTIRAXDevice", Maker<CTIRAXDevice>(), 29},
        {"CTIRAX_Device", Maker<CTIRAX_Device>(), 29},
        {"CRuzel_GenDevice", Maker<CRuzel_GenDevice>(), 32},
        {"CNevrastDevice", Maker<CNevrastDevice>(), 33},
        {"CPeristaliticPumpDevice", Maker<CPeristaliticPumpDevice>(), 34},
        {"CExternBCTester", Maker<CExternBCTester>(), 35},
        {"CExternDTesterDevice", Maker<CExternDTesterDevice>(), 36},
        {"CRiviviCleanDevice", Maker<CRiviviCleanDevice>(), 38},
        {"CRiviviCoatDevice", Maker<CRiviviCoatDevice>(), 39},
        {"CMultiBatteryChargerDevice", Maker<CMultiBatteryChargerDevice>(), 41},
        {"CTIROXDevice", Maker<CTIROXDevice>(), 43},
        {"CALAVC3Device", Maker<CALAVC3Device>(), 9990},
        // Classes without a code of their own keep their base's.
        {"COvikUsb", Maker<COvikUsb>(), 2},
        {"CRiviviUSBDevice", Maker<CRiviviUSBDevice>(), 5},
    };
    for (const KindCase& c : cases) {
        const std::unique_ptr<COvikUsb> device = c.make();
        EXPECT_EQ(int(device->GetDeviceEnum()), c.code) << c.name;
    }
}

} // namespace
