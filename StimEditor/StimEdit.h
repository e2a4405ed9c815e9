#pragma once
// The stimulus editor window: the pool's sequences on the left, the settings of the current
// sequence, its channels and their option pages, its segments, the stimulus picture and the
// table of the ten stimulus parameters. Review mode shows the stimulus stored in the open
// data file instead, read-only.
#include <functional>
#include "StimEditor/StimTypes.h"
#include "app/CoreDialog.h"
#include "trees/TreeNode.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QModelIndex>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QVariant>

#include <memory>

class QAbstractItemModel;

class ChannelSelect;
class DragDelegate;
class GraphicsWindow;
class LineEditDelegate;
class PState;
class QAction;
class QActionGroup;
class QItemSelectionModel;
class QMenu;
class QStandardItem;
class SegmentDelegate;
class StimModel;
class StimPool;
class StimTree;
struct StimEditForm;
namespace SeqRules {
struct Hooks;
}

class StimEdit : public CoreDialog {
    Q_OBJECT
public:
    explicit StimEdit(ActionPool* program);
    ~StimEdit() override;

    static constexpr int maxSegments = 9999;
    static constexpr int maxChannels = 32;
    static constexpr int digitalLines = 16;
    static constexpr int maxSequences = 99;
    // The stimulus preview draws into the editor's picture through the graphics entries.
    static void InstallPreviewDrawing();

    const StimEditForm& form() const { return *ui; }
    StimModel* poolModelOf() const { return poolModel; }
    StimModel* bundleModelOf() const { return bndlModel; }
    StimPool* poolOf() const { return pool; }
    StimTree* workTreeOf() const { return workTree; }
    Stim::ChannelRec* currentChannel() const;
    bool inReviewMode() const { return reviewMode; }
    // The pool path chosen by "Open" until the core has loaded that file.
    QString pendingPoolPath() const;
    bool isChecking() const { return checking; }
    // Whether the editor holds its own copy of pool sequence `position` (1-based) and that copy
    // failed its check: it never reached the pool, whose copy is the version before the edit.
    bool shownCopyFailed(int position) const;
    // How often each panel slot ran (by slot name); the wiring is tested against it.
    const QHash<QByteArray, int>& slotRuns() const { return m_slotRuns; }

