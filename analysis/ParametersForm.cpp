/*
 * Builds the controls of a tabbed window from static tables: one row table for each of the seven
 * pages and a page table that ties them to their tabs. setupUi walks the tables, makes a check box
 * and a value label per row and names each control after its key. It then calls retranslateUi,
 * which finds the controls by those names and gives them their captions. The key lists come from
 * the same tables, so keys, captions and controls stay in step. setupUi has to run first, since
 * retranslateUi uses the pages and the filter button it creates.
 */
#include "analysis/ParametersForm.h"

#include <algorithm>

#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

struct RowDef {
  const char* caption;
  const char* key;  // value key without "Parameters_"
  // Grid row, counted from 1 because row 0 holds the level box. Two rows of a page with the same
  // line and side would lie on top of each other.
  int line;
  int side;  // 0 left, 1 right
};
// One tab page. pageKey and levelKey are complete object names, unlike the row keys, which get
// their prefix from Key. The position in kPagesDef is the page index, and setupUi compares it with
// fixed numbers (0, 2, 4 and 5), so moving a page means changing those tests too.
struct PageDef {
  const char* pageKey;
  const char* tabText;
  const char* levelKey;
  const char* levelCaption;
  int levelAfter;  // the level box comes after this many rows in list order
  bool twoSided;
  const RowDef* rows;
  int count;
};

const RowDef kRoot[] = {{"Program Version", "RootProgramVersion", 3, 0}, {"Date", "RootDate", 1, 0},
                        {"Entries", "RootEntries", 2, 0}};
const RowDef kGroup[] = {{"MatrixWidth", "GrpMatrixWidth", 7, 0}, {"Count", "GrpCount", 3, 0},
                         {"Header", "GrpHeader", 1, 0},           {"MatrixHeight", "GrpMatrixHeight", 8, 0},
                         {"Comment", "GrpComment", 6, 0},         {"Exp. Number", "GrpExpNumber", 5, 0},
                         {"Label", "GrpLabel", 2, 0},             {"Entries", "GrpEntries", 4, 0}};
const RowDef kSeries[] = {
    {"Aux4", "SerAux4", 13, 0},    {"Aux3", "SerAux3", 12, 0},       {"Aux2", "SerAux2", 11, 0},
    {"Timer", "SerTimer", 9, 0},   {"Aux5", "SerAux5", 14, 0},       {"Aux6", "SerAux6", 15, 0},
    {"Method", "SerMethod", 16, 0}, {"Comment", "SerComment", 17, 0}, {"Aux1", "SerAux1", 10, 0},
    {"Count", "SerCount", 3, 0},   {"Header", "SerHeader", 1, 0},    {"Label", "SerLabel", 2, 0},
    {"Entries", "SerEntries", 4, 0}, {"Number Sweeps", "SerNumberSweeps", 5, 0}, {"Time", "SerTime", 8, 0},
    {"User Name", "SerUserName", 6, 0}, {"Date", "SerDate", 7, 0}};
const RowDef kSweep[] = {
    {"User6", "SwpUser6", 14, 0},   {"Digital In", "SwpDigitalIn", 3, 1},   {"User5", "SwpUser5", 13, 0},
    {"Pipette Pressure", "SwpPipettePressure", 2, 1}, {"User4", "SwpUser4", 12, 0},
    {"User10", "SwpUser10", 18, 0}, {"User9", "SwpUser9", 17, 0},          {"User8", "SwpUser8", 16, 0},
    {"Timer", "SwpTimer", 7, 0},    {"Header", "SwpHeader", 1, 0},          {"Label", "SwpLabel", 2, 0},
    {"Time", "SwpTime", 6, 0},      {"User2", "SwpUser2", 10, 0},           {"Temperature", "SwpTemperature", 8, 0},
    {"User1", "SwpUser1", 9, 0},    {"Entries", "SwpEntries", 4, 0},        {"Count", "SwpCount", 3, 0},
    {"Stim. Count", "SwpStimCount", 5, 0}, {"User7", "SwpUser7", 15, 0},   {"RMS-Noise", "SwpRMSNoise", 1, 1},
    {"User3", "SwpUser3", 11, 0},   {"Digital Out", "SwpDigitalOut", 4, 1}};
