/*
 * Keeps the working copy of the light source's settings and turns wavelengths into output values
 * and back. Settings travel from the host's block into one shared aligned copy through LoadBlock
 * or Params, and return to it only when StoreBlock is called. The host is reached through a table
 * of optional links, and an unset link falls back to a neutral value or does nothing. SetDefaults,
 * Upgrade, Validate and ExchangeParamsText prepare a record, the conversion functions read its
 * calibration, and the Check functions compare its channels with the other outputs. The last
 * functions classify photometry traces and compute their derived points.
 */
#include "analysis/PhotoImaging.h"

#include "base/KeyValueText.h"
#include "base/LinkRegister.h"
#include "base/Runtime.h"
#include "trees/RecordingRecords.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace PhotoImaging {
namespace {

Links gLinks;
uint8_t gOwnBlock[1024] = {};
// The record is packed and its settings block lies at any offset of the settings record, so its
// fields are never used in place: the module works on this aligned copy (every field then sits
// on its natural boundary) and copies it from and to the block.
alignas(8) PhotoParams gParams = {};
// Address of the block gParams was last loaded from. It starts as null, so the first call of
// Params always loads.
const uint8_t* gBound = nullptr;

// Asked anew on each use, because the host may move its settings block. Without a link the
// module's own zeroed buffer serves as the block.
uint8_t* Block() { return gLinks.settingsBlock ? gLinks.settingsBlock() : gOwnBlock; }
char gTitle[32] = "Photometry";

constexpr double kTwoPi = 6.283185307179585;

int PhotoKind() { return gLinks.photoKind ? gLinks.photoKind() : 0; }
int ImagingKind() { return gLinks.imagingKind ? gLinks.imagingKind() : 0; }

void Error(const std::string& text)
{
    if (gLinks.writeError)
        gLinks.writeError(text.c_str());
}

void Ok(const std::string& text)
{
    if (gLinks.ok)
        gLinks.ok(text.c_str());
}

// Kinds 1 and 4 are set by a voltage on a DA channel, kinds 2 and 3 by bits of the digital output
// word. The port checks and conversions depend on this split.
bool DaDriven(int kind) { return kind == 1 || kind == 4; }
bool FilterWheel(int kind) { return kind == 2 || kind == 3; }

// Clears the whole field first, so no bytes of a longer earlier unit remain, and copies at most
// one byte less than its size, so the text always ends in a zero.
void SetUnit(PhotoParams& p, const char* unit)
{
    std::memset(p.Unit, 0, sizeof p.Unit);
    std::strncpy(p.Unit, unit, sizeof p.Unit - 1);
}

} // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("PhotoImaging", &links(), settingsBlock, photoKind, imagingKind, setImagingKind, stimDac, triggerMode,
              triggerDac, triggerLine, clearTriggerMode, plainDac, writeError, ok, setDac, digitalWord, setDigitalWord,
              readAdc, wait);

// Reloads when the block's address has changed, which drops edits of the working copy that were
// not stored. A change of the contents at the same address goes unnoticed here and needs an
// explicit LoadBlock.
PhotoParams& Params()
{
    if (Block() != gBound)
        LoadBlock();
    return gParams;
}

void LoadBlock()
{
    const uint8_t* block = Block();
    std::memcpy(&gParams, block, sizeof gParams);
    gBound = block;
}

// The address test keeps settings taken from one block from overwriting another one after the host
// has switched.
void StoreBlock()
{
    if (Block() != gBound)
        return;   // nothing was taken from this block, so nothing of it is ours to write
    std::memcpy(Block(), &gParams, sizeof gParams);
}

void InitModule() {}

void Reset() { std::strcpy(gTitle, "Photometry"); }

const char* Title() { return gTitle; }

// A configured imaging source takes precedence over a photometry source. The text also prefixes
// the messages of Validate, CheckPorts and CheckCameraTrigger, so call this after either kind
// changes.
void SetTitle()
{
    if (ImagingKind() != 0)
        std::strcpy(gTitle, "Imaging");
    else if (PhotoKind() != 0)
        std::strcpy(gTitle, "Photometry");
    else
        std::strcpy(gTitle, "Photometry/Imaging");
}

