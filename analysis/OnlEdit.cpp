/*
 * Edits a pool of analysis methods by way of a work tree. Selecting a method row copies that
 * method from the pool into the work tree, where its first child is the method being edited. Edits
 * return to the pool through posted text events such as "OnlEdit_CoreSaveMethod 3", whose slots
 * write back the last child of the work tree. The window and the core slots share both trees under
 * workLock(). Loading, resetting or merging the pool ends in a queued createModel, which rebuilds
 * the lists. Protocol requests enter through processEvent, which waits until the GUI thread has
 * carried them out.
 */
#include "analysis/OnlEdit.h"

#include "acquisition/AnalysisStore.h"
#include "analysis/OnlEditForm.h"
#include "analysis/OnlEntry.h"
#include "analysis/OnlGraph.h"
#include "analysis/online/FunctionCatalogue.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/FileSelect.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/PState.h"
#include "base/LegacyText.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/OnlPool.h"
#include "trees/PoolTree.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/StimTree.h"
#include "trees/TreeBytes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QSignalBlocker>
#include <QtCore/QThread>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStyleOption>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cstring>

namespace {

// The first editor constructed registers here and stays until it is destroyed. The static core
// functions go through this pointer and answer null or false when there is no editor.
QPointer<OnlEdit> gEditor;
// Kept outside the editor, so a picker can be set before an editor exists and outlives it.
OnlEdit::FunctionPicker gPicker = nullptr;

QByteArray MethodLabel(TreeNode method)
{
    // A null method gives an empty name, so m_currentMethod can be passed without a check.
    return method ? OnlTree::labelText(Onl::methodRec(method)->name) : QByteArray();
}

// The numbers of a core event "key n [m]"; false when the key differs or a number is missing
// or not numeric.
bool NumbersOf(const QByteArray& text, const char* key, int count, QVector<int>& out)
{
    const QList<QByteArray> words = text.simplified().split(' ');
    // For count 2 the text "key 2 5" has the three words needed. Further words are ignored.
    if (words.isEmpty() || words.first() != key || words.size() < count + 1)
        return false;
    // The output is cleared only after the key has matched, and a bad number may leave it partly
    // filled, so callers use it only on true.
    out.clear();
    for (int i = 1; i <= count; ++i) {
        bool ok = false;
        const int n = words.at(i).toInt(&ok);
        if (!ok)
            return false;
        out << n;
    }
    return true;
}

// Draws the drop position of the lists: a ring at the row's start and a line along it.
class OnlDropIndicator : public QProxyStyle {
public:
    explicit OnlDropIndicator(QStyle* base) : QProxyStyle(base) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Everything but the drop mark is left to the wrapped style, so the lists otherwise keep
        // their look.
        if (element != PE_IndicatorItemViewItemDrop || !option || !painter) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The painter belongs to the view, so its pen, brush and render hints are put back after
        // drawing.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        QColor c = option->palette.color(QPalette::Text);
        painter->setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        c.setAlpha(50);
        painter->setBrush(QBrush(c, Qt::SolidPattern));
        const QRect r = option->rect;
        painter->drawEllipse(r.topLeft(), 5, 5);
        // The line starts 5 pixels to the right, where the ring of radius 5 ends, so it does not
        // run through the ring.
        painter->drawLine(QPoint(r.left() + 5, r.top()), r.topRight());
        painter->restore();
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

OnlEdit::OnlEdit(ActionPool* actions, QObject*) : CoreDialog(actions), m_form(new OnlEditForm)
{
    m_form->setupUi(this);
    // With a plain ActionPool m_state stays null, and refused() then refuses nothing.
    if (auto* p = qobject_cast<CoreProgram*>(actions))
        m_state = p->pstate();
    setName(objectName().toLatin1());
    // A second editor does not take the place of one already registered.
    if (!gEditor)
        gEditor = this;
    setWindowTitle(QStringLiteral("Analysis Editor"));
    // The controls only some functions use stay hidden until a function asks for them.
    for (QWidget* w : {static_cast<QWidget*>(m_form->optionsGroup), static_cast<QWidget*>(m_form->leftOp),
                       static_cast<QWidget*>(m_form->fn_type_label), static_cast<QWidget*>(m_form->rightOp),
                       static_cast<QWidget*>(m_form->sourceTraceX), static_cast<QWidget*>(m_form->segOffsetLabel),
                       static_cast<QWidget*>(m_form->xSegOffs), static_cast<QWidget*>(m_form->segOffsYLabel),
                       static_cast<QWidget*>(m_form->ySegOffs), static_cast<QWidget*>(m_form->constValue)})
        w->hide();
    showFunctionControls(false);
    OnlModel::registerTypes();
    // The pool object lives as long as the editor; loading a file replaces its content, not the
    // object.
    m_pool = new OnlPool("Onl Pool");
    m_model = new OnlModel(this);
    // Both lists show one model: methods are its top rows and functions the children of their
    // method. selectRow points the function list at the current method by its root index.
    m_form->methList->setModel(m_model);
    m_form->funcList->setModel(m_model);
    // The emitting thread waits until the GUI thread has carried the request out, so that the
    // protocol's next step sees the method, the control mode and the wiped graphs.
    connect(this, &OnlEdit::sigProcessEvent, this, &OnlEdit::processOnGui, Qt::BlockingQueuedConnection);
    connect(this, &OnlEdit::sigAddMethItem, this, &OnlEdit::addMethItem, Qt::BlockingQueuedConnection);
    // The model is rebuilt only after the core slot that changed the pool is done with it.
    connect(this, &OnlEdit::sigCreateModel, this, &OnlEdit::createModel, Qt::QueuedConnection);
    connect(this, &OnlEdit::sigEquationChecked, this, &OnlEdit::equationChecked, Qt::QueuedConnection);
}

OnlEdit::~OnlEdit()
{
    // The handlers go first, so that no selection or row change during teardown runs a slot on
    // trees about to be deleted.
    connectSelection(false);
    connectModel(false);
    if (gEditor == this)
        gEditor = nullptr;
    for (OnlEntry*& e : m_entries) {
        delete e;
        e = nullptr;
    }
    // The lock keeps the trees from being deleted while a core slot is working on them.
    QMutexLocker lock(&workLock());
    delete m_workTree;
    m_workTree = nullptr;
    delete m_pool;
    m_pool = nullptr;
}

OnlEdit* OnlEdit::instance() { return gEditor.data(); }

void OnlEdit::setGraphs(OnlGraph* graphs) { m_graphs = graphs; }

QMutex& OnlEdit::workLock()
{
    // It is recursive because a holder may call functions that lock again: coreStoreMethodInBundle
    // holds it while calling coreCurrentMethod. A plain mutex would deadlock there.
    static QMutex lock(QMutex::Recursive);
    return lock;
}

void OnlEdit::setFunctionPicker(FunctionPicker picker) { gPicker = picker; }
OnlEdit::FunctionPicker OnlEdit::functionPicker() { return gPicker; }

QG_LINK_ENTRIES("OnlEditPicker", gPicker);

QG_LINK_SIGNALS("OnlEdit", []() -> QObject* { return OnlEdit::instance(); }, sigMethodChanged, sigLayoutClear,
                sigLayoutClearAll);

void OnlEdit::initGUI()
{
    // A second run would connect every slot twice and add the graph and entry rows again.
    if (m_guiReady)
        return;
    m_guiReady = true;
    ActionPool* ap = program();
    const OnlEditForm& f = *m_form;
    if (ap) {
        // The window handles these keys itself: no legacy dialog item matches them and their
        // events do not go to the core.
        QList<QByteArray> own;
        for (const char* key :
             {"OnlEdit_OnlineControl", "OnlEdit_Tweak", "OnlEdit_Help", "OnlEdit_Cursor", "OnlEdit_LBound",
              "OnlEdit_RBound", "OnlEdit_Load", "OnlEdit_Merge", "OnlEdit_DuplicateMethod", "OnlEdit_AddMethod",
              "OnlEdit_DelMethod", "OnlEdit_DuplicateFunction", "OnlEdit_AddFunction", "OnlEdit_DelFunction",
              "OnlEdit_EditFunction", "OnlEdit_Save", "OnlEdit_SaveAs", "OnlEdit_GrLayout1", "OnlEdit_GrLayout2",
              "OnlEdit_Wrap", "OnlEdit_Wipe"})
            if (ap->actionOf(key))
                own << key;
        ap->setMatchableList(own, false);
        ap->setVisibleList(own, true);
        ap->disableEvents(own);
        // A key the action pool does not have is passed over, so a reduced pool leaves that button
        // without effect instead of failing.
        auto trigger = [ap, this](const char* key, void (OnlEdit::*slot)()) {
            if (ap->actionOf(key))
                ap->connectTrigger(key, this, slot);
        };
        trigger("OnlEdit_Load", &OnlEdit::openFile);
        trigger("OnlEdit_Merge", &OnlEdit::mergeFile);
        trigger("OnlEdit_Save", &OnlEdit::saveFile);
        trigger("OnlEdit_SaveAs", &OnlEdit::saveFileAs);
        trigger("OnlEdit_AddMethod", &OnlEdit::addMethod);
        trigger("OnlEdit_DuplicateMethod", &OnlEdit::duplicateMethod);
        trigger("OnlEdit_DelMethod", &OnlEdit::delMethod);
        trigger("OnlEdit_AddFunction", &OnlEdit::addFunction);
        trigger("OnlEdit_DuplicateFunction", &OnlEdit::duplicateFunction);
        trigger("OnlEdit_DelFunction", &OnlEdit::delFunction);
        trigger("OnlEdit_EditFunction", &OnlEdit::editFunction);
        // The slot receives the whole event text and checks the key itself, through NumbersOf or
        // by comparing the text.
        auto core = [ap, this](const char* key, void (OnlEdit::*slot)(const QByteArray&)) {
            if (ap->actionOf(key))
                ap->connectCoreEvent(key, this, slot);
        };
        core("OnlEdit_CoreSaveMethod", &OnlEdit::coreSaveMethod);
        core("OnlEdit_CoreSwitchMethod", &OnlEdit::coreSwitchMethod);
        core("OnlEdit_CoreAddMethod", &OnlEdit::coreAddMethod);
        core("OnlEdit_CoreDelMethod", &OnlEdit::coreDelMethod);
        core("OnlEdit_CoreMoveMethod", &OnlEdit::coreMoveMethod);
        core("OnlEdit_CoreLoad", &OnlEdit::coreLoad);
        core("OnlEdit_CoreLoadDefPool", &OnlEdit::coreLoadDefPool);
        core("OnlEdit_CoreMerge", &OnlEdit::coreMerge);
        core("OnlEdit_CoreSave", &OnlEdit::coreSave);
        core("OnlEdit_CoreUpdateRoot", &OnlEdit::coreUpdateRoot);
        core("OnlEdit_CoreSwitchFunction", &OnlEdit::coreCheckEquation);
        if (ActionPtr toggle = ap->actionOf("Control_OnlEdit"))
            ap->connectToggle("Control_OnlEdit", this, SLOT(toggleShow(bool)), toggle->isChecked());
        if (ap->actionOf("OnlEdit_LBound"))
            ap->connectValueChange("OnlEdit_LBound", this, SLOT(setCursorLeft(double)));
        if (ap->actionOf("OnlEdit_RBound"))
            ap->connectValueChange("OnlEdit_RBound", this, SLOT(setCursorRight(double)));
    }
    for (QWidget* w : {static_cast<QWidget*>(f.methList), static_cast<QWidget*>(f.graphList),
                       static_cast<QWidget*>(f.funcList)})
        w->setFocusPolicy(Qt::StrongFocus);
    // The three calls close a ring: methods, functions, graphs and back to methods.
    setTabOrder(f.methList, f.funcList);
    setTabOrder(f.funcList, f.graphList);
    setTabOrder(f.graphList, f.methList);
    if (auto* cp = qobject_cast<CoreProgram*>(ap))
        connect(cp, &CoreProgram::sigSaveFiles, this, &OnlEdit::savePool, Qt::DirectConnection);
    connect(this, &CoreDialog::sigDeactivated, this, &OnlEdit::deactivate);
    // Without a program state the window is not disabled during execution.
    if (m_state)
        connect(m_state.data(), &PState::sigExecuting, this, &OnlEdit::enableDialog);

    fillLists();
    // The one-time dressing of the form.
    {
        // Blocked so that showing the initial value is not reported as a choice by the user.
        const QSignalBlocker block(f.OnlEdit_OnlineControl);
        f.OnlEdit_OnlineControl->setCurrentIndex(m_onlineControl);
    }
    // From here on the combo box writes m_onlineControl, which coreAnalysisOff, selectMethod and
    // selectAutoMethod read.
    connect(f.OnlEdit_OnlineControl, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int i) { m_onlineControl = i; });
    f.integerInput->setNumberMode(DragBox::Integer);
    f.integerInput->setRange(1, 251);
    for (MultiCheck* m : {f.OnlEdit_GrLayout1, f.OnlEdit_GrLayout2}) {
        int n = kGraphs;
        // One bit stands for each graph, as in the window masks that placeGraphs takes.
        m->setBitCount(n);
        m->setTooltipOffset(1);
    }
    f.methName->setMaxLength(32);
    f.fnIdent->setMaxLength(32);
    f.baselineMode->addItems({tr("Baseline: Zero"), tr("Baseline: Cursor Intersections"), tr("Auto Bounds")});
    f.OnlEdit_Wrap->addItems({tr("No Wrap"), tr("Wrap + Wipe"), tr("Wrap, no Wipe")});
    for (DragBox* b : {f.OnlEdit_LBound, f.OnlEdit_RBound}) {
        b->setNumberMode(DragBox::Fixed);
        b->setMyDigits(1);
        b->setStepSize(0.1);
        b->setGuiFactor(100);
        b->setSuffix(QStringLiteral("%"));
        b->setRange(-10000, 10000);
        b->setValue(b == f.OnlEdit_LBound ? 0.0 : 1.0);
    }
    const QString pool = QStringLiteral("background-color: rgb(233, 254, 255)");
    for (QWidget* w : {static_cast<QWidget*>(f.methButs), static_cast<QWidget*>(f.methName),
                       static_cast<QWidget*>(f.poolHead), static_cast<QWidget*>(f.methList)})
        w->setStyleSheet(pool);
    const QString functions = QStringLiteral("background-color: rgb(236, 255, 228)");
    for (QWidget* w : {static_cast<QWidget*>(f.funcButs), static_cast<QWidget*>(f.fnIdent),
                       static_cast<QWidget*>(f.funcList)})
        w->setStyleSheet(functions);
    f.graphList->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 240)"));
    f.fnTypeLabel->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255)"));
    for (QListView* v : {f.methList, f.funcList}) {
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        auto* style = new OnlDropIndicator(v->style());
        style->setParent(v);
        v->setStyle(style);
    }
    f.graphList->setUniformItemSizes(true);
    f.graphList->setSelectionBehavior(QAbstractItemView::SelectRows);
    f.graphList->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    for (int g = 1; g <= kGraphs; ++g)
        f.graphList->addItem(QStringLiteral("Graph_%1").arg(g));
    // The rows share the list model, so that each can offer the functions of the current method;
    // selectRow gives them the new root index after a switch. They are children of grEntries, but
    // the destructor deletes them itself before the trees go.
    for (int e = 0; e < 4; ++e) {
        auto* row = new OnlEntry(e, m_model, f.grEntries);
        row->setTitle(QStringLiteral("Graph Entry %1").arg(e + 1));
        row->setObjectName(QStringLiteral("Graph Entry %1").arg(e + 1));
        f.grEntriesLayout->addWidget(row);
        m_entries[e] = row;
    }
    // The expanding spacer takes the spare height and keeps the entry rows together at the top.
    f.grEntriesLayout->addItem(new QSpacerItem(5, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));
    initGraphPage();

    connect(f.methList, &QWidget::customContextMenuRequested, this, &OnlEdit::showMethodMenu);
    connect(f.funcList, &QWidget::customContextMenuRequested, this, &OnlEdit::showFunctionMenu);
    connect(f.funcList, &QAbstractItemView::doubleClicked, this, [this] { editFunction(); });
    connect(f.methName, &QLineEdit::editingFinished, this, &OnlEdit::changeMethodName);
    connect(f.fnIdent, &QLineEdit::editingFinished, this, &OnlEdit::changeFunctionName);
    connect(f.grHeader, &QLineEdit::editingFinished, this, &OnlEdit::changeGraphHeader);
    bindFunctionPanel();
    // Connected last, after the form has been dressed, so that filling it does not run the edit
    // handlers.
    connectModel(true);
    connectSelection(true);

    {
        // The lock covers both the load and the correction of the modified flag, so no core slot
        // sees the pool between the two.
        QMutexLocker lock(&workLock());
        m_pool->loadAtStart();
        // The defaults of a first start count as changed for the pool; the user changed
        // nothing, so quitting keeps them without a question.
        m_poolFromDefaults = m_pool->converted && Settings::values().header.NeverStored && m_pool->unreadPath.isEmpty();
        if (m_poolFromDefaults)
            m_pool->converted = 0;
    }
    // The connection is queued, so the lists are filled only when the event loop runs again, after
    // this function has finished.
    emit sigCreateModel();
    f.methodEdit->setCurrentWidget(f.funcPage);
    CoreDialog::initGUI();
}

