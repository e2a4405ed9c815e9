// Readers, writers and defaults of the recording tree's five records. Fields go in the stored
// order; fillers are written as zeros and skipped on reading.
#include "trees/RecordingRecords.h"

#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordPacker.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QFileDevice>

#include <cstddef>
#include <cstring>

#include <cmath>

namespace Puls {

// Clears the whole field before copying, so no tail of a longer earlier text reaches the file. At
// most size - 1 bytes are copied, which keeps the last byte as terminator: a 40-character text in
// a 32-byte field keeps its first 31.
void SetField(char* field, int size, const QByteArray& text)
{
    if (!field || size <= 0)
        return;
    std::memset(field, 0, size_t(size));
    std::memcpy(field, text.constData(), size_t(qMin(size - 1, text.size())));
}

// The search for the terminator is bounded by the field, so a field filled to its last byte
// without a zero gives all `size` bytes instead of reading on into the next field.
QByteArray FieldText(const char* field, int size)
{
    if (!field || size <= 0)
        return QByteArray();
    const void* zero = std::memchr(field, 0, size_t(size));
    return QByteArray(field, zero ? int(static_cast<const char*>(zero) - field) : size);
}

// Cut to 31 characters, which with the terminator fill the 32-byte ProgramVersion field of the
// root record.
QByteArray ProgramVersionText()
{
    return QCoreApplication::applicationVersion().toLatin1().left(31);
}


double RailOf(const TraceRec& t)
{
    if (t.DataFormat != 0 || t.AdcMode != 1 || !(t.DataFactor > 0.0))
        return HUGE_VAL;
    return 32760.0 * t.DataFactor;
}

} // namespace Puls

namespace {

using namespace Puls;

// Source of the zeros that Filler and the series writer send to a stream. It is as long as the
// amplifier block, so a filler written to a QDataStream must not be longer than kStoredAmplBlock.
const char kZeros[kStoredAmplBlock] = {};

// Raw byte fields and skipped or zeroed spans.
void Raw(QDataStream& s, char* field, int n, bool write)
{
    if (write)
        s.writeRawData(field, n);
    else
        s.readRawData(field, n);
}
void Raw(QDataStream& s, uint8_t* field, int n, bool write) { Raw(s, reinterpret_cast<char*>(field), n, write); }
void Filler(QDataStream& s, int n, bool write)
{
    if (write)
        s.writeRawData(kZeros, n);
    else
        s.skipRawData(n);
}
// The direction flag lets one Map function describe a record for reading and for writing. `v` is a
// non-const reference for the reading side; writing leaves it unchanged.
template <typename T> void Num(QDataStream& s, T& v, bool write)
{
    if (write)
        s << v;
    else
        s >> v;
}
// The same fields decoded from a record read as one block (reading only).
void Raw(RecordCursor& s, char* field, int n, bool) { s.readRawData(field, n); }
// With a cursor the type of `s` sets the direction and the flag is ignored: passing true would
// still read.
void Filler(RecordCursor& s, int n, bool) { s.skipRawData(n); }
template <typename T> void Num(RecordCursor& s, T& v, bool) { s >> v; }
// The same fields packed into a record block (writing only).
void Raw(RecordPacker& s, char* field, int n, bool) { s.writeRawData(field, n); }
// The zeros have to be written out, because the block in WritePacked starts uninitialised and
// skipped bytes would carry arbitrary memory into the file.
void Filler(RecordPacker& s, int n, bool) { s.writeZeros(n); }
template <typename T> void Num(RecordPacker& s, T& v, bool) { s << v; }
// Writes a record that `pack` encodes into one block: the records of every recorded sweep
// reach the tree's file as a few blocks rather than hundreds of fields.
template <int Size, class Pack> bool WritePacked(TreeLevel& level, Pack pack)
{
    char block[Size];
    RecordPacker p(block, Size);
    pack(p);
    // atEnd is tested before the stream is touched: a field list that is shorter or longer than
    // Size writes nothing, rather than shifting all records behind it.
    return p.atEnd() && level.stream()->writeRawData(block, Size) == Size;
}
// A stored record copied into memory in 16-byte steps: a copy of constant size is otherwise
// compiled as a string move, which is several times slower for a few hundred bytes.
template <int Size> void CopyStored(void* to, const char* from)
{
    // With a size such as 296 the last step would start at 288 and run 8 bytes past both the
    // source and the record.
    static_assert(Size % 16 == 0, "whole steps");
    char* out = static_cast<char*>(to);
    for (int i = 0; i < Size; i += 16) {
        char step[16];
        std::memcpy(step, from + i, 16);
        std::memcpy(out + i, step, 16);
    }
}
// Name and unit take 32 + 8 = 40 bytes per descriptor and alternate in the file, so two
// descriptors make 80 bytes.
template <class S> void Descr(S& s, Descriptor* d, int n, bool write)
{
    for (int i = 0; i < n; ++i) {
        Raw(s, d[i].Name, 32, write);
        Raw(s, d[i].Unit, 8, write);
    }
}
// Handles the elements from `from` up to but not including `to`, so that an array stored in two
// places can be mapped in two calls. The array's own length also ends the loop.
template <class S, typename T, int N> void Nums(S& s, T (&a)[N], int from, int to, bool write)
{
    for (int i = from; i < to && i < N; ++i)
        Num(s, a[i], write);
}

// Takes the version that the root record left in the tree, so the root has to be read before any
// series or sweep. A tree of another class counts as current.
int32_t FileVersionOf(TreeLevel* level)
{
    const PulsTree* tree = qobject_cast<const PulsTree*>(level->tree());
    return tree ? tree->fileVersion : kVersion;
}

} // namespace