const RowDef kTrace[] = {
    {"Recording Mode", "TraRecordingMode", 9, 0}, {"Header", "TraHeader", 1, 0},
    {"File Offset", "TraFileOffset", 5, 0},       {"Amplifier", "TraAmplifier", 10, 0},
    {"Data Format", "TraDataFormat", 12, 0},      {"Y-unit", "TraYunit", 15, 0},
    {"Label", "TraLabel", 2, 0},                  {"Y-range", "TraYrange", 20, 0},
    {"Data Points", "TraDataPoints", 4, 0},       {"Count", "TraCount", 3, 0},
    {"Y-max", "TraYmax", 22, 0},                  {"Leak Count", "TraLeakCount", 7, 0},
    {"Y-Offset", "TraYOffset", 19, 0},            {"Leak Traces", "TraLeakTraces", 8, 0},
    {"X-unit", "TraXunit", 16, 0},                {"Zero Offset", "TraZeroOffset", 1, 1},
    {"X-start", "TraXstart", 18, 0},              {"Average Count", "TraAverageCount", 6, 0},
    {"Data Kind", "TraDataKind", 11, 0},          {"Time Offset", "TraTimeOffset", 14, 0},
    {"Data Factor", "TraDataFactor", 13, 0},      {"X-interval", "TraXinterval", 17, 0},
    {"Y-min", "TraYmin", 21, 0},                  {"Ext.Sol.", "TraExternalSolution", 16, 1},
    {"R-series", "TraRseries", 10, 1},            {"Seal Resistance", "TraSealResistance", 8, 1},
    {"Rs-value", "TraRsvalue", 11, 1},            {"DA Channel", "TraDAChannel", 3, 1},
    {"M-conductance", "TraMconductance", 13, 1},  {"AD Channel", "TraADChannel", 4, 1},
    {"Holding", "TraHolding", 5, 1},              {"Leak Comp.", "TraLeakComp", 12, 1},
    {"Pip. Resistance", "TraPipResistance", 6, 1}, {"Int. Sol. Value", "TraIntSolValue", 15, 1},
    {"Int.Sol.", "TraInternalSolution", 14, 1},   {"Ext. Sol. Value", "TraExtSolValue", 17, 1},
    {"Cell Potential", "TraCellPotential", 7, 1}, {"Bandwidth", "TraBandwidth", 2, 1},
    {"C-slow", "TraCslow", 9, 1},                 {"X-position", "TraXposition", 18, 1},
    {"Y-position", "TraYposition", 19, 1},        {"Z-position", "TraZposition", 20, 1}};
