/*
 * Builds a tabbed dialog that edits an axis specification in place, with no apply step in between.
 * The form is built first, then button groups, ranges and signal connections are added on top.
 * User edits reach the specification through write(), which holds an optional mutex during the
 * change and asks for a redraw while the dialog is live. run() fills the controls, takes a
 * snapshot and blocks until the dialog closes; reject() puts that snapshot back. The specification
 * pointer may be null, in which case edits do nothing.
 */
#include "graphics/AxEdit.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include "app/DragBox.h"
#include "base/LegacyText.h"
#include "graphics/GraphicsWindow.h"

namespace {

// The context string is the lookup key for translations, so changing it would leave existing
// catalogue entries for these texts unmatched.
QString tr(const char* text) { return QCoreApplication::translate("AxProp", text); }

// With a null parent the widget has no owner until something adopts it; the tab pages rely on
// addTab() for that.
template <typename T> T* make(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Constructing a layout with a widget as parent also installs it there, so no setLayout() call is
// needed for layouts made here.
template <typename T> T* makeLayout(QWidget* parent, const char* name)
{
    auto* l = new T(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The explicit width of 20 overrides the box's own minimum size hint, letting the column shrink; a
// height of 0 leaves the hinted height in force.
void rangeBox(DragBox* box)
{
    box->setMinimumSize(20, 0);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

// Creates the widgets with their defaults but connects nothing. Tab titles start out empty and are
// filled in by retranslateUi(), which therefore has to run after the last addTab().
void AxProp::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("AxProp"));
    form->resize(258, 323);
    Ax_Tab = make<QTabWidget>(form, "Ax_Tab");
    // Fixed geometry inside the 258 by 323 form: 12 + 237 = 249 leaves 9 pixels on the right, and
    // 6 + 311 = 317 leaves 6 at the bottom.
    Ax_Tab->setGeometry(12, 6, 237, 311);
    Ax_Tab->setTabShape(QTabWidget::Rounded);

    Range = make<QWidget>(nullptr, "Range");
    verticalLayout_7 = makeLayout<QVBoxLayout>(Range, "verticalLayout_7");
    ManRange = make<QGroupBox>(Range, "ManRange");
    // A checkable group box disables its children while unchecked, so the minimum and maximum can
    // be edited only in manual mode.
    ManRange->setCheckable(true);
    ManRange->setChecked(false);
    gridLayout_3 = makeLayout<QGridLayout>(ManRange, "gridLayout_3");
    minLabel = make<QLabel>(ManRange, "minLabel");
    gridLayout_3->addWidget(minLabel, 0, 0);
    RangeMin = make<DragBox>(ManRange, "RangeMin");
    rangeBox(RangeMin);
    gridLayout_3->addWidget(RangeMin, 0, 1);
    maxLabel = make<QLabel>(ManRange, "maxLabel");
    gridLayout_3->addWidget(maxLabel, 1, 0);
    RangeMax = make<DragBox>(ManRange, "RangeMax");
    rangeBox(RangeMax);
    gridLayout_3->addWidget(RangeMax, 1, 1);
    // Stretch 1 to 5 gives the input column about five sixths of the spare width.
    gridLayout_3->setColumnStretch(0, 1);
    gridLayout_3->setColumnStretch(1, 5);
    verticalLayout_7->addWidget(ManRange);
    InclZero = make<QCheckBox>(Range, "InclZero");
    verticalLayout_7->addWidget(InclZero);
    // The expanding spacer soaks up leftover height and keeps the controls at the top of the page.
    verticalLayout_7->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    Ax_Tab->addTab(Range, QString());

    Plot = make<QWidget>(nullptr, "Plot");
    verticalLayout_8 = makeLayout<QVBoxLayout>(Plot, "verticalLayout_8");
    Linear = make<QRadioButton>(Plot, "Linear");
    Linear->setChecked(true);
    Log10 = make<QRadioButton>(Plot, "Log10");
    Log2 = make<QRadioButton>(Plot, "Log2");
    Inverse = make<QRadioButton>(Plot, "Inverse");
    Square = make<QRadioButton>(Plot, "Square");
    Sqrt = make<QRadioButton>(Plot, "Sqrt");
    for (QRadioButton* b : {Linear, Log10, Log2, Inverse, Square, Sqrt})
        verticalLayout_8->addWidget(b);
    verticalLayout_8->addItem(new QSpacerItem(20, 63, QSizePolicy::Minimum, QSizePolicy::Expanding));
    Ax_Tab->addTab(Plot, QString());

    Tics = make<QWidget>(nullptr, "Tics");
    verticalLayout_9 = makeLayout<QVBoxLayout>(Tics, "verticalLayout_9");
    AxLabel = make<QLineEdit>(Tics, "AxLabel");
    verticalLayout_9->addWidget(AxLabel);
    AxUnit = make<QLineEdit>(Tics, "AxUnit");
    verticalLayout_9->addWidget(AxUnit);
    LabelForm = make<QGroupBox>(Tics, "LabelForm");
    verticalLayout_10 = makeLayout<QVBoxLayout>(LabelForm, "verticalLayout_10");
    NoLabel = make<QRadioButton>(LabelForm, "NoLabel");
    Engineering = make<QRadioButton>(LabelForm, "Engineering");
    Engineering->setChecked(true);
    Scientific = make<QRadioButton>(LabelForm, "Scientific");
    Time = make<QRadioButton>(LabelForm, "Time");
    for (QRadioButton* b : {NoLabel, Engineering, Scientific, Time})
        verticalLayout_10->addWidget(b);
    verticalLayout_9->addWidget(LabelForm);
    ManTics = make<QGroupBox>(Tics, "ManTics");
    ManTics->setCheckable(true);
    ManTics->setChecked(false);
    gridLayout_4 = makeLayout<QGridLayout>(ManTics, "gridLayout_4");
    ticLabel = make<QLabel>(ManTics, "ticLabel");
    gridLayout_4->addWidget(ticLabel, 0, 0);
    TicCount = make<DragBox>(ManTics, "TicCount");
    // The qualified call goes straight to the Qt base class, bypassing DragBox's own setRange(),
    // which the AxEdit constructor calls later with the same limits.
    TicCount->QDoubleSpinBox::setRange(2, 20);
    TicCount->setValue(5);
    gridLayout_4->addWidget(TicCount, 0, 1);
    gridLayout_4->setColumnStretch(0, 1);
    gridLayout_4->setColumnStretch(1, 5);
    verticalLayout_9->addWidget(ManTics);
    verticalLayout_9->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    Ax_Tab->addTab(Tics, QString());

    View = make<QWidget>(nullptr, "View");
    verticalLayout_11 = makeLayout<QVBoxLayout>(View, "verticalLayout_11");
    ShowZero = make<QCheckBox>(View, "ShowZero");
    ShowGrid = make<QCheckBox>(View, "ShowGrid");
    ShowGrid->setChecked(true);
    verticalLayout_11->addWidget(ShowZero);
    verticalLayout_11->addWidget(ShowGrid);
    verticalLayout_11->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    Ax_Tab->addTab(View, QString());

    retranslateUi(form);
    Ax_Tab->setCurrentIndex(0);

    // Keyboard focus order, linked pairwise: 21 entries give 20 links, hence the loop starting at
    // 1. Qt wants both widgets of a pair in the same window, so this has to come after the pages
    // have been added to the tab widget.
    QWidget* order[] = {Ax_Tab,  ManRange, RangeMin, RangeMax, InclZero,    Linear,     Log10,
                        Log2,    Inverse,  Square,   Sqrt,     AxLabel,     AxUnit,     NoLabel,
                        Engineering, Scientific, Time, ManTics, TicCount, ShowZero, ShowGrid};
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// Sets texts only, so it can be repeated without touching values or selections. Pages are found
// with indexOf() rather than fixed numbers, so reordering the tabs does not mislabel them.
void AxProp::retranslateUi(QWidget* form)
{
    form->setWindowTitle(tr("Modify Axis"));
    ManRange->setTitle(tr("Manual"));
    minLabel->setText(tr("Minimum"));
    maxLabel->setText(tr("Maximum"));
    InclZero->setText(tr("Include Zero"));
    Ax_Tab->setTabText(Ax_Tab->indexOf(Range), tr("Range"));
    Linear->setText(tr("Linear"));
    Log10->setText(tr("Log10"));
    Log2->setText(tr("Log2"));
    Inverse->setText(tr("Inverse"));
    Square->setText(tr("Square"));
    Sqrt->setText(tr("Square Root"));
    Ax_Tab->setTabText(Ax_Tab->indexOf(Plot), tr("Plot"));
    AxLabel->setPlaceholderText(tr("axis label"));
    AxUnit->setPlaceholderText(tr("unit"));
    LabelForm->setTitle(tr("Tic Label Format"));
    NoLabel->setText(tr("No Label"));
    Engineering->setText(tr("Engineering"));
    Scientific->setText(tr("Scientific"));
    Time->setText(tr("Time"));
    ManTics->setTitle(tr("Manual"));
    ticLabel->setText(tr("Tic Count"));
    Ax_Tab->setTabText(Ax_Tab->indexOf(Tics), tr("Tics"));
    ShowZero->setText(tr("Show Zero Line"));
    ShowGrid->setText(tr("Show Grid"));
    Ax_Tab->setTabText(Ax_Tab->indexOf(View), tr("View"));
}

// Accepts a null window, giving a dialog without a parent, and a null specification, where the
// snapshot falls back to the X axis. The snapshot taken here is replaced on every run() that has a
// specification.
AxEdit::AxEdit(AxisSpec* s, GraphicsWindow* window)
    : QDialog(window ? window->host.data() : nullptr), spec(s), saved(s ? s->axis : GraphType::Axis::X, 5)
{
    if (spec)
        saved.copySettings(*spec);
    ui.setupUi(this);

    // Button ids are the enum values themselves. That lets scaleChosen() cast an id straight back
    // to a plot type and lets loadFromSpec() find the button for the current plot.
    scaleGroup = new QButtonGroup(this);
    scaleGroup->setExclusive(true);
    scaleGroup->addButton(ui.Linear, static_cast<int>(GraphType::Plot::linear));
    scaleGroup->addButton(ui.Log10, static_cast<int>(GraphType::Plot::log10));
    scaleGroup->addButton(ui.Log2, static_cast<int>(GraphType::Plot::log2));
    scaleGroup->addButton(ui.Inverse, static_cast<int>(GraphType::Plot::inverse));
    scaleGroup->addButton(ui.Sqrt, static_cast<int>(GraphType::Plot::sqrt));
    scaleGroup->addButton(ui.Square, static_cast<int>(GraphType::Plot::square));
    formatGroup = new QButtonGroup(this);
    formatGroup->setExclusive(true);
    formatGroup->addButton(ui.NoLabel, static_cast<int>(GraphType::Form::noLabel));
    formatGroup->addButton(ui.Scientific, static_cast<int>(GraphType::Form::scientific));
    formatGroup->addButton(ui.Engineering, static_cast<int>(GraphType::Form::engineering));
    formatGroup->addButton(ui.Time, static_cast<int>(GraphType::Form::time));

    ui.TicCount->setNumberMode(DragBox::Integer);
    ui.TicCount->setStepSize(1);
    ui.TicCount->setRange(2, 20);
    for (DragBox* box : {ui.RangeMin, ui.RangeMax}) {
        box->setStepSize(1e-18);
        box->setRange(-1e18, 1e18);
        box->setAccelerated(true);
    }
    ui.RangeMin->setValue(0);
    ui.RangeMax->setValue(1);

    // An empty layout: the tab widget keeps the fixed place the form gives it.
    auto* box = new QVBoxLayout();
    setLayout(box);

    // Connections come after the defaults above, so setting those initial values does not
    // overwrite the caller's specification.
    connect(ui.RangeMin, &DragBox::sigRValueChanged, this, &AxEdit::setMin);
    connect(ui.RangeMax, &DragBox::sigRValueChanged, this, &AxEdit::setMax);
    // toggled also fires when code changes the check state, so loadFromSpec() can pass through
    // this slot; it then writes back the value it has just read.
    connect(ui.ManRange, &QGroupBox::toggled, this, &AxEdit::setManRange);
    connect(ui.InclZero, &QCheckBox::toggled, this, &AxEdit::setInclZero);
    // idReleased follows a user's click, not setChecked(), so selecting a button in loadFromSpec()
    // does not trigger a replot.
    connect(scaleGroup, &QButtonGroup::idReleased, this, &AxEdit::scaleChosen);
    connect(ui.AxLabel, &QLineEdit::editingFinished, this, &AxEdit::labelEdited);
    connect(ui.AxUnit, &QLineEdit::editingFinished, this, &AxEdit::unitEdited);
    connect(formatGroup, &QButtonGroup::idReleased, this,
            [this](int id) { setFormat(static_cast<GraphType::Form>(id)); });
    connect(ui.ManTics, &QGroupBox::toggled, this, &AxEdit::setManTics);
    connect(ui.TicCount, &DragBox::sigIValueChanged, this, &AxEdit::setTics);
    connect(ui.ShowZero, &QCheckBox::clicked, this, &AxEdit::setZero);
    connect(ui.ShowGrid, &QCheckBox::clicked, this, &AxEdit::setGrid);

    // The axis's scale chooses the label format.
    ui.LabelForm->hide();
}

AxEdit::~AxEdit() = default;

// Common path for changes to the specification. The change runs synchronously, so callers may
// capture locals by reference. It must not call write() again, because the guard would be locked
// twice by the same thread.
template <typename F> void AxEdit::write(F&& change, bool announce)
{
    if (!spec)
        return;
    if (m_guard)
        m_guard->lock();
    change(*spec);
    if (m_guard)
        m_guard->unlock();
    // Emitted after unlocking, so a directly connected slot can take the same mutex without
    // deadlocking.
    if (announce && live)
        emit sigRedraw();
}

void AxEdit::setMin(double v) { write([v](AxisSpec& s) { s.min = v; }); }
void AxEdit::setMax(double v) { write([v](AxisSpec& s) { s.max = v; }); }
// The control means manual while the field means automatic, hence the inversion: checked stores
// autoRange = false.
void AxEdit::setManRange(bool on) { write([on](AxisSpec& s) { s.autoRange = !on; }); }
void AxEdit::setManTics(bool on) { write([on](AxisSpec& s) { s.manualTicks = on; }); }
void AxEdit::setInclZero(bool on) { write([on](AxisSpec& s) { s.includeZero = on; }); }
void AxEdit::setTics(int n) { write([n](AxisSpec& s) { s.tickCount = n; }); }
void AxEdit::setGrid(bool on) { write([on](AxisSpec& s) { s.showGrid = on; }); }
void AxEdit::setZero(bool on) { write([on](AxisSpec& s) { s.showZero = on; }); }
void AxEdit::setFormat(GraphType::Form f) { write([f](AxisSpec& s) { s.format = f; }); }
// Goes through setPlot() and requests a redraw, whereas scaleChosen() emits sigReplot instead.
void AxEdit::newPlot(GraphType::Plot p) { write([p](AxisSpec& s) { s.setPlot(p); }); }
void AxEdit::setLabel(QByteArray text) { write([&text](AxisSpec& s) { s.label = text; }); }
void AxEdit::setUnit(QByteArray text) { write([&text](AxisSpec& s) { s.unit = text; }); }
void AxEdit::clrUnit() { write([](AxisSpec& s) { s.unit.clear(); }); }

// Handles a scale picked by the user. The redraw is suppressed because sigReplot is sent in its
// place, whether or not the dialog is live. The null check is repeated here since the emit
// dereferences the specification after write() returns.
void AxEdit::scaleChosen(int id)
{
    if (!spec)
        return;
    write([id](AxisSpec& s) { s.setPlot(static_cast<GraphType::Plot>(id)); }, false);
    emit sigReplot(spec->plot, spec->axis);
}

// Runs when editing finishes, on Return or loss of focus, so the specification gets the complete
// text once instead of a change per keystroke.
void AxEdit::labelEdited()
{
    const QByteArray text = StringToLegacyText(ui.AxLabel->text());
    write([&text](AxisSpec& s) { s.label = text; });
}

void AxEdit::unitEdited()
{
    const QByteArray text = StringToLegacyText(ui.AxUnit->text());
    write([&text](AxisSpec& s) { s.unit = text; });
}

void AxEdit::loadFromSpec()
{
    if (!spec)
        return;
    // Filling the controls can fire their change signals. Clearing live lets the resulting writes
    // happen without redraw requests, and restoring the earlier value keeps an already open dialog
    // live.
    const bool wasLive = live;
    live = false;
    ui.RangeMin->setValue(spec->min);
    ui.RangeMax->setValue(spec->max);
    ui.TicCount->setValue(spec->tickCount);
    ui.ManRange->setChecked(!spec->autoRange);
    ui.ShowGrid->setChecked(spec->showGrid);
    ui.ShowZero->setChecked(spec->showZero);
    switch (spec->format) {
    case GraphType::Form::scientific: ui.Scientific->setChecked(true); break;
    case GraphType::Form::time: ui.Time->setChecked(true); break;
    default: ui.Engineering->setChecked(true); break;
    }
    // button() returns null for an id that has no button; the previous selection then stays.
    if (QAbstractButton* b = scaleGroup->button(static_cast<int>(spec->plot)))
        b->setChecked(true);
    ui.AxLabel->setText(QString::fromUtf8(spec->label));
    ui.AxUnit->setText(QString::fromUtf8(spec->unit));
    live = wasLive;
}

// The order matters: controls are loaded while live is still false, the snapshot is taken before
// the user can edit, and live is true only while exec() runs its event loop.
void AxEdit::run()
{
    loadFromSpec();
    if (spec) {
        // The copy is made under the guard so that another thread honouring the same mutex cannot
        // change fields halfway through.
        if (m_guard)
            m_guard->lock();
        saved.copySettings(*spec);
        if (m_guard)
            m_guard->unlock();
    }
    live = true;
    exec();
    live = false;
}

// Escape and the window's close button also arrive here through QDialog. Restores the
// specification but not the controls, which loadFromSpec() refreshes on the next run().
void AxEdit::reject()
{
    if (spec) {
        // The comparison has to precede the restore, after which both plots would match. For
        // example, opened as linear and switched to log10, it emits sigReplot with linear.
        if (saved.plot != spec->plot)
            emit sigReplot(saved.plot, spec->axis);
        // Puts all copied settings back in one locked step; the redraw is requested separately
        // below, and live is still true here when exec() is running.
        write([this](AxisSpec& s) { s.copySettings(saved); }, false);
        if (live)
            emit sigRedraw();
    }
    QDialog::reject();
}
