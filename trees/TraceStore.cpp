// The raw samples of the traces: where they lie in the data file (or the scratch file), how
// they are converted between the stored formats and floats, and their upkeep.
#include "trees/PulsTree.h"

#include "app/PState.h"
#include "settings/Settings.h"
#include "base/ArrayPrims.h"

#include <QDir>
#include <QFileDevice>
#include <QTemporaryFile>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// Stored samples are little-endian and are converted here in the machine's own order.
#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
#error "the raw sample conversions assume a little-endian machine"
#endif

using namespace Puls;

namespace {

// FileOffset is an int32 field, so no sample may lie beyond byte 2147483647. storeTrace and
// compressTrace compare in int64 against this limit before they narrow a position to int32_t.
constexpr int64_t kMaxFilePosition = std::numeric_limits<int32_t>::max();

// One scratch file serves the whole process, whatever the number of trees. It is null before
// openScratchFile and after closeScratchFile, so users of scratchFile() must test for null and for
// an open file.
QTemporaryFile* g_scratch = nullptr;

// The data formats are 0 int16, 1 int32, 2 float and 3 double. Sample, kSampleSizes and
// kConverters are all built on this numbering and have to change together.
bool IsInteger(int format) { return format == 0 || format == 1; }

// The offset added to scaled stored values.
double LoadOffset(const TraceRec* r)
{
    // RawOffset counts for integer formats alone. loadRaw clears ScaleOffset before it asks for
    // this value, so there a float trace gets offset 0 and an integer trace gets RawOffset.
    return IsInteger(r->DataFormat) ? r->ScaleOffset + r->RawOffset : r->ScaleOffset;
}

template <typename T> double Get(const void* p, int64_t i)
{
    // The copy through memcpy allows any alignment of p, which a cast to a T pointer would not.
    T v;
    std::memcpy(&v, static_cast<const char*>(p) + i * int64_t(sizeof(T)), sizeof(T));
    return double(v);
}
template <typename T> void Put(void* p, int64_t i, T v)
{
    std::memcpy(static_cast<char*>(p) + i * int64_t(sizeof(T)), &v, sizeof(T));
}

// Rounds half away from zero, like the array primitives, and saturates at the type's range
// (NaN gives 0): an out-of-range value stored as an integer must never wrap.
template <typename T> T Saturate(double v)
{
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    // 2.5 becomes 3 and -2.5 becomes -3. The limits are compared in double before the cast,
    // because casting an out-of-range double to an integer is undefined; as int16, 40000 comes out
    // as 32767.
    const double r = v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    if (r <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (r >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(r);
}

// The array primitives that convert exactly as convertSamples does (scale and offset in
// double, one rounding, integers saturated), indexed [source format][target format]. The
// missing pairs have no primitive, or only one that wraps int16 results, truncates, or
// takes an integer offset.
using Converter = void (*)(const void* source, void* target, int32_t n, double factor, double offset);
// Gives the typed primitives one common signature so that a table can hold them. Casting the
// function pointers themselves would make the call undefined.
template <typename S, typename D, void (*F)(const S*, D*, int32_t, double, double)>
void Via(const void* source, void* target, int32_t n, double factor, double offset)
{
    F(static_cast<const S*>(source), static_cast<D*>(target), n, factor, offset);
}
void FloatToInt16Limited(const float* s, int16_t* d, int32_t n, double factor, double offset)
{
    FloatToInt16Scaled(s, d, n, factor, offset, true);
}
constexpr int kSampleSizes[4] = {2, 4, 4, 8};
// A nullptr entry sends the pair through the sample loop in convertSamples. Both integer rows are
// empty, so loading int16 or int32 traces takes the loop whatever the alignment.
const Converter kConverters[4][4] = {
    {nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
    {Via<float, int16_t, FloatToInt16Limited>, Via<float, int32_t, FloatToInt32Scaled>,
     Via<float, float, ScaleOffsetFloat>, nullptr},
    {nullptr, Via<double, int32_t, DoubleToInt32Scaled>, nullptr,
     Via<double, double, ScaleOffsetDouble>},
};

// The primitives take typed pointers, for which a misaligned address is undefined behaviour. Such
// buffers go through the memcpy loop instead.
bool Aligned(const void* p, int size) { return reinterpret_cast<uintptr_t>(p) % uintptr_t(size) == 0; }

double Sample(int format, const void* p, int64_t i)
{
    switch (format) {
    case 0: return Get<int16_t>(p, i);
    case 1: return Get<int32_t>(p, i);
    case 2: return Get<float>(p, i);
    default: return Get<double>(p, i);
    }
}

// Where an interleaved trace's logical byte lies in its file.
int64_t InterleavedPosition(const TraceRec* r, int64_t logical)
{
    // A logical byte counts as if the trace were contiguous from FileOffset. With FileOffset 1000,
    // InterleaveSize 8 and InterleaveSkip 32, logical byte 1018 has rel 18, which is byte 2 of
    // block 2, so it lies at 1000 + 2 + 64 = 1066.
    const int64_t rel = logical - r->FileOffset;
    return r->FileOffset + rel % r->InterleaveSize + (rel / r->InterleaveSize) * r->InterleaveSkip;
}

// End of a trace's bytes in its file, interleaved or not.
int64_t TraceEnd(const TraceRec* r, int ss, bool interleaved)
{
    // The last block counts in full even when the trace fills it partly. With offset 1000, size 8,
    // skip 32, 2-byte samples and 10 points, the last sample is in block 9 / 4 = 2, so the end is
    // 1000 + 8 + 64 = 1072. DataPoints must be above 0.
    if (interleaved && r->InterleaveSize >= ss && ss > 0)
        return int64_t(r->FileOffset) + r->InterleaveSize
               + int64_t((r->DataPoints - 1) / (r->InterleaveSize / ss)) * r->InterleaveSkip;
    return int64_t(r->FileOffset) + int64_t(r->DataPoints) * ss;
}

// Calls f(trace) for every stored trace with samples in the data file, in tree order; series
// and sweeps without their store flag are skipped with their branch.
template <typename F> void ForStoredTraces(TreeNode root, F f)
{
    // f also receives a flag that is true for the first trace of a sweep. Group flags are not
    // tested. copyRawData and checkRawLayout walk the tree themselves because they must also reach
    // traces below unflagged series and sweeps.
    for (int32_t g = 1; g <= Tree::childCount(root); ++g) {
        TreeNode grp = Tree::childNode(root, g);
        for (int32_t s = 1; s <= Tree::childCount(grp); ++s) {
            TreeNode ser = Tree::childNode(grp, s);
            if (!Tree::nodeStoreFlag(ser))
                continue;
            for (int32_t w = 1; w <= Tree::childCount(ser); ++w) {
                TreeNode sw = Tree::childNode(ser, w);
                if (!Tree::nodeStoreFlag(sw))
                    continue;
                for (int32_t t = 1; t <= Tree::childCount(sw); ++t) {
                    TreeNode tr = Tree::childNode(sw, t);
                    if (Tree::nodeStoreFlag(tr) && trace(tr)->DataPoints > 0 && !trace(tr)->InScratchFile)
                        f(tr, t == 1);
                }
            }
        }
    }
}

} // namespace

// A null trace gives 0. storeTrace, compressTrace and copyTrace refuse a size of 0, which also
// keeps them from dividing by it.
int PulsTree::sampleSize(TreeNode t)
{
    return t ? SampleSizeOf(trace(t)->DataFormat) : 0;
}

bool PulsTree::needsDeinterleave(TreeNode t)
{
    // An InterleaveSize of 0 marks a contiguous trace, which is why storeTrace and copyTrace clear
    // the interleave fields after writing.
    if (!t || trace(t)->InterleaveSize <= 0)
        return false;
    const TraceRec* r = trace(t);
    // Laid out plainly although interleave fields are set: one block that holds everything.
    const bool plain = int64_t(r->DataPoints) == int64_t(r->InterleaveSize) * sampleSize(t)
                       && r->InterleaveSize == r->InterleaveSkip;
    return !plain;
}

// Computes source * factor + offset for count samples, from format s to format t. Null pointers,
// formats outside 0..3 and negative counts return false with nothing written; a count of 0
// succeeds.
bool PulsTree::convertSamples(int s, int t, const void* source, void* target, int64_t count,
                              double factor, double offset, bool keepFloat)
{
    if (!source || !target || s < 0 || s > 3 || t < 0 || t > 3 || count < 0)
        return false;
    // keepFloat says that the caller needs fractional values, so an integer target is refused
    // rather than rounded.
    if (IsInteger(t) && keepFloat)
        return false;
    const Converter primitive = kConverters[s][t];
    if (primitive && Aligned(source, kSampleSizes[s]) && Aligned(target, kSampleSizes[t])) {
        // The primitives count in int32: long arrays go in pieces.
        constexpr int64_t kPiece = int64_t(1) << 30;
        // kPiece counts samples, not bytes. A count of 2^31 would not fit the int32 argument, so
        // it runs as two calls of 2^30, and both pointers advance by their own sample size.
        for (int64_t done = 0; done < count; done += kPiece)
            primitive(static_cast<const char*>(source) + done * kSampleSizes[s],
                      static_cast<char*>(target) + done * kSampleSizes[t],
                      int32_t(qMin(kPiece, count - done)), factor, offset);
        return true;
    }
    for (int64_t i = 0; i < count; ++i) {
        const double v = Sample(s, source, i);
        switch (t) {
        case 2: Put<float>(target, i, float(v * factor + offset)); break;
        case 3: Put<double>(target, i, v * factor + offset); break;
        case 0: Put<int16_t>(target, i, Saturate<int16_t>(v * factor + offset)); break;
        default: Put<int32_t>(target, i, Saturate<int32_t>(v * factor + offset)); break;
        }
    }
    return true;
}

// With toValue, stored samples become physical values, and the target must be a float format.
// Otherwise the scale is inverted: with ScaleFactor 0.5 and offset 10, stored 4 gives 12, and on
// the way back 12 * 2 - 20 gives 4.
bool PulsTree::convertWithTraceScale(TreeNode t, int s, int target, const void* source,
                                     void* dest, int64_t count, bool toValue)
{
    if (!t)
        return false;
    const TraceRec* r = trace(t);
    const double offset = LoadOffset(r);
    if (toValue)
        return convertSamples(s, target, source, dest, count, r->ScaleFactor, offset, true);
    // A factor of 0 has no inverse, and the division below would yield infinity or NaN.
    if (r->ScaleFactor == 0)
        return false;
    return convertSamples(s, target, source, dest, count, 1.0 / r->ScaleFactor,
                          -offset / r->ScaleFactor, false);
}

// Picks the file by InScratchFile. The result may be null or a closed file, so callers test both
// before they read or write.
QFileDevice* PulsTree::traceFile(TreeNode t) const
{
    if (!t)
        return nullptr;
    return trace(t)->InScratchFile ? scratchFile() : dataFile;
}

// Reads count samples in their stored format into the shared transfer buffer, starting at a
// logical byte offset, and packs interleaved blocks together on the way. The next call overwrites
// the buffer, so callers must use its content first.
bool PulsTree::load2Scratch(Puls::Trace t, qlonglong offset, qlonglong count)
{
    if (!t)
        return false;
    const TraceRec* r = trace(t);
    QFileDevice* file = traceFile(t);
    const int ss = sampleSize(t);
    const int64_t total = int64_t(count) * ss;
    uint8_t* target = scratchBuffer();
    // The size is tested before the first read because the transfer buffer does not grow to fit a
    // request.
    if (!file || !file->isOpen() || !target || count < 0 || total > scratchCapacity())
        return false;
    if (r->DataKind == 0) {
        // Samples of the other byte order would load as noise: refuse them.
        emit sigCrit(QStringLiteral("Data files of the other byte order are not supported!"));
        emit sigCrit(QStringLiteral("Please convert the file with an older version of the program."));
        return false;
    }
    // For a contiguous trace the logical offset is the file position itself, so one read is
    // enough.
    if (r->InterleaveSize <= 0 || !needsDeinterleave(t)) {
        return file->seek(offset) && file->read(reinterpret_cast<char*>(target), total) == total;
    }
    if (r->InterleaveSize <= ss)
        emit sigCrit(QStringLiteral("load2Scratch: please let Yelm developers know when you see this message!"));
    // A skip smaller than the block would make successive blocks overlap.
    if (r->InterleaveSkip < r->InterleaveSize)
        return false;
    int64_t remaining = total;
    int64_t logical = offset;
    // One pass reads at most to the end of the current block. Starting at logical byte 1018 in a
    // trace at 1000 with blocks of 8, the first read takes 8 - 18 % 8 = 6 bytes, and later ones
    // take whole blocks until the remainder is smaller.
    while (remaining > 0) {
        const int64_t position = InterleavedPosition(r, logical);
        const int64_t inBlock = r->InterleaveSize - (logical - r->FileOffset) % r->InterleaveSize;
        const int64_t n = qMin(remaining, inBlock);
        if (!file->seek(position) || file->read(reinterpret_cast<char*>(target), n) != n)
            return false;
        target += n;
        logical += n;
        remaining -= n;
    }
    return true;
}

// Loads up to count samples from sample index first into SampleBuffer as scaled floats. The data
// passes through the transfer buffer, and the Y range is set afterwards if it is not valid yet.
bool PulsTree::loadRaw(TreeNode t, int64_t count, int64_t first)
{
    QFileDevice* file = traceFile(t);
    if (!t || !file || !file->isOpen())
        return false;
    TraceRec* r = trace(t);
    int64_t n = qMin<int64_t>(qMax<int64_t>(count, 0), maxSamplePoints);
    // A request past the end is shortened: with 100 points, first 90 and count 50 give 10 samples.
    // Starting exactly at the end loads 0 samples, while starting beyond it is an error.
    if (r->DataPoints - first < n) {
        if (r->DataPoints - first < 0) {
            emit sigCrit(QStringLiteral("loadRaw: illegal trace offset!"));
            return false;
        }
        n = r->DataPoints - first;
    }
    if (first < 0) {
        emit sigCrit(QStringLiteral("loadRaw: illegal trace offset!"));
        return false;
    }
    const int ss = sampleSize(t);
    // The target holds 4-byte floats whatever the stored format is, hence n * 4 against
    // BufferBytes.
    if (!load2Scratch(t, int64_t(r->FileOffset) + first * ss, n)
        || int64_t(r->BufferBytes) < n * 4) {
        report(QStringLiteral("loadRaw: error loading trace data!"));
        return false;
    }
    r->LoadedPoints = int32_t(n);
    r->LoadedFirst = int32_t(first);
    // The scale fields must be set before the conversion, since LoadOffset and the factor passed
    // on are read from them.
    r->ScaleFactor = r->DataFactor;
    r->ScaleOffset = 0;
    if (!r->SampleBuffer
        || !convertSamples(r->DataFormat, 2, scratchBuffer(), r->SampleBuffer, n,
                           r->ScaleFactor, LoadOffset(r), true))
        return false;
    setTraceYRange(t, r->SampleBuffer, n);
    return true;
}

// Loads a trace into buffer number index of the trace table instead of its own buffer. The caller
// receives that pointer in buffer, and it stays set even if loading then fails.
bool PulsTree::loadTemp(TreeNode t, int32_t index, float*& buffer, int64_t count, int64_t first,
                        bool subtract)
{
    if (!t)
        return false;
    int64_t capacity = 0;
    float* b = links().traceTableBuffer ? links().traceTableBuffer(index, capacity) : nullptr;
    if (!b) {
        emit sigCrit(QStringLiteral("loadTemp: trace allocaction failed!"));
        return false;
    }
    buffer = b;
    TraceRec* r = trace(t);
    // loadRaw works on the record in place, so the record is saved and put back apart from the
    // buffer, loaded-range and scale fields. A Y range that loadRaw found in this excerpt is
    // therefore dropped again.
    const TraceRec saved = *r;
    r->SampleBuffer = b;
    r->BufferBytes = int32_t(qMin<int64_t>(capacity, std::numeric_limits<int32_t>::max()));
    const bool ok = loadRaw(t, count, first);
    TraceRec kept = saved;
    kept.SampleBuffer = r->SampleBuffer;
    kept.BufferBytes = r->BufferBytes;
    kept.LoadedPoints = r->LoadedPoints;
    kept.LoadedFirst = r->LoadedFirst;
    kept.ScaleFactor = r->ScaleFactor;
    kept.ScaleOffset = r->ScaleOffset;
    *r = kept;
    if (!ok) {
        report(QStringLiteral("loadTemp: trace not loaded!"));
        return false;
    }
    // This must follow the restore: it reads ZeroOffset, SampleBuffer and LoadedPoints from the
    // final record.
    if (subtract)
        subtractZeroOffset(t);
    return true;
}

// Gives the byte where the next trace is to be written, or -1 if there is none. Scratch traces go
// at the end of the file, the others at rawDataEnd, which may lie before the end of the data file.
int64_t PulsTree::appendOffset(TreeNode t) const
{
    if (!t)
        return -1;
    if (trace(t)->InScratchFile) {
        QFileDevice* f = scratchFile();
        return f && f->isOpen() ? f->size() : -1;
    }
    return rawDataEnd;
}

// Adds the block's word sum to DataChecksum modulo 2^32 and returns the sum of this block alone.
// Long data can thus be summed chunk by chunk, provided that DataChecksum was cleared at the
// start.
int32_t PulsTree::addChecksum(TreeNode t, const void* bytes, int64_t count)
{
    if (!t || !bytes || count <= 0)
        return 0;
    // Whole words only: a trailing partial word is not part of the sum. The primitives take
    // int32 lengths, so long blocks go in pieces of whole words.
    const bool words16 = trace(t)->DataFormat == 0;
    // For 7 bytes, format 0 sums the first 6 and the other formats the first 4.
    const int64_t whole = words16 ? count & ~int64_t(1) : count & ~int64_t(3);
    constexpr int64_t kPiece = int64_t(1) << 30;
    uint32_t sum = 0;
    for (int64_t done = 0; done < whole; done += kPiece) {
        const void* p = static_cast<const uint8_t*>(bytes) + done;
        const int32_t n = int32_t(qMin(kPiece, whole - done));
        sum += words16 ? SumWords16(p, n) : SumWords32(p, n);
    }
    trace(t)->DataChecksum = int32_t(uint32_t(trace(t)->DataChecksum) + sum);
    return int32_t(sum);
}

// Finds the extremes of the values and stores them once: a range already marked valid is left
// alone. Infinite and NaN samples are passed over.
void PulsTree::setTraceYRange(TreeNode t, const float* values, int64_t count)
{
    if (!t || !values || count <= 0 || trace(t)->YRangeValid)
        return;
    TraceRec* r = trace(t);
    const bool skipZeros = r->DataKind == 2 && r->AdcChannel > 13;
    int64_t lo = -1, hi = -1;
    for (int64_t i = 0; i < count; ++i) {
        const float v = values[i];
        if (!std::isfinite(v) || (skipZeros && v == 0.0f))
            continue;
        if (lo < 0 || v < values[lo])
            lo = i;
        if (hi < 0 || v > values[hi])
            hi = i;
    }
    // The comparisons are strict, so a constant trace leaves lo and hi on the same sample. No
    // range is set then, nor when no sample was usable.
    if (lo < 0 || hi < 0 || lo == hi)
        return;
    r->YMin = values[lo];
    r->YMax = values[hi];
    r->YRangeValid = 1;
}

// Changes the loaded floats in place and leaves no note of it in the record, so a second call
// would subtract ZeroOffset again.
void PulsTree::subtractZeroOffset(TreeNode t)
{
    if (!t || !Settings::values().subtractZero || trace(t)->ZeroOffset == 0 || !trace(t)->SampleBuffer)
        return;
    TraceRec* r = trace(t);
    for (int32_t i = 0; i < r->LoadedPoints; ++i)
        r->SampleBuffer[i] = float(r->SampleBuffer[i] - r->ZeroOffset);
}

// Converts the loaded floats back to the trace's format in the transfer buffer and writes them,
// either over the old samples or at appendOffset. The checks come before the write, so a refused
// trace leaves the file untouched.
bool PulsTree::storeTrace(TreeNode t, bool replace)
{
    if (!t || !trace(t)->SampleBuffer || trace(t)->LoadedPoints <= 0)
        return false;
    TraceRec* r = trace(t);
    const int ss = sampleSize(t);
    int64_t position;
    if (replace) {
        position = r->FileOffset;
        if (position < 0) {
            emit sigCrit(QStringLiteral("StoreTrace: illegal file offset %1 !").arg(position));
            return false;
        }
    } else {
        position = appendOffset(t);
        if (position < 0)
            return false;
    }
    const int64_t bytes = int64_t(r->LoadedPoints) * ss;
    // The comparison is arranged as a subtraction from the limit, so the last byte as well as the
    // first stays within int32 positions.
    if (position > kMaxFilePosition - bytes) {
        report(QStringLiteral("File length is limited to %1 byte!")
                   .arg(double(kMaxFilePosition) / double(1 << 30), 0, 'g', 6));
        return false;
    }
    if (bytes > scratchCapacity()) {
        report(QStringLiteral("storeTrace: %1 samples exceed the transfer buffer!").arg(r->LoadedPoints));
        return false;
    }
    if (ss == 0 || !convertWithTraceScale(t, 2, r->DataFormat, r->SampleBuffer, scratchBuffer(),
                                          r->LoadedPoints, false))
        return false;
    if (replace && needsDeinterleave(t)) {
        report(QStringLiteral("storeTrace: interleaved traces must be de-interleaved beforehand."));
        return false;
    }
    QFileDevice* file = traceFile(t);
    if (!file || !file->isOpen())
        return false;
    if (replace) {
        // A rewrite in place must stay inside the trace's own stored bytes.
        if (r->LoadedPoints > r->DataPoints || position + bytes > file->size()) {
            emit sigCrit(QStringLiteral("StoreTrace: illegal file offset %1 !").arg(position));
            return false;
        }
    }
    // Appended traces follow one another: the file is at the place already, and asking the
    // system to position it again costs a call per trace.
    if (file->pos() != position && !file->seek(position)) {
        emit sigCrit(QStringLiteral("seek error in storeTrace"));
        return false;
    }
    if (file->write(reinterpret_cast<const char*>(scratchBuffer()), bytes) != bytes) {
        emit sigCrit(QStringLiteral("write error in storeTrace"));
        return false;
    }
    // The samples now lie contiguously, so the interleave fields are cleared. addChecksum
    // accumulates, hence the reset before the sum over the written bytes, not over the floats.
    r->DataChecksum = 0;
    r->InterleaveSize = 0;
    r->InterleaveSkip = 0;
    addChecksum(t, scratchBuffer(), bytes);
    if (replace)
        return true;
    r->FileOffset = int32_t(position);
    // Passing this limit gives a message but no failure, as the trace is already written.
    const int64_t limit = Settings::values().maxFileBytes;
    if (limit < position + bytes)
        report(QStringLiteral("Store Trace: file size %1 MB is exceeding limit %2 MB !")
                   .arg(double(position + bytes) / 1048576.0, 0, 'f', 2)
                   .arg(double(limit) / 1048576.0, 0, 'f', 2));
    rawDataEnd += bytes;
    return true;
}

// Replaces each block of factor samples by its mean, working on stored values without the scale. A
// factor below 1 is accepted as nothing to do; int32 traces are refused.
bool PulsTree::compressTrace(TreeNode t, int32_t factor)
{
    if (factor < 1)
        return true;
    if (!t)
        return false;
    TraceRec* r = trace(t);
    QFileDevice* file = traceFile(t);
    if (!file || !file->isOpen()) {
        report(QStringLiteral("Compress trace: file not open!"));
        return false;
    }
    if (needsDeinterleave(t)) {
        report(QStringLiteral("Compress trace: interleaved traces must be de-interleaved beforehand!"));
        return false;
    }
    const int ss = sampleSize(t);
    if (r->DataFormat == 1 || ss == 0) {
        report(QStringLiteral("Compress trace: unknown data-format!"));
        return false;
    }
    // Whole blocks of `factor` samples per pass, so that no samples are lost between passes.
    const int64_t unit = int64_t(factor) * ss;
    // With factor 4 and int16 samples the unit is 8 bytes, so a capacity of 1001 bytes gives a
    // chunk of 1000.
    const int64_t chunk = scratchCapacity() / unit * unit;
    int64_t remaining = int64_t(r->DataPoints) * ss;
    if (chunk <= 0 || int64_t(r->FileOffset) + remaining > file->size())
        return false;
    // The averaged samples go behind the raw data, and the trace moves there only once they
    // are all written: a failure leaves the trace whole where it was.
    const int64_t start = appendOffset(t);
    if (start < 0 || start > kMaxFilePosition - remaining / factor) {
        report(QStringLiteral("File length is limited to %1 byte!")
                   .arg(double(kMaxFilePosition) / double(1 << 30), 0, 'g', 6));
        return false;
    }
    const int32_t oldChecksum = r->DataChecksum;
    // Until the end the checksum is the one trace field altered, so restoring it is all that a
    // failed run needs.
    auto failed = [r, oldChecksum] {
        r->DataChecksum = oldChecksum;
        return false;
    };
    r->DataChecksum = 0;
    int64_t readPos = r->FileOffset;
    int64_t writePos = start;
    while (remaining > 0) {
        const int64_t f = qMin(remaining, chunk);
        const int64_t samples = f / ss;
        const int64_t out = samples / factor;
        if (!load2Scratch(t, readPos, samples))
            return failed();
        uint8_t* buf = scratchBuffer();
        // Samples that do not fill a last block are dropped: 10 points with factor 4 use 8 and
        // give 2, which agrees with the division of DataPoints below.
        const int32_t used = int32_t(out * factor);
        if (r->DataFormat == 2) {
            VecBlockAverage(reinterpret_cast<float*>(buf), reinterpret_cast<float*>(buf), used, factor, 1.0, 0.0);
        } else if (r->DataFormat == 3) {
            VecBlockAverageDouble(reinterpret_cast<double*>(buf), reinterpret_cast<double*>(buf), used, factor, 1.0, 0.0);
        } else {
            // int16 means are rounded; the int16 block-average primitive truncates them, which
            // would pull every compressed sample toward zero.
            for (int64_t k = 0; k < out; ++k) {
                // The buffer is its own target. Mean k goes to index k after samples from k *
                // factor on were read, so no unread sample is overwritten. Values 1, 2, 2, 2
                // average 1.75 and are stored as 2.
                double sum = 0;
                for (int32_t j = 0; j < factor; ++j)
                    sum += Get<int16_t>(buf, k * factor + j);
                Put<int16_t>(buf, k, Saturate<int16_t>(sum / factor));
            }
        }
        const int64_t outBytes = out * ss;
        if (!file->seek(writePos) || file->write(reinterpret_cast<const char*>(buf), outBytes) != outBytes)
            return failed();
        addChecksum(t, buf, outBytes);
        readPos += f;
        writePos += outBytes;
        remaining -= f;
    }
    if (!file->flush())
        return failed();
    r->FileOffset = int32_t(start);
    // The scratch file's append position is its size, which grew with the writes; for the data
    // file the end must be moved by hand.
    if (!r->InScratchFile)
        rawDataEnd = qMax(rawDataEnd, writePos);
    // The old samples are now unused bytes that compaction may reclaim.
    changed = 1;
    r->DataPoints /= factor;
    // Fewer points at a proportionally longer interval keep the time axis. LoadedPoints is cleared
    // because the buffer still holds the uncompressed samples.
    r->XInterval *= factor;
    r->LoadedPoints = 0;
    return true;
}

// Copies the samples chunk by chunk to position in target and leaves position behind the last
// written byte. FileOffset is not changed here: load2Scratch still needs the old one during the
// copy, and copyRawData sets the new one.
bool PulsTree::copyTrace(TreeNode t, int64_t& position, QFileDevice* source, QFileDevice* target)
{
    if (!t || !target)
        return false;
    TraceRec* r = trace(t);
    if (target == source && r->FileOffset == position && needsDeinterleave(t)) {
        report(QStringLiteral("Copy trace: interleaved traces must be de-interleaved beforehand!"));
        return false;
    }
    const int ss = sampleSize(t);
    const int64_t chunk = ss > 0 ? scratchCapacity() / ss * ss : 0;
    if (chunk <= 0)
        return false;
    int64_t remaining = int64_t(r->DataPoints) * ss;
    int64_t logical = r->FileOffset;
    while (remaining > 0) {
        const int64_t h = qMin(remaining, chunk);
        if (!load2Scratch(t, logical, h / ss) || !target->seek(position)
            || target->write(reinterpret_cast<const char*>(scratchBuffer()), h) != h)
            return false;
        position += h;
        remaining -= h;
        logical += h;
    }
    target->flush();
    // load2Scratch has already packed the blocks, so the copy is contiguous.
    r->InterleaveSize = 0;
    r->InterleaveSkip = 0;
    return true;
}

// Packs the samples of the stored traces one after another into target, from position on, and
// points the records at their new places. The series' amplifier and stimulus indices are first
// shifted by the given amounts.
bool PulsTree::copyRawData(QFileDevice* target, int64_t& position, int32_t stimShift, int32_t amplShift)
{
    TreeNode root = rootNode();
    for (int32_t g = 1; g <= childCount(root); ++g)
        for (int32_t s = 1; s <= childCount(childNode(root, g)); ++s) {
            SeriesRec* rec = series(childNode(childNode(root, g), s));
            rec->AmplStateSeries += amplShift;
            rec->StimIndex += stimShift;
        }
    bool ok = true;
    // Every stored trace, also those of series whose own flag is clear.
    for (int32_t g = 1; ok && g <= childCount(root); ++g)
        for (int32_t s = 1; ok && s <= childCount(childNode(root, g)); ++s) {
            TreeNode ser = childNode(childNode(root, g), s);
            for (int32_t w = 1; ok && w <= childCount(ser); ++w) {
                TreeNode sw = childNode(ser, w);
                for (int32_t i = 1; ok && i <= childCount(sw); ++i) {
                    TreeNode t = childNode(sw, i);
                    if (!nodeStoreFlag(t) || trace(t)->DataPoints <= 0 || trace(t)->InScratchFile)
                        continue;
                    // copyTrace advances position, so the start of this trace has to be remembered
                    // beforehand.
                    const int64_t old = position;
                    if (!copyTrace(t, position, dataFile, target)) {
                        emit sigSaveFiles();
                        ok = false;
                    } else {
                        trace(t)->FileOffset = int32_t(old);
                    }
                }
            }
        }
    // After a failure rawDataEnd keeps its former value.
    if (ok)
        rawDataEnd = position;
    return ok;
}

void PulsTree::updateRawDataEnd()
{
    if (!dataFile || !dataFile->isOpen())
        return;
    // Without stored traces the raw data ends at 256, the position from which checkRawLayout also
    // starts.
    int64_t end = 256;
    // A series that is not stored is skipped, not taken as the end: later stored series keep
    // their samples.
    ForStoredTraces(rootNode(), [&end](TreeNode t, bool) {
        end = qMax(end, TraceEnd(trace(t), sampleSize(t), needsDeinterleave(t)));
    });
    rawDataEnd = end;
}

// Walks the traces in tree order and returns whether their samples follow one another without gaps
// from byte 256 on. It also reports the furthest end found and the end reached by the running
// position. Without an open data file it returns true and zeros.
bool PulsTree::checkRawLayout(bool& anyInterleaved, int64_t& maxEnd, int64_t& packedEnd)
{
    anyInterleaved = false;
    maxEnd = 0;
    packedEnd = 0;
    if (!dataFile || !dataFile->isOpen())
        return true;
    int64_t pos = 256;
    bool result = true;
    TreeNode root = rootNode();
    for (int32_t g = 1; g <= childCount(root); ++g)
        for (int32_t s = 1; s <= childCount(childNode(root, g)); ++s) {
            TreeNode ser = childNode(childNode(root, g), s);
            for (int32_t w = 1; w <= childCount(ser); ++w) {
                TreeNode sw = childNode(ser, w);
                for (int32_t i = 1; i <= childCount(sw); ++i) {
                    TreeNode t = childNode(sw, i);
                    const TraceRec* r = trace(t);
                    if (!nodeStoreFlag(t) || r->DataPoints <= 0 || r->InScratchFile)
                        continue;
                    const int ss = sampleSize(t);
                    if (needsDeinterleave(t)) {
                        anyInterleaved = true;
                        // Just the sweep's first trace is tested, because the blocks of several
                        // interleaved traces may share one region and later traces then start
                        // inside it.
                        if (i == 1 && r->FileOffset < pos)
                            result = false;
                        pos = TraceEnd(r, ss, true);
                    } else {
                        // A contiguous trace must start exactly where the previous one ended; a
                        // gap counts as much as an overlap.
                        if (r->FileOffset != pos)
                            result = false;
                        pos += int64_t(r->DataPoints) * ss;
                    }
                    maxEnd = qMax(maxEnd, int64_t(r->FileOffset) + int64_t(r->DataPoints) * ss);
                    packedEnd = qMax(packedEnd, pos);
                }
            }
        }
    return result;
}

// Tells whether the raw data can stay as it is. An unchanged tree skips the walk over the traces.
bool PulsTree::rawLayoutAcceptable()
{
    if (!changed)
        return true;
    bool interleaved = false;
    int64_t maxEnd = 0, packedEnd = 0;
    if (checkRawLayout(interleaved, maxEnd, packedEnd))
        return true;
    // The layout is rejected when at least 10 MiB and at least a tenth are unused. An end at 200
    // MiB with 150 MiB packed is rejected; with 185 MiB packed the ratio is 0.925 and it passes.
    return !(maxEnd - packedEnd >= 10485760 && maxEnd > 0 && double(packedEnd) / double(maxEnd) <= 0.9);
}

// May be called repeatedly: an open file is kept, and a new object is made just when there is
// none.
bool PulsTree::openScratchFile()
{
    if (g_scratch && g_scratch->isOpen())
        return true;
    // The program state closes the file when the program ends.
    PState::setTraceFileCloser(&PulsTree::closeScratchFile);
    if (!g_scratch) {
        // One file per process and user: never shared with another running program.
        g_scratch = new QTemporaryFile(QDir::tempPath() + QLatin1String("/yelm-XXXXXX.tmp"));
        g_scratch->setAutoRemove(true);
    }
    return g_scratch->open();
}

void PulsTree::closeScratchFile()
{
    if (g_scratch) {
        g_scratch->close();
        delete g_scratch;   // removes the file
        g_scratch = nullptr;
    }
}

QFileDevice* PulsTree::scratchFile()
{
    return g_scratch;
}

uint8_t* PulsTree::scratchBuffer()
{
    // The buffer is made on first use, with 16 bytes per sample point. The multiplication is done
    // in int64 so that a large setting cannot overflow, and at least one point is assumed.
    if (!ScratchBuffer())
        ScratchBufferAlloc(16 * int64_t(std::max(Settings::values().maxSamplePoints, 1)));
    return static_cast<uint8_t*>(ScratchBuffer());
}

int64_t PulsTree::scratchCapacity()
{
    // Asking for the capacity also allocates the buffer; a failed allocation shows as 0, which
    // makes the callers refuse their work.
    return scratchBuffer() ? ScratchBufferSize() : 0;
}
