/*
 * Runs the photometry and imaging window: it defines the items, ties them to the parameter record
 * and sends wavelength, filter position and shutter state to the hardware. Start opens the window
 * and lays it out for the device; after that a changed item calls its bound procedure, which
 * updates the record, drives the DA channel or the digital word and redraws what depends on it.
 * The record, the output voltage and the list entries are state shared by these procedures. The
 * last part scans a monochromator for the voltage with the highest emission and draws the curve.
 */
#include "analysis/PhotoDialog.h"

#include "analysis/PhotoImaging.h"
#include "analysis/PhotoRecompute.h"
#include "analysis/PhotoTransfer.h"

#include "acquisition/Boards.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "base/DateTime.h"
#include "base/RegistryLock.h"
#include "graphics/GraphicsWindow.h"

#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace PhotoImaging {
namespace {

using namespace ModDialog;

// Items are numbered from 1, so element 0 is spare and the array needs one more than kDialogItems.
ItemRecType* gItems[kDialogItems + 1];
DialogRecType gDialog;
PhotoParams gUndo;
double gOutput = 0;        // the excitation output value, V
uint8_t gShutterOpen = 0;
double gAdc1 = 0, gAdc2 = 0;
double gNextRead = 0;
// The lists show entries; the record holds 16-bit values. Each list keeps its entry here, and
// its procedure finds the value before the change still in the record.
uint8_t gAdc1Entry = 0, gAdc2Entry = 0, gDacEntry = 0, gTriggerEntry = 0, gShutterEntry = 0;

constexpr double kMax = 3.402823466385288e38;
std::atomic<bool> gDeviceUpdate{false};

PhotoParams& DlgP() { return Params(); }
const Links& DlgL() { return links(); }

// Kinds 1 and 4 drive the light by a DA voltage, 2 and 3 by a filter position in the digital word.
// Kind 1 alone gets the calibration items with their scans, and kind 3 alone the speed.
int DlgKind() { return DlgP().Device; }
bool DlgDaDriven() { return DlgKind() == 1 || DlgKind() == 4; }
bool DlgFilterWheel() { return DlgKind() == 2 || DlgKind() == 3; }
bool DlgImagingConfigured() { return DlgL().imagingKind && DlgL().imagingKind() != 0; }
// Imaging counts as photometry here, so one configured kind is enough. A missing link counts as
// not configured.
bool DlgPhotometryConfigured() { return (DlgL().photoKind && DlgL().photoKind() != 0) || DlgImagingConfigured(); }

void DlgError(const std::string& text)
{
    if (DlgL().writeError)
        DlgL().writeError(text.c_str());
}

// Gives the hardware the record's dead time after a digital word. Without a wait link, or with a
// dead time of 0 or less, it returns at once.
void DlgWait()
{
    if (DlgL().wait && DlgP().DeadTime > 0)
        DlgL().wait(DlgP().DeadTime);
}

uint16_t DlgCurrentWord() { return DlgL().digitalWord ? DlgL().digitalWord() : 0; }

void DlgSetWord(uint16_t word)
{
    if (DlgL().setDigitalWord)
        DlgL().setDigitalWord(word);
}

// Null while the window is closed and for numbers outside 1 to ItemCount. The helpers below rely
// on this, so they can be called for items that are not there.
ItemRecType* DlgItem(int32_t i)
{
    return gDialog.IsOpen && gDialog.Items && i >= 1 && i <= gDialog.ItemCount ? gDialog.Items[i] : nullptr;
}

// Marks the item for the next refresh but draws nothing itself, so callers follow up with
// DlgShowAll or another refresh. The flags are set on a real change alone, which leaves untouched
// items out of it. The registry lock covers the look-up and the change together.
void DlgSetVisible(int32_t i, bool on)
{
    RegistryLock::Guard lock;
    if (ItemRecType* it = DlgItem(i))
        if (it->Visible != on) {
            it->Visible = on;
            it->ItemChanged = true;
            gDialog.Changed = true;
        }
}

void DlgSetEnabled(int32_t i, bool on)
{
    RegistryLock::Guard lock;
    if (ItemRecType* it = DlgItem(i))
        if (it->Enabled != on) {
            it->Enabled = on;
            it->ItemChanged = true;
            gDialog.Changed = true;
        }
}

void DlgRedraw(int32_t i)
{
    if (DlgItem(i))
        RefreshItem(gDialog, i);
}

void DlgShowAll()
{
    if (gDialog.IsOpen)
        RefreshAll(gDialog);
}

// ---- the item groups

const std::initializer_list<int32_t> kEmission = {kRmax, kRmin, kKd, kBackground1, kBackground2, kBackground3,
                                                   kDeadTimeH, kDeadTime, kCompute, kAdc1Text, kAdc1Signal,
                                                   kAdc1Value, kAdc2Text, kAdc2Signal, kAdc2Value};
const std::initializer_list<int32_t> kExcitation = {kDacText, kDacFilter, kFilterDac, kWavelength};
const std::initializer_list<int32_t> kShutter = {kShutterOpen, kShutterType};
const std::initializer_list<int32_t> kCalibration = {kMinVoltH, kMinVolt, kMaxVoltH, kMaxVolt, kComputeFactors,
                                                      kLamda1H, kLamda1, kScan1, kVolt1, kLamda2H, kLamda2, kScan2,
                                                      kVolt2, kScanWindow};
const std::initializer_list<int32_t> kFilter = {kFilterPosH, kFilterPos};
const std::initializer_list<int32_t> kSpeedGroup = {kSpeedH, kSpeed};
const std::initializer_list<int32_t> kRestingGroup = {kRestingWLH, kResting, kSetRest};
const std::initializer_list<int32_t> kUndoGroup = {kUndo, kDefaults};
// What the imaging recompute and ROI traces need whatever drives the light: the calcium
// constants, the backgrounds, the dead time and the recompute.
const std::initializer_list<int32_t> kImagingNeeds = {kRmax, kRmin, kKd, kBackground1, kBackground2, kBackground3,
                                                       kDeadTimeH, kDeadTime, kCompute};

void DlgShowGroup(std::initializer_list<int32_t> items, bool on)
{
    for (int32_t i : items)
        DlgSetVisible(i, on);
}

// ---- list entries and values

void DlgShowAdc1() { gAdc1Entry = uint8_t(std::clamp<int>(DlgP().Adc1Signal, 0, 17)); }
// Entries 0 to 15 are the AD channels, 16 is the divider and 17 is off, hence the upper bound.
void DlgShowAdc2() { gAdc2Entry = uint8_t(std::clamp<int>(DlgP().Adc2Signal, 0, 17)); }
void DlgShowDac() { gDacEntry = uint8_t(std::clamp<int>(DlgP().DacFilter, 0, 9)); }
// Entry and stored value are the same number: 0 to 7 are the DA channels, 8 to 10 the two dividers
// with off between them, and 11 to 26 the digital lines, so Dig-5 is 16.
void DlgShowTrigger() { gTriggerEntry = uint8_t(std::clamp<int>(DlgP().CameraTrigger, 0, 26)); }
void DlgShowShutter() { gShutterEntry = uint8_t(std::min<int>(DlgP().Shutter, 2)); }

void DlgAdc1Chosen()
{
    DlgP().Adc1Signal = gAdc1Entry;
    UpdateEmissionValues(true);
}

// ---- the items

void DlgDefineItems()
{
    InitItem(gDialog, kScanWindow, kViewport, "ScanWindow", false, "");
    InitItem(gDialog, kDegOffs, kDrag, "DegOffs", true, "");
    InitItem(gDialog, kFSlope, kDrag, "FSlope", true, "");
    InitItem(gDialog, kFOffset, kDrag, "FOffset", true, "");
    InitItem(gDialog, kScan1, kButton, "Scan1", true, "Scan");
    InitItem(gDialog, kScan2, kButton, "Scan2", true, "Scan");
    InitItem(gDialog, kLamda1, kDrag, "Lamda1", true, "");
    InitItem(gDialog, kVolt1, kDrag, "Volt1", true, "");
    InitItem(gDialog, kLamda2, kDrag, "Lamda2", true, "");
    InitItem(gDialog, kVolt2, kDrag, "Volt2", true, "");
    InitItem(gDialog, kComputeFactors, kButton, "ComputeFactors", true, "Compute Factors");
    InitItem(gDialog, kMinVolt, kDrag, "MinVolt", true, "");
    InitItem(gDialog, kMaxVolt, kDrag, "MaxVolt", true, "");
    InitItem(gDialog, kFOffsetH, kLabel, "FOffsetH", false, "Offset");
    InitItem(gDialog, kFSlopeH, kLabel, "FSlopeH", false, "Slope");
    InitItem(gDialog, kLamda1H, kLabel, "Lamda1H", false, "wavelength   -  lower  -      volt");
    InitItem(gDialog, kLamda2H, kLabel, "Lamda2H", false, "wavelength   -  upper  -      volt");
    InitItem(gDialog, kMinVoltH, kLabel, "MinVoltH", false, "from");
    InitItem(gDialog, kMaxVoltH, kLabel, "MaxVoltH", false, "to");
    InitItem(gDialog, kDegOffsH, kLabel, "DegOffsH", false, "Angle \xDF");
    InitItem(gDialog, kUndo, kButton, "Undo", true, "Undo");
    InitItem(gDialog, kDefaults, kButton, "Defaults", true, "Defaults");
    InitItem(gDialog, kResting, kDrag, "Resting", true, "");
    InitItem(gDialog, kAdc1Value, kFramedNumber, "Adc1Value", false, "");
    InitItem(gDialog, kAdc1Signal, kList, "Adc1Signal", true, "");
    InitItem(gDialog, kAdc1Text, kLabel, "Adc1Text", false, "Emit-1");
    InitItem(gDialog, kAdc2Value, kFramedNumber, "Adc2Value", false, "");
    InitItem(gDialog, kAdc2Signal, kList, "Adc2Signal", true, "");
    InitItem(gDialog, kAdc2Text, kLabel, "Adc2Text", false, "Emit-2");
    InitItem(gDialog, kDacFilter, kList, "DacFilter", true, "");
    InitItem(gDialog, kDacText, kLabel, "DacText", false, "Excit.");
    InitItem(gDialog, kFilterDac, kDrag, "FilterDac", true, "");
    InitItem(gDialog, kWavelength, kDrag, "Wavelength", true, "");
    InitItem(gDialog, kSetRest, kButton, "SetRest", true, "Set");
    InitItem(gDialog, kDeadTime, kDrag, "DeadTime", true, "");
    InitItem(gDialog, kRmax, kDrag, "Rmax", true, "");
    InitItem(gDialog, kRmin, kDrag, "Rmin", true, "");
    InitItem(gDialog, kKd, kDrag, "Kd", true, "");
    InitItem(gDialog, kBackground1, kDrag, "Background1", true, "");
    InitItem(gDialog, kBackground2, kDrag, "Background2", true, "");
    InitItem(gDialog, kBackground3, kDrag, "Background3", true, "");
    InitItem(gDialog, kCompute, kButton, "Compute", true,
             DlgImagingConfigured() ? "Ratio + Ca" : "Compute Traces of Marked Targets");
    InitItem(gDialog, kShutterType, kList, "ShutterType", true, "");
    InitItem(gDialog, kShutterOpen, kSwitch, "ShutterOpen", true, "Shutter Open");
    InitItem(gDialog, kFilterPos, kDrag, "FilterPos", true, "");
    InitItem(gDialog, kSpeed, kDrag, "Speed", true, "");
    InitItem(gDialog, kFilterPosH, kLabel, "FilterPosH", false, "Filter Position");
    InitItem(gDialog, kSpeedH, kLabel, "SpeedH", false, "Speed");
    InitItem(gDialog, kRestingWLH, kLabel, "RestingWLH", false, "Resting Wavelength");
    InitItem(gDialog, kDeadTimeH, kLabel, "DeadTimeH", false, "Dead Time");
    // These items exist in an imaging setup alone. DlgFillLists and DlgBindItems repeat the test,
    // so they do not touch items that were not defined here. The setup must therefore not change
    // while the window is open.
    if (DlgImagingConfigured()) {
        InitItem(gDialog, kCameraTrigger, kList, "CameraTrigger", true, "");
        InitItem(gDialog, kCameraTriggerH, kLabel, "CameraTriggerH", false, "Camera Trigger");
        InitItem(gDialog, kReloadROI, kButton, "ReloadROI", true, "Compute Traces of Marked Targets: All");
        InitItem(gDialog, kImagingHisto, kButton, "ImagingHisto", true, "Compute Histograms of Marked Targets");
        InitItem(gDialog, kCreateW1, kCheckBox, "CreateW1", true, "W1");
        InitItem(gDialog, kCreateW2, kCheckBox, "CreateW2", true, "W2");
        InitItem(gDialog, kCreateW3, kCheckBox, "CreateW3", true, "W3");
        InitItem(gDialog, kCreateRatio, kCheckBox, "CreateRatio", true, "Ratio");
        InitItem(gDialog, kCreateCa, kCheckBox, "CreateCa", true, "Ca");
        InitItem(gDialog, kCreateH, kLabel, "CreateH", false, "Traces to create:");
    }
}

// The position of an entry is the value stored in the record. A new entry can go to the end of a
// list, but one put in between would change the meaning of the values after it.
void DlgFillLists()
{
    static const char* const kShutters[] = {"No Shutter", "Shutter Controller", "Digital-out 7"};
    for (const char* s : kShutters)
        AppendListEntry(gDialog, kShutterType, s);
    char text[16];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(text, sizeof text, "AD-%d", i);
        AppendListEntry(gDialog, kAdc1Signal, text);
        AppendListEntry(gDialog, kAdc2Signal, text);
    }
    AppendListEntry(gDialog, kAdc2Signal, "-");
    AppendListEntry(gDialog, kAdc2Signal, "off");
    EnableListEntry(gDialog, kAdc2Signal, 17, false);
    for (int i = 0; i < 8; ++i) {
        std::snprintf(text, sizeof text, "DA-%d", i);
        AppendListEntry(gDialog, kDacFilter, text);
        if (DlgImagingConfigured())
            AppendListEntry(gDialog, kCameraTrigger, text);
    }
    if (DlgImagingConfigured() && !DlgFilterWheel()) {
        AppendListEntry(gDialog, kCameraTrigger, "-");
        AppendListEntry(gDialog, kCameraTrigger, "off");
        AppendListEntry(gDialog, kCameraTrigger, "-");
        EnableListEntry(gDialog, kCameraTrigger, 9, false);
        EnableListEntry(gDialog, kCameraTrigger, 10, false);
        EnableListEntry(gDialog, kCameraTrigger, 11, false);
        for (int i = 0; i < 16; ++i) {
            std::snprintf(text, sizeof text, "Dig-%d", i);
            AppendListEntry(gDialog, kCameraTrigger, text);
        }
    }
}

