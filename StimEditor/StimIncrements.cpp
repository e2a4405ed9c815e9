/*
 * Runs a dialog that previews how a stimulus segment's level and duration change from sweep to
 * sweep, using controls, a table and a plot. Edits to numbers and modes lead to computeSteps,
 * which works out one level and duration per sweep, fills and checks the table, calls plotGraph
 * and sets the Ok button. Table rows, m_voltages, m_durations and the drawn m_paths share one
 * index, which is how rowChanged finds the curve to highlight. An increment mode is stored as one
 * code but edited as a base mode plus two check boxes, so static helpers convert both ways. Modes
 * and factors passed in by the caller are held beside the controls, because the controls cannot
 * show all of them.
 */
#include "StimEditor/StimIncrements.h"

#include "StimEditor/GraphPort.h"
#include "acquisition/StimSweep.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "base/Decode.h"

#include <QtCore/QDebug>
#include <QtGui/QPainterPath>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGraphicsPathItem>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Outer blanks are trimmed because callers append the unit directly to the result.
QString eng(double v) { return QString::fromLatin1(Decode::engineering(v, 6, true)).trimmed(); }

// Indexed by mode code, so the order must agree with the table in getIncMode and the case lists of
// the functions that take a code apart.
const char* const kModeNames[18] = {"Increase",
                                    "Increase (Invert Order)",
                                    "Interleaved",
                                    "Interleaved (Invert Order)",
                                    "Alternate",
                                    "Increase",
                                    "Increase (Exponential, Invert Order)",
                                    "Interleaved (Exponential)",
                                    "Interleaved (Exponential, Invert Order)",
                                    "Alternate (Exponential)",
                                    "Toggle",
                                    "Toggle (Exponential)",
                                    "Toggle (Invert Order)",
                                    "Toggle (Exponential, Invert Order)",
                                    "Alternate (Invert Order)",
                                    "Alternate (Exponential, Invert Order)",
                                    "Toggle Potential",
                                    "Toggle Potential (Invert Order)"};

