#pragma once
// The recording tree: root, groups, series, sweeps and traces, the current nodes the program
// works on, removal with renumbering, trace slots, the raw sample storage of the traces
// (TraceStore.cpp) and the plain-function facade through which the core reaches it all
// (PulsFacade.cpp).
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class QFileDevice;

class PulsTree : public Tree
{
    Q_OBJECT
public:
    // What the tree needs of higher modules, filled at start-up; unset entries answer
    // neutrally (false, null, 0).
    struct Links {
        bool (*acquiring)() = nullptr;                      // program state: acquisition runs
        bool (*bundleReadOnly)() = nullptr;
        TreeNode (*stimEntry)(int32_t index) = nullptr;     // stimulus tree's top-level entry
        bool (*stimHasCurrent)() = nullptr;                 // stimulus tree has a current sequence
        // 400 stored bytes -> the series' 512-byte in-memory amplifier state.
        void (*convertStoredAmplState)(const uint8_t* block, uint8_t* state) = nullptr;
        bool (*monitorTraceKind)(TreeNode series, TreeNode trace) = nullptr;
        TreeNode (*traceChannel)(TreeNode trace, TreeNode sequence) = nullptr;
        int32_t (*channelBitNumber)(TreeNode channel) = nullptr;
        int32_t (*channelLightSource)(TreeNode channel) = nullptr;   // 1..5, 0 none
        void (*resetTraceTable)() = nullptr;
        bool (*isTraceShown)(TreeNode trace) = nullptr;
        // The trace table's float buffer `index` (0..36) and its capacity in bytes.
        float* (*traceTableBuffer)(int32_t index, int64_t& capacity) = nullptr;
        void* (*traceBufferRecord)(int32_t code) = nullptr;          // codes 33..36
        // The display colour (0xAARRGGBB) of a 0-based trace slot.
        uint32_t (*traceColor)(int32_t slot) = nullptr;
        // Acquisition engine: the stimulus channel of a trace in its sequence, and the first
        // point and point count of a 1-based segment of that channel in the sweep at a sample
        // interval.
        TreeNode (*traceStimChannel)(TreeNode trace, TreeNode sequence) = nullptr;
        bool (*segmentSpan)(TreeNode sweep, TreeNode sequence, TreeNode channel, double interval,
                            int32_t segment, int64_t& first, int64_t& count) = nullptr;
    };
    static Links& links();

    PulsTree(const QByteArray& name, QObject* owner);
    ~PulsTree() override;

    // The one recording tree of the program; null when none is alive.
    static PulsTree* instance();

    bool load(const QString& path) override;

    QObject* owner;
    QFileDevice* dataFile = nullptr;   // the bundle's file (borrowed): raw samples and the tree
    int64_t rawDataEnd = 0;
    uint8_t changed = 0;
    uint8_t noInterleave = 1;
    int64_t largestTraceBytes = 0;
    int64_t maxSamplePoints = 0;
    QByteArray markPattern;
    uint8_t markedOnly = 0;
    uint8_t markedOnlyOverride = 0;
    int32_t fileVersion = Puls::kVersion;   // of the root record read last

    // Program-wide handles, cleared by reset.
    static TreeNode referenceSeries;
    static TreeNode currentNode;
    static TreeNode currentGroup;
    static TreeNode currentSeries;
    static TreeNode currentSweep;
    static TreeNode currentTrace;

    // ---- files and groups ----
    // With `announce` off the loaded tree is handed to the windows later, by announceTree():
    // the opener may still be reading the rest of a file the windows would read traces from.
    bool openFromBundle(QFileDevice* file, int64_t offset, bool announce = true);
    bool openTreeFile(QFileDevice* file, const QString& path, bool announce = true);
    void announceTree();
    bool newFile(QFileDevice* file);
    TreeNode appendGroup(int32_t expNumber);
    void initGroup(TreeNode group, int32_t count, int32_t expNumber);
    // Labels a group as a protocol step asks. Such a label must reach the file: while the
    // group is still empty, the next new group or experiment is added after it rather than
    // taking it over and writing its own label.
    static void giveGroupLabel(TreeNode group, const QByteArray& label);
    static bool groupLabelGiven(TreeNode group);
    void newExperiment();
    bool newGroup();
    void reset();
    void closeDataFile();
    using Tree::saveToBundle;
    bool saveToBundle(QFileDevice* file, int64_t& bytes, bool fromSavedFile = false);

