// The series' scan-parameter block: 96 bytes holding floats in place of the in-memory
// doubles. Tag, mode, origins and starts are always there; the rest depends on the mode.
#include "trees/RecordingRecords.h"

#include <QtEndian>

#include <cstring>
#include <initializer_list>

namespace SeriesRecord {
namespace {

using Puls::ScanParams;

// Float covers the doubles that are stored as 4-byte floats. The other four kinds each stand for
// one fixed member of ScanParams, which MapFields names itself, so their value pointer stays null.
enum class Kind { Float, Alternate, Axis, MatrixX, MatrixY };

struct FieldAt {
    int offset;
    Kind kind;
    double ScanParams::*value;   // for Float
};

// Bytes 0 to 3 and byte 5 have no entry in these tables, because MapScanParams moves the tag and
// the mode itself.
constexpr FieldAt kAlternate{4, Kind::Alternate, nullptr};
constexpr FieldAt kAxis{6, Kind::Axis, nullptr};
constexpr FieldAt kMatrixX{72, Kind::MatrixX, nullptr};
constexpr FieldAt kMatrixY{74, Kind::MatrixY, nullptr};
constexpr FieldAt F(int offset, double ScanParams::*value) { return {offset, Kind::Float, value}; }

const FieldAt kCommon[] = {
    F(8, &ScanParams::XOrigin), F(12, &ScanParams::YOrigin), F(16, &ScanParams::ZOrigin),
    F(60, &ScanParams::XStart), F(64, &ScanParams::YStart), F(68, &ScanParams::ZStart),
};

// The list only refers to its elements and does not own them. An entry must therefore be
// initialised in place with static storage, as in ModeTable; one built inside a function and
// returned by value would refer to an array that is gone.
struct ModeFields {
    int mode;
    std::initializer_list<FieldAt> fields;
};

const ModeFields& EmptyMode()
{
    static const ModeFields none{-1, {}};
    return none;
}

// Block offsets are reused between modes: byte 40 starts StopLevel in mode 1, ScanInterval in mode
// 3 and CalibInterval in mode 10. The result is never null, so MapScanParams dereferences it
// unchecked.
const ModeFields* ModeTable(int mode)
{
    static const ModeFields kModes[] = {
        {1, {kAxis, F(28, &ScanParams::ScanSpeed), F(32, &ScanParams::Amplitude),
             F(36, &ScanParams::Frequency), F(40, &ScanParams::StopLevel)}},
        {2, {kAxis, F(20, &ScanParams::XSlope), F(28, &ScanParams::ScanSpeed),
             F(32, &ScanParams::Amplitude), F(36, &ScanParams::Frequency)}},
        {3, {kAlternate, kAxis, F(20, &ScanParams::XSlope), F(24, &ScanParams::YSlope),
             F(28, &ScanParams::ScanSpeed), F(32, &ScanParams::Amplitude),
             F(36, &ScanParams::Frequency), F(40, &ScanParams::ScanInterval),
             F(44, &ScanParams::YIncrement3D)}},
        {4, {kAlternate, F(20, &ScanParams::XSlope), F(24, &ScanParams::YSlope),
             F(28, &ScanParams::ScanSpeed), kMatrixX, kMatrixY}},
        {5, {F(20, &ScanParams::XSlope), F(24, &ScanParams::YSlope),
             F(32, &ScanParams::HpglScaling), F(36, &ScanParams::MinIncrement)}},
        {6, {kAlternate, kAxis, F(28, &ScanParams::ScanSpeed), F(32, &ScanParams::Amplitude),
             F(36, &ScanParams::Frequency), F(40, &ScanParams::BreakAfterDelta),
             F(44, &ScanParams::YIncrement3D), F(48, &ScanParams::PullUpDistance),
             F(52, &ScanParams::PiezoStepSize), F(56, &ScanParams::MeasureInterval)}},
        {7, {kAlternate, F(28, &ScanParams::ScanSpeed), F(32, &ScanParams::Amplitude),
             F(36, &ScanParams::Frequency), F(40, &ScanParams::BreakAfterDelta),
             F(44, &ScanParams::YIncrement3D), F(48, &ScanParams::PullUpDistance),
             F(52, &ScanParams::PiezoStepSize), F(56, &ScanParams::MeasureInterval), kMatrixX,
             kMatrixY}},
        {9, {kAxis, F(28, &ScanParams::ScanSpeed), F(32, &ScanParams::Amplitude),
             F(36, &ScanParams::Frequency)}},
        {10, {kAxis, F(32, &ScanParams::Amplitude), F(36, &ScanParams::Frequency),
              F(40, &ScanParams::CalibInterval), F(44, &ScanParams::CalibDistance)}},
        {12, {kAlternate, kAxis, F(20, &ScanParams::XSlope), F(24, &ScanParams::YSlope),
              F(32, &ScanParams::Amplitude), F(36, &ScanParams::Frequency),
              F(40, &ScanParams::ScanInterval), F(44, &ScanParams::YIncrement3D)}},
        {13, {kAlternate, F(20, &ScanParams::XSlope), F(24, &ScanParams::YSlope), kMatrixX,
              kMatrixY}},
    };
    // 14 and 15 are the fast forms of 6 and 7 and store the same fields.
    const int look = mode == 14 ? 6 : mode == 15 ? 7 : mode;
    // Modes without a row, such as 0, 8 or 11, end at the empty entry, and only the tag, mode,
    // origins and starts of their blocks are carried over.
    for (const ModeFields& m : kModes)
        if (m.mode == look)
            return &m;
    return &EmptyMode();
}

// The accessors: native little-endian or byte-swapped.
struct Reader {
    const uint8_t* block;
    bool swapped;
    uint16_t u16(int at) const
    {
        // The little-endian load gives the same number on any host, and the swap then turns it
        // round for a foreign block: bytes 01 02 load as 0x0201 and become 0x0102 when swapped.
        const uint16_t v = qFromLittleEndian<quint16>(block + at);
        return swapped ? qbswap(v) : v;
    }
    float f32(int at) const
    {
        // The swap is done on the integer form, before the bits become a float, since a reversed
        // pattern need not be a meaningful float value.
        quint32 v = qFromLittleEndian<quint32>(block + at);
        if (swapped)
            v = qbswap(v);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
};

// One table drives both directions: with a Reader the fields go from the block to p, with a null
// one from p to out, which must then be valid. Adding a field to a mode's row thus covers reading
// and writing together.
void MapFields(std::initializer_list<FieldAt> fields, ScanParams& p, const Reader* in, uint8_t* out)
{
    for (const FieldAt& f : fields) {
        switch (f.kind) {
        case Kind::Float:
            if (in) {
                p.*f.value = in->f32(f.offset);
            } else {
                // Narrowing to float loses digits, so a double such as 0.1 reads back as about
                // 0.10000000149.
                const float v = float(p.*f.value);
                quint32 bits;
                std::memcpy(&bits, &v, 4);
                qToLittleEndian<quint32>(bits, out + f.offset);
            }
            break;
        case Kind::Alternate:
            if (in) p.ScanAlternate = in->block[f.offset]; else out[f.offset] = p.ScanAlternate;
            break;
        case Kind::Axis:
            if (in) p.ScanAxis = in->block[f.offset]; else out[f.offset] = p.ScanAxis;
            break;
        case Kind::MatrixX:
            if (in) p.MatrixXIndex = int16_t(in->u16(f.offset));
            else qToLittleEndian<qint16>(p.MatrixXIndex, out + f.offset);
            break;
        case Kind::MatrixY:
            if (in) p.MatrixYIndex = int16_t(in->u16(f.offset));
            else qToLittleEndian<qint16>(p.MatrixYIndex, out + f.offset);
            break;
        }
    }
}

void MapScanParams(ScanParams& p, bool clear, const Reader* in, uint8_t* out)
{
    // On reading, fields that the mode does not store must end up zero instead of keeping values
    // from an earlier block. A writer passes false, or its values would be wiped before they are
    // stored.
    if (clear)
        p = ScanParams{};
    if (in) {
        std::memcpy(p.ScanTag, in->block, 4);
        p.ScanMode = in->block[5];
    } else {
        std::memcpy(out, p.ScanTag, 4);
        out[5] = p.ScanMode;
    }
    // The mode has to be in p before the ModeTable lookup below, which is why it is moved first.
    // The common entries are listed singly, so a seventh one in kCommon must be added here too.
    MapFields({kCommon[0], kCommon[1], kCommon[2], kCommon[3], kCommon[4], kCommon[5]}, p, in, out);
    MapFields(ModeTable(p.ScanMode)->fields, p, in, out);
}

bool g_initialized = false;

} // namespace

void InitModule()
{
    if (g_initialized)
        return;
    g_initialized = true;
}

void ReadScanParams(const uint8_t* block, ScanParams& params, bool swapped)
{
    const Reader in{block, swapped};
    MapScanParams(params, true, &in, nullptr);
}

void WriteScanParams(const ScanParams& params, uint8_t* block)
{
    // Bytes that the mode does not use are stored as zero; in mode 9 these include 20 to 27 and 40
    // to 59.
    std::memset(block, 0, Puls::kScanBlockSize);
    // The shared mapper takes a non-const reference because it also reads, hence the copy.
    ScanParams copy = params;
    MapScanParams(copy, false, nullptr, block);
}

} // namespace SeriesRecord