void OnlEdit::connectModel(bool on)
{
    // The flag makes repeated calls harmless. Connecting twice would run each handler twice for a
    // single change.
    if (on == m_modelConnected || !m_model)
        return;
    m_modelConnected = on;
    if (on) {
        // When a row is moved by dragging, Qt inserts it at the new place first and removes the
        // old row afterwards, so the removal marks the end of the move.
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, &OnlEdit::finishDragNDrop);
        connect(m_model, &ListModel::sigDataChanged, this, &OnlEdit::dataChanged);
    } else {
        disconnect(m_model, &QAbstractItemModel::rowsRemoved, this, &OnlEdit::finishDragNDrop);
        disconnect(m_model, &ListModel::sigDataChanged, this, &OnlEdit::dataChanged);
    }
}

void OnlEdit::connectSelection(bool on)
{
    // As in connectModel, the flag keeps the connections single. createModel and the destructor
    // rely on being able to switch them off whatever the state was.
    if (on == m_selectionConnected || !m_form)
        return;
    m_selectionConnected = on;
    QItemSelectionModel* methods = m_form->methList->selectionModel();
    QItemSelectionModel* functions = m_form->funcList->selectionModel();
    if (on) {
        connect(methods, &QItemSelectionModel::currentChanged, this, &OnlEdit::methodSelected);
        connect(functions, &QItemSelectionModel::currentChanged, this, &OnlEdit::functionSelected);
    } else {
        disconnect(methods, &QItemSelectionModel::currentChanged, this, &OnlEdit::methodSelected);
        disconnect(functions, &QItemSelectionModel::currentChanged, this, &OnlEdit::functionSelected);
    }
}