void DlgNumber(int32_t i, const char* unit, int32_t pointer, int32_t width, int32_t digits, double step, double low,
            double high)
{
    SetItemNumber(gDialog, i, unit, digits == 0 ? kIntegerMode : kFixedMode, pointer, width, digits, step, low, high,
                  1.0, false, 0);
}

// On a refusal the reason goes to the user and the fields are not redrawn. On success the present
// output is translated again, since with a new slope and offset the same voltage stands for
// another wavelength.
void DlgComputeFactorsChosen()
{
    std::string message;
    if (!ComputeFactors(DlgP(), message)) {
        if (DlgL().ok)
            DlgL().ok((std::string(Title()) + ": " + message).c_str());
        return;
    }
    DlgRedraw(kFSlope);
    DlgRedraw(kFOffset);
    ShowWavelengthOfOutput();
}

void DlgDefaultsChosen()
{
    SetDefaults(DlgP(), DlgKind(), DlgImagingConfigured());
    NormalizeValues(gDialog);
    DlgShowAll();
}

// The reverse of OutputWavelength: here the voltage was entered, so it is sent out and the
// wavelength is derived from it.
void DlgFilterDacChosen()
{
    WriteFilterOutput();
    UpdateEmissionValues(true);
    ShowWavelengthOfOutput();
    DlgRedraw(kFilterDac);
}