    // ---- removal ----
    void removeNodeAndEmpty(TreeNode node, bool keepGroup, bool updateEnd);
    void removeEmptyBranch(TreeNode node, bool keep);
    void removeUnstoredTail(TreeNode parent, TreeNode through);

    // ---- queries ----
    bool isEmpty() const;
    int seriesTotal() const;
    int maxAmplStateSeries();
    void cacheStimIndex();
    static TreeNode seriesOf(TreeNode node);
    void prependHashBranch(TreeNode node);
    QStringList traceNames(TreeNode sweep) const;
    struct TraceEntry {
        TreeNode node;
        int32_t slot;   // TraceSlot - 1
        int32_t index;
        QString name;
        QByteArray xUnit;
        QByteArray yUnit;
    };
    QList<TraceEntry> traceEntries(TreeNode sweep) const;

    // ---- trace sources and slots ----
    static void initTrace(TreeNode trace, int32_t number);
    static void upgradeTraceSource(TreeNode trace, TreeNode sequence);
    static void assignSlot(TreeNode trace);
    static void assignMissingSlots(TreeNode sweep);
    static int32_t amplifierChannels();
    void checkTraceAssignments();

    // ---- raw samples (TraceStore.cpp) ----
    static int sampleSize(TreeNode trace);
    static bool needsDeinterleave(TreeNode trace);
    static bool convertSamples(int sourceFormat, int targetFormat, const void* source,
                               void* target, int64_t count, double factor, double offset,
                               bool keepFloat);
    static bool convertWithTraceScale(TreeNode trace, int sourceFormat, int targetFormat,
                                      const void* source, void* target, int64_t count,
                                      bool toValue);
    bool loadRaw(TreeNode trace, int64_t count, int64_t first);
    bool loadTemp(TreeNode trace, int32_t index, float*& buffer, int64_t count, int64_t first,
                  bool subtract);
    bool storeTrace(TreeNode trace, bool replace);
    int64_t appendOffset(TreeNode trace) const;
    static int32_t addChecksum(TreeNode trace, const void* bytes, int64_t count);
    static void setTraceYRange(TreeNode trace, const float* values, int64_t count);
    static void subtractZeroOffset(TreeNode trace);
    bool compressTrace(TreeNode trace, int32_t factor);
    bool copyTrace(TreeNode trace, int64_t& position, QFileDevice* source, QFileDevice* target);
    bool copyRawData(QFileDevice* target, int64_t& position, int32_t stimShift, int32_t amplShift);
    void updateRawDataEnd();
    bool checkRawLayout(bool& anyInterleaved, int64_t& maxEnd, int64_t& packedEnd);
    bool rawLayoutAcceptable();
    QFileDevice* traceFile(TreeNode trace) const;
    // The scratch file: a per-user temporary file, created once and shared by the program.
    static bool openScratchFile();
    static void closeScratchFile();
    static QFileDevice* scratchFile();
    // The program's shared scratch buffer through which samples move; made here for
    // 16 x MaxSamplePoints_Setup bytes when start-up has not made it yet.
    static uint8_t* scratchBuffer();
    static int64_t scratchCapacity();