// ---- root ----

PulsRootLevel::PulsRootLevel(Tree* tree)
    : TreeLevel(tree, 0, int32_t(sizeof(RootRec)), kRootDiskSize, "Root")
{
}

bool PulsRootLevel::readRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    QDataStream& s = *stream();
    RootRec* r = root(node);
    s >> r->Version >> r->Mark;
    // The version decides how the series and sweeps behind it are read.
    if (r->Version != kVersion && r->Version != kOldVersion) {
        const QFileDevice* file = tree()->openFile();
        tree()->report(QStringLiteral("Tree version mismatch: %1, expected %2 (%3)")
                           .arg(r->Version).arg(kVersion)
                           .arg(file ? file->fileName() : QString()));
        return false;
    }
    // Kept for FileVersionOf, by which the series and sweep readers choose their record size. It
    // is set after the check above, so a rejected version does not reach the tree.
    if (PulsTree* t = qobject_cast<PulsTree*>(tree()))
        t->fileVersion = r->Version;
    // An accepted root starts a new file, so the trace levels forget the largest size and the
    // interleave state of the previous one before any trace is read.
    for (int i = 0; i < tree()->levelCount(); ++i) {
        if (auto* traces = qobject_cast<TraceLevel*>(tree()->level(i)))
            traces->startFile();
    }
    Raw(s, r->ProgramVersion, 32, false);
    Raw(s, r->RootText, 80, false);
    Raw(s, r->Comment, 400, false);
    // The trailing word is held by the level, not by RootRec, but it has to be read at its stored
    // place between MaxSamplePoints and RootFeatures.
    s >> r->StartTime >> r->MaxSamplePoints >> trailingWord >> r->RootFeatures;
    Filler(s, 6, false);
    for (int16_t& e : r->SlotTcEnumerator)
        s >> e;
    Raw(s, r->SlotTcKind, 32, false);
    return endRecord(kRootDiskSize);
}

// Stamps the current file version and the running program's version instead of those in the
// record, which stays unchanged in memory. A tree read in the old version therefore goes out as a
// current one, which matches the series and sweep writers: they know the current layout alone.
bool PulsRootLevel::writeRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    QDataStream& s = *stream();
    RootRec* r = root(node);
    char programVersion[32];
    SetField(programVersion, ProgramVersionText());
    s << kVersion << r->Mark;
    Raw(s, programVersion, 32, true);
    Raw(s, r->RootText, 80, true);
    Raw(s, r->Comment, 400, true);
    s << r->StartTime << r->MaxSamplePoints << trailingWord << r->RootFeatures;
    Filler(s, 6, true);
    for (int16_t e : r->SlotTcEnumerator)
        s << e;
    Raw(s, r->SlotTcKind, 32, true);
    lastWritten = node;
    return endRecord(kRootDiskSize);
}