    void initLists();
    // The sequence rules on the current sequence; false when it cannot be acquired.
    bool checkSequence();
    // Checks once more after a failure (the first run may have repaired it); two failures in a
    // row switch checking off.
    void recheck();
    // After a change of a channel's output or input: the interval fitted to the board, then
    // the check while checking is on.
    void revalidate();
    // The engine's segment-duration check (asking when `ask`), and the duration controls.
    bool checkDurations(bool ask);
    // The full check: checking follows its verdict, durations are checked when it passes.
    void checkAndAdapt(bool report);
    // Moves the data start time into the data start segment; true when it moved.
    bool fixDataStartTime();
    static int maxDigitalWord(int highestBit);
    // The amplitude limit of a channel's output, in the unit its levels are stored in.
    static double outputRange(const Stim::ChannelRec* channel);
    // Fits the current channel's segments to a template of `points` samples.
    void adjustToTemplate(int points);
    // Moves segment row `from` of the current channel to row `to`, with its timing group.
    bool moveSegment(int from, int to);
    // Deletes `count` segments from the current one on; returns how many went.
    int deleteSegments(int count);
    bool setVirtualInput(Stim::ChannelRec* channel, int index, bool& ok);
    // Enables the photometry entries of the virtual-input list that are allowed and not taken
    // (`force`: also without a light source on the linked channel; the channel dialog asks).
    void enablePhotoInputs(bool force, bool includeCurrent);
    // Binds the bundle's stimulus tree and the series whose stimulus review mode shows.
    void setBundleStimulus(StimTree* tree);
    TreeNode bundleSeries() const { return bndlSeries; }
    // The analysis-method selector lists the rows of `model` (the analysis editor's methods),
    // following them as they are added, renamed or removed; a null model changes nothing.
    void setMethodModel(QAbstractItemModel* model);

signals:
    void sigSetCurrentSequence(const QModelIndex& index);
    void sigCreateModel();
    void sigCheckAfterLoad();
    void sigSampleIntModeToggled(QAction* action);
    void sigSetWorkParam(int paramNo, double value);
    void sigUpdateSourceVoltDur();
    void sigSyncSequence(const QModelIndex& current, const QModelIndex& previous);
    void sigAddSeqItem(const QByteArray& name);

public slots:
    void showFront() override;
    void setInPane();
    void setOutPane();
    void createBndlModel();
    void deleteBndlModel();
    void addBndlSeq(long position);
    void delBndlSeq(long position);
    void updateMethod();
    void selectBndlSequence(TreeNode node);
    void selectSequence(Stim::Sequence sequence);
    void pgfEvent(int paramNo, int opInt, double val);
    void updateFilterFactor(bool on);

private slots:
    // window hooks
    void initGUI() override;
    void opened(const QByteArray& dlgName) override;
    void closed(const QByteArray& dlgName) override;
    void enableDialog(bool executing);
    // show mode
    void setShowMode(int showMode);
    void showStimulus();
    // models and selection
    void createPoolModel();
    void setCurrentSequence(const QModelIndex& index);
    void addSeqItem(const QByteArray& name);
    void seqItemChanged(QStandardItem* item);
    void stimSelected(const QModelIndex& current, const QModelIndex& previous);
    void syncSequence(const QModelIndex& current, const QModelIndex& previous);
    void chanSelected(const QModelIndex& current, const QModelIndex& previous);
    void segmSelected(const QModelIndex& current, const QModelIndex& previous);
    void bndlStimSelected(const QModelIndex& current, const QModelIndex& previous);
    void bndlChanSelected(const QModelIndex& current, const QModelIndex& previous);
    void bndlSegmSelected(const QModelIndex& current, const QModelIndex& previous);
    void SampleIntModeToggled(QAction* action);
    // editing
    void duplSequence();
    void addSequence();
    void delSequence();
    void addChannel();
    void delChannel();
    void appendSegment();
    bool delSegment();
    void editFileTemplate();
    void finishDragNDrop(const QModelIndex& parent, int from, int to);
    void refillCurrentSequence();
    void insSegment();
    void duplSegment();
    void duplSegments();
    void delSegments();
    // files and core events
    void openFile();
    void mergeFile();
    void saveFile();
    void saveFileAs();
    void savePool(bool* cancel);
    // With a pool standing in for the file at its path that could not be read, a file chosen
    // by the user (proposed beside that one) becomes the pool's path; false when none was.
    bool choosePathBesideUnread();
    void bundleToPool();
    void deactivate(const QByteArray& name);
    void coreLoad(const QByteArray& text);
    void coreMerge(const QByteArray& text);
    void coreSave(const QByteArray& text);
    void coreSaveSeq(const QByteArray& text);
    void coreSwitchSeq(const QByteArray& text);
    void coreAddSeq(const QByteArray& text);
    void coreDelSeq(const QByteArray& text);
    void coreMoveSeq(const QByteArray& text);
    void coreSaveParams(const QByteArray& text);
    // checking
    void toggleChecking(bool on);
    void checkAfterLoad();
    // sequence panel
    void stGapFreeToggled(bool isGapFree);
    void stUseScanRateToggled(bool useScanRate);
    void stBreakNextToggled(bool doBreak);
    void stContRedrawToggled(bool doContRedraw);
    void stStartWaitToggled(bool doWait);
    void stNumberLeaksChanged(int leaks);
    void stLeakDelayChanged(double delay);
    void stSwCountChanged(int sweeps);
    void stStartSegChanged(int seg);
    void stStartTimeChanged(double time);
    void stTriggerChanged(int index);
    void stSwIntervalChanged(double interval);
    void stSampleIntChanged(double interval);
    void stSampleRateChanged(double rate);
    void stFilterFactorChanged(double factor);
    void stAnalysisChanged(const QString& name);
    // channel panel
    void clearAnalysisMethod();
    void chDacChanged(int index);
    void chDacModeChanged(int index);
    void chDigOutChanged(int index);
    void chAmplModeChanged(int index);
    void chDacUnitChanged();
    void chLastSegAmplToggled(bool on);
    void chFileTemplToggled(bool on);
    void chUseWavelengthToggled(bool on);
    void chRelativeToggled(bool on);
    void chAdcModeChanged(int index);
    void chAdcChanged(int index);
    void chDigInChanged(int index);
    void virtInputChanged(int index);
    void chAdcUnitChanged();
    void chDoWriteToggled(bool on);
    void chLeakToggled(bool on);
    void chTimingToggled(bool on);
    void chTraceMathChanged();
    void chZeroSegChanged(int seg);
    void chBreakModeChanged(int index);
    void chBreakLevelChanged(double level);
    void chLinkChanged(int link);
    void chRelXChanged(int seg);
    void chRelYChanged(int seg);
    void chLeakHoldChanged(double hold);
    void chLeakSizeChanged(double size);
    void chLeakHoldModeChanged(int index);
    void chLeakStoreChanged(int index);
    void chAltLeakAvgToggled(bool on);
    void chLeakAlternateToggled(bool on);
    void chHoldingChanged(int holding);
    void chHoldingChanged(double holding);
    void chComprFactorChanged(int factor);
    void chComprSkipChanged(int skip);
    void chComprOffsetChanged(int offset);
    void chComprFilterToggled(bool on);
    void chComprMeanToggled(bool on);
    void chComprRealToggled(bool on);
    // waveform and photometry pages
    void chSineModeChanged(int mode);
    void chSineSourceChanged(int index);
    void chSineAmplChanged(double ampl);
    void chSineCycleChanged(double freq);
    void chLockInVRevChanged(double vRev);
    void chSinePointsChanged(int points);
    void chLockInSkipChanged(int cycles);
    void chLockInAvgChanged(int cycles);
    void chSquareModeChanged(int mode);
    void chSquarePosSourceChanged(int index);
    void chSquareNegSourceChanged(int index);
    void chSquarePosAmplChanged(double ampl);
    void chSquareNegAmplChanged(double ampl);
    void chSquareReqFreq(double freq);
    void chSquareBaseIncrChanged(double incr);
    void chSquareDurFactorChanged(double factor);
    void chSquareLockInVRevChanged(double vRev);
    void chSquarePointsCycleChanged(int points);
    void chSquareLockInSkipChanged(int cycles);
    void chSquareLockInAvgChanged(int cycles);
    void chChirpModeChanged(int mode);
    void chChirpSourceChanged(int index);
    void chChirpAmplChanged(double ampl);
    void chChirpStartFreqChanged(double freq);
    void chChirpEndFreqChanged(double freq);
    void chChirpMinPtsChanged(double points);
    void chChirpSkipChanged(int chirps);
    void chChirpPreToggled(bool pre);
    void chPhotoMaxCyclesChanged(int cycles);
    void chPhotoNumSegmChanged(int segments);
    void chPhotoAdaptChecked(bool on);
    void chPhotoExpand();
    void chPhotoTrunc();
    // configuration sync
    void dacFilterChanged();
    void lightSourceChanged();
    void setChirp();
    void setLockIn();
    // segment panel
    void segTypeChanged(int index);
    void segVSourceChanged(int index);
    void segTSourceChanged(int index);
    void segVoltageChanged(int value);
    void segVoltageChanged(double value);
    void segDurationChanged(double value);
    void segDurationEditFinished();
    void segStoreChanged(int index);
    void segScanRateChanged(int value);
    void segScanRateChanged(double value);
    void setAsRelSegment();
    void enableSegments(bool on);
    // parameters table
    void paramChanged(int row, int column);
    void setWorkParam(int paramNo, double value);
    void updateSourceVoltDur();
    // menus and pages
    void updateTabWidget();
    void showSegmentMenu(const QPoint& pos);
    void showChannelMenu(const QPoint& pos);
    void showSequenceMenu(const QPoint& pos);
    void showIncrHelp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectSignals(bool disconnect);
    void blockPoolViews(bool block);
    void blockBndlViews(bool block);
    void blockModelSignals(bool block);
    void postSaveSequence();
    // Runs `check`, which may repair the shown sequence, and hands a repaired sequence to the
    // pool when a write-back ran inside the check (its question lets queued events run) and
    // took the copy as it was before the repair.
    void writeBackRepairs(const std::function<void()>& check);
    void checkAndAdaptNow(bool report);
    bool checkSequenceNow();
    void applyLevelStyles();
    SeqRules::Hooks checkHooks();
    void reshowWavePage(TreeNode channel);
    void showSampleCount();
    void updateCheckingIndicator();
    // Segment panel: levels under the current-clamp stimulus scale are stored in nA.
    bool currentClampScaled() const;
    double shownLevel(double stored) const;
    double storedLevel(double shown) const;
    bool ownsTiming() const;
    double workParam(int index) const;
    void showRampControls();
    bool durationBoxFocused() const;
    void usedOutputs(TreeNode except, QList<int>& das, QList<int>& bits, bool& word, bool& currentIsDigital) const;
    void prepareChannelSelect(ChannelSelect& dialog, TreeNode except) const;
    void clampLinkedChannel();
    void resetInputProcessing(TreeNode channel);
    TreeNode linkedChannelNode() const;
public:
    // Ramp scan rates from levels and durations, or durations from the scan rates.
    void updateScanRates();
    void updateRampDurations();
    // The break controls follow whether the sequence may be broken at all.
    void updateBreakControls();
    // Marks the pool modified when the work copy's parameters differ from it.
    bool paramsChanged();
    // False, with its error line, when another channel of the sequence uses the output.
    bool checkOutputFree(int kind, int dac, int bit);
    // Marks the outputs other channels use in the output lists.
    void updateOutputChoices();
    // Makes `channel` the photometry input of `kind` (1..5); refused when the kind is taken.
    bool assignPhotoWavelength(TreeNode channel, int kind);

private:
    // Write-back events carry a copy of the sequence as it was when posted; the core takes
    // the copy by the event's token, so a later selection cannot change what is stored.
    QByteArray snapshotToken(TreeNode sequence);
    TreeNode takeSnapshot(const QByteArray& text);
    void storeFromEvent(const QByteArray& text, const char* key, bool liveFallback);
    bool canStoreSequence(TreeNode sequence, int n) const;
    void storeSequence(TreeNode sequence, int n);
    void updateTitle();
    bool replacePoolContent(StimTree& fresh);
    bool insertSegment(int mode, int position, bool select);
    // Whether row `row` may go in every channel it would go from (the current channel, or its
    // whole timing group).
    bool canDeleteSegment(int row, bool report) const;
    bool canDeleteSegmentOf(TreeNode channel, int row, bool report) const;
    void setModified();
    void selectSeriesStimulus();
    void postEvent(const QByteArray& text);
    void fillSequenceItems(const QModelIndex& sequenceIndex);
    void fillPanels();
public:
    // The texts of a channel's row: its output and its input.
    static QString outputLabel(const Stim::ChannelRec* channel, const QStringList& dacNames);
    QString inputLabel(const Stim::ChannelRec* channel, const QStringList& adcNames) const;
    void refreshChannelLabels();
private:
    void showParams();
    void setModelOfViews(StimModel* model);
    void noteRun(const char* slot) { ++m_slotRuns[QByteArray(slot)]; }
    Stim::SequenceRec* seq() const { return static_cast<Stim::SequenceRec*>(curSeq); }
    Stim::ChannelRec* chan() const { return static_cast<Stim::ChannelRec*>(curChan); }
    Stim::SegmentRec* sgm() const { return static_cast<Stim::SegmentRec*>(curSeg); }
    bool editable() const { return !filling && !reviewMode; }