void OnlEdit::postEvent(const QByteArray& text)
{
    // The text comes back to the slots bound with connectCoreEvent in initGUI. Without an action
    // pool the event is dropped.
    if (ActionPool* ap = program())
        emit ap->sigPostEvent(text);
}

bool OnlEdit::refused(const QString& text) { return m_state && m_state->refuseIfAcquiring(text); }

void OnlEdit::enableKey(const char* key, bool on)
{
    // Buttons carry their key as object name. A key without a widget is passed over.
    if (auto* b = findChild<QWidget*>(QLatin1String(key)))
        b->setEnabled(on);
}

// ---------------------------------------------------------------------------------------------
// Core-facing

bool OnlEdit::coreAnalysisOff() { return gEditor && gEditor->m_onlineControl == NoAnalysis; }

TreeNode OnlEdit::coreCurrentMethod()
{
    OnlEdit* e = gEditor.data();
    if (!e)
        return nullptr;
    // The lock ends with the return, but the node still belongs to the work tree. A caller that
    // goes on reading it should hold workLock() around the call, as coreStoreMethodInBundle does.
    QMutexLocker lock(&workLock());
    return e->m_workTree ? e->m_workTree->rootChild(1) : nullptr;
}

// A node points at its record, so a cast is enough, and null stays null.
Onl::MethodRec* OnlEdit::coreMethodRecord() { return static_cast<Onl::MethodRec*>(coreCurrentMethod()); }

