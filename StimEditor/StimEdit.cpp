/*
 * Runs the stimulus editor window: the chosen pool sequence is copied into a work tree, and its
 * channels and segments appear in linked views and panels. A selection passes from stimSelected
 * through fillSequenceItems, chanSelected and segmSelected to fillPanels, which reads the records
 * behind curSeq, curChan and curSeg. Review mode puts the same views on bndlModel, whose items
 * point into a data file's own tree, and switches editing off. The constructor builds widgets and
 * models; initGUI then connects signals, loads the pool and selects the first sequence. The
 * selection slots are unhooked before the views change model and hooked up again afterwards.
 */
#include "StimEditor/StimEdit.h"
#include "app/RunningWindow.h"

#include "StimEditor/ChannelList.h"
#include "interfaces/HwInfo.h"
#include "StimEditor/SegmentDelegates.h"
#include "StimEditor/SeqRules.h"
#include "acquisition/StimLinks.h"
#include "StimEditor/StimEditForm.h"
#include "StimEditor/StimModel.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/ToggleButton.h"
#include "base/LegacyText.h"
#include "base/LinkRegister.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/Viewport.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"

#include <QApplication>
#include <algorithm>

#include <QtCore/QMimeData>
#include <QtCore/QMutexLocker>
#include <QtCore/QSignalBlocker>
#include <QtGui/QDropEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include <cstring>

namespace {

// Both the pool model and the bundle model are created with this drag type. The type alone
// therefore does not tell their rows apart; eventFilter additionally checks which widget a drag
// started from.
const QString kMime = QStringLiteral("application/x-stim-move");

// Action names that initGUI hands to the ActionPool as one group, to set their matching,
// visibility and event handling alike. An action with its own trigger or toggle is connected
// separately by name.
const QList<QByteArray> kWindowKeys = {
    "StimEdit_Load",         "StimEdit_Merge",        "StimEdit_Save",          "StimEdit_SaveAs",
    "StimEdit_Checking",     "StimEdit_CopyToPool",   "StimEdit_ShowMode",      "StimEdit_AddSequence",
    "StimEdit_DelSequence",  "StimEdit_DuplSequence", "StimEdit_AddChannel",    "StimEdit_DelChannel",
    "StimEdit_AddSegment",   "StimEdit_DelSegment",   "StimEdit_stBreakNext",   "StimEdit_stGapFree",
    "StimEdit_IncrHelp",     "StimEdit_Holding",      "StimEdit_UseScanRates",  "StimEdit_stSweeps",
    "StimEdit_stSweepInt",   "StimEdit_stSampleInt",  "StimEdit_stFilterFactor", "StimEdit_stStartSeg",
    "StimEdit_dataStartTime", "StimEdit_stAutoRange", "StimEdit_chSeparateTime", "StimEdit_chDoWrite",
    "StimEdit_leakPulseOn",  "StimEdit_stExtTrigger", "StimEdit_PictMode"};

// The order is part of the stored data: a lock-in trace is kept in adChannel as its position here
// plus 1, giving codes 1 to 14. "LockIn_CV" stands at position 7 and has code 8. setVirtualInput
// also uses entries 0 and 13 as the ends of the range, so adding or moving a name changes how
// saved channels are read.
const char* const kLockInNames[] = {"LockIn_CM",       "LockIn_GM",      "LockIn_GS",      "LockIn_Real(Y)",
                                    "LockIn_Imag(Y)",  "LockIn_DC",      "LockIn_Avg",     "LockIn_CV",
                                    "LockIn_GP",       "LockIn_Admit(Y)", "LockIn_Phase",  "LockIn_Real(Z)",
                                    "LockIn_Imag(Z)",  "LockIn_Imp|Z|"};
// Chirp traces are stored in adChannel as position plus 21, so codes 21 to 28 stay clear of the
// lock-in codes 1 to 14. "Chirp_Admit(Y)" at position 2 has code 23. inputLabel reverses the sum.
const char* const kChirpNames[] = {"Chirp_Avg",     "Chirp_Phase",   "Chirp_Admit(Y)", "Chirp_Real(Y)",
                                   "Chirp_Imag(Y)", "Chirp_Real(Z)", "Chirp_Imag(Z)",  "Chirp_Imp|Z|"};
// The position plus 1 is the photoTrace number. inputLabel looks for numbers 1 to 3 on analog
// inputs, and for 4 and 5 on virtual traces whose adChannel is 0.
const char* const kPhotoNames[] = {"Photo_W1", "Photo_W2", "Photo_W3", "Photo_R", "Photo_Ca"};

// Sets a widget's value without emitting its change signal, so that showing a record does not
// start the slot that writes to the record. Callers name W and V themselves: with a QCheckBox and
// a setter of QAbstractButton the compiler would deduce two different types for W and reject the
// call.
template <class W, class V>
void setQuietly(W* w, V value, void (W::*setter)(V))
{
    // The former state is kept and put back, so a widget that a caller had already blocked stays
    // blocked after this call.
    const bool was = w->blockSignals(true);
    (w->*setter)(value);
    w->blockSignals(was);
}

// Selects an entry without emitting a signal; an index of -1 leaves the list with no entry
// selected. The qualified call takes the setter of QComboBox itself, whatever ListBox declares
// under that name.
void setIndexQuietly(ListBox* l, int index)
{
    const bool was = l->blockSignals(true);
    l->QComboBox::setCurrentIndex(index);
    l->blockSignals(was);
}


// Codes read from a file that lie outside a list's range show no entry.
void showCode(ListBox* l, int code) { setIndexQuietly(l, code >= 0 && code < l->count() ? code : -1); }

}  // namespace

// Q_INIT_RESOURCE declares a function in the scope where it is used and does not work inside a
// namespace, so this wrapper has to stay at file scope, outside the unnamed namespace above.
static void InitStimEditorResources() { Q_INIT_RESOURCE(StimEditor); }

// ---------------------------------------------------------------------------------------------
// Construction

QG_LINK_SIGNALS("StimEdit", &RunningWindow::Of<StimEdit>, sigSyncSequence);

// Builds the form, the menus, both models and the delegates, but connects few slots and reads no
// pool: that is left to initGUI. Until then the views show an empty poolModel and curSeq has
// nothing to point to. pstate is set only when the program is a CoreProgram, which is why initGUI
// tests it before connecting.
StimEdit::StimEdit(ActionPool* program) : CoreDialog(program), ui(std::make_unique<StimEditForm>())
{
    // The resources are registered before setupUi builds the form, so that images the form refers
    // to can be found.
    InitStimEditorResources();
    ui->setupUi(this, HwInfo::minSampleInterval(), HwInfo::minSampleInterval());
    if (auto* p = qobject_cast<CoreProgram*>(program))
        pstate = p->pstate();
    setName(objectName().toLatin1());
    setScrollsWhenTall(true);
    setWindowTitle(QStringLiteral("Stimulus Editor"));
    Stim::registerMetaTypes();

    ui->outGridLayout->addWidget(ui->chDigOut, 0, 1);
    ui->inGridLayout->addWidget(ui->chDigIn, 0, 1);
    // chDigIn and virtInputs lie in the same grid cell, so no more than one of them may be visible
    // at a time. They start hidden, and fillPanels shows the one that fits the channel's adMode.
    ui->inGridLayout->addWidget(ui->virtInputs, 0, 1);
    ui->chDigOut->hide();
    ui->chDigIn->hide();
    ui->virtInputs->hide();
    // The rate box is a second view of the sample interval. SampleIntModeToggled shows either this
    // box or the interval box, so it starts hidden, in step with the Sample Interval action that
    // is checked below.
    ui->stimLayout->addWidget(ui->stSampleRate, 3, 1);
    ui->stSampleRate->hide();

    sampleIntAction = new QAction(QStringLiteral("Sample Interval"), this);
    sampleIntAction->setCheckable(true);
    sampleIntAction->setChecked(true);
    sampleRateAction = new QAction(QStringLiteral("Sampling Rate"), this);
    sampleRateAction->setCheckable(true);
    sampleIntGroup = new QActionGroup(this);
    // With an exclusive group, choosing one action unchecks the other, and a single triggered
    // signal of the group tells SampleIntModeToggled which one was chosen.
    sampleIntGroup->setExclusive(true);
    sampleIntGroup->addAction(sampleIntAction);
    sampleIntGroup->addAction(sampleRateAction);
    sampleIntMenu = new QMenu(this);
    sampleIntMenu->addAction(sampleIntAction);
    sampleIntMenu->addAction(sampleRateAction);
    ui->stSampleIntBtn->setMenu(sampleIntMenu);

    for (QToolButton* b : {ui->sineBtn, ui->squareBtn, ui->chirpBtn, ui->compressBtn, ui->leakBtn, ui->wavelengthBtn,
                           ui->imagingBtn})
        b->hide();
    ui->segScanrate->hide();
    ui->ScanRateH->hide();
    // A number box takes its typed text on Return or when it loses the focus. A tool button
    // left to its default takes no focus from a click, so Duplicate, Save or Checking clicked
    // right after typing would read the record without the typed value and the refill after
    // them would show the old one: the button takes the focus on the press, and the box takes
    // (or refuses) its text before the button acts.
    for (QToolButton* b : findChildren<QToolButton*>())
        b->setFocusPolicy(Qt::StrongFocus);

    // Without this policy a view does not emit customContextMenuRequested, and the three menu
    // slots connected below would not be called.
    ui->segmentView->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->channelView->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->sequenceView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->segmentView, &QWidget::customContextMenuRequested, this, &StimEdit::showSegmentMenu);
    connect(ui->channelView, &QWidget::customContextMenuRequested, this, &StimEdit::showChannelMenu);
    connect(ui->sequenceView, &QWidget::customContextMenuRequested, this, &StimEdit::showSequenceMenu);

    ui->segmentView->horizontalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { height: 8px; background: #CCCCCC; border: 1px solid grey; margin: 0px; }"
        "QScrollBar::handle:horizontal { background: #154360; min-width: 0px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; border: none; }"
        "QScrollBar::left-arrow:horizontal, QScrollBar::right-arrow:horizontal "
        "{ width: 0px; height: 0px; background: none; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }"));

    poolModel = new StimModel(kMime, this);
    // itemChanged reports each setData on an item, not just a name typed by the user:
    // fillSequenceItems and refreshChannelLabels cause it too, so seqItemChanged has to cope with
    // these calls. bndlModel has no such connection, and its items are not editable.
    connect(poolModel, &QStandardItemModel::itemChanged, this, &StimEdit::seqItemChanged);
    bndlModel = new StimModel(kMime, this);
    setModelOfViews(poolModel);
    // Keeps the selection model that belongs to the pool list. setShowMode needs it to find the
    // chosen pool row again after the views have been on bndlModel.
    seqSelection = ui->sequenceView->selectionModel();

    segDelegate = new SegmentDelegate(this);
    ui->segmentView->setItemDelegate(segDelegate);
    lineEditDelegate = new LineEditDelegate(this);
    dragDelegate = new DragDelegate(this);
    // Row 0 of the table holds the parameter names and row 1 their values, the same layout that
    // showParams fills. The name row gets a text editor and the value row a number box for
    // dragging.
    ui->pgf_paramsTable->setItemDelegateForRow(0, lineEditDelegate);
    ui->pgf_paramsTable->setItemDelegateForRow(1, dragDelegate);

    connect(ui->channelView, &ChannelList::sigOutChannelSelected, this, &StimEdit::setOutPane);
    connect(ui->channelView, &ChannelList::sigInChannelSelected, this, &StimEdit::setInPane);

    for (QListView* v : {ui->sequenceView, ui->segmentView}) {
        auto* style = new StimDropIndicator(v->style());
        // QWidget::setStyle does not take ownership of the style. Making the view its parent lets
        // the style live as long as the view and be deleted with it.
        style->setParent(v);
        v->setStyle(style);
    }
    // Drops are taken only from this window's own views.
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(ui->sequenceView),
                                 static_cast<QAbstractItemView*>(ui->channelView),
                                 static_cast<QAbstractItemView*>(ui->segmentView)}) {
        // A refused drop travels on to the parent widgets: the view itself refuses it too.
        v->viewport()->installEventFilter(this);
        v->installEventFilter(this);
    }

    // showParams writes only into cells that already have an item, so the ten name and value items
    // must be created here. The placeholder texts do no harm, since cellChanged is not connected
    // until connectSignals runs.
    for (int i = 0; i < 10; ++i) {
        auto* title = new QTableWidgetItem(QStringLiteral("title%1").arg(i));
        auto* value = new QTableWidgetItem(QStringLiteral("value%1").arg(i));
        title->setTextAlignment(Qt::AlignCenter);
        value->setTextAlignment(Qt::AlignCenter);
        ui->pgf_paramsTable->setItem(0, i, title);
        ui->pgf_paramsTable->setItem(1, i, value);
    }
}