    std::unique_ptr<StimEditForm> ui;
    StimModel* poolModel = nullptr;
    StimModel* bndlModel = nullptr;
    SegmentDelegate* segDelegate = nullptr;
    DragDelegate* dragDelegate = nullptr;
    LineEditDelegate* lineEditDelegate = nullptr;
    QPointer<PState> pstate;
    StimPool* pool = nullptr;
    StimTree* workTree = nullptr;
    TreeNode workRoot = nullptr;
    TreeNode curSeq = nullptr;
    TreeNode curChan = nullptr;
    TreeNode curSeg = nullptr;
    TreeNode savedSeq = nullptr;
    QItemSelectionModel* seqSelection = nullptr;
    QMenu* sampleIntMenu = nullptr;
    QActionGroup* sampleIntGroup = nullptr;
    QAction* sampleIntAction = nullptr;
    QAction* sampleRateAction = nullptr;
    TreeNode bndlSeries = nullptr;
    QPointer<StimTree> bndlTree;
    bool seqChanged = false;
    bool removingSequence = false;
    bool reviewMode = false;
    bool bndlViewsOff = true;
    bool checking = true;
    bool warnUnchecked = true;
    GraphicsWindow* cartoonScene = nullptr;
    bool filling = false;
    int waveKind = 0;
    bool m_connected = false;
    QHash<QByteArray, int> m_slotRuns;
    // Guards the work tree, the snapshots and the pending load path between the GUI thread
    // and the core thread. A check holds it while it repairs the work tree, and a check may ask
    // the user: the question's own event loop runs the editor's slots (a page shown again, a
    // snapshot posted to the core) on the same thread, and they must be able to take it again.
    mutable QMutex m_workLock{QMutex::Recursive};
    StimTree* m_snapshots = nullptr;
    QMap<quint64, TreeNode> m_snapshotOf;
    QSet<quint64> m_bundleCopies;  // snapshots that copy a data-file sequence into the pool
    quint64 m_nextToken = 1;
    QString m_pendingPath;
    quint16 m_paramsEdited = 0;
    // The pool came from the defaults on a first start: unedited, it is written to its path
    // at quit without a question, so that later starts find it there.
    bool m_poolFromDefaults = false;
    int m_workRow = -1;  // the list row whose sequence the work copy holds  // the parameters the user changed since the last update

