#pragma once
// The bundle data file: one file holding the raw samples of an experiment, its six trees and
// the notebook text. Packed ("DAT2") the trees are parts behind the raw data; unpacked
// ("DAT1", while the file is open for modification) they live in side files beside it.
#include "app/IOFiles.h"
#include "trees/TreeNode.h"

#include <QByteArray>
#include <QDataStream>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

class AmpBndl;
class MrkBndl;
class OnlBndl;
class OnlTree;
class PulsTree;
class SolBndl;
class SolTree;
class StimBndl;
class StimTree;
class QFileDevice;
class QThread;
class Setup;
class Tree;

struct BundleItem {
    int32_t start;
    int32_t length;   // 0 or less: the part is absent
    char extension[8];
};
static_assert(sizeof(BundleItem) == 16, "stored part entry");
static_assert(offsetof(BundleItem, length) == 4 && offsetof(BundleItem, extension) == 8,
              "part entry fields");

struct BundleHeader {
    char signature[8];
    char versionText[32];
    double creationTime;
    int32_t itemCount;
    uint8_t littleEndian;
    int8_t fileKind;
    uint8_t reserved1;
    uint8_t reserved2;
    int32_t bundleVersion;
    int32_t protectedFlag;
    BundleItem items[12];
};
static_assert(sizeof(BundleHeader) == 256, "stored bundle header");
static_assert(offsetof(BundleHeader, versionText) == 8 && offsetof(BundleHeader, creationTime) == 40
                  && offsetof(BundleHeader, itemCount) == 48 && offsetof(BundleHeader, littleEndian) == 52
                  && offsetof(BundleHeader, fileKind) == 53 && offsetof(BundleHeader, reserved1) == 54
                  && offsetof(BundleHeader, reserved2) == 55 && offsetof(BundleHeader, bundleVersion) == 56
                  && offsetof(BundleHeader, protectedFlag) == 60 && offsetof(BundleHeader, items) == 64,
              "bundle header fields");

namespace BundleSlot {
enum : int { Raw = 0, Puls = 1, Stim = 2, Amp = 3, Sol = 4, Notebook = 5, Marker = 7, Onl = 9 };
}

class Bundle : public QObject
{
    Q_OBJECT
public:
    static constexpr int32_t kVersion = 1000;
    static constexpr int32_t kHeaderSize = 256;
    static constexpr int64_t kMaxFileSize = 2147483647;   // parts are addressed by int32

    // What the bundle needs of higher modules, filled at start-up. Unset entries answer
    // neutrally (not acquiring, no notebook, messages to the debug log).
    struct Links {
        bool (*acquiring)() = nullptr;
        bool (*running)() = nullptr;
        bool (*virtualHardware)() = nullptr;
        QThread* (*coreThread)() = nullptr;
        void (*note)(const QString& text) = nullptr;
        void (*error)(const QString& text) = nullptr;
        void (*critical)(const QString& text) = nullptr;
        Setup* setup = nullptr;
        // The notebook; its text goes with the bundle while NotebookStore_Setup is on.
        bool (*notebookLoadBundle)(QFileDevice* file, int64_t offset, int64_t length) = nullptr;
        bool (*notebookSaveBundle)(QFileDevice* file, int64_t offset, int64_t& count) = nullptr;
        bool (*notebookLoadFile)(const QString& path) = nullptr;
        bool (*notebookSaveFile)(const QString& path) = nullptr;
        void (*notebookNewFile)() = nullptr;
    };
    static Links& links();

    explicit Bundle(QObject* program);
    ~Bundle() override;

    static Bundle* current();

    // ---- the trees ----
    PulsTree* pulsTree() const { return m_puls; }
    StimBndl* stimTree() const { return m_stim; }
    AmpBndl* ampTree() const { return m_amp; }
    SolBndl* solTree() const { return m_sol; }
    OnlBndl* onlTree() const { return m_onl; }
    MrkBndl* markerTree() const { return m_marker; }

    // ---- state ----
    const BundleHeader& header() const { return m_header; }
    bool isOpen() const { return m_file.opened; }
    bool isReadOnly() const { return m_readOnly != 0; }
    QString filePath() const;
    QString path() const { return m_path; }
    IOFile* fileRecord() { return &m_file; }
    bool isBusy();
    bool readOnlyFallback() const { return m_readOnlyFallback != 0; }