void PulsRootLevel::initRecord(TreeNode node)
{
    if (!node)
        return;
    std::memset(node, 0, sizeof(RootRec));
    RootRec* r = root(node);
    r->Version = kVersion;
    SetField(r->ProgramVersion, ProgramVersionText());
    // Seconds since the Unix epoch with the milliseconds as fraction: 1500 ms are stored as 1.5.
    r->StartTime = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    r->MaxSamplePoints = Settings::values().maxSamplePoints;
    r->RootFeatures = 7;
}

// ---- group ----

GroupLevel::GroupLevel(Tree* tree)
    : TreeLevel(tree, 1, int32_t(sizeof(GroupRec)), kGroupDiskSize, "Group")
{
}

namespace {
// One field list serves both directions: GroupLevel passes a RecordCursor to read and a
// RecordPacker to write. Order and field widths are the file format, so a change here alters
// reader and writer together and makes existing files unreadable.
template <class S> void MapGroup(S& s, TreeLevel& level, GroupRec* g, bool w)
{
    Num(s, g->Mark, w);
    Raw(s, g->Label, 32, w);
    Raw(s, g->Comment, 80, w);
    Num(s, g->ExpNumber, w);
    Num(s, g->GroupCount, w);
    Num(s, level.trailingWord, w);
    Num(s, g->MatrixWidth, w);
    Num(s, g->MatrixHeight, w);
}
} // namespace

bool GroupLevel::readRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    const char* block = readBlock(kGroupDiskSize);
    if (!block)
        return false;
    RecordCursor c(block, kGroupDiskSize);
    MapGroup(c, *this, group(node), false);
    // Both tests matter: atEnd ties the field list to the record size, and endRecord closes the
    // record at the level.
    return c.atEnd() && endRecord(kGroupDiskSize);
}

// The conditions run in order: nothing is packed unless beginRecord succeeds, and lastWritten
// keeps the earlier node when the block cannot be written.
bool GroupLevel::writeRecord(TreeNode node)
{
    if (!beginRecord()
        || !WritePacked<kGroupDiskSize>(*this, [&](RecordPacker& p) { MapGroup(p, *this, group(node), true); }))
        return false;
    lastWritten = node;
    return endRecord(kGroupDiskSize);
}

void GroupLevel::initRecord(TreeNode node)
{
    // A record the level already reports as zero is not cleared a second time.
    if (node && !recordIsZero())
        std::memset(node, 0, sizeof(GroupRec));
}

// ---- series ----

SeriesLevel::SeriesLevel(Tree* tree)
    : TreeLevel(tree, 2, int32_t(sizeof(SeriesRec)), kSeriesDiskSize, "Series")
{
    // The old layout ends before user parameter descriptors 2 to 9, which makes it 8 x 40 = 320
    // bytes shorter.
    addRecordSize(kSeriesOldDiskSize);
}

namespace {
// Everything up to the amplifier block at 472, and from 872 to the scan block at 1312.
template <class S> void MapSeriesHead(S& s, TreeLevel& level, SeriesRec* r, bool w)
{
    Num(s, r->Mark, w);
    Raw(s, r->Label, 32, w);
    Raw(s, r->Comment, 80, w);
    Num(s, r->SeriesCount, w);
    Num(s, r->NumberSweeps, w);
    Num(s, r->AmplStateFlag, w);
    Num(s, r->AmplStateSeries, w);
    Num(s, r->MethodIndex, w);
    Num(s, r->Time, w);
    Num(s, r->SeriesParam, w);
    Descr(s, r->UserParamDescr, 2, w);
    Filler(s, 80, w);
    Raw(s, r->MethodName, 32, w);
    // The eight auxiliary values are stored in two halves. Values 4 to 7 follow in
    // MapSeriesMiddle, between the descriptors of the first and of the second half.
    Nums(s, r->AuxValue, 0, 4, w);
    // The lock-in block lives in the amplifier-state tree; older files still carry it here,
    // and it is read so that their conversion can move it there.
    if (w)
        Filler(s, 96, true);
    else
        s.readRawData(reinterpret_cast<char*>(r->LockInBlock), 96);
}
// Covers 80 + 160 + 4 + 4 + 32 + 160 = 440 bytes, which leads from 872 to the scan block at 1312.
// A field added here would move that block and everything behind it.
template <class S> void MapSeriesMiddle(S& s, TreeLevel& level, SeriesRec* r, bool w)
{
    Raw(s, r->UserName, 80, w);
    Descr(s, r->AuxDescr, 4, w);
    Filler(s, 4, w);
    Num(s, level.trailingWord, w);
    Nums(s, r->AuxValue, 4, 8, w);
    Descr(s, r->AuxDescr + 4, 4, w);
}
} // namespace

