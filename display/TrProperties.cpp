/*
 * Keeps one 16-bit display word per trace and buffer entry, plus one scale per buffer, in a
 * process-wide atomic table, and offers a window and two context menus to edit them. The static
 * getters read that table and never touch widgets. A context menu writes the current entry's word
 * at once and announces it through a short timer, whereas the window's cells are only copied into
 * the table when the window closes. Both ways end in applyChange(), whose sigChanged leads to
 * writeSettings() and whose sigStyle reports the style of an entry. Entries below kTraces are
 * traces, the rest are buffers, and row 0 of each table is a "For All" row, so trace row r edits
 * entry r - 1.
 */
#include "display/TrProperties.h"

#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGraphicsSceneContextMenuEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>
#include <atomic>

#include "app/ActionPool.h"
#include "base/LinkRegister.h"
#include "display/TrPropertiesCells.h"
#include "graphics/MarkItem.h"
#include "graphics/VectorItem.h"
#include "settings/Setup.h"
#include "trees/Bundle.h"

namespace {

// Column codes; each is also the column its cell sits in.
enum Code { kShow = 1, kVect = 2, kCent = 3, kMark = 4, kRefC = 5, kBuff = 6 };
// Has the same value as kRefC, so a column code has a meaning only together with the table it
// belongs to. rowWord() has to tell the two tables apart for this reason.
constexpr int kScaleCode = 5;  // the buffer table's "Scaling" column

// In each word the low four bits are the flags show, vectors, center and reference correction,
// bits 4-7 the buffer to subtract and bits 8-15 the marker. For example, 0x0213 is shown, with
// vectors, buffer 1 and marker 2. The elements are atomics so that a reader in another thread gets
// a whole word without a lock; nothing orders one entry against another.
struct Table {
    std::atomic<uint16_t> words[TrProperties::kEntries];
    std::atomic<uint8_t> scales[TrProperties::kBuffers];
    Table() { reset(); }
    void reset()
    {
        // Every entry shown with vectors. No subtraction is on until the user asks for it: a
        // reference series taken off trace 1 by default changes what is shown unasked.
        for (int i = 0; i < TrProperties::kEntries; ++i)
            words[i] = 3;
        // Scale 0 is "Own Scaling", the first entry of the scale menu; a value k above it names
        // trace k.
        for (auto& s : scales)
            s = 0;
    }
};

// A function-local static is built on first use, so the table exists for getters called before any
// window has been created.
Table& table()
{
    static Table t;
    return t;
}

// The QPointer turns null by itself when the window is destroyed, so callers test it instead of
// keeping a raw pointer.
QPointer<TrProperties>& theWindow()
{
    static QPointer<TrProperties> w;
    return w;
}

bool inRange(int i) { return i >= 0 && i < TrProperties::kEntries; }

// An index outside the table reads as 0, which means not shown, no vectors and marker 0. The
// getters rely on this and do no range check of their own.
uint16_t word(int i) { return inRange(i) ? table().words[i].load(std::memory_order_relaxed) : 0; }

// Builds a menu in which one entry at a time is checked. The menu has no parent, so whoever
// receives it must own it; the action group is a child of the menu and dies with it. The list must
// not be empty, because the first entry is checked as the default.
QMenu* choiceMenu(const QString& title, const QStringList& entries)
{
    auto* menu = new QMenu(title);
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const QString& e : entries) {
        QAction* a = group->addAction(e);
        a->setCheckable(true);
        menu->addAction(a);
    }
    menu->actions().first()->setChecked(true);
    return menu;
}

// The position of an entry is the value stored in bits 4-7 of the word: position 0 is no
// correction and position 3 is buffer 3. Inserting or reordering entries would change the meaning
// of stored settings.
QMenu* buffCorrMenu()
{
    return choiceMenu(QStringLiteral("Trace Buff Corr."),
                      {QStringLiteral("No Correction"), QStringLiteral("Trace Buf 1"), QStringLiteral("Trace Buf 2"),
                       QStringLiteral("Trace Buf 3"), QStringLiteral("Trace Buf 4")});
}

// Here too the position is the stored value: 0 for own scaling, k for trace k.
QMenu* scaleMenu()
{
    QStringList entries{QStringLiteral("Own Scaling")};
    for (int k = 1; k <= TrProperties::kMaxScale; ++k)
        entries << QStringLiteral("Trace %1").arg(k);
    return choiceMenu(QStringLiteral("Scale with"), entries);
}

// Unchecks every entry of a submenu, then checks the one at position i when it exists.
void checkOnly(QMenu* menu, int i)
{
    const QList<QAction*> acts = menu->actions();
    for (QAction* a : acts) {
        // Signals are held back so that bringing the menu in line with the table is not reported
        // as a toggle. The earlier blocking state is put back afterwards rather than simply
        // cleared.
        const bool old = a->blockSignals(true);
        a->setChecked(false);
        a->blockSignals(old);
    }
    if (i >= 0 && i < acts.size()) {
        const bool old = acts[i]->blockSignals(true);
        acts[i]->setChecked(true);
        acts[i]->blockSignals(old);
    }
}

