#pragma once
// Writers of Igor binary wave files. Version 2 (little-endian, names of 18 characters, units
// of 4): the waves of the Igor export, written new or grown by appending points. Version 5
// (names of 31 characters, long units, either byte order): the single-trace export. Also the
// rules the Igor text files need: legal wave names and the path command. The reader beside
// it (trees/IgorWave.h) reads what these write.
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

// Offsets of the version 2 fields, counted from the start of the file.
namespace V2Out {
constexpr int32_t kChecksum = 14;
constexpr int32_t kType = 16;
constexpr int32_t kName = 22;             // 20 bytes, at most 18 characters
constexpr int32_t kNameChars = 18;
constexpr int32_t kDataUnits = 50;        // 4 characters
constexpr int32_t kXUnits = 54;           // 4 characters
constexpr int32_t kNpnts = 58;
constexpr int32_t kHsA = 64;
constexpr int32_t kData = 126;
constexpr int32_t kBlock = 142;           // the checksummed block: headers and 16 data bytes
constexpr int32_t kPadding = 16;
} // namespace V2Out

// The file name with ".ibw" appended unless it ends so already.
QByteArray AddExtension(const QByteArray& name);
// A legal wave name: a letter first ("W" put before a digit, any other first character
// replaced by it, "Undefined" for nothing), then letters, digits and '_', filled up with 'x'
// to 4 characters, at most 31.
QByteArray LegalWaveName(const QByteArray& text);
// "X NewPath /O/M="Select Data File Folder:" <pathName> "<folder>"". With windows the drive's
// colon stays and every other separator is a doubled backslash; otherwise each separator
// becomes '/' with slash, else ':'.
QByteArray NewPathCommand(const QByteArray& pathName, const QByteArray& folder, bool windows, bool slash);

// Writes count points of the source kind (trees/IgorWave.h: kKindInt16, kKindFloat,
// kKindDouble) as a version 2 wave of the target kind, converting where they differ. The
// wave name keeps 18 characters and the units 4. An empty path names the file after the wave.
// With append the points are added to the end of a file this writer made with the same kind;
// its name, units and X step stay. An unknown kind or fewer than 16 data bytes are refused
// with a message and touch no file.
bool WriteBinaryWave(const void* samples, int32_t count, int32_t sourceKind, int32_t targetKind, double xInterval,
                     const QByteArray& xUnit, const QByteArray& yUnit, const QByteArray& waveName,
                     const QString& path, bool append);
// Writes count samples as a wave; little-endian for Windows, big-endian for MacOS. False when
// the file cannot be written whole.
bool WriteTraceWave(const float* samples, int32_t count, double xInterval, const QByteArray& xUnit,
                    const QByteArray& yUnit, const QByteArray& waveName, const QString& path, bool windows);

} // namespace Igor
