#pragma once
// The protocol editor's widget tree: the tool bar, the protocol pool, the event tree, the
// command palette and the 42 parameter pages on which protocol steps are edited. The
// record holds a pointer to every widget, layout and spacer it builds; the widgets belong
// to their Qt parents. The editor builds it once on its window and keeps it; the steps
// reach their pages through it.
#include <QtCore/QtGlobal>

class DragBox;
class HCommandTree;
class KeySeqEdit;
class ListBox;
class QCheckBox;
class QFormLayout;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QRadioButton;
class QSpacerItem;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTreeView;
class QUndoView;
class QVBoxLayout;
class QWidget;
class ToggleButton;

class ProtocolForm {
 public:
  // Pages of stackedWidget by index: the steps make their page current by these numbers.
  enum Page {
    PageEmpty = 0, PageAnnotation, PageAmplifier, PageTestPulseProps, PageAcquire, PageBreak,
    PageChain, PageCommand, PageIf, PageDigFilter, PageSetOsci, PageExport, PageFile, PageGoto,
    PageGotoMark, PageLaunch, PageAnalysis, PageSetPgf, PageRepeat, PageRepeatMethod,
    PageRepeatSweeps, PageReplay, PageSerial, PageSetDac, PageSetOneDig, PageSetAllDig,
    PageSolutions, PageShowDialog, PageSweepLabel, PageSolChanger, PageTraceBuffer, PageSweep,
    PageValue, PageWait, PageWriteValue, PageLockIn, PagePhoto, PageSondarix, PageSqrVoltamm,
    PageCyclicVolt, PageImpedance, PageOpenCircuit, PageCount
  };

  void setupUi(QWidget* window);
  void retranslateUi(QWidget* window);
  QWidget* page(int index) const;

  // ---- frame ----
  QVBoxLayout* mainLayout = nullptr;
  QWidget* mainWidget = nullptr;
  QGridLayout* mainLayout2 = nullptr;
  QTabWidget* tweaksTabs = nullptr;
  QWidget* UndoStackPage = nullptr;
  QGridLayout* gridLayout_3 = nullptr;
  QUndoView* undoView = nullptr;
  QSpacerItem* undoSpacerLeft = nullptr;
  QLabel* undoLimitLabel = nullptr;
  QSpinBox* undoLimit = nullptr;
  QSpacerItem* undoSpacerRight = nullptr;
  QHBoxLayout* toolBar = nullptr;
  QToolButton* Protocol_Load = nullptr;
  QToolButton* Protocol_Merge = nullptr;
  QToolButton* Protocol_Save = nullptr;
  QToolButton* Protocol_SaveAs = nullptr;
  QToolButton* Protocol_Undo = nullptr;
  QToolButton* Protocol_Redo = nullptr;
  QSpacerItem* toolSpacer1 = nullptr;
  QToolButton* Protocol_Record = nullptr;
  QToolButton* Protocol_Step = nullptr;
  QToolButton* Protocol_ToEnd = nullptr;
  QSpacerItem* toolSpacer2 = nullptr;
  QToolButton* Protocol_Tweak = nullptr;
  QToolButton* Protocol_Help = nullptr;
  QGridLayout* gridLayout_2 = nullptr;
  QFrame* paramFrame = nullptr;
  QVBoxLayout* verticalLayout2 = nullptr;
  QStackedWidget* stackedWidget = nullptr;