const RowDef kAmplifier[] = {
    {"Calibration Date", "AmplCalibrationDate", 10, 1}, {"Electrode Mode", "AmplElectrodeMode", 9, 1},
    {"Auto C-slow", "AmplAutoCslow", 6, 1},   {"V-mon Scale", "AmplVmonScale", 7, 1},
    {"LFVC V-memb", "AmplLFVCVmemb", 3, 1},   {"Low Freq VC", "AmplLowFreqVC", 2, 1},
    {"CC-fast", "AmplCCfast", 4, 1},          {"Stim Scale", "AmplStimScale", 8, 1},
    {"CC-gain", "AmplCCgain", 1, 1},          {"Auto C-fast", "AmplAutoCfast", 5, 1},
    {"C-fast", "AmplCfast", 10, 0},           {"Gain", "AmplGain", 4, 0},
    {"Rs-comp. Tau", "AmplRscompTau", 17, 0}, {"Ext.Stimulation", "AmplExtStimulation", 5, 0},
    {"Rs-comp.", "AmplRscomp", 16, 0},        {"C-slow", "AmplCslow", 13, 0},
    {"R-series", "AmplRseries", 15, 0},       {"C-slow Range", "AmplCslowRange", 14, 0},
    {"V-offset", "AmplVoffset", 20, 0},       {"Liquid Junction", "AmplLiquidJunction", 19, 0},
    {"C-fast Tau", "AmplCfastTau", 11, 0},    {"Leak Comp.", "AmplLeakComp", 18, 0},
    {"Filter 1", "AmplFilter1", 6, 0},        {"Clamp Mode", "AmplClampMode", 2, 0},
    {"V-pipette", "AmplVpipette", 3, 0},      {"C-fast Range", "AmplCfastRange", 12, 0},
    {"Filter 2", "AmplFilter2", 7, 0},        {"Stimulus Filter", "AmplStimulusFilter", 9, 0},
    {"Filter 2 Type", "AmplFilter2Type", 8, 0}, {"Amplifier", "AmplAmplifier", 1, 0},
    {"Serial Number", "AmplSerialNumber", 11, 1}, {"LockIn Phase", "AmplLockInPhase", 12, 1},
    {"LockIn Attenuation", "AmplLockInAttenuation", 13, 1}, {"LockIn Mode", "AmplLockInMode", 14, 1},
    {"LockIn Calibration", "AmplLockInCalibration", 15, 1}};
const RowDef kSondarix[] = {
    {"Scan Alternate", "SecmScanAlternate", 2, 0}, {"Scan Axis", "SecmScanAxis", 3, 0},
    {"Z-origin", "SecmZorigin", 6, 0},           {"X-origin", "SecmXorigin", 4, 0},
    {"Y_slope", "SecmY_slope", 11, 0},           {"Scan Speed", "SecmScanSpeed", 12, 0},
    {"Y-origin", "SecmYorigin", 5, 0},           {"Scan Mode", "SecmScanMode", 1, 0},
    {"X_slope", "SecmX_slope", 10, 0},           {"Stop Level", "SecmStopLevel", 13, 0},
    {"Scan Interval", "SecmScanInterval", 14, 0}, {"X-start", "SecmXstart", 7, 0},
    {"Y-start", "SecmYstart", 8, 0},             {"Z-start", "SecmZstart", 9, 0},
    {"Matrix X-index", "SecmMatrixXindex", 15, 0}, {"Matrix Y-index", "SecmMatrixYindex", 16, 0},
    {"Min. Increment", "SecmMinIncrement", 1, 1}, {"HPGL Scaling", "SecmHPGLScaling", 2, 1},
    {"Amplitude", "SecmAmplitude", 3, 1},        {"Frequency", "SecmFrequency", 4, 1},
    {"Break After Delta", "SecmBreakAfterDelta", 5, 1}, {"3D Y Increment", "Secm3DYIncrement", 6, 1},
    {"PullUp Distance", "SecmPullUpDistance", 7, 1}, {"Piezo Step Size", "SecmPiezoStepSize", 8, 1},
    {"Measure Interval", "SecmMeasureInterval", 9, 1}, {"Calib. Interval", "SecmCalibInterval", 10, 1},
    {"Calib. Distance", "SecmCalibDistance", 11, 1}};

