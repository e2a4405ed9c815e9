// The data tree window: construction, form wiring, keys, settings, menus, title, status line,
// context menu, the text copy and the attachment to the data file.
#include "display/TreeDlg.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/ToggleButton.h"
#include "app/TreeHandler.h"
#include "base/LegacyText.h"
#include "base/LinkRegister.h"
#include "display/Replay.h"
#include "display/TreeDlgForm.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeModel.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// The first window built takes this pointer and a later one leaves it alone. QPointer turns null
// when the window dies, so AdjLevel and NewSelect test it and do nothing without a window.
QPointer<TreeDlg> g_instance;
bool g_firstShow = true;

const QList<QByteArray> kKeys = {
    "TreeDlg_Auto",         "TreeDlg_Buff",       "TreeDlg_Collapse",     "TreeDlg_Data",
    "TreeDlg_Details",      "TreeDlg_Expand",     "TreeDlg_File",         "TreeDlg_FindNext",
    "TreeDlg_FindString",   "TreeDlg_Label",      "TreeDlg_Lock",         "TreeDlg_MarkAll",
    "TreeDlg_MarkIt",       "TreeDlg_MarkString", "TreeDlg_Merge",        "TreeDlg_ShowIt",
    "TreeDlg_ScrollLeft",   "TreeDlg_ScrollRight", "TreeDlg_ScrollHome",  "TreeDlg_ScrollPageUp",
    "TreeDlg_ScrollUp",     "TreeDlg_ScrollDown", "TreeDlg_ScrollPageDown", "TreeDlg_ScrollEnd",
    "TreeDlg_Select",       "TreeDlg_Text",       "TreeDlg_Tweak",        "TreeDlg_UnmarkIt",
    "TreeDlg_Visible"};

// The order here is the order in the menu. fileMenu sets a separator before File_FileStatus and
// before File_NewGroup, which gives the groups New to Close, FileStatus, and NewGroup with
// NewExperiment.
const QList<QByteArray> kFileKeys = {"File_New",      "File_Read-Only", "File_Modify",       "File_Close",
                                     "File_FileStatus", "File_NewGroup", "File_NewExperiment"};

} // namespace

// m_bundle is set in the initialiser list because fileMenu, called in the body, already connects
// menu events to it. A null bundle is allowed: the window then has no tree and attachBndl connects
// nothing.
TreeDlg::TreeDlg(ActionPool* program, Bundle* bundle)
    : CoreDialog(program), ui(std::make_unique<TreeDlgForm>()), m_bundle(bundle)
{
    ui->setupUi(this);
    setName(objectName().toLatin1());
    setWindowTitle(QStringLiteral("Data Tree: No data file"));
    disconnectCoreEvents();
    if (!g_instance)
        g_instance = this;
    fileMenu();
    m_tree = bundle ? bundle->pulsTree() : nullptr;
    ui->selectInfo->setFocusPolicy(Qt::NoFocus);

    connect(this, &TreeDlg::sigMessage, ui->selectInfo, &QLineEdit::setText);
    // Queued: the emitter does not wait, and the selection changes in a later turn of this
    // window's event loop.
    connect(this, &TreeDlg::sigNewSelect, this, &TreeDlg::newSelect, Qt::QueuedConnection);
    connect(this, &TreeDlg::sigAdjLevel, this, &TreeDlg::adjLevel, Qt::QueuedConnection);
    // The three blocking connections hold the emitter until the rows have changed, so the node it
    // passes stays valid meanwhile. They must be emitted from a thread other than the window's
    // own, since a blocking queued call to the same thread deadlocks.
    connect(this, &TreeDlg::sigNewTree, this, &TreeDlg::newTree, Qt::BlockingQueuedConnection);
    connect(this, &TreeDlg::sigAddNode, this, &TreeDlg::addNode, Qt::BlockingQueuedConnection);
    connect(this, &TreeDlg::sigRemNode, this, &TreeDlg::remNode, Qt::BlockingQueuedConnection);
    if (bundle)
        connect(bundle, &Bundle::sigBndlOpen, ui->markExpansion, &QWidget::setEnabled);
    TreeHandler* view = ui->TreeDlg_Select;
    connect(view, &QAbstractItemView::clicked, this, &TreeDlg::guiSelect, Qt::UniqueConnection);
    connect(view, &TreeHandler::sigDoubleClick, this, [this](QMouseEvent*) { replay(); }, Qt::DirectConnection);
    connect(view, &TreeHandler::sigKeyDownEvent, this, &TreeDlg::handleKey, Qt::DirectConnection);
    connect(view, &TreeHandler::sigMouseEvent, this, &TreeDlg::handleMouse, Qt::DirectConnection);
    // The delegate sends closeEditor both when an edit is accepted and when it is cancelled, so
    // labelEdited runs in both cases.
    connect(view->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { labelEdited(); });
    connect(this, &TreeDlg::sigSyncNode, this, &TreeDlg::syncNode, Qt::UniqueConnection);
    connect(this, &TreeDlg::sigMarkAll, this, &TreeDlg::syncMarkAll, Qt::UniqueConnection);
    // The core reads the mark pattern from here, never from the widget.
    connect(ui->TreeDlg_MarkString, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The lock keeps the core from reading the pattern while it is being replaced. The cut at
        // 31 characters equals the length limit that initGUI sets on the field: a text of 40
        // characters would be stored as its first 31.
        QMutexLocker lock(&m_mutex);
        m_markPattern = StringToLegacyText(text.left(31));
    });
    // Shift on the mark buttons marks the whole tree; the core asks for the modifiers of the press.
    ui->TreeDlg_MarkIt->installEventFilter(this);
    ui->TreeDlg_UnmarkIt->installEventFilter(this);

    setFocusProxy(view);
    // Hidden explicitly, because showTweak decides by isHidden whether the window must grow or
    // shrink.
    ui->tweakFrame->hide();
    // Done last, when the form and its connections exist, because signals of the bundle and its
    // tree can reach the window from here on.
    attachBndl(true);
}