bool OnlEdit::coreAnalysisTreeExists()
{
    OnlEdit* e = gEditor.data();
    return e && e->m_workTree && e->m_workTree->rootNode();
}

bool OnlEdit::coreStoreMethodInBundle(bool storeFlag)
{
    OnlBndl* bundle = OnlBndl::current.data();
    if (!gEditor || !bundle)
        return false;
    // Held from the lookup to the end of the copy, so that coreSwitchMethod or a new selection
    // cannot remove the method in between.
    QMutexLocker lock(&workLock());
    TreeNode method = coreCurrentMethod();
    if (!method)
        return false;
    // A bundle without a root gets one here; a null parent makes the new node the root.
    if (!bundle->rootNode() && !bundle->newNode(nullptr))
        return false;
    return bundle->addMethod(method, storeFlag);
}

// An index outside the graphs gives 0, the same answer as for a graph placed in neither window.
uint8_t OnlEdit::graphLayout(int graph) const { return graph >= 0 && graph < kGraphs ? m_layouts[graph] : 0; }

QByteArray OnlEdit::currentMethodName() const { return MethodLabel(m_currentMethod); }

// The tree's `converted` flag serves as the modified mark: markModified sets it, and coreLoad
// clears it after a successful read.
bool OnlEdit::poolModified() const { return m_pool && m_pool->converted; }

TreeNode OnlEdit::lastWorkMethod() const
{
    // New copies go in front, so the last child is the oldest. After a switch from A to B the
    // children are B, A and this gives A; with one child it is the method being edited.
    return m_workTree ? m_workTree->rootChild(m_workTree->rootChildCount()) : nullptr;
}

void OnlEdit::markModified()
{
    if (m_pool)
        m_pool->converted = 1;
}

// ---------------------------------------------------------------------------------------------
// Core events: the pool changes in their posting order. Each names a pool position; the method
// it writes is the oldest copy of the work tree, the one that was edited when it was posted.

void OnlEdit::coreSaveMethod(const QByteArray& text)
{
    QVector<int> n;
    if (!NumbersOf(text, "OnlEdit_CoreSaveMethod", 1, n) || !m_pool)
        return;
    {
        // The lock ends with this block, so the signal below goes out without it and a receiver on
        // another thread can take it.
        QMutexLocker lock(&workLock());
        TreeNode edited = lastWorkMethod();
        if (!edited || n[0] < 1 || n[0] > m_pool->rootChildCount())
            return;
        // An unchanged method is not written, so leaving the window without an edit does not mark
        // the pool as modified.
        if (!Tree::compareBranch(edited, m_pool->rootChild(n[0]))) {
            // The copy goes in before the old method goes out. With n = 3 the copy becomes child 3
            // and the old method moves to 4, which is then removed. If the copy fails, the old
            // method is still in its place.
            if (m_pool->insertCopy(edited, m_pool->rootNode(), n[0])) {
                m_pool->removeRootChild(n[0] + 1);
                markModified();
            }
        }
    }
    emit sigSyncGraph(coreCurrentMethod());
}

void OnlEdit::coreSwitchMethod(const QByteArray& text)
{
    QVector<int> n;
    if (!NumbersOf(text, "OnlEdit_CoreSwitchMethod", 1, n) || !m_pool)
        return;
    // The count is checked and the copy removed under one lock, since the window adds copies from
    // its own thread.
    QMutexLocker lock(&workLock());
    // The only method of the work tree is the one being edited now, not the one left.
    if (!m_workTree || m_workTree->rootChildCount() < 2)
        return;
    TreeNode edited = lastWorkMethod();
    if (n[0] >= 1 && n[0] <= m_pool->rootChildCount() && !Tree::compareBranch(edited, m_pool->rootChild(n[0]))) {
        if (m_pool->insertCopy(edited, m_pool->rootNode(), n[0])) {
            m_pool->removeRootChild(n[0] + 1);
            // Function settings edited there are offered for saving like any other change.
            markModified();
        }
    }
    // The copy goes even if the pool did not take it, so that each event uses up exactly one.
    // After quick switches over rows 1, 2 and 3 the work tree holds 3, 2, 1:
    // "OnlEdit_CoreSwitchMethod 1" writes and drops the last, and the event for 2 then finds its
    // own method last.
    m_workTree->removeNode(edited);
}

void OnlEdit::coreAddMethod(const QByteArray& text)
{
    QVector<int> n;
    if (!NumbersOf(text, "OnlEdit_CoreAddMethod", 1, n) || !m_pool)
        return;
    QMutexLocker lock(&workLock());
    TreeNode method = lastWorkMethod();
    // One past the last method is a valid position here, because the pool is about to grow by one.
    if (!method || n[0] < 1 || n[0] > m_pool->rootChildCount() + 1)
        return;
    if (m_pool->insertCopy(method, m_pool->rootNode(), m_pool->rootChildCount() + 1))
        markModified();
}

void OnlEdit::coreDelMethod(const QByteArray& text)
{
    QVector<int> n;
    if (!NumbersOf(text, "OnlEdit_CoreDelMethod", 1, n) || !m_pool)
        return;
    QMutexLocker lock(&workLock());
    // selectRow disables the button at the same limit, but events already posted may have
    // shortened the pool since, so the count is checked again here.
    const int count = m_pool->rootChildCount();
    if (n[0] < 1 || n[0] > count || count <= kMinCount)
        return;
    m_pool->removeRootChild(n[0]);
    markModified();
}