    // ---- facade for the core (PulsFacade.cpp); each answers its neutral value without a tree ----
    static TreeNode NewGroup(int32_t expNumber);
    // `label` is the series' name from its first row on: the data tree shows a row as it was
    // when the series was announced.
    static TreeNode NewSeries(TreeNode group, bool store, const QByteArray& label = QByteArray());
    static TreeNode NewSweep(TreeNode series, int32_t count);
    static TreeNode NewTrace(TreeNode sweep, int32_t number);
    static void InitSweep(TreeNode sweep, int32_t count);
    static void InitTrace(TreeNode trace, int32_t number);
    static void SetupTraceSource(TreeNode trace);
    static void SetupTrace(TreeNode trace, TreeNode sequence, bool force);
    static void AssignMissingSlots(TreeNode sweep);
    static TreeNode Root();
    static TreeNode LastGroup();
    static TreeNode CurrentGroup();
    static TreeNode CurrentSeries();
    static TreeNode CurrentSweep();
    static TreeNode CurrentTrace();
    static TreeNode CurrentNode();
    static int32_t CurrentGroupCount();
    static int32_t CurrentSeriesCount();
    static int32_t CurrentLevel();
    static bool CurrentNodeStored();
    static bool CurrentPathIncomplete();
    static void SetReferenceSeries();
    static void ClearReferenceSeries();
    static bool NoReferenceSeries();
    static void UpdateNode(TreeNode node);
    static void UpdateBundle();

    static bool TraceBySlot(TreeNode sweep, int32_t slot, TreeNode& trace);
    static bool NextTraceBySlot(TreeNode sweep, int32_t& slot, TreeNode& trace);
    static int32_t TraceSlot(TreeNode trace);
    static TreeNode LinkedTrace(TreeNode trace);
    static bool IsParamXTrace(TreeNode trace);
    static bool IsParamYTrace(TreeNode trace);
    static TreeNode ParamXTraceOf(TreeNode sweep, TreeNode trace);
    static TreeNode ParamXTraceIn(TreeNode sweep, TreeNode trace);
    static int32_t SampleBytes(TreeNode trace);
    static QByteArray traceXUnit(TreeNode trace);
    static QByteArray traceYUnit(TreeNode trace);

    static bool MarkedOnly();
    static void SetMarkedOnly(bool on);
    static bool IsIncluded(TreeNode node);
    static bool IsSkipped(TreeNode node);
    static bool IsExcluded(TreeNode node);

    static void RemoveNode(TreeNode& node);
    static void RemoveBranch(TreeNode node, bool keep);
    // Removes what is unstored among the children of `parent` from its last child back to
    // `through`, and nothing before it: the children before were cleared already. When
    // `through` is not a child of `parent`, every child and `parent` itself are cleared.
    static void RemoveUnstoredTail(TreeNode parent, TreeNode through);
    static void RemoveChild(TreeNode& parent, TreeNode& child);
    static void RemoveCurrent();
    static void RemoveCurrentAll();
    static bool InsertCopy(TreeNode source, TreeNode parent, int32_t position);
    static bool InsertCopyAt(TreeNode source, TreeNode parent, int32_t position);
    static bool ReplaceStored(TreeNode node);

    static bool StoreTrace(TreeNode trace, bool replace);
    static bool LoadTrace(TreeNode trace);
    static bool LoadTraceToBuffer(TreeNode trace, int32_t index, float*& buffer, int64_t count);
    static bool CompressTrace(TreeNode trace, int32_t factor);
    static bool CopyTraceData(TreeNode trace, int32_t& position, QFileDevice* source,
                              QFileDevice* target);
    static bool AnyNeedsDeinterleave();
    static bool ConvertSamples(int sourceFormat, int targetFormat, const void* source,
                               void* target, int64_t count, double factor, double offset,
                               bool keepFloat);
    static bool ConvertTraceSamples(TreeNode trace, int sourceFormat, int targetFormat,
                                    const void* source, void* target, int64_t count,
                                    bool toValue);
    static void SubtractZeroOffset(TreeNode trace);
    static void SetTraceYRange(TreeNode trace, const float* values, int64_t count);
    static void SetSeriesYRange(TreeNode series, TreeNode trace);
    static void ZeroOffsetFromSegment(TreeNode sweep, TreeNode trace, TreeNode sequence,
                                      int32_t segment, double from, double to);
    static double MeanValid(const float* values, int32_t count);
    static bool FilterTraceBySlot(TreeNode trace);
    static void FilterTrace(const float* source, float* target, int32_t count, double corner);
    static QFileDevice* TraceFile(TreeNode trace);
    static int64_t AppendOffset(TreeNode trace);
    static void UpdateRawDataEnd();
    static int32_t RawDataEnd();
    static void SetRawDataEnd(int64_t n);
    static void AddRawDataEnd(int64_t n);
    static int32_t AddChecksum(TreeNode trace, const void* bytes, int64_t count);
    static bool OpenScratchFile(bool& flag);
    static bool ScratchFileOpen();
    static void ScratchFolder(char* buffer, int32_t size);
    static void* AllocZeroed(int64_t n);
    static void FreeBlock(void*& block);
    static void FreeTraceData(TreeNode trace);

