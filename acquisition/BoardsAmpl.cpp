// Board layer: the amplifier state record's stored form, streamed field by field.
#include "acquisition/AmplSettingsBlock.h"
#include "acquisition/Boards.h"
#include "base/ByteOrder.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Boards {

namespace {

// Each value takes 8 bytes, so the order of the list is the stored layout: a list of 12 starting
// at 8 fills 8..103. Inserting or swapping an entry moves every later field of that call.
void Doubles(int32_t offset, std::initializer_list<double*> fields)
{
    for (double* f : fields) {
        ByteOrder::LongReal(offset, f);
        offset += 8;
    }
}

// Same scheme with one byte per field; a gap in the stored layout needs a new call with its own
// offset.
void Bytes(int32_t offset, std::initializer_list<uint8_t*> fields)
{
    for (uint8_t* f : fields)
        ByteOrder::Byte(offset++, f);
}

// The single bytes that are booleans; a stored non-zero byte reads as 1.
void NormaliseBooleans(KorvState& r)
{
    // Only flags belong here. Bytes that carry a number or a choice, such as Mode or GainRange,
    // must stay out, or their values would collapse to 1.
    for (uint8_t* b : {&r.HasExtendedCFast, &r.CFastExtended, &r.HasElectrodeMode, &r.HasVFilter,
                       &r.MultiAmplifier, &r.RsOn, &r.ExtStimActive, &r.Clipping, &r.CommonFlag, &r.HasCcFast,
                       &r.HasCc01, &r.HasCc1, &r.HasTrueCc, &r.HasInternalVmon, &r.HasCc10, &r.VHoldInverted,
                       &r.HasVmon100, &r.RouteAOff, &r.RouteB, &r.StimFilter, &r.RsSlow, &r.CFastInCc, &r.CcFast,
                       &r.Option0Switch, &r.Vmon100, &r.UnitOption, &r.ExtStimRangeOn, &r.HasExtStimRange,
                       &r.HasCSlow2})
        *b = *b != 0 ? 1 : 0;
}

// The two-compartment values of the series-block form: four floats at 80..95 instead of the
// doubles C-slow and series conductance while the record marks them valid.
void TwoCompartment(KorvState& r, bool reading)
{
    // The flag must already be in the record, so the caller streams byte 371 before it calls this.
    if (r.HasCSlow2) {
        // The array serves both directions: writing sends the narrowed record values, reading
        // overwrites them and copies them back below.
        float f[4] = {static_cast<float>(r.CSlow), static_cast<float>(r.CSlow2),
                      static_cast<float>(r.GSeries), static_cast<float>(r.RSeries2)};
        for (int32_t i = 0; i < 4; ++i)
            ByteOrder::Real(80 + 4 * i, &f[i]);
        if (reading) {
            r.CSlow = f[0];
            r.CSlow2 = f[1];
            r.GSeries = f[2];
            r.RSeries2 = f[3];
        }
    } else {
        // The same 16 bytes hold two doubles here, which leaves no room for the second pair;
        // reading therefore clears it rather than keep what the record held before.
        ByteOrder::LongReal(80, &r.CSlow);
        ByteOrder::LongReal(88, &r.GSeries);
        if (reading)
            r.CSlow2 = r.RSeries2 = 0;
    }
}

} // namespace