void OnlEdit::coreMoveMethod(const QByteArray& text)
{
    QVector<int> n;
    if (!NumbersOf(text, "OnlEdit_CoreMoveMethod", 2, n) || !m_pool)
        return;
    QMutexLocker lock(&workLock());
    const int count = m_pool->rootChildCount();
    // The target may be one past the end: with four methods "1 5" passes and "1 6" is ignored.
    if (n[0] < 1 || n[0] > count || n[1] < 1 || n[1] > count + 1)
        return;
    if (m_pool->moveChild(m_pool->rootNode(), n[0], n[1]))
        markModified();
}

namespace {

// The pool object stays (the core and the windows hold it): its methods and root are replaced
// by those of the tree just read. The new methods are copied in behind the old ones first, so
// that a failed copy leaves the old pool whole.
bool ReplacePool(OnlPool* pool, OnlTree& fresh)
{
    TreeNode root = pool->rootNode();
    // An empty pool gets a root first, since the copies below need a parent.
    if (!root)
        root = pool->newNode(nullptr);
    if (!root || !fresh.rootNode())
        return false;
    const int old = pool->rootChildCount();
    const int count = fresh.rootChildCount();
    for (int i = 1; i <= count; ++i) {
        // With three old methods and two new ones, the copies land at positions 4 and 5.
        if (!pool->copyBranch(fresh.rootChild(i), root, old + i)) {
            // Only what was added behind the old methods is removed, always at old + 1, because
            // the rest move up after each removal.
            while (pool->rootChildCount() > old)
                pool->removeRootChild(old + 1);
            return false;
        }
    }
    // Position 1 is removed `old` times, as the next method moves up each time. In the example
    // above, 4 and 5 end up as 1 and 2.
    for (int i = 0; i < old; ++i)
        pool->removeRootChild(1);
    // The root record is overwritten in place, so pointers to the pool's root stay valid. This
    // also brings in the graph layouts of the new tree.
    std::memcpy(root, fresh.rootNode(), sizeof(Onl::OnlRootRec));
    return true;
}

}  // namespace

void OnlEdit::coreLoad(const QByteArray& text)
{
    // The whole text must match; an event with extra words is ignored.
    if (text.simplified() != "OnlEdit_CoreLoad" || !m_pool)
        return;
    QString path;
    {
        QMutexLocker lock(&workLock());
        // openFile leaves the chosen path here under the same lock. An empty one means that no
        // file was chosen, and the configured pool file is read again. It is cleared at once, so
        // that it serves a single load.
        path = m_pendingPath.isEmpty() ? Settings::Path(Settings::PathKey::OnlPool) : m_pendingPath;
        m_pendingPath.clear();
    }
    // Read aside: a file that fails part-way leaves the pool and its lists as they were.
    OnlTree fresh("Onl Load");
    const bool read = fresh.loadPool(path);
    // A file without methods counts as failed, because replacing the pool with it would leave
    // nothing to select.
    if (!read || fresh.rootChildCount() == 0) {
        // A refused file is told in the error log and in a box the user answers: the pool
        // they see is still the earlier one.
        const QString line = QStringLiteral("Error reading online tree: %1").arg(path);
        CoreProgram::error(line);
        const QByteArray text = line.toLocal8Bit();
        Alert::Ok(text.constData(), text.size());
        return;
    }
    {
        QMutexLocker lock(&workLock());
        if (!ReplacePool(m_pool, fresh)) {
            CoreProgram::error(QStringLiteral("Error reading online tree: %1").arg(path));
            return;
        }
        // The pool now matches its file, so nothing is left to save, and it no longer stands in
        // for a file that could not be read.
        m_pool->converted = 0;
        m_pool->unreadPath.clear();
    }
    // The path is the pool's only once its file was read.
    Settings::SetPath(Settings::PathKey::OnlPool, path);
    emit sigCreateModel();
}

void OnlEdit::coreLoadDefPool(const QByteArray& text)
{
    if (text.simplified() != "OnlEdit_CoreLoadDefPool" || !m_pool)
        return;
    OnlTree fresh("Onl Default");
    fresh.makeDefault();
    {
        QMutexLocker lock(&workLock());
        if (!ReplacePool(m_pool, fresh))
            return;
        // No file holds these defaults, so unlike a loaded pool they count as modified.
        markModified();
    }
    emit sigCreateModel();
}

void OnlEdit::coreMerge(const QByteArray& text)
{
    if (text.simplified() != "OnlEdit_CoreMerge" || !m_pool)
        return;
    // The file is chosen before the work lock is taken: the file selector waits for the window
    // thread, which takes the same lock.
    QString path;
    const bool chosen = OnlTree::chooseMergeFile(path);
    {
        QMutexLocker lock(&workLock());
        // The lock is taken only now, for the change to the pool itself; the choice of the file
        // above may take as long as the user likes.
        if (chosen)
            m_pool->mergeFrom(path);
        markModified();
    }
    emit sigCreateModel();
}

void OnlEdit::coreSave(const QByteArray& text)
{
    if (text.simplified() != "OnlEdit_CoreSave" || !m_pool)
        return;
    // Events are handled in posting order, so a "OnlEdit_CoreSaveMethod" posted just before has
    // already put the current edits into the pool.
    QMutexLocker lock(&workLock());
    // The modified flag stays set when the file could not be written, so that quitting asks
    // again instead of losing the edits.
    m_pool->savePool();
}

void OnlEdit::coreUpdateRoot(const QByteArray& text)
{
    if (text.simplified() != "OnlEdit_CoreUpdateRoot" || !m_pool)
        return;
    QMutexLocker lock(&workLock());
    // The layouts go from the work tree's root to the pool's root; the methods are not touched.
    if (m_workRoot) {
        m_pool->updateGraphLayouts(Onl::onlRoot(m_workRoot));
        markModified();
    }
}

// ---------------------------------------------------------------------------------------------
// Model and selection

void OnlEdit::updateTitle()
{
    const QString path = Settings::Path(Settings::PathKey::OnlPool);
    setWindowTitle(titleText());
    Q_UNUSED(path)
}

QString OnlEdit::titleText() const
{
    const QString path = Settings::Path(Settings::PathKey::OnlPool);
    // completeBaseName drops only the last suffix: "cells.v2.onl" is shown as "cells.v2". An empty
    // path gives the name " default".
    const QString base = path.isEmpty()
                             ? QStringLiteral(" default")
                             : QString::fromLatin1(StringToLegacyText(QFileInfo(path).completeBaseName()));
    return QStringLiteral("Analysis Editor") + QLatin1String(delimiter()) + base;
}