  // ---- pages, in index order ----
  QWidget* stackEmpty = nullptr;
  QWidget* stackAnnotation = nullptr;
  QWidget* stackAmplifier = nullptr;
  QWidget* stackTestPulseProps = nullptr;
  QWidget* stackAcquire = nullptr;
  QWidget* stackBreak = nullptr;
  QWidget* stackChain = nullptr;
  QWidget* stackCommand = nullptr;
  QWidget* stackIf = nullptr;
  QWidget* stackDigFilter = nullptr;
  QWidget* stackSetOsci = nullptr;
  QWidget* stackExport = nullptr;
  QWidget* stackFile = nullptr;
  QWidget* stackGoto = nullptr;
  QWidget* stackGotoMark = nullptr;
  QWidget* stackLaunch = nullptr;
  QWidget* stackAnalysis = nullptr;
  QWidget* stackSetPgf = nullptr;
  QWidget* stackRepeat = nullptr;
  QWidget* stackRepeatMethod = nullptr;
  QWidget* stackRepeatSweeps = nullptr;
  QWidget* stackReplay = nullptr;
  QWidget* stackSerial = nullptr;
  QWidget* stackSetDac = nullptr;
  QWidget* stackSetOneDig = nullptr;
  QWidget* stackSetAllDig = nullptr;
  QWidget* stackSolutions = nullptr;
  QWidget* stackShowDialog = nullptr;
  QWidget* stackSweepLabel = nullptr;
  QWidget* stackSolChanger = nullptr;
  QWidget* stackTraceBuffer = nullptr;
  QWidget* stackSweep = nullptr;
  QWidget* stackValue = nullptr;
  QWidget* stackWait = nullptr;
  QWidget* stackWriteValue = nullptr;
  QWidget* stackLockIn = nullptr;
  QWidget* stackPhoto = nullptr;
  QWidget* stackSondarix = nullptr;
  QWidget* stackSqrVoltamm = nullptr;
  QWidget* stackCyclicVolt = nullptr;
  QWidget* stackImpedance = nullptr;
  QWidget* stackOpenCircuit = nullptr;

  // Page 0: nothing to edit.
  QGridLayout* gridLayout3 = nullptr;
  QSpacerItem* noParamSpacerLeft = nullptr;
  QLabel* noParamImageLabel = nullptr;
  QSpacerItem* noParamSpacerRight = nullptr;
  QLabel* NoParamLabel = nullptr;
  QSpacerItem* noParamSpacerBottom = nullptr;

  // Page 1: annotation.
  QVBoxLayout* verticalLayout4 = nullptr;
  QLineEdit* annotationText = nullptr;
  QSpacerItem* annotationSpacer = nullptr;

  // Page 2: amplifier.
  QGridLayout* gridLayout2 = nullptr;
  QCheckBox* amplifierAllowTuning = nullptr;
  QCheckBox* amplifierCSlow = nullptr;
  QCheckBox* amplifierSetRecMode = nullptr;
  QCheckBox* amplifierSetAutoFilter = nullptr;
  QCheckBox* amplifierCFast = nullptr;
  QCheckBox* amplifierSetVMemb = nullptr;
  ListBox* amplifierModeSelection = nullptr;
  ListBox* amplifierAutoFilter = nullptr;
  ListBox* amplifierAmplBoard = nullptr;
  ListBox* amplifierDoAmpl = nullptr;
  DragBox* amplifierVMemb = nullptr;
  QCheckBox* amplifierRsComp = nullptr;
  QSpacerItem* amplifierSpacer = nullptr;

  // Page 3: test-pulse properties.
  QGridLayout* gridLayout_4 = nullptr;
  ListBox* TestPulseShape = nullptr;
  QCheckBox* TestPulseAmplitudeCheck = nullptr;
  ListBox* TestPulseAmplitudeAmplifier = nullptr;
  QCheckBox* TestPulseToggleCheck = nullptr;
  DragBox* TestPulseAmplitude = nullptr;
  DragBox* TestPulseDuration = nullptr;
  QCheckBox* TestPulseDurationCheck = nullptr;
  QCheckBox* TestPulseShapeCheck = nullptr;
  ListBox* TestPulseToggleAmplifier = nullptr;
  ToggleButton* TestPulseToggle = nullptr;
  QSpacerItem* testPulseSpacer1 = nullptr;
  QSpacerItem* testPulseSpacer2 = nullptr;
  QSpacerItem* testPulseSpacer3 = nullptr;