// The scan buttons: the point's voltage redrawn; imaging on a monochromator shows its emission
// channel from the first scan on.
void DlgScan(int which)
{
    // A reference into the record, so a scan that finds a peak stores its voltage directly, and
    // one that fails leaves the old voltage in place.
    double& volt = which == 0 ? DlgP().Volt1 : DlgP().Volt2;
    ScanMonochromator(which, volt);
    DlgRedraw(which == 0 ? kVolt1 : kVolt2);
    // Both limits are redrawn because the scan may have narrowed them to -10 and 10 V in the
    // record.
    DlgRedraw(kMinVolt);
    DlgRedraw(kMaxVolt);
    const ItemRecType* text = DlgItem(kAdc1Text);
    if (which == 0 && DlgImagingConfigured() && DlgKind() == 1 && text && !text->Visible) {
        for (int32_t i : {kAdc1Text, kAdc1Signal, kAdc1Value})
            DlgSetVisible(i, true);
        DlgShowAll();
    }
}

void DlgScan1Chosen() { DlgScan(0); }
void DlgScan2Chosen() { DlgScan(1); }

// Runs again when the device changes, because an item's meaning and range depend on the kind:
// Resting is a wavelength of 250 to 800 for kinds 1 and 4 but a position of 0 to 15 for kinds 2
// and 3. Items the new kind does not use keep their former binding; UpdateDialogForDevice hides
// their groups.
void DlgBindItems()
{
    PhotoParams& p = DlgP();
    const int kind = DlgKind();
    DlgNumber(kFSlope, "", kLongReal, 11, 11, 0, -kMax, kMax);
    DlgNumber(kFOffset, "", kLongReal, 11, 11, 0, -kMax, kMax);
    BindItem(gDialog, kFSlope, &p.FSlope, &ShowWavelengthOfOutput, nullptr);
    BindItem(gDialog, kFOffset, &p.FOffset, &ShowWavelengthOfOutput, nullptr);
    if (kind == 1 || kind == 4) {
        const char* unit = p.Unit[0] ? p.Unit : " nm";
        for (int32_t i : {kWavelength, kResting, kLamda1, kLamda2})
            DlgNumber(i, unit, kLongReal, 7, 0, 1, 250, 800);
        if (kind == 1) {
            DlgNumber(kDegOffs, "\xB0", kLongReal, 7, 0, 1, -90, 90);
            BindItem(gDialog, kDegOffs, &p.DegreeOffset, &ShowWavelengthOfOutput, nullptr);
            for (int32_t i : {kVolt1, kVolt2, kMinVolt, kMaxVolt})
                DlgNumber(i, "V", kLongReal, 9, 2, 0.001, -10.24, 10.24);
            BindItem(gDialog, kScan1, nullptr, &DlgScan1Chosen, nullptr);
            BindItem(gDialog, kScan2, nullptr, &DlgScan2Chosen, nullptr);
        }
        DlgNumber(kFilterDac, "V", kLongReal, 9, 2, 0.001, -10.24, 10.24);
        BindItem(gDialog, kWavelength, &p.WaveLength0, &OutputWavelength, nullptr);
        BindItem(gDialog, kResting, &p.Resting, &OutputResting, nullptr);
        BindItem(gDialog, kFilterDac, &gOutput, &DlgFilterDacChosen, nullptr);
        // List items are bound to the entry, not to the record: the first procedure handles a
        // choice, the second loads the entry from the record.
        BindItem(gDialog, kDacFilter, &gDacEntry, &ExcitationChannelChanged, &DlgShowDac);
        BindItem(gDialog, kLamda1, &p.WaveLength1, nullptr, nullptr);
        BindItem(gDialog, kLamda2, &p.WaveLength2, nullptr, nullptr);
        BindItem(gDialog, kVolt1, &p.Volt1, nullptr, nullptr);
        BindItem(gDialog, kVolt2, &p.Volt2, nullptr, nullptr);
        BindItem(gDialog, kMinVolt, &p.MinVolt, nullptr, nullptr);
        BindItem(gDialog, kMaxVolt, &p.MaxVolt, nullptr, nullptr);
        BindItem(gDialog, kComputeFactors, nullptr, &DlgComputeFactorsChosen, nullptr);
    } else if (kind == 2 || kind == 3) {
        DlgNumber(kFilterPos, "", kShortInt, 7, 0, 1, 0, 15);
        DlgNumber(kResting, "", kLongReal, 7, 0, 1, 0, 15);
        BindItem(gDialog, kFilterPos, &p.FilterPos, &ApplyFilterPosition, nullptr);
        BindItem(gDialog, kResting, &p.Resting, &OutputResting, nullptr);
        if (kind == 3) {
            DlgNumber(kSpeed, "", kShortInt, 7, 0, 1, 0, 7);
            BindItem(gDialog, kSpeed, &p.Speed, &ApplyFilterPosition, nullptr);
        }
    }
    for (int32_t i : {kAdc1Value, kAdc2Value})
        DlgNumber(i, "V", kLongReal, 9, 2, 0.001, -10.24, 10.24);
    BindItem(gDialog, kAdc1Value, &gAdc1, nullptr, nullptr);
    BindItem(gDialog, kAdc2Value, &gAdc2, nullptr, nullptr);
    DlgNumber(kDeadTime, "s", kLongReal, 7, 6, 5e-06, 0, kMax);
    BindItem(gDialog, kDeadTime, &p.DeadTime, nullptr, nullptr);
    // kRmax to kBackground3 must be consecutive item numbers in the order of this array, or a
    // field would edit another constant. The same holds for the five create boxes from kCreateW1
    // on.
    double* constants[6] = {&p.Rmax, &p.Rmin, &p.Kd, &p.Background1, &p.Background2, &p.Background3};
    for (int32_t i = 0; i < 6; ++i) {
        DlgNumber(kRmax + i, "", kLongReal, 9, 9, 0, -kMax, kMax);
        BindItem(gDialog, kRmax + i, constants[i], nullptr, nullptr);
    }
    BindItem(gDialog, kAdc1Signal, &gAdc1Entry, &DlgAdc1Chosen, &DlgShowAdc1);
    BindItem(gDialog, kAdc2Signal, &gAdc2Entry, &Adc2SignalChanged, &DlgShowAdc2);
    BindItem(gDialog, kShutterType, &gShutterEntry, &ShutterTypeChanged, &DlgShowShutter);
    BindItem(gDialog, kShutterOpen, &gShutterOpen, &ApplyShutter, nullptr);
    BindItem(gDialog, kSetRest, nullptr, &GoToRest, nullptr);
    BindItem(gDialog, kCompute, nullptr, &ComputeMarked, nullptr);
    // Imaging keeps its constants whatever drives the light, so it has their undo and defaults.
    if (kind == 1 || kind == 4 || DlgImagingConfigured()) {
        BindItem(gDialog, kUndo, nullptr, &RestoreUndo, nullptr);
        BindItem(gDialog, kDefaults, nullptr, &DlgDefaultsChosen, nullptr);
    }
    if (DlgImagingConfigured()) {
        BindItem(gDialog, kCameraTrigger, &gTriggerEntry, &CameraTriggerChanged, &DlgShowTrigger);
        BindItem(gDialog, kReloadROI, nullptr, &ReloadROI, nullptr);
        BindItem(gDialog, kImagingHisto, nullptr, &GetHistograms, nullptr);
        uint8_t* creates[5] = {&p.CreateW1, &p.CreateW2, &p.CreateW3, &p.CreateRatio, &p.CreateCa};
        for (int32_t i = 0; i < 5; ++i)
            BindItem(gDialog, kCreateW1 + i, creates[i], nullptr, nullptr);
    }
    DlgSetEnabled(kAdc2Value, p.Adc2Signal != kChannelOff);
}

