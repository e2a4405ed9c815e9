// Board layer: the amplifier settings block of the amplifier-state records, streamed field by
// field in its stored layout.
#include "acquisition/AmplSettingsBlock.h"
#include "acquisition/Boards.h"
#include "base/ByteOrder.h"

#include <cmath>

namespace Boards {

namespace {

// Single bytes that are booleans; every other single byte is a small signed code.
constexpr int kBooleans[] = {226, 227, 228, 230, 233, 240, 244, 247, 248, 251, 252, 253, 254, 255, 256,
                             258, 261, 262, 263, 282, 283, 285, 286, 291, 292, 293, 369, 370, 371};

void Reals(int position, double* field, int count)
{
    for (int i = 0; i < count; ++i)
        ByteOrder::LongReal(position + 8 * i, field + i);
}

void Shorts(int position, int16_t* field, int count)
{
    for (int i = 0; i < count; ++i)
        ByteOrder::Short(position + 2 * i, field + i);
}

void SingleBytes(int position, uint8_t* field, int count)
{
    for (int i = 0; i < count; ++i)
        ByteOrder::Byte(position + i, field + i);
}

// Runs the accessor set that Select installed over every stored field in ascending order.
void Fields(AmplSettingsBlock& b)
{
    ByteOrder::Bytes(0, b.tag, 8);
    Reals(8, b.reals1, 24);
    ByteOrder::Bytes(200, b.raw1, 8);
    Shorts(208, b.shorts1, 9);
    SingleBytes(226, b.bytes1, 24);
    SingleBytes(251, b.bytes2, 13);
    Reals(264, b.reals2, 2);
    SingleBytes(280, b.bytes3, 4);
    SingleBytes(285, b.bytes4, 10);
    Reals(296, b.reals3, 6);
    ByteOrder::Bytes(344, b.raw2, 16);
    Reals(360, &b.real4, 1);
    SingleBytes(368, b.bytes5, 4);
    Shorts(372, &b.short2, 1);
    Reals(376, b.reals5, 3);
}

} // namespace

void WriteAmplSettings(uint8_t* stream, const AmplSettingsBlock* block)
{
    if (!block || !stream)
        return;
    AmplSettingsBlock copy = *block;
    for (int i = 0; i < kAmplSettingsStoredBytes; ++i)
        stream[i] = 0;   // the reserved bytes go out as 0
    ByteOrder::Select(stream, ByteOrder::kWriteNative);
    Fields(copy);
    ByteOrder::Reset();
}

void ReadAmplSettings(const uint8_t* stream, AmplSettingsBlock* block, bool swapped)
{
    if (!block || !stream)
        return;
    AmplSettingsBlock& b = *block;
    ByteOrder::Select(const_cast<uint8_t*>(stream), swapped ? ByteOrder::kReadSwapped : ByteOrder::kReadNative);
    Fields(b);
    ByteOrder::Reset();
    b.reserved1 = b.reserved2 = b.reserved3 = 0;
    b.reserved4[0] = b.reserved4[1] = 0;
    for (int position : kBooleans)
        b.ByteAt(position) = b.ByteAt(position) != 0 ? 1 : 0;

    if (b.ByteAt(371) == 0)
        b.memoryOnly[0] = b.memoryOnly[1] = 0;
    if (b.RealAt(336) == 0)
        b.RealAt(336) = b.ByteAt(292) != 0 ? 0.01 : 0.1;
    if (b.RealAt(376) == 0)
        b.RealAt(376) = b.RealAt(96);
    // Older files kept this value in nano-units.
    if (static_cast<int8_t>(b.ByteAt(237)) == 2 && std::fabs(b.RealAt(144)) > 1e-6)
        b.RealAt(144) *= 1e-9;
}

} // namespace Boards
