#pragma once
// The five records of the recording tree (root, group, series, sweep, trace) as they live in
// memory, and their levels. Each level writes its record field by field, little-endian; the
// stored layouts differ from these structs except the trace's, whose stored part is its layout.
#include "trees/TreeLevel.h"

#include <cstddef>
#include <cstdint>

namespace Puls {

// Node handles of the levels: plain tree nodes.
typedef TreeNode Group;
typedef TreeNode Series;
typedef TreeNode Sweep;
typedef TreeNode Trace;

constexpr int32_t kVersion = 1000;      // written
constexpr int32_t kOldVersion = 9;      // read and converted

constexpr int32_t kRootDiskSize = 640;
constexpr int32_t kGroupDiskSize = 144;
constexpr int32_t kSeriesDiskSize = 1728;
constexpr int32_t kSeriesOldDiskSize = 1408;
constexpr int32_t kSweepDiskSize = 352;
constexpr int32_t kSweepOldDiskSize = 288;
constexpr int32_t kTraceDiskSize = 512;

constexpr int32_t kStoredAmplBlock = 400;   // amplifier state inside a stored series
constexpr int32_t kAmplStateSize = 512;     // the amplifier module's in-memory form
constexpr int32_t kScanBlockSize = 96;

// DataKind bits.
enum : int16_t { KindWritten = 1, KindLeak = 2, KindVirtual = 4, KindCurrentMon = 8, KindVoltageMon = 16 };

struct RootRec {
    int32_t Mark;
    int32_t Version;
    char ProgramVersion[32];
    char RootText[80];
    char Comment[400];
    double StartTime;
    int32_t MaxSamplePoints;
    int16_t RootFeatures;
    int16_t SlotTcEnumerator[32];
    uint8_t SlotTcKind[32];
};

struct GroupRec {
    int32_t Mark;
    char Label[32];
    char Comment[80];
    int32_t ExpNumber;
    int32_t GroupCount;
    double MatrixWidth;
    double MatrixHeight;
};

struct Descriptor {
    char Name[32];
    char Unit[8];
};

struct ScanParams {
    char ScanTag[4];
    uint8_t ScanMode;
    uint8_t ScanAxis;
    uint8_t ScanAlternate;
    double XOrigin, YOrigin, ZOrigin, XStart, YStart, ZStart, XSlope, YSlope, ScanSpeed,
        StopLevel, ScanInterval, HpglScaling, MinIncrement, Amplitude, Frequency,
        BreakAfterDelta, YIncrement3D, PullUpDistance, PiezoStepSize, MeasureInterval,
        CalibInterval, CalibDistance;
    int16_t MatrixXIndex;
    int16_t MatrixYIndex;
};

struct SeriesRec {
    int32_t Mark;
    char Label[32];
    char Comment[80];
    int32_t SeriesCount;
    int32_t NumberSweeps;
    int32_t AmplStateFlag;
    int32_t AmplStateSeries;
    double Time;
    double SeriesParam;
    Descriptor UserParamDescr[12];   // 10 stored, 2 spare
    Descriptor AuxDescr[8];
    double AuxValue[8];
    uint8_t LockInBlock[96];
    uint8_t AmplState[kAmplStateSize];
    ScanParams Scan;
    char UserName[80];
    char MethodName[32];
    int32_t MethodIndex;
    int32_t StimIndex;   // not stored: the stimulus entry of the series
    // The stored amplifier-state block as read; written back unchanged while AmplStateFlag
    // is above 0, so that a save never claims a state it does not carry.
    uint8_t StoredAmplBlock[kStoredAmplBlock];
};

struct SweepRec {
    int32_t Mark;
    char Label[32];
    int32_t SweepWord;
    int32_t StimCount;
    int32_t SweepCount;
    double Time;
    double Timer;
    double UserValue[10];
    double PipettePressure;
    double RmsNoise;
    double SweepValues[16];
    double Temperature;
    double Unstored;
    int32_t SweepInt1;
    int32_t SweepInt2;
    int16_t DigitalIn;
    int16_t DigitalOut;
    int16_t SweepShort;
    uint8_t UnstoredByte;
};

// The stored part comes first, in stored order and at the stored offsets (every field falls on
// its natural alignment there), so that a record is read by one copy on a little-endian machine.
// CheckWord and Reserved stand where the layout holds a check word and a reserved span; they
// are kept zero in memory, as a field-by-field reading leaves them.
struct TraceRec {
    int32_t Mark;
    char Label[32];
    int32_t TraceCount;
    int32_t FileOffset;
    int32_t DataPoints;
    int32_t InternalSolution;
    int32_t AverageCount;
    int32_t LeakTraceId;
    int32_t LeakTraces;
    int16_t DataKind;
    uint8_t UseXStart;
    uint8_t TcKind;
    uint8_t RecordingMode;
    uint8_t AmplifierIndex;
    uint8_t DataFormat;
    uint8_t Abscissa;
    double DataFactor;
    double TimeOffset;
    double ZeroOffset;
    char YUnit[8];
    double XInterval;
    double XStart;
    char XUnit[8];
    double YRange;
    double YOffset;
    double Bandwidth;
    double PipetteResistance;
    double CellPotential;
    double SealResistance;
    double CSlow;
    double GSeries;
    double RsValue;
    double LeakComp;
    double MConductance;
    int32_t DAChannel;
    uint8_t YRangeValid;
    uint8_t AdcMode;
    int16_t AdcChannel;
    double YMin;
    double YMax;
    int32_t SourceChannel;
    int32_t ExternalSolution;
    double TraceValue1, TraceValue2, TraceValue4;
    int32_t DataChecksum;
    int32_t CheckWord;
    double TraceValue3;
    int32_t TraceInt1;
    int32_t InterleaveSize;
    int32_t InterleaveSkip;
    int32_t TraceInt2;
    uint8_t Reserved[80];
    double XPosition;
    double YPosition;
    double ZPosition;
    double Holding;
    int32_t TcEnumerator;
    int32_t XTraceId;
    double InternalSolutionValue;
    double ExternalSolutionValue;
    char InternalSolutionName[32];
    char ExternalSolutionName[32];
    double RawOffset;
    // Memory only.
    float* SampleBuffer;
    void* BufferLoaded;
    int32_t LoadedPoints;
    int32_t LoadedFirst;
    int32_t BufferBytes;
    int32_t TraceSlot;
    double ScaleFactor;
    double ScaleOffset;
    double DisplayYMin;
    double DisplayYMax;
    uint8_t Hidden;
    uint8_t DisplayFlag;
    uint8_t InScratchFile;
};
static_assert(offsetof(TraceRec, Label) == 4, "trace layout");
static_assert(offsetof(TraceRec, TraceCount) == 36, "trace layout");
static_assert(offsetof(TraceRec, LeakTraces) == 60, "trace layout");
static_assert(offsetof(TraceRec, DataKind) == 64, "trace layout");
static_assert(offsetof(TraceRec, Abscissa) == 71, "trace layout");
static_assert(offsetof(TraceRec, DataFactor) == 72, "trace layout");
static_assert(offsetof(TraceRec, YUnit) == 96, "trace layout");
static_assert(offsetof(TraceRec, XUnit) == 120, "trace layout");
static_assert(offsetof(TraceRec, MConductance) == 208, "trace layout");
static_assert(offsetof(TraceRec, DAChannel) == 216, "trace layout");
static_assert(offsetof(TraceRec, AdcChannel) == 222, "trace layout");
static_assert(offsetof(TraceRec, YMin) == 224, "trace layout");
static_assert(offsetof(TraceRec, SourceChannel) == 240, "trace layout");
static_assert(offsetof(TraceRec, TraceValue1) == 248, "trace layout");
static_assert(offsetof(TraceRec, DataChecksum) == 272, "trace layout");
static_assert(offsetof(TraceRec, CheckWord) == 276, "trace layout");
static_assert(offsetof(TraceRec, TraceValue3) == 280, "trace layout");
static_assert(offsetof(TraceRec, TraceInt2) == 300, "trace layout");
static_assert(offsetof(TraceRec, Reserved) == 304, "trace layout");
static_assert(offsetof(TraceRec, XPosition) == 384, "trace layout");
static_assert(offsetof(TraceRec, TcEnumerator) == 416, "trace layout");
static_assert(offsetof(TraceRec, InternalSolutionValue) == 424, "trace layout");
static_assert(offsetof(TraceRec, InternalSolutionName) == 440, "trace layout");
static_assert(offsetof(TraceRec, ExternalSolutionName) == 472, "trace layout");
static_assert(offsetof(TraceRec, RawOffset) == 504, "trace layout");
static_assert(offsetof(TraceRec, SampleBuffer) == kTraceDiskSize, "memory-only fields follow the stored ones");

// The amplifier's state at a trace's recording (holding to the second trace value), copied
// from `from` to `to` by name: a computed trace carries those of the trace it came from.
inline void CopyAmplifierFields(TraceRec* to, const TraceRec* from)
{
    to->Holding = from->Holding;
    to->Bandwidth = from->Bandwidth;
    to->PipetteResistance = from->PipetteResistance;
    to->CellPotential = from->CellPotential;
    to->SealResistance = from->SealResistance;
    to->CSlow = from->CSlow;
    to->GSeries = from->GSeries;
    to->RsValue = from->RsValue;
    to->LeakComp = from->LeakComp;
    to->MConductance = from->MConductance;
    to->TraceValue1 = from->TraceValue1;
    to->TraceValue2 = from->TraceValue2;
}

inline RootRec* root(TreeNode n) { return static_cast<RootRec*>(n); }
inline GroupRec* group(TreeNode n) { return static_cast<GroupRec*>(n); }
inline SeriesRec* series(TreeNode n) { return static_cast<SeriesRec*>(n); }
inline SweepRec* sweep(TreeNode n) { return static_cast<SweepRec*>(n); }
inline TraceRec* trace(TreeNode n) { return static_cast<TraceRec*>(n); }

// Copies a text into a fixed field: cut to size - 1, zero-filled behind.
void SetField(char* field, int size, const QByteArray& text);
template <int N> void SetField(char (&field)[N], const QByteArray& text) { SetField(field, N, text); }
// The field's text up to its NUL (or its full size).
QByteArray FieldText(const char* field, int size);
template <int N> QByteArray FieldText(const char (&field)[N]) { return FieldText(field, N); }

// Bytes per stored sample of a DataFormat (int16, int32, float32, float64); 0 otherwise.
inline int SampleSizeOf(int format)
{
    static const int kSizes[4] = {2, 4, 4, 8};
    return format >= 0 && format < 4 ? kSizes[format] : 0;
}

// The magnitude from which a sample of a trace that keeps its AD converter's 16-bit codes sits
// at the converter's rail (a few codes below full scale, so that a zero offset taken off the
// samples does not hide it); infinite for traces of other formats and for computed traces.
double RailOf(const TraceRec& t);

// The running program's version text, as stored in a root record.
QByteArray ProgramVersionText();

} // namespace Puls