void OnlEdit::createModel()
{
    // Clearing the model changes the current row and removes rows. With the handlers connected
    // that would look like a switch of method or the end of a drag.
    connectSelection(false);
    connectModel(false);
    // The earlier state is remembered, so that entries that were off before the rebuild stay off
    // after it.
    const bool entries = m_entriesConnected;
    connectEntries(false);
    m_model->clear();
    {
        QMutexLocker lock(&workLock());
        if (!m_workTree)
            OnlTree::makeWorkTree(m_workTree);
        // The copies of the previous pool are dropped; the first row is selected below.
        while (m_workTree && m_workTree->rootChildCount() > 1)
            m_workTree->removeRootChild(m_workTree->rootChildCount());
        m_workRoot = m_workTree ? m_workTree->rootNode() : nullptr;
        if (m_workRoot && m_pool && m_pool->rootNode()) {
            // The work root starts as a byte copy of the pool's root, and m_layouts mirrors its
            // layouts, so all three agree before the first selection.
            std::memcpy(m_workRoot, m_pool->rootNode(), sizeof(Onl::OnlRootRec));
            std::memcpy(m_layouts, Onl::onlRoot(m_workRoot)->graphLayouts, kGraphs);
        }
        // Rows are made in pool order, so row r belongs to pool position r + 1. The posted events
        // count on this.
        for (int i = 1; m_pool && i <= m_pool->rootChildCount(); ++i) {
            const QString label = QString::fromLatin1(MethodLabel(m_pool->rootChild(i)));
            auto* item = new QStandardItem(label);
            item->setToolTip(label);
            item->setEditable(true);
            m_model->appendRow(item);
        }
    }
    connectModel(true);
    if (entries)
        connectEntries(true);
    updateTitle();
    // An empty pool has nothing to select, but the handlers must still be connected again before
    // leaving.
    if (m_model->rowCount() == 0) {
        connectSelection(true);
        return;
    }
    // The invalid previous index tells selectRow that no method is being left, so no switch is
    // posted. The selection handlers are still off, so methodSelected does not run as well.
    selectRow(0, 1, QModelIndex());
    connectSelection(true);
    syncLayouts(nullptr);
}

// Makes `row` current: the pool's method at `poolIndex` becomes the work copy (nothing is
// copied when the pool has none there, as for a method just added), its functions are listed,
// and a switch is posted for the method edited before.
void OnlEdit::selectRow(int row, int poolIndex, const QModelIndex& previous)
{
    const QModelIndex current = m_model->index(row, 0);
    if (!current.isValid())
        return;
    // Choosing the same row again is no switch; neither is the first selection, which has no valid
    // previous index.
    const bool switching = previous.isValid() && previous != current;
    {
        // Blocked because methodSelected would otherwise call this function again for the same
        // row, as when addMethItem makes the change.
        const QSignalBlocker block(m_form->methList->selectionModel());
        m_form->methList->setCurrentIndex(current);
    }
    {
        QMutexLocker lock(&workLock());
        if (!m_workTree)
            OnlTree::makeWorkTree(m_workTree);
        // While `dropped` is set nothing is copied and no switch is posted below. The last
        // argument tells copyToWorkTree whether a method is being left, whose copy
        // coreSwitchMethod still needs.
        if (!m_model->dropped && m_pool && poolIndex >= 1 && poolIndex <= m_pool->rootChildCount())
            m_pool->copyToWorkTree(m_workTree, poolIndex, !switching);
        // The copy may have made new nodes, so the root and method pointers are fetched again. The
        // function pointer may belong to the earlier copy and stays null until functionSelected
        // sets it.
        m_workRoot = m_workTree ? m_workTree->rootNode() : nullptr;
        m_currentMethod = m_workTree ? m_workTree->rootChild(1) : nullptr;
        m_currentFunction = nullptr;
    }
    // Posted only after the new copy is in: coreSwitchMethod does nothing with fewer than two
    // methods in the work tree. Leaving row 2 posts "OnlEdit_CoreSwitchMethod 3".
    if (switching && !m_model->dropped)
        postEvent("OnlEdit_CoreSwitchMethod " + QByteArray::number(previous.row() + 1));
    // The entry rows' lists follow the function rows being rebuilt: their passing choices
    // must not be written into the new method's graphs.
    const bool entries = m_entriesConnected;
    connectEntries(false);
    loadMethodFunctions(current, previous);
    m_form->methName->setText(QString::fromLatin1(MethodLabel(m_currentMethod)));
    // The button goes off at kMinCount, the number of methods below which coreDelMethod will not
    // go.
    enableKey("OnlEdit_DelMethod", m_model->rowCount() > kMinCount);
    m_form->funcList->setRootIndex(current);
    const QModelIndex first = m_model->index(0, 0, current);
    if (first.isValid())
        m_form->funcList->setCurrentIndex(first);
    // Called directly, because setCurrentIndex reaches no slot while the selection is
    // disconnected, as during createModel.
    functionSelected(first, QModelIndex());
    // The entry rows are made in initGUI, so a slot may still be null before that.
    for (OnlEntry* e : m_entries)
        if (e)
            e->setRootModelIndex(current);
    // Restores the state found above instead of connecting in every case.
    connectEntries(entries);
    updateGraphUi(currentGraph());
    refreshGraphList();
    emit sigRedrawAll();
}

void OnlEdit::methodSelected(const QModelIndex& current, const QModelIndex& previous)
{
    // Function rows are children in the same model, so an index with a parent is no method and is
    // ignored.
    if (!current.isValid() || current.parent().isValid())
        return;
    selectRow(current.row(), current.row() + 1, previous);
}

void OnlEdit::functionSelected(const QModelIndex& current, const QModelIndex&)
{
    if (!current.isValid())
        return;
    // The row carries a pointer to its function record; a row without one leaves the current
    // function unchanged.
    Onl::FunctionRec* f = OnlModel::functionFromVariant(current.data(Onl::kFunctionRole));
    if (!f)
        return;
    m_currentFunction = f;
    enableKey("OnlEdit_DelFunction", m_currentMethod && Tree::childCount(m_currentMethod) > kMinCount);
    {
        const QSignalBlocker block(m_form->fnIdent);
        fillCursorLists();
        showFunction();
    }
    emit sigUpdateCursors();
}

void OnlEdit::refreshGraphList() { markGraphList(0); }

void OnlEdit::saveMethod()
{
    const QModelIndex current = m_form->methList->currentIndex();
    // This only posts the request; the pool changes when the core reaches the event. The pool
    // counts from 1, so row 0 is sent as 1.
    if (current.isValid() && !current.parent().isValid())
        postEvent("OnlEdit_CoreSaveMethod " + QByteArray::number(current.row() + 1));
}

