#pragma once
// What every instrument family of the library shares: the product range's
// vendor id, the device kind codes its classes answer, the request code and
// command group of each family, the three ways a member handles a status code,
// the clock every wait goes through, and the holder of a function object that
// lives exactly as long as its owning device.
//
// Copies: no two objects ever own one function object, sub-device, poll loop or
// card context. A class that owns only function objects gives a copy its own
// (OwnedFunction's owner-taking copy); a class that owns a poll loop, a
// sub-device or a card context deletes its copy operations.

#include "platform/UsbDriverSimClock.h"
#include "usblib/OvikUsb.h"
#include "usblib/UsbTypes.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace family {

// Every instrument of the product range carries this USB vendor id.
constexpr uint16_t kProductRangeVendorId = OvikVendorId;

struct DeviceKind {
    std::string_view className;
    int code;
};

// The DeviceEnum each family class answers from GetDeviceEnum(); classes not
// listed keep their base's answer (2 for COvikUsb, 5 for CRiviviDevice).
constexpr DeviceKind kDeviceKinds[] = {
    {"CGenericDevelopDevice", 1},   {"COvikUsbFactory", 2},         {"CVelmarDevice", 2},
    {"CPositionImpDevice", 2},      {"CBraskoValveControllerDevice", 2}, {"CPIDControlDevice", 2},
    {"CRadioControledDevices", 2},  {"CSerialPort", 2},             {"CMultiwellDevice", 5},
    {"CCMOSRiviviDevice", 5},       {"CBraskoUssingDevice", 5},     {"CMARBODacq", 5},
    {"COvik_CardDevice", 5},        {"CDrevonDevice", 7},           {"CTERDevice", 8},
    {"CPgaDevice", 9},              {"CHELVODevice", 10},           {"CKELVODevice", 11},
    {"CFluidControlDevice", 12},    {"CSkavlinDevice", 13},         {"CRiviviSwitchDevice", 14},
    {"CRiviviImpedanceDevice", 15}, {"CChannelTestDevice", 16},     {"CSw2to64Device", 17},
    {"CTolvaneDevice", 19},         {"COvulexDevice", 20},          {"COvulexStatorDevice", 20},
    {"CTEERMachineDevice", 20},     {"COvulexDacq", 20},            {"COvulex5Device", 21},
    {"COvulexFluidDevice", 21},     {"CGilsonDevice", 21},          {"COvulexInjectDevice", 22},
    {"CBrelamDevice", 23},          {"CVezovAvirerDevice", 24},     {"CEncapsulatorDevice", 25},
    {"CMeasureTableDevice", 26},    {"CXELORDevice", 27},           {"CMARBODevice", 28},
    {"CTIRAXDevice", 29},           {"CTIRAX_Device", 29},          {"Drazomet", 31},
    {"CRuzel_GenDevice", 32},       {"CNevrastDevice", 33},         {"CPeristaliticPumpDevice", 34},
    {"CExternBCTester", 35},        {"CExternDTesterDevice", 36},   {"CRiviviCleanDevice", 38},
    {"CRiviviCoatDevice", 39},      {"CMultiBatteryChargerDevice", 41}, {"CTIROXDevice", 43},
    {"CALAVC3Device", 9990},
};

// The code of a family class; -1 for a class the table does not name.
constexpr int DeviceKindOf(std::string_view className)
{
    for (const DeviceKind& k : kDeviceKinds)
        if (k.className == className)
            return k.code;
    return -1;
}

// Request codes of the families. Command-request families put their group in
// the high byte of the value; the others use the value as their own command.
constexpr uint8_t kCommandRequest = 0x4A;
constexpr int kNoGroup = -1;

struct FamilyRequest {
    std::string_view family;
    uint8_t request;
    int group; // high byte of the value, or kNoGroup
};