const char* DeviceSuffix(int kind)
{
    switch (kind) {
    case 1: return ":  TILL Photonics / Cairn OptoScan";
    case 2: return ":  DG-4 / DG-5";
    case 3: return ":  Lambda-10";
    case 4: return ":  pti DeltaRAM";
    default: return "";
    }
}

// Starts from a fresh record, so nothing of the old contents survives and a field not set below
// has the initial value of PhotoParams. Validate also uses this as its source of fallback values.
void SetDefaults(PhotoParams& p, int kind, bool imagingConfigured)
{
    p = PhotoParams();
    p.Version = 1;
    p.Device = uint8_t(kind);
    p.Rmax = 1.0;
    p.Kd = 1.0;
    p.RoiRange = 1.0;
    p.CreateW1 = p.CreateW2 = p.CreateW3 = imagingConfigured ? 1 : 0;
    p.CameraTrigger = 11;
    p.Adc2Signal = kChannelOff;
    p.Speed = 1;
    p.WaitPeriod = 1.0;
    switch (kind) {
    case 1:
        p.DeadTime = 0.002;
        p.FOffset = 1.82;
        p.FSlope = 0.0725;
        p.DegreeOffset = 30.0;
        p.MinVolt = -10;
        p.MaxVolt = 10;
        p.Resting = p.WaveLength0 = 280;
        p.WaveLength1 = 380;
        p.WaveLength2 = 505;
        p.Volt1 = -4.5;
        p.Volt2 = 2.5;
        p.Adc1Signal = 1;
        p.DacFilter = 1;
        SetUnit(p, " nm");
        break;
    case 2:
    case 3:
        p.DeadTime = 0.01;
        p.MaxVolt = 15;
        // The general default of 11 would be refused by CheckCameraTrigger for filter devices,
        // which reject every trigger above 10 because they use the digital port.
        p.CameraTrigger = 1;
        p.Shutter = 2;
        break;
    case 4:
        p.DeadTime = 0.02;
        p.FOffset = 450.0;
        p.FSlope = -0.021414;
        p.MinVolt = -10;
        p.MaxVolt = 10;
        p.Resting = p.WaveLength0 = 300;
        p.WaveLength1 = 340;
        p.WaveLength2 = 380;
        p.Adc1Signal = 1;
        p.DacFilter = 1;
        SetUnit(p, " nm");
        break;
    default:
        p.Adc1Signal = kChannelOff;
        p.DacFilter = 9;
        break;
    }
}

// Sets only the dead time and the values for backgrounds, ratio and trace creation. Device,
// calibration and output channels stay as they are.
void Upgrade(PhotoParams& p)
{
    p.DeadTime = 0.002;
    p.Rmax = 1.0;
    p.Rmin = 0;
    p.Kd = 1.0;
    p.Background1 = p.Background2 = p.Background3 = 0;
    p.CreateW1 = p.CreateW2 = p.CreateW3 = 1;
    p.CreateRatio = p.CreateCa = 0;
}