    // ---- header-level routines ----
    bool readHeader(IOFile* file, BundleHeader& header);
    bool writeHeader(IOFile* file, const char* signature);
    // treesAsSaved: nothing changed the trees since saveTreeFiles wrote or checked their side
    // files, whose bytes are then copied instead of the trees being laid out again.
    void pack(IOFile* file, bool closeAfter, bool treesAsSaved = false);
    bool openFile(const QString& path);
    bool loadParts();
    bool checkSideFiles();

    // ---- file-level operations ----
    // newFile and merge once the name is chosen.
    bool createFile(const QString& path);
    bool mergeWith(const QString& path);
    void closeDataFile();
    void closeTreeFiles();
    bool newTrees();
    // keepLayouts: each side file may serve a pack that follows at once (treesAsSaved). Waits
    // for the flushes queued while a series ran first; one of them that failed fails the save.
    bool saveTreeFiles(bool keepLayouts = false);
    // The side files of the trees that grow with every recorded series besides the recording
    // and stimulus trees: amplifier states, solutions, online analysis, markers. later: their
    // flushes go to the flusher (DiskSync::fileLater) instead of being waited for.
    bool saveSeriesSideFiles(bool later = false);
    // The data file and its side files pushed through to the disk, after the flushes queued
    // before (false when one of those failed). later: queued behind them instead.
    bool syncFiles(bool later = false);
    void removeSideFiles();
    // A file beside `path` with the name of a side file the bundle would write (the notebook
    // text too when it is written); empty when there is none.
    static QString existingSideFile(const QString& path, bool withNotebook);
    // Writes a compacted, packed copy of the bundle beside it and checks that every stored
    // trace reads back equal. Forced: the copy becomes the ".bak" backup and the open file
    // stays as it is. Not forced (closing): the copy replaces the bundle file, the original
    // is kept as the ".bak", and the bundle is closed. A failure leaves the bundle as it was.
    bool rebuild(bool forced);
    void noteDataFile(const QString& path);
    bool prepareAppend(TreeNode node);
    // Rewrites the trace's record in the open, writable file; false only when that fails
    // (reported as an error when `report`).
    bool replaceTrace(TreeNode node, bool report = true);
    bool setStoring(bool on);
    bool canStore() const;
    bool ensureTrees();
    bool checkNewName(const QString& path);
    bool convertAmpStates();
    QString sidePath(const QString& extension) const;