// Expands to the table and its length, so rows and count cannot disagree. It needs the array
// itself; with a pointer the quotient would be wrong.
#define QG_PAGE(rows) rows, int(sizeof rows / sizeof rows[0])
const PageDef kPagesDef[ParametersForm::kPages] = {
    {"Parameters_RootPane", "Root Items", "Parameters_ROOT", "ROOT", 1, false, QG_PAGE(kRoot)},
    {"Parameters_GroupPane", "Group Items", "Parameters_GROUP", "GROUP", 5, false, QG_PAGE(kGroup)},
    {"Parameters_SeriesPane", "Series Items", "Parameters_SERIES", "SERIES", 10, false, QG_PAGE(kSeries)},
    {"Parameters_SweepPane", "Sweep Items", "Parameters_SWEEP", "SWEEP", 15, true, QG_PAGE(kSweep)},
    {"Parameters_TracePane", "Trace Items", "Parameters_TRACE", "TRACE", 3, true, QG_PAGE(kTrace)},
    {"Parameters_AmplifierPane", "Amplifier Items", "Parameters_AmplifierState", "Amplifier State", 22, true,
     QG_PAGE(kAmplifier)},
    {"Parameters_SondarixPane", "Sondarix Items", "Parameters_Sondarix", "Sondarix", 13, true,
     QG_PAGE(kSondarix)}};
#undef QG_PAGE

// Makes the full object name of a value label; an H at the end gives the name of its check box.
// GrpLabel becomes Parameters_GrpLabel for the value and Parameters_GrpLabelH for the box.
QString Key(const char* key) { return QStringLiteral("Parameters_") + QLatin1String(key); }

// True for Parameters_SwpUser3 to Parameters_SwpUser10. User1 and User2 lie outside the loop and
// are laid out like ordinary rows. The whole key is compared, so the H names do not match.
bool UserSwitch(const QString& key) {
  for (int n = 3; n <= 10; ++n)
    if (key == QStringLiteral("Parameters_SwpUser%1").arg(n)) return true;
  return false;
}

}  // namespace

QStringList ParametersForm::pageKeys() {
  QStringList keys;
  for (const PageDef& p : kPagesDef) keys << p.pageKey;
  return keys;
}
QStringList ParametersForm::levelKeys() {
  QStringList keys;
  for (const PageDef& p : kPagesDef) keys << p.levelKey;
  return keys;
}
// An index outside 0 to 6 gives an empty list. The keys follow the table, not the lines on the
// page: page 0 gives RootProgramVersionH, RootDateH, RootEntriesH.
QStringList ParametersForm::rowKeys(int page) {
  QStringList keys;
  if (page < 0 || page >= kPages) return keys;
  for (int r = 0; r < kPagesDef[page].count; ++r) keys << QLatin1String(kPagesDef[page].rows[r].key) + "H";
  return keys;
}