// Reads the emission once gNextRead has passed. UpdateEmissionValues sets that time 0.3 ahead on
// the DateTime clock, so readings are spaced out however often this is called.
void DlgPeriodic()
{
    const double now = DateTime::Now();
    if (now >= gNextRead)
        UpdateEmissionValues(false);
}

bool DlgHidden(bool)
{
    SnapshotForUndo();
    return true;
}

} // namespace

ModDialog::DialogRecType& Dialog() { return gDialog; }
double& ExcitationOutput() { return gOutput; }
uint8_t& ShutterState() { return gShutterOpen; }

void DialogTitle(char* text, int32_t size)
{
    std::snprintf(text, size_t(size), "%s%s", Title(), DeviceSuffix(DlgKind()));
}

// Starting with the window already open changes nothing and counts as success. A record with a
// version below 1 is upgraded before the items are made, and the undo copy is taken before they
// are bound to the record. If the port check fails, the window still opens and the result is true,
// but the light is not sent to rest.
bool Start()
{
    ModDialog::InitModule();
    if (gDialog.IsOpen)
        return true;
    SetTitle();
    if (DlgP().Version < 1)
        Upgrade(DlgP());
    char title[96];
    DialogTitle(title, int32_t(sizeof title));
    if (!ModDialog::Init(gDialog, gItems, title, "Photometry", int16_t(kDialogItems)) ||
        !ModDialog::Open(gDialog, &DlgDefineItems, &DlgFillLists, false))
        return false;
    std::memcpy(&gUndo, &DlgP(), sizeof gUndo);
    // Needed although UpdateDialogForDevice binds as well: that one returns early when photometry
    // is not configured, and for kind 5 without imaging.
    DlgBindItems();
    SetHandlers(gDialog, nullptr, nullptr, &GoToRest, &DlgPeriodic, &DlgHidden);
    UpdateDialogForDevice();
    ModDialog::RefreshAll(gDialog);
    if (DlgKind() != 0 && CheckPorts(DlgP()))
        GoToRest();
    return true;
}

