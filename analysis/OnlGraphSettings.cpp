/*
 * Binds a modal form to one graph record of the current method, and holds the OnlGraph entry
 * points that open this form and the marker dialog. OnlGraphSettings::edit() notes the method and
 * graph, keeps a copy of the record, fills the controls and runs the dialog; the control handlers
 * then write straight into the live record under OnlEdit::workLock(). edited() guards this: it
 * yields the record only while the graph manager still holds the same method. m_live is off while
 * code sets controls, which holds back redraws but not writes. accept() and reject() end the run,
 * by asking for the method to be stored or by writing the copy back.
 */
#include "analysis/OnlGraphSettings.h"

#include "analysis/OnlEdit.h"
#include "analysis/OnlGraph.h"
#include "analysis/OnlMarker.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "graphics/Graph.h"
#include "trees/Tree.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <cstring>

namespace {

constexpr double kRangeLimit = 1e18;
// HeaderText(), setHeader() and the length limit of the Header box share this size, so they must
// change together with the record's header field.
constexpr int kHeaderBytes = 32;

template <typename T> T* MakeChild(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The length is bounded because a header of the full 32 characters fills the field and leaves no
// terminating zero; a plain C-string read would run past it.
QString HeaderText(const Onl::MethodGraph& g)
{
    return QString::fromLatin1(g.header, int(qstrnlen(g.header, kHeaderBytes)));
}

}  // namespace

// Works on the current range only; min and max, the base range, are read but not changed. The
// caller holds the lock. At most one end moves per call.
bool IncludeZero(Onl::GraphAxis& a, bool on)
{
    // A range of 2 to 10 becomes 0 to 10, and -8 to -3 becomes -8 to 0. A range of -1 to 4 already
    // holds zero, so nothing moves and the answer is false.
    if (on) {
        if (a.curMin > 0) {
            a.curMin = 0;
            return true;
        }
        if (a.curMax < 0) {
            a.curMax = 0;
            return true;
        }
        return false;
    }
    // An end standing at zero goes back to its base value: with a base of 2 to 10, a current range
    // of 0 to 10 returns to 2 to 10. Where the base end is itself zero there is nothing to return
    // to.
    if (a.curMin == 0 && a.min != 0) {
        a.curMin = a.min;
        return true;
    }
    if (a.curMax == 0 && a.max != 0) {
        a.curMax = a.max;
        return true;
    }
    return false;
}

// Builds the form in code and leaves it unbound to a graph; edit() does the binding for each run.
// The tabs are added in the order X, Y, Data because the Tab values are used as tab indices.
OnlGraphSettings::OnlGraphSettings(OnlGraph* graphs, QWidget* parent) : QDialog(parent), m_graphs(graphs)
{
    setObjectName(QStringLiteral("OnlGraph"));
    resize(314, 418);
    setWindowTitle(QStringLiteral("Dialog"));
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    AxisTabs = MakeChild<QTabWidget>(this, "AxisTabs");
    AxisTabs->setTabPosition(QTabWidget::North);
    // Created without a parent, since addTab() below reparents the page to the tab widget, which
    // then owns it. The same goes for YAxis and Data.
    XAxis = MakeChild<QWidget>(nullptr, "XAxis");
    XAxis->setMaximumSize(610, 399);
    auto* xLayout = new QVBoxLayout(XAxis);
    xLayout->setObjectName(QStringLiteral("verticalLayout_12"));
    xLayout->setContentsMargins(2, 30, 2, 2);
    XPage = MakeChild<QTabWidget>(XAxis, "XPage");
    XPage->setTabShape(QTabWidget::Rounded);
    xLayout->addWidget(XPage);
    AxisTabs->addTab(XAxis, tr("X Axis"));

    YAxis = MakeChild<QWidget>(nullptr, "YAxis");
    auto* yLayout = new QVBoxLayout(YAxis);
    yLayout->setObjectName(QStringLiteral("verticalLayout_18"));
    yLayout->setContentsMargins(2, 30, 2, 2);
    YPage = MakeChild<QTabWidget>(YAxis, "YPage");
    YPage->setTabPosition(QTabWidget::North);
    YPage->setTabShape(QTabWidget::Rounded);
    yLayout->addWidget(YPage);
    AxisTabs->addTab(YAxis, tr("Y Axis"));

    Data = MakeChild<QWidget>(nullptr, "Data");
    auto* dataLayout = new QVBoxLayout(Data);
    dataLayout->setObjectName(QStringLiteral("dataLayout"));
    dataLayout->setSpacing(12);
    headLabel = MakeChild<QLabel>(Data, "headLabel");
    headLabel->setText(tr("Header"));
    Header = MakeChild<QLineEdit>(Data, "Header");
    Header->setPlaceholderText(tr("enter header text.."));
    dataLayout->addWidget(headLabel);
    dataLayout->addWidget(Header);
    dataLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    x_Sorted = MakeChild<QCheckBox>(Data, "x_Sorted");
    x_Sorted->setText(tr("Sort X Values"));
    x_HasLabel = MakeChild<QCheckBox>(Data, "x_HasLabel");
    x_HasLabel->setText(tr("Show X Label"));
    y_HasLabel = MakeChild<QCheckBox>(Data, "y_HasLabel");
    y_HasLabel->setText(tr("Show Y Label"));
    x_Centered = MakeChild<QCheckBox>(Data, "x_Centered");
    x_Centered->setText(tr("Center First X Data Point"));
    y_Centered = MakeChild<QCheckBox>(Data, "y_Centered");
    y_Centered->setText(tr("Center First Y Data Point"));
    for (QCheckBox* b : {x_Sorted, x_HasLabel, y_HasLabel, x_Centered, y_Centered})
        dataLayout->addWidget(b);
    dataLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    y_Normalize = MakeChild<ListBox>(Data, "y_Normalize");
    y_Normalize->setFocusPolicy(Qt::NoFocus);
    y_Normalize->addItems({tr("Don't Normalize"), tr("y' = y / max"), tr("y' = ( y - min ) / (max - min)")});
    dataLayout->addWidget(y_Normalize);
    dataLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    AxisTabs->addTab(Data, tr("Data"));
    AxisTabs->setCurrentIndex(2);
    verticalLayout->addWidget(AxisTabs);

    buttonBox = MakeChild<QDialogButtonBox>(this, "buttonBox");
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    for (QAbstractButton* b : buttonBox->buttons())
        b->setStyleSheet(QStringLiteral("QPushButton{ min-width: 60px; }"));
    verticalLayout->addWidget(buttonBox);
    // Qt reports Save as accepted and Cancel as rejected. Both lead to the overrides here, which
    // finish the editing run besides closing the window.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &OnlGraphSettings::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &OnlGraphSettings::reject);
    initGUI();
}

// setupUi() fills a hidden holder, and addTab() then moves the three pages out of it into the tab
// widget. Their order must match RangePage, PlotPage and ViewPage, and their object names serve as
// the tab captions.
void OnlGraphSettings::addAxisPages(AxProp& prop, QTabWidget* pages, QWidget* holder)
{
    prop.setupUi(holder);
    holder->hide();
    for (QWidget* page : {prop.Range, prop.Plot, prop.View})
        pages->addTab(page, page->objectName());
    // These three stay members of the button group that initGUI() builds, though the user can't
    // pick them. A record that already holds such a plot can still be matched by checkPlot(),
    // which then leaves no visible button checked.
    for (QRadioButton* b : {prop.Inverse, prop.Square, prop.Sqrt})
        b->hide();
}

// Sets each control's starting state before connecting it, so that these first values don't run
// the handlers.
void OnlGraphSettings::initGUI()
{
    addAxisPages(xProp, XPage, new QWidget(this));
    addAxisPages(yProp, YPage, new QWidget(this));
    Header->setMaxLength(kHeaderBytes);
    x_Sorted->setChecked(false);
    x_Sorted->setEnabled(true);
    x_HasLabel->setChecked(false);
    y_HasLabel->setChecked(true);
    // Centring is open only for a manual range, and the form starts with ManRange off.
    for (QCheckBox* b : {x_Centered, y_Centered}) {
        b->setChecked(false);
        b->setEnabled(false);
    }
    y_Normalize->syncIndex(0);

    for (bool y : {false, true}) {
        AxProp& p = propOf(y);
        p.RangeMin->setDragFields(QString(), DragBox::Engineering, 6, 6, 1e-15, -kRangeLimit, kRangeLimit);
        p.RangeMax->setDragFields(QString(), DragBox::Engineering, 8, 8, 1e-15, -kRangeLimit, kRangeLimit);
        p.RangeMin->syncValue(0);
        p.RangeMax->syncValue(1);
        p.ManRange->setChecked(false);
        p.InclZero->setChecked(false);
        p.Linear->setChecked(true);
        p.ShowGrid->setChecked(true);
        p.ShowZero->setChecked(false);
        // The button ids are the GraphType::Plot values themselves. A released button thus hands
        // its plot kind directly to setXPlot() or setYPlot(), and checkPlot() finds the button for
        // a stored kind by its id.
        auto* group = new QButtonGroup(this);
        group->setExclusive(true);
        group->addButton(p.Linear, int(GraphType::Plot::linear));
        group->addButton(p.Log10, int(GraphType::Plot::log10));
        group->addButton(p.Log2, int(GraphType::Plot::log2));
        group->addButton(p.Inverse, int(GraphType::Plot::inverse));
        group->addButton(p.Sqrt, int(GraphType::Plot::sqrt));
        group->addButton(p.Square, int(GraphType::Plot::square));
        (y ? yPlots : xPlots) = group;
        connect(p.RangeMin, &DragBox::sigRValueChanged, this,
                y ? &OnlGraphSettings::onYMinChanged : &OnlGraphSettings::onXMinChanged);
        connect(p.RangeMax, &DragBox::sigRValueChanged, this,
                y ? &OnlGraphSettings::onYMaxChanged : &OnlGraphSettings::onXMaxChanged);
        // toggled fires on setChecked() as well as on a click, so fillAxis() has to block it. The
        // check boxes below use clicked, which only a user's action raises, and can be set from
        // code without a blocker.
        connect(p.ManRange, &QGroupBox::toggled, this,
                y ? &OnlGraphSettings::onYRangeToggled : &OnlGraphSettings::onXRangeToggled);
        connect(p.InclZero, &QCheckBox::clicked, this,
                y ? &OnlGraphSettings::setYInclZero : &OnlGraphSettings::setXInclZero);
        connect(group, qOverload<int>(&QButtonGroup::idReleased), this,
                y ? &OnlGraphSettings::setYPlot : &OnlGraphSettings::setXPlot);
        connect(p.ShowZero, &QCheckBox::clicked, this,
                y ? &OnlGraphSettings::setYShowZero : &OnlGraphSettings::setXShowZero);
        connect(p.ShowGrid, &QCheckBox::clicked, this,
                y ? &OnlGraphSettings::setYShowGrid : &OnlGraphSettings::setXShowGrid);
    }
    // editingFinished comes on Return or when the box loses focus, so the header reaches the
    // record once per edit and not with each keystroke.
    connect(Header, &QLineEdit::editingFinished, this, &OnlGraphSettings::setHeader);
    connect(x_Sorted, &QCheckBox::clicked, this, &OnlGraphSettings::setSorted);
    connect(x_HasLabel, &QCheckBox::clicked, this, &OnlGraphSettings::setXHasLabel);
    connect(y_HasLabel, &QCheckBox::clicked, this, &OnlGraphSettings::setYHasLabel);
    connect(x_Centered, &QCheckBox::clicked, this, &OnlGraphSettings::setXCentered);
    connect(y_Centered, &QCheckBox::clicked, this, &OnlGraphSettings::setYCentered);
    connect(y_Normalize, &ListBox::sigIndexChanged, this, &OnlGraphSettings::setNormalize);
}

// ---- editing

Onl::MethodGraph* OnlGraphSettings::edited() const
{
    // The method may have been replaced since editing started (a protocol's method switch,
    // a pool load): then there is nothing left to write into.
    if (!m_method || !m_graphs || m_graphs->method() != m_method || m_graph < 0 || m_graph >= OnlGraph::kGraphs)
        return nullptr;
    // This points into the method's own record, not a copy. Write through it only under
    // OnlEdit::workLock(), and fetch it anew after anything that may have replaced the method.
    return &Onl::methodRec(m_method)->graphs[m_graph];
}

// Null under the same conditions as edited(), so the handlers test it before they touch the axis.
Onl::GraphAxis* OnlGraphSettings::axisOf(bool y) const
{
    Onl::MethodGraph* g = edited();
    return g ? (y ? &g->y : &g->x) : nullptr;
}

// The common path of the simple handlers: find the record, write under the lock, release it, then
// redraw. The write happens even with m_live off; a handler that must not write while the form is
// being filled needs a signal blocker or a check of its own.
template <typename F> void OnlGraphSettings::change(F&& write)
{
    Onl::MethodGraph* g = edited();
    if (!g)
        return;
    {
        // The core reads the graph settings while it evaluates a sweep.
        QMutexLocker lock(&OnlEdit::workLock());
        write(*g);
    }
    if (m_live)
        redraw();
}

// Goes by m_selected, which edit() sets to the graph being edited and which, unlike m_graph,
// outlives endEditing().
void OnlGraphSettings::redraw()
{
    if (m_graphs)
        m_graphs->redraw(m_selected, -1);
}

// Only remembers where the next edit() opens. The page goes to the axis that the tab names; for
// the Data tab it is dropped.
void OnlGraphSettings::setGraphTab(int tab, int page)
{
    m_tab = tab;
    if (tab == XAxisTab)
        m_xPage = page;
    else if (tab == YAxisTab)
        m_yPage = page;
}

// Blocks in exec() until the window closes. By then accept() or reject() has normally cleared
// m_method and m_graph.
void OnlGraphSettings::edit(int g)
{
    if (!m_graphs || !m_graphs->method() || g < 0 || g >= OnlGraph::kGraphs)
        return;
    TreeNode method = m_graphs->method();
    Onl::MethodGraph& graph = Onl::methodRec(method)->graphs[g];
    if (!graph.enabled)
        return;
    setWindowTitle(tr("Modify Graph %1").arg(g + 1));
    // Method and graph must be set before fillForm(), which reaches the record through edited().
    // The backup is taken before any control can write, so it holds the state reject() puts back.
    m_method = method;
    m_graph = g;
    m_backup = graph;
    m_selected = g;
    // An index without a tab leaves the present one in place: KeepPage is 5 and an axis has three
    // pages, 0 to 2, so the page last shown stays.
    auto show = [](QTabWidget* w, int index) {
        if (index >= 0 && index < w->count())
            w->setCurrentIndex(index);
    };
    show(AxisTabs, m_tab);
    show(XPage, m_xPage);
    show(YPage, m_yPage);
    fillForm();
    for (QWidget* w : {static_cast<QWidget*>(AxisTabs), static_cast<QWidget*>(XPage), static_cast<QWidget*>(YPage)})
        w->update();
    exec();
    // Where the user left the tabs becomes the starting point of the next run, unless
    // setGraphTab(), setXTab() or setYTab() is called before it.
    m_tab = AxisTabs->currentIndex();
    m_xPage = XPage->currentIndex();
    m_yPage = YPage->currentIndex();
}

void OnlGraphSettings::fillForm()
{
    // Off until every control is set, so that handlers set off by the filling cause no redraws of
    // a half-filled form.
    m_live = false;
    const Onl::MethodGraph* g = edited();
    if (!g)
        return;
    Header->setText(HeaderText(*g));
    x_Sorted->setChecked(g->sorted);
    x_HasLabel->setChecked(g->x.hasLabel);
    y_HasLabel->setChecked(g->y.hasLabel);
    x_Centered->setChecked(g->x.centered);
    x_Centered->setEnabled(!g->x.autoRange);
    y_Centered->setChecked(g->y.centered);
    y_Centered->setEnabled(!g->y.autoRange);
    // Guards the list against a stored value without a row: there are three rows, so a stored 3
    // shows row 0.
    y_Normalize->syncIndex(g->normalize < y_Normalize->count() ? g->normalize : 0);
    fillAxis(false);
    fillAxis(true);
    m_live = true;
}

// Expects edited() to be valid, which fillForm() has checked; the axis pointer is used here
// without a test.
void OnlGraphSettings::fillAxis(bool y)
{
    AxProp& p = propOf(y);
    const Onl::GraphAxis* a = axisOf(y);
    {
        // Showing the record is no change of it: the toggled handler would fill the boxes
        // from the graph's data, and the range boxes' handlers would overwrite the base range
        // the user set with the current range the analysis fitted.
        const QSignalBlocker blockRange(p.ManRange);
        const QSignalBlocker blockMin(p.RangeMin);
        const QSignalBlocker blockMax(p.RangeMax);
        p.ManRange->setChecked(!a->autoRange);
        p.RangeMin->setValue(a->curMin);
        p.RangeMax->setValue(a->curMax);
    }
    p.InclZero->setChecked(a->inclZero);
    p.InclZero->setEnabled(a->plotKind == uint8_t(GraphType::Plot::linear));
    checkPlot(y, a->plotKind);
    p.ShowGrid->setChecked(a->showGrid);
    p.ShowZero->setChecked(a->showZero);
}

// Checking one button unchecks the others, as the group is exclusive. A kind without a button
// leaves the former choice standing.
void OnlGraphSettings::checkPlot(bool y, int plot)
{
    QButtonGroup* group = y ? yPlots : xPlots;
    const QSignalBlocker block(group);
    if (QAbstractButton* b = group->button(plot))
        b->setChecked(true);
}

// Clears the binding, so edited() answers null and late control signals write nothing. m_selected
// is kept, since editAxis() reopens the graph by it.
void OnlGraphSettings::endEditing()
{
    m_method = nullptr;
    m_graph = -1;
    m_live = false;
}

// The edits are already in the record, so nothing is copied here. The store request must come
// before endEditing(), which clears the method that editing() looks at.
void OnlGraphSettings::accept()
{
    const bool live = m_live;
    QDialog::accept();
    if (editing())
        emit sigSaveMeth();
    if (live)
        redraw();
    endEditing();
}

// Escape and the title bar's close arrive here as well: a window left open on a method that
// the editor may replace meanwhile must not keep writing into it.
void OnlGraphSettings::reject()
{
    const bool live = m_live;
    // A method replaced during the run makes edited() null, and the backup is then dropped instead
    // of being written into another method's graph.
    if (Onl::MethodGraph* g = edited()) {
        QMutexLocker lock(&OnlEdit::workLock());
        *g = m_backup;
    }
    QDialog::reject();
    if (live && edited())
        redraw();
    endEditing();
}

// ---- control handlers

void OnlGraphSettings::setHeader()
{
    // Latin-1 gives one byte per character, with characters outside it replaced, so 32 characters
    // make at most 32 bytes.
    const QByteArray text = Header->text().toLatin1().left(kHeaderBytes);
    change([&](Onl::MethodGraph& g) {
        // Clearing the whole field first keeps the tail of a longer old header from showing behind
        // a shorter new one.
        std::memset(g.header, 0, kHeaderBytes);
        std::memcpy(g.header, text.constData(), size_t(text.size()));
    });
}

void OnlGraphSettings::setSorted(bool on) { change([on](Onl::MethodGraph& g) { g.sorted = on; }); }
void OnlGraphSettings::setXHasLabel(bool on) { change([on](Onl::MethodGraph& g) { g.x.hasLabel = on; }); }
void OnlGraphSettings::setYHasLabel(bool on) { change([on](Onl::MethodGraph& g) { g.y.hasLabel = on; }); }

void OnlGraphSettings::setXCentered(bool on)
{
    Data->update();
    change([on](Onl::MethodGraph& g) { g.x.centered = on; });
}

void OnlGraphSettings::setYCentered(bool on)
{
    Data->update();
    change([on](Onl::MethodGraph& g) { g.y.centered = on; });
}

void OnlGraphSettings::setNormalize(int row)
{
    // A list without a selection reports -1, which as uint8_t would be stored as 255.
    if (row >= 0)
        change([row](Onl::MethodGraph& g) { g.normalize = uint8_t(row); });
}

void OnlGraphSettings::setXShowZero(bool on) { change([on](Onl::MethodGraph& g) { g.x.showZero = on; }); }
void OnlGraphSettings::setYShowZero(bool on) { change([on](Onl::MethodGraph& g) { g.y.showZero = on; }); }
void OnlGraphSettings::setXShowGrid(bool on) { change([on](Onl::MethodGraph& g) { g.x.showGrid = on; }); }
void OnlGraphSettings::setYShowGrid(bool on) { change([on](Onl::MethodGraph& g) { g.y.showGrid = on; }); }

void OnlGraphSettings::onXMinChanged(double v) { rangeChanged(false, false, v); }
void OnlGraphSettings::onYMinChanged(double v) { rangeChanged(true, false, v); }
void OnlGraphSettings::onXMaxChanged(double v) { rangeChanged(false, true, v); }
void OnlGraphSettings::onYMaxChanged(double v) { rangeChanged(true, true, v); }

// Ignores the boxes while the range is automatic, because they then only display the fitted range.
// In manual mode a value becomes both current and base: entering 3 as X minimum sets x.curMin and
// x.min, so 3 comes back when the user goes to automatic and returns to manual.
void OnlGraphSettings::rangeChanged(bool y, bool isMax, double v)
{
    Onl::GraphAxis* a = axisOf(y);
    if (!a || a->autoRange)
        return;
    change([&](Onl::MethodGraph& g) {
        Onl::GraphAxis& axis = y ? g.y : g.x;
        (isMax ? axis.curMax : axis.curMin) = v;
        (isMax ? axis.max : axis.min) = v;
    });
}

void OnlGraphSettings::onXRangeToggled(bool manual) { rangeToggled(false, manual); }
void OnlGraphSettings::onYRangeToggled(bool manual) { rangeToggled(true, manual); }

// Moves the axis between the fitted and the user's range. The boxes are set first, and the record
// then takes the current range from them.
void OnlGraphSettings::rangeToggled(bool y, bool manual)
{
    Onl::GraphAxis* a = axisOf(y);
    if (!a)
        return;
    AxProp& p = propOf(y);
    QCheckBox* centered = centeredOf(y);
    m_live = false;
    {
        // autoRange must be stored before the boxes change, since rangeChanged() reads it: when
        // going to automatic it keeps the fitted values out of the base range. The lock is dropped
        // again before setValue(), whose handlers may take it through change().
        QMutexLocker lock(&OnlEdit::workLock());
        a->autoRange = !manual;
    }
    Graph* graph = OnlGraph::coreGraph(m_selected);
    if (!manual) {
        if (!graph)
            return;
        // Without a valid data range, the range the graph now has is shown instead.
        worldRange shown = graph->dataRange();
        if (!shown.isValid())
            shown = graph->range;
        p.RangeMin->setValue(y ? shown.yMin : shown.xMin);
        p.RangeMax->setValue(y ? shown.yMax : shown.xMax);
        p.InclZero->setEnabled(true);
        centered->setChecked(false);
    } else {
        // Returning to manual brings back the base range, which automatic mode left untouched.
        const double base[2] = {a->min, a->max};
        p.RangeMin->setValue(base[0]);
        p.RangeMax->setValue(base[1]);
        p.InclZero->setEnabled(false);
    }
    centered->setEnabled(manual);
    {
        QMutexLocker lock(&OnlEdit::workLock());
        // Centring can't outlast the change to automatic, whatever the check box says.
        a->centered = manual && centered->isChecked();
        a->inclZero = p.InclZero->isChecked();
        // Including zero is kept to linear plots. This comes last so that it overrides the
        // enabling done above for automatic mode.
        if (a->plotKind != uint8_t(GraphType::Plot::linear)) {
            a->inclZero = false;
            p.InclZero->setChecked(false);
            p.InclZero->setEnabled(false);
        }
        a->curMin = p.RangeMin->value();
        a->curMax = p.RangeMax->value();
    }
    p.Range->update();
    m_live = true;
    redraw();
}

void OnlGraphSettings::setXInclZero(bool on) { inclZeroClicked(false, on); }
void OnlGraphSettings::setYInclZero(bool on) { inclZeroClicked(true, on); }

// The flag is stored even if the range stays as it is; only a moved range needs new box values and
// a redraw.
void OnlGraphSettings::inclZeroClicked(bool y, bool on)
{
    Onl::GraphAxis* a = axisOf(y);
    if (!a)
        return;
    bool moved = false;
    {
        QMutexLocker lock(&OnlEdit::workLock());
        a->inclZero = on;
        moved = IncludeZero(*a, on);
    }
    if (!moved)
        return;
    AxProp& p = propOf(y);
    const double shown[2] = {a->curMin, a->curMax};
    // Two boxes are set, but with m_live off they lead to the single redraw at the end.
    m_live = false;
    p.RangeMin->setValue(shown[0]);
    p.RangeMax->setValue(shown[1]);
    m_live = true;
    redraw();
}

void OnlGraphSettings::setXPlot(int plot) { plotChosen(false, plot); }
void OnlGraphSettings::setYPlot(int plot) { plotChosen(true, plot); }

// Stores the kind, then hands the new plot to the core's graph, if there is one, through newPlot()
// and not through redraw(). Zero can be included only on a linear axis with an automatic range, so
// the box follows both.
void OnlGraphSettings::plotChosen(bool y, int plot)
{
    Onl::GraphAxis* a = axisOf(y);
    if (!a || plot < 0)
        return;
    {
        QMutexLocker lock(&OnlEdit::workLock());
        a->plotKind = uint8_t(plot);
    }
    propOf(y).InclZero->setEnabled(plot == int(GraphType::Plot::linear) && a->autoRange);
    if (Graph* graph = OnlGraph::coreGraph(m_selected))
        graph->newPlot(GraphType::Plot(plot), y ? GraphType::Axis::Y : GraphType::Axis::X);
}

// ---- the graph manager's slots of the settings window and the marker dialog

OnlGraphSettings* OnlGraph::settings() const { return m_settings.data(); }
OnlMarker* OnlGraph::marker() const { return m_marker.data(); }

void OnlGraph::setGraphTab(int tab, int page)
{
    if (m_settings)
        m_settings->setGraphTab(tab, page);
}

void OnlGraph::setXTab(int page)
{
    if (m_settings)
        m_settings->setXTab(page);
}

void OnlGraph::setYTab(int page)
{
    if (m_settings)
        m_settings->setYTab(page);
}

// Only notes the graph for a later editAxis(); it opens nothing, and an index out of range keeps
// the former selection.
void OnlGraph::select(int g)
{
    if (m_settings && g >= 0 && g < kGraphs)
        m_settings->setSelected(g);
}

void OnlGraph::editGraph(int g)
{
    if (m_settings)
        m_settings->edit(g);
}

// Opens the last selected graph at the range page of the given axis. Anything but X counts as Y.
void OnlGraph::editAxis(GraphType::Axis axis)
{
    if (!m_settings)
        return;
    if (axis == GraphType::Axis::X)
        m_settings->setGraphTab(OnlGraphSettings::XAxisTab, OnlGraphSettings::RangePage);
    else
        m_settings->setGraphTab(OnlGraphSettings::YAxisTab, OnlGraphSettings::RangePage);
    m_settings->edit(m_settings->selected());
}

// Runs the marker dialog on entry e of graph g. The dialog works on its controls alone; the record
// is written here after it closes.
void OnlGraph::editMarker(int g, int e)
{
    if (!m_marker || !m_method || g < 0 || g >= kGraphs || e < 0 || e >= Onl::kEntries)
        return;
    const TreeNode method = m_method;
    // A copy, not a reference, because the record may change or go away while exec() runs its
    // event loop. For the same reason the entry is looked up again afterwards.
    const Onl::GraphEntry kept = Onl::methodRec(method)->graphs[g].entries[e];
    m_marker->showEntry(kept);
    const bool saved = m_marker->exec() == QDialog::Accepted;
    // A method replaced while the dialog ran takes nothing from it.
    if (m_method != method)
        return;
    Onl::GraphEntry& entry = Onl::methodRec(method)->graphs[g].entries[e];
    {
        QMutexLocker lock(&OnlEdit::workLock());
        if (saved)
            m_marker->storeEntry(entry);
        else
            entry = kept;
    }
    if (!saved)
        return;
    // Both signals go out after the lock is released and the entry is stored, so their receivers
    // find the new values.
    emit m_marker->sigRedraw(g, e);
    emit sigSaveMeth();
}