// Repairs a record in place and returns how many resets were made, 0 meaning that it was left as
// it was. An unknown device counts as one reset although the whole record is replaced, since the
// other fields cannot be judged without a known device.
int Validate(PhotoParams& record, bool imagingConfigured)
{
    if (record.Device > 5) {
        Error(std::string(gTitle) + ": light source " + std::to_string(record.Device) + " unknown, defaults taken");
        SetDefaults(record, 0, imagingConfigured);
        return 1;
    }
    // The checks bind the fields by reference: they work on an aligned copy of the record.
    alignas(8) PhotoParams p = record;
    // The fallbacks are those of the record's own device: a bad DacFilter becomes 1 for device 1
    // but 9 for device 0.
    PhotoParams d;
    SetDefaults(d, p.Device, imagingConfigured);
    int resets = 0;
    auto check = [&](const char* name, auto& field, auto fallback, bool good) {
        if (good)
            return;
        // Reported before the assignment, so the line still shows the rejected value.
        Error(std::string(gTitle) + ": " + name + " " + std::to_string(field) + " out of range, set to " +
              std::to_string(fallback));
        field = fallback;
        ++resets;
    };
    auto channel = [](int v) { return (v >= 0 && v <= 15) || v == kChannelOff; };
    check("Adc1Signal", p.Adc1Signal, d.Adc1Signal, channel(p.Adc1Signal));
    check("Adc2Signal", p.Adc2Signal, d.Adc2Signal, channel(p.Adc2Signal));
    check("DacFilter", p.DacFilter, d.DacFilter, (p.DacFilter >= 0 && p.DacFilter <= 7) || p.DacFilter == 9);
    check("FilterPos", p.FilterPos, d.FilterPos, p.FilterPos >= 0 && p.FilterPos <= 15);
    check("Speed", p.Speed, d.Speed, p.Speed >= 0 && p.Speed <= 7);
    check("Shutter", p.Shutter, d.Shutter, p.Shutter <= 2);
    const int t = p.CameraTrigger;
    check("CameraTrigger", p.CameraTrigger, d.CameraTrigger, (t >= 0 && t <= 7) || t == 9 || (t >= 11 && t <= 26));
    // Unit is used as a C string, so a zero must lie within the field itself. Otherwise readers
    // would run on into the fields behind it.
    if (std::memchr(p.Unit, 0, sizeof p.Unit) == nullptr) {
        Error(std::string(gTitle) + ": Unit not terminated, set to \"" + d.Unit + "\"");
        std::memcpy(p.Unit, d.Unit, sizeof p.Unit);
        ++resets;
    }
    record = p;
    return resets;
}

// One field list serves both directions, so reading and writing cannot drift apart. The record
// receives the exchanged copy even when the result is false; a caller that must keep its old
// settings has to pass a copy.
bool ExchangeParamsText(PhotoParams& record, bool writing)
{
    using namespace KeyValueText;
    // The text service takes the fields by reference: exchange them through an aligned copy.
    alignas(8) PhotoParams p = record;
    Short("Photo_Version", p.Version);
    Real("Photo_FOffset", p.FOffset);
    Real("Photo_FSlope", p.FSlope);
    Real("Photo_DegreeOffset", p.DegreeOffset);
    Real("Photo_MinVolt", p.MinVolt);
    Real("Photo_MaxVolt", p.MaxVolt);
    Real("Photo_Resting", p.Resting);
    Real("Photo_WaveLength0", p.WaveLength0);
    Real("Photo_WaveLength1", p.WaveLength1);
    Real("Photo_WaveLength2", p.WaveLength2);
    Real("Photo_Volt1", p.Volt1);
    Real("Photo_Volt2", p.Volt2);
    Short("Photo_Adc1Signal", p.Adc1Signal);
    Short("Photo_Adc2Signal", p.Adc2Signal);
    Short("Photo_DacFilter", p.DacFilter);
    Short("Photo_FilterPos", p.FilterPos);
    Short("Photo_Speed", p.Speed);
    UByte("Photo_Device", p.Device);
    UByte("Photo_Shutter", p.Shutter);
    String("Photo_Unit", p.Unit, int32_t(sizeof p.Unit) - 1);
    Real("Photo_DeadTime", p.DeadTime);
    Real("Photo_Rmax", p.Rmax);
    Real("Photo_Rmin", p.Rmin);
    Real("Photo_Kd", p.Kd);
    Real("Photo_Background1", p.Background1);
    Real("Photo_Background2", p.Background2);
    Real("Photo_Background3", p.Background3);
    uint8_t* flags[] = {&p.CreateW1, &p.CreateW2, &p.CreateW3, &p.CreateRatio, &p.CreateCa};
    const char* names[] = {"Photo_CreateW1", "Photo_CreateW2", "Photo_CreateW3", "Photo_CreateRatio",
                           "Photo_CreateCa"};
    // The flags are bytes in the record but bool in the text, so each goes through a local. It is
    // copied back only on reading, which leaves the stored bytes unchanged when writing.
    for (int i = 0; i < 5; ++i) {
        bool b = *flags[i] != 0;
        Bool(names[i], b);
        if (!writing)
            *flags[i] = b ? 1 : 0;
    }
    Short("Photo_CameraTrigger", p.CameraTrigger);
    // The count is taken just before WaitPeriod is exchanged, so a rise can only come from this
    // entry. Text without it then yields 1.0 when read.
    const int32_t missing = MissingCount();
    Real("Photo_WaitPeriod", p.WaitPeriod);
    if (!writing && MissingCount() > missing)
        p.WaitPeriod = 1.0;
    p.Unit[sizeof p.Unit - 1] = 0;
    record = p;
    return KeyValueText::Error() == 0;
}