void Stop()
{
    if (gDialog.IsOpen)
        GoToRest();
    ReleaseScratchBuffer();
}

void CloseDialog()
{
    if (gDialog.IsOpen)
        ModDialog::Close(gDialog);
    ModDialog::Reset(gDialog);
}

// Hides the groups first and then shows what the kind needs, so nothing of the former device is
// left over. Kind 3, for example, gets the emission, shutter, resting, filter and speed groups.
// Later steps override earlier ones, such as the shutter switch, which is hidden again when the
// shutter type is 0, so their order has to be kept.
void UpdateDialogForDevice()
{
    if (!gDialog.IsOpen || !DlgPhotometryConfigured() || (DlgKind() == 5 && !DlgImagingConfigured()))
        return;
    const int kind = DlgKind();
    for (auto group : {kEmission, kExcitation, kShutter, kCalibration, kFilter, kSpeedGroup, kRestingGroup, kUndoGroup})
        DlgShowGroup(group, false);
    if (kind >= 1 && kind <= 4) {
        DlgShowGroup(kEmission, true);
        DlgShowGroup(kShutter, true);
        DlgShowGroup(kRestingGroup, true);
    }
    DlgShowGroup(kExcitation, kind == 1 || kind == 4);
    DlgShowGroup(kUndoGroup, kind == 1 || kind == 4);
    DlgShowGroup(kCalibration, kind == 1);
    DlgShowGroup(kFilter, kind == 2 || kind == 3);
    DlgShowGroup(kSpeedGroup, kind == 3);
    DlgSetVisible(kShutterOpen, kind >= 1 && kind <= 4 && DlgP().Shutter != 0);
    // Comes after the kind's own groups, so that imaging shows its constants and the undo buttons
    // even for kind 0.
    if (DlgImagingConfigured()) {
        DlgShowGroup(kImagingNeeds, true);
        DlgShowGroup(kUndoGroup, true);
    }
    // With imaging on a monochromator the emission channel is shown once a scan needs it.
    if (DlgImagingConfigured() && kind == 1)
        for (int32_t i : {kAdc1Text, kAdc1Signal, kAdc1Value})
            DlgSetVisible(i, false);
    DlgBindItems();
    char title[96];
    DialogTitle(title, int32_t(sizeof title));
    ModDialog::SetCaption(gDialog, title);
    DlgShowAll();
}

