#pragma once
// Writer of Igor binary wave files: one single-precision wave with its name, X scaling and
// units, in version 5 (the version whose wave names hold 31 characters), in the byte order of
// the target platform. The reader beside it (trees/IgorWave.h) reads what this writes.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Igor {

// Offsets of the version 5 fields the writer fills, counted from the start of the file.
namespace V5Out {
constexpr int32_t kBinHeaderSize = 64;
constexpr int32_t kWaveHeaderSize = 320;
constexpr int32_t kChecksum = 2;
constexpr int32_t kWfmSize = 4;
constexpr int32_t kDataEUnitsSize = 16;
constexpr int32_t kDimEUnitsSize = 20;   // four int32, dimension 0 first
// Within the wave header:
constexpr int32_t kCreationDate = 4;
constexpr int32_t kModDate = 8;
constexpr int32_t kNpnts = 12;
constexpr int32_t kType = 16;
constexpr int32_t kWhVersion = 26;
constexpr int32_t kName = 28;             // 32 characters, NUL-terminated
constexpr int32_t kNameSize = 32;
constexpr int32_t kNDim = 68;             // four int32
constexpr int32_t kSfA = 84;              // four doubles: delta per dimension
constexpr int32_t kSfB = 116;             // four doubles: start per dimension
constexpr int32_t kDataUnits = 148;       // 4 characters
constexpr int32_t kDimUnits = 152;        // 4 x 4 characters
} // namespace V5Out

// The file name with ".ibw" appended unless it ends so already.
QByteArray AddExtension(const QByteArray& name);
// A legal wave name: letters, digits and '_' only, starting with a letter, at most 31
// characters.
QByteArray LegalWaveName(const QByteArray& text);
// Writes count samples as a wave; little-endian for Windows, big-endian for MacOS. False when
// the file cannot be written whole.
bool WriteTraceWave(const float* samples, int32_t count, double xInterval, const QByteArray& xUnit,
                    const QByteArray& yUnit, const QByteArray& waveName, const QString& path, bool windows);

} // namespace Igor
