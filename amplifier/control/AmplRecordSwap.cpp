#include "amplifier/control/AmplRecordSwap.h"

#include "acquisition/Boards.h"
#include "base/ByteOrder.h"

#include <cmath>
#include <cstring>

namespace AmplRecordSwap {

bool IsKorvRecord(const uint8_t* buffer, int32_t size)
{
    return buffer && size >= 5 && std::memcmp(buffer, "KORV_", 5) == 0;
}

void Fields(KorvState& r, bool reading)
{
    Boards::AmplStoredFields(r, reading, false);
}

bool Read(const uint8_t* buffer, int32_t size, KorvState& r, bool swap)
{
    if (!buffer || size < kStoredSize)
        return false;
    std::memset(&r, 0, sizeof r);
    ByteOrder::Select(const_cast<uint8_t*>(buffer), swap ? ByteOrder::kReadSwapped : ByteOrder::kReadNative);
    Fields(r, true);
    ByteOrder::Reset();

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
    std::memset(buffer, 0, kStoredSize);
    KorvState r = record;   // the accessors take non-const fields in both directions
    ByteOrder::Select(buffer, ByteOrder::kWriteNative);
    Fields(r, false);
    ByteOrder::Reset();
    return true;
}

} // namespace AmplRecordSwap