void WriteFilterOutput()
{
    if (DlgL().setDac && DlgP().DacFilter >= 0 && DlgP().DacFilter <= 7)
        DlgL().setDac(DlgP().DacFilter, gOutput);
}

// Translates the wavelength in the record into a voltage and sends it. If no translation is
// possible, the message is written out and the former output stays on.
void OutputWavelength()
{
    double out = gOutput;
    std::string message;
    if (!WavelengthToOutput(DlgP(), DlgP().WaveLength0, DlgCurrentWord(), out, message)) {
        DlgError(std::string(Title()) + ": " + message);
        return;
    }
    // std::clamp needs a lower bound that is not above the upper one, which the inner max ensures.
    // With MinVolt 2 and MaxVolt 1 both bounds become 2 and the output is 2 V.
    gOutput = std::clamp(out, DlgP().MinVolt, std::max(DlgP().MinVolt, DlgP().MaxVolt));
    WriteFilterOutput();
    UpdateEmissionValues(true);
    DlgRedraw(kFilterDac);
}

void ShowWavelengthOfOutput()
{
    const double w = OutputToWavelength(DlgP(), gOutput);
    if (std::isfinite(w))
        DlgP().WaveLength0 = w;
    DlgRedraw(kWavelength);
}

void OutputResting()
{
    if (DlgDaDriven()) {
        DlgP().WaveLength0 = DlgP().Resting;
        OutputWavelength();
        DlgRedraw(kWavelength);
    } else if (DlgFilterWheel()) {
        // Resting is one real number for both kinds of drive, so a wavelength from another device
        // may still stand in it. 3.6 becomes position 4, and 450 becomes 15.
        const double r = std::round(DlgP().Resting);
        DlgP().FilterPos = int16_t(std::clamp(r, 0.0, 15.0));
        ApplyFilterPosition();
    }
}

// Changes the record as well: OutputResting puts the resting value into WaveLength0 or FilterPos.
// The shutter closes after the move. Nothing happens for a closed window or a kind outside 1 to 4.
void GoToRest()
{
    if (!gDialog.IsOpen || DlgKind() < 1 || DlgKind() > 4)
        return;
    OutputResting();
    DlgRedraw(kResting);
    CloseShutter();
}

void ApplyFilterPosition()
{
    // The wait follows the output, so the dead time has passed before a caller goes on, for
    // instance when GoToRest closes the shutter next.
    DlgSetWord(FilterWord(DlgP(), DlgP().FilterPos, DlgCurrentWord()));
    DlgWait();
    DlgRedraw(kFilterPos);
}