bool SeriesLevel::readRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    // The version decides the stored size; anything else is not a series this reader knows.
    const int32_t version = FileVersionOf(this);
    const int64_t size = version == kVersion      ? kSeriesDiskSize
                         : version == kOldVersion ? kSeriesOldDiskSize
                                                  : -1;
    const char* stored = size > 0 ? readBlock(size) : nullptr;
    if (!stored)
        return false;
    RecordCursor c(stored, size);
    SeriesRec* r = series(node);
    MapSeriesHead(c, *this, r, false);
    // The flag was read by MapSeriesHead just before. Both branches move on by kStoredAmplBlock,
    // so the middle part starts at 872 either way. The raw bytes are kept even after a conversion,
    // because writeRecord puts them back as they were.
    if (r->AmplStateFlag > 0) {
        c.readRawData(reinterpret_cast<char*>(r->StoredAmplBlock), kStoredAmplBlock);
        if (PulsTree::links().convertStoredAmplState)
            PulsTree::links().convertStoredAmplState(r->StoredAmplBlock, r->AmplState);
    } else {
        c.skipRawData(kStoredAmplBlock);
    }
    MapSeriesMiddle(c, *this, r, false);
    uint8_t block[kScanBlockSize];
    c.readRawData(reinterpret_cast<char*>(block), kScanBlockSize);
    SeriesRecord::ReadScanParams(block, r->Scan, false);
    // An old file holds no descriptors 2 to 9; they are left as they are in the record and the
    // tree is marked as converted.
    if (version == kVersion)
        Descr(c, r->UserParamDescr + 2, 8, false);
    else
        tree()->converted = 1;
    return c.atEnd() && endRecord(size);
}

// Writes the current layout whatever version was read, and goes to the stream field by field
// instead of through WritePacked. The decoded AmplState is not encoded here: a change made to it
// alone does not reach the file through this record.
bool SeriesLevel::writeRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    QDataStream& s = *stream();
    SeriesRec* r = series(node);
    MapSeriesHead(*stream(), *this, r, true);
    // The stored block is carried unchanged, so that the flag never claims a state that the
    // file does not hold.
    s.writeRawData(r->AmplStateFlag > 0 ? reinterpret_cast<const char*>(r->StoredAmplBlock) : kZeros,
                   kStoredAmplBlock);
    MapSeriesMiddle(*stream(), *this, r, true);
    uint8_t block[kScanBlockSize];
    SeriesRecord::WriteScanParams(r->Scan, block);
    s.writeRawData(reinterpret_cast<const char*>(block), kScanBlockSize);
    Descr(s, r->UserParamDescr + 2, 8, true);
    lastWritten = node;
    return endRecord(kSeriesDiskSize);
}

void SeriesLevel::initRecord(TreeNode node)
{
    if (!node)
        return;
    if (!recordIsZero())
        std::memset(node, 0, sizeof(SeriesRec));
    // Set after the clear, which would otherwise wipe it.
    series(node)->NumberSweeps = 1;
}

// ---- sweep ----

SweepLevel::SweepLevel(Tree* tree)
    : TreeLevel(tree, 3, int32_t(sizeof(SweepRec)), kSweepDiskSize, "Sweep")
{
    // The old sweep record is 288 bytes long and lacks user values 2 to 9; the current one adds
    // these 8 x 8 = 64 bytes at its end.
    addRecordSize(kSweepOldDiskSize);
    // Makes the level leave the record uncleared before a read, so readRecord has to set every
    // byte of SweepRec, padding included; otherwise values of earlier use would remain.
    setReaderFillsRecord(true);
}