// Boxes start in engineering notation; the two factor boxes switch to Fixed afterwards because a
// factor has no unit. Range, step and suffix are left to the caller.
DragBox* makeBox(QWidget* parent, const char* name, const char* tip)
{
    auto* b = new DragBox(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(QLatin1String(tip));
    b->setNumberMode(DragBox::Engineering);
    return b;
}

// The shared minimum width keeps the label columns of both group boxes at least 70 pixels wide, so
// their input boxes line up.
QLabel* makeLabel(QWidget* parent, const char* name, const char* text)
{
    auto* l = new QLabel(QLatin1String(text), parent);
    l->setObjectName(QLatin1String(name));
    l->setMinimumWidth(70);
    return l;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Vocabulary

QString StimIncrements::incModeName(int code)
{
    // Codes run from 0 to 17; the check keeps any other number from indexing past the array.
    return code >= 0 && code < 18 ? QLatin1String(kModeNames[code]) : QStringLiteral("Unknown Mode");
}

// Packs a base mode and the two check box states into one code. getBaseIncMode, isInverted and
// isExponential undo this for codes 0 to 15, so a change to the table must be repeated in all
// three.
int StimIncrements::getIncMode(int baseMode, bool inverted, bool exponential)
{
    // Rows are base modes; columns are plain, exponential, inverted, and both. Base 1 with only
    // inverted set reads column 2 + 0 = 2 and gives 3, "Interleaved (Invert Order)".
    static const int kCodes[4][4] = {{0, 5, 1, 6}, {2, 7, 3, 8}, {4, 9, 14, 15}, {10, 11, 12, 13}};
    // Base 4 has no row in the table, so it must return before the range check below; the two
    // flags play no part in its code.
    if (baseMode == 4)
        return 16;
    if (baseMode < 0 || baseMode > 3) {
        qDebug() << "WARNING: Unknown Increment Mode!";
        return 0;
    }
    return kCodes[baseMode][(inverted ? 2 : 0) + (exponential ? 1 : 0)];
}

// The result doubles as a row number in the mode list boxes. An unknown code is logged and treated
// as base 0, so the caller still gets a row that exists.
int StimIncrements::getBaseIncMode(int code)
{
    switch (code) {
    case 0: case 1: case 5: case 6:
        return 0;
    case 2: case 3: case 7: case 8:
        return 1;
    case 4: case 9: case 14: case 15:
        return 2;
    case 10: case 11: case 12: case 13:
        return 3;
    case 16: case 17:
        return 4;
    default:
        qDebug() << "WARNING: getBaseIncMode -> unknown increment mode !";
        return 0;
    }
}

// Lists the codes found in the second and fourth columns of the getIncMode table. Unknown codes
// count as not exponential.
bool StimIncrements::isExponential(int code)
{
    switch (code) {
    case 5: case 6: case 7: case 8: case 9: case 11: case 13: case 15:
        return true;
    default:
        return false;
    }
}

// Codes 0 to 15 listed here come from the third and fourth columns of the getIncMode table. 17 is
// added by hand because base 4 is not in that table.
bool StimIncrements::isInverted(int code)
{
    switch (code) {
    case 1: case 3: case 6: case 8: case 12: case 13: case 14: case 15: case 17:
        return true;
    default:
        return false;
    }
}

// One routine with the generator, so that the preview shows what will be played.
double StimIncrements::stepValue(int i, int n, double x, double inc, double f, int code)
{
    return StimSweep::StepValue(i, n, x, inc, f, code);
}

// ---------------------------------------------------------------------------------------------
// Construction

StimIncrements::StimIncrements(QWidget* parent)
    : QDialog(parent), m_vFactor(std::numeric_limits<double>::quiet_NaN()),
      m_tFactor(std::numeric_limits<double>::quiet_NaN())
{
    // The controls must exist before the connections below are made. Nothing is connected to this
    // dialog's slots while the form is built, so the starting values cause no recomputation.
    buildForm();
    connect(sweepsBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &StimIncrements::doUpdateInt);
    for (DragBox* b : {Voltage, Duration, VIncr, TIncr, VFactor, TFactor})
        connect(b, &DragBox::sigRValueChanged, this, &StimIncrements::doUpdateReal);
    connect(VFactor, &DragBox::sigRValueChanged, this, [this] {
        if (!m_setting)
            m_vFactor = std::numeric_limits<double>::quiet_NaN();
    });
    connect(TFactor, &DragBox::sigRValueChanged, this, [this] {
        if (!m_setting)
            m_tFactor = std::numeric_limits<double>::quiet_NaN();
    });
    // The row number arrives as the new base mode, both on a user's choice and when a setter moves
    // the list to another row.
    connect(VIncModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &StimIncrements::updateVIncMode);
    connect(TIncModeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &StimIncrements::updateTIncMode);
    // released comes from the user working the box and not from setChecked, so setters can tick
    // these boxes without discarding the code they have just stored.
    for (QCheckBox* c : {VInvertBox, VLogBox})
        connect(c, &QCheckBox::released, this, [this] {
            userChangedVoltageMode();
            computeSteps();
        });
    for (QCheckBox* c : {TInvertBox, TLogBox})
        connect(c, &QCheckBox::released, this, [this] {
            userChangedDurationMode();
            computeSteps();
        });
    // The segment type changes only the shape of the drawn curves, so this goes to plotGraph and
    // leaves the table as it is.
    connect(segmClass, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &StimIncrements::segmTypeChanged);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(preView, &QWidget::customContextMenuRequested, this, &StimIncrements::showCartoonMenu);
}

StimIncrements::~StimIncrements() = default;

void StimIncrements::buildForm()
{
    setObjectName(QStringLiteral("StimIncrements"));
    resize(626, 543);
    setWindowTitle(tr("Segment Increments"));
    setFocusPolicy(Qt::StrongFocus);
    auto* top = new QVBoxLayout(this);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto* fl = new QHBoxLayout(frame);
    auto* label4 = new QLabel(tr("Sweeps"), frame);
    label4->setObjectName(QStringLiteral("label_4"));
    label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sweepsBox = new QSpinBox(frame);
    sweepsBox->setObjectName(QStringLiteral("sweeps"));
    // The lower limit of 1 guarantees computeSteps at least one row to fill and select.
    sweepsBox->setRange(1, 5000);
    sweepsBox->setMinimumWidth(80);
    {
        const QSignalBlocker b(sweepsBox);
        sweepsBox->setValue(7);
    }
    holdingLabel = new QLabel(tr("Holding: 0 mV"), frame);
    holdingLabel->setObjectName(QStringLiteral("holdingLabel"));
    segmClass = new ListBox(frame);
    segmClass->setObjectName(QStringLiteral("segmClass"));
    {
        const QSignalBlocker b(segmClass);
        segmClass->addItems({tr("Constant"), tr("Ramp")});
        segmClass->addItem(tr("Continuous"), false);
        segmClass->addItems({tr("Sine Wave"), tr("Square Wave"), tr("Chirp")});
        segmClass->QComboBox::setCurrentIndex(0);
    }
    fl->addWidget(label4);
    fl->addWidget(sweepsBox);
    fl->addWidget(holdingLabel);
    fl->addStretch();
    fl->addWidget(segmClass);
    top->addWidget(frame);

    auto* middle = new QHBoxLayout();
    vincrBox = new QGroupBox(tr(" Voltage "), this);
    vincrBox->setObjectName(QStringLiteral("vincrBox"));
    auto* vl = new QGridLayout(vincrBox);
    voltageH = makeLabel(vincrBox, "voltageH", "Voltage");
    VFactorH = makeLabel(vincrBox, "VFactorH", "Factor");
    Voltage = makeBox(vincrBox, "Voltage", "Holding");
    Voltage->setRange(-10, 10);
    Voltage->setStepSize(0.001);
    Voltage->setSuffix(m_unit);
    VIncr = makeBox(vincrBox, "VIncr", "Increment");
    VIncr->setRange(-10, 10);
    VIncr->setStepSize(0.001);
    VIncr->setSuffix(m_unit);
    VFactor = makeBox(vincrBox, "VFactor", "Factor");
    VFactor->setNumberMode(DragBox::Fixed);
    VFactor->setRange(0.01, 10);
    VFactor->setStepSize(0.1);
    VFactor->setValue(1);
    VIncModeBox = new ListBox(vincrBox);
    VIncModeBox->setObjectName(QStringLiteral("VIncModeBox"));
    // The row order is the base mode numbering, 0 to 4, that getIncMode expects; reordering the
    // entries would change what they mean. Row 4 also makes computeSteps hide the factor box.
    VIncModeBox->addItems({tr("Increase"), tr("Interleave"), tr("Alternate"), tr("Toggle Increment"),
                           tr("Toggle Potential")});
    VInvertBox = new QCheckBox(tr("Invert Order"), vincrBox);
    VInvertBox->setObjectName(QStringLiteral("VInvertBox"));
    VInvertBox->setToolTip(tr("Invert Sequence"));
    VLogBox = new QCheckBox(tr("Log Increment"), vincrBox);
    VLogBox->setObjectName(QStringLiteral("VLogBox"));
    VLogBox->setToolTip(tr("Exponential Increment"));
    VIncrOverview = new QLabel(vincrBox);
    VIncrOverview->setObjectName(QStringLiteral("VIncrOverview"));
    vl->addWidget(voltageH, 0, 0);
    vl->addWidget(Voltage, 0, 1);
    vl->addWidget(makeLabel(vincrBox, "label_2", "Increment"), 1, 0);
    vl->addWidget(VIncr, 1, 1);
    vl->addWidget(VFactorH, 2, 0);
    vl->addWidget(VFactor, 2, 1);
    vl->addWidget(VIncModeBox, 3, 0, 1, 2);
    vl->addWidget(VInvertBox, 4, 0, 1, 2);
    vl->addWidget(VLogBox, 5, 0, 1, 2);
    vl->addWidget(VIncrOverview, 6, 0, 1, 2);

    tableWidget = new QTableWidget(0, 2, this);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->setMinimumSize(180, 200);
    // The cells are computed output, so editing is off; values are changed through the controls
    // alone.
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->setAlternatingRowColors(true);
    tableWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableWidget->horizontalHeader()->setDefaultSectionSize(80);
    tableWidget->verticalHeader()->setDefaultSectionSize(22);
    tableWidget->setHorizontalHeaderLabels({tr("Amplitude"), tr("Duration")});

    tincrBox = new QGroupBox(tr(" Duration "), this);
    tincrBox->setObjectName(QStringLiteral("tincrBox"));
    tincrBox->setMinimumWidth(200);
    auto* tl = new QGridLayout(tincrBox);
    Duration = makeBox(tincrBox, "Duration", "Sweep Duration");
    Duration->setSuffix(QStringLiteral("s"));
    Duration->setStepSize(0.001);
    // Long enough for any segment the editor allows; the dialog's own checks mark what is not.
    Duration->setRange(-1e6, 1e6);
    TIncr = makeBox(tincrBox, "TIncr", "Increment");
    TIncr->setSuffix(QStringLiteral("s"));
    TIncr->setStepSize(0.001);
    TIncr->setRange(-10, 10);
    TFactor = makeBox(tincrBox, "TFactor", "Factor");
    TFactor->setNumberMode(DragBox::Fixed);
    TFactor->setRange(0.01, 10);
    TFactor->setStepSize(0.1);
    TFactor->setValue(1);
    TIncModeBox = new ListBox(tincrBox);
    TIncModeBox->setObjectName(QStringLiteral("TIncModeBox"));
    // Same numbering as the voltage list, but only base modes 0 to 2 are offered for durations.
    TIncModeBox->addItems({tr("Increase"), tr("Interleave"), tr("Alternate")});
    TInvertBox = new QCheckBox(tr("Invert Order"), tincrBox);
    TInvertBox->setObjectName(QStringLiteral("TInvertBox"));
    TLogBox = new QCheckBox(tr("Log Increment"), tincrBox);
    TLogBox->setObjectName(QStringLiteral("TLogBox"));
    TIncrOverview = new QLabel(tincrBox);
    TIncrOverview->setObjectName(QStringLiteral("TIncrOverview"));
    tl->addWidget(makeLabel(tincrBox, "label_5", "Duration"), 0, 0);
    tl->addWidget(Duration, 0, 1);
    tl->addWidget(makeLabel(tincrBox, "label_3", "Increment"), 1, 0);
    tl->addWidget(TIncr, 1, 1);
    tl->addWidget(makeLabel(tincrBox, "FactorH_2", "Factor"), 2, 0);
    tl->addWidget(TFactor, 2, 1);
    tl->addWidget(TIncModeBox, 3, 0, 1, 2);
    tl->addWidget(TInvertBox, 4, 0, 1, 2);
    tl->addWidget(TLogBox, 5, 0, 1, 2);
    tl->addWidget(TIncrOverview, 6, 0, 1, 2);

    middle->addWidget(vincrBox);
    middle->addWidget(tableWidget);
    middle->addWidget(tincrBox);
    top->addLayout(middle);

    preView = new GraphPort(this);
    preView->setObjectName(QStringLiteral("preView"));
    // With the custom policy, a right click emits customContextMenuRequested, which the
    // constructor connects to showCartoonMenu.
    preView->setContextMenuPolicy(Qt::CustomContextMenu);
    preView->setMinimumHeight(160);
    preView->setRange(0, -0.2, 6, 0.1);
    preView->setBackColor(m_back);
    preView->setShowGrid(false);
    preView->setShowZeroline(true);
    preView->showHeader = false;
    preView->showLabels = true;
    preView->setXLabel(QString());
    preView->setYLabel(QString());
    preView->setXUnit(QStringLiteral("s"));
    preView->setYUnit(m_unit);
    preView->setMargins(QMargins(50, 10, 10, 50));
    top->addWidget(preView, 1);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    const QString style = QStringLiteral("QPushButton{ min-width: 60px; }");
    buttonBox->setStyleSheet(style);
    for (QAbstractButton* b : buttonBox->buttons())
        b->setStyleSheet(style);
    top->addWidget(buttonBox);
}

// ---------------------------------------------------------------------------------------------
// Setters and getters

namespace {
// Marks, for the length of a scope, that a setter rather than the user is changing controls. It
// counts instead of setting a flag, so nested scopes work and the mark is lifted only when the
// outermost one ends. While m_setting is above zero, the change handlers leave the stored mode
// codes and factors alone.
struct Setting {
    explicit Setting(int& n) : n(n) { ++n; }
    ~Setting() { --n; }
    int& n;
};
}  // namespace

// Changes the wording only; the unit is set separately through setUnit. computeSteps reads the
// column heading back from the header item, so the name chosen here survives each recomputation.
void StimIncrements::setCurrentMode(bool current)
{
    const QString t = current ? tr("Current") : tr("Voltage");
    voltageH->setText(t);
    vincrBox->setTitle(t);
    tableWidget->setHorizontalHeaderItem(0, new QTableWidgetItem(t));
}

void StimIncrements::setDurationEnabled(bool on) { tincrBox->setEnabled(on); }
void StimIncrements::setSweeps(int n) { sweepsBox->setValue(n); }
int StimIncrements::sweeps() const { return sweepsBox->value(); }

// Existing text is not rewritten: the holding label and the table cells were built with the unit
// of their time. Call this before setHolding, and before the setters that recompute the table, so
// that all texts agree.
void StimIncrements::setUnit(const QString& unit)
{
    m_unit = unit;
    Voltage->setSuffix(unit);
    VIncr->setSuffix(unit);
    preView->setYUnit(unit);
}

// Stores the level that plotGraph draws before and after each segment. The plot itself picks it up
// the next time it is drawn.
void StimIncrements::setHolding(double holding)
{
    m_holding = holding;
    holdingLabel->setText(QStringLiteral(" ( Holding: %1%2 )").arg(eng(holding), m_unit));
}

void StimIncrements::setVoltage(double v) { Voltage->setValue(v); }
double StimIncrements::voltage() const { return Voltage->value(); }
void StimIncrements::setVoltageIncrement(double v) { VIncr->setValue(v); }
double StimIncrements::voltageIncrement() const { return VIncr->value(); }

// Keeps a factor the box may be unable to show. f is stored as an override before the box is
// touched, so any recomputation set off by the box already uses f.
void StimIncrements::setVoltageFactor(double f)
{
    Setting s(m_setting);
    m_vFactor = f;
    VFactor->setValue(f);
    // The exact comparison is deliberate. If the box holds f itself, the override is dropped by
    // setting it to NaN and the box becomes the source. If f is 12.5 and the box, ranged 0.01 to
    // 10, ends up at another value, the override stays and voltageFactor still returns 12.5.
    if (VFactor->value() == f)
        m_vFactor = std::numeric_limits<double>::quiet_NaN();
    computeSteps();
}

double StimIncrements::voltageFactor() const { return usedVoltageFactor(); }
void StimIncrements::setVoltageStep(double step)
{
    Voltage->setStepSize(step);
    VIncr->setStepSize(step);
}

// Stores the code itself as well as spreading it over the controls, since the controls cannot
// express every code. Code 17 shows as base 4 with the invert box ticked, which getIncMode would
// turn into 16; m_vCode keeps the 17.
void StimIncrements::setVoltageIncMode(int code)
{
    Setting s(m_setting);
    m_vCode = code;
    VLogBox->setChecked(isExponential(code));
    VInvertBox->setChecked(isInverted(code));
    // Set directly because a combo box emits no change signal when its row stays the same. The
    // final computeSteps is needed for that reason too: ticking the boxes alone recomputes
    // nothing.
    m_vBase = getBaseIncMode(code);
    VIncModeBox->setCurrentIndex(m_vBase);
    computeSteps();
}

int StimIncrements::voltageIncMode() const { return usedVoltageCode(); }
void StimIncrements::setDuration(double d) { Duration->setValue(d); }
double StimIncrements::duration() const { return Duration->value(); }
void StimIncrements::setDurationIncrement(double d) { TIncr->setValue(d); }
double StimIncrements::durationIncrement() const { return TIncr->value(); }

// Works as setVoltageFactor does: the override lasts only while the box differs from f.
void StimIncrements::setDurationFactor(double f)
{
    Setting s(m_setting);
    m_tFactor = f;
    TFactor->setValue(f);
    if (TFactor->value() == f)
        m_tFactor = std::numeric_limits<double>::quiet_NaN();
    computeSteps();
}

double StimIncrements::durationFactor() const { return usedDurationFactor(); }

// Duration counterpart of setVoltageIncMode. The stored code takes precedence over the controls,
// so durationIncMode returns exactly what was set here until the user changes the mode.
void StimIncrements::setDurationIncMode(int code)
{
    Setting s(m_setting);
    m_tCode = code;
    TLogBox->setChecked(isExponential(code));
    TInvertBox->setChecked(isInverted(code));
    m_tBase = getBaseIncMode(code);
    TIncModeBox->setCurrentIndex(m_tBase);
    computeSteps();
}

int StimIncrements::durationIncMode() const { return usedDurationCode(); }

void StimIncrements::setSegmentNumber(int n)
{
    m_segment = n;
    setWindowTitle(tr("Set Segment Increments [Segment #%1]").arg(n));
}

void StimIncrements::setSegmentClass(int segClass)
{
    // Class 2 is the "Continuous" entry; it is shown as row 0, "Constant", and segmentClass then
    // reports 0.
    segmClass->setCurrentIndex(segClass == 2 ? 0 : segClass);
}

int StimIncrements::segmentClass() const { return segmClass->currentIndex(); }

bool StimIncrements::okEnabled() const { return buttonBox->button(QDialogButtonBox::Ok)->isEnabled(); }
QString StimIncrements::voltageOverview() const { return VIncrOverview->text(); }
QString StimIncrements::durationOverview() const { return TIncrOverview->text(); }

int StimIncrements::usedVoltageCode() const
{
    // A code of 0 or more was set by the caller and wins; a negative one means that the mode is
    // read from the controls. Both the preview and the getter go through here, so they agree.
    return m_vCode >= 0 ? m_vCode : getIncMode(m_vBase, VInvertBox->isChecked(), VLogBox->isChecked());
}

int StimIncrements::usedDurationCode() const
{
    return m_tCode >= 0 ? m_tCode : getIncMode(m_tBase, TInvertBox->isChecked(), TLogBox->isChecked());
}

// NaN stands for no override. It has to be tested with isnan, as NaN compares unequal even to
// itself.
double StimIncrements::usedVoltageFactor() const { return std::isnan(m_vFactor) ? VFactor->value() : m_vFactor; }
double StimIncrements::usedDurationFactor() const { return std::isnan(m_tFactor) ? TFactor->value() : m_tFactor; }

// Once the user touches the mode, the caller's code no longer applies and the controls take over.
// Changes made under a Setting scope are ignored, or setVoltageIncMode would lose its own code
// when it moves the list.
void StimIncrements::userChangedVoltageMode()
{
    if (!m_setting)
        m_vCode = -1;
}

void StimIncrements::userChangedDurationMode()
{
    if (!m_setting)
        m_tCode = -1;
}

// ---------------------------------------------------------------------------------------------
// Slots

void StimIncrements::doUpdateInt(int) { computeSteps(); }
void StimIncrements::doUpdateReal(double) { computeSteps(); }

// The stored code must be dropped before computeSteps runs, otherwise usedVoltageCode would still
// return the old mode.
void StimIncrements::updateVIncMode(int row)
{
    userChangedVoltageMode();
    m_vBase = row;
    computeSteps();
}

void StimIncrements::updateTIncMode(int row)
{
    userChangedDurationMode();
    m_tBase = row;
    computeSteps();
}

// Rebuilds everything derived from the controls. The order matters: values first, then the table
// with its validity flags, then the plot that depends on those flags, and last the selection and
// the Ok button.
void StimIncrements::computeSteps()
{
    // Clearing the current cell would otherwise call rowChanged in the middle of the rebuild.
    // plotGraph connects it again once new curves exist; with invalid values it stays
    // disconnected, as there is nothing to highlight.
    disconnect(tableWidget, &QTableWidget::currentCellChanged, this, &StimIncrements::rowChanged);
    tableWidget->setCurrentCell(-1, -1);
    tableWidget->clearContents();
    m_voltages.clear();
    m_durations.clear();
    m_voltValid = m_durValid = true;
    // Puts the headings back with the first one taken from its present text, so "Current" or
    // "Voltage" from setCurrentMode is kept.
    tableWidget->setHorizontalHeaderLabels(
        {tableWidget->horizontalHeaderItem(0) ? tableWidget->horizontalHeaderItem(0)->text() : tr("Amplitude"),
         tr("Duration")});

    const int n = sweepsBox->value();
    const double v0 = Voltage->value(), vInc = VIncr->value();
    const double t0 = Duration->value(), tInc = TIncr->value(), tF = usedDurationFactor();
    const bool togglePotential = m_vBase == 4;
    // Toggling the potential steps with a fixed factor of -1, so the factor box is hidden as
    // irrelevant. Its value is not overwritten and applies again when another mode is chosen.
    const double vF = togglePotential ? -1.0 : usedVoltageFactor();
    VFactor->setVisible(!togglePotential);
    VFactorH->setVisible(!togglePotential);
    const int vCode = usedVoltageCode(), tCode = usedDurationCode();

    // The extremes start from the entered values, so the Min and Max texts cover those as well as
    // the computed steps.
    double vMin = v0, vMax = v0, tMin = t0, tMax = t0;
    // Sweeps are numbered from 1 for stepValue, while the lists count from 0: sweep 1 is stored at
    // index 0 and shown in table row 0.
    for (int i = 1; i <= n; ++i) {
        const double v = stepValue(i, n, v0, vInc, vF, vCode);
        const double t = stepValue(i, n, t0, tInc, tF, tCode);
        m_voltages << v;
        m_durations << t;
        vMin = std::min(vMin, v);
        vMax = std::max(vMax, v);
        tMin = std::min(tMin, t);
        tMax = std::max(tMax, t);
    }
    VIncrOverview->setText(QStringLiteral("Min: %1%2, Max: %3%2").arg(eng(vMin), m_unit, eng(vMax)));
    TIncrOverview->setText(QStringLiteral("Min: %1%2, Max: %3%2").arg(eng(tMin), QStringLiteral("s"), eng(tMax)));

    // Painting is suspended while the cells are filled, since there can be as many as 5000 rows.
    tableWidget->setUpdatesEnabled(false);
    tableWidget->setRowCount(n);
    for (int j = 0; j < n; ++j) {
        auto* a = new QTableWidgetItem(eng(m_voltages[j]) + m_unit);
        // Durations are held in seconds and shown in milliseconds with one decimal: 0.0125 becomes
        // "12.5 ms".
        auto* d = new QTableWidgetItem(QStringLiteral("%1 ms").arg(m_durations[j] * 1000, 0, 'f', 1));
        a->setTextAlignment(Qt::AlignCenter);
        d->setTextAlignment(Qt::AlignCenter);
        // Written as a negated test so that NaN fails as well as zero and negative durations. One
        // bad sweep is enough to mark the whole set invalid, but the loop goes on so that every
        // bad cell turns red.
        if (!(m_durations[j] > 0)) {
            d->setForeground(m_red);
            m_durValid = false;
        }
        // Negated for the same reason: NaN fails both comparisons and is marked red. The two
        // limits themselves are allowed.
        if (!(m_voltages[j] >= m_minVoltage && m_voltages[j] <= m_maxVoltage)) {
            a->setForeground(m_red);
            m_voltValid = false;
        }
        tableWidget->setItem(j, 0, a);
        tableWidget->setItem(j, 1, d);
    }
    tableWidget->setUpdatesEnabled(true);
    // Has to follow the loop above, which settles the validity flags, and precede selectRow, which
    // needs the new curves and the restored connection to colour the first one.
    plotGraph();
    tableWidget->selectRow(0);
    // The dialog can be accepted only if each sweep has a positive duration and a level within the
    // limits.
    buttonBox->button(QDialogButtonBox::Ok)->setEnabled(m_voltValid && m_durValid);
}

// Draws one curve per sweep from the lists computeSteps left behind, without recalculating them.
// This lets a change of view or segment type redraw on its own.
void StimIncrements::plotGraph()
{
    preView->clear();
    // The list holds plain pointers to items in the preview, so it is emptied together with it;
    // rowChanged would otherwise follow pointers to curves of the previous drawing.
    m_paths.clear();
    // Invalid values leave the preview empty. Past this point the durations are positive, so the
    // curves run from left to right.
    if (!m_voltValid || !m_durValid)
        return;
    const int n = m_voltages.size();
    double dMax = 0, dSum = 0;
    for (double d : m_durations) {
        dMax = std::max(dMax, d);
        dSum += d;
    }
    // The stretch of holding level drawn on each side of a segment is a tenth of the longest
    // duration, the same for all sweeps.
    const double m = dMax / 10;
    const double h = m_holding;
    // Starting from the holding level keeps it inside the vertical range even when the steps all
    // lie on one side of it.
    double yMin = h, yMax = h;
    const bool ramp = segmClass->currentIndex() == 1;
    QPen pen(m_blue, 0);
    // A cosmetic pen keeps its width on screen whatever the scale, which matters with axes in
    // seconds and volts.
    pen.setCosmetic(true);
    double x = 0;
    for (int i = 0; i < n; ++i) {
        const double v = m_voltages[i], d = m_durations[i];
        yMin = std::min(yMin, v);
        yMax = std::max(yMax, v);
        // A ramp leaves from the holding level and reaches v at the end of the segment. The other
        // types are drawn as a flat step at v.
        const double startLevel = ramp ? h : v;
        QPainterPath p;
        // Overlaid curves all begin their segment at time 0, so the lead-in lies at negative
        // times.
        if (m_overlay) {
            p.moveTo(-m, h);
            p.lineTo(0, h);
            p.lineTo(0, startLevel);
            p.lineTo(d, v);
            p.lineTo(d, h);
            p.lineTo(d + m, h);
        } else {
            p.moveTo(x, h);
            p.lineTo(x + m, h);
            p.lineTo(x + m, startLevel);
            p.lineTo(x + m + d, v);
            p.lineTo(x + m + d, h);
            p.lineTo(x + 2 * m + d, h);
            // Moves on by the segment and both margins. With durations of 0.1 and 0.2 s, m is
            // 0.02, so x goes 0, 0.14, 0.38; the range set below ends at the same 0.3 + 2 * 2 *
            // 0.02 = 0.38.
            x += 2 * m + d;
        }
        auto* item = new QGraphicsPathItem(p);
        item->setPen(pen);
        m_paths << item;
        // The scene takes ownership of the item; m_paths only refers to it.
        preView->graphScene()->addItem(item);
    }
    // Moves each limit outward by a tenth of its own value, so the factor depends on the sign:
    // -0.1 becomes -0.11, while 0.05 becomes 0.045.
    const double bottom = yMin < 0 ? yMin * 1.1 : yMin * 0.9;
    const double top = yMax > 0 ? yMax * 1.1 : yMax * 0.9;
    if (m_overlay)
        preView->setRange(-m, bottom, dMax + m, top);
    else
        preView->setRange(0, bottom, dSum + 2 * n * m, top);
    // toggleViewMode and segmTypeChanged come here without disconnecting first, so a unique
    // connection is needed to keep rowChanged from being called several times per change.
    connect(tableWidget, &QTableWidget::currentCellChanged, this, &StimIncrements::rowChanged, Qt::UniqueConnection);
    // New paths start blue: the current row keeps its red one.
    rowChanged(tableWidget->currentRow(), 0, -1);
}

// Moves the red highlight from one curve to another. A move within the same row changes nothing
// and returns early.
void StimIncrements::rowChanged(int currentRow, int, int previousRow)
{
    if (currentRow == previousRow)
        return;
    QPen blue(m_blue, 0), red(m_red, 0);
    blue.setCosmetic(true);
    red.setCosmetic(true);
    // The row may be -1 when no cell is current, and m_paths may be shorter than the table, so
    // both indexes are checked.
    if (previousRow >= 0 && previousRow < m_paths.size()) {
        m_paths[previousRow]->setPen(blue);
        m_paths[previousRow]->setZValue(0);
    }
    if (currentRow >= 0 && currentRow < m_paths.size()) {
        m_paths[currentRow]->setPen(red);
        // Raised above the others, because overlaid curves would otherwise cover the red one.
        m_paths[currentRow]->setZValue(1);
    }
}

void StimIncrements::showCartoonMenu(const QPoint& pos)
{
    QMenu menu(this);
    QAction* overlay = menu.addAction(tr("Overlay"));
    overlay->setCheckable(true);
    overlay->setChecked(m_overlay);
    QAction* concat = menu.addAction(tr("Concatenate"));
    concat->setCheckable(true);
    // Both ticks come from m_overlay, so exactly one entry is marked each time the menu opens.
    concat->setChecked(!m_overlay);
    connect(overlay, &QAction::triggered, this, &StimIncrements::viewModeToggled);
    connect(concat, &QAction::triggered, this, &StimIncrements::viewModeToggled);
    // The position arrives in the preview's own coordinates and has to be mapped to the screen.
    // exec blocks until the menu closes, so the menu can live on the stack.
    menu.exec(preView->mapToGlobal(pos));
}

void StimIncrements::viewModeToggled()
{
    // Acts only when called through a signal of a QAction; a direct call has no such sender and
    // does nothing. Code that wants to switch the view calls toggleViewMode.
    if (qobject_cast<QAction*>(sender()))
        toggleViewMode();
}

// Only the layout of the curves differs between the views, so a redraw is enough; the selected
// table row stays, and plotGraph highlights its curve again.
void StimIncrements::toggleViewMode()
{
    m_overlay = !m_overlay;
    plotGraph();
}

void StimIncrements::segmTypeChanged(int) { plotGraph(); }