    // ---- output scaling, lock-in, chirp and photometry rules, menus and the CV builder
public:
    // The periodic page of `waveKind` shown anew; for a lock-in page with `adapt` the sample
    // interval follows the cycle. False when the change was refused.
    bool updateCycleSettings(bool adapt);
    bool adaptLockInTiming(bool adapt) { return updateCycleSettings(adapt); }
    // The cycle the lock-in routines use: the square cycle on the square page unless both
    // kinds are lock-in.
    double lockInCycle() const;
    int lockInCycleCount() const;
    int chirpSegmentPoints() const;
    // The kind lists and other channels follow the lock-in, chirp and photometry settings
    // (`channel` or, when null, every channel of the sequence).
    void updateLockInAvailability(TreeNode channel = nullptr);
    void updateChirpAvailability(TreeNode channel = nullptr);
    void updateWavelengthChannels(TreeNode channel = nullptr);
    void updateLockInKinds(TreeNode channel = nullptr) { updateLockInAvailability(channel); }
    void updateChirpKinds(TreeNode channel = nullptr) { updateChirpAvailability(channel); }
    void updateWavelengthPanel(TreeNode channel = nullptr) { updateWavelengthChannels(channel); }
    // The row of `virtInputs` that shows the channel's input.
    int virtualInputRow(TreeNode channel) const;
    int virtualTraceIndex(TreeNode channel) const { return virtualInputRow(channel); }
    void enableLockInInputs();
    void enableChirpInputs();
    void setupLockInInput(TreeNode channel);
    // The chirp rules, corrected when `adapt`; checking follows the result.
    bool checkChirpSequence(bool adapt);
    bool adaptChirp();
    int photoCycles();
    void checkPhotoAdapt(bool report);
    bool photoCycleLength(double& total, TreeNode dac = nullptr);
    bool expandPhotoChannel(QString& message);
    bool expandPhotoSegments();
    // Builds or rebuilds the pool's sequence "CV" from a cyclic-voltammetry step's map; false,
    // with an error line and the pool untouched, when the map cannot give a sweep.
    bool buildCVSequence(const QMap<QByteArray, QVariant>& map, bool autoRanging);

public slots:
    // Reached directly from the protocol's cyclic-voltammetry step, on the core thread.
    void createCVSeq(const QMap<QByteArray, QVariant>& map, bool autoRanging);
    void chActivateCompression(bool on);
    void editSeqName();

private:
    // Level colours, then every number box's format, range, step and unit.
    void setUpPanels();
    void applyOutputScaling(bool store);
    void showOutputValues();
    void enableDacUnit();
    void enableTimingControls();
    void fitSegmentsToCycle();
    void clampLockInSkip();
    void showWavePages();
    void showPageControls();
    void lockInSkipChanged(int skip, int page);
    void lockInAvgChanged(int average, int page);
    void chirpFollowUp();
    void setInputControls(bool filled);
    TreeNode channelAt(int index) const;