// ShutterWord decides whether there is a digital word to send; when it returns false, the output
// is left alone and there is no wait.
void ApplyShutter()
{
    uint16_t word = 0;
    if (!ShutterWord(DlgP(), gShutterOpen != 0, DlgCurrentWord(), word))
        return;
    DlgSetWord(word);
    DlgWait();
}

void CloseShutter()
{
    gShutterOpen = 0;
    ApplyShutter();
    DlgRedraw(kShutterOpen);
}

// Returns while PState reports executing or acquiring, so the AD channels are not read in between.
// gNextRead is not moved then, and the first periodic call afterwards reads at once. With the
// second channel off, its last value stays.
void UpdateEmissionValues(bool live)
{
    if (!DlgPhotometryConfigured() || PState::Executing() || PState::Acquiring())
        return;
    auto read = [](int adc) { return DlgL().readAdc && adc >= 0 && adc <= 15 ? DlgL().readAdc(adc) : 0.0; };
    (void)live;
    gAdc1 = read(DlgP().Adc1Signal);
    DlgRedraw(kAdc1Value);
    if (DlgP().Adc2Signal != kChannelOff) {
        gAdc2 = read(DlgP().Adc2Signal);
        DlgRedraw(kAdc2Value);
    }
    gNextRead = DateTime::Now() + 0.3;
}

void SnapshotForUndo()
{
    // The copy has to come first: GoToRest overwrites the wavelength or the filter position, and
    // the undo would otherwise bring back the resting value.
    std::memcpy(&gUndo, &DlgP(), sizeof gUndo);
    GoToRest();
}

// Puts back the whole record in one step. The copy itself is not changed, so a second undo gives
// the same state again. The restored channels are checked before the light is driven with them.
void RestoreUndo()
{
    std::memcpy(&DlgP(), &gUndo, sizeof gUndo);
    NormalizeValues(gDialog);
    Refresh(gDialog);
    if (CheckPorts(DlgP()))
        GoToRest();
}

void ExcitationChannelChanged()
{
    const int16_t previous = DlgP().DacFilter;
    const int16_t wanted = gDacEntry;
    if (wanted == previous)
        return;
    // The old channel goes to 0 V first, or it would keep the excitation voltage after the change.
    // Going from DA-2 to DA-3 sends 0 to channel 2 and then, if the ports are accepted, gOutput to
    // channel 3.
    if (DlgL().setDac && previous >= 0 && previous <= 7)
        DlgL().setDac(previous, 0.0);
    DlgP().DacFilter = wanted;
    if (CheckPorts(DlgP())) {
        WriteFilterOutput();
        UpdateEmissionValues(true);
        ShowWavelengthOfOutput();
    } else {
        DlgP().DacFilter = previous;
    }
    // Loads the entry from the record again, so after a refused choice the list goes back to the
    // previous channel.
    DlgShowDac();
    DlgRedraw(kDacFilter);
}

void ShutterTypeChanged()
{
    const uint8_t wanted = gShutterEntry;
    if (wanted == DlgP().Shutter)
        return;
    // The shutter of the type before the change closes first.
    CloseShutter();
    DlgP().Shutter = wanted;
    DlgSetVisible(kShutterOpen, wanted != 0);
    DlgShowAll();
}

void CameraTriggerChanged()
{
    const int16_t previous = DlgP().CameraTrigger;
    DlgP().CameraTrigger = gTriggerEntry;
    CheckCameraTrigger(DlgP(), previous);
    // The entry is loaded after the check, so the list shows the value the record holds then,
    // whatever was chosen.
    DlgShowTrigger();
    DlgRedraw(kCameraTrigger);
}

void Adc2SignalChanged()
{
    DlgP().Adc2Signal = gAdc2Entry;
    DlgSetEnabled(kAdc2Value, DlgP().Adc2Signal != kChannelOff);
    DlgRedraw(kAdc2Value);
}

void RequestDeviceUpdate() { gDeviceUpdate = true; }

// Several requests before this call lead to a single update, because exchange reads and clears the
// flag in one step.
void TakeDeviceUpdate()
{
    if (gDeviceUpdate.exchange(false))
        UpdateDialogForDevice();
}

}  // namespace PhotoImaging