// The scan-parameter block of a series: 96 stored bytes of floats whose fields depend on the
// scan mode.
namespace SeriesRecord {
void InitModule();
void ReadScanParams(const uint8_t* block, Puls::ScanParams& params, bool swapped);
void WriteScanParams(const Puls::ScanParams& params, uint8_t* block);
} // namespace SeriesRecord

class PulsRootLevel : public TreeLevel
{
    Q_OBJECT
public:
    explicit PulsRootLevel(Tree* tree);
    bool readRecord(TreeNode node) override;
    bool writeRecord(TreeNode node) override;
    void initRecord(TreeNode node) override;
};

class GroupLevel : public TreeLevel
{
    Q_OBJECT
public:
    explicit GroupLevel(Tree* tree);
    bool readRecord(TreeNode node) override;
    bool writeRecord(TreeNode node) override;
    void initRecord(TreeNode node) override;
};

class SeriesLevel : public TreeLevel
{
    Q_OBJECT
public:
    explicit SeriesLevel(Tree* tree);
    bool readRecord(TreeNode node) override;
    bool writeRecord(TreeNode node) override;
    void initRecord(TreeNode node) override;
};

class SweepLevel : public TreeLevel
{
    Q_OBJECT
public:
    explicit SweepLevel(Tree* tree);
    bool readRecord(TreeNode node) override;
    bool writeRecord(TreeNode node) override;
    void initRecord(TreeNode node) override;
};

class TraceLevel : public TreeLevel
{
    Q_OBJECT
public:
    explicit TraceLevel(Tree* tree);
    bool readRecord(TreeNode node) override;
    bool writeRecord(TreeNode node) override;
    void initRecord(TreeNode node) override;
    // A file's reading starts (its root is read): the signals below report what it holds.
    void startFile();

signals:
    // The largest sample bytes of a trace read so far, each time that figure grows; and
    // once per file, that it holds an interleaved trace.
    void sigByteSize(qlonglong bytes);
    void sigInterleave();

private:
    qlonglong m_largestBytes = -1;
    bool m_interleaveSeen = false;
};