// The slots are unhooked first and the trees deleted after that. The child widgets outlive this
// body and may still emit signals while they go; a slot running then would follow curSeq, curChan
// or curSeg into freed records.
StimEdit::~StimEdit()
{
    blockModelSignals(true);
    blockPoolViews(true);
    // m_connected is true only after connectSignals(false) has run. If initGUI returned early
    // there is nothing to take down here.
    if (m_connected)
        connectSignals(true);
    delete workTree;
    workTree = nullptr;
    delete m_snapshots;
    m_snapshots = nullptr;
    delete pool;
    pool = nullptr;
}

Stim::ChannelRec* StimEdit::currentChannel() const { return chan(); }

// Puts all three views on one model. setModel gives a view a fresh selection model and leaves the
// old one alive, so the old ones of the channel and segment views are disposed of here. That of
// the sequence view is left to the caller, because setShowMode still reads the chosen row from it.
// Slots connected to the former selection models do not carry over; the caller hooks them up
// again.
void StimEdit::setModelOfViews(StimModel* model)
{
    QItemSelectionModel* oldChan = ui->channelView->selectionModel();
    QItemSelectionModel* oldSeg = ui->segmentView->selectionModel();
    ui->sequenceView->setModel(model);
    ui->channelView->setModel(model);
    ui->segmentView->setModel(model);
    // The views start without a root from the new model; fillSequenceItems and the channel slots
    // set one as soon as a sequence and a channel are selected.
    ui->channelView->setRootIndex(QModelIndex());
    ui->segmentView->setRootIndex(QModelIndex());
    // A view that was already on this model keeps its selection model, which the comparison
    // spares. deleteLater puts the deletion off to the event loop, so an object whose signal is
    // still being handled is not destroyed under its caller.
    for (QItemSelectionModel* m : {oldChan, oldSeg})
        if (m && m->model() != model)
            m->deleteLater();
}

// Lets drags that started in one of the three views pass and swallows the others. Returning true
// keeps a foreign event from the view's own handler, and ignore tells the drag that it was not
// accepted. A drag from another application has no source object and is refused as well.
bool StimEdit::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t == QEvent::DragEnter || t == QEvent::DragMove || t == QEvent::Drop) {
        // QDragEnterEvent and QDragMoveEvent derive from QDropEvent, so the cast holds for the
        // three event types tested above and must stay behind that test.
        auto* drop = static_cast<QDropEvent*>(event);
        QObject* source = drop->source();
        const bool ours = source && (source == ui->sequenceView || source == ui->channelView ||
                                     source == ui->segmentView);
        if (!ours) {
            drop->ignore();
            return true;
        }
    }
    return CoreDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// initGUI