// The bundle is detached first so that its signals no longer reach a half-destroyed window. The
// context menu is made without a parent and has to be deleted here, while the file menu is a child
// of the window and goes with it.
TreeDlg::~TreeDlg()
{
    detachBndl();
    delete m_model;
    m_model = nullptr;
    delete m_ctxMenu;
    delete m_copyBuffer;
    // A second window that closes must not unregister the first.
    if (g_instance == this)
        g_instance = nullptr;
}

TreeDlg* TreeDlg::instance() { return g_instance.data(); }
QG_LINK_SIGNALS("TreeDlg", []() -> QObject* { return TreeDlg::instance(); }, sigNewNode, sigNewTarget,
                sigSyncOnl);

void TreeDlg::setFirstShow(bool on) { g_firstShow = on; }

bool TreeDlg::firstShow() { return g_firstShow; }

const QList<QByteArray>& TreeDlg::windowKeys() { return kKeys; }

// Runs adjLevel at once on the calling thread, whereas sigAdjLevel queues it. Negative levels
// become 0; without the clamp, -1 would turn into 4294967295 in the conversion to uint.
void TreeDlg::AdjLevel(int level)
{
    if (TreeDlg* w = g_instance.data())
        w->adjLevel(uint(qMax(level, 0)));
}

void TreeDlg::NewSelect(TreeNode node)
{
    if (TreeDlg* w = g_instance.data(); w && node)
        w->newSelect(node);
}

