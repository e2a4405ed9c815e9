/*
 * Builds the three-tab form of a photometry dialog in code and fits it to the configured light
 * source. The constructor creates the controls under fixed object names and ties the dialog's
 * activation signals to the slots. activate() reads the setup again each time and shows or hides
 * groups and the Calibration tab to match, so it can run repeatedly. initGUI() names the window,
 * applies the styles, provides the scene for the scan drawing and runs activate() before it hands
 * over to the base class. The small helpers at the top give the controls a common height and look.
 */
#include "analysis/PhotoWindow.h"

#include "analysis/ChirpWindow.h"
#include "analysis/PhotoDialog.h"
#include "analysis/PhotoImaging.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/Viewport.h"
#include "graphics/WorldRange.h"
#include "settings/Setup.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Row height in pixels. Labels, fields and tool buttons use it as both minimum and maximum, which
// keeps the controls of a row level; lists may grow one pixel taller, to 25.
constexpr int kPhotoLine = 24;

// The object name is the key by which a control is found later, as initGUI() does with findChild,
// so a name changed here must change wherever it is looked up. The parent may be null, as for the
// tab pages, which the tab widget takes over in addTab.
template <class W>
W* PhotoMake(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Text is read as UTF-8, unlike the names, which are Latin-1: the two escaped bytes in the caption
// of the angle field form a single character.
QLabel* PhotoLabel(QWidget* parent, const char* name, const char* text)
{
    auto* l = PhotoMake<QLabel>(parent, name);
    l->setText(QString::fromUtf8(text));
    l->setMinimumHeight(kPhotoLine);
    l->setMaximumHeight(kPhotoLine);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

// A number field keeps room for its value and unit beside the captions of its row.
DragBox* PhotoField(QWidget* parent, const char* name, int minWidth = 90)
{
    auto* d = PhotoMake<DragBox>(parent, name);
    d->setMinimumHeight(kPhotoLine);
    d->setMaximumHeight(kPhotoLine);
    d->setMinimumWidth(minWidth);
    return d;
}

// Unlike a number field, a list has no fixed height: the layout may choose between 22 and 25
// pixels.
ListBox* PhotoList(QWidget* parent, const char* name, int minWidth = 80)
{
    auto* b = PhotoMake<ListBox>(parent, name);
    b->setMinimumSize(minWidth, 22);
    b->setMaximumHeight(kPhotoLine + 1);
    return b;
}

QToolButton* PhotoTool(QWidget* parent, const char* name, const char* text)
{
    auto* b = PhotoMake<QToolButton>(parent, name);
    b->setText(QString::fromUtf8(text));
    b->setMinimumHeight(kPhotoLine);
    b->setMaximumHeight(kPhotoLine);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// With an empty title the group is a plain frame. For the shutter, filter and calibration groups
// it is also the unit that activate() shows or hides as a whole.
QGroupBox* PhotoGroup(QWidget* parent, const char* name)
{
    auto* g = PhotoMake<QGroupBox>(parent, name);
    g->setTitle(QString());
    return g;
}

// initGUI() sets this on three tool buttons one by one. The sheet it gives the window addresses
// QFrame, which QToolButton does not derive from, so these buttons need a sheet of their own.
const char kToolStyle[] =
    "QToolButton {border: 2px solid #8f8f91; border-radius: 6px; background-color: rgb(255, 248, 207);}       "
    "QToolButton:pressed {background-color: rgb(255, 214, 168);}";

} // namespace

Photometry::Photometry(ActionPool* program) : CoreDialog(program)
{
    // The form comes first because buildForm() sets the object name that the next line passes on
    // as the dialog's name.
    buildForm();
    setName(objectName().toLatin1());
    // The lambdas drop the signal's argument, which the slots do not take. With this as the
    // context object, the connections end when the window is destroyed.
    connect(this, &CoreDialog::sigActivated, this, [this](const QByteArray&) { activate(); });
    connect(this, &CoreDialog::sigDeactivated, this, [this](const QByteArray&) { deactivate(); });
}

// Runs once, from the constructor, and fills the member pointers that activate() and initGUI() use
// without a null check. A control that those methods touch must therefore be created here whatever
// the light source is.
void Photometry::buildForm()
{
    setObjectName(QStringLiteral("Photometry"));
    resize(593, 225);
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    tabWidget = PhotoMake<QTabWidget>(this, "tabWidget");

    // The page starts without a parent; addTab at the end of its section makes it part of the tab
    // widget, which then owns it.
    WavelengthTab = PhotoMake<QWidget>(nullptr, "WavelengthTab");
    auto* page = new QVBoxLayout(WavelengthTab);
    page->setContentsMargins(4, 4, 4, 4);
    page->setSpacing(4);
    wavesGroup = PhotoGroup(WavelengthTab, "wavesGroup");
    // Columns 0 to 2 hold the resting wavelength and the buttons, column 3 a spacer, and columns 4
    // to 7 the excitation row with the two emission rows below it.
    auto* waves = new QGridLayout(wavesGroup);
    waves->setObjectName(QStringLiteral("wavesGrid"));
    waves->setSpacing(6);
    waves->setContentsMargins(6, 6, 6, 6);
    waves->addWidget(PhotoLabel(wavesGroup, "Photometry_RestingWLH", "Resting Wavelength"), 0, 0);
    waves->addWidget(PhotoField(wavesGroup, "Photometry_Resting"), 0, 1);
    QToolButton* setRest = PhotoTool(wavesGroup, "Photometry_SetRest", "Set");
    waves->addWidget(setRest, 0, 2);
    // The expanding spacer takes up spare width, so the left block and the excitation block stay
    // apart when the window is widened.
    waves->addItem(new QSpacerItem(12, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
    waves->addWidget(PhotoLabel(wavesGroup, "Photometry_DacText", "Excit."), 0, 4);
    waves->addWidget(PhotoList(wavesGroup, "Photometry_DacFilter"), 0, 5);
    waves->addWidget(PhotoField(wavesGroup, "Photometry_FilterDac"), 0, 6);
    waves->addWidget(PhotoField(wavesGroup, "Photometry_Wavelength"), 0, 7);
    auto* undo = PhotoMake<QPushButton>(wavesGroup, "Photometry_Undo");
    undo->setText(QStringLiteral("Undo"));
    undo->setFocusPolicy(Qt::NoFocus);
    waves->addWidget(undo, 1, 0);
    auto* defaults = PhotoMake<QPushButton>(wavesGroup, "Photometry_Defaults");
    defaults->setText(QStringLiteral("Defaults"));
    defaults->setFocusPolicy(Qt::NoFocus);
    waves->addWidget(defaults, 1, 1);
    waves->addWidget(PhotoLabel(wavesGroup, "Photometry_Adc1Text", "Emit-1"), 1, 4);
    waves->addWidget(PhotoList(wavesGroup, "Photometry_Adc1Signal"), 1, 5);
    waves->addWidget(PhotoLabel(wavesGroup, "Photometry_Adc1Value", "0.0"), 1, 6);
    waves->addWidget(PhotoLabel(wavesGroup, "Photometry_Adc2Text", "Emit-2"), 2, 4);
    waves->addWidget(PhotoList(wavesGroup, "Photometry_Adc2Signal"), 2, 5);
    waves->addWidget(PhotoLabel(wavesGroup, "Photometry_Adc2Value", "0.0"), 2, 6);
    // The fields' columns keep room for value and unit however the lists and labels beside
    // them are sized.
    for (int column : {1, 6, 7})
        waves->setColumnMinimumWidth(column, 90);
    waves->setColumnMinimumWidth(5, 80);
    page->addWidget(wavesGroup);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    shutterGroup = PhotoGroup(WavelengthTab, "shutterGroup");
    auto* shutter = new QHBoxLayout(shutterGroup);
    shutter->setContentsMargins(6, 4, 6, 4);
    QToolButton* open = PhotoTool(shutterGroup, "Photometry_ShutterOpen", "Open Shutter");
    // A checkable button stays down after a click until it is clicked again, so it can show a
    // state; it starts unchecked.
    open->setCheckable(true);
    open->setChecked(false);
    shutter->addWidget(open);
    shutter->addWidget(PhotoList(shutterGroup, "Photometry_ShutterType", 140));
    row->addWidget(shutterGroup);
    filterGroup = PhotoGroup(WavelengthTab, "filterGroup");
    auto* filter = new QHBoxLayout(filterGroup);
    filter->setContentsMargins(6, 4, 6, 4);
    filter->addWidget(PhotoLabel(filterGroup, "Photometry_FilterPosH", "Filter Position"));
    filter->addWidget(PhotoField(filterGroup, "Photometry_FilterPos", 60));
    filter->addWidget(PhotoLabel(filterGroup, "Photometry_SpeedH", "Speed"));
    filter->addWidget(PhotoField(filterGroup, "Photometry_Speed", 60));
    row->addWidget(filterGroup);
    // The stretch at the end keeps both groups at the left, also when activate() hides one of
    // them.
    row->addStretch(1);
    page->addLayout(row);
    page->addStretch(1);
    tabWidget->addTab(WavelengthTab, QStringLiteral("Wavelength"));

    RecomputeTab = PhotoMake<QWidget>(nullptr, "RecomputeTab");
    auto* recomputePage = new QVBoxLayout(RecomputeTab);
    recomputePage->setContentsMargins(4, 4, 4, 4);
    recomputeGroup = PhotoGroup(RecomputeTab, "recomputeGroup");
    recomputeGroup->setMinimumHeight(100);
    recomputeGroup->setMaximumHeight(100);
    auto* recompute = new QGridLayout(recomputeGroup);
    recompute->setObjectName(QStringLiteral("recomputeGrid"));
    recompute->setSpacing(6);
    recompute->setContentsMargins(6, 4, 6, 4);
    struct Cell {
        const char* label;
        const char* text;
        const char* field;
    } cells[6] = {{"RmaxH", "R-max", "Photometry_Rmax"},
                  {"RminH", "R-min", "Photometry_Rmin"},
                  {"KdH", "Kd * Sf", "Photometry_Kd"},
                  {"Background1H", "Background1", "Photometry_Background1"},
                  {"Background2H", "Background2", "Photometry_Background2"},
                  {"Background3H", "Background3", "Photometry_Background3"}};
    // Three pairs of label and field go in a row: i / 3 is the row and (i % 3) * 2 the label's
    // column, with the field to its right. For i = 4, Background2, that is row 1, label in column
    // 2 and field in column 3.
    for (int i = 0; i < 6; ++i) {
        recompute->addWidget(PhotoLabel(recomputeGroup, cells[i].label, cells[i].text), i / 3, (i % 3) * 2);
        recompute->addWidget(PhotoField(recomputeGroup, cells[i].field), i / 3, (i % 3) * 2 + 1);
    }
    recompute->addWidget(PhotoLabel(recomputeGroup, "Photometry_DeadTimeH", "DeadTime"), 2, 0);
    recompute->addWidget(PhotoField(recomputeGroup, "Photometry_DeadTime"), 2, 1);
    QToolButton* compute = PhotoTool(recomputeGroup, "Photometry_Compute", "Compute Traces of Marked Targets");
    compute->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The button spans columns 3 to 5 of the last row; the dead time has columns 0 and 1, and
    // column 2 stays empty.
    recompute->addWidget(compute, 2, 3, 1, 3);
    // Nine decimals: the values need the width of eleven digits.
    for (int column : {1, 3, 5})
        recompute->setColumnMinimumWidth(column, 124);
    recomputePage->addWidget(recomputeGroup);
    recomputePage->addStretch(1);
    tabWidget->addTab(RecomputeTab, QStringLiteral("Recompute"));

    CalibTab = PhotoMake<QWidget>(nullptr, "CalibTab");
    auto* calibPage = new QVBoxLayout(CalibTab);
    calibPage->setContentsMargins(4, 4, 4, 4);
    calibGroup = PhotoGroup(CalibTab, "calibGroup");
    auto* calib = new QGridLayout(calibGroup);
    calib->setObjectName(QStringLiteral("calibGrid"));
    calib->setSpacing(6);
    calib->setContentsMargins(6, 4, 6, 4);
    calib->addWidget(PhotoLabel(calibGroup, "Photometry_FSlopeH", "Slope:"), 0, 0);
    calib->addWidget(PhotoField(calibGroup, "Photometry_FSlope", 130), 0, 1);
    calib->addWidget(PhotoLabel(calibGroup, "Photometry_FOffsetH", "Offset:"), 0, 2);
    calib->addWidget(PhotoField(calibGroup, "Photometry_FOffset", 130), 0, 3);
    calib->addWidget(PhotoLabel(calibGroup, "Photometry_DegOffsH", "Angle \xC3\x9F:"), 0, 4);
    calib->addWidget(PhotoField(calibGroup, "Photometry_DegOffs", 70), 0, 5);
    // Eleven decimals in the slope and offset.
    calib->setColumnMinimumWidth(1, 170);
    calib->setColumnMinimumWidth(3, 170);
    calib->setColumnMinimumWidth(5, 70);
    // The two calibration points, each found by a scan of the range, and the scan's drawing.
    auto* scanRow = new QHBoxLayout;
    scanRow->setSpacing(6);
    auto* points = new QGridLayout;
    points->setObjectName(QStringLiteral("scanGrid"));
    points->setSpacing(4);
    points->addWidget(PhotoLabel(calibGroup, "Photometry_MinVoltH", "from"), 0, 0);
    points->addWidget(PhotoField(calibGroup, "Photometry_MinVolt"), 0, 1);
    QLabel* to = PhotoLabel(calibGroup, "Photometry_MaxVoltH", "to");
    to->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    points->addWidget(to, 0, 2);
    points->addWidget(PhotoField(calibGroup, "Photometry_MaxVolt"), 0, 3);
    // Each row lists, in this order, the caption's name and text, then the names of the wavelength
    // field, the scan button and the voltage field. The loop below picks them by position 0 to 4,
    // so a changed order must be changed there too.
    const char* const pointKeys[2][5] = {
        {"Photometry_Lamda1H", "wavelength   -  lower  -      volt", "Photometry_Lamda1", "Photometry_Scan1",
         "Photometry_Volt1"},
        {"Photometry_Lamda2H", "wavelength   -  upper  -      volt", "Photometry_Lamda2", "Photometry_Scan2",
         "Photometry_Volt2"}};
    // Each point takes two grid rows, the caption in 1 + 2 * i and its controls in 2 + 2 * i. The
    // second point thus fills rows 3 and 4, which leaves row 5 for the Compute Factors button.
    for (int i = 0; i < 2; ++i) {
        points->addWidget(PhotoLabel(calibGroup, pointKeys[i][0], pointKeys[i][1]), 1 + 2 * i, 0, 1, 4);
        points->addWidget(PhotoField(calibGroup, pointKeys[i][2]), 2 + 2 * i, 0, 1, 2);
        auto* scan = PhotoMake<QPushButton>(calibGroup, pointKeys[i][3]);
        scan->setText(QStringLiteral("Scan"));
        scan->setFocusPolicy(Qt::NoFocus);
        points->addWidget(scan, 2 + 2 * i, 2);
        points->addWidget(PhotoField(calibGroup, pointKeys[i][4]), 2 + 2 * i, 3);
    }
    auto* factors = PhotoMake<QPushButton>(calibGroup, "Photometry_ComputeFactors");
    factors->setText(QStringLiteral("Compute Factors"));
    factors->setFocusPolicy(Qt::NoFocus);
    points->addWidget(factors, 5, 0, 1, 4);
    // Two decimals and the unit in the voltages, the wavelengths beside them.
    points->setColumnMinimumWidth(1, 100);
    points->setColumnMinimumWidth(3, 100);
    scanRow->addLayout(points);
    scanView = new Viewport(calibGroup, 0, false);
    scanView->setObjectName(QStringLiteral("Photometry_ScanWindow"));
    scanView->setMinimumSize(160, 100);
    scanView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Stretch 1 against 0 for the grid of points gives the extra width to the drawing.
    scanRow->addWidget(scanView, 1);
    calib->addLayout(scanRow, 1, 0, 1, 6);
    calibPage->addWidget(calibGroup);
    calibPage->addStretch(1);
    // The tab is added whatever the light source is; the first activate() takes it out again if
    // the configured kind has no calibration.
    tabWidget->addTab(CalibTab, QStringLiteral("Calibration"));

    verticalLayout->addWidget(tabWidget);
    setWindowTitle(QStringLiteral("Photometry"));
    tabWidget->setCurrentIndex(0);
}

void Photometry::activate()
{
    // Kind 1 brings the calibration tab, kinds 2 and 3 the filter position and speed; with other
    // values both are hidden.
    const int k = Setup::photoKind();
    filterGroup->setVisible(k == 2 || k == 3);
    // Only a light source of the program has a shutter: without one the group would be an
    // empty frame.
    const int source = PhotoImaging::Params().Device;
    // The shutter follows the device parameter and not k, so it can be shown or hidden
    // independently of the other two groups.
    shutterGroup->setVisible(source >= 1 && source <= 4);
    calibGroup->setVisible(k == 1);
    if (k == 1) {
        // The count tells whether the tab is already there, so a repeated activation does not
        // insert it twice. Index 2 is right as long as the other two tabs are never removed.
        if (tabWidget->count() < 3)
            tabWidget->insertTab(2, CalibTab, QStringLiteral("Calibration"));
    } else if (tabWidget->count() > 2) {
        // removeTab does not delete the page. CalibTab and the controls in it stay valid, and the
        // same page can be inserted again when the kind changes back to 1.
        tabWidget->removeTab(2);
    }
}

// Nothing needs undoing here: the groups keep their visibility until the next activate() reads the
// setup afresh.
void Photometry::deactivate() {}

void Photometry::setDialogTitle()
{
    // Imaging is asked first and wins if both questions are answered with yes; the combined title
    // appears only when neither is.
    QString title = Setup::isImaging() ? QStringLiteral("Imaging")
                    : Setup::isPhoto() ? QStringLiteral("Photometry")
                                       : QStringLiteral("Photometry/Imaging");
    // A suffix is asked for only with kinds 1 to 4. With kind 0 and photometry configured, the
    // title is plain "Photometry".
    const int k = Setup::photoKind();
    if (k >= 1 && k <= 4)
        title += QString::fromLatin1(PhotoImaging::DeviceSuffix(k));
    setWindowTitle(title);
}

void Photometry::initGUI()
{
    // The core thread owns the dialog's items: the device update runs there, at its next pass.
    PhotoImaging::RequestDeviceUpdate();
    // The title is set directly once, and the connection below calls the same slot again later.
    // Without an action pool that connection is skipped.
    setDialogTitle();
    if (ActionPool* pool = program())
        pool->connectLegacySync("Configuration_Photo", this, &Photometry::setDialogTitle);
    setStyleSheet(QStringLiteral("QFrame{ background-color: rgb(220, 220, 220); }"));
    // The names must match those given in buildForm(); a button that is not found is skipped and
    // keeps its default look.
    for (const char* name : {"Photometry_SetRest", "Photometry_ShutterOpen", "Photometry_Compute"})
        if (auto* b = findChild<QToolButton*>(QString::fromLatin1(name)))
            b->setStyleSheet(QString::fromLatin1(kToolStyle));
    // The scan's scene, in the range of a monochromator's emission until a scan sets its own;
    // the core finds it through the control of the scan window.
    if (!scanScene) {
        // The glue made the scene when the core's dialog was open before this window; else the
        // window makes it, and the glue hands it to the core's item through the control.
        scanScene = scanView->graphicsWindow();
        // A new scene belongs to the view in either case, but it is bound to the control only if
        // the pool exists and has an action of that name.
        if (!scanScene) {
            scanScene = new GraphicsWindow(scanView, 0);
            if (ActionPool* pool = program())
                if (ActionPtr view = pool->actionOf("Photometry_ScanWindow"))
                    view->bindGraphicsWindow(scanScene);
        }
        scanScene->completeLayout();
        scanScene->setRubberZoom(false);
        scanScene->setWheelZoom(0);
        scanScene->setWorldRange(worldRange(0, -32768, 1, 32767));
    }
    // The groups are set here too, so the form fits the light source before the first activation
    // signal. The base class comes last, when title, styles and scene are in place.
    activate();
    CoreDialog::initGUI();
}

void Photometry::writeSettings() { Chirp::writeSettingsOf(this); }