// The factor is pi/360, which halves the angle and converts it to radians. With a DegreeOffset of
// 30 the result is 1666.67 * cos(15 degrees), about 1609.88, and this is the largest wavelength
// device 1 can reach.
double Grating(const PhotoParams& p) { return 1666.67 * std::cos(0.008726646259971648 * p.DegreeOffset); }

// Inverse of WavelengthToOutput for devices 1 and 4, except where that function clamps the
// voltage. For the other devices the value passes through unchanged.
double OutputToWavelength(const PhotoParams& p, double v)
{
    switch (p.Device) {
    case 1: return Grating(p) * std::sin((p.FSlope * v + p.FOffset) / kTwoPi);
    case 4: return p.FSlope != 0 ? v / p.FSlope + p.FOffset : v;
    default: return v;
    }
}

// Replaces only the bits that belong to the filter device and keeps the rest of the current word,
// including bit 7, which ShutterWord switches. For device 3, position 5 and speed 1 with a current
// word of 0x80 give 0x95. A position above 15 loses its upper bits.
uint16_t FilterWord(const PhotoParams& p, int position, uint16_t current)
{
    if (p.Device == 3)
        return uint16_t((position & 0x0F) | ((p.Speed * 16) & 0x70) | (current & 0xFF80));
    return uint16_t((position & 0x0F) | (current & 0xFFF0));
}

// Writes `out` only on success and `message` only on failure. With the defaults of device 1, 380
// nm gives asin(380 / 1609.88) = 0.2383, times 2 pi is 1.4972, and (1.4972 - 1.82) / 0.0725 is
// about -4.45 V. With those of device 4, 340 nm gives -0.021414 * (340 - 450), about 2.36 V.
bool WavelengthToOutput(const PhotoParams& p, double w, uint16_t current, double& out, std::string& message)
{
    double v = w;
    switch (p.Device) {
    case 1: {
        const double a = std::asin(w / Grating(p));
        if (p.FSlope == 0) {
            message = "slope must not be 0";
            return false;
        }
        v = (a * kTwoPi - p.FOffset) / p.FSlope;
        // A wavelength beyond the grating value makes asin return NaN. It skips the limits and is
        // rejected by the common test below, whereas a finite voltage outside the range is
        // silently moved to the nearest limit.
        if (std::isfinite(v)) {
            if (v < p.MinVolt)
                v = p.MinVolt;
            if (v > p.MaxVolt)
                v = p.MaxVolt;
        }
        break;
    }
    case 2:
    case 3:
        // Here `w` is a filter position, not a wavelength. A value that is not finite is passed on
        // unrounded so that the test below rejects it.
        v = std::isfinite(w) ? FilterWord(p, RoundReal(w), current) : w;
        break;
    case 4: v = p.FSlope * (w - p.FOffset); break;
    default: break;
    }
    if (!std::isfinite(v)) {
        message = "wavelength out of range";
        return false;
    }
    out = v;
    return true;
}

bool ComputeFactors(PhotoParams& p, std::string& message)
{
    const double g = Grating(p);
    const double a1 = std::asin(p.WaveLength1 / g);
    const double a2 = std::asin(p.WaveLength2 / g);
    if (!std::isfinite(a1) || !std::isfinite(a2)) {
        message = "wavelength out of range";
        return false;
    }
    if (p.Volt1 == p.Volt2) {
        message = "calibration voltages must differ";
        return false;
    }
    const double slope = kTwoPi * (a1 - a2) / (p.Volt1 - p.Volt2);
    // Two equal wavelengths give a slope of 0, by which WavelengthToOutput could not divide.
    if (slope == 0 || !std::isfinite(slope)) {
        message = "slope must not be 0";
        return false;
    }
    p.FSlope = slope;
    p.FOffset = kTwoPi * a1 - slope * p.Volt1;
    return true;
}