void StimEdit::initGUI()
{
    // The pool is only created here; loadAtStart further down fills it. This object owns it and
    // deletes it in the destructor.
    if (!pool)
        pool = new StimPool("Stim Pool");
    ActionPool* ap = program();
    if (ap) {
        ap->setMatchableList(kWindowKeys, false);
        ap->setVisibleList(kWindowKeys, true);
        ap->disableEvents(kWindowKeys);
        ap->connectTrigger("StimEdit_Load", this, &StimEdit::openFile);
        ap->connectTrigger("StimEdit_Merge", this, &StimEdit::mergeFile);
        ap->connectTrigger("StimEdit_Save", this, &StimEdit::saveFile);
        ap->connectTrigger("StimEdit_SaveAs", this, &StimEdit::saveFileAs);
        ap->connectToggle("StimEdit_Checking", this, &StimEdit::toggleChecking, checking);
    }
    ui->chWavelength->setEnabled(false);
    if (ap) {
        ap->connectLegacySync("Photometry_DacFilter", this, &StimEdit::dacFilterChanged);
        ap->connectLegacySync("Configuration_Photo", this, &StimEdit::lightSourceChanged);
        ap->connectLegacySync("Configuration_Chirp", this, &StimEdit::setChirp);
        ap->connectLegacySync("LockIn_LockInMode", this, &StimEdit::setLockIn);
        ap->connectLegacySync("Configuration_LockIn", this, &StimEdit::setLockIn);
    }
    // Copying to the pool applies to a stimulus from a data file, so the button starts hidden;
    // setShowMode shows it in review mode and hides it on the way back.
    ui->StimEdit_CopyToPool->hide();
    if (ap) {
        ap->connectTrigger("StimEdit_CopyToPool", this, &StimEdit::bundleToPool);
        ap->connectTrigger("Data_CopyStimulusToPool", this, &StimEdit::bundleToPool);
        ap->connectTrigger("Data_ShowStimulus", this, &StimEdit::showStimulus);
        // These names are the start of the event texts that postEvent sends out. stimSelected, for
        // example, posts "StimEdit_CoreSwitchSeq" followed by a snapshot token and a position, so
        // a name changed here must be changed there too.
        ap->connectCoreEvent("StimEdit_CoreLoad", this, &StimEdit::coreLoad);
        ap->connectCoreEvent("StimEdit_CoreMerge", this, &StimEdit::coreMerge);
        ap->connectCoreEvent("StimEdit_CoreSave", this, &StimEdit::coreSave);
        ap->connectCoreEvent("StimEdit_CoreSaveSeq", this, &StimEdit::coreSaveSeq);
        ap->connectCoreEvent("StimEdit_CoreSwitchSeq", this, &StimEdit::coreSwitchSeq);
        ap->connectCoreEvent("StimEdit_CoreAddSeq", this, &StimEdit::coreAddSeq);
        ap->connectCoreEvent("StimEdit_CoreDelSeq", this, &StimEdit::coreDelSeq);
        ap->connectCoreEvent("StimEdit_CoreMoveSeq", this, &StimEdit::coreMoveSeq);
        ap->connectCoreEvent("StimEdit_CoreUpdateParams", this, &StimEdit::coreSaveParams);
    }
    using IndexSig = void (QComboBox::*)(int);
    connect(ui->StimEdit_ShowMode, static_cast<IndexSig>(&QComboBox::currentIndexChanged), this,
            &StimEdit::setShowMode, Qt::UniqueConnection);
    // Queued: createPoolModel runs from the event loop in this window's thread, after the code
    // that emitted the signal has returned. Joining two flags with | yields an int, hence the
    // conversion back to ConnectionType.
    connect(this, &StimEdit::sigCreateModel, this, &StimEdit::createPoolModel,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(this, &StimEdit::sigCheckAfterLoad, this, &StimEdit::checkAfterLoad,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(this, &StimEdit::sigSampleIntModeToggled, this, &StimEdit::SampleIntModeToggled,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // A direct connection makes savePool run inside the emit, so the pool has been dealt with by
    // the time the program goes on after sigSaveFiles.
    if (auto* cp = qobject_cast<CoreProgram*>(ap))
        connect(cp, &CoreProgram::sigSaveFiles, this, &StimEdit::savePool,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));

    if (ap && ap->actionOf("Control_StimEdit")) {
        const bool shown = ap->actionOf("Control_StimEdit")->isChecked();
        ap->connectToggle("Control_StimEdit", this, &StimEdit::toggleShow, shown);
    }
    connect(this, &CoreDialog::sigDeactivated, this, &StimEdit::deactivate, Qt::UniqueConnection);
    // Ties the window to the program's execution state: enableDialog turns the whole editor off
    // while something executes and on again afterwards.
    if (pstate)
        connect(pstate.data(), &PState::sigExecuting, this, &StimEdit::enableDialog, Qt::UniqueConnection);
    // stimSelected emits this signal while the selection model is still reporting a change. The
    // queued connection puts the new selection off until that report is finished, instead of
    // nesting one change in another.
    connect(this, &StimEdit::sigSetCurrentSequence, this, &StimEdit::setCurrentSequence,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    ui->summaryVLayout->setContentsMargins(6, 6, 6, 6);
    ui->summaryVLayout->setSpacing(6);

    // The Control window lists the pool through the same model; without its list the editor
    // cannot follow a sequence chosen there, and stays unfilled.
    const ActionPtr seqList = ap ? ap->actionOf("Control_SequList") : ActionPtr();
    if (!seqList || seqList->widgets().isEmpty())
        return;
    for (const QPointer<QWidget>& w : seqList->widgets()) {
        if (!w || w->objectName() != QLatin1String("Control_SequList"))
            continue;
        if (auto* view = qobject_cast<QListView*>(w.data())) {
            // The Control window's list gets the same model but keeps its own selection model, so
            // the two lists show the same rows and can have different current ones. The connect
            // has to follow setModel, because setModel replaces the selection model.
            view->setModel(poolModel);
            view->setRootIndex(QModelIndex());
            connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, &StimEdit::syncSequence,
                    Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
        }
        // The first widget of that name is enough; further ones are left alone.
        break;
    }
    connect(this, &StimEdit::sigSetWorkParam, this, &StimEdit::setWorkParam,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(this, &StimEdit::sigUpdateSourceVoltDur, this, &StimEdit::updateSourceVoltDur,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // The emitting thread waits until addSeqItem has finished here, and can then count on the row
    // being in the model. The signal must therefore come from another thread: emitted in this
    // window's own thread, a blocking queued call waits for itself forever.
    connect(this, &StimEdit::sigAddSeqItem, this, &StimEdit::addSeqItem,
            Qt::ConnectionType(Qt::BlockingQueuedConnection | Qt::UniqueConnection));

    // The scene is created once and kept if initGUI runs again.
    if (!cartoonScene) {
        cartoonScene = new GraphicsWindow(ui->cartoon, 0);
        cartoonScene->completeLayout();
    }
    initPicture();
    initLists();
    // The widget signals are connected after initLists has filled the lists and before the pool is
    // read; fillPanels blocks the signals of the widgets it sets, so loading does not count as
    // editing.
    connectSignals(false);
    setUpPanels();

    pool->loadAtStart();
    // The defaults of a first start count as changed for the pool; for the user they are not.
    m_poolFromDefaults = pool->converted && Settings::values().header.NeverStored && pool->unreadPath.isEmpty();
    // The flag m_poolFromDefaults keeps the fact for later, since converted is cleared here. A
    // pool with a non-empty unreadPath keeps its converted state.
    if (m_poolFromDefaults)
        pool->converted = 0;
    StimPool::current = pool;
    updateTitle();
    // Builds the rows and selects the first one. That selection already runs the whole chain from
    // stimSelected to fillPanels, so the pool, the lists and the work tree handling must be ready
    // by now.
    createPoolModel();
    // setChecked in the constructor does not emit the group's triggered signal, so the first state
    // is applied by a direct call.
    SampleIntModeToggled(sampleIntAction);

    // The filter factor has an effect only with the automatic filter of the settings, so without
    // it the box and its two captions are hidden.
    const bool autoFilter = Settings::values().autoFilter;
    ui->StimEdit_stFilterFactor->setVisible(autoFilter);
    ui->filterFactorH->setVisible(autoFilter);
    ui->stBandwidthH->setVisible(autoFilter);
    CoreDialog::initGUI();
}

// One list of links serves both directions: false connects, true disconnects. Keeping both in the
// same place means that a link added here is also taken down by the destructor. Mind the sense of
// the parameter, which switches the signals off.
void StimEdit::connectSignals(bool off)
{
    m_connected = !off;
    StimEditForm& f = *ui;
    QList<QMetaObject::Connection> made;
    // Signals and slots are passed as member pointers. That is what lets disconnect find a link
    // again and lets UniqueConnection refuse a second one; neither works with a lambda as the
    // slot.
    auto link = [&](auto* sender, auto signal, auto slot) {
        if (off)
            disconnect(sender, signal, this, slot);
        else
            connect(sender, signal, this, slot, Qt::UniqueConnection);
    };
    using Idx = void (QComboBox::*)(int);
    // The signals of QComboBox and the number boxes can be overloaded by argument type. Assigning
    // them to a variable of a fixed member pointer type picks the int or double form once for the
    // links below.
    const Idx listChanged = &QComboBox::currentIndexChanged;
    using SpinSig = void (QSpinBox::*)(int);
    const SpinSig spinChanged = &QSpinBox::valueChanged;
    using DragVal = void (QDoubleSpinBox::*)(double);
    const DragVal dragValue = &QDoubleSpinBox::valueChanged;
    using DoubleSlot = void (StimEdit::*)(double);
    using IntSlot = void (StimEdit::*)(int);

    for (QToolButton* b : {f.generalBtn, f.analysisBtn, f.sineBtn, f.squareBtn, f.chirpBtn, f.leakBtn, f.compressBtn,
                           f.wavelengthBtn, f.imagingBtn})
        link(b, &QToolButton::clicked, &StimEdit::updateTabWidget);
    // cellChanged fires for changes made by code as well as by the user. showParams blocks the
    // table while it fills it, otherwise each shown value would come back as an edit.
    link(f.pgf_paramsTable, &QTableWidget::cellChanged, &StimEdit::paramChanged);
    // A user's key for a bound button clicks it (Action::triggerIfEnabled), so the button's own
    // click serves the mouse and the key alike.
    link(f.StimEdit_AddSequence, &QToolButton::clicked, &StimEdit::addSequence);
    link(f.StimEdit_DelSequence, &QToolButton::clicked, &StimEdit::delSequence);
    link(f.StimEdit_DuplSequence, &QToolButton::clicked, &StimEdit::duplSequence);
    link(f.StimEdit_AddChannel, &QToolButton::clicked, &StimEdit::addChannel);
    link(f.StimEdit_DelChannel, &QToolButton::clicked, &StimEdit::delChannel);
    link(f.StimEdit_AddSegment, &QToolButton::clicked, &StimEdit::appendSegment);
    // delSegment is overloaded, and the cast picks the form without arguments.
    link(f.StimEdit_DelSegment, &QToolButton::clicked, static_cast<bool (StimEdit::*)()>(&StimEdit::delSegment));
    // sequence panel
    link(f.StimEdit_stGapFree, &QCheckBox::toggled, &StimEdit::stGapFreeToggled);
    link(f.StimEdit_UseScanRates, &QCheckBox::toggled, &StimEdit::stUseScanRateToggled);
    link(f.StimEdit_stBreakNext, &QCheckBox::toggled, &StimEdit::stBreakNextToggled);
    link(f.stContAq, &QCheckBox::toggled, &StimEdit::stContRedrawToggled);
    link(f.stStartWait, &QCheckBox::toggled, &StimEdit::stStartWaitToggled);
    link(f.StimEdit_stSweeps, spinChanged, &StimEdit::stSwCountChanged);
    link(f.StimEdit_stStartSeg, spinChanged, &StimEdit::stStartSegChanged);
    link(f.StimEdit_stSweepInt, dragValue, &StimEdit::stSwIntervalChanged);
    link(f.StimEdit_stSampleInt, dragValue, &StimEdit::stSampleIntChanged);
    link(f.StimEdit_stFilterFactor, dragValue, &StimEdit::stFilterFactorChanged);
    link(f.stSampleRate, dragValue, &StimEdit::stSampleRateChanged);
    link(f.StimEdit_dataStartTime, &DragBox::sigRValueChanged, &StimEdit::stStartTimeChanged);
    link(f.StimEdit_stExtTrigger, listChanged, &StimEdit::stTriggerChanged);
    link(sampleIntGroup, &QActionGroup::triggered, &StimEdit::SampleIntModeToggled);
    // output tab
    link(f.chDacChannel, listChanged, &StimEdit::chDacChanged);
    link(f.chDacMode, listChanged, &StimEdit::chDacModeChanged);
    link(f.chDigOut, listChanged, &StimEdit::chDigOutChanged);
    link(f.chAmplMode, listChanged, &StimEdit::chAmplModeChanged);
    // editingFinished comes on Return or when the field loses the focus, so the slot sees a
    // finished text rather than one call for each key.
    link(f.chDacUnit, &QLineEdit::editingFinished, &StimEdit::chDacUnitChanged);
    link(f.chLastSegAmpl, &QCheckBox::toggled, &StimEdit::chLastSegAmplToggled);
    link(f.chFileTemplate, &QCheckBox::toggled, &StimEdit::chFileTemplToggled);
    link(f.chWavelength, &QCheckBox::toggled, &StimEdit::chUseWavelengthToggled);
    link(f.chRelative, &QCheckBox::toggled, &StimEdit::chRelativeToggled);
    link(f.chFileTemplateEdit, &QToolButton::clicked, &StimEdit::editFileTemplate);
    // input tab
    link(f.chAdcMode, listChanged, &StimEdit::chAdcModeChanged);
    link(f.chAdcChannel, listChanged, &StimEdit::chAdcChanged);
    link(f.chDigIn, listChanged, &StimEdit::chDigInChanged);
    link(f.virtInputs, listChanged, &StimEdit::virtInputChanged);
    link(f.chAdcUnit, &QLineEdit::editingFinished, &StimEdit::chAdcUnitChanged);
    // general page
    link(f.StimEdit_chDoWrite, &QCheckBox::toggled, &StimEdit::chDoWriteToggled);
    link(f.StimEdit_leakPulseOn, &QCheckBox::toggled, &StimEdit::chLeakToggled);
    link(f.StimEdit_chSeparateTime, &QCheckBox::toggled, &StimEdit::chTimingToggled);
    link(f.buildInstruction, &QLineEdit::editingFinished, &StimEdit::chTraceMathChanged);
    link(f.chZeroSeg, spinChanged, &StimEdit::chZeroSegChanged);
    link(f.chBreakMode, listChanged, &StimEdit::chBreakModeChanged);
    link(f.chBreakLevel, dragValue, &StimEdit::chBreakLevelChanged);
    // analysis page
    link(f.stAnalysisMethod, &QComboBox::textActivated,
         &StimEdit::stAnalysisChanged);
    link(f.stAnalysisMethodClear, &QToolButton::clicked, &StimEdit::clearAnalysisMethod);
    link(f.chLink, spinChanged, &StimEdit::chLinkChanged);
    link(f.chRelXSeg, spinChanged, &StimEdit::chRelXChanged);
    link(f.chRelYSeg, spinChanged, &StimEdit::chRelYChanged);
    // sine page
    link(f.sineKind, listChanged, &StimEdit::chSineModeChanged);
    link(f.sineSource, listChanged, &StimEdit::chSineSourceChanged);
    link(f.sineAmpl, &DragBox::sigRValueChanged, &StimEdit::chSineAmplChanged);
    link(f.sineCycle, &DragBox::sigRValueChanged, &StimEdit::chSineCycleChanged);
    link(f.lockInVrev, &DragBox::sigRValueChanged, &StimEdit::chLockInVRevChanged);
    link(f.pointsCycle, &DragBox::sigIValueChanged, &StimEdit::chSinePointsChanged);
    link(f.lockInSkipCycles, &DragBox::sigIValueChanged, &StimEdit::chLockInSkipChanged);
    link(f.lockInAvgCycles, &DragBox::sigIValueChanged, &StimEdit::chLockInAvgChanged);
    // square page
    link(f.squareKind, listChanged, &StimEdit::chSquareModeChanged);
    link(f.squarePosSource, listChanged, &StimEdit::chSquarePosSourceChanged);
    link(f.squareNegSource, listChanged, &StimEdit::chSquareNegSourceChanged);
    link(f.squarePosAmpl, &DragBox::sigRValueChanged, &StimEdit::chSquarePosAmplChanged);
    link(f.squareNegAmpl, &DragBox::sigRValueChanged, &StimEdit::chSquareNegAmplChanged);
    link(f.squareReqFreq, &DragBox::sigRValueChanged, &StimEdit::chSquareReqFreq);
    link(f.squareBaseIncr, &DragBox::sigRValueChanged, &StimEdit::chSquareBaseIncrChanged);
    link(f.squareDurFactor, &DragBox::sigRValueChanged, &StimEdit::chSquareDurFactorChanged);
    link(f.sqLockInVRev, &DragBox::sigRValueChanged, &StimEdit::chSquareLockInVRevChanged);
    link(f.squarePointsCycle, &DragBox::sigIValueChanged, &StimEdit::chSquarePointsCycleChanged);
    link(f.sqLockInSkipCycles, &DragBox::sigIValueChanged, &StimEdit::chSquareLockInSkipChanged);
    link(f.sqLockInAvgCycles, &DragBox::sigIValueChanged, &StimEdit::chSquareLockInAvgChanged);
    // chirp page
    link(f.chirpKind, listChanged, &StimEdit::chChirpModeChanged);
    link(f.chirpSource, listChanged, &StimEdit::chChirpSourceChanged);
    link(f.chirpAmpl, &DragBox::sigRValueChanged, &StimEdit::chChirpAmplChanged);
    link(f.chirpStart, &DragBox::sigRValueChanged, &StimEdit::chChirpStartFreqChanged);
    link(f.chirpEnd, &DragBox::sigRValueChanged, &StimEdit::chChirpEndFreqChanged);
    link(f.chirpMinPoints, &DragBox::sigRValueChanged, &StimEdit::chChirpMinPtsChanged);
    link(f.chirpSkip, &DragBox::sigIValueChanged, &StimEdit::chChirpSkipChanged);
    link(f.chirpPreChirp, &QCheckBox::toggled, &StimEdit::chChirpPreToggled);
    // leak page
    link(f.stNumberLeaks, spinChanged, &StimEdit::stNumberLeaksChanged);
    link(f.stLeakDelay, dragValue, &StimEdit::stLeakDelayChanged);
    link(f.leakHold, dragValue, &StimEdit::chLeakHoldChanged);
    link(f.leakSize, dragValue, &StimEdit::chLeakSizeChanged);
    link(f.leakHoldMode, listChanged, &StimEdit::chLeakHoldModeChanged);
    link(f.leakStore, listChanged, &StimEdit::chLeakStoreChanged);
    link(f.AltLeakAveraging, &QCheckBox::toggled, &StimEdit::chAltLeakAvgToggled);
    link(f.leakAlternate, &QCheckBox::toggled, &StimEdit::chLeakAlternateToggled);
    // compression page
    link(f.compressFactor, spinChanged, &StimEdit::chComprFactorChanged);
    link(f.compressSkip, spinChanged, &StimEdit::chComprSkipChanged);
    link(f.compressOffset, spinChanged, &StimEdit::chComprOffsetChanged);
    link(f.compressFilter, &QCheckBox::toggled, &StimEdit::chComprFilterToggled);
    link(f.compressStoreMean, &QCheckBox::toggled, &StimEdit::chComprMeanToggled);
    link(f.compressStoreReal, &QCheckBox::toggled, &StimEdit::chComprRealToggled);
    // photometry page
    link(f.photoMaxCycles, spinChanged, &StimEdit::chPhotoMaxCyclesChanged);
    link(f.photoNumSegm, spinChanged, &StimEdit::chPhotoNumSegmChanged);
    link(f.photoAdapt, &QCheckBox::toggled, &StimEdit::chPhotoAdaptChecked);
    link(f.photoExpBtn, &QToolButton::clicked, &StimEdit::chPhotoExpand);
    link(f.photoTruncBtn, &QToolButton::clicked, &StimEdit::chPhotoTrunc);
    // segment panel
    link(f.segTypeBox, listChanged, &StimEdit::segTypeChanged);
    link(f.segVoltSource, listChanged, &StimEdit::segVSourceChanged);
    link(f.segDurSource, listChanged, &StimEdit::segTSourceChanged);
    link(f.segStoreKind, listChanged, &StimEdit::segStoreChanged);
    // The box reports whole numbers and real numbers through two signals, and the slot has an
    // overload for each; the casts pair them. The scan rate and the holding level are linked in
    // the same way.
    link(f.segVoltage, &DragBox::sigIValueChanged, static_cast<IntSlot>(&StimEdit::segVoltageChanged));
    link(f.segVoltage, &DragBox::sigRValueChanged, static_cast<DoubleSlot>(&StimEdit::segVoltageChanged));
    link(f.segDuration, dragValue, &StimEdit::segDurationChanged);
    link(f.segScanrate, &DragBox::sigIValueChanged, static_cast<IntSlot>(&StimEdit::segScanRateChanged));
    link(f.segScanrate, &DragBox::sigRValueChanged, static_cast<DoubleSlot>(&StimEdit::segScanRateChanged));
    link(f.StimEdit_IncrHelp, &QToolButton::released, &StimEdit::showIncrHelp);
    // cartoon
    link(f.StimEdit_Holding, &DragBox::sigIValueChanged, static_cast<IntSlot>(&StimEdit::chHoldingChanged));
    link(f.StimEdit_Holding, &DragBox::sigRValueChanged, static_cast<DoubleSlot>(&StimEdit::chHoldingChanged));
    Q_UNUSED(made);
}

// ---------------------------------------------------------------------------------------------
// Vocabulary

void StimEdit::initLists()
{
    StimEditForm& f = *ui;
    // This list is blocked twice, here and as one of the found children, so the loop records it as
    // already blocked and leaves it so. The last statement of the method then gives it back its
    // true state and has to come after that loop.
    const bool was = f.StimEdit_ShowMode->blockSignals(true);
    QList<ListBox*> all = findChildren<ListBox*>();
    QList<bool> blocked;
    for (ListBox* l : all)
        blocked << l->blockSignals(true);
    f.StimEdit_ShowMode->clear();
    f.StimEdit_ShowMode->addItem(QStringLiteral("Edit Mode"));
    // Entry 1 is Review Mode and stays unavailable until createBndlModel or addBndlSeq finds
    // sequences to review.
    f.StimEdit_ShowMode->addItem(QStringLiteral("Review Mode"), false);
    f.StimEdit_ShowMode->QComboBox::setCurrentIndex(0);

    auto fillList = [](ListBox* l, const QStringList& entries) {
        l->clear();
        l->addItems(entries);
    };
    fillList(f.StimEdit_stExtTrigger, {"Not Triggered", "Trigger Series", "Trigger Sweep (Main & Leaks)",
                                       "Trigger Sweep (Main Only)"});
    fillList(f.chDacMode, {"No Stimulus", "Analog Output", "Digital WORD", "Digital Output"});
    fillList(f.chDacChannel, HwInfo::dacNames());
    fillList(f.chAmplMode, {"Any Mode", "Voltage Clamp", "Current Clamp"});
    f.chDigOut->clear();
    f.chDigIn->clear();
    // One entry for each digital line, so that the index is the line number: digOutBit for
    // outputs, and adChannel for digital inputs.
    for (int i = 0; i < digitalLines; ++i) {
        f.chDigOut->addItem(QStringLiteral("DigOut-%1").arg(i));
        f.chDigIn->addItem(QStringLiteral("DigIn-%1").arg(i));
    }
    fillList(f.chAdcMode, {"Off", "Analog Input", "Digital WORD", "Digital Input", "Virtual Trace"});
    fillList(f.chAdcChannel, HwInfo::adcNames());
    // The trace groups are divided by separators, so a position in this list is not a trace code.
    // setVirtualInput finds the ends of each group by their texts and works out the code from
    // there.
    f.virtInputs->clear();
    f.virtInputs->addItem(QStringLiteral("Virtual Trace"));
    f.virtInputs->addSeparator();
    for (const char* n : kLockInNames)
        f.virtInputs->addItem(QLatin1String(n), false);
    f.virtInputs->addSeparator();
    for (const char* n : kChirpNames)
        f.virtInputs->addItem(QLatin1String(n), false);
    f.virtInputs->addSeparator();
    for (const char* n : kPhotoNames)
        f.virtInputs->addItem(QLatin1String(n), false);
    fillList(f.chBreakMode, {"No Break", "Break if >", "Break if <", "Break if abs >"});
    fillList(f.segTypeBox, {"Constant", "Ramp", "Continuous", "Sine Wave", "Square Wave", "Chirp"});
    // Each source list has two entries before the ten parameters, so parameter n stands at index n
    // + 1 in each of them: p-3 is at index 4. The "-" in the duration and wave lists fills the
    // place that Holding takes in the voltage list and keeps the numbering equal.
    QStringList volt{"Value", "Holding"}, dur{"Value", "-"}, periodic{"Value", "-"};
    for (int i = 1; i <= 10; ++i) {
        volt << QStringLiteral("p-%1").arg(i);
        dur << QStringLiteral("p-%1").arg(i);
        periodic << QStringLiteral("p%1").arg(i);
    }
    fillList(f.segVoltSource, volt);
    fillList(f.segDurSource, dur);
    for (ListBox* l : {f.sineSource, f.squarePosSource, f.squareNegSource, f.chirpSource})
        fillList(l, periodic);
    fillList(f.leakHoldMode, {"wait: abs. hold.", "wait: rel. hold.", "wait: abs. leak hold."});
    fillList(f.leakStore, {"No Leak", "Store Average", "Store Each", "Store None"});
    fillList(f.sineKind, {"Simple Sine Wave: Common Frequency", "Simple Sine Wave: Separate Frequency"});
    // Added separately from the others because its availability changes; fillPanels calls
    // updateLockInAvailability for the channel shown.
    f.sineKind->addItem(QStringLiteral("LockIn Sine Wave"), false);
    fillList(f.squareKind, {"Simple Square Wave: Common Frequency", "Simple Square Wave: Separate Frequency"});
    f.squareKind->addItem(QStringLiteral("LockIn Square Wave"), false);
    fillList(f.chirpKind, {"Linear Chirp", "Exponential Chirp", "Spectroscopy Chirp"});
    fillList(f.StimEdit_PictMode, {"Active Channel: All Sweeps", "Active Channel: First Sweep",
                                   "Active Channel: Last Sweep", "All Channels: All Sweeps",
                                   "All Channels: First Sweep", "All Channels: Last Sweep"});
    for (int i = 0; i < all.size(); ++i)
        all[i]->blockSignals(blocked[i]);
    f.StimEdit_ShowMode->blockSignals(was);
}

// Turns a choice in the virtual input list into the channel's input settings. ok tells whether the
// choice could be carried out; it becomes false when a photometry trace finds no sequence or its
// assignment fails. Without a channel the result is false while ok stays true. An index that
// belongs to no group, such as a separator, changes nothing and still returns true.
bool StimEdit::setVirtualInput(Stim::ChannelRec* ch, int index, bool& ok)
{
    ok = true;
    if (!ch)
        return false;
    ListBox* v = ui->virtInputs;
    if (index == 0) {
        ch->adMode = Stim::VirtualTrace;
        ch->adChannel = 0;
        // The leak list shows the current channel, so it is touched only if ch is that channel.
        if (ch == chan()) {
            setIndexQuietly(ui->leakStore, 0);
            ch->leakStore = 0;
        }
        // Nothing of the input it was stays: a computed trace is stored as 4-byte floats, not
        // in the 16 bits an added channel copied from its neighbour.
        resetInputProcessing(ch);
        return true;
    }
    // Gives -1 if the name is not in the list. The range tests below check the first position for
    // this, so a missing group is passed over.
    auto find = [v](const char* name) {
        return v->findText(QLatin1String(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
    };
    const int lockFirst = find(kLockInNames[0]), lockLast = find(kLockInNames[13]);
    const int chirpFirst = find(kChirpNames[0]), chirpLast = find(kChirpNames[7]);
    const int photoFirst = find(kPhotoNames[0]), photoLast = find(kPhotoNames[4]);
    // The position within the group gives the trace number from 1 to 5: Photo_R, three places
    // after Photo_W1, gives 4. On failure the channel falls back to a plain virtual trace with
    // code 0, so that no half-made assignment remains, and false goes back to the caller.
    if (photoFirst >= 0 && index >= photoFirst && index <= photoLast) {
        // A photometry trace needs its light source; the assignment sets up its input.
        ok = curSeq && assignPhotoWavelength(ch, index - photoFirst + 1);
        if (!ok) {
            ch->adMode = Stim::VirtualTrace;
            ch->adChannel = 0;
            resetInputProcessing(ch);
        }
        return ok;
    }
    if (chirpFirst >= 0 && index >= chirpFirst && index <= chirpLast) {
        // The first chirp entry gets code 21, the last 28, the range that inputLabel decodes. An
        // entry two places after the first gets 2 + 21 = 23, "Chirp_Admit(Y)". Without a current
        // sequence the code is stored, but the set-up is left out.
        ch->adChannel = int16_t(index - chirpFirst + 21);
        if (curSeq)
            StimLinks::SetupChirpChannel(curSeq, ch);
    } else if (lockFirst >= 0 && index >= lockFirst && index <= lockLast) {
        // The lock-in codes start at 1. If "LockIn_CM" were found at index 2, index 9 would give 9
        // - 2 + 1 = 8, which inputLabel shows as "LockIn_CV".
        ch->adChannel = int16_t(index - lockFirst + 1);
        if (curSeq)
            SeqRules::SetupLockInInput(curSeq, ch, waveKind);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Show mode

void StimEdit::setBundleStimulus(StimTree* tree)
{
    bndlTree = tree;
    createBndlModel();
}

// Switches the views between the pool and the data file. In both directions the selection slots
// are disconnected while the views still hold the old model and connected once they hold the new
// one; otherwise a row of one model would be looked up in the tree of the other. The work copy of
// the pool sequence survives the review in savedSeq.
void StimEdit::setShowMode(int showMode)
{
    if (showMode == 1) {
        // The tree is fetched here just to find out whether there is something to review. If none
        // was handed over, the program's bundle is asked.
        StimTree* tree = bndlTree.data();
        if (!tree) {
            if (auto* cp = qobject_cast<CoreProgram*>(program()))
                if (auto* b = qobject_cast<Bundle*>(cp->bundle()))
                    tree = reinterpret_cast<StimTree*>(b->stimTree());
        }
        if (!tree || !bndlSeries || tree->rootChildCount() == 0) {
            // The request cannot be met, so the list goes back to Edit Mode. It is set quietly,
            // because a signal would call this method again.
            setIndexQuietly(ui->StimEdit_ShowMode, 0);
            return;
        }
    }
    // Set before a model is swapped: stimSelected and segmSelected read it and stay out of the way
    // during a review.
    reviewMode = showMode == 1;
    if (reviewMode) {
        blockPoolViews(true);
        blockModelSignals(true);
        // Sequences of a data file are shown as they were recorded, so checking is off during a
        // review, and the toggle is brought into line with it.
        checking = false;
        warnUnchecked = false;
        if (program())
            program()->syncCheck("StimEdit_Checking", checking);
        savedSeq = curSeq;
        // Posted while curSeq still points to the pool's work copy; after the swap it will point
        // into the data file.
        postSaveSequence();
        const QModelIndex cur = ui->sequenceView->currentIndex();
        if (cur.isValid() && cur.model() == poolModel) {
            // The channel and segment items hold pointers to work records. They are dropped here
            // and built anew by fillSequenceItems when the pool returns.
            if (QStandardItem* it = poolModel->itemFromIndex(cur))
                it->removeRows(0, it->rowCount());
        }
        // setModelOfViews leaves this selection model alive, so its current index still names the
        // pool row when the review ends.
        seqSelection = ui->sequenceView->selectionModel();
        setModelOfViews(bndlModel);
        ui->sequenceView->setStyleSheet(QStringLiteral("background-color: rgb(255, 227, 217);"));
        ui->poolHeader->setStyleSheet(QStringLiteral("background-color: rgb(255, 227, 217);"));
        // The views have new selection models since the swap, so connecting any earlier would have
        // hooked up the old ones. selectSeriesStimulus then triggers bndlStimSelected through
        // these connections.
        blockBndlViews(false);
        selectSeriesStimulus();
    } else {
        const QModelIndex cur = ui->sequenceView->currentIndex();
        if (cur.isValid() && cur.model() == bndlModel) {
            if (QStandardItem* it = bndlModel->itemFromIndex(cur))
                it->removeRows(0, it->rowCount());
        }
        blockBndlViews(true);
        // Fetched before the swap, since afterwards the view no longer refers to it, and deleted
        // once it has been replaced.
        QItemSelectionModel* bundleSelection = ui->sequenceView->selectionModel();
        setModelOfViews(poolModel);
        if (bundleSelection && bundleSelection != seqSelection)
            bundleSelection->deleteLater();
        ui->sequenceView->setStyleSheet(QStringLiteral("background-color: rgb(233, 254, 255);"));
        ui->poolHeader->setStyleSheet(QStringLiteral("background-color: rgb(233, 254, 255);"));
        // curSeq pointed into the data file's tree; from here on it is the pool's work copy again,
        // with the edits it had before the review.
        curSeq = savedSeq;
        savedSeq = nullptr;
        // The row is read from the old pool selection model before that one is deleted. setModel
        // has made a new one with no current row, so the selection is carried over by hand.
        const QModelIndex kept = seqSelection ? seqSelection->currentIndex() : QModelIndex();
        if (seqSelection && seqSelection != ui->sequenceView->selectionModel())
            seqSelection->deleteLater();
        seqSelection = ui->sequenceView->selectionModel();
        if (kept.isValid()) {
            // The pool slots are still disconnected here, so stimSelected does not run. It would
            // copy the sequence from the pool again and put the work copy aside.
            seqSelection->setCurrentIndex(kept, QItemSelectionModel::ClearAndSelect);
            m_workRow = kept.row();
        }
        blockPoolViews(false);
        blockModelSignals(false);
        if (kept.isValid()) {
            // Does what stimSelected would have done for the list and the panels: it rebuilds the
            // channel rows from curSeq and tells the other lists which row is current.
            fillSequenceItems(kept);
            emit sigSyncSequence(kept, QModelIndex());
        }
        warnUnchecked = true;
        checking = curSeq != nullptr;
        if (program())
            program()->syncCheck("StimEdit_Checking", checking);
    }
    // The review is read-only: its records are the data file's own, not copies, so an edit would
    // reach them directly. The editing controls are disabled or hidden, and dragging segments is
    // turned off too.
    const bool e = !reviewMode;
    ui->sequenceView->setEnabled(e);
    ui->stimFrame->setEnabled(e);
    ui->segmEditGrp->setEnabled(e);
    for (QWidget* w : {static_cast<QWidget*>(ui->seqBtnFrame), ui->chBtnFrame, ui->segBtnFrame,
                       static_cast<QWidget*>(ui->StimEdit_CheckLabel), static_cast<QWidget*>(ui->StimEdit_Checking),
                       static_cast<QWidget*>(ui->pgf_paramsTable)})
        w->setVisible(e);
    for (QWidget* w : {static_cast<QWidget*>(ui->StimEdit_Holding), ui->outTab, ui->inTab, ui->generalPage,
                       ui->analysisPage, ui->sinePage, ui->squarePage, ui->chirpPage, ui->leakPage, ui->compressPage,
                       ui->photoPage, ui->imagingPage})
        w->setEnabled(e);
    for (QToolButton* b : {ui->StimEdit_Load, ui->StimEdit_Save, ui->StimEdit_SaveAs, ui->StimEdit_Merge})
        b->setVisible(e);
    ui->StimEdit_CopyToPool->setVisible(!e);
    ui->segmentView->setDragEnabled(e);
}

// Opens the editor on the stimulus of the chosen series. Nothing happens without a tree that has
// sequences and a series.
void StimEdit::showStimulus()
{
    if (!bndlTree || !bndlModel || bndlTree->rootChildCount() == 0 || !bndlSeries)
        return;
    if (isHidden())
        showFront();
    // Comes after showFront, which itself returns to Edit Mode. The change of index calls
    // setShowMode through the list's signal.
    ui->StimEdit_ShowMode->setCurrentIndex(1);
}

// Brings the window up in Edit Mode. The picture mode is taken from the settings each time, so a
// change made while the window was in the background shows up in the new drawing.
void StimEdit::showFront()
{
    CoreDialog::showFront();
    if (reviewMode)
        ui->StimEdit_ShowMode->setCurrentIndex(0);
    showCode(ui->StimEdit_PictMode, Settings::values().pgfPictMode);
    redrawStimulus();
}

// ---------------------------------------------------------------------------------------------
// Models and selection

void StimEdit::blockPoolViews(bool block)
{
    QItemSelectionModel* s = ui->sequenceView->selectionModel();
    // While the views show bndlModel their selection models belong to the data file, and pool
    // slots connected to them would take its rows for pool rows.
    if (!s || ui->sequenceView->model() != poolModel)
        return;
    if (block) {
        disconnect(s, &QItemSelectionModel::currentChanged, this, &StimEdit::stimSelected);
        if (QItemSelectionModel* c = ui->channelView->selectionModel())
            disconnect(c, &QItemSelectionModel::currentChanged, this, &StimEdit::chanSelected);
        if (QItemSelectionModel* g = ui->segmentView->selectionModel())
            disconnect(g, &QItemSelectionModel::currentChanged, this, &StimEdit::segmSelected);
    } else {
        connect(s, &QItemSelectionModel::currentChanged, this, &StimEdit::stimSelected, Qt::UniqueConnection);
        if (QItemSelectionModel* c = ui->channelView->selectionModel())
            connect(c, &QItemSelectionModel::currentChanged, this, &StimEdit::chanSelected, Qt::UniqueConnection);
        if (QItemSelectionModel* g = ui->segmentView->selectionModel())
            connect(g, &QItemSelectionModel::currentChanged, this, &StimEdit::segmSelected, Qt::UniqueConnection);
    }
}

// The counterpart of blockPoolViews for review mode. The state is also kept in bndlViewsOff, even
// if the view has no selection model, because delBndlSeq and selectBndlSequence must know whether
// the slots are connected.
void StimEdit::blockBndlViews(bool block)
{
    bndlViewsOff = block;
    QItemSelectionModel* s = ui->sequenceView->selectionModel();
    if (!s)
        return;
    QItemSelectionModel* c = ui->channelView->selectionModel();
    QItemSelectionModel* g = ui->segmentView->selectionModel();
    if (block) {
        disconnect(s, &QItemSelectionModel::currentChanged, this, &StimEdit::bndlStimSelected);
        if (c)
            disconnect(c, &QItemSelectionModel::currentChanged, this, &StimEdit::bndlChanSelected);
        if (g)
            disconnect(g, &QItemSelectionModel::currentChanged, this, &StimEdit::bndlSegmSelected);
    } else {
        connect(s, &QItemSelectionModel::currentChanged, this, &StimEdit::bndlStimSelected, Qt::UniqueConnection);
        if (c)
            connect(c, &QItemSelectionModel::currentChanged, this, &StimEdit::bndlChanSelected, Qt::UniqueConnection);
        if (g)
            connect(g, &QItemSelectionModel::currentChanged, this, &StimEdit::bndlSegmSelected, Qt::UniqueConnection);
    }
}

// Covers the model's report of a moved row and nothing else; the itemChanged connection made in
// the constructor stays in place. The nullptr in disconnect stands for whichever slot of this
// object is connected to that signal.
void StimEdit::blockModelSignals(bool block)
{
    if (!poolModel)
        return;
    if (block)
        disconnect(poolModel, &StimModel::sigRowMoved, this, nullptr);
    else
        connect(poolModel, &StimModel::sigRowMoved, this, &StimEdit::finishDragNDrop, Qt::UniqueConnection);
}

// The panels are coloured by the tree level they edit: sequence cyan, channel green, segment
// yellow.
void StimEdit::applyLevelStyles()
{
    struct Level {
        const char* rgb;
        QStringList plain, lists;
    };
    const Level levels[] = {
        {"233, 254, 255",
         {"sequenceView", "seqBtnFrame", "poolHeader", "summaryFrame", "StimEdit_stAutoRange", "StimEdit_stSweepInt",
          "StimEdit_dataStartTime", "StimEdit_stSampleInt", "StimEdit_stFilterFactor", "StimEdit_stSweeps",
          "StimEdit_stStartSeg", "stSampleRate", "stNumberLeaks", "stLeakDelay"},
         {"StimEdit_stExtTrigger", "stAnalysisMethod"}},
        {"236, 255, 228",
         {"channelView", "chAdcUnit", "chZeroSeg", "chBreakLevel", "chLink", "chRelXSeg", "chRelYSeg",
          "lockInSkipCycles", "lockInVrev", "actualFreq", "sineCycle", "pointsCycle", "sineAmpl", "lockInAvgCycles",
          "lockInTotCycles", "squareReqFreq", "sqLockInTotCycles", "squarePosAmpl", "sqLockInVRev",
          "squareActualFreq", "squareBaseIncr", "squarePointsCycle", "squareNegAmpl", "squareDurFactor",
          "sqLockInAvgCycles", "sqLockInSkipCycles", "chirpMinPoints", "chirpEnd", "chirpStart", "chirpAmpl",
          "chirpSegPoints", "chirpSkip", "leakSize", "leakHold", "compressFactor", "compressSkip", "compressOffset",
          "photoNumSegm", "photoMaxCycles", "imagingROICount", "StimEdit_Holding"},
         {"chDacMode", "chDacChannel", "chAmplMode", "chDigOut", "chAdcMode", "chAdcChannel", "chDigIn", "virtInputs",
          "chBreakMode", "sineSource", "sineKind", "squarePosSource", "squareNegSource", "squareKind", "chirpSource",
          "chirpKind", "leakHoldMode", "leakStore"}},
        {"255, 255, 200", {"segmentView", "segScanrate", "segDuration", "segVoltage"},
         {"segVoltSource", "segDurSource", "segTypeBox"}},
    };
    // Widgets are looked up by object name, so a name in the table without a widget is skipped.
    // Combo boxes get a rule with a QComboBox selector: a rule without a selector would also
    // spread to their child widgets.
    for (const Level& level : levels) {
        const QString rgb = QString::fromLatin1(level.rgb);
        for (const QString& name : level.plain)
            if (QWidget* w = findChild<QWidget*>(name))
                w->setStyleSheet(QStringLiteral("background-color: rgb(%1);").arg(rgb));
        for (const QString& name : level.lists)
            if (QWidget* w = findChild<QWidget*>(name))
                w->setStyleSheet(QStringLiteral("QComboBox       {          background-color: rgb(%1);          "
                                                "selection-background-color: rgb(1, 90, 255);          border: 1px "
                                                "solid gray;       }")
                                     .arg(rgb));
    }
    ui->pgf_paramsTable->setStyleSheet(QStringLiteral("background-color: rgb(220, 220, 220);"));
    ui->segmIndex->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    for (QWidget* w : {ui->generalBtn, ui->analysisBtn, ui->sineBtn, ui->squareBtn, ui->chirpBtn, ui->leakBtn,
                       ui->compressBtn, ui->wavelengthBtn, ui->imagingBtn, ui->photoExpBtn, ui->photoTruncBtn})
        w->setStyleSheet(QStringLiteral(
            "QToolButton {border: 2px solid #8f8f91; border-radius: 6px; background-color: rgb(255, 248, 207);}"
            "       QToolButton:pressed{ background-color: rgb(255, 214, 168);}       QToolButton:checked{ "
            "background-color: rgb(255, 214, 168);}"));
    // The style greys a disabled text to about the panel's own grey: there it is darker, so
    // that a disabled switch ("Separate Timing" on the first channel) still says what it is.
    for (QWidget* w : {static_cast<QWidget*>(ui->stackedWidget), ui->btnWidget})
        w->setStyleSheet(QStringLiteral("* { background-color: rgb(189, 189, 189); } *:disabled { color: rgb(110, 110, 110); }"));
}

// Hands the text to the ActionPool as an event. Without a program the event is dropped.
void StimEdit::postEvent(const QByteArray& text)
{
    if (ActionPool* ap = program())
        emit ap->sigPostEvent(text);
}

// Rebuilds the sequence list from the pool and selects the first row. Clearing and appending are
// done with the selection slots disconnected, so that stimSelected does not run on a half-built
// list.
void StimEdit::createPoolModel()
{
    blockPoolViews(true);
    poolModel->clear();
    if (pool && pool->rootNode()) {
        // The parameters being edited start as the pool's.
        QMutexLocker lock(&m_workLock);
        if (!workTree)
            StimTree::makeWorkPool(workTree);
        if (workTree && workTree->rootNode()) {
            // Copies the root record alone, with the stimulus parameters in it; the sequences are
            // not touched. The parameter table then shows the values of the pool.
            std::memcpy(workTree->rootNode(), pool->rootNode(), sizeof(Stim::StimRootRec));
            workRoot = workTree->rootNode();
        }
    }
    if (pool) {
        // Tree children count from 1 and model rows from 0: sequence i becomes row i - 1. Other
        // methods convert with the same rule, so rows and pool sequences must stay in the same
        // order.
        for (int i = 1; i <= pool->rootChildCount(); ++i) {
            TreeNode s = pool->rootChild(i);
            const QString label = Tree::labelString(s);
            auto* item = new QStandardItem(label);
            item->setToolTip(label);
            item->setEditable(true);
            poolModel->appendRow(item);
        }
    }
    seqSelection = ui->sequenceView->selectionModel();
    blockPoolViews(false);
    blockModelSignals(false);
    // Follows the connecting of the slots on purpose: this selection makes stimSelected load the
    // first sequence into the work tree.
    if (poolModel->rowCount() > 0)
        ui->sequenceView->setCurrentIndex(poolModel->index(0, 0));
    updateTitle();
}

// Makes another pool sequence the edited one. A faulty sequence is asked about first, then the old
// work copy is posted for saving, and only then is the work tree overwritten with the new
// sequence. Finally the channel rows are built from the new copy and other lists are told. In
// review mode bndlStimSelected does this job and the method returns at once.
void StimEdit::stimSelected(const QModelIndex& currentRef, const QModelIndex& previousRef)
{
    // Copies: the selection model hands out its own current index, which the question below
    // changes.
    const QModelIndex current = currentRef, previous = previousRef;
    if (!current.isValid() || !pool || reviewMode)
        return;
    // The question comes only when a sequence that is not valid is left for a different row. While
    // a sequence is being removed there is nothing left to keep, so it is not asked.
    if (curSeq && previous.isValid() && previous != current && !seq()->valid && !removingSequence) {
        // While the question is open the list shows the row whose sequence is being edited:
        // whatever runs meanwhile (a write-back when the window loses focus) must not take
        // the edited copy for the newly clicked row.
        QItemSelectionModel* sel = ui->sequenceView->selectionModel();
        {
            const QSignalBlocker block(sel);
            sel->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
        }
        Alert* a = Alert::Instance();
        const int answer =
            a ? a->choice(QStringLiteral("Sequence contains errors!\nChanges will be lost if you select another sequence."),
                          QStringLiteral("Select other sequence"), QStringLiteral("Keep current selection"), QString(), 2)
              : 1;
        // Answer 1 is the button for the other sequence, and it is also assumed when there is no
        // Alert. With the other answer the work copy remains untouched, and the queued signal
        // confirms the old row once this change has been reported to its end.
        if (answer != 1) {
            emit sigSetCurrentSequence(previous);
            return;
        }
        // The clicked row is put back with the signals blocked, as this method is already handling
        // its selection and would otherwise be called again.
        const QSignalBlocker block(sel);
        sel->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    }
    // Must come before copyToWorkPool, which overwrites the records behind curSeq; the snapshot
    // token stands for the sequence being left. The position is counted from 1, so leaving row 2
    // posts a 3. During a removal nothing is posted, as the old position no longer names that
    // sequence.
    if (previous.isValid() && previous != current && curSeq && !removingSequence)
        postEvent(QByteArray("StimEdit_CoreSwitchSeq") + snapshotToken(curSeq) + ' ' +
                  QByteArray::number(previous.row() + 1));
    {
        QMutexLocker lock(&m_workLock);
        if (!workTree)
            StimTree::makeWorkPool(workTree);
        // The work tree holds the edited sequence as its first child, whatever its place in the
        // pool, so curSeq is child 1 and m_workRow keeps the pool row. Edits go to this copy and
        // not to the pool.
        pool->copyToWorkPool(workTree, current.row() + 1, true);
        workRoot = workTree->rootNode();
        curSeq = workTree->rootChild(1);
    }
    m_workRow = current.row();
    // Set before fillSequenceItems, whose selection of the first channel and segment leads to
    // segmSelected, where the flag is used and cleared.
    seqChanged = true;
    // Only the current sequence carries channel and segment items. Those of the former row point
    // to work records that now hold another sequence.
    if (previous.isValid())
        if (QStandardItem* it = poolModel->itemFromIndex(previous))
            it->removeRows(0, it->rowCount());
    fillSequenceItems(current);
    emit sigSyncSequence(current, previous);
}

// Follows a row chosen in the Control window. Both lists share poolModel, so the index can be used
// here as it stands. The last comparison stops the two lists from answering each other without
// end, and during a review the choice is ignored.
void StimEdit::syncSequence(const QModelIndex& current, const QModelIndex&)
{
    if (current.isValid() && ui->sequenceView->model() == poolModel && ui->sequenceView->currentIndex() != current)
        ui->sequenceView->setCurrentIndex(current);
}

// Builds the channel and segment items below a sequence row and selects the first channel, which
// leads on to its first segment and the panels. It serves both modes: the model of the index
// decides where the records come from.
void StimEdit::fillSequenceItems(const QModelIndex& sequenceIndex)
{
    auto* model = static_cast<StimModel*>(const_cast<QAbstractItemModel*>(sequenceIndex.model()));
    QStandardItem* seqItem = model ? model->itemFromIndex(sequenceIndex) : nullptr;
    // A pool row shows the work copy, not the pool's own sequence. A bundle row is looked up in
    // the data file's tree, with row 0 being child 1.
    TreeNode s = model == poolModel ? curSeq : (bndlTree ? bndlTree->rootChild(sequenceIndex.row() + 1) : nullptr);
    if (!seqItem || !s)
        return;
    filling = true;
    // Removing the old rows changes the current channel. With the signals blocked, chanSelected
    // does not run in the middle of the rebuilding, when items and records do not match.
    QItemSelectionModel* chanSel = ui->channelView->selectionModel();
    const bool wasChan = chanSel ? chanSel->blockSignals(true) : false;
    seqItem->removeRows(0, seqItem->rowCount());
    // The items carry pointers to the records instead of copies, and recordOf reads them back on
    // selection. An item must not be used after its record has been freed.
    seqItem->setData(QVariant::fromValue(Stim::Sequence(Stim::seqRec(s))), Stim::kRecordRole);
    const QStringList das = HwInfo::dacNames(), ads = HwInfo::adcNames();
    for (int c = 1; c <= Tree::childCount(s); ++c) {
        TreeNode cn = Tree::childNode(s, c);
        Stim::ChannelRec* ch = Stim::chanRec(cn);
        auto* chItem = new QStandardItem();
        chItem->setEditable(false);
        chItem->setData(QVariant::fromValue(Stim::Channel(ch)), Stim::kRecordRole);
        chItem->setData(outputLabel(ch, das), Stim::kOutNameRole);
        chItem->setData(inputLabel(ch, ads), Stim::kInNameRole);
        for (int g = 1; g <= Tree::childCount(cn); ++g) {
            auto* segItem = new QStandardItem();
            segItem->setEditable(false);
            segItem->setData(QVariant::fromValue(Stim::Segment(Stim::segRec(Tree::childNode(cn, g)))),
                             Stim::kRecordRole);
            chItem->appendRow(segItem);
        }
        seqItem->appendRow(chItem);
    }
    ui->channelView->setRootIndex(sequenceIndex);
    if (chanSel)
        chanSel->blockSignals(wasChan);
    filling = false;
    // The selection starts chanSelected or, in review mode, bndlChanSelected. A sequence without
    // channels has nothing to select, so the slot is called with an invalid index to clear curChan
    // and curSeg, which may still point to the former sequence.
    if (seqItem->rowCount() > 0)
        ui->channelView->setCurrentIndex(model->index(0, 0, sequenceIndex));
    else
        chanSelected(QModelIndex(), QModelIndex());
    fillPanels();
}

// The text of a channel's output in the channel list. A missing channel counts as one without
// stimulus and gives "unknown", and so does a daChannel outside the list of DAC names.
QString StimEdit::outputLabel(const Stim::ChannelRec* ch, const QStringList& dacNames)
{
    switch (ch ? int(ch->daMode) : int(Stim::NoStimulus)) {
    case Stim::AnalogOutput:
        return dacNames.value(ch->daChannel, QStringLiteral("unknown"));
    case Stim::DigitalOutput:
        return QStringLiteral("DigOut-%1").arg(ch->digOutBit);
    case Stim::DigitalWordOut:
        return QStringLiteral("Dig-WORD");
    default:
        return QStringLiteral("unknown");
    }
}

// The text of a channel's input in the channel list, decoded from adMode and adChannel. What
// adChannel means depends on adMode: an ADC number, a digital line or a trace code.
QString StimEdit::inputLabel(const Stim::ChannelRec* ch, const QStringList& adcNames) const
{
    if (!ch)
        return tr("unknown");
    const bool photometry = Settings::values().photoKind != 0;
    switch (ch->adMode) {
    case Stim::AnalogInput:
        // With photometry on, traces 1 to 3 are measured through the ADC chosen in the photometry
        // settings. A channel that reads another ADC no longer fits and is shown as "unknown".
        // Without that action the ADC is taken to be number 0.
        if (photometry && ch->photoTrace >= 1 && ch->photoTrace <= 3) {
            const ActionPtr adc = program() ? program()->actionOf("Photometry_Adc1Signal") : ActionPtr();
            const int bound = adc ? adc->listIndex() : 0;
            return ch->adChannel == bound ? tr(kPhotoNames[ch->photoTrace - 1]) : tr("unknown");
        }
        return adcNames.value(ch->adChannel, tr("unknown"));
    case Stim::DigitalInput:
        return tr("DigIn-%1").arg(ch->adChannel);
    case Stim::DigitalWordIn:
        return tr("Dig-WORD");
    // Undoes the coding of setVirtualInput: 1 to 14 are lock-in traces, 21 to 28 chirp traces, so
    // code 8 gives "LockIn_CV" and 23 "Chirp_Admit(Y)". Code 0 needs photoTrace 4 or 5 to be a
    // photometry trace. The rest, such as code 17, is shown as "Virtual".
    case Stim::VirtualTrace: {
        const int code = ch->adChannel;
        if (code >= 1 && code <= 14)
            return tr(kLockInNames[code - 1]);
        if (code >= 21 && code <= 28)
            return tr(kChirpNames[code - 21]);
        if (photometry && code == 0 && (ch->photoTrace == 4 || ch->photoTrace == 5))
            return tr(kPhotoNames[ch->photoTrace - 1]);
        return tr("Virtual");
    }
    default:
        return tr("unknown");
    }
}

// After a change of the current channel's output or input, its row in the channel list.
void StimEdit::refreshChannelLabels()
{
    const QModelIndex i = ui->channelView->currentIndex();
    auto* model = qobject_cast<QStandardItemModel*>(ui->channelView->model());
    QStandardItem* item = model && i.isValid() ? model->itemFromIndex(i) : nullptr;
    const Stim::ChannelRec* ch = chan();
    // The selected row may lag behind curChan, so the labels are written only if the item really
    // holds the current channel's record.
    if (!item || !ch || Stim::recordOf<Stim::Channel>(i) != ch)
        return;
    item->setData(outputLabel(ch, HwInfo::dacNames()), Stim::kOutNameRole);
    item->setData(inputLabel(ch, HwInfo::adcNames()), Stim::kInNameRole);
}

// Makes the chosen channel current and puts the segment view on its segments. Selecting the first
// segment calls segmSelected, which sets curSeg. With an invalid index both pointers stay null,
// and fillPanels leaves the channel and segment fields alone.
void StimEdit::chanSelected(const QModelIndex& current, const QModelIndex&)
{
    // Both are cleared first, so that a channel without segments does not leave curSeg pointing to
    // a segment of the former channel.
    curChan = nullptr;
    curSeg = nullptr;
    if (Stim::ChannelRec* ch = Stim::recordOf<Stim::Channel>(current)) {
        curChan = ch;
        // A sequence keeps at least one channel.
        ui->StimEdit_DelChannel->setEnabled(current.model()->rowCount(current.parent()) > 1);
        ui->segmentView->setRootIndex(current);
        if (current.model()->rowCount(current) > 0)
            ui->segmentView->setCurrentIndex(current.model()->index(0, 0, current));
        // The delegate that paints the segments needs the channel's reference segments, so it is
        // told about them on each change of channel.
        segDelegate->setRelXSegment(ch->relXSegment);
        segDelegate->setRelYSegment(ch->relYSegment);
    }
    fillPanels();
}

// Makes the chosen segment current. An invalid index gives a null curSeg, which the segment part
// of fillPanels passes over.
void StimEdit::segmSelected(const QModelIndex& current, const QModelIndex&)
{
    curSeg = Stim::recordOf<Stim::Segment>(current);
    // A newly selected sequence gets another chance while checking is off.
    if (seqChanged && !checking && !reviewMode)
        checkAndAdapt(true);
    // The flag is used up by the first segment selected after a change of sequence; moving among
    // its segments later does not repeat the check.
    seqChanged = false;
    fillPanels();
    showSampleCount();
}

// Shows another sequence of the data file. The child items of the former row are removed, just as
// stimSelected does for the pool.
void StimEdit::bndlStimSelected(const QModelIndex& current, const QModelIndex& previous)
{
    if (previous.isValid() && previous.model() == bndlModel)
        if (QStandardItem* it = bndlModel->itemFromIndex(previous))
            it->removeRows(0, it->rowCount());
    if (!current.isValid() || current.model() != bndlModel || !bndlTree)
        return;
    // This points straight into the data file's tree; there is no work copy in review mode. The
    // panels are disabled for that reason.
    curSeq = bndlTree->rootChild(current.row() + 1);
    fillSequenceItems(current);
}

// Review mode: the panels show the data file's channel and segment, read-only.
void StimEdit::bndlChanSelected(const QModelIndex& current, const QModelIndex&)
{
    Stim::ChannelRec* ch = Stim::recordOf<Stim::Channel>(current);
    if (!ch || current.model() != bndlModel)
        return;
    curChan = ch;
    // Cleared before the segment selection, so that no panel is filled from a segment of the
    // former channel.
    curSeg = nullptr;
    ui->segmentView->setRootIndex(current);
    segDelegate->setRelXSegment(ch->relXSegment);
    segDelegate->setRelYSegment(ch->relYSegment);
    ui->generalBtn->setChecked(true);
    ui->stackedWidget->setCurrentIndex(0);
    // The selection leads to bndlSegmSelected, which fills the panels. Without segments no
    // selection happens, so they are filled directly.
    if (bndlModel->rowCount(current) > 0)
        ui->segmentView->setCurrentIndex(bndlModel->index(0, 0, current));
    else
        fillPanels();
}

void StimEdit::bndlSegmSelected(const QModelIndex& current, const QModelIndex&)
{
    if (current.model() != bndlModel)
        return;
    curSeg = Stim::recordOf<Stim::Segment>(current);
    fillPanels();
}

// Writes the current sequence, channel and segment into the widgets. The signals of the edited
// fields are blocked and filling is set, so that showing a value is not taken for an edit. A level
// whose record is missing is skipped, and its widgets keep what they showed.
void StimEdit::fillPanels()
{
    filling = true;
    StimEditForm& f = *ui;
    if (Stim::SequenceRec* s = seq()) {
        setQuietly<QSpinBox, int>(f.StimEdit_stSweeps, s->sweeps, &QSpinBox::setValue);
        setQuietly<QSpinBox, int>(f.StimEdit_stStartSeg, s->dataStartSegment, &QSpinBox::setValue);
        setQuietly<QSpinBox, int>(f.stNumberLeaks, s->leaks, &QSpinBox::setValue);
        showCode(f.StimEdit_stExtTrigger, s->triggerMode);
        setQuietly<DragBox, double>(f.StimEdit_stSweepInt, s->sweepInterval, &DragBox::setValue);
        setQuietly<DragBox, double>(f.StimEdit_stSampleInt, s->sampleInterval, &DragBox::setValue);
        setQuietly<DragBox, double>(f.StimEdit_stFilterFactor, s->filterFactor, &DragBox::setValue);
        setQuietly<DragBox, double>(f.StimEdit_dataStartTime, s->dataStartTime, &DragBox::setValue);
        setQuietly<DragBox, double>(f.stLeakDelay, s->leakDelay, &DragBox::setValue);
        setQuietly<QAbstractButton, bool>(f.StimEdit_stGapFree, s->gapFree, &QAbstractButton::setChecked);
        setQuietly<QAbstractButton, bool>(f.StimEdit_UseScanRates, s->useScanRates, &QAbstractButton::setChecked);
        setQuietly<QAbstractButton, bool>(f.StimEdit_stBreakNext, s->breakNext, &QAbstractButton::setChecked);
        // The record stores the opposite of what the box says: a set contAcqOff means an unchecked
        // box. startWaitOff in the next line works alike.
        setQuietly<QAbstractButton, bool>(f.stContAq, !s->contAcqOff, &QAbstractButton::setChecked);
        setQuietly<QAbstractButton, bool>(f.stStartWait, !s->startWaitOff, &QAbstractButton::setChecked);
        setQuietly<QSpinBox, int>(f.StimEdit_stAutoRange, s->htTemplate, &QSpinBox::setValue);
        // The rate is the reciprocal of the interval: 0.0001 gives 10000. An interval of 0 has no
        // rate, so the rate box is left as it is.
        if (s->sampleInterval > 0)
            setQuietly<DragBox, double>(f.stSampleRate, 1.0 / s->sampleInterval, &DragBox::setValue);
        updateMethod();
    }
    if (Stim::ChannelRec* c = chan()) {
        showCode(f.chDacMode, c->daMode);
        showCode(f.chDacChannel, c->daChannel);
        showCode(f.chDigOut, c->digOutBit);
        showCode(f.chAmplMode, c->amplMode);
        showCode(f.chAdcMode, c->adMode);
        // adChannel is an ADC number only for an analog input. For other modes it is a line number
        // or a trace code, and -1 leaves the list empty instead of showing a wrong ADC. The list
        // of digital inputs below is treated the same way.
        showCode(f.chAdcChannel, c->adMode == Stim::AnalogInput ? c->adChannel : -1);
        showCode(f.chDigIn, c->adMode == Stim::DigitalInput ? c->adChannel : -1);
        showCode(f.chBreakMode, c->breakMode);
        setQuietly<DragBox, double>(f.chBreakLevel, c->breakLevel, &DragBox::setValue);
        updateBreakControls();
        // Every field shows the shown channel's own setting: a field left as it was would
        // show another channel's and, edited or left, write it into this one.
        setQuietly<QLineEdit, const QString&>(f.buildInstruction,
                                              LegacyCharsToString(QByteArray(c->buildInstruction,
                                                                             int(qstrnlen(c->buildInstruction, sizeof c->buildInstruction)))
                                                                      .constData()),
                                              &QLineEdit::setText);
        setQuietly<QAbstractButton, bool>(f.chRelative, c->flags & Stim::ChannelFlag::Relative,
                                          &QAbstractButton::setChecked);
        setQuietly<QAbstractButton, bool>(f.chWavelength, c->flags & Stim::ChannelFlag::Wavelength,
                                          &QAbstractButton::setChecked);
        setQuietly<QAbstractButton, bool>(f.chLastSegAmpl, c->lastSegAmpl, &QAbstractButton::setChecked);
        setQuietly<QAbstractButton, bool>(f.StimEdit_chSeparateTime, c->separateTiming, &QAbstractButton::setChecked);
        const bool fileTemplate = c->flags & Stim::ChannelFlag::FileTemplate;
        setQuietly<QAbstractButton, bool>(f.chFileTemplate, fileTemplate, &QAbstractButton::setChecked);
        // In review mode the whole pages are disabled, so the single switches are worked out for
        // editing alone.
        if (!reviewMode) {
            const bool first = Tree::nodeIndex(curChan) == 1;
            // A channel that has the wavelength flag without the scaling flag cannot get a timing
            // of its own, and neither can the first channel.
            const bool light = (c->flags & Stim::ChannelFlag::Wavelength) && !(c->flags & Stim::ChannelFlag::StimScale);
            f.StimEdit_chSeparateTime->setEnabled(!first && !light);
            // A file template needs an output that can follow one, so it is unavailable without a
            // stimulus and for a single digital line. Leak pulses rule it out as well.
            f.chFileTemplate->setEnabled(c->daMode != Stim::NoStimulus && c->daMode != Stim::DigitalOutput &&
                                         !c->leakPulsesOn);
            f.chFileTemplateEdit->setVisible(f.chFileTemplate->isEnabled() && fileTemplate);
        }
        showCode(f.leakStore, c->leakStore);
        showCode(f.leakHoldMode, c->leakHoldMode);
        showCode(f.sineKind, c->sineKind);
        showCode(f.squareKind, c->squareKind);
        showCode(f.chirpKind, c->chirpKind);
        // The unit field has 8 bytes and need not end with a zero. qstrnlen stops at 8, and the
        // QByteArray adds the final zero that the conversion reads up to. setText does not emit
        // editingFinished, so no blocking is needed.
        f.chDacUnit->setText(LegacyCharsToString(QByteArray(c->daUnit, int(qstrnlen(c->daUnit, 8))).constData()));
        f.chAdcUnit->setText(LegacyCharsToString(QByteArray(c->adUnit, int(qstrnlen(c->adUnit, 8))).constData()));
        // The output's unit, steps and level range follow its DA and clamp mode.
        applyOutputScaling(false);
        enableDacUnit();
        // The modes are compared by order: no stimulus and analog output show the DAC list,
        // digital word and digital output show the list of lines. This relies on the order of the
        // enum values.
        f.chDacChannel->setVisible(c->daMode <= Stim::AnalogOutput);
        f.chDigOut->setVisible(c->daMode >= Stim::DigitalWordOut);
        f.chAdcChannel->setVisible(c->adMode <= Stim::AnalogInput);
        f.chDigIn->setVisible(c->adMode == Stim::DigitalWordIn || c->adMode == Stim::DigitalInput);
        f.virtInputs->setVisible(c->adMode == Stim::VirtualTrace);
        setQuietly<QAbstractButton, bool>(f.StimEdit_chDoWrite, c->write, &QAbstractButton::setChecked);
        setQuietly<QAbstractButton, bool>(f.StimEdit_leakPulseOn, c->leakPulsesOn, &QAbstractButton::setChecked);
        setQuietly<QSpinBox, int>(f.chZeroSeg, c->zeroSegment, &QSpinBox::setValue);
        setQuietly<DragBox, double>(f.StimEdit_Holding, shownLevel(c->holding), &DragBox::setValue);
        // The record keeps a fraction and the box shows percent, so 0.25 appears as 25. A value
        // read back from the box has to be divided by 100.
        setQuietly<DragBox, double>(f.leakSize, c->leakSize * 100, &DragBox::setValue);
        setQuietly<DragBox, double>(f.leakHold, c->leakHolding, &DragBox::setValue);
        setQuietly<QAbstractButton, bool>(f.leakAlternate, c->leakAlternate, &QAbstractButton::setChecked);
        setQuietly<QAbstractButton, bool>(f.AltLeakAveraging, c->altLeakAverage, &QAbstractButton::setChecked);
        setQuietly<QSpinBox, int>(f.compressFactor, c->compressFactor, &QSpinBox::setValue);
        setQuietly<QSpinBox, int>(f.compressSkip, c->compressSkip, &QSpinBox::setValue);
        setQuietly<QSpinBox, int>(f.compressOffset, c->compressOffset, &QSpinBox::setValue);
        // The flags are separate bits: 4 for the filter, 2 for storing the mean, 1 for storing the
        // real data. A value of 5 checks the filter and the real data.
        setQuietly<QAbstractButton, bool>(f.compressFilter, c->compressFlags & 0x4, &QAbstractButton::setChecked);
        setQuietly<QAbstractButton, bool>(f.compressStoreMean, c->compressFlags & 0x2, &QAbstractButton::setChecked);
        setQuietly<QAbstractButton, bool>(f.compressStoreReal, c->compressFlags & 0x1, &QAbstractButton::setChecked);
        setQuietly<QSpinBox, int>(f.chLink, c->linkedChannel, &QSpinBox::setValue);
        setQuietly<QSpinBox, int>(f.chRelXSeg, c->relXSegment, &QSpinBox::setValue);
        setQuietly<QSpinBox, int>(f.chRelYSeg, c->relYSegment, &QSpinBox::setValue);
        showWavePages();
        // The kind lists offer lock-in and spectroscopy only where the settings and output allow.
        updateLockInAvailability(curChan);
        updateChirpAvailability(curChan);
        setInputControls(true);
        // The segment panel closed for a channel without output opens again for one with.
        const bool output = c->daMode != Stim::NoStimulus;
        // enableSegments is called only if the state has to change, and not in review mode, where
        // setShowMode has disabled the segment panel for another reason.
        if (!reviewMode && f.segTypeBox->isEnabled() != output)
            enableSegments(output);
    }
    if (Stim::SegmentRec* g = sgm()) {
        // Nodes count from 1, so the text runs from "1 of n" to "n of n".
        const int segments = curChan ? Tree::childCount(curChan) : 0;
        f.segmIndex->setText(tr("Segment: %1 of %2").arg(Tree::nodeIndex(g)).arg(segments));
        showCode(f.segTypeBox, g->segClass);
        showCode(f.segStoreKind, g->storeKind);
        showCode(f.segVoltSource, g->voltSource);
        showCode(f.segDurSource, g->durSource);
        setQuietly<DragBox, double>(f.segVoltage, shownLevel(g->voltage), &DragBox::setValue);
        setQuietly<DragBox, double>(f.segScanrate, shownLevel(g->scanRate), &DragBox::setValue);
        setQuietly<DragBox, double>(f.segDuration, g->duration, &DragBox::setValue);
        // Only the channel that owns its timing edits durations and the segment list.
        enableTimingControls();
    }
    showParams();
    filling = false;
    // Option pages, info texts and the picture follow what the panels show.
    updateTabButtons();
    showSampleIntInfo();
    redrawStimulus();
}

// The ten stimulus parameters of the work root: names over values; each name also stands in
// the level and duration source lists.
void StimEdit::showParams()
{
    TreeNode root = workTree ? workTree->rootNode() : nullptr;
    if (!root)
        return;
    QTableWidget* table = ui->pgf_paramsTable;
    // cellChanged is connected to paramChanged, so filling the table without the block would
    // report each shown value as typed in.
    const QSignalBlocker block(table);
    for (int i = 0; i < Stim::kParams; ++i) {
        const QByteArray name = StimTree::paramName(root, i);
        if (QTableWidgetItem* it = table->item(0, i))
            it->setText(QString::fromLatin1(name));
        // Stored under the edit role as a number, not as text, so the delegate gets a value it can
        // edit. The item formats it for display itself.
        if (QTableWidgetItem* it = table->item(1, i))
            it->setData(Qt::EditRole, Stim::rootRec(root)->params[i][0]);
        // The source lists must show the same name as the table, or a segment would refer to a
        // parameter by an outdated one.
        setSourceName(i, name);
    }
}

// Runs later than the signal that asks for it, and by then the views may be on the other model. An
// index of a model that is no longer shown is therefore dropped.
void StimEdit::setCurrentSequence(const QModelIndex& index)
{
    if (index.isValid() && index.model() == ui->sequenceView->model())
        ui->sequenceView->setCurrentIndex(index);
}

// Adds or finds the row of a named sequence and makes it current. It is reached through the
// blocking connection made in initGUI, so the sender goes on only after the sequence has been
// loaded into the work tree.
void StimEdit::addSeqItem(const QByteArray& name)
{
    const QString label = Tree::labelString(name);
    // The first match is the pool's sequence of that name; appending another would let the
    // model drift from the pool.
    const QList<QStandardItem*> found = poolModel->findItems(label);
    QStandardItem* item = found.isEmpty() ? nullptr : found.first();
    if (!item) {
        item = new QStandardItem(label);
        item->setToolTip(label);
        item->setEditable(true);
        // The slots are disconnected while the row is added, so that a change of the current row
        // caused by it does not load a sequence on its own.
        blockPoolViews(true);
        poolModel->appendRow(item);
        blockPoolViews(false);
    }
    QItemSelectionModel* sel = ui->sequenceView->selectionModel();
    const QModelIndex previous = sel->currentIndex();
    const QModelIndex current = item->index();
    if (previous == current)
        return;
    {
        // The row is selected with the signals blocked and stimSelected is then called directly.
        // It thus runs once, with the former row as its previous index, and can save the sequence
        // being left.
        const QSignalBlocker block(sel);
        sel->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    }
    stimSelected(current, previous);
}

// Finds the sequence by its node, not by its name, so a pool with two equal names gives the right
// row. It must be a node of the pool itself; the work copy behind curSeq matches none. The
// selection is made later, through the queued signal.
void StimEdit::selectSequence(Stim::Sequence sequence)
{
    if (!pool || !sequence)
        return;
    for (int i = 1; i <= pool->rootChildCount(); ++i)
        if (pool->rootChild(i) == static_cast<TreeNode>(sequence))
            emit sigSetCurrentSequence(poolModel->index(i - 1, 0));
}

namespace {

// A row for a sequence of a data file. It differs from the pool's rows in that its name cannot be
// edited.
QStandardItem* bundleItem(TreeNode sequence)
{
    const QString label = Tree::labelString(sequence);
    auto* item = new QStandardItem(label);
    item->setToolTip(label);
    item->setEditable(false);
    return item;
}

}  // namespace

// Rebuilds the review list from bndlTree. A running review is ended first, so that the views are
// back on the pool before the rows they showed are cleared.
void StimEdit::createBndlModel()
{
    if (reviewMode)
        ui->StimEdit_ShowMode->setCurrentIndex(0);
    bndlModel->clear();
    if (bndlTree) {
        for (int i = 1; i <= bndlTree->rootChildCount(); ++i)
            bndlModel->appendRow(bundleItem(bndlTree->rootChild(i)));
    }
    // Review Mode can be chosen only when there is at least one sequence to show.
    ui->StimEdit_ShowMode->setItemEnabled(bndlModel->rowCount() > 0, 1);
}

// Empties the review list when there is no data file stimulus to show. Clearing bndlSeries also
// blocks setShowMode from entering a review until selectBndlSequence names a series again.
void StimEdit::deleteBndlModel()
{
    if (reviewMode)
        ui->StimEdit_ShowMode->setCurrentIndex(0);
    bndlModel->clear();
    bndlSeries = nullptr;
    ui->StimEdit_ShowMode->setItemEnabled(false, 1);
}

// Adds one row for a sequence that is already in the data file's tree. The position counts from 1
// and may be one past the end: with three rows, 1 to 4 are accepted, and 4 appends. If tree and
// list do not fit together, the whole list is rebuilt.
void StimEdit::addBndlSeq(long position)
{
    TreeNode sequence = bndlTree ? bndlTree->rootChild(int32_t(position)) : nullptr;
    if (!sequence || position < 1 || position > bndlModel->rowCount() + 1) {
        createBndlModel();
        return;
    }
    bndlModel->insertRow(int(position - 1), bundleItem(sequence));
    ui->StimEdit_ShowMode->setItemEnabled(true, 1);
}

// Removes one row from the review list, with the position counted from 1. One outside the list is
// ignored.
void StimEdit::delBndlSeq(long position)
{
    if (position < 1 || position > bndlModel->rowCount())
        return;
    // The slots are disconnected for the removal only if they were connected, and only then
    // connected again. Otherwise removeRow would move the current row and start bndlStimSelected
    // before the list has settled.
    const bool wired = reviewMode && !bndlViewsOff;
    if (wired)
        blockBndlViews(true);
    bndlModel->removeRow(int(position - 1));
    // With the last sequence gone there is nothing to review. The slots are connected again first,
    // and the change to Edit Mode then takes them down in its usual way.
    if (bndlModel->rowCount() == 0) {
        if (wired)
            blockBndlViews(false);
        ui->StimEdit_ShowMode->setCurrentIndex(0);
        ui->StimEdit_ShowMode->setItemEnabled(false, 1);
        return;
    }
    if (wired) {
        blockBndlViews(false);
        // The rows below the removed one moved up: show the first sequence again.
        ui->sequenceView->setCurrentIndex(QModelIndex());
        // The current index was made invalid just before. Selecting row 0 is therefore a real
        // change and calls bndlStimSelected, even if row 0 had been current already.
        ui->sequenceView->setCurrentIndex(bndlModel->index(0, 0));
    }
}

// Remembers the series that the chosen node of the data tree belongs to; a null node clears it. A
// running review follows at once, otherwise the series is used when the next review starts.
void StimEdit::selectBndlSequence(TreeNode node)
{
    bndlSeries = node ? PulsTree::seriesOf(node) : nullptr;
    if (reviewMode && !bndlViewsOff)
        selectSeriesStimulus();
}

void StimEdit::selectSeriesStimulus()
{
    if (!bndlSeries)
        return;
    // The series keeps the number of its stimulus sequence counted from 1.
    const int row = static_cast<const Puls::SeriesRec*>(bndlSeries)->StimIndex - 1;
    if (row >= 0 && row < bndlModel->rowCount())
        ui->sequenceView->setCurrentIndex(bndlModel->index(row, 0));
}

// Swaps the interval box and the rate box and renames the button. An action other than the rate
// action counts as the interval. Only the display changes; the record goes on holding the
// interval, and fillPanels works out the rate from it.
void StimEdit::SampleIntModeToggled(QAction* action)
{
    const bool rate = action == sampleRateAction;
    ui->stSampleRate->setVisible(rate);
    ui->StimEdit_stSampleInt->setVisible(!rate);
    ui->stSampleIntBtn->setText(rate ? QStringLiteral("Sampling Rate") : QStringLiteral("Sample Interval"));
}

// ---------------------------------------------------------------------------------------------
// Window hooks

void StimEdit::opened(const QByteArray& dlgName)
{
    if (dlgName == "StimEdit" && program())
        program()->syncCheck("Control_StimEdit", true);
}

void StimEdit::closed(const QByteArray& dlgName)
{
    if (dlgName == "StimEdit" && program())
        program()->syncCheck("Control_StimEdit", false);
}

// The argument says that something is executing, so it is negated: the editor is disabled during
// the run.
void StimEdit::enableDialog(bool executing) { setEnabled(!executing); }

// Tab 0 is the output and tab 1 the input. The channel list calls these two slots when the output
// or the input side of a channel is selected, so the tab order in the form must stay as it is.
void StimEdit::setOutPane() { ui->channelTabWidget->setCurrentIndex(0); }
void StimEdit::setInPane() { ui->channelTabWidget->setCurrentIndex(1); }