bool TreeDlg::onGuiThread() const
{
    // Without an application object the answer is false.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Returns only after f has run, so f may capture the caller's locals by reference. A caller on
// another thread must not hold a lock that the GUI thread may want, such as m_mutex, which the
// mark pattern's handler takes. On the GUI thread f is called directly, because a blocking queued
// call to the own thread would never return.
void TreeDlg::runOnGui(const std::function<void()>& f)
{
    if (onGuiThread())
        f();
    else
        QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
}

// Hands the event text to the action pool; without a pool the event is dropped.
void TreeDlg::postEvent(const QByteArray& text)
{
    if (ActionPool* ap = program())
        emit ap->sigPostEvent(text);
}

bool TreeDlg::fileOpen() const { return m_bundle && m_bundle->isOpen(); }

// False without a bundle, so false alone does not mean that a file can be written. updateMenu
// therefore takes the open state as well.
bool TreeDlg::fileReadOnly() const { return m_bundle && m_bundle->isReadOnly(); }

void TreeDlg::beep() { QApplication::beep(); }

bool TreeDlg::eventFilter(QObject* watched, QEvent* e)
{
    // The filter sees the mouse event before the button does, so the modifiers are already stored
    // when the button reports its click. The event itself is passed on unchanged to the base
    // class.
    if ((watched == ui->TreeDlg_MarkIt || watched == ui->TreeDlg_UnmarkIt)
        && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease))
        m_markModifiers = int(static_cast<QMouseEvent*>(e)->modifiers());
    return CoreDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Start-up

void TreeDlg::initGUI()
{
    // The pool may be null. The form is still filled and the arrow buttons still work then, but
    // key bindings and core events are left out.
    ActionPool* ap = program();
    if (ap) {
        ap->setVisibleList(kKeys, true);
        ap->setMatchableList(kKeys, false);
        ap->enableEvents(kKeys);
    }
    ui->TreeDlg_Lock->hide();
    ui->TreeDlg_Tweak->setChecked(false);
    ui->markExpansion->hide();
    // Sets the starting state only; afterwards the bundle's sigBndlOpen, connected in the
    // constructor, switches the panel.
    ui->markExpansion->setEnabled(fileOpen());
    ui->macroExpansion->hide();
    if (ap && m_bundle)
        ap->connectCoreEvent("TreeDlg_Merge", m_bundle.data(), &Bundle::merge);
    // A unique connection is refused when the same one exists already, so the slot does not run
    // twice for one toggle if this code is run again.
    connect(ui->TreeDlg_Tweak, &QToolButton::toggled, this, &TreeDlg::showTweak, Qt::UniqueConnection);
    connect(ui->TreeDlg_Details, &QAbstractButton::toggled, this, &TreeDlg::showExpands, Qt::UniqueConnection);
    if (ap) {
        ap->connectInTrigger("Oscilloscope_Wipe", this, SIGNAL(sigTreeDeleted()));
        ap->connectInTrigger("OnlEdit_Wipe", this, SIGNAL(sigTreeDeleted()));
    }
    for (QLineEdit* e : {ui->TreeDlg_FindString, ui->TreeDlg_MarkString}) {
        e->setFocusPolicy(Qt::StrongFocus);
        e->setMaxLength(31);
    }
    // Signals are blocked so that emptying and filling the box does not look like a choice by the
    // user. The order of the texts matters: row 0 is level 1 (Group) and row 3 is level 4 (Trace).
    ui->TreeDlg_Visible->blockSignals(true);
    ui->TreeDlg_Visible->clear();
    ui->TreeDlg_Visible->addItems({QStringLiteral("Group"), QStringLiteral("Series"), QStringLiteral("Sweep"),
                                   QStringLiteral("Trace")});
    ui->TreeDlg_Visible->blockSignals(false);
    ui->TreeDlg_Visible->setAttribute(Qt::WA_Hover, false);

    // Key bindings: triggers, the toggle, the arrow buttons and the core events.
    if (ap) {
        ap->connectTrigger("TreeDlg_ScrollHome", this, &TreeDlg::home);
        ap->connectTrigger("TreeDlg_ScrollEnd", this, &TreeDlg::end);
        ap->connectTrigger("TreeDlg_ScrollPageUp", this, &TreeDlg::pageUp);
        ap->connectTrigger("TreeDlg_ScrollPageDown", this, &TreeDlg::pageDown);
        ap->connectTrigger("TreeDlg_Expand", this, &TreeDlg::expand);
        ap->connectTrigger("TreeDlg_Collapse", this, &TreeDlg::collapse);
        ap->connectTrigger("TreeDlg_FindNext", this, &TreeDlg::find);
        // The pool gets the stored state as the toggle's start value, and the button is set to the
        // same value further down, so the two begin in agreement.
        ap->connectToggle("TreeDlg_Auto", this, &TreeDlg::toggleAuto, m_autoShow);
        ap->connectCoreEvent("TreeDlg_Select", this, &TreeDlg::forceCurr);
        ap->connectCoreEvent("TreeDlg_ShowIt", this, &TreeDlg::showIt);
        ap->connectCoreEvent("TreeDlg_ScrollRight", this, &TreeDlg::showIt);
        ap->connectCoreEvent("TreeDlg_CoreScrollDown", this, &TreeDlg::showIt);
        ap->connectCoreEvent("TreeDlg_CoreScrollUp", this, &TreeDlg::showNo);
        ap->connectCoreEvent("TreeDlg_MarkIt", this, &TreeDlg::markIt);
        ap->connectCoreEvent("TreeDlg_UnmarkIt", this, &TreeDlg::unmarkIt);
        ap->connectCoreEvent("TreeDlg_MarkAll", this, &TreeDlg::markNamed);
        ap->connectCoreEvent("TreeDlg_Label", this, &TreeDlg::treeLabel);
        ap->connectCoreEvent("TreeDlg_Text", this, &TreeDlg::treeText);
    }
    ui->TreeDlg_Auto->setChecked(m_autoShow);
    connect(ui->TreeDlg_ScrollRight, &QAbstractButton::released, this, &TreeDlg::right, Qt::UniqueConnection);
    connect(ui->TreeDlg_ScrollLeft, &QAbstractButton::released, this, &TreeDlg::left, Qt::UniqueConnection);
    connect(ui->TreeDlg_ScrollUp, &QAbstractButton::released, this, &TreeDlg::up, Qt::UniqueConnection);
    connect(ui->TreeDlg_ScrollDown, &QAbstractButton::released, this, &TreeDlg::down, Qt::UniqueConnection);

    // Levels count from 1 and rows from 0: the default level 3 selects row 2, "Sweep". On the
    // first run this comes before applyVisible is connected, so restoring the row does not call
    // it.
    if (m_showLevel >= 1 && m_showLevel <= 4)
        ui->TreeDlg_Visible->syncIndex(m_showLevel - 1);
    connect(ui->TreeDlg_Visible, &ListBox::sigIndexChanged, this, &TreeDlg::applyVisible, Qt::UniqueConnection);
    connect(ui->TreeDlg_Select, &TreeHandler::sigContextEvent, this, &TreeDlg::handleCtxMenu,
            Qt::UniqueConnection);

    // Applies the stored state, which shows the mark panel again if it was open, although it was
    // hidden above.
    showExpands(m_expanded);

    for (const auto& pair : {qMakePair(QByteArray("File"), ui->TreeDlg_File),
                             qMakePair(QByteArray("Data"), ui->TreeDlg_Data),
                             qMakePair(QByteArray("Buffer"), ui->TreeDlg_Buff)}) {
        // The pool is asked for the menu by name. Only the File button has a fallback, the menu
        // made by fileMenu; the Data and Buffer buttons stay without a menu if the pool has none.
        QMenu* menu = ap ? ap->menuOf(pair.first).data() : nullptr;
        if (!menu && pair.first == "File")
            menu = m_fileMenu;
        pair.second->setMenu(menu);
        pair.second->setPopupMode(QToolButton::InstantPopup);
    }
    Replay::UpdateMenu();
    if (PState* s = PState::instance()) {
        connect(s, &PState::sigAcquiring, this, &TreeDlg::updateBranch, Qt::UniqueConnection);
        connect(s, &PState::sigStatChanged, this, &TreeDlg::resumeBranch, Qt::UniqueConnection);
        connect(s, &PState::sigRecording, this, &TreeDlg::showMakros, Qt::UniqueConnection);
    }
    updateMenu(fileOpen(), fileReadOnly());
    // updateMenu returns before its own refresh when there is no pool, so the title and the lock
    // are set here for that case.
    refreshTitle();
    CoreDialog::initGUI();
}

void TreeDlg::fileMenu()
{
    // The menu is built once; a second call would otherwise register the actions and connect their
    // core events again.
    if (m_fileMenu)
        return;
    m_fileMenu = new QMenu(QStringLiteral("File"), this);
    m_fileMenu->setObjectName(QStringLiteral("File"));
    for (const QByteArray& key : kFileKeys) {
        if (key == "File_FileStatus" || key == "File_NewGroup")
            m_fileMenu->addSeparator();
        QAction* a = m_fileMenu->addAction(QString::fromLatin1(key));
        // The key serves as both the text and the object name of the action, so the action can
        // still be identified by its key if its text changes.
        a->setObjectName(QString::fromLatin1(key));
    }
    ActionPool* ap = program();
    if (!ap)
        return;
    ap->registerDialog(m_fileMenu);
    ap->setMatchableList(kFileKeys, false);
    if (Bundle* b = m_bundle.data()) {
        ap->connectCoreEvent("File_New", b, &Bundle::newFile);
        ap->connectCoreEvent("File_Read-Only", b, &Bundle::review);
        ap->connectCoreEvent("File_Modify", b, &Bundle::modify);
        ap->connectCoreEvent("File_Close", b, &Bundle::close);
        ap->connectCoreEvent("File_FileStatus", b, &Bundle::status);
        ap->connectCoreEvent("File_NewGroup", b, &Bundle::newGroup);
        ap->connectCoreEvent("File_NewExperiment", b, &Bundle::newExp);
    }
}

// File_New and File_Modify stay available without a file, File_Close needs an open one, and the
// rest also need write access. For a file open read-only, Close is on while NewGroup,
// NewExperiment and Merge are off.
void TreeDlg::updateMenu(bool open, bool readOnly)
{
    ActionPool* ap = program();
    if (!ap)
        return;
    ap->setEnabled("File_New", true);
    ap->setEnabled("File_Modify", true);
    ap->setEnabled("File_Close", open);
    for (const char* key : {"File_NewGroup", "File_NewExperiment", "TreeDlg_Merge"})
        ap->setEnabled(key, open && !readOnly);
    refreshTitle();
}

// ---------------------------------------------------------------------------------------------
// Settings

void TreeDlg::readSettings()
{
    // Without a settings file the members keep the values they have. With one, a missing key gets
    // the default given beside it.
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("TreeDlg"));
        // A level outside the box's four entries would leave the view and the box disagreeing.
        m_showLevel = qBound(1, s.value(QStringLiteral("showLevel"), 3).toInt(), 4);
        m_expanded = s.value(QStringLiteral("expanded"), false).toBool();
        m_autoShow = s.value(QStringLiteral("autoShow"), true).toBool();
        // The list is read by position: level, group, series, sweep, trace. A file without these
        // keys gives 2, 1, 1, 1, 1, the first series of the first group.
        m_restore.clear();
        m_restore << s.value(QStringLiteral("level"), 2).toInt() << s.value(QStringLiteral("group"), 1).toInt()
                  << s.value(QStringLiteral("series"), 1).toInt() << s.value(QStringLiteral("sweep"), 1).toInt()
                  << s.value(QStringLiteral("trace"), 1).toInt();
        s.endGroup();
    }
    CoreDialog::readSettings();
}