    // ---- leak and reference correction, import, labels (TraceImport.cpp) ----
    TreeNode leakTraceOf(TreeNode trace);
    static TreeNode LeakTraceOf(TreeNode trace);
    static bool LoadLeakCorrectedTrace(TreeNode trace, int64_t count, int64_t first);
    static bool FinishTraceLoad(TreeNode trace);
    enum ImportKind { ImportText = 1, ImportBinary = 2, ImportIgor = 3 };
    static void ImportTrace(int32_t kind);
    void importTrace(int32_t kind);
    bool storeImported(TreeNode trace, float* values);
    static QString traceLabel(int32_t kind, int32_t index);
    static void TraceLabelText(int32_t kind, int32_t index, char* buffer, int32_t size);
    static QString monitorName(int32_t index);
    static int32_t slotOf(int32_t kind, int32_t index, int32_t fallback);
    static int32_t slotOrDefault(int32_t kind, int32_t slot);
    static void slotLabelParts(int32_t slot, int32_t& kind, int32_t& indexPlus1);
    static int32_t currentTraceIndex();
    static bool slotFree(TreeNode trace, int32_t slot);

signals:
    void sigAddTreeNode(TreeNode parent, TreeNode node);
    void sigRemTreeNode(TreeNode node);
    void sigUpdTreeNode(TreeNode node);
    void sigUpdateBndl();
    void sigFlushBndl();
    void sigSaveFiles();
    void sigStimUpdate(long index);
    void sigRemStim(long index);
    void sigRemAmp(long index);
    void sigRemOnl(long index);
    void sigRemMeth(long index);
    void sigRemovedSweep(TreeNode sweep);
    void sigAddedSeries(TreeNode group);
    void sigRemovedSeries(TreeNode series);
    void sigAddedGroup(TreeNode group);
    // A new group or experiment took over the empty last group instead of adding one.
    void sigTookOverGroup(TreeNode group);
    void sigRemovedGroup(TreeNode group);

public slots:
    void markAllByName(const QByteArray& pattern);
    void markByName(TreeNode node, const QByteArray& pattern);
    void markCurrent(bool doIt);
    void markCurrent() { markCurrent(true); }
    void keepCurrent(TreeNode node);
    void touchMark(TreeNode node);
    void touchYRange(TreeNode node);
    void touchDealloc(TreeNode node);
    void touchRemove(TreeNode node);
    void countState(TreeNode node, QVariant& accumulator);
    bool load2Scratch(Puls::Trace trace, qlonglong offset, qlonglong count);
    void remEmptyGroup(Puls::Group& group);
    void remEmptySeries(Puls::Series& series);
    void remEmptySweep(Puls::Sweep& sweep);
    void remGroup(Puls::Group& group);
    void remSeries(Puls::Series& series);
    void remSweep(Puls::Sweep& sweep);
    void remTrace(Puls::Trace& trace);
    void noteTraceByte(qlonglong bytes);
    void noteInterleave();
    void prependHash(TreeNode node);
    bool loadLeakCorrected(TreeNode trace, long count, long first);
    bool undoLeakSubtract(TreeNode trace);
    bool subReference(TreeNode trace);
    bool subTraceBuff(TreeNode trace);

private:
    bool addLeak(TreeNode trace);
    bool importBinary(TreeNode trace, const QString& folder);
    bool importIgor(TreeNode trace, const QString& folder);
    bool importText(TreeNode trace, const QString& folder);
    void removeWithSignal(TreeNode& node);
    void groupFinalRemoval(TreeNode& group);
    bool afterOpen(bool announce);
    void touchMarkAll(TreeNode node, bool* flag);
};