// Type 1 replaces the whole word with a fixed code and ignores `current`; type 2 changes bit 7
// alone, so the filter bits stay. For any other type the result is false and `word` is not
// written, so use it only after true.
bool ShutterWord(const PhotoParams& p, bool open, uint16_t current, uint16_t& word)
{
    switch (p.Shutter) {
    case 1: word = open ? 170 : 172; return true;
    case 2: word = open ? uint16_t(current | 0x80) : uint16_t(current & 0xFF7F); return true;
    default: return false;
    }
}

// Decided by the configured kind from the link, not by the Device stored in the record.
double RestingValue(const PhotoParams& p)
{
    const int kind = PhotoKind();
    return kind >= 1 && kind <= 4 ? p.Resting : 0.0;
}

// The defaults of -1 and 0 for unset links match no valid DAC and no checked trigger mode. The
// record is not changed; false means that an error line has been written.
bool CheckPorts(const PhotoParams& p)
{
    const int kind = p.Device;
    const std::string title = gTitle;
    const int stim = gLinks.stimDac ? gLinks.stimDac() : -1;
    const int mode = gLinks.triggerMode ? gLinks.triggerMode() : 0;
    if (DaDriven(kind)) {
        if (stim == p.DacFilter) {
            Error(" ## " + title + "-DAC used for Stim-DAC ## ");
            return false;
        }
        if (mode == 1 && gLinks.triggerDac && gLinks.triggerDac() == p.DacFilter) {
            Error(" ## " + title + "-DAC used for Trigger-DAC ## ");
            return false;
        }
        // Reached only after both conflict tests, so a DAC in use for the stimulus or the trigger
        // is not passed to plainDac.
        if (p.DacFilter >= 0 && p.DacFilter <= 7 && gLinks.plainDac)
            gLinks.plainDac(p.DacFilter);
        return true;
    }
    if (FilterWheel(kind)) {
        const int line = gLinks.triggerLine ? gLinks.triggerLine() : -1;
        if (mode == 3 && line >= 0 && line <= 7) {
            char number[16];
            std::snprintf(number, sizeof number, "%3d", line);
            Error(" ## " + title + ": Digital port used for Trigger-out ## ");
            Error(" ## " + title + ": uses digital lines 0 to 7         ## ");
            Error(std::string(" ##       Trigger-out is digital line") + number + "    ## ");
            return false;
        }
    }
    return true;
}

// Call it after the new choice is in the record, with the former value in `previous`: a conflict
// puts that value back and returns false.
bool CheckCameraTrigger(PhotoParams& p, int16_t previous)
{
    const int t = p.CameraTrigger;
    bool conflict = false;
    if (gLinks.stimDac && gLinks.stimDac() == t) {
        Ok(" ## Camera Trigger already used for Stim-DAC ## ");
        conflict = true;
    }
    // Not counted as a conflict: the camera trigger wins the channel and the other trigger is
    // switched off instead.
    if (!conflict && gLinks.triggerMode && gLinks.triggerMode() == 1 && gLinks.triggerDac && gLinks.triggerDac() == t) {
        Ok(" ## Camera Trigger used for Trigger-DAC, Trigger-DAC deactivated ## ");
        if (gLinks.clearTriggerMode)
            gLinks.clearTriggerMode();
    }
    if (!conflict && DaDriven(p.Device) && t == p.DacFilter) {
        Ok(" ## Camera Trigger conflicts with DAC used for Monochromator ## ");
        conflict = true;
    } else if (!conflict && FilterWheel(p.Device) && t > 10) {
        Ok(std::string(" ## ") + gTitle + ": Digital port used for Filter device ## ");
        conflict = true;
    }
    if (conflict) {
        p.CameraTrigger = previous;
        return false;
    }
    if (t >= 0 && t <= 7 && gLinks.plainDac)
        gLinks.plainDac(t);
    return true;
}