void TreeDlg::writeSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("TreeDlg"));
        s.setValue(QStringLiteral("showLevel"), m_showLevel);
        s.setValue(QStringLiteral("expanded"), m_expanded);
        s.setValue(QStringLiteral("autoShow"), bool(m_autoShow));
        // Level 0 records that nothing was selected; the level is asked for only when there is a
        // current node.
        s.setValue(QStringLiteral("level"), m_current.node() ? m_current.level() : 0);
        s.setValue(QStringLiteral("group"), m_current.groupIndex);
        s.setValue(QStringLiteral("series"), m_current.seriesIndex);
        s.setValue(QStringLiteral("sweep"), m_current.sweepIndex);
        s.setValue(QStringLiteral("trace"), m_current.traceIndex);
        s.endGroup();
        // Writes the group to disk now, before the base class stores its own settings.
        s.sync();
    }
    CoreDialog::writeSettings();
}

// ---------------------------------------------------------------------------------------------
// Title, status, context menu and panels

QString TreeDlg::titleText() const
{
    // completeBaseName drops the folder and only the last suffix, so "/data/cell.01.dat" gives
    // "Data Tree: cell.01". copyText uses the same text as its first line.
    QString name = QStringLiteral("No data file");
    if (m_bundle && m_bundle->isOpen())
        name = QFileInfo(m_bundle->path()).completeBaseName();
    return QStringLiteral("Data Tree") + QStringLiteral(": ") + name;
}