// Gives an action's position in its menu, or -1 when no menu is found. Actions made by
// choiceMenu() are children of the action group, not of the menu, so the first cast fails for them
// and the menu is reached as the group's parent.
int positionOf(QAction* a)
{
    QMenu* menu = qobject_cast<QMenu*>(a->parent());
    if (!menu && a->actionGroup())
        menu = qobject_cast<QMenu*>(a->actionGroup()->parent());
    return menu ? menu->actions().indexOf(a) : -1;
}

}  // namespace

// ---- the table

TrProperties* TrProperties::instance() { return theWindow().data(); }
QG_LINK_SIGNALS("TrProperties", []() -> QObject* { return TrProperties::instance(); }, sigStyle);

bool TrProperties::show(int i) { return word(i) & kShowBit; }
bool TrProperties::vector(int i) { return word(i) & kVectorBit; }
bool TrProperties::center(int i) { return word(i) & kCenterBit; }
bool TrProperties::refCorr(int i) { return word(i) & kRefCorrBit; }
GraphType::Marker TrProperties::marker(int i) { return GraphType::Marker((word(i) >> 8) & 0xFF); }
ushort TrProperties::prop(int i) { return word(i); }
// Returns 0 for no subtraction, otherwise the number of the buffer: for 0x0213 the shift gives
// 0x21 and the mask leaves 1.
int TrProperties::buffIndex(int i) { return (word(i) >> 4) & 0xF; }

int TrProperties::buffScale(int b)
{
    return b >= 0 && b < kBuffers ? table().scales[b].load(std::memory_order_relaxed) : 0;
}

// Goes through setProp() so that a real change is announced, and leaves the other bits of the word
// as they were.
void TrProperties::setShow(int i, bool on)
{
    if (inRange(i))
        setProp(i, on ? (word(i) | kShowBit) : (word(i) & ~kShowBit));
}

void TrProperties::setProp(int i, ushort w)
{
    if (!inRange(i))
        return;
    // exchange() hands back the old word, so storing an equal value emits nothing and causes no
    // write of the settings. Without a window the word is still stored, just not announced.
    if (table().words[i].exchange(w) != w && theWindow())
        emit theWindow()->sigChanged();
}

// Puts the defaults back without emitting sigChanged.
void TrProperties::resetTable() { table().reset(); }

// Checks the marker and the buffer number separately: an out-of-range one is set to 0 while the
// flags and the other field survive. The mask 0x00FF drops the marker byte, 0xFF0F drops bits 4-7.
ushort TrProperties::sanitized(ushort w)
{
    if (((w >> 8) & 0xFF) > kMaxMarker)
        w &= 0x00FF;
    if (((w >> 4) & 0xF) > kMaxBuffer)
        w &= 0xFF0F;
    return w;
}

// ---- core bridges

namespace {
// Turns a trace number counted from 1 into an entry counted from 0: trace 1 gives entry 0, and the
// first buffer is number kTraces + 1. With no window or a number out of range it gives -1, which
// word() reads as 0, so the bridges below then answer false or marker 0.
int bridgeEntry(int trace) { return theWindow() && trace >= 1 && trace <= TrProperties::kEntries ? trace - 1 : -1; }
}  // namespace

bool TrProperties::IsTraceShown(int trace) { return show(bridgeEntry(trace)); }
bool TrProperties::IsTraceVector(int trace) { return vector(bridgeEntry(trace)); }
bool TrProperties::IsTraceCentered(int trace) { return center(bridgeEntry(trace)); }
uint8_t TrProperties::TraceMarker(int trace) { return uint8_t(marker(bridgeEntry(trace))); }

void TrProperties::ShowWindow()
{
    if (TrProperties* w = theWindow())
        w->showup();
}

// ---- the window

TrProperties::TrProperties(ActionPool* program) : CoreDialog(program), m_timer(new QTimer(this))
{
    // The first window becomes the shared instance; one created while it lives does not replace
    // it.
    if (!theWindow())
        theWindow() = this;
    GraphType::registerTypes();
    // Building a window sets the table back to its defaults, so words stored earlier are lost.
    // Stored settings have to be read after this point.
    resetTable();
    setName("TrProperties");
    // Starting a running single-shot timer restarts it, so several menus closing in quick
    // succession lead to one applyChange().
    m_timer->setSingleShot(true);
    m_timer->setInterval(kApplyDelayMs);
    connect(m_timer, &QTimer::timeout, this, &TrProperties::applyChange);
    buildForm();
}