// The fields cover offsets 0..399 except 250, 284, 295, 374 and 375, and in the series-block form
// also 372 and 373. The calls need not follow offset order, with one exception: the flag at 371
// comes before TwoCompartment. ByteOrder must have a buffer of 400 bytes selected, and its mode
// must agree with the reading argument, which only steers the extra steps of the two-compartment
// values.
void AmplStoredFields(KorvState& r, bool reading, bool payload)
{
    ByteOrder::Bytes(0, r.Tag, 8);
    // C-slow and series conductance land at 80 and 88 here. In the series-block form
    // TwoCompartment goes over these 16 bytes again and its result stands.
    Doubles(8, {&r.Gain, &r.Filter2Bandwidth, &r.Filter2Frequency, &r.RsResistance, &r.RsFraction,
                &r.GLeak, &r.CFast1, &r.CFast2, &r.CFastTau, &r.CSlow, &r.GSeries, &r.StimScale});
    ByteOrder::LongReal(376, &r.CcStimScale);
    ByteOrder::LongReal(104, &r.CcExtStimScale);
    Doubles(112, {&r.VHold, &r.VHoldSet, &r.VOffset, &r.LiquidJunction, &r.CcHold, &r.CSlowAmplitude,
                  &r.LfvcVMemb, &r.CSlowTimeout, &r.SearchDelay, &r.CSlowFitTau, &r.ControlValueD});
    ByteOrder::Bytes(200, r.SerialNumber, 8);
    int16_t* shorts[] = {&r.AmplifierCountCopy, &r.CSlowCycles, &r.AdCurrent, &r.AdVoltage, &r.AdTest,
                         &r.ExtStimDa, &r.StimDa, &r.DaOffset, &r.DigOutLast};
    // Nine shorts fill 208..225, right up to the byte fields at 226.
    for (int32_t i = 0; i < 9; ++i)
        ByteOrder::Short(208 + 2 * i, shorts[i]);
    Bytes(226, {&r.HasExtendedCFast, &r.CFastExtended, &r.HasElectrodeMode, &r.ElectrodeMode, &r.HasVFilter,
                &r.FilterCalKind, &r.TypeCode, &r.MultiAmplifier, &r.AdBoardKind,
                reinterpret_cast<uint8_t*>(&r.OptionLetter), &r.AmplifierNumber, &r.Mode, &r.GainRange,
                &r.Filter2Kind, &r.RsOn, &r.CSlowRange, &r.CcRangeHigh, &r.CcGainIndex, &r.ExtStimActive,
                &r.ExtStimState, &r.Lfvc, &r.Clipping, &r.CommonFlag, &r.CSlowRangeVC});
    Bytes(251, {&r.HasCcFast, &r.HasCc01, &r.HasCc1, &r.HasTrueCc, &r.HasInternalVmon, &r.HasCc10,
                &r.SelectorPosition, &r.VHoldInverted, &r.AutoCFastResult, &r.AutoCSlowResult, &r.HasVmon100,
                &r.RouteAOff, &r.RouteB});
    Doubles(264, {&r.Filter1Frequency, &r.ExtStimScale});
    Bytes(280, {&r.GainStep, &r.Filter1, &r.StimFilter, &r.RsSlow});
    Bytes(285, {&r.CFastInCc, &r.CcFast, &r.StimPath, &r.TestCap, &r.TestMode, &r.Mux, &r.Option0Switch,
                &r.Vmon100, &r.UnitOption, &r.LetterClass});
    Bytes(368, {&r.EepromKind, &r.ExtStimRangeOn, &r.HasExtStimRange});
    Doubles(296, {&r.StimFilterFrequency, &r.RsTau, &r.AdCorrections[0], &r.AdCorrections[1],
                  &r.AdCorrections[2], &r.VmonScale});
    ByteOrder::LongReal(360, &r.VmonOffset);
    ByteOrder::Bytes(344, r.CalibrationDate, 16);
    Doubles(384, {&r.VFilterBandwidth, &r.VFilterFrequency});
    // Streamed on its own ahead of the branch below, because TwoCompartment chooses between floats
    // and doubles by it.
    ByteOrder::Byte(371, &r.HasCSlow2);
    if (payload)
        ByteOrder::Short(372, &r.OptionYDac);
    else
        TwoCompartment(r, reading);
}

// The selected buffer is module state of ByteOrder, so Select and Reset must enclose the field
// list, with no other stream work in between.
void WriteAmplSettings(uint8_t* stream, const KorvState* block)
{
    if (!block || !stream)
        return;
    KorvState copy = *block;   // the accessors take non-const fields in both directions
    // Clearing comes before the fields are streamed; done later it would wipe them.
    std::memset(stream, 0, kAmplSettingsStoredBytes);   // the reserved bytes go out as 0
    ByteOrder::Select(stream, ByteOrder::kWriteNative);
    AmplStoredFields(copy, false, true);
    ByteOrder::Reset();
}

// The corrections run after all fields are in, since they compare one field with another. A
// current-clamp holding value is rescaled only in mode 2 and above 1e-6 in size: a stored 100
// becomes 1e-7, while a stored 1e-7 is left alone, so a record written back and read again is not
// scaled twice.
void ReadAmplSettings(const uint8_t* stream, KorvState* block, bool swapped)
{
    if (!block || !stream)
        return;
    KorvState& b = *block;
    ByteOrder::Select(const_cast<uint8_t*>(stream), swapped ? ByteOrder::kReadSwapped : ByteOrder::kReadNative);
    AmplStoredFields(b, true, true);
    ByteOrder::Reset();
    NormaliseBooleans(b);

    // The payload has no place for these two, so without this they would keep whatever the
    // caller's record held before the read.
    if (!b.HasCSlow2)
        b.CSlow2 = b.RSeries2 = 0;
    // Zero counts as not stored; the scale then follows from the Vmon100 flag just read, 0.01 when
    // set and 0.1 otherwise.
    if (b.VmonScale == 0)
        b.VmonScale = b.Vmon100 ? 0.01 : 0.1;
    // Likewise a zero at 376 takes the general stimulus scale, which was read from offset 96.
    if (b.CcStimScale == 0)
        b.CcStimScale = b.StimScale;
    // Older files kept this value in nano-units.
    if (static_cast<int8_t>(b.Mode) == 2 && std::fabs(b.CcHold) > 1e-6)
        b.CcHold *= 1e-9;
}

} // namespace Boards
