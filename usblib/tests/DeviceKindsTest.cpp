// The device kind code every device class answers, one object of each class
// made as its callers make it (the classes kept inside the library as well):
// the device lists built for a code list exactly the devices its class can
// connect to, so a wrong answer connects a class to another instrument.
#include <gtest/gtest.h>

#include "UsbSimFixture.h"
#include "usblib/DeviceList.h"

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

#include <algorithm>
#include <functional>
#include <map>
#include <set>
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

const std::vector<KindCase>& KindCases()
{
    static const std::vector<KindCase> cases = {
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
    return cases;
}

TEST(DeviceKinds, EveryDeviceClassAnswersItsKindCode)
{
    for (const KindCase& c : KindCases()) {
        const std::unique_ptr<COvikUsb> device = c.make();
        EXPECT_EQ(int(device->GetDeviceEnum()), c.code) << c.name;
    }
}

// The product ids the instruments carry, by the kind codes that name them.
const std::map<int, std::set<uint16_t>> kInstrumentProducts = {
    {14, {0xC401, 0xC403}}, {15, {0xC402, 0xC412}}, {16, {0xC403}}, {17, {0xC404}},
    {20, {0xC801, 0xC802, 0xC803}}, {21, {0xC801}}, {22, {0xC802}}, {23, {0xC803}}, {24, {0xC804}},
    {25, {0xC704}}, {26, {0xC706}}, {27, {0xC350}}, {28, {0xC209}}, {29, {0xC408, 0xC409, 0xC40B}},
    {35, {0xC333}}, {36, {0xC337}}, {38, {0xC410, 0xC412}}, {39, {0xC411, 0xC412}}, {41, {0xC413}},
};
// Array systems that their own families tell apart by product id.
const std::set<uint16_t> kNamedArraySystems = {0xC504, 0xC505, 0xC506, 0xC507, 0xC508, 0xC509,
                                               0xC540, 0xC541, 0xC583, 0xC588, 0xC5A0};

using DeviceKindLists = UsbSimTest;

// One device of every product id plugged in together, and one of our vendor id
// with a product id no kind names: each kind's list holds exactly its products.
TEST_F(DeviceKindLists, EachKindListsExactlyTheProductsItNames)
{
    std::map<uint16_t, std::string> paths;
    std::map<int, std::set<uint16_t>> wanted = kInstrumentProducts;
    wanted[5] = kNamedArraySystems;
    for (const auto& [kind, products] : wanted)
        for (uint16_t p : products)
            if (!paths.count(p))
                paths[p] = AddDevice("p" + std::to_string(p), OvikVendorId, p);
    const std::string stranger = AddDevice("stranger", OvikVendorId, 0xC405);

    for (int kind = 3; kind <= 43; ++kind) {
        COvikUsbList list(static_cast<DeviceEnum>(kind));
        std::set<uint16_t> listed;
        for (unsigned i = 0; i < list.GetNumberOfDevices(); ++i) {
            const COvikUsbListEntry& e = list.GetUsbListEntry(i);
            EXPECT_NE(e.GetIdentifierText(), stranger) << "kind " << kind << " lists an unknown product";
            listed.insert(static_cast<uint16_t>(e.Id.ProductId));
        }
        if (kind == 5) {
            for (uint16_t p : kNamedArraySystems)
                EXPECT_TRUE(listed.count(p)) << "array system 0x" << std::hex << p;
            DeviceId* table = nullptr;
            EXPECT_EQ(OvikUsb_GetDeviceIdList(5, &table), 37);
            continue;
        }
        const auto it = kInstrumentProducts.find(kind);
        EXPECT_EQ(listed, it == kInstrumentProducts.end() ? std::set<uint16_t>{} : it->second) << "kind " << kind;
    }
    // The kinds that take any device of ours list the stranger too.
    COvikUsbList any(static_cast<DeviceEnum>(1));
    EXPECT_EQ(any.GetNumberOfDevices(), paths.size() + 1);
}

// Every class of a kind that names product ids connects by its kind alone
// (Connect with a lock mask) to a device of each of those products.
TEST_F(DeviceKindLists, EachClassConnectsToEveryProductOfItsKind)
{
    for (const KindCase& c : KindCases()) {
        const auto it = kInstrumentProducts.find(c.code);
        // The PCI card is found by its own driver, not on the bus.
        const bool array = c.code == 5 && std::string(c.name) != "COvik_CardDevice";
        if (it == kInstrumentProducts.end() && !array)
            continue;
        for (uint16_t product : array ? kNamedArraySystems : it->second) {
            const std::string path = AddDevice(std::string(c.name) + std::to_string(product), OvikVendorId, product);
            const std::unique_ptr<COvikUsb> device = c.make();
            device->EnableExceptions(false);
            EXPECT_EQ(device->Connect(device->GetDefaultLockMask()), 0u) << c.name << " 0x" << std::hex << product;
            DeviceId id;
            if (device->IsConnected())
                device->GetDeviceId(id);
            EXPECT_EQ(id.ProductId, product) << c.name;
            device->Disconnect();
            sim.Unplug(path);
        }
    }
    // A device of no kind's products: the class finds nothing to connect to.
    const std::string path = AddDevice("stranger", OvikVendorId, 0xC405);
    CRiviviSwitchDevice none;
    none.EnableExceptions(false);
    EXPECT_EQ(none.Connect(none.GetDefaultLockMask()), 0xA0100002u);
    sim.Unplug(path);
}

} // namespace
