#pragma once
// Reader of Igor binary wave files (versions 2 and 5, either byte order) holding one real
// wave of 16-bit integers, floats or doubles: enough to import a trace or a template.
#include <cstdint>

class QIODevice;

namespace Igor {

// Result codes of ReadBinaryWave.
enum : int32_t {
    kOk = 0,
    kUnknownVersion = -1,  // also a negative point count
    kUnknownType = -2,     // the kind asked for is not 0, 1 or 2
    kNotFloat = -3,        // the file's number type is not the one of the kind asked for
    kBadArguments = -4,
    kReadError = -5,       // the file ends inside the headers or the data
    kChecksumError = -6,   // the headers are corrupt
    kBadHeader = -7,       // impossible sizes or point counts
};

// The stored layouts: each file starts with a binary header, then the wave header, then the
// wave's data. Offsets of the fields that the reader uses.
namespace V2 {
constexpr int32_t kBinHeaderSize = 16;      // version, wfmSize, noteSize, pictSize, checksum
constexpr int32_t kWfmSize = 2;
constexpr int32_t kWaveHeaderSize = 110;    // up to the data
constexpr int32_t kType = 0;                // within the wave header
constexpr int32_t kNpnts = 42;
}
namespace V5 {
constexpr int32_t kBinHeaderSize = 64;
constexpr int32_t kWfmSize = 4;
constexpr int32_t kWaveHeaderSize = 320;
constexpr int32_t kNpnts = 12;
constexpr int32_t kType = 16;
}
static_assert(V2::kBinHeaderSize + V2::kWaveHeaderSize == 126, "version 2 header layout");
static_assert(V5::kBinHeaderSize + V5::kWaveHeaderSize == 384, "version 5 header layout");

// Number types of a wave.
enum : int16_t {
    kText = 0x00,
    kComplex = 0x01,
    kFloat32 = 0x02,
    kFloat64 = 0x04,
    kInt8 = 0x08,
    kInt16 = 0x10,
    kInt32 = 0x20,
    kUnsigned = 0x40,
};

// Data kinds of the reader and writer: 16-bit integers, floats, doubles.
enum : int32_t { kKindInt16 = 0, kKindFloat = 1, kKindDouble = 2 };
// Igor number type and bytes per point of a kind; false for an unknown kind.
bool WaveType(int32_t kind, bool complex, int16_t& type, int32_t& bytes);

// Reads at most capacity points of a real wave of the given kind from the open file into
// buffer (capacity x the kind's bytes) and sets count to the points read. The headers'
// checksum and sizes are checked before any data is read.
int32_t ReadBinaryWave(QIODevice* file, void* buffer, int32_t kind, int32_t capacity,
                       int32_t& count);

} // namespace Igor