    // ---- picture, info texts, option pages, selection and checking
public:
    // Repaints the lists, redraws the stimulus picture by the picture mode, then the
    // increment and length texts (only while the window is shown).
    void redrawStimulus();
    void showIncrementInfo();
    void showBandwidthInfo();
    void showSampleIntInfo();
    void showLengths();
    void updateTabButtons();
    void showChirpParams();
    void setSourceName(int i, const QByteArray& name);
    // Gives channels without their own timing the first channel's segments; false when a
    // channel could not take a new segment.
    bool syncSegments();
    void syncChecking();
    bool checkChirp(int mode);
    // True (with its error line) when |a| exceeds the limit b.
    static bool checkAmplitudeLimit(QWidget* window, const QString& prefix, double a, double b, bool current,
                                    bool digital);
    QString uniqueSequenceName(const QString& name, int row) const;
    void fillSequenceItem(const QModelIndex& item, const QModelIndex& previous);
    GraphicsWindow* picture() const { return cartoonScene; }
    int redrawCount() const { return m_redraws; }

private:
    void initPicture();
    double longestSweep() const;
    int m_redraws = 0;
    int m_redrawHold = 0;      // > 0: redraws are collected and made once at the end
    bool m_redrawPending = false;
    // Held for the length of an edit slot of a segment or channel field: the picture is drawn
    // once when the outermost edit ends (not while a panel is being filled).
    class EditRedraw {
    public:
        explicit EditRedraw(StimEdit* e) : m_e(e) { ++m_e->m_redrawHold; }
        ~EditRedraw() { m_e->endEditRedraw(); }
        EditRedraw(const EditRedraw&) = delete;
        EditRedraw& operator=(const EditRedraw&) = delete;

    private:
        StimEdit* m_e;
    };
    void endEditRedraw();
};