namespace PhotoImaging {
namespace {

int16_t gScanStimulus[kScanSamples];
int16_t gScanResponse[kScanSamples];
int16_t gScanValues[kScanSteps];

constexpr int32_t kScanStepSamples = 5;
// One sample more than the steps take, because the reading of step i is at 5 * i + 5, and the last
// step needs the sample after its own five. The stimulus and response buffers must hold at least
// this many samples.
constexpr int32_t kScanPlayed = kScanSteps * kScanStepSamples + 1;
constexpr double kScanInterval = 0.001;

// The output of step i: the steps rise from MinVolt by a 398th of the range, and the last ones,
// which would pass the user's limit for the device, stay at MaxVolt.
double ScanStepVolts(const PhotoParams& p, int32_t i, double step) { return std::min(p.MinVolt + i * step, p.MaxVolt); }

GraphicsWindow* ScanView()
{
    RegistryLock::Guard lock;
    const ItemRecType* it = DlgItem(kScanWindow);
    return it && it->ItemKind == kViewport ? static_cast<GraphicsWindow*>(it->v.viewport.GraphWindow) : nullptr;
}

// The emission of the steps as a curve over x 0..1, the text at the top left. The scene belongs
// to the GUI thread: the core hands it a copy of the values, and the window draws them in turn.
void ScanDraw(const char* text, int32_t low, int32_t high)
{
    GraphicsWindow* w = ScanView();
    if (!w) {
        // The window's scene is handed over when the glue next brings the item up to date.
        DlgRedraw(kScanWindow);
        return;
    }
    // A flat trace gets a range of 1, so the scale does not have equal ends. With values from 0 to
    // 32000 the text stands at 88 percent of the height, at 28160.
    const double bottom = low, top = high > low ? double(high) : low + 1.0;
    auto draw = [w, label = std::string(text), bottom, top,
                 values = std::vector<int16_t>(gScanValues, gScanValues + kScanSteps)] {
        GraphicsWindow::coreClear(w);
        GraphicsWindow::coreSetRange(w, 0, bottom, 1, top);
        GraphicsWindow::coreText(w, 0.02, bottom + 0.88 * (top - bottom), label.c_str());
        GraphicsWindow::coreTrace(w, 1, 0, 1, values.data(), kScanSteps, 1, 0);
    };
    if (QThread::currentThread() == w->thread())
        draw();
    else
        QMetaObject::invokeMethod(w, draw, Qt::QueuedConnection);
}

} // namespace

const int16_t* ScanStimulus() { return gScanStimulus; }
const int16_t* ScanValues() { return gScanValues; }

// Steps the excitation voltage from MinVolt to MaxVolt while the emission is recorded, and sets
// volt to the step with the highest reading. False means that a setting was refused, the
// acquisition failed or no peak stood out; volt is then unchanged.
bool ScanMonochromator(int which, double& volt)
{
    PhotoParams& p = DlgP();
    which = which == 0 ? 0 : 1;
    if (p.DacFilter < 0 || p.DacFilter > 7) {
        DlgError(std::string(Title()) + ": the scan needs the excitation DA channel");
        return false;
    }
    if (p.Adc1Signal < 0 || p.Adc1Signal > 15) {
        DlgError(std::string(Title()) + ": the emission channel is off");
        return false;
    }
    WriteFilterOutput();
    p.MinVolt = std::max(p.MinVolt, -10.0);
    p.MaxVolt = std::min(p.MaxVolt, 10.0);
    // Written in this form so that a limit that is not a number is refused too, and the step below
    // is greater than 0.
    if (!(p.MaxVolt > p.MinVolt)) {
        DlgError(std::string(Title()) + ": the scan needs \"to\" above \"from\"");
        return false;
    }
    // From 0 to 10 V a step is about 0.0251 V; step 398 reaches 10 V, and a later one is held
    // there by ScanStepVolts.
    const double step = (p.MaxVolt - p.MinVolt) / 398;
    for (int32_t i = 0; i < kScanSteps; ++i) {
        double v = ScanStepVolts(p, i, step);
        std::fill_n(gScanStimulus + kScanStepSamples * i, kScanStepSamples, Boards::VoltsToDac(p.DacFilter, v));
    }
    std::fill(gScanStimulus + kScanPlayed - 1, gScanStimulus + kScanSamples, int16_t(0));
    double interval = kScanInterval;
    if (!Boards::AcquireOneChannel(p.DacFilter, p.Adc1Signal, interval, gScanStimulus, kScanSamples - 1,
                                   gScanResponse, kScanSamples - 1, kScanPlayed)) {
        DlgError(std::string(Title()) + ": the scan could not be acquired");
        return false;
    }
    if (Boards::State() != 0) {
        // The last sample of each step, when the emission has followed the output.
        for (int32_t i = 0; i < kScanSteps; ++i)
            gScanValues[i] = gScanResponse[kScanStepSamples * i + kScanStepSamples];
    } else {
        // Without a board the response is the stimulus itself, whose codes follow the DA scale:
        // only the simulated peak may stand out.
        std::fill(gScanValues, gScanValues + kScanSteps, int16_t(0));
        // The peak goes to step 100 for the first point and 300 for the second. With limits of 0
        // and 10 V that gives 2.513 V and 7.538 V.
        gScanValues[100 * (2 * which + 1)] = 32000;
    }
    int32_t low = 0, high = 0, lowAt = 0, highAt = 0;
    VecMinMaxInt16(gScanValues, kScanSteps, &low, &high, &lowAt, &highAt, true);
    char text[48];
    // If both positions are 0, the lowest and the highest value are the same step and there is no
    // peak. A peak on the first step still counts: highAt is 0, but the lowest value lies further
    // on and makes lowAt greater than 0.
    const bool found = lowAt > 0 || highAt > 0;
    if (found) {
        volt = ScanStepVolts(p, highAt, step);
        std::snprintf(text, sizeof text, "max at:%8.3f V", volt);
    } else {
        std::snprintf(text, sizeof text, "no max found");
    }
    ScanDraw(text, low, high);
    return found;
}

}  // namespace PhotoImaging