void OnlEdit::deactivate(const QByteArray& windowName)
{
    // Leaving the window puts the edits into the pool, not into its file. During acquisition or
    // execution nothing is posted.
    if (windowName != "OnlEdit" || PState::Acquiring() || PState::Executing())
        return;
    saveMethod();
}

void OnlEdit::enableDialog(bool executing)
{
    setEnabled(!executing);
    // The layout keys are actions of the pool, so they are switched separately from the window.
    if (ActionPool* ap = program())
        for (const char* key : {"OnlEdit_GrLayout1", "OnlEdit_GrLayout2"})
            if (ActionPtr a = ap->actionOf(key))
                a->setEnabled(!executing);
}

// ---------------------------------------------------------------------------------------------
// Pool files

void OnlEdit::openFile()
{
    if (refused(QStringLiteral("Analysis file cannot be opened while acquiring!")))
        return;
    bool cancel = false;
    // Modified methods are offered for saving before the load replaces them. If the user cancels
    // or the save fails, no file is opened.
    savePool(&cancel);
    if (cancel)
        return;
    QString path = Settings::Path(Settings::PathKey::OnlPool);
    if (!FileSelect::selectFile(path, tr("Analysis File (*.onl)"), 1, tr("Open Analysis File")))
        return;
    raise();
    if (path.isEmpty())
        return;
    emit sigLayoutClearAll();
    {
        // The path waits in m_pendingPath because the event text carries none. It enters the
        // settings only when coreLoad has read the file, so a failed load keeps the earlier path.
        QMutexLocker lock(&workLock());
        m_pendingPath = path;
    }
    postEvent("OnlEdit_CoreLoad");
}

void OnlEdit::mergeFile()
{
    if (refused(QStringLiteral("Analysis file cannot be merged while acquiring!")))
        return;
    bool cancel = false;
    // As in openFile, a cancelled or failed save ends the request. The file to merge is chosen
    // later, in coreMerge.
    savePool(&cancel);
    if (!cancel)
        postEvent("OnlEdit_CoreMerge");
}

void OnlEdit::saveFile()
{
    if (refused(QStringLiteral("Analysis file cannot be saved while acquiring!")))
        return;
    // A pool standing in for a file that could not be read goes to a file the user chooses.
    if (!choosePathBesideUnread())
        return;
    // The order matters: the edited method must be in the pool before the pool is written to its
    // file.
    saveMethod();
    postEvent("OnlEdit_CoreSave");
}

QString OnlEdit::unreadPoolPath()
{
    // The string is copied under the lock, since coreLoad may clear it on the core side.
    QMutexLocker lock(&workLock());
    return m_pool ? m_pool->unreadPath : QString();
}

bool OnlEdit::choosePathBesideUnread()
{
    const QString unread = unreadPoolPath();
    const QString path = Settings::Path(Settings::PathKey::OnlPool);
    // True means that saving may go on: either every file could be read, or the path already
    // points away from the unread one.
    if (unread.isEmpty() || !PoolTree::isSameFile(path, unread))
        return true;
    QString chosen = PoolTree::savePath(path, unread);
    // Closing the selector without a file gives false, and the callers then write nothing.
    if (!FileSelect::selectFile(chosen, tr("Analysis File (*.onl)"), 2, tr("Save Analysis File")) || chosen.isEmpty())
        return false;
    raise();
    Settings::SetPath(Settings::PathKey::OnlPool, chosen);
    {
        // The user chose this file, also when it is the one that could not be read.
        QMutexLocker lock(&workLock());
        if (m_pool)
            m_pool->unreadPath.clear();
    }
    updateTitle();
    return true;
}

void OnlEdit::saveFileAs()
{
    const QString unread = unreadPoolPath();
    // The proposed name takes the unread file into account; the user may still choose any other.
    QString path = PoolTree::savePath(Settings::Path(Settings::PathKey::OnlPool), unread);
    if (!FileSelect::selectFile(path, tr("Analysis File (*.onl)"), 2, tr("Save Analysis File")))
        return;
    raise();
    if (path.isEmpty())
        return;
    Settings::SetPath(Settings::PathKey::OnlPool, path);
    // Choosing the unread file itself settles the question, so later saves do not ask for another
    // path.
    if (PoolTree::isSameFile(path, unread)) {
        QMutexLocker lock(&workLock());
        if (m_pool)
            m_pool->unreadPath.clear();
    }
    // During acquisition the new path and title are kept but nothing is written; the next save
    // goes to the new path.
    if (!refused(QStringLiteral("Analysis file cannot be saved while acquiring!"))) {
        saveMethod();
        postEvent("OnlEdit_CoreSave");
    }
    updateTitle();
}

void OnlEdit::savePool(bool* cancel)
{
    // A cancel already set by another receiver of the signal ends the question here, so the user
    // is not asked in vain.
    if (!cancel || *cancel || !m_pool)
        return;
    if (!poolModified()) {
        const QString path = Settings::Path(Settings::PathKey::OnlPool);
        // Untouched defaults are written without a question, and only while the configured file
        // does not exist, so an existing file is not overwritten.
        if (m_poolFromDefaults && !path.isEmpty() && !QFileInfo::exists(path)) {
            QMutexLocker lock(&workLock());
            m_pool->savePool();
        }
        return;
    }
    *cancel = true;
    Alert* a = Alert::Instance();
    // The answers are 1 for Save, 2 for Don't Save and 3 for Cancel. Cancel meets neither branch
    // below, so *cancel stays true. Without an alert box the answer is 2.
    const int answer = a ? a->choice(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Save"),
                                     QStringLiteral("Don't Save"), QStringLiteral("Cancel"), 1)
                         : 2;
    if (answer == 1) {
        if (!choosePathBesideUnread())
            return;
        QMutexLocker lock(&workLock());
        // Written directly and not through an event, because the caller needs the result at once.
        // A failed write leaves *cancel true, so the edits are not lost by going on.
        if (m_pool->savePool())
            *cancel = false;
    } else if (answer == 2) {
        *cancel = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Selection by name and by protocol

void OnlEdit::selectMethod(const QByteArray& name, bool force)
{
    // Unless forced, a name selects a method only under automatic stimulus control, so the user's
    // own choice stands in the other modes.
    if (!(force || m_onlineControl == AutomaticStimulusControl) || name.isEmpty())
        return;
    const QByteArray current = currentMethodName();
    // The method already being edited is not selected again, and no change is signalled.
    if (!current.isEmpty() && current == name)
        return;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->index(r, 0).data().toString().toUtf8() == name) {
            // The change of row runs methodSelected before this returns, so sigMethodChanged goes
            // out with the new work copy in place. The first row of that name wins, and an unknown
            // name keeps the current method.
            m_form->methList->setCurrentIndex(m_model->index(r, 0));
            emit sigMethodChanged();
            return;
        }
    }
}