namespace {
// Covers the 288 bytes that both layouts share; user values 2 to 9 are handled by the callers. It
// serves the writer and the big-endian reader, while little-endian reading uses the fixed offsets
// of DecodeSweep. A change to the stored order has to be made in both.
template <class S> void MapSweep(S& s, TreeLevel& level, SweepRec* r, bool w)
{
    Num(s, r->Mark, w);
    Raw(s, r->Label, 32, w);
    Num(s, r->SweepWord, w);
    Num(s, r->StimCount, w);
    Num(s, r->SweepCount, w);
    Num(s, r->Time, w);
    Num(s, r->Timer, w);
    Nums(s, r->UserValue, 0, 2, w);
    Num(s, r->PipettePressure, w);
    Num(s, r->RmsNoise, w);
    Num(s, r->Temperature, w);
    Num(s, r->SweepInt1, w);
    Num(s, r->SweepInt2, w);
    Num(s, r->DigitalIn, w);
    Num(s, r->SweepShort, w);
    Num(s, r->DigitalOut, w);
    // The three 16-bit fields before this end at 118, and 38 filler bytes lead to 156, where
    // DecodeSweep picks up the trailing word.
    Filler(s, 2 + 32 + 4, w);
    Num(s, level.trailingWord, w);
    Nums(s, r->SweepValues, 0, 16, w);
}
// What MapSweep reads into a cleared record, in runs of bytes that lie alike in the file and in
// memory (little-endian only): the user values 2 to 9 of the current layout come last in the file.
void DecodeSweep(const char* b, SweepRec* r, bool current, int32_t& trailing)
{
    // The copies below span several fields or clear up to the record's end, so they depend on
    // these positions in memory. If a member is moved, the build stops here instead of sweeps
    // being decoded wrongly.
    static_assert(offsetof(SweepRec, SweepWord) == 36 && offsetof(SweepRec, Time) == 48
                      && offsetof(SweepRec, UserValue) == 64 && offsetof(SweepRec, SweepValues) == 160
                      && offsetof(SweepRec, Temperature) == 288,
                  "the runs copied below");
    char* m = reinterpret_cast<char*>(r);
    std::memcpy(m, b, 80);   // mark, label, the three counts, times, user values 0 and 1
    // An old block ends at 288, so copying from there would read past it. The eight values are
    // zeroed instead, since the record may hold anything before.
    if (current)
        std::memcpy(&r->UserValue[2], b + 288, 8 * sizeof(double));
    else
        std::memset(&r->UserValue[2], 0, 8 * sizeof(double));
    std::memcpy(&r->PipettePressure, b + 80, 8);
    std::memcpy(&r->RmsNoise, b + 88, 8);
    std::memcpy(r->SweepValues, b + 160, sizeof r->SweepValues);
    // Clears everything from Temperature to the end of the record, padding included. It has to
    // come before the copies below, whose targets lie in this range.
    std::memset(m + offsetof(SweepRec, Temperature), 0, sizeof(SweepRec) - offsetof(SweepRec, Temperature));
    std::memcpy(&r->Temperature, b + 96, 8);
    std::memcpy(&r->SweepInt1, b + 104, 4);
    std::memcpy(&r->SweepInt2, b + 108, 4);
    std::memcpy(&r->DigitalIn, b + 112, 2);
    std::memcpy(&r->SweepShort, b + 114, 2);
    std::memcpy(&r->DigitalOut, b + 116, 2);
    std::memcpy(&trailing, b + 156, 4);
}
} // namespace

bool SweepLevel::readRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    const int32_t version = FileVersionOf(this);
    const int64_t size = version == kVersion      ? kSweepDiskSize
                         : version == kOldVersion ? kSweepOldDiskSize
                                                  : -1;
    const char* block = size > 0 ? readBlock(size) : nullptr;
    if (!block)
        return false;
    SweepRec* r = sweep(node);
    // The record is not cleared before (the level fills it): every byte is written here.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    DecodeSweep(block, r, version == kVersion, trailingWord);
    if (version != kVersion)
        tree()->converted = 1;
    // No cursor is involved, so there is no atEnd to test: DecodeSweep works with fixed offsets
    // inside a block whose size was chosen above.
    return endRecord(size);