// The order of the steps matters: a page is filled, then added to the tab widget, the captions
// come after all pages, and slots are connected last, when the named controls exist. The widgets
// belong to window through Qt's parent ownership; the form's members are plain pointers to them.
void ParametersForm::setupUi(QDialog* window) {
  if (window->objectName().isEmpty()) window->setObjectName("Parameters");
  window->resize(984, 651);
  window->setMinimumSize(752, 358);
  window->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  mainLayout = new QVBoxLayout(window);
  mainLayout->setObjectName("mainLayout");
  mainLayout->setSpacing(0);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  // With SetFixedSize the window takes the layout's size hint and cannot be resized by hand, so it
  // follows when its contents grow or shrink.
  mainLayout->setSizeConstraint(QLayout::SetFixedSize);

  toolBar = new QHBoxLayout();
  toolBar->setObjectName("toolBar");
  toolBar->setSpacing(2);
  toolBar->setContentsMargins(4, 4, 4, 6);
  filter = new QToolButton(window);
  filter->setObjectName("Parameters_Filter");
  filter->setMinimumSize(40, 40);
  filter->setMaximumSize(40, 40);
  filter->setCheckable(true);
  QIcon icon;
  icon.addFile(":/toolbutton_filter.png", QSize(), QIcon::Normal, QIcon::Off);
  filter->setIcon(icon);
  filter->setIconSize(QSize(40, 40));
  toolBar->addWidget(filter);
  toolBar->addItem(new QSpacerItem(20, 40, QSizePolicy::Expanding, QSizePolicy::Minimum));
  mainLayout->addLayout(toolBar);

  horizontalLayout = new QHBoxLayout();
  horizontalLayout->setObjectName("horizontalLayout");
  horizontalLayout->setSpacing(0);
  tabBox = new QHBoxLayout();
  tabBox->setObjectName("tabBox");
  tabBox->setSpacing(0);
  tabBox->setContentsMargins(0, window->style()->pixelMetric(QStyle::PM_LayoutTopMargin), 0, 0);
  tabWidget = new QTabWidget(window);
  tabWidget->setObjectName("tabWidget");

  QFont bold;
  bold.setWeight(75);
  for (int p = 0; p < kPages; ++p) {
    const PageDef& def = kPagesDef[p];
    auto* page = new QWidget();
    page->setObjectName(def.pageKey);
    page->setAutoFillBackground(true);
    pages[p] = page;
    auto* grid = new QGridLayout();
    grid->setObjectName(QString(def.pageKey) + "Grid");
    // The first page nests its grid in a vertical box, and the stretch below the rows is an item
    // of that box. The other pages use the grid itself as their layout, so there the stretch needs
    // a grid row of its own.
    if (p == 0) {
      auto* box = new QVBoxLayout(page);
      box->addLayout(grid);
    } else {
      page->setLayout(grid);
      if (p != 2) {
        grid->setSpacing(6);
        grid->setContentsMargins(9, 9, 9, 9);
      }
    }
    const bool trace = p == 4;
    // Columns 0 and 1 hold the left box and value, 2 the gap and 3 the right box. On the trace
    // page column 4 is kept for the show buttons and the right value moves to 5; on the other
    // two-sided pages that value is in 4.
    const int rightFlag = 3, button = 4, rightValue = trace ? 5 : 4;
    int lastLine = 0;
    // Puts the bold level box in the top left cell. It is called from within the row loop so that
    // the box gets its place among the page's children: on the root page it is made after Program
    // Version and before Date.
    auto addLevel = [&] {
      auto* level = new QCheckBox(page);
      level->setObjectName(def.levelKey);
      level->setFont(bold);
      level->setMaximumSize(224, 24);
      level->setFocusPolicy(Qt::NoFocus);
      grid->addWidget(level, 0, 0);
    };
    for (int r = 0; r < def.count; ++r) {
      if (r == def.levelAfter) addLevel();
      const RowDef& row = def.rows[r];
      const QString key = Key(row.key);
      auto* flag = new QCheckBox(page);
      flag->setObjectName(key + "H");
      auto* value = new QLabel(page);
      value->setObjectName(key);
      value->setFrameShape(QFrame::Box);
      value->setFrameShadow(QFrame::Plain);
      const bool unlimited = key == "Parameters_GrpComment" || UserSwitch(key);
      if (UserSwitch(key)) {
        // these switches keep a check box's own size and focus
      } else {
        flag->setMaximumSize(208, 24);
        flag->setFocusPolicy(Qt::NoFocus);
      }
      if (!unlimited) value->setMaximumSize(216, 24);
      const bool labelRow = key == "Parameters_GrpLabel" || key == "Parameters_SerLabel" ||
                            key == "Parameters_SwpLabel" || key == "Parameters_TraLabel";
      // The Label values of group, series, sweep and trace take the keyboard focus by Tab or
      // click; the other value labels refuse it.
      value->setFocusPolicy(labelRow ? Qt::StrongFocus : Qt::NoFocus);
      if (p <= 2 && key != "Parameters_GrpComment") value->setMinimumWidth(400);
      if (p > 2 && row.line == 1) value->setMinimumWidth(key == "Parameters_TraZeroOffset" ? 160 : 200);
      if (key == "Parameters_TraXposition") value->setMinimumWidth(80);
      if (p == 5 && row.side == 1 && row.line != 1) value->setMinimumWidth(50);
      const int flagColumn = row.side == 0 ? 0 : rightFlag;
      const int valueColumn = row.side == 0 ? 1 : rightValue;
      grid->addWidget(flag, row.line, flagColumn);
      grid->addWidget(value, row.line, valueColumn);
      if (trace && (row.line == 14 || row.line == 16) && row.side == 1) {
        flag->setMaximumSize(116, 24);
        auto* show = new QPushButton(page);
        show->setObjectName(row.line == 14 ? "Parameters_EditIntSol" : "Parameters_EditExtSol");
        show->setMaximumSize(72, 24);
        show->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(show, row.line, button);
      }
      // The rows are not in line order, so the largest line is collected for the spacer below
      // them. On the trace page it ends at 22, from Y-max.
      lastLine = std::max(lastLine, row.line);
    }
    if (def.levelAfter >= def.count) addLevel();
    const int lastColumn = def.twoSided ? rightValue : 1;
    if (def.twoSided) grid->addItem(new QSpacerItem(40, 5, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 2);
    // Takes the spare width, so the values stay at the left. It goes into column 2 on a one-sided
    // page, 5 on a two-sided one and 6 on the trace page.
    grid->addItem(new QSpacerItem(p == 0 ? 40 : 20, 5, QSizePolicy::Expanding, QSizePolicy::Minimum), 1,
                  lastColumn + 1);
    auto* below = new QSpacerItem(20, trace ? 5 : 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    if (p == 0)
      static_cast<QVBoxLayout*>(page->layout())->addItem(below);
    else
      grid->addItem(below, lastLine + 1, 0);
    tabWidget->addTab(page, QString());
  }
  tabBox->addWidget(tabWidget);
  horizontalLayout->addLayout(tabBox);

  paramTable = new QTableWidget(window);
  paramTable->setObjectName("paramTable");
  paramTable->setColumnCount(2);
  paramTable->setRowCount(2);
  paramTable->horizontalHeader()->setVisible(false);
  paramTable->verticalHeader()->setVisible(false);
  paramTable->horizontalHeader()->setDefaultSectionSize(120);
  paramTable->verticalHeader()->setDefaultSectionSize(23);
  paramTable->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  paramTable->setMinimumSize(250, 500);
  paramTable->setMaximumWidth(250);
  paramTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  paramTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  paramTable->setAlternatingRowColors(true);
  paramTable->setSelectionMode(QAbstractItemView::SingleSelection);
  paramTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  paramTable->setWordWrap(false);
  paramTable->setCornerButtonEnabled(false);
  horizontalLayout->addWidget(paramTable);
  mainLayout->addLayout(horizontalLayout);

  // Needs the pages inside the tab widget: before that, indexOf would not know them and the search
  // for the show buttons from window would find nothing.
  retranslateUi(window);
  tabWidget->setCurrentIndex(0);
  // Matches slots of window by the pattern on_object_signal, so the object names above are part of
  // the interface, and renaming a control can drop such a connection.
  QMetaObject::connectSlotsByName(window);
}

// Can be run again after setupUi, as it changes texts alone. A name that is not found is passed
// over without a message, so a mistyped key shows up as a box without a caption.
void ParametersForm::retranslateUi(QDialog* window) {
  window->setWindowTitle("Data Parameters");
  for (int p = 0; p < kPages; ++p) {
    const PageDef& def = kPagesDef[p];
    tabWidget->setTabText(tabWidget->indexOf(pages[p]), def.tabText);
    if (auto* level = pages[p]->findChild<QCheckBox*>(def.levelKey)) level->setText(def.levelCaption);
    for (int r = 0; r < def.count; ++r)
      if (auto* flag = pages[p]->findChild<QCheckBox*>(Key(def.rows[r].key) + "H"))
        flag->setText(def.rows[r].caption);
  }
  for (const char* key : {"Parameters_EditIntSol", "Parameters_EditExtSol"})
    if (auto* b = window->findChild<QPushButton*>(key)) b->setText("show");
  filter->setText(QString());
}