void OnlEdit::selectAutoMethod(TreeNode node)
{
    // Any node of the data tree will do: its series leads to the stimulus sequence, and the
    // sequence names the method. If a link is missing, the current method stays.
    TreeNode series = node ? PulsTree::seriesOf(node) : nullptr;
    if (!series || m_onlineControl != AutomaticStimulusControl)
        return;
    TreeNode sequence = AnalysisStore::SeriesSequence(series);
    if (!sequence)
        return;
    const QByteArray name = StimTree::sequenceMethodName(sequence);
    if (!name.isEmpty())
        selectMethod(name, false);
}

void OnlEdit::addMethItem(const QByteArray& name)
{
    const QString text = QString::fromLatin1(name);
    QList<QStandardItem*> found;
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->item(r)->text() == text)
            found << m_model->item(r);
    QModelIndex index;
    // A single row of that name is reused; with none, or with several, a new row is added at the
    // end.
    if (found.size() == 1) {
        index = found.first()->index();
    } else {
        // The model handlers are off, so that the added row is not taken for an edit by the user.
        connectModel(false);
        auto* item = new QStandardItem(text);
        item->setToolTip(text);
        m_model->appendRow(item);
        connectModel(true);
        index = item->index();
    }
    if (!index.isValid())
        return;
    const QModelIndex previous = m_form->methList->currentIndex();
    // If the row is already current, an invalid previous index is passed, so no switch is posted
    // for a method that is not being left.
    selectRow(index.row(), index.row() + 1, previous == index ? QModelIndex() : previous);
}

void OnlEdit::opened(const QByteArray& windowName)
{
    // Keeps the check mark of the window's toggle in step when the window is opened by other
    // means.
    if (windowName == "OnlEdit" && program() && program()->actionOf("Control_OnlEdit"))
        program()->syncCheck("Control_OnlEdit", true);
}

void OnlEdit::closed(const QByteArray& windowName)
{
    if (windowName == "OnlEdit" && program() && program()->actionOf("Control_OnlEdit"))
        program()->syncCheck("Control_OnlEdit", false);
}

void OnlEdit::layoutClear(int graph)
{
    if (graph < 0 || graph >= kGraphs) {
        // Graphs count from 0 in the code and from 1 in the message, so index 12 is reported as
        // graph 13.
        CoreProgram::note(QStringLiteral("OnlEdit: no graph %1 to clear").arg(graph + 1));
        return;
    }
    emit sigLayoutClear(graph);
}

void OnlEdit::placeGraphs(ushort window1, ushort window2)
{
    QMutexLocker lock(&workLock());
    // Only the layouts are filled in; the zeroing keeps stray stack bytes out of the rest of the
    // record.
    Onl::OnlRootRec record;
    std::memset(&record, 0, sizeof record);
    // With window1 = 5 (bits 0 and 2) and window2 = 6 (bits 1 and 2), graphs 0, 1 and 2 get 1, 2
    // and 1. A graph in neither mask gets 0.
    for (int i = 0; i < kGraphs; ++i) {
        // A graph named in both masks goes to the first window; bits 12..15 name no graph.
        m_layouts[i] = (window1 >> i) & 1 ? 1 : (window2 >> i) & 1 ? 2 : 0;
        record.graphLayouts[i] = m_layouts[i];
        if (m_workRoot)
            Onl::onlRoot(m_workRoot)->graphLayouts[i] = m_layouts[i];
    }
    // The pool gets the layouts too, because createModel copies its root over the work root and
    // would otherwise bring the old ones back.
    if (m_pool)
        m_pool->updateGraphLayouts(&record);
}

void OnlEdit::processEvent(const QByteArray& name, int analysisMode, int analysisWipe, bool setGraphPos,
                           ushort graphPosition1, ushort graphPosition2)
{
    // A caller on another thread stores the layouts first and then waits in the emit until
    // processOnGui is done. It must not hold workLock() here: the GUI side takes that lock and
    // both would wait forever.
    if (QThread::currentThread() != thread()) {
        if (setGraphPos)
            placeGraphs(graphPosition1, graphPosition2);
        emit sigProcessEvent(name, analysisMode, analysisWipe, setGraphPos, graphPosition1, graphPosition2);
        return;
    }
    if (setGraphPos)
        placeGraphs(graphPosition1, graphPosition2);
    // On the GUI thread the slot is called directly, since a blocking queued signal to its own
    // thread would never return.
    processOnGui(name, analysisMode, analysisWipe, setGraphPos, graphPosition1, graphPosition2);
}

void OnlEdit::setOnlineControl(int index)
{
    m_onlineControl = index;
    {
        // Blocked because m_onlineControl is already set and the change does not come from the
        // user. An index beyond the list leaves the box as it was.
        const QSignalBlocker block(m_form->OnlEdit_OnlineControl);
        if (index < m_form->OnlEdit_OnlineControl->count())
            m_form->OnlEdit_OnlineControl->setCurrentIndex(index);
    }
    if (ActionPool* ap = program(); ap && ap->actionOf("OnlEdit_OnlineControl"))
        ap->setListIndex("OnlEdit_OnlineControl", index);
}

void OnlEdit::processOnGui(const QByteArray& name, int analysisMode, int analysisWipe, bool setGraphPos, ushort,
                           ushort)
{
    switch (analysisMode) {
    case 1:
        // Forced, because the control mode at this moment may be one in which names are ignored.
        selectMethod(name, true);
        setOnlineControl(UseSelectedMethod);
        break;
    case 2: setOnlineControl(UseSelectedMethod); break;
    case 3: setOnlineControl(AutomaticStimulusControl); break;
    case 4: setOnlineControl(NoAnalysis); break;
    // Other values, such as 0, leave method and control mode as they are.
    default: break;
    }
    // A value of 1 wipes both windows and values from 2 clear a single graph: 2 clears graph index
    // 0 and 13 clears index 11. A value of 14 is only noted by layoutClear.
    if (analysisWipe == 1) {
        // The keys fire also while no layout window carries their buttons.
        ActionPool* ap = program();
        for (const char* key : {"Analysis1_Wipe", "Analysis2_Wipe"})
            if (ActionPtr a = ap ? ap->actionOf(key) : ActionPtr())
                a->forceTrigger();
    } else if (analysisWipe > 1) {
        layoutClear(analysisWipe - 2);
    }
    // processEvent has stored the masks already, so the two positions are unused here and only the
    // display has to follow.
    if (setGraphPos)
        syncLayouts(nullptr);
}