#else
    // MapSweep sets neither padding nor, for an old file, user values 2 to 9, so this path clears
    // the record first.
    std::memset(r, 0, sizeof(SweepRec));
    RecordCursor c(block, size);
    MapSweep(c, *this, r, false);
    if (version == kVersion)
        Nums(c, r->UserValue, 2, 10, false);
    else
        tree()->converted = 1;
    return c.atEnd() && endRecord(size);
#endif
}

bool SweepLevel::writeRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    SweepRec* r = sweep(node);
    // User values 2 to 9 follow the shared part, at offset 288, where DecodeSweep expects them.
    // WritePacked fails if the two calls together do not fill kSweepDiskSize.
    if (!WritePacked<kSweepDiskSize>(*this, [&](RecordPacker& p) {
            MapSweep(p, *this, r, true);
            Nums(p, r->UserValue, 2, 10, true);
        }))
        return false;
    lastWritten = node;
    return endRecord(kSweepDiskSize);
}

void SweepLevel::initRecord(TreeNode node)
{
    if (node && !recordIsZero())
        std::memset(node, 0, sizeof(SweepRec));
}

// ---- trace ----

TraceLevel::TraceLevel(Tree* tree)
    : TreeLevel(tree, 4, int32_t(sizeof(TraceRec)), kTraceDiskSize, "Trace")
{
    setReaderFillsRecord(true);
}

namespace {
// Used by the writer and by the big-endian reader. The little-endian reader copies the block
// straight onto TraceRec, so this order and these widths also have to match the record's layout in
// memory. ScaleFactor is missing here because it is not stored.
template <class S> void MapTrace(S& s, TreeLevel& level, TraceRec* r, bool w)
{
    Num(s, r->Mark, w);
    Raw(s, r->Label, 32, w);
    Num(s, r->TraceCount, w);
    Num(s, r->FileOffset, w);
    Num(s, r->DataPoints, w);
    Num(s, r->InternalSolution, w);
    Num(s, r->AverageCount, w);
    Num(s, r->LeakTraceId, w);
    Num(s, r->LeakTraces, w);
    Num(s, r->DataKind, w);
    Num(s, r->UseXStart, w);
    Num(s, r->TcKind, w);
    Num(s, r->RecordingMode, w);
    Num(s, r->AmplifierIndex, w);
    Num(s, r->DataFormat, w);
    Num(s, r->Abscissa, w);
    Num(s, r->DataFactor, w);
    Num(s, r->TimeOffset, w);
    Num(s, r->ZeroOffset, w);
    Raw(s, r->YUnit, 8, w);
    Num(s, r->XInterval, w);
    Num(s, r->XStart, w);
    Raw(s, r->XUnit, 8, w);
    Num(s, r->YRange, w);
    Num(s, r->YOffset, w);
    Num(s, r->Bandwidth, w);
    Num(s, r->PipetteResistance, w);
    Num(s, r->CellPotential, w);
    Num(s, r->SealResistance, w);
    Num(s, r->CSlow, w);
    Num(s, r->GSeries, w);
    Num(s, r->RsValue, w);
    Num(s, r->LeakComp, w);
    Num(s, r->MConductance, w);
    Num(s, r->DAChannel, w);
    Num(s, r->YRangeValid, w);
    Num(s, r->AdcMode, w);
    Num(s, r->AdcChannel, w);
    Num(s, r->YMin, w);
    Num(s, r->YMax, w);
    Num(s, r->SourceChannel, w);
    Num(s, r->ExternalSolution, w);
    Num(s, r->TraceValue1, w);
    Num(s, r->TraceValue2, w);
    Num(s, r->TraceValue4, w);
    Num(s, r->DataChecksum, w);
    // Goes to and from the level; in the copied record the same word arrives in CheckWord, and
    // readRecord moves it over.
    Num(s, level.trailingWord, w);
    Num(s, r->TraceValue3, w);
    Num(s, r->TraceInt1, w);
    Num(s, r->InterleaveSize, w);
    Num(s, r->InterleaveSkip, w);
    Num(s, r->TraceInt2, w);
    Filler(s, 80, w);
    Num(s, r->XPosition, w);
    Num(s, r->YPosition, w);
    Num(s, r->ZPosition, w);
    Num(s, r->Holding, w);
    Num(s, r->TcEnumerator, w);
    Num(s, r->XTraceId, w);
    Num(s, r->InternalSolutionValue, w);
    Num(s, r->ExternalSolutionValue, w);
    Raw(s, r->InternalSolutionName, 32, w);
    Raw(s, r->ExternalSolutionName, 32, w);
    Num(s, r->RawOffset, w);
}
} // namespace