    // ---- legacy entries for the core ----
    static void GetFilePath(char* text, int32_t capacity);
    static void GetFileFolder(char* text, int32_t capacity);
    static void GetFileName(char* text, int32_t capacity);
    static void GetFileBaseName(char* text, int32_t capacity);
    static bool IsFileOpen();
    static bool IsReadOnly();
    static bool CanStore();
    static bool SelectFile(char* text, int32_t capacity, const char* title, const char* unused,
                           const char* extension, int32_t kind, bool changeFolder);
    // False when the sweep's samples or records could not be written: the file then ends with
    // the series' sweeps before it, and the failure waits for TakeWriteFailure.
    static bool AppendSweep(TreeNode group, TreeNode series, TreeNode sweep, bool replace);
    // The first failed write of a series' sweeps since the last call (empty when none), and
    // how many sweeps of that series were stored before it. The series must end there: a
    // sweep recorded after it could not be found in the file.
    static QString TakeWriteFailure(int* storedSweeps = nullptr);
    // A sweep's samples could not be written (`why` says why).
    static void NoteWriteFailure(TreeNode sweep, const QString& why);
    // A stored series has ended: its samples, records and the states it refers to go to the
    // disk, after every flush queued while it ran; a failure of any is the series' error line.
    static void SyncSeries();
    // A new series' records are made and its board is about to start: the states,
    // solutions, methods and markers it refers to go to their side files now, their flushes
    // to the flusher, so that neither the start nor storing its first sweep waits for the
    // disk. AppendSweep still writes whatever changed since.
    static void PrepareSeries(TreeNode group, TreeNode series);
    // A continuous sweep while it runs: the samples written so far are pushed to the disk
    // first, then the sweep's records as they are now (each trace claiming only the points
    // already written) go to the side file, appended the first time and rewritten in place
    // after, and are pushed too. A crash then leaves a file that opens with the sweep as far as
    // its samples reached the disk, and the next recording goes behind them. False when the
    // sweep's records are not on the disk.
    static bool KeepRunningSweep(TreeNode group, TreeNode series, TreeNode sweep);
    // Every tree's side file written again from memory (a sweep kept while it ran and not
    // stored after all leaves them), then pushed to the disk.
    static bool RewriteSideFiles();
    static bool PrepareAppend(TreeNode group, TreeNode node);
    static void ReplaceTrace(TreeNode node);
    // A stored record of the recording tree changed after it was written (a series' comment, a
    // label): rewritten in the side file now, so that a crash keeps it as it keeps the sweeps.
    static void RewriteStoredNode(TreeNode node);
    static IOFile* DataFileRecord();
    static TreeNode NewNode(Tree* tree, TreeNode parent);
    static void RemoveNode(Tree* tree, TreeNode& node);

signals:
    void sigBndlClosed();
    void sigBndlOpen(bool open);
    void sigBndlLoaded();
    void sigIsPacking(bool packing);
    void sigUpdated();
    void sigModify(bool modifiable);
    void sigUpdMenu(bool open, bool readOnly);

public slots:
    void newFile();
    void review();
    void modify();
    void merge();
    void close();
    void status();
    void dskSpace();
    void updateFile();
    void newGroup();
    void newExp();
    // Refuses, with a line naming it, a file too short to hold a bundle header.
    bool headerPresent(const QString& path);
    bool loadReview(const QString path);
    bool loadModify(const QString path);
    bool prepare(bool& treesReady);
    void resetAlert();
    bool demoAlert();
    bool fileAlert();
    bool consolidate();
    void flushFile();

private:
    void resetHeader();
    bool writeHeaderTo(QFileDevice* file, BundleHeader& header, const char* signature);
    bool readHeaderFrom(QFileDevice* file, BundleHeader& header, bool forModify);
    bool packInto(QFileDevice* file, PulsTree* puls, BundleHeader& header, QString& why,
                  bool treesAsSaved = false);
    bool loadSideFiles(bool requireAll);
    bool verifyCopy(QFileDevice* copy, const BundleHeader& header);
    bool loadAllParts(QFileDevice* file, const BundleHeader& header);
    void emptyRoot(Tree* tree);
    Tree* partTree(int slot) const;
    // A save that failed put to the user: true to try it again (after freeing space).
    bool askRetrySave();
    bool askQuestion(const QString& text, bool defaultYes);
    // A file made in this session with no series stored in it yet: its side files hold nothing
    // that a power cut could take from the user.
    bool freshFile() const;
    // Waits for the flusher; a flush of it that failed is put in an error line, and false.
    bool settleFlushes();
    bool mergeFrom(QFileDevice* mergeFile, const BundleHeader& mergeHeader, const QString& mergePath);
    void restoreAfterFailedMerge(int64_t rawEnd);
    void note(const QString& text);
    void error(const QString& text);
    void critical(const QString& text);

    BundleHeader m_header{};
    QObject* m_program;
    PulsTree* m_puls = nullptr;
    StimBndl* m_stim = nullptr;
    AmpBndl* m_amp = nullptr;
    SolBndl* m_sol = nullptr;
    OnlBndl* m_onl = nullptr;
    MrkBndl* m_marker = nullptr;
    // A notebook text read from a file while no notebook takes it: written back unchanged.
    QByteArray m_keptNotebook;
    uint8_t m_readOnly = 1;
    uint8_t m_storing = 0;
    uint8_t m_readOnlyFallback = 0;
    uint8_t m_needsConversion = 0;
    uint8_t m_boardQuestion = 1;
    uint8_t m_createdNew = 0;   // made by createFile in this session: removed when left empty
    // The continuous sweep whose records went to the side file while it ran: rewritten in place
    // when it is appended again at its end.
    TreeNode m_runningSweep = nullptr;
    // The series whose side records PrepareSeries put in place before its board started: its
    // first stored sweep appends the series without laying the side trees out again.
    TreeNode m_preparedSeries = nullptr;
    bool m_stimDamaged = false;   // checkSideFiles found the stimulus part damaged
    QString m_writeFailure;       // the first failed write of a series' sweeps, not yet taken
    int m_failureStored = 0;      // the sweeps of that series stored before it
    // A folder entry (the data file, a side file replaced by rename) may not be on the disk yet.
    bool m_folderPending = true;
    QString m_path;
    IOFile m_file;
    QDataStream m_stream;
    PulsTree* m_mergePuls = nullptr;
    StimTree* m_mergeStim = nullptr;
    AmpBndl* m_mergeAmp = nullptr;
    SolTree* m_mergeSol = nullptr;
    OnlTree* m_mergeOnl = nullptr;
};
