/*
 * Converts a KorvState to and from its stored record, in which each field has a fixed byte offset.
 * One list of fields serves both directions: ByteOrder::Select sets the buffer and the direction,
 * and Fields and TwoCompartment then pass each field with its offset. Both helpers therefore work
 * only between Select and Reset. Read also fills in or converts some values that stored records
 * may hold differently.
 */
#include "amplifier/AmplRecordSwap.h"

#include "base/ByteOrder.h"

#include <cmath>
#include <cstring>

namespace AmplRecordSwap {

namespace {

// Places the fields one after another, 8 bytes each, so the order of the list is the stored
// layout. Twelve fields from offset 8 end just before 104.
void Doubles(int32_t offset, std::initializer_list<double*> fields)
{
    for (double* f : fields) {
        ByteOrder::LongReal(offset, f);
        offset += 8;
    }
}

void Bytes(int32_t offset, std::initializer_list<uint8_t*> fields)
{
    for (uint8_t* f : fields)
        ByteOrder::Byte(offset++, f);
}

// The two-compartment variant keeps fields 15 to 18 as four floats at 80..95.
void TwoCompartment(KorvState& r, bool reading)
{
    // Reading needs HasCSlow2, which Fields fetches from offset 371, so this must run after
    // Fields. When writing, it replaces the two doubles that Fields put at 80 and 88.
    if (r.HasCSlow2) {
        float f[4] = {static_cast<float>(r.CSlow), static_cast<float>(r.CSlow2),
                      static_cast<float>(r.GSeries), static_cast<float>(r.RSeries2)};
        for (int32_t i = 0; i < 4; ++i)
            ByteOrder::Real(80 + 4 * i, &f[i]);
        // The accessors filled only the local floats, so a read has to copy them into the record.
        if (reading) {
            r.CSlow = f[0];
            r.CSlow2 = f[1];
            r.GSeries = f[2];
            r.RSeries2 = f[3];
        }
    } else {
        ByteOrder::LongReal(80, &r.CSlow);
        ByteOrder::LongReal(88, &r.GSeries);
        if (reading)
            r.CSlow2 = r.RSeries2 = 0;
    }
}

} // namespace

// Compares the first five characters only, so the version that follows them does not matter. A
// null or shorter buffer gives false.
bool IsKorvRecord(const uint8_t* buffer, int32_t size)
{
    return buffer && size >= 5 && std::memcmp(buffer, "KORV_", 5) == 0;
}

// Bytes 250, 284 and 372 to 375 belong to no field: Write leaves them 0 and Read ignores them.
// Inserting a name into a list would shift the fields after it and break stored records.
void Fields(KorvState& r, bool reading)
{
    (void)reading;   // the accessors ByteOrder selected know the direction
    ByteOrder::Bytes(0, r.Tag, 8);
    Doubles(8, {&r.Gain, &r.Filter2Bandwidth, &r.Filter2Frequency, &r.RsResistance, &r.RsFraction,
                &r.GLeak, &r.CFast1, &r.CFast2, &r.CFastTau, &r.CSlow, &r.GSeries, &r.StimScale});
    ByteOrder::LongReal(376, &r.CcStimScale);
    ByteOrder::LongReal(104, &r.CcExtStimScale);
    Doubles(112, {&r.VHold, &r.VHoldSet, &r.VOffset, &r.LiquidJunction, &r.CcHold, &r.CSlowAmplitude,
                  &r.LfvcVMemb, &r.CSlowTimeout, &r.SearchDelay, &r.CSlowFitTau, &r.ControlValueD});
    ByteOrder::Bytes(200, r.SerialNumber, 8);
    int16_t* shorts[] = {&r.AmplifierCountCopy, &r.CSlowCycles, &r.AdCurrent, &r.AdVoltage, &r.AdTest,
                         &r.ExtStimDa, &r.StimDa, &r.DaOffset, &r.DigOutLast};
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
    ByteOrder::Byte(371, &r.HasCSlow2);
}

bool Read(const uint8_t* buffer, int32_t size, KorvState& r, bool swap)
{
    // Refused before the record is touched, so the caller's values survive a failure.
    if (!buffer || size < kStoredSize)
        return false;
    std::memset(&r, 0, sizeof r);
    ByteOrder::Select(const_cast<uint8_t*>(buffer), swap ? ByteOrder::kReadSwapped : ByteOrder::kReadNative);
    Fields(r, true);
    TwoCompartment(r, true);
    ByteOrder::Reset();

    // A stored 0 counts as not set: the scale becomes 0.01 if Vmon100 is on, else 0.1.
    if (r.VmonScale == 0)
        r.VmonScale = r.Vmon100 ? 0.01 : 0.1;
    if (r.CcStimScale == 0)
        r.CcStimScale = r.StimScale;
    // Older versions kept the current-clamp holding in nano-units.
    if (r.Mode == 2 && std::fabs(r.CcHold) > 1e-5)
        r.CcHold *= 1e-9;
    if (r.Mode >= 3 && r.TypeCode >= 2)
        r.TypeCode = 0;
    return true;
}

bool Write(const KorvState& record, uint8_t* buffer, int32_t size)
{
    if (!buffer || size < kStoredSize)
        return false;
    // Clears the gaps between fields too; bytes beyond kStoredSize stay as they were.
    std::memset(buffer, 0, kStoredSize);
    KorvState r = record;   // the accessors take non-const fields in both directions
    // Writing has no swapped form; a record in the other byte order is handled by Read alone.
    ByteOrder::Select(buffer, ByteOrder::kWriteNative);
    Fields(r, false);
    TwoCompartment(r, false);
    ByteOrder::Reset();
    return true;
}

} // namespace AmplRecordSwap