constexpr FamilyRequest kFamilyRequests[] = {
    {"electrode switch", 0x4A, 0x01},   {"channel test", 0x4A, 0x01},      {"impedance tester", 0x4A, 0x02},
    {"2-to-64 switch", 0x4A, 0x03},     {"serial port", 0x4A, 0x04},       {"Tolvane", 0x4A, 0x05},
    {"Drazomet", 0x4A, 0x06},           {"Ruzel_Gen", 0x4A, 0x07},         {"Nevrast", 0x4A, 0x08},
    {"Gilson", 0x4A, 0x09},             {"calibration tester", 0x4A, 0x0A}, {"TIRAX pump", 0x4A, 0x0C},
    {"clean and coat", 0x4A, 0x0E},     {"byte-stream tester", 0x4A, 0x0F}, {"battery charger", 0x4A, 0x10},
    {"TIROX", 0x4A, 0x12},              {"Velmar", 0x4A, 0x14},            {"state push", 0x4A, 0x1F},
    {"Brasko valve controller", 0x4A, 0x20}, {"PositionImp", 0x4A, 0x30}, {"TEER", 0x4A, 0x31},
    {"Brasko Ussing", 0x4A, 0x32},      {"TER", 0x26, kNoGroup},           {"PGA", 0x27, kNoGroup},
    {"PID controllers", 0x28, kNoGroup}, {"array layout and opto", 0x29, kNoGroup},
    {"channel groups", 0x2D, kNoGroup}, {"array functions", 0x2E, kNoGroup}, {"Drevon", 0x2F, kNoGroup},
    {"Skavlin", 0x30, kNoGroup},        {"fluid control", 0x31, kNoGroup}, {"radio devices", 0x65, kNoGroup},
    {"module bus", 0x66, kNoGroup},     {"automated instruments", 0x67, kNoGroup},
    {"feedback", 0x68, kNoGroup},       {"clamp amplifier", 0x69, kNoGroup},
    {"generic develop", 0x70, kNoGroup},
};

constexpr const FamilyRequest* RequestOf(std::string_view familyName)
{
    for (const FamilyRequest& r : kFamilyRequests)
        if (r.family == familyName)
            return &r;
    return nullptr;
}

// The value of a command request: group in the high byte, command in the low.
constexpr uint16_t CommandValue(uint8_t group, uint8_t command) { return uint16_t(group << 8 | command); }

// ---- the three ways a class member handles a status code -------------------

// Checked: recorded as the owner's last status and raised while its
// exceptions are on.
inline void Checked(COvikUsb* owner, uint32_t status)
{
    if (owner)
        owner->ThrowCUsbExceptionOnError(status);
    else if (status != 0)
        throw CUsbException(static_cast<int>(status));
}

// Raising: a failure is raised at once, whatever the switch; the last status
// is left as it was.
inline void Raising(uint32_t status)
{
    if (status != 0)
        throw CUsbException(static_cast<int>(status));
}

// Returning: the caller gets the code itself.
inline uint32_t Returning(uint32_t status) { return status; }

// ---- the clock of every wait ------------------------------------------------

// Installs the clock the families wait on (null: the system's); the previous one.
platform::DeviceClock* InstallClock(platform::DeviceClock* clock);
uint64_t TickMs();
void SleepMs(uint32_t ms);

// ---- function objects owned by a device -------------------------------------

// One function object made with its owner and gone with it; the accessor never
// gives null. A copy of the owner makes its own object bound to the copy.
template <class F>
class OwnedFunction {
public:
    explicit OwnedFunction(COvikUsb* owner) : f_(std::make_unique<F>(owner)) {}
    OwnedFunction(COvikUsb* newOwner, const OwnedFunction&) : f_(std::make_unique<F>(newOwner)) {}
    OwnedFunction(const OwnedFunction&) = delete;
    OwnedFunction& operator=(const OwnedFunction&) = delete;
    F& operator*() const { return *f_; }
    F* operator->() const { return f_.get(); }
    F* Get() const { return f_.get(); }

private:
    std::unique_ptr<F> f_;
};

} // namespace family
