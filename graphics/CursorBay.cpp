/*
 * Builds the two-row bar of a cursor pair and turns its widgets' actions into signals, while its
 * slots take texts, ranges and slider values from outside. Slider movement leaves as sigAChanged
 * or sigBChanged, and so does a value given to setValA or setValB if it differs from the one held.
 * While the chain button is down, a move of one slider shifts the other by the same step, measured
 * from keptA and keptB. Those two fields have to follow the sliders through changes made with
 * signals blocked, so range changes and linking both call keepVal.
 */
#include "graphics/CursorBay.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QAction>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <cmath>

#include "app/ListBox.h"

// Resources of a static library are registered by hand, outside any namespace.
static void initBayPictures() { Q_INIT_RESOURCE(CursorPictures); }

namespace {

// The side margins of 22 px make room for the 20 px arrow buttons, which are placed relative to
// the margin area; with smaller margins the groove would run under them.
const char* const kSliderStyle =
    "QScrollBar:horizontal { height: 16px; min-width: 30px; background: aliceblue; border: 2px solid silver; "
    "margin: 0 22px 0 22px; }"
    "QScrollBar:horizontal:focus { border: 2px solid rgb(50, 150, 255); }"
    "QScrollBar::handle:horizontal { image: url(:/greenStone.png); min-width: 16px; }"
    "QScrollBar::handle:horizontal:pressed { background: lightseagreen; }"
    "QScrollBar::add-line:horizontal { width: 20px; image: url(:/go-right.png); border: 1px solid grey; "
    "background: aliceblue; subcontrol-position: right; subcontrol-origin: margin; }"
    "QScrollBar::add-line:horizontal:pressed { image: url(:/is-right.png); }"
    "QScrollBar::sub-line:horizontal { width: 20px; image: url(:/go-left.png); border: 1px solid grey; "
    "background: aliceblue; subcontrol-position: left; subcontrol-origin: margin; }"
    "QScrollBar::sub-line:horizontal:pressed { image: url(:/is-left.png); }";

QLabel* picture(QWidget* parent, const char* name, const QString& file)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setMaximumSize(20, 20);
    l->setPixmap(QPixmap(file));
    l->setScaledContents(true);
    l->setProperty("icon", QIcon(file));
    return l;
}