// False with `message` untouched means that there is no channel or that it has no wavelength flag;
// false with a message means that something was wrong. A wrong output is corrected in the channel
// record, yet the call still returns false, so the caller has to check again to learn whether the
// channel is now usable.
bool CheckPhotoChannel(const PhotoParams& p, TreeNode daChannel, std::string& message)
{
    auto* c = static_cast<Stim::ChannelRec*>(daChannel);
    if (!c || !(c->flags & Stim::ChannelFlag::Wavelength))
        return false;
    // A channel without stimulus has no output to compare, but its segment count is still checked
    // below.
    if (c->daMode != Stim::NoStimulus) {
        if (DaDriven(p.Device) && (c->daMode != Stim::AnalogOutput || c->daChannel != p.DacFilter)) {
            c->daMode = Stim::AnalogOutput;
            c->daChannel = p.DacFilter;
            message = "Photometry: Incorrect DA-channel!";
            return false;
        }
        if (FilterWheel(p.Device) && c->daMode != Stim::DigitalWordOut) {
            c->daMode = Stim::DigitalWordOut;
            c->daChannel = 0;
            message = "Photometry: Incorrect DA-channel!";
            return false;
        }
    }
    const int32_t count = Tree::childCount(daChannel);
    if (count < c->photoSegments) {
        message = "Photometry: The stimulus has " + std::to_string(count) + " segments but requires at least " +
                  std::to_string(c->photoSegments) + ".";
        return false;
    }
    return true;
}

bool HasLightSource(int32_t mode) { return mode >= 1 && mode <= 5; }
bool IsImagingChannel(int32_t mode) { return mode >= 11 && mode <= 15; }
bool IsPhotoTraceKind(int32_t dataKind, int32_t kind) { return (dataKind & 4) != 0 && kind >= 31 && kind <= 80; }

// Accepts null and answers false for it.
bool IsPhotoTrace(TreeNode trace)
{
    const auto* t = static_cast<const Puls::TraceRec*>(trace);
    return t && IsPhotoTraceKind(t->DataKind, t->AdcChannel);
}

// `high` is the last index of `text`, not its size, so the buffer needs high + 1 bytes. Longer
// names are cut: mode 1 with high 5 gives "Photo". On false the text is not touched.
bool PhotoModeName(int32_t mode, char* text, int32_t high)
{
    static const char* const kPhoto[] = {"Photo_W1", "Photo_W2", "Photo_W3", "Photo_R", "Photo_Ca"};
    static const char* const kImage[] = {"Image_W1", "Image_W2", "Image_W3", "Image_R", "Image_Ca"};
    const char* name = HasLightSource(mode) ? kPhoto[mode - 1] : IsImagingChannel(mode) ? kImage[mode - 11] : nullptr;
    if (!name || !text || high < 0)
        return false;
    std::strncpy(text, name, size_t(high));
    text[high] = 0;
    return true;
}

// Computes the ratio (k 3) or the value derived from it (k 4) and returns the number of points
// written. With count at 0 or below it appends after the `have` points already present: 150 and
// 140 source points with have 100 fill indexes 100 to 139 and return 40. A positive count starts
// again at index 0, limited to the shorter source.
int32_t ComputeRatioPoints(const PhotoParams& p, int k, const float* w1, int32_t w1Points, const float* w2,
                           int32_t w2Points, float* out, int32_t have, int32_t count)
{
    if ((k != 3 && k != 4) || !w1 || !w2 || !out)
        return 0;
    int32_t first = 0;
    if (count <= 0) {
        // Both sources must hold the points: the second wavelength may lag behind the first.
        count = std::min(w1Points, w2Points) - have;
        first = have;
    } else {
        count = std::min(count, std::min(w1Points, w2Points));
    }
    if (count <= 0)
        return 0;
    for (int32_t i = first; i < first + count; ++i) {
        if (k == 3) {
            out[i] = w1[i] / w2[i];
        } else {
            // The ratio is taken from the sources again, so k 4 does not need the ratio trace.
            // With Kd 1, Rmin 0 and Rmax 1, a ratio of 0.5 gives 1.
            const double r = double(w1[i]) / double(w2[i]);
            out[i] = float(p.Kd * (r - p.Rmin) / (p.Rmax - r));
        }
    }
    return count;
}

// Works in place, so a second call on the same points subtracts the background twice. For k
// outside 0 to 2 the background is 0, which leaves ratio and derived points as they are.
void SubtractBackground(const PhotoParams& p, int k, float* points, int32_t count)
{
    const double b = k == 0 ? p.Background1 : k == 1 ? p.Background2 : k == 2 ? p.Background3 : 0.0;
    for (int32_t i = 0; i < count; ++i)
        points[i] = float(points[i] - b);
}

}  // namespace PhotoImaging