  // Page 4: acquisition.
  QVBoxLayout* verticalLayout12 = nullptr;
  QHBoxLayout* horizontalLayout4 = nullptr;
  QLabel* acquireSequenceLabel = nullptr;
  ListBox* acquireSequence = nullptr;
  QToolButton* acquireEditButton = nullptr;
  QHBoxLayout* horizontalLayout5 = nullptr;
  QLineEdit* acquireLabelEdit = nullptr;
  QHBoxLayout* horizontalLayout6 = nullptr;
  QLabel* acquireAvgLabel = nullptr;
  QSpinBox* acquireAverages = nullptr;
  QLineEdit* acquireComment = nullptr;
  QHBoxLayout* horizontalLayout_5 = nullptr;
  QLabel* acquireBreakKeyLabel = nullptr;
  KeySeqEdit* acquireBreakKey = nullptr;
  QSpacerItem* acquireSpacer = nullptr;

  // Page 5: break.
  QVBoxLayout* verticalLayout7 = nullptr;
  QLabel* breakLabel = nullptr;
  ListBox* breakType = nullptr;
  QSpacerItem* breakSpacer = nullptr;

  // Page 6: chain.
  QVBoxLayout* verticalLayout28 = nullptr;
  QLabel* chainInfoLabel = nullptr;
  QHBoxLayout* horizontalLayout36 = nullptr;
  ListBox* chainProtocolSelection = nullptr;
  QToolButton* chainEditButton = nullptr;
  QCheckBox* chainReturnBox = nullptr;
  QSpacerItem* chainSpacer = nullptr;

  // Page 8: if.
  QVBoxLayout* verticalLayout25 = nullptr;
  QHBoxLayout* horizontalLayout29 = nullptr;
  ListBox* ifCondLeftSource = nullptr;
  ListBox* ifOperator = nullptr;
  KeySeqEdit* ifLineInput = nullptr;
  ListBox* ifCondRightSource = nullptr;
  QHBoxLayout* horizontalLayout30 = nullptr;
  ListBox* ifCondLeft = nullptr;
  QLineEdit* ifIconEdit = nullptr;
  QSpacerItem* ifRow2Spacer = nullptr;  // resized by the If step to the chosen sources
  ListBox* ifCondRight = nullptr;
  DragBox* ifNumber = nullptr;
  QHBoxLayout* horizontalLayout_9 = nullptr;
  QLabel* ifBreakBtnH = nullptr;
  QLineEdit* ifBreakEdit = nullptr;
  QHBoxLayout* horizontalLayout_10 = nullptr;
  QLabel* ifContBtnH = nullptr;
  QLineEdit* ifContEdit = nullptr;
  QHBoxLayout* horizontalLayout40 = nullptr;
  QSpacerItem* ifToleranceSpacer = nullptr;
  QLabel* ifToleranceH = nullptr;
  DragBox* ifTolerance = nullptr;
  QSpacerItem* ifSpacer = nullptr;

  // Page 13: goto.
  QVBoxLayout* verticalLayout8 = nullptr;
  QLabel* gotoLabel = nullptr;
  QLineEdit* gotoEdit = nullptr;
  QSpacerItem* gotoSpacer = nullptr;

  // Page 14: goto mark.
  QVBoxLayout* verticalLayout6 = nullptr;
  QLabel* gotoMarkLabel = nullptr;
  QLineEdit* gotoMarkEdit = nullptr;
  QSpacerItem* gotoMarkSpacer = nullptr;

  // Page 18: repeat.
  QGridLayout* repeatLayout = nullptr;
  ListBox* repeatMode = nullptr;
  QLabel* repeatRepeatsLabel = nullptr;
  QSpinBox* repeatCount = nullptr;
  QLabel* repeatDurationLabel = nullptr;
  DragBox* repeatDuration = nullptr;
  QLabel* repeatIncrementLabel = nullptr;
  DragBox* repeatIncrement = nullptr;
  QSpacerItem* repeatSpacer = nullptr;