QLabel* letter(QWidget* parent, const char* name, const char* text)
{
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setMaximumSize(20, 20);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

ListBox* list(QWidget* parent, const char* name, int maxWidth)
{
    auto* b = new ListBox(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setMinimumSize(60, 0);
    b->setMaximumSize(maxWidth, 20);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFrame(false);
    b->setProperty("buttonSymbols", QStringLiteral("NoButtons"));
    return b;
}

// The placeholder is set as real text and shows until the first setText. The field is read-only
// but takes focus on a click, so its text can be selected and dragged out. The custom menu policy
// makes a right click arrive as customContextMenuRequested instead of opening the line edit's
// standard menu.
QLineEdit* edit(QWidget* parent, const char* name, int minWidth, int maxWidth, const QString& placeholder)
{
    auto* e = new QLineEdit(placeholder, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMinimumSize(minWidth, 0);
    e->setMaximumWidth(maxWidth);
    e->setFocusPolicy(Qt::ClickFocus);
    e->setFrame(false);
    e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    e->setDragEnabled(true);
    e->setReadOnly(true);
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    return e;
}

QScrollBar* slider(QWidget* parent, const char* name, int value, const char* handle)
{
    auto* s = new QScrollBar(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    // The maximum has to come before the value: a new QScrollBar ends at 99 and would cut a start
    // value of 900 down to 99.
    s->setMaximum(1000);
    s->setPageStep(100);
    s->setValue(value);
    s->setSliderPosition(value);
    s->setFocusPolicy(Qt::WheelFocus);
    s->setInvertedControls(false);
    s->setSingleStep(1);
    // The rule for the handle's picture comes last because, of two equally specific style rules,
    // the later one wins; it replaces the picture named in the common sheet with the cursor's own.
    s->setStyleSheet(QString::fromLatin1(kSliderStyle) +
                     QStringLiteral("QAbstractSlider::handle:horizontal { image: url(%1); }").arg(QLatin1String(handle)));
    s->setContextMenuPolicy(Qt::ActionsContextMenu);
    return s;
}

}  // namespace

CursorBay::CursorBay(QWidget* parent) : QFrame(parent)
{
    // The pictures are registered before buildForm loads them by their ":/" paths, which resolve
    // to nothing until then.
    initBayPictures();
    buildForm();
    for (QLineEdit* e : {ui.textA, ui.textB, ui.deltaX, ui.deltaY})
        connect(e, &QWidget::customContextMenuRequested, this, &CursorBay::showCtxMenu);
    auto* resetA = new QAction(QStringLiteral("Reset Cursor A"), ui.sliderA);
    auto* resetB = new QAction(QStringLiteral("Reset Cursor B"), ui.sliderB);
    // One action serves the menus of both sliders, so it belongs to the bar rather than to either
    // slider.
    auto* resetAll = new QAction(QStringLiteral("Reset all Cursors"), this);
    ui.sliderA->addAction(resetA);
    ui.sliderA->addAction(resetAll);
    ui.sliderB->addAction(resetB);
    ui.sliderB->addAction(resetAll);
    connect(resetA, &QAction::triggered, this, &CursorBay::sigResetA);
    connect(resetB, &QAction::triggered, this, &CursorBay::sigResetB);
    connect(resetAll, &QAction::triggered, this, &CursorBay::sigResetAll);
    // Qt calls slots in the order they were connected. These relays are older than the ones linkAB
    // adds, so a moved slider reports its own value first and the linked slider follows.
    connect(ui.sliderA, &QScrollBar::valueChanged, this, &CursorBay::sigAChanged);
    connect(ui.sliderB, &QScrollBar::valueChanged, this, &CursorBay::sigBChanged);
    connect(ui.sliderA, &QScrollBar::sliderReleased, this, &CursorBay::keepVal);
    connect(ui.sliderB, &QScrollBar::sliderReleased, this, &CursorBay::keepVal);
    connect(ui.listA, &ListBox::sigIndexChanged, this, &CursorBay::sigTraceA);
    connect(ui.listB, &ListBox::sigIndexChanged, this, &CursorBay::sigTraceB);
    connect(ui.listA, &ListBox::sigTextChanged, this, &CursorBay::sigIdentA);
    connect(ui.listB, &ListBox::sigTextChanged, this, &CursorBay::sigIdentB);
    connect(ui.link, &QPushButton::toggled, this, &CursorBay::linkAB);
    hide();
}

void CursorBay::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CursorBay"));
    resize(716, 59);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMaximumHeight(59);
    setFrameShape(QFrame::Box);
    setWindowTitle(QStringLiteral("Cursors"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
    grid->setContentsMargins(8, 0, 8, 4);

    ui.crsA = picture(this, "CursorBay_CrsA", QStringLiteral(":/CursorA.png"));
    ui.labelA = letter(this, "labelA", "A:");
    ui.listA = list(this, "CursorBay_ListA", 16000);
    ui.textA = edit(this, "CursorBay_TextA", 130, 280, QStringLiteral("345: 64.24ms, 67.81nA"));
    ui.textA->setProperty("scaledContents", false);
    ui.textA->setProperty("wordWrap", false);
    // The escapes are UTF-8 bytes, hence fromUtf8; fromLatin1 would show three characters. A hex
    // escape also swallows any hex digits that follow it, so a letter from a to f could not stand
    // directly after it in the literal.
    ui.deltaX = edit(this, "CursorBay_DeltaX", 90, 120, QString::fromUtf8("\xE2\x88\x86x: 12.12ms"));
    ui.link = new QPushButton(this);
    ui.link->setObjectName(QStringLiteral("CursorBay_Link"));
    // The form's maximum (40 x 40) is below its minimum; the button keeps 50 x 50.
    ui.link->setMinimumSize(50, 50);
    ui.link->setMaximumSize(50, 50);
    ui.link->setFocusPolicy(Qt::NoFocus);
    ui.link->setIcon(QIcon(QStringLiteral(":/chain.png")));
    ui.link->setIconSize(QSize(32, 32));
    ui.link->setCheckable(true);
    ui.link->setChecked(false);
    ui.sliderA = slider(this, "CursorBay_SliderA", 100, ":/CursorA.png");
    ui.crsB = picture(this, "CursorBay_CrsB", QStringLiteral(":/CursorB.png"));
    ui.labelB = letter(this, "labelB", "B:");
    ui.listB = list(this, "CursorBay_ListB", 150);
    ui.textB = edit(this, "CursorBay_TextB", 130, 280, QStringLiteral("11345: 64.24ms, 67.81nA"));
    ui.deltaY = edit(this, "CursorBay_DeltaY", 90, 120, QString::fromUtf8("\xE2\x88\x86y: -21.21nA"));
    ui.sliderB = slider(this, "CursorBay_SliderB", 900, ":/CursorB.png");

    grid->addWidget(ui.crsA, 0, 0);
    grid->addWidget(ui.labelA, 0, 1);
    grid->addWidget(ui.listA, 0, 2);
    grid->addWidget(ui.textA, 0, 3);
    grid->addWidget(ui.deltaX, 0, 4);
    // The chain button spans both rows, which puts it between the two sliders it links.
    grid->addWidget(ui.link, 0, 5, 2, 1);
    grid->addWidget(ui.sliderA, 0, 6);
    grid->addWidget(ui.crsB, 1, 0);
    grid->addWidget(ui.labelB, 1, 1);
    grid->addWidget(ui.listB, 1, 2);
    grid->addWidget(ui.textB, 1, 3);
    grid->addWidget(ui.deltaY, 1, 4);
    grid->addWidget(ui.sliderB, 1, 6);
    // Spare width goes to the readout, difference and slider columns as 5 : 2 : 10, within the
    // maximum widths set on the edits.
    grid->setColumnStretch(3, 5);
    grid->setColumnStretch(4, 2);
    grid->setColumnStretch(6, 10);
}

// An empty text shows as dashes in all four fields, so a field never looks blank when there is
// nothing to report.
void CursorBay::setTextA(const QString& s) { ui.textA->setText(s.isEmpty() ? QStringLiteral(" --- ") : s); }
void CursorBay::setTextB(const QString& s) { ui.textB->setText(s.isEmpty() ? QStringLiteral(" --- ") : s); }
void CursorBay::setDeltaX(const QString& s) { ui.deltaX->setText(s.isEmpty() ? QStringLiteral(" --- ") : s); }
void CursorBay::setDeltaY(const QString& s) { ui.deltaY->setText(s.isEmpty() ? QStringLiteral(" --- ") : s); }
// Signals stay on here, so a changed value comes back as sigAChanged. Setting the value the slider
// already holds emits nothing, which ends the exchange between a cursor and its slider.
void CursorBay::setValA(int v) { ui.sliderA->setValue(v); }
void CursorBay::setValB(int v) { ui.sliderB->setValue(v); }

// Accepts the ends in either order. Signals are blocked because a smaller range can pull the
// slider's value in, and that must not look like a user's move. The page step is a tenth of the
// span, rounded: 0 to 716 gives 72.
void CursorBay::setRange(QScrollBar* s, int a, int b)
{
    const bool blocked = s->blockSignals(true);
    const int lo = std::min(a, b), hi = std::max(a, b);
    s->setRange(lo, hi);
    s->setPageStep(static_cast<int>(std::round((hi - lo) / 10.0)));
    s->blockSignals(blocked);
}

void CursorBay::setRangeA(int a, int b)
{
    setRange(ui.sliderA, a, b);
    // The new range may have moved the slider silently; without a fresh baseline the next linked
    // move would include that jump.
    keepVal();
}

void CursorBay::setRangeB(int a, int b)
{
    setRange(ui.sliderB, a, b);
    keepVal();
}

void CursorBay::keepVal()
{
    keptA = ui.sliderA->value();
    keptB = ui.sliderB->value();
}

// Refills both lists and keeps each one's row where it still exists. With row 3 selected, a new
// list of two entries falls back to row 0, as does a list without a selection. An empty list
// changes nothing.
void CursorBay::setTraceList(const QStringList& l)
{
    if (l.isEmpty())
        return;
    for (ListBox* b : {ui.listA, ui.listB}) {
        const int row = b->currentRow();
        b->clear();
        b->addItems(l);
        b->setCurrentIndex(row > 0 && row < b->count() ? row : 0);
    }
}

void CursorBay::setTraces(int i)
{
    setTraceA(i);
    setTraceB(i);
}

// A negative index means no trace and leaves the selection as it is.
void CursorBay::setTraceA(int i)
{
    if (i >= 0)
        ui.listA->setCurrentIndex(i);
}

void CursorBay::setTraceB(int i)
{
    if (i >= 0)
        ui.listB->setCurrentIndex(i);
}

void CursorBay::focusA() { ui.sliderA->setFocus(Qt::OtherFocusReason); }
void CursorBay::focusB() { ui.sliderB->setFocus(Qt::OtherFocusReason); }

void CursorBay::setTraceActive(bool on)
{
    ui.listA->setEnabled(on);
    ui.listB->setEnabled(on);
}

void CursorBay::setTraceVisible(bool on)
{
    ui.listA->setVisible(on);
    ui.listB->setVisible(on);
}

// Goes through the button, so its toggled signal runs linkAB and the picture of the chain agrees
// with the state. Repeating the current state does nothing.
void CursorBay::setLinked(bool on) { ui.link->setChecked(on); }

// Takes the present slider values as baseline before linking, so the distance between the sliders
// at that moment is the one kept. Old connections are dropped first; disconnecting a handle that
// was never connected has no effect.
void CursorBay::linkAB(bool on)
{
    keepVal();
    disconnect(m_linkA);
    disconnect(m_linkB);
    if (on) {
        m_linkA = connect(ui.sliderA, &QScrollBar::valueChanged, this, &CursorBay::triggerB, Qt::UniqueConnection);
        m_linkB = connect(ui.sliderB, &QScrollBar::valueChanged, this, &CursorBay::triggerA, Qt::UniqueConnection);
    }
}

// Shifts B by the distance A has moved since the last baseline: with keptA 100 and B at 900, A at
// 130 puts B at 930. B's signals are blocked so that it does not answer through triggerA, which
// also silences its relay; sigBChanged is therefore emitted by hand.
void CursorBay::triggerB(int a)
{
    const int v = ui.sliderB->value() + (a - keptA);
    const bool blocked = ui.sliderB->blockSignals(true);
    ui.sliderB->setValue(v);
    ui.sliderB->blockSignals(blocked);
    emit sigBChanged(v);
    keptA = a;
    keptB = v;
}

// Mirror of triggerB, with the roles of the two sliders exchanged.
void CursorBay::triggerA(int b)
{
    const int v = ui.sliderA->value() + (b - keptB);
    const bool blocked = ui.sliderA->blockSignals(true);
    ui.sliderA->setValue(v);
    ui.sliderA->blockSignals(blocked);
    emit sigAChanged(v);
    keptB = b;
    keptA = v;
}

// Works only as a slot, since sender() tells which of the four fields was clicked.
void CursorBay::showCtxMenu(const QPoint& p)
{
    auto* e = qobject_cast<QLineEdit*>(sender());
    if (!e || !(e == ui.textA || e == ui.textB || e == ui.deltaX || e == ui.deltaY))
        return;
    // The text is stored before the menu runs, because both menu actions read it from info while
    // exec is still open. A selection takes precedence over the whole text.
    info = e->hasSelectedText() ? e->selectedText() : e->text();
    QMenu menu;
    connect(menu.addAction(QStringLiteral("Copy to Clipboard")), &QAction::triggered, this, &CursorBay::ctxCopyToClip);
    connect(menu.addAction(QStringLiteral("Write To Notebook")), &QAction::triggered, this, &CursorBay::ctxWriteNote);
    menu.exec(e->mapToGlobal(p));
}

void CursorBay::ctxWriteNote() { emit sigSendInfo(info); }

void CursorBay::ctxCopyToClip() { QGuiApplication::clipboard()->setText(info, QClipboard::Clipboard); }