void TreeDlg::refreshTitle()
{
    setWindowTitle(titleText());
    if (m_bundle && m_bundle->isOpen()) {
        ui->TreeDlg_Lock->setToolTip(QStringLiteral("%1 is opened in read-only mode")
                                         .arg(QFileInfo(m_bundle->path()).completeBaseName()));
        ui->TreeDlg_Lock->setVisible(m_bundle->isReadOnly());
    } else {
        ui->TreeDlg_Lock->hide();
    }
    // Each refresh moves the keyboard focus to the tree, including those that the bundle causes
    // through updateMenu. Code that calls this while the user types in a field takes the focus
    // from that field.
    ui->TreeDlg_Select->setFocus();
}

void TreeDlg::showStatus()
{
    TreeNode node = m_current.node();
    // A node that has no row in the view is not reported, and the line then keeps its last text.
    if (!node || !m_rows.contains(node))
        return;
    QString text = m_current.pathName().trimmed();
    const int level = m_current.level();
    if (level == 1 || level == 2) {
        const QString comment = m_current.commentText();
        // The two-argument form of arg fills both places in one pass, so a "%2" inside the name is
        // not mistaken for the comment's place. A series "IV" with the comment "control" reads "IV
        // (control)"; sweeps and traces show the name alone.
        if (!comment.trimmed().isEmpty())
            text = QStringLiteral("%1 (%2)").arg(text, comment);
    }
    emit sigMessage(NormalizeLegacyString(text));
}