// The two top menus are created without a parent, so they must be deleted here. Their submenus
// were made children of them and go along.
TrProperties::~TrProperties()
{
    delete m_traceMenu;
    delete m_bufferMenu;
}

void TrProperties::buildForm()
{
    setObjectName(QStringLiteral("TrProperties"));
    resize(792, 434);
    setWindowTitle(QStringLiteral("Trace Properties"));
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(6);
    m_layout->setContentsMargins(6, 6, 6, 0);
    // The layout holds the window at its size hint, so the fixed heights given to the tables later
    // decide how large it is and the user cannot resize it.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    // Both tables share this setup. Editing and selection are off because input goes to the
    // widgets placed in the cells, not to the table items.
    auto makeTable = [this](const char* name, int cols, int minWidth) {
        auto* t = new QTableWidget(this);
        t->setObjectName(QLatin1String(name));
        t->setColumnCount(cols);
        t->setMinimumWidth(minWidth);
        t->setAutoFillBackground(true);
        t->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setAlternatingRowColors(true);
        t->horizontalHeader()->setVisible(true);
        t->horizontalHeader()->setHighlightSections(false);
        t->verticalHeader()->setVisible(false);
        t->verticalHeader()->setMinimumSectionSize(24);
        t->verticalHeader()->setDefaultSectionSize(24);
        t->setSelectionMode(QAbstractItemView::NoSelection);
        m_layout->addWidget(t);
        return t;
    };
    m_traceTable = makeTable("traceTable", 7, 780);
    m_bufferTable = makeTable("bufferTable", 6, 650);
    m_bufferTable->setRowCount(5);
    m_btnFrame = new QFrame(this);
    m_btnFrame->setObjectName(QStringLiteral("btn_frame"));
    m_btnFrame->setFixedHeight(32);
    m_btnFrame->setFrameShape(QFrame::StyledPanel);
    m_btnFrame->setFrameShadow(QFrame::Raised);
    auto* h = new QHBoxLayout(m_btnFrame);
    h->setObjectName(QStringLiteral("horizontalLayout"));
    h->setSpacing(6);
    h->setContentsMargins(2, 2, 2, 2);
    h->addItem(new QSpacerItem(40, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_done = new QPushButton(QStringLiteral("Done"), m_btnFrame);
    m_done->setObjectName(QStringLiteral("TrProperties_Done"));
    h->addWidget(m_done);
    m_layout->addWidget(m_btnFrame);
}

void TrProperties::initGUI()
{
    if (m_traceMenu)
        return;  // once
    ActionPool* pool = program();
    if (pool) {
        pool->setDialogVisible(name(), true);
        pool->setDialogMatchable(name(), false);
        pool->enableDlgEvents(name(), true);
    }
    connect(m_done, &QPushButton::clicked, this, &QWidget::close);
    buildTraceMenu();
    buildBufferMenu();
    // Queued, so that a signal emitted by showup() in another thread runs the slot in the window's
    // own thread, where widgets may be touched.
    connect(this, &TrProperties::sigShowup, this, &TrProperties::showup, Qt::QueuedConnection);
    // Also queued: the settings are written from the event loop after the code that made the
    // change has returned, and in the window's thread even if setProp() was called from another
    // one.
    connect(this, &TrProperties::sigChanged, this, &TrProperties::writeSettings, Qt::QueuedConnection);
    if (pool) {
        // A string-based connect is resolved at run time, so the signal is looked up first; a pool
        // without it is simply not connected.
        if (pool->metaObject()->indexOfSignal("sigToolEvent(QEvent*,QWindow*)") >= 0)
            connect(pool, SIGNAL(sigToolEvent(QEvent*,QWindow*)), this, SLOT(popupEvent(QEvent*,QWindow*)));
        if (pool->actionOf("Oscilloscope_TrProp"))
            // The button's check follows the window, which is hidden here: a button checked
            // over a hidden window takes its first click to uncheck itself and shows nothing.
            pool->connectToggle("Oscilloscope_TrProp", this, &CoreDialog::toggleShow, isVisible());
    }
    // The colors, the style sheets and the number of shown traces must be set before the two table
    // builders run, as these read them.
    m_traceColor = QColor(196, 255, 220);
    m_bufferColor = QColor(255, 239, 212);
    m_traceSheet = QStringLiteral("background-color: rgb(196, 255, 220)");
    m_bufferSheet = QStringLiteral("background-color: rgb(255, 239, 212)");
    m_done->setStyleSheet(QStringLiteral("QPushButton{ min-width: 60px; }"));
    m_shownTraces = qBound(0, int(Setup::shownTraces()), kTraces);
    buildTraceTable();
    buildBufferTable();
    CoreDialog::initGUI();
}

void TrProperties::buildTraceMenu()
{
    m_traceMenu = new QMenu(QStringLiteral("Trace"));
    // The order matters: bringMenu() checks action k from bit k of the word, so the names, the
    // procs and the bits must stay in step.
    const char* names[4] = {"Show", "Vectors", "Center", "Ref. Series Corr."};
    void (TrProperties::*procs[4])(bool) = {&TrProperties::evalShow, &TrProperties::evalVect,
                                            &TrProperties::evalCent, &TrProperties::evalRefC};
    for (int k = 0; k < 4; ++k) {
        m_trActs[k] = m_traceMenu->addAction(QLatin1String(names[k]));
        m_trActs[k]->setCheckable(true);
        // triggered comes from the user's choice and not from setChecked(), so when bringMenu()
        // updates the checks nothing is written back to the table.
        connect(m_trActs[k], &QAction::triggered, this, procs[k]);
    }
    m_traceMarker = markerMenu();
    // Passing the window flags on keeps the submenu a popup; setParent() with the parent alone
    // would clear them and make it an embedded child widget.
    m_traceMarker->setParent(m_traceMenu, m_traceMarker->windowFlags());
    m_traceMenu->addMenu(m_traceMarker);
    connect(m_traceMarker, &QMenu::triggered, this, &TrProperties::evalTMrk);
    m_traceBuff = buffCorrMenu();
    m_traceBuff->setParent(m_traceMenu, m_traceBuff->windowFlags());
    m_traceMenu->addMenu(m_traceBuff);
    connect(m_traceBuff, &QMenu::triggered, this, &TrProperties::evalBufC);
    // Hiding the menu starts the delay, even if nothing was chosen. The timer can fire only once
    // control is back in the event loop, so a handler called for the chosen action has written the
    // word by then.
    connect(m_traceMenu, &QMenu::aboutToHide, m_timer, QOverload<>::of(&QTimer::start));
}

// Works like the trace menu but has a scale submenu in place of the two corrections. The handlers
// for flags and markers are the same ones, since they act on m_current whichever kind of entry it
// is.
void TrProperties::buildBufferMenu()
{
    m_bufferMenu = new QMenu(QStringLiteral("Buffer"));
    const char* names[3] = {"Show", "Vectors", "Center"};
    void (TrProperties::*procs[3])(bool) = {&TrProperties::evalShow, &TrProperties::evalVect,
                                            &TrProperties::evalCent};
    for (int k = 0; k < 3; ++k) {
        m_bfActs[k] = m_bufferMenu->addAction(QLatin1String(names[k]));
        m_bfActs[k]->setCheckable(true);
        connect(m_bfActs[k], &QAction::triggered, this, procs[k]);
    }
    m_bufferMarker = markerMenu();
    m_bufferMarker->setParent(m_bufferMenu, m_bufferMarker->windowFlags());
    m_bufferMenu->addMenu(m_bufferMarker);
    connect(m_bufferMarker, &QMenu::triggered, this, &TrProperties::evalTMrk);
    m_bufferScale = scaleMenu();
    m_bufferScale->setParent(m_bufferMenu, m_bufferScale->windowFlags());
    m_bufferMenu->addMenu(m_bufferScale);
    connect(m_bufferScale, &QMenu::triggered, this, &TrProperties::evalScal);
    connect(m_bufferMenu, &QMenu::aboutToHide, m_timer, QOverload<>::of(&QTimer::start));
}

void TrProperties::buildTraceTable()
{
    QTableWidget* t = m_traceTable;
    t->setHorizontalHeaderLabels({QStringLiteral("Trace"), QStringLiteral("Show"), QStringLiteral("Connect\n Markers"),
                                  QStringLiteral("Center"), QStringLiteral("Marker Type"),
                                  QStringLiteral("Subract\n Reference"), QStringLiteral("Trace Buffer\n Subtraction")});
    const int widths[7] = {60, 80, 80, 80, 160, 80, 160};
    for (int c = 0; c < 7; ++c)
        t->setColumnWidth(c, widths[c]);
    t->setRowCount(m_shownTraces + 1);
    // Allows 26 pixels per trace row and another 26 for "For All": with 8 shown traces that is 208
    // + 26 = 234 plus the header. Above 560 in total the height stops growing and the table
    // scrolls.
    t->setFixedHeight(qMin(560, t->horizontalHeader()->sizeHint().height() + 26 * m_shownTraces + 26));
    for (int r = 0; r <= m_shownTraces; ++r) {
        auto* item = new QTableWidgetItem(r == 0 ? QStringLiteral("For All") : QString::number(r));
        item->setTextAlignment(Qt::AlignCenter);
        t->setItem(r, 0, item);
        Chekk* cells[4] = {new Chekk(kShow, true), new Chekk(kVect, true), new Chekk(kCent, false),
                           new Chekk(kRefC, false)};
        const int cols[4] = {1, 2, 3, 5};
        for (int k = 0; k < 4; ++k)
            t->setCellWidget(r, cols[k], cells[k]);
        auto* mark = new Popup(kMark, markerMenu());
        auto* buff = new Popup(kBuff, buffCorrMenu());
        t->setCellWidget(r, 4, mark);
        t->setCellWidget(r, 6, buff);
        // Only the "For All" cells are connected. The other rows report nothing while edited;
        // closeEvent() reads their state.
        if (r == 0) {
            item->setBackground(m_traceColor);
            for (Chekk* c : cells) {
                c->setStyleSheet(m_traceSheet);
                connect(c, &Chekk::sigAll, this, &TrProperties::allTraceChek);
            }
            mark->setStyleSheet(m_traceSheet);
            buff->setStyleSheet(m_traceSheet);
            connect(mark, &Popup::sigAll, this, &TrProperties::allTraceMark);
            connect(buff, &Popup::sigAll, this, &TrProperties::allTraceRefC);
        }
    }
}

void TrProperties::buildBufferTable()
{
    QTableWidget* t = m_bufferTable;
    t->setHorizontalHeaderLabels({QStringLiteral("Buffer"), QStringLiteral("Show"), QStringLiteral("Connect\n Markers"),
                                  QStringLiteral("Center"), QStringLiteral("Marker Type"), QStringLiteral("Scaling")});
    const int widths[6] = {60, 80, 80, 80, 160, 160};
    for (int c = 0; c < 6; ++c)
        t->setColumnWidth(c, widths[c]);
    t->setRowCount(5);
    // The 140 pixels hold five rows of 24, which make 120, with 20 to spare.
    t->setFixedHeight(t->horizontalHeader()->sizeHint().height() + 140);
    // Row r belongs to entry kTraces + r - 1 of the words and to element r - 1 of the scales.
    for (int r = 0; r <= kBuffers; ++r) {
        auto* item = new QTableWidgetItem(r == 0 ? QStringLiteral("For All") : QString::number(r));
        item->setTextAlignment(Qt::AlignCenter);
        t->setItem(r, 0, item);
        Chekk* cells[3] = {new Chekk(kShow, false), new Chekk(kVect, true), new Chekk(kCent, false)};
        for (int k = 0; k < 3; ++k)
            t->setCellWidget(r, k + 1, cells[k]);
        auto* mark = new Popup(kMark, markerMenu());
        auto* scale = new Popup(kScaleCode, scaleMenu());
        t->setCellWidget(r, 4, mark);
        t->setCellWidget(r, 5, scale);
        if (r == 0) {
            item->setBackground(m_bufferColor);
            for (Chekk* c : cells) {
                c->setStyleSheet(m_bufferSheet);
                connect(c, &Chekk::sigAll, this, &TrProperties::allBuffChek);
            }
            mark->setStyleSheet(m_bufferSheet);
            scale->setStyleSheet(m_bufferSheet);
            connect(mark, &Popup::sigAll, this, &TrProperties::allBuffMark);
            connect(scale, &Popup::sigAll, this, &TrProperties::allBuffScale);
        }
    }
}

// Returns null for a row past the end, an empty cell or a cell holding another kind of widget, so
// callers test the result.
Chekk* TrProperties::chekkAt(QTableWidget* t, int row, int col) const
{
    return row < t->rowCount() ? qobject_cast<Chekk*>(t->cellWidget(row, col)) : nullptr;
}

Popup* TrProperties::popupAt(QTableWidget* t, int row, int col) const
{
    return row < t->rowCount() ? qobject_cast<Popup*>(t->cellWidget(row, col)) : nullptr;
}

// ---- menu actions on the current entry

void TrProperties::setBit(uint16_t bit, bool on)
{
    // m_current is the entry last picked by propChoose() or switchCtx(); when it is outside the
    // table the menu action has no effect.
    if (!inRange(m_current))
        return;
    const uint16_t w = word(m_current);
    // Written straight to the table without a signal. The timer started by the closing menu
    // announces it, so several steps in one menu are reported together.
    table().words[m_current] = on ? (w | bit) : (w & ~bit);
}

void TrProperties::evalShow(bool on) { setBit(kShowBit, on); }
void TrProperties::evalVect(bool on) { setBit(kVectorBit, on); }
void TrProperties::evalCent(bool on) { setBit(kCenterBit, on); }
void TrProperties::evalRefC(bool on) { setBit(kRefCorrBit, on); }

void TrProperties::evalTMrk(QAction* a)
{
    if (!inRange(m_current))
        return;
    // An action left unchecked by the click selects position 0, the first choice. The clamp below
    // also turns a -1 from positionOf() into 0.
    const int pos = a->isChecked() ? positionOf(a) : 0;
    // The low byte is kept and the marker byte replaced: marker 2 on 0x0013 gives 0x0213.
    table().words[m_current] = uint16_t((word(m_current) & 0x00FF) | (qBound(0, pos, kMaxMarker) << 8));
}

void TrProperties::evalBufC(QAction* a)
{
    if (!inRange(m_current))
        return;
    const int pos = a->isChecked() ? positionOf(a) : 0;
    // The mask clears bits 4-7 alone, so flags and marker stay: buffer 3 on 0x0213 gives 0x0233.
    table().words[m_current] = uint16_t((word(m_current) & 0xFF0F) | (qBound(0, pos, kMaxBuffer) << 4));
}

void TrProperties::evalScal(QAction* a)
{
    // Traces have no scale of their own, so only buffer entries pass; entry kTraces + 1 then uses
    // element 1 of the scales.
    if (m_current < kTraces || m_current >= kEntries)
        return;
    const int pos = a->isChecked() ? positionOf(a) : 0;
    table().scales[m_current - kTraces] = uint8_t(qBound(0, pos, kMaxScale));
}

// ---- context menus

void TrProperties::bringMenu(int i)
{
    const uint16_t w = word(i);
    if (i < kTraces) {
        for (int k = 0; k < 4; ++k)
            m_trActs[k]->setChecked(w & (1u << k));
        checkOnly(m_traceMarker, (w >> 8) & 0xFF);
        checkOnly(m_traceBuff, (w >> 4) & 0xF);
    } else {
        for (int k = 0; k < 3; ++k)
            m_bfActs[k]->setChecked(w & (1u << k));
        checkOnly(m_bufferMarker, (w >> 8) & 0xFF);
        const int scale = buffScale(i - kTraces);
        checkOnly(m_bufferScale, scale);
        const QList<QAction*> acts = m_bufferScale->actions();
        // Entry k names trace k, so traces that are not displayed cannot be chosen: with 4 shown
        // traces, entries from 5 on are disabled. Entry 0, own scaling, is outside the loop and
        // stays available.
        for (int k = 1; k < acts.size(); ++k)
            acts[k]->setEnabled(k <= m_shownTraces);
    }
}

void TrProperties::propChoose(VectorItem* item, QGraphicsSceneContextMenuEvent* event)
{
    if (!m_traceMenu || !m_bufferMenu || !item || !event || item->index < 0)
        return;
    // Must be set before the menu opens, because exec() returns only after the menu has closed and
    // the handlers called meanwhile write to m_current.
    m_current = item->index;
    if (m_current >= kEntries)
        return;
    bringMenu(m_current);
    (m_current < kTraces ? m_traceMenu : m_bufferMenu)->exec(event->screenPos());
}

// A torn-off menu still shows the checks of the entry it was opened for, so it is hidden when the
// current entry changes. An index out of range leaves m_current alone but hides the menus all the
// same.
void TrProperties::switchCtx(int i)
{
    if (inRange(i))
        m_current = i;
    for (QMenu* m : {m_traceMenu, m_bufferMenu})
        if (m && m->isTearOffMenuVisible())
            m->hideTearOffMenu();
}

// Announces changes already stored in the table. After a close it reports each entry that
// differed; otherwise, as after a context menu, it reports the current one.
void TrProperties::applyChange()
{
    emit sigChanged();
    if (!m_pending.isEmpty()) {
        // The list is copied and emptied before the signals go out, so a slot that leads back into
        // this method neither disturbs the loop nor reports the same entries again.
        const QList<int> list = m_pending;
        m_pending.clear();
        for (int i : list)
            emit sigStyle(uint(i), vector(i), marker(i));
    } else {
        emit sigStyle(uint(m_current), inRange(m_current) && vector(m_current), marker(m_current));
    }
}

// Remembers each window that is shown. When one closes whose transient parent is among them, the
// change is applied at once instead of waiting for the timer.
void TrProperties::popupEvent(QEvent* event, QWindow* w)
{
    if (!event || !w)
        return;
    if (event->type() == QEvent::Show) {
        m_popups.append(w);
    } else if (event->type() == QEvent::Close) {
        QWindow* parent = w->transientParent();
        for (const QPointer<QWindow>& p : m_popups) {
            // The first test skips windows destroyed in the meantime; without it, such a null
            // pointer would match a closing window that has no transient parent.
            if (p && p == parent) {
                applyChange();
                m_popups.clear();
                // The loop must end here, since clearing the list has invalidated its iterators.
                break;
            }
        }
    }
}

// ---- "For All" rows: widgets only; the table takes them over when the window closes

void TrProperties::allChek(QTableWidget* t, int col, bool checked)
{
    // Starts at row 1 because row 0 is the "For All" cell the change came from.
    for (int r = 1; r < t->rowCount(); ++r)
        if (Chekk* c = chekkAt(t, r, col))
            c->setCheckedQuietly(checked);
}

void TrProperties::allMark(QTableWidget* t, int col, int value, bool scaleRule)
{
    for (int r = 0; r < t->rowCount(); ++r) {
        Popup* p = popupAt(t, r, col);
        if (!p)
            continue;
        // A value with no entry in the menu leaves the cell's choice as it is.
        if (value >= 0 && value < p->menu()->actions().size())
            p->choose(value);
        if (scaleRule)
            p->setEnabled(r <= m_shownTraces);
    }
}

void TrProperties::allTraceChek(int col, bool checked) { allChek(m_traceTable, col, checked); }
void TrProperties::allTraceMark(int col, int value) { allMark(m_traceTable, col, value, false); }
// Serves the buffer subtraction popups, in spite of its name; the reference checkboxes go through
// allTraceChek() like the other checkboxes.
void TrProperties::allTraceRefC(int col, int value) { allMark(m_traceTable, col, value, false); }
void TrProperties::allBuffChek(int col, bool checked) { allChek(m_bufferTable, col, checked); }
void TrProperties::allBuffMark(int col, int value) { allMark(m_bufferTable, col, value, false); }
void TrProperties::allBuffScale(int col, int value) { allMark(m_bufferTable, col, value, true); }

// ---- showing and closing

void TrProperties::loadTraceRow(int row, ushort w)
{
    QTableWidget* t = m_traceTable;
    // Each code is also the column of its cell, which lets the same array serve as a list of
    // columns. rowWord() does the reverse of this method.
    const int cols[4] = {kShow, kVect, kCent, kRefC};
    const uint16_t bits[4] = {kShowBit, kVectorBit, kCenterBit, kRefCorrBit};
    for (int k = 0; k < 4; ++k)
        if (Chekk* c = chekkAt(t, row, cols[k]))
            c->setCheckedQuietly(w & bits[k]);
    if (Popup* p = popupAt(t, row, kMark))
        p->choose((w >> 8) & 0xFF);
    if (Popup* p = popupAt(t, row, kBuff))
        p->choose((w >> 4) & 0xF);
}

void TrProperties::loadBufferRow(int row, ushort w, int scale)
{
    QTableWidget* t = m_bufferTable;
    const uint16_t bits[3] = {kShowBit, kVectorBit, kCenterBit};
    for (int k = 0; k < 3; ++k)
        if (Chekk* c = chekkAt(t, row, k + 1))
            c->setCheckedQuietly(w & bits[k]);
    if (Popup* p = popupAt(t, row, kMark))
        p->choose((w >> 8) & 0xFF);
    if (Popup* p = popupAt(t, row, kScaleCode))
        p->choose(scale);
}

// Fills the cells from the table each time before the window appears, so words changed by the
// menus or setProp() while it was closed are shown, and closing it without edits finds no
// difference.
void TrProperties::showFront()
{
    if (m_traceTable->rowCount() > 0) {
        const int mark0 = popupAt(m_traceTable, 0, kMark) ? popupAt(m_traceTable, 0, kMark)->value() : 0;
        const int buff0 = popupAt(m_traceTable, 0, kBuff) ? popupAt(m_traceTable, 0, kBuff)->value() : 0;
        for (int r = 1; r < m_traceTable->rowCount(); ++r)
            loadTraceRow(r, ushort(kShowBit | kVectorBit | (mark0 << 8) | (buff0 << 4)));
        // Runs after the preset taken from the "For All" row, so for rows with an entry the stored
        // words win.
        for (int r = 1; r < m_traceTable->rowCount() && r <= kTraces; ++r)
            loadTraceRow(r, word(r - 1));
    }
    if (m_bufferTable->rowCount() > 0 && popupAt(m_bufferTable, 0, kMark)) {
        const int mark0 = popupAt(m_bufferTable, 0, kMark)->value();
        const int scale0 = popupAt(m_bufferTable, 0, kScaleCode)->value();
        for (int r = 1; r <= kBuffers; ++r)
            loadBufferRow(r, ushort(kShowBit | kVectorBit | (mark0 << 8)), scale0);
        for (int r = 1; r <= kBuffers; ++r)
            loadBufferRow(r, word(kTraces + r - 1), buffScale(r - 1));
    }
    CoreDialog::showFront();
}

// Builds the word from the cells of a row. With Show and Vectors checked, marker 2 and buffer 1,
// the parts 0x0001, 0x0002, 0x0200 and 0x0010 give 0x0213. A missing cell adds nothing, and buffer
// rows leave bits 4-7 at zero.
ushort TrProperties::rowWord(QTableWidget* t, int row) const
{
    ushort w = 0;
    const int cols[4] = {kShow, kVect, kCent, kRefC};
    const uint16_t bits[4] = {kShowBit, kVectorBit, kCenterBit, kRefCorrBit};
    for (int k = 0; k < 4; ++k) {
        if (t == m_bufferTable && cols[k] == kRefC)
            continue;  // the buffer table's column 5 is the scaling
        if (Chekk* c = chekkAt(t, row, cols[k]))
            if (c->isChecked())
                w |= bits[k];
    }
    if (Popup* p = popupAt(t, row, kMark))
        w |= ushort(qBound(0, p->value(), kMaxMarker) << 8);
    if (t == m_traceTable)
        if (Popup* p = popupAt(t, row, kBuff))
            w |= ushort(qBound(0, p->value(), kMaxBuffer) << 4);
    return w;
}

// Here the edits made in the cells reach the table; until then they exist in the widgets only.
void TrProperties::closeEvent(QCloseEvent* e)
{
    m_pending.clear();
    // Only a shown window's tables hold the flags: a window closed before it was ever shown
    // (the program's quit closes every window) would otherwise overwrite them with the
    // tables' first state.
    if (!isVisible()) {
        CoreDialog::closeEvent(e);
        return;
    }
    // Only entries with a row of their own are taken from the tables; the others keep their
    // flags (with fewer shown traces than slots they would otherwise all be cleared).
    for (int i = 0; i < kTraces; ++i) {
        if (i + 1 >= m_traceTable->rowCount())
            break;
        const ushort w = rowWord(m_traceTable, i + 1);
        // The old word returned by exchange() shows whether the row was changed, so only entries
        // that differ are listed for sigStyle.
        if (table().words[i].exchange(w) != w)
            m_pending.append(i);
    }
    for (int b = 0; b < kBuffers; ++b) {
        if (b + 1 >= m_bufferTable->rowCount())
            break;
        const ushort w = rowWord(m_bufferTable, b + 1);
        if (Popup* p = popupAt(m_bufferTable, b + 1, kScaleCode)) {
            const int v = p->value();
            // A value out of range falls back to own scaling instead of being clamped to the
            // nearest trace, which would scale the buffer with a trace nobody picked.
            table().scales[b] = uint8_t(v >= 0 && v <= kMaxScale ? v : 0);
        }
        if (table().words[kTraces + b].exchange(w) != w)
            m_pending.append(kTraces + b);
    }
    Bundle* bundle = Bundle::current();
    // The table is already up to date here; an open bundle decides only whether the signals go out
    // now.
    if (bundle && bundle->isOpen())
        applyChange();
    CoreDialog::closeEvent(e);
}

// May be called from any thread. Outside the window's own thread it emits a signal instead, and
// the queued connection made in initGUI() calls this method again in the right thread.
void TrProperties::showup()
{
    if (QThread::currentThread() == thread())
        showFront();
    else
        emit sigShowup();
}

void TrProperties::opened(const QByteArray& dlgName)
{
    if (dlgName == name() && program())
        program()->syncCheck("Oscilloscope_TrProp", true);
}

void TrProperties::closed(const QByteArray& dlgName)
{
    if (dlgName == name() && program())
        program()->setCheck("Oscilloscope_TrProp", false);
}

// ---- settings

void TrProperties::readSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QString::fromLatin1(name()));
        for (int b = 0; b < kBuffers; ++b) {
            // A missing or non-numeric value reads as 0, own scaling.
            const uint v = s.value(QStringLiteral("tBufFlag%1").arg(b), 0u).toUInt();
            // A scale names a trace 1..32; anything else would index past the scaling arrays.
            table().scales[b] = uint8_t(v <= uint(kMaxScale) ? v : 0);
        }
        // The file may hold fewer or more entries than the table: surplus ones are ignored, and
        // entries without a stored word keep their present value.
        const int n = qMin(s.beginReadArray(QStringLiteral("drawFlags")), kEntries);
        for (int i = 0; i < n; ++i) {
            s.setArrayIndex(i);
            // A missing flag reads as 3, the same default as in the table. The cast keeps the low
            // 16 bits before the fields are checked.
            table().words[i] = sanitized(ushort(s.value(QStringLiteral("flag"), 3u).toUInt()));
        }
        s.endArray();
        s.endGroup();
    }
    CoreDialog::readSettings();
}

void TrProperties::writeSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QString::fromLatin1(name()));
        for (int b = 0; b < kBuffers; ++b)
            s.setValue(QStringLiteral("tBufFlag%1").arg(b), uint(buffScale(b)));
        // The size is passed so that it is stored with the array; beginReadArray() returns it when
        // the settings are read.
        s.beginWriteArray(QStringLiteral("drawFlags"), kEntries);
        for (int i = 0; i < kEntries; ++i) {
            s.setArrayIndex(i);
            s.setValue(QStringLiteral("flag"), uint(word(i)));
        }
        s.endArray();
        s.endGroup();
        s.sync();
    }
    CoreDialog::writeSettings();
}