  // Page 19: never shown, an empty box.
  QVBoxLayout* repeatMethodLayout = nullptr;

  // Page 20: repeated sweeps.
  QFormLayout* repeatSweepsLayout = nullptr;
  QLabel* repeatSwDurLabel = nullptr;
  DragBox* repeatSweepDuration = nullptr;
  QLabel* repeatSwIncrLabel = nullptr;
  DragBox* repeatSweepIncrement = nullptr;

  // Page 33: wait.
  QFormLayout* formLayout = nullptr;
  QLabel* waitTypeLabel = nullptr;
  ListBox* waitType = nullptr;
  QLabel* waitDurLabel = nullptr;
  DragBox* waitDuration = nullptr;
  QCheckBox* waitAnyKeyBox = nullptr;
  QLabel* waitKeyLabel = nullptr;
  KeySeqEdit* waitKey = nullptr;
  QLabel* waitCommentLabel = nullptr;
  QLineEdit* waitComment = nullptr;

  // Page 34: write value.
  QVBoxLayout* verticalLayout31 = nullptr;
  QGridLayout* gridLayout8 = nullptr;
  QLabel* label5 = nullptr;
  QLineEdit* writeIconTitle = nullptr;
  QLabel* label15 = nullptr;
  QLineEdit* writeIconID = nullptr;
  QHBoxLayout* horizontalLayout10 = nullptr;
  QRadioButton* writeIconText = nullptr;
  QRadioButton* writeIconValue = nullptr;
  QSpacerItem* writeIconSpacer = nullptr;
  QGridLayout* gridLayout7 = nullptr;
  QCheckBox* writeIconNotebook = nullptr;
  QCheckBox* writeIconLF = nullptr;
  QCheckBox* writeIconAlert = nullptr;
  QCheckBox* writeIconBatch = nullptr;
  QSpacerItem* writeValueSpacer = nullptr;

  // ---- event tree column ----
  QVBoxLayout* verticalLayout38 = nullptr;
  QFrame* frame_3 = nullptr;
  QVBoxLayout* verticalLayout_3 = nullptr;
  QTreeView* protocolTree = nullptr;
  QFrame* horizontalFrame = nullptr;
  QHBoxLayout* horizontalLayout_2 = nullptr;
  QToolButton* Protocol_DuplEvent = nullptr;
  QToolButton* Protocol_DelEvent = nullptr;
  QSpacerItem* eventButtonSpacer = nullptr;

  // ---- protocol pool column ----
  QVBoxLayout* verticalLayout5 = nullptr;
  QFrame* frame_2 = nullptr;
  QVBoxLayout* verticalLayout_2 = nullptr;
  QListView* protocolList = nullptr;
  QFrame* frame = nullptr;
  QHBoxLayout* horizontalLayout_3 = nullptr;
  QToolButton* Protocol_Duplicate = nullptr;
  QToolButton* Protocol_New = nullptr;
  QToolButton* Protocol_Delete = nullptr;
  QSpacerItem* poolButtonSpacer = nullptr;

  // ---- header row ----
  QLabel* protNameLabel = nullptr;
  QLabel* eventLabel2 = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QLabel* eventLabel = nullptr;
  QLabel* protLabel = nullptr;
  QSpacerItem* headerSpacer = nullptr;
  QLabel* label = nullptr;
  QLabel* lineLabel = nullptr;
  QHBoxLayout* commandLayout = nullptr;
  QLabel* commandName = nullptr;
  QSpacerItem* commandSpacer = nullptr;
  QCheckBox* Protocol_Skip = nullptr;

  // ---- command palette ----
  HCommandTree* availableCommands = nullptr;

 private:
  void setupFrame(QWidget* window);
  void setupPages0to3();
  void setupPages4to15();
  void setupPages16to30();
  void setupPages31to41();
  void setupColumns();
  void setupPalette();
  void translatePages();
  void translateColumns();
  void addPage(QWidget* page);
};