void TreeDlg::handleCtxMenu(QContextMenuEvent* e)
{
    ActionPool* ap = program();
    // Built at the first request and kept. Later requests reuse it with the enabled states last
    // set by updateContextMenu.
    if (!m_ctxMenu) {
        m_ctxMenu = new QMenu(QStringLiteral("Command"));
        m_editingActions.clear();
        struct Entry {
            const char* key;
            const char* text;
            bool editing;
        };
        static const Entry kEntries[] = {{"TreeDlg_ShowIt", "Replay", false}, {"Data_Delete", "Delete", true},
                                         {nullptr, nullptr, false},           {"TreeDlg_MarkIt", "Mark", false},
                                         {"TreeDlg_UnmarkIt", "Unmark", false}, {"TreeDlg_Text", "Comment", true},
                                         {"TreeDlg_Label", "Label", true}};
        for (const Entry& entry : kEntries) {
            if (!entry.key) {
                m_ctxMenu->addSeparator();
                continue;
            }
            QAction* a = ap ? ap->menuAction(entry.key).data() : nullptr;
            // A key for which the pool has no action is left out of the menu.
            if (!a)
                continue;
            // The action belongs to the pool and is not a copy, so the new text shows wherever
            // else the same action is used.
            a->setText(QString::fromLatin1(entry.text));
            a->setObjectName(QString::fromLatin1(entry.key));
            m_ctxMenu->addAction(a);
            if (entry.editing)
                m_editingActions << a;
        }
        updateContextMenu();
    }
    // A null event builds the menu without opening it. exec runs its own event loop and returns
    // when the menu closes.
    if (e)
        m_ctxMenu->exec(e->globalPos());
}

void TreeDlg::updateContextMenu()
{
    if (!m_ctxMenu)
        return;
    // The first loop sets all editing actions by the file's access, and the second narrows the
    // comment action by level, so their order must stay. In a writable file with a sweep selected
    // (level 3), Delete and Label are on and Comment is off; with a series (level 2) all three are
    // on.
    for (QAction* a : m_editingActions)
        a->setEnabled(!fileReadOnly());
    const int level = m_current.node() ? m_current.level() : 0;
    for (QAction* a : m_editingActions)
        if (a->objectName() == QLatin1String("TreeDlg_Text"))
            a->setEnabled(a->isEnabled() && level != 3 && level != 4);
}

// Serves both the button's toggled signal and initGUI. Setting the button to the state it already
// has sends no signal, so the call does not come back here endlessly.
void TreeDlg::showExpands(bool on)
{
    m_expanded = on;
    ui->markExpansion->setVisible(on);
    ui->TreeDlg_Details->setChecked(on);
}

void TreeDlg::showTweak(bool on)
{
    ui->TreeDlg_Tweak->setChecked(on);
    QWidget* panel = ui->tweakFrame;
    // isHidden tells whether the panel itself was hidden, even while the whole window is not on
    // screen; isVisible would be false then for an open panel too. The window grows by the panel's
    // width: 400 wide with a panel of 120 becomes 520.
    if (on && panel->isHidden()) {
        panel->show();
        resize(width() + panel->width(), height());
    } else if (!on && !panel->isHidden()) {
        // The width is taken before hiding, so the window gives back what the open panel occupied.
        const int w = panel->width();
        panel->hide();
        resize(width() - w, height());
    } else {
        resize(size());
    }
}