bool TraceLevel::readRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    const char* block = readBlock(kTraceDiskSize);
    if (!block)
        return false;
    TraceRec* r = trace(node);
    // The record is not cleared before (the level fills it): every byte is written here.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // The stored part is the record's layout: one copy, then what a reading by fields leaves.
    CopyStored<kTraceDiskSize>(r, block);
    // Brings the copied record to the state that MapTrace would leave: the word belongs to the
    // level, and CheckWord and the reserved bytes are zero. Records then look the same on either
    // byte order.
    trailingWord = r->CheckWord;
    r->CheckWord = 0;
    std::memset(r->Reserved, 0, sizeof r->Reserved);
#else
    // Clears the stored part alone; the clear after the #endif takes care of the rest on both
    // paths.
    std::memset(r, 0, size_t(kTraceDiskSize));
    RecordCursor c(block, kTraceDiskSize);
    MapTrace(c, *this, r, false);
    if (!c.atEnd())
        return false;
#endif
    // What lies behind the stored part exists in memory only and would otherwise keep old
    // contents. ScaleFactor is not read from the file, so it is derived from DataFactor after this
    // clear.
    std::memset(reinterpret_cast<char*>(r) + kTraceDiskSize, 0, sizeof(TraceRec) - size_t(kTraceDiskSize));
    r->ScaleFactor = r->DataFactor;
    // A signal per trace would cost more than its decoding; the receivers keep a maximum.
    const qlonglong bytes = qlonglong(r->DataPoints) * SampleSizeOf(r->DataFormat);
    // Emits when a trace exceeds the largest so far: sizes of 100, 400 and 200 bytes emit 100 and
    // 400.
    if (bytes > m_largestBytes) {
        m_largestBytes = bytes;
        emit sigByteSize(bytes);
    }
    // Emitted once per file, at the first trace with a positive InterleaveSize.
    if (r->InterleaveSize > 0 && !m_interleaveSeen) {
        m_interleaveSeen = true;
        emit sigInterleave();
    }
    return endRecord(kTraceDiskSize);
}

// Called by PulsRootLevel::readRecord once the version is accepted. Without it a file with smaller
// traces than the one before would emit no size at all.
void TraceLevel::startFile()
{
    // Below zero, so that a first trace without points, 0 bytes, still emits its size.
    m_largestBytes = -1;
    m_interleaveSeen = false;
}

// Stores the first kTraceDiskSize bytes' worth of fields. ScaleFactor is dropped, and a value set
// in it that differs from DataFactor is gone after the next read.
bool TraceLevel::writeRecord(TreeNode node)
{
    if (!beginRecord()
        || !WritePacked<kTraceDiskSize>(*this, [&](RecordPacker& p) { MapTrace(p, *this, trace(node), true); }))
        return false;
    lastWritten = node;
    return endRecord(kTraceDiskSize);
}

void TraceLevel::initRecord(TreeNode node)
{
    if (!node)
        return;
    if (!recordIsZero())
        std::memset(node, 0, sizeof(TraceRec));
    // Fields not set below stay zero. With AdcMode at 0, RailOf gives HUGE_VAL for a new trace;
    // once the mode is 1, the factor of 1.0 gives 32760.
    TraceRec* r = trace(node);
    r->AverageCount = 1;
    r->DataKind = KindWritten;
    r->RecordingMode = 6;
    r->AmplifierIndex = 1;
    r->Abscissa = 1;
    r->DataFactor = 1.0;
    // Kept equal to DataFactor, as readRecord leaves it after loading.
    r->ScaleFactor = 1.0;
    // The record is zero here: one character and its terminator make each unit.
    r->YUnit[0] = 'V';
    r->XUnit[0] = 's';
    r->YRange = 1.0;
    r->Bandwidth = 1000000.0;
}