void TreeDlg::showMakros(bool on) { ui->macroExpansion->setVisible(on); }

void TreeDlg::toggleAuto(bool on) { m_autoShow = on; }

bool TreeDlg::replay()
{
    // Only posts the event; the work is done in showIt, which initGUI connects to this key. The
    // result is true even if no pool was there to take the event.
    postEvent("TreeDlg_ShowIt");
    return true;
}

TreeNode TreeDlg::currSeries() const { return PulsTree::seriesOf(m_current.node()); }

// ---------------------------------------------------------------------------------------------
// Copy as text

QString TreeDlg::copyText() const
{
    // Walks the recorded tree itself and not the rows of the view, so collapsed branches are
    // included. Each parent comes before its children: group 1, its series 1 with the sweeps,
    // series 2, then group 2. The root is not listed, and without a root the title is the only
    // line.
    QStringList lines;
    lines << titleText();
    if (m_root) {
        // A std::function, because the lambda has to call itself by name; it captures itself by
        // reference and so must not outlive this block.
        std::function<void(TreeNode)> walk = [&](TreeNode node) {
            for (int32_t i = 1; i <= Tree::childCount(node); ++i) {
                TreeNode child = Tree::childNode(node, i);
                lines << PulsInfo(child).pathText();
                walk(child);
            }
        };
        walk(m_root);
    }
    return lines.join(QLatin1Char('\n'));
}

void TreeDlg::copy()
{
    m_copyBuffer = new QPlainTextEdit;
    m_copyBuffer->setPlainText(copyText());
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_copyBuffer->toPlainText());
    delete m_copyBuffer;
    // Reset because the destructor deletes this pointer too.
    m_copyBuffer = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The data file

void TreeDlg::attachBndl(bool b)
{
    // Old connections go first, so attaching twice does not deliver each signal twice. Called with
    // false, the method only detaches.
    detachBndl();
    if (!b || !m_bundle)
        return;
    Bundle* bundle = m_bundle.data();
    m_tree = bundle->pulsTree();
    m_bundleConnections << connect(bundle, &Bundle::sigUpdMenu, this, &TreeDlg::updateMenu);
    // The lambda runs on the thread that closes the bundle and waits there for the GUI thread. The
    // emitter therefore goes on only after bndlClosed has removed the rows that refer to its
    // nodes.
    m_bundleConnections << connect(
        bundle, &Bundle::sigBndlClosed, this, [this] { runOnGui([this] { bndlClosed(); }); }, Qt::DirectConnection);
    if (PulsTree* tree = m_tree.data()) {
        // Direct, for adding and removing alike: the slot runs on the thread that emits, and the
        // emit returns only after it. A queued call could reach a removed node too late.
        m_bundleConnections << connect(tree, &PulsTree::sigAddTreeNode, this, &TreeDlg::addNode,
                                       Qt::DirectConnection);
        m_bundleConnections << connect(tree, &PulsTree::sigRemTreeNode, this, &TreeDlg::remNode,
                                       Qt::DirectConnection);
        // With the default connection type, a change made on another thread is queued, so the
        // branch is refreshed some time after the change.
        m_bundleConnections << connect(tree, &PulsTree::sigUpdTreeNode, this, &TreeDlg::refreshBranch);
    }
}

void TreeDlg::detachBndl()
{
    // Cuts only the connections that attachBndl collected; the one from sigBndlOpen to the mark
    // panel, made in the constructor, remains.
    for (const QMetaObject::Connection& c : m_bundleConnections)
        disconnect(c);
    m_bundleConnections.clear();
}

void TreeDlg::bndlLoaded() { emit sigNewNode(m_current.node()); }

void TreeDlg::bndlClosed()
{
    // The root goes through remNode while the pointer is still set, and only then is it cleared.
    // clearTree runs even if there was no root.
    if (m_root) {
        remNode(m_root);
        m_root = nullptr;
    }
    clearTree();
}
