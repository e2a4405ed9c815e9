/*
 * Splits building the editor window from labelling it: setupUi is the public way in to the
 * building helpers, retranslateUi to the text helpers, and page turns an index into a widget. The
 * helpers are private and pass their results on through the pointer fields, so one that needs a
 * parent or a layout has to run after the one that made it. Code outside the class reaches the
 * widgets through the same public fields. Three lists run in parallel and must keep one order: the
 * Page enumerators, the stack fields and the pages inside stackedWidget.
 */
#pragma once
// The protocol editor's widget tree: the tool bar, the protocol pool, the event tree, the
// command palette and the 42 parameter pages on which protocol steps are edited. The
// record holds a pointer to every widget, layout and spacer it builds; the widgets belong
// to their Qt parents. The editor builds it once on its window and keeps it; the steps
// reach their pages through it.
#include <QtCore/QtGlobal>

// Names are enough here because the record holds pointers. A source file that calls a method on
// one of these fields, or passes it as a QWidget*, has to include the header of that class: with
// the bare declaration the compiler doesn't know the base class and rejects the conversion.
class DragBox;
class HCommandTree;
class KeySeqEdit;
class ListBox;
class MultiCheck;
class QCheckBox;
class QFormLayout;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;
class QSpacerItem;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTextEdit;
class QToolButton;
class QTreeView;
class QUndoView;
class QVBoxLayout;
class QWidget;
class ToggleButton;

// No destructor is declared, so destroying this object leaves the widgets alone, while destroying
// the window deletes its widgets and leaves the fields non-null and dangling. A null check
// therefore tells whether a field was filled, not whether its widget still lives. A copy of the
// record points to the same widgets and builds no second set.
class ProtocolForm {
 public:
  // Pages of stackedWidget by index: the steps make their page current by these numbers.
  enum Page {
    // The values count up from 0: PageBreak is 5, PageChain 6, PageOpenCircuit 41. PageCount is
    // then 42, the number of pages and not a page itself, so valid indices run from 0 to 41. A
    // name inserted between PageBreak and PageChain would make PageChain 7 and raise every later
    // value by one, and the new page would have to enter stackedWidget at the same place. A name
    // added just before PageCount moves no existing page.
    PageEmpty = 0, PageAnnotation, PageAmplifier, PageTestPulseProps, PageAcquire, PageBreak,
    PageChain, PageCommand, PageIf, PageDigFilter, PageSetOsci, PageExport, PageFile, PageGoto,
    PageGotoMark, PageLaunch, PageAnalysis, PageSetPgf, PageRepeat, PageRepeatMethod,
    PageRepeatSweeps, PageReplay, PageSerial, PageSetDac, PageSetOneDig, PageSetAllDig,
    PageSolutions, PageShowDialog, PageSweepLabel, PageSolChanger, PageTraceBuffer, PageSweep,
    PageValue, PageWait, PageWriteValue, PageLockIn, PagePhoto, PageSondarix, PageSqrVoltamm,
    PageCyclicVolt, PageImpedance, PageOpenCircuit, PageCount
  };

  // Has to run before a field is used, since they all start as null. Each field has room for one
  // pointer, so building a second tree would lose the pointers to the first one, whose widgets
  // would live on under their parents.
  void setupUi(QWidget* window);
  // Kept apart from setupUi so that the texts can be set again on a finished window, for instance
  // after a Qt LanguageChange event. The widgets must exist by then.
  void retranslateUi(QWidget* window);
  // Takes a Page value, so page(PageWait) asks for index 33. The const covers the pointers in the
  // record, not the widgets behind them: the caller gets a widget it may change.
  QWidget* page(int index) const;

  // ---- frame ----
  QVBoxLayout* mainLayout = nullptr;
  QWidget* mainWidget = nullptr;
  QGridLayout* mainLayout2 = nullptr;
  QTabWidget* tweaksTabs = nullptr;
  QWidget* UndoStackPage = nullptr;
  // Some layout names differ only by an underscore: gridLayout_3 belongs to the undo page but
  // gridLayout3 to page 0, gridLayout_2 to the frame but gridLayout2 to the amplifier page,
  // gridLayout_4 to the test-pulse page but gridLayout4 to the file page. The types are the same,
  // so the compiler accepts a mix-up.
  QGridLayout* gridLayout_3 = nullptr;
  // A QUndoView stays empty until a stack or group is set on it. Clicking an entry moves the stack
  // to that state, so commands can be undone and redone from here as well as by the tool buttons.
  QUndoView* undoView = nullptr;
  // A spacer is neither a widget nor a QObject. It has no parent and cannot be hidden or looked up
  // by object name; the layout that holds it deletes it. After removeItem the caller owns it and
  // has to delete it.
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
  // A QStackedWidget numbers its pages in the order they are added and makes the first one
  // current, which is why the empty page comes first. The other pages are hidden but alive and
  // keep their field values. For a widget on a page that isn't current, isVisible returns false
  // even if the widget was never hidden itself; isHidden gives the widget's own state.
  QStackedWidget* stackedWidget = nullptr;

  // ---- pages, in index order ----
  QWidget* stackEmpty = nullptr;
  // Each page can be reached by field or by number, and the two must agree: stackAnnotation has to
  // be widget 1 of stackedWidget. The types don't enforce this, so a page added out of turn still
  // compiles and a step then brings up another step's fields.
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
  // Holds index 19. Without it PageRepeatSweeps would drop from 20 to 19 and each later page would
  // move down by one.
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
  // This page and the next three take indices 35 to 38, ahead of PageCyclicVolt at 39. Taking the
  // four out of the stack without changing the enumeration would put the cyclic voltammetry page
  // at 35, while its step still asks for 39.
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
  // The names here are close but the types differ: TestPulseAmplitude is the number field,
  // TestPulseAmplitudeCheck a check box and TestPulseAmplitudeAmplifier a list. In the same way
  // TestPulseToggle is a ToggleButton and TestPulseToggleCheck a QCheckBox.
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
  // A QSpinBox starts with the range 0 to 99 and clamps what is set on it. Unless the range is
  // widened first, setValue(150) leaves 99 in the box, and reading it back would change the stored
  // number. The same holds for the other spin boxes in this record.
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

  // Page 7: macro command.
  QVBoxLayout* verticalLayout = nullptr;
  QLineEdit* macroEdit = nullptr;
  QTextEdit* macroHint = nullptr;
  QSpacerItem* macroSpacer = nullptr;

  // Page 8: if.
  QVBoxLayout* verticalLayout25 = nullptr;
  QHBoxLayout* horizontalLayout29 = nullptr;
  ListBox* ifCondLeftSource = nullptr;
  ListBox* ifOperator = nullptr;
  // A KeySeqEdit in spite of its name, so it can't be handled as a QLineEdit like ifIconEdit in
  // the row below.
  KeySeqEdit* ifLineInput = nullptr;
  ListBox* ifCondRightSource = nullptr;
  QHBoxLayout* horizontalLayout30 = nullptr;
  ListBox* ifCondLeft = nullptr;
  QLineEdit* ifIconEdit = nullptr;
  // Hidden widgets give up their place in a row, but a spacer has no hidden state, so its size is
  // changed instead. After changeSize the layout has to be invalidated, or the row keeps its old
  // geometry.
  QSpacerItem* ifRow2Spacer = nullptr;  // resized by the If step to the chosen sources
  ListBox* ifCondRight = nullptr;
  DragBox* ifNumber = nullptr;
  QHBoxLayout* horizontalLayout_9 = nullptr;
  // This and ifContBtnH are labels, not buttons: they have no clicked signal. The user's input is
  // in ifBreakEdit and ifContEdit.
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

  // Page 9: digital filters. The two frames are filled by the editor with one check box and
  // one number field per trace and per trace buffer.
  QVBoxLayout* verticalLayout24 = nullptr;
  QLabel* digFilterInfoLabel = nullptr;
  // The boxes placed in this frame have no fields in this record. Whoever fills it has to keep
  // their pointers and set their texts, as nothing here can name them.
  QFrame* digFilterFrame = nullptr;
  QSpacerItem* digFilterGap = nullptr;
  QFrame* digFilterBuffFrame = nullptr;
  QSpacerItem* digFilterSpacer = nullptr;

  // Page 10: display properties. osciTraces is filled by the editor, one box per trace.
  QVBoxLayout* verticalLayout13 = nullptr;
  QCheckBox* osciWipeOsci = nullptr;
  QCheckBox* osciWipeAnalysis = nullptr;
  QCheckBox* osciResetTimer = nullptr;
  ListBox* osciOverlaySeries = nullptr;
  ListBox* osciOverlaySweeps = nullptr;
  ListBox* osciSubtractLeaks = nullptr;
  ListBox* osciShowLeaks = nullptr;
  ListBox* osciSubtractZero = nullptr;
  QCheckBox* osciShowTraces = nullptr;
  QHBoxLayout* horizontalLayout42 = nullptr;
  // This is the frame around the per-trace boxes; osciShowTraces above is a single check box that
  // belongs to the page itself.
  QFrame* osciTraces = nullptr;
  QSpacerItem* osciTracesSpacer = nullptr;
  QSpacerItem* osciSpacer = nullptr;

  // Page 11: export.
  QVBoxLayout* verticalLayout23 = nullptr;
  QLabel* label2 = nullptr;
  QLineEdit* exportFileName = nullptr;
  QLabel* label3 = nullptr;
  QLineEdit* exportTarget = nullptr;
  QCheckBox* exportOverWrite = nullptr;
  QCheckBox* exportFullSweep = nullptr;
  QSpacerItem* exportSpacer = nullptr;

  // Page 12: file operation.
  QVBoxLayout* verticalLayout19 = nullptr;
  QHBoxLayout* horizontalLayout19 = nullptr;
  // Radio buttons with the same parent widget exclude each other by default. The page has three
  // independent sets, declared after groupBox, groupBox2 and frame2, so moving a button to another
  // parent changes which buttons switch each other off.
  QGroupBox* groupBox = nullptr;
  QVBoxLayout* verticalLayout17 = nullptr;
  QRadioButton* fileStoreKeep = nullptr;
  QRadioButton* fileStoreOn = nullptr;
  QRadioButton* fileStoreOff = nullptr;
  QGroupBox* groupBox2 = nullptr;
  QVBoxLayout* verticalLayout18 = nullptr;
  QRadioButton* fileSaveStopKeep = nullptr;
  QRadioButton* fileSaveStopOn = nullptr;
  QRadioButton* fileSaveStopOff = nullptr;
  QCheckBox* fileStatus = nullptr;
  QCheckBox* fileClose = nullptr;
  QCheckBox* fileNew = nullptr;
  QFrame* frame2 = nullptr;
  QGridLayout* gridLayout4 = nullptr;
  // A check box, so it takes no part in the exclusion between fileGroup and fileExperiment. A
  // checked radio button tells which of the two is picked, not whether this box is on.
  QCheckBox* fileNewGroup = nullptr;
  QRadioButton* fileGroup = nullptr;
  QRadioButton* fileExperiment = nullptr;
  QSpacerItem* fileGroupSpacer = nullptr;
  QLineEdit* fileLabel = nullptr;
  QSpacerItem* fileSpacer = nullptr;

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

  // Page 15: launch.
  QVBoxLayout* verticalLayout9 = nullptr;
  // The numbers in such label names are not page numbers: label2 and label3 are on page 11,
  // label11 and label12 on page 15, label9 and label10 on page 25. The plain label is in the
  // header row.
  QLabel* label11 = nullptr;
  QHBoxLayout* horizontalLayout7 = nullptr;
  QLineEdit* launchApplicationEdit = nullptr;
  QToolButton* launchFindFileButton = nullptr;
  QLabel* label12 = nullptr;
  QLineEdit* launchArgumentsEdit = nullptr;
  QSpacerItem* launchSpacer = nullptr;

  // Page 16: analysis.
  QVBoxLayout* analysisLayout = nullptr;
  ListBox* analysisUsage = nullptr;
  QHBoxLayout* analysisMethodRow = nullptr;
  QLabel* analysisNameLabel = nullptr;
  ListBox* analysisMethod = nullptr;
  QToolButton* analysisEdit = nullptr;
  QHBoxLayout* analysisWipeRow = nullptr;
  ListBox* analysisWipe = nullptr;
  QSpacerItem* analysisWipeSpacer = nullptr;
  // A frame is a widget, so hiding or disabling it takes all its children along in one call. A
  // layout such as analysisGraphLayout can't be hidden.
  QFrame* verticalFrame = nullptr;
  QVBoxLayout* analysisGraphLayout = nullptr;
  QCheckBox* analysisSetGraphPos = nullptr;
  QLabel* analysisLabelGraph1 = nullptr;
  MultiCheck* analysisGraphWin1 = nullptr;
  QLabel* analysisLabelGraph2 = nullptr;
  MultiCheck* analysisGraphWin2 = nullptr;
  QSpacerItem* analysisSpacer = nullptr;

  // Page 17: stimulus-template parameter.
  QVBoxLayout* setPgfLayout = nullptr;
  QHBoxLayout* setPgfRow = nullptr;
  ListBox* pgfParam = nullptr;
  ListBox* pgfParamOperator = nullptr;
  ListBox* pgfParamValue = nullptr;
  DragBox* pgfParamNumber = nullptr;
  QSpacerItem* setPgfSpacer = nullptr;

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

  // Page 21: replay.
  QVBoxLayout* replayLayout = nullptr;
  QHBoxLayout* replayModeRow = nullptr;
  // When the choice switches between two exclusive radio buttons, both emit toggled, one with
  // false and one with true. A slot connected to both runs twice per switch, so it should act on
  // the true case or be connected to one button only.
  QRadioButton* replayReplayRadio = nullptr;
  QRadioButton* replaySelectRadio = nullptr;
  QSpacerItem* replayModeSpacer = nullptr;
  QHBoxLayout* replayTargetRow = nullptr;
  ListBox* replayCombo = nullptr;
  ListBox* replayTarget = nullptr;
  QCheckBox* replayMarkedOnly = nullptr;
  QCheckBox* replayWipeOsci = nullptr;
  QCheckBox* replayWipeAnalysis = nullptr;
  QSpacerItem* replaySpacer = nullptr;

  // Page 22: serial command, read by nothing.
  QVBoxLayout* serialLayout = nullptr;
  QLineEdit* serialCommandEdit = nullptr;
  QSpacerItem* serialSpacer = nullptr;

  // Page 23: DA output.
  QFormLayout* setDacLayout = nullptr;
  QLabel* setDALabel = nullptr;
  // Several names on this page and the next two read like setter functions but are data members:
  // setDAC is a list, setDAVoltage a number field and setDigState a check box.
  ListBox* setDAC = nullptr;
  QLabel* setDaVoltageLabel = nullptr;
  DragBox* setDAVoltage = nullptr;

  // Page 24: one digital output line.
  QVBoxLayout* setOneDigLayout = nullptr;
  QHBoxLayout* setOneDigRow = nullptr;
  ListBox* setDigOutput = nullptr;
  QSpacerItem* setDigGap = nullptr;
  QCheckBox* setDigState = nullptr;
  QSpacerItem* setDigRowSpacer = nullptr;
  QSpacerItem* setOneDigSpacer = nullptr;

  // Page 25: digital output word.
  QVBoxLayout* setAllDigLayout = nullptr;
  QHBoxLayout* setAllDigWordRow = nullptr;
  QLabel* label10 = nullptr;
  DragBox* setAllDigWord = nullptr;
  QSpacerItem* setAllDigWordSpacer = nullptr;
  QLabel* label9 = nullptr;
  MultiCheck* setAllDigMulticheck = nullptr;
  QHBoxLayout* setAllDigButtonRow = nullptr;
  // These two are the only QPushButtons in the record; the other push-style buttons are
  // QToolButtons or a ToggleButton. Inside a QDialog a QPushButton is auto-default, so the Enter
  // key can trigger it, which doesn't happen with a QToolButton.
  QPushButton* setAllDigClear = nullptr;
  QPushButton* setAllDigOnes = nullptr;
  QSpacerItem* setAllDigButtonSpacer = nullptr;
  QSpacerItem* setAllDigSpacer = nullptr;

  // Page 26: solutions.
  QVBoxLayout* solutionsLayout = nullptr;
  QCheckBox* solutionSetExt = nullptr;
  ListBox* solutionExtIndex = nullptr;
  QCheckBox* solutionSetInt = nullptr;
  ListBox* solutionIntIndex = nullptr;
  QSpacerItem* solutionGap = nullptr;
  ListBox* solutionAmplIndex = nullptr;
  QSpacerItem* solutionsSpacer = nullptr;

  // Page 27: show or hide a window.
  QVBoxLayout* showDialogLayout = nullptr;
  QRadioButton* showDialog_Show = nullptr;
  QRadioButton* showDialog_Hide = nullptr;
  ListBox* showDialog_List = nullptr;
  QSpacerItem* showDialogSpacer = nullptr;

  // Page 28: sweep label.
  QVBoxLayout* sweepLabelLayout = nullptr;
  // A line edit that holds input, although its name ends in Label. It is a different widget from
  // sweepLabelEdit, which sits on page 31.
  QLineEdit* sweepLabelLabel = nullptr;
  ListBox* sweepLabelTarget = nullptr;
  QSpacerItem* sweepLabelSpacer = nullptr;

  // Page 29: solution changer.
  QVBoxLayout* solChangerLayout = nullptr;
  // Belongs to the solution changer page and is separate from solutionExtIndex and
  // solutionIntIndex on page 26.
  ListBox* solutionIndex = nullptr;
  QSpacerItem* solChangerSpacer = nullptr;

  // Page 30: trace buffer.
  QVBoxLayout* traceBufferLayout = nullptr;
  QCheckBox* bufferClearBuffer = nullptr;
  QGridLayout* bufferGrid = nullptr;
  QLabel* label4 = nullptr;
  QSpacerItem* bufferLabelSpacer = nullptr;
  QLabel* label6 = nullptr;
  ListBox* bufferSource = nullptr;
  ListBox* bufferOperation = nullptr;
  ListBox* bufferTarget = nullptr;
  QHBoxLayout* bufferOperationRow = nullptr;
  ListBox* bufferOperation2 = nullptr;
  ListBox* bufferReplace = nullptr;
  // This part and the equation part each have a frame of their own, so either can be shown or
  // hidden as a whole. The widgets in bufferOperationRow have only a layout around them and must
  // be shown or hidden one by one.
  QFrame* bufferFacOffsetFrame = nullptr;
  QHBoxLayout* bufferFacOffsetLayout = nullptr;
  QLabel* bufferLabelFactor = nullptr;
  DragBox* bufferScaleFactor = nullptr;
  QLabel* bufferLabelOffset = nullptr;
  DragBox* bufferScaleOffset = nullptr;
  QSpacerItem* bufferFacOffsetSpacer = nullptr;
  QFrame* bufferEqFrame = nullptr;
  QHBoxLayout* bufferEqRow = nullptr;
  QLineEdit* bufferEquation = nullptr;
  QToolButton* bufferEquationEdit = nullptr;
  QCheckBox* bufferUpdateDisplay = nullptr;
  QCheckBox* bufferUpdateAnalysis = nullptr;
  QSpacerItem* traceBufferSpacer = nullptr;

  // Page 31: a second acquisition page that no step shows.
  QVBoxLayout* verticalLayout16 = nullptr;
  QHBoxLayout* horizontalLayout18 = nullptr;
  // The fields of this page resemble those of page 4, but they are separate widgets: a change in
  // sweepSequence or sweepAverages doesn't reach acquireSequence or acquireAverages unless code
  // copies it.
  QLabel* sweepSeqLabel = nullptr;
  ListBox* sweepSequence = nullptr;
  QToolButton* toolButton2 = nullptr;
  QHBoxLayout* horizontalLayout17 = nullptr;
  QLineEdit* sweepLabelEdit = nullptr;
  QHBoxLayout* horizontalLayout15 = nullptr;
  QLabel* sweepAvgLabellabel = nullptr;
  QSpinBox* sweepAverages = nullptr;
  QHBoxLayout* horizontalLayout16 = nullptr;
  QLineEdit* sweepCommentEdit = nullptr;
  QSpacerItem* sweepSpacer = nullptr;

  // Page 32: set value.
  QVBoxLayout* verticalLayout30 = nullptr;
  QHBoxLayout* horizontalLayout38 = nullptr;
  ListBox* valueTarget = nullptr;
  ListBox* valueOperation1 = nullptr;
  DragBox* valueSourceNumber = nullptr;
  ListBox* valueSourceParam = nullptr;
  ListBox* valueSourceValue = nullptr;
  ListBox* valueSourceAnal = nullptr;
  QLineEdit* valueSourceItem = nullptr;
  QWidget* valueEqLayout = nullptr;  // a widget, so that the equation row hides as one
  QHBoxLayout* horizontalLayout_4 = nullptr;
  // To hide the equation source, hide valueEqLayout. Hiding only this line edit would leave the
  // valueEditEq button standing alone in the row.
  QLineEdit* valueSourceEq = nullptr;
  QToolButton* valueEditEq = nullptr;
  QLineEdit* valueSourceInput = nullptr;
  QHBoxLayout* horizontalLayout39 = nullptr;
  ListBox* valueOperation2 = nullptr;
  QSpacerItem* valueOperation2Spacer = nullptr;
  QLineEdit* valueItem = nullptr;
  QSpacerItem* valueSpacer = nullptr;

  // Page 33: wait.
  QFormLayout* formLayout = nullptr;
  QLabel* waitTypeLabel = nullptr;
  ListBox* waitType = nullptr;
  // In a form layout the label and its field are two widgets. Hiding waitDuration alone leaves
  // this label in its row, so the pair has to be shown and hidden together.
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

  // Page 35: lock-in Y ranges, shown by no step.
  QVBoxLayout* verticalLayout35 = nullptr;
  QFormLayout* formLayout6 = nullptr;
  // The numbering of these generic names runs across pages: checkBox5 to checkBox7 are here,
  // checkBox8 to checkBox13 on page 36. The number says nothing about the page or the row.
  QCheckBox* checkBox5 = nullptr;
  DragBox* lockIn_CmYrange = nullptr;
  QCheckBox* checkBox6 = nullptr;
  DragBox* lockIn_GmYrange = nullptr;
  QCheckBox* checkBox7 = nullptr;
  DragBox* lockIn_GsYrange = nullptr;
  QLabel* label7 = nullptr;
  ListBox* comboBox2 = nullptr;

  // Page 36: photometry light source, shown by no step.
  QGridLayout* gridLayout6 = nullptr;
  QFormLayout* formLayout7 = nullptr;
  QCheckBox* checkBox8 = nullptr;
  QSpinBox* spinBox4 = nullptr;
  QCheckBox* checkBox9 = nullptr;
  QCheckBox* checkBox10 = nullptr;
  QSpinBox* spinBox5 = nullptr;
  QCheckBox* checkBox11 = nullptr;
  QSpinBox* spinBox6 = nullptr;
  QCheckBox* checkBox12 = nullptr;
  QCheckBox* checkBox13 = nullptr;
  QSpacerItem* photoRowSpacer = nullptr;
  QSpacerItem* photoSpacer = nullptr;

  // Page 37: scanning-system positions, shown by no step.
  QGridLayout* gridLayout14 = nullptr;
  QGridLayout* sdxLayout = nullptr;
  DragBox* sdxXPos = nullptr;
  QCheckBox* sdxSetX = nullptr;
  DragBox* sdxYPos = nullptr;
  QCheckBox* sdxSetY = nullptr;
  ListBox* sdxPosType = nullptr;
  QCheckBox* sdxSetZ = nullptr;
  QCheckBox* sdxSetPiezo = nullptr;
  DragBox* sdxZPos = nullptr;
  DragBox* sdxPiezoPos = nullptr;
  ListBox* sdxScanType = nullptr;
  QSpacerItem* sdxRowSpacer = nullptr;
  QSpacerItem* sdxSpacer = nullptr;

  // Page 38: square-wave voltammetry, shown by no step.
  QVBoxLayout* verticalLayout34 = nullptr;
  QGridLayout* sqrParamGridLayout = nullptr;
  QLabel* sqrRateLabel = nullptr;
  QLabel* sqrStartLabel = nullptr;
  DragBox* sqrStartPot = nullptr;
  QLabel* sqrEndLabel = nullptr;
  DragBox* sqrEndPot = nullptr;
  QLabel* sqrAmplLabel = nullptr;
  DragBox* sqrAmplitude = nullptr;
  QLabel* sqrTauLabel = nullptr;
  DragBox* sqrTau = nullptr;
  QLabel* sqrIncrLabel = nullptr;
  QLabel* sqrFreqLabel = nullptr;
  DragBox* sqrScanRate = nullptr;
  DragBox* sqrFrequency = nullptr;
  DragBox* sqrIncrement = nullptr;
  QCheckBox* sqrKeepAtEnd = nullptr;
  QCheckBox* sqrRelToVMemb = nullptr;
  QHBoxLayout* sqrCursorBoundsLayout = nullptr;
  QLabel* sqrCursorLabel1 = nullptr;
  // Easy to confuse with sqrCursorFrom further down: sqrCurrFrom and sqrCurrTo are spin boxes with
  // whole numbers, sqrCursorFrom and sqrCursorTo are DragBox fields. The labels sqrCursorLabel1
  // and sqrCursor1Label are two objects as well.
  QSpinBox* sqrCurrFrom = nullptr;
  QLabel* sqrCursorLabel2 = nullptr;
  QSpinBox* sqrCurrTo = nullptr;
  QSpacerItem* sqrCursorBoundsSpacer = nullptr;
  QGridLayout* sqrTracesLayout = nullptr;
  QCheckBox* sqrTrImon = nullptr;
  QCheckBox* sqrTrCurrForward = nullptr;
  QCheckBox* sqrTrCurrDiff = nullptr;
  QCheckBox* sqrTrVmon = nullptr;
  QCheckBox* sqrTrCurrReverse = nullptr;
  QCheckBox* sqrTrVMean = nullptr;
  QLabel* sqrTracesLabel = nullptr;
  QHBoxLayout* sqrcyclesLayout = nullptr;
  QLabel* sqrCyclesLabel = nullptr;
  QSpinBox* sqrCycles = nullptr;
  QSpacerItem* sqrCyclesSpacer = nullptr;
  QCheckBox* sqrAlternate = nullptr;
  ListBox* sqrPeak = nullptr;
  QHBoxLayout* sqrCursorsLayout = nullptr;
  QLabel* sqrCursor1Label = nullptr;
  DragBox* sqrCursorFrom = nullptr;
  DragBox* sqrCursorTo = nullptr;
  QFrame* sqrLengthFrame = nullptr;
  QHBoxLayout* horizontalLayout26 = nullptr;
  QLabel* sqrTotLengthLabel = nullptr;
  // A QLabel, so it displays a text and takes no typing. sqrTotLengthLabel has the same type;
  // swapping the two in code compiles and puts the text in the wrong place. The pairs on pages 39
  // and 40 are alike in this.
  QLabel* sqrTotalLength = nullptr;
  QSpacerItem* sqrSpacer = nullptr;

  // Page 39: cyclic voltammetry.
  QVBoxLayout* verticalLayout32 = nullptr;
  QHBoxLayout* horizontalLayout_7 = nullptr;
  QLabel* cvStartEndLabel = nullptr;
  DragBox* cvStartEndPot = nullptr;
  QSpacerItem* cvStartEndGap = nullptr;
  QCheckBox* cvUseVmembrane = nullptr;
  QCheckBox* cvKeepEnd = nullptr;
  QCheckBox* cvAutoRanging = nullptr;
  QGridLayout* cvScanParamLayout = nullptr;
  DragBox* cvRevPot2Inc = nullptr;
  QLabel* cvRevPot2IncLabel = nullptr;
  DragBox* cvRevPot1Inc = nullptr;
  DragBox* cvRevPot1 = nullptr;
  QCheckBox* cvEndCycle = nullptr;
  DragBox* cvScanRate = nullptr;
  QLabel* cvRevPot1Label = nullptr;
  QLabel* cvRevPot2Label = nullptr;
  DragBox* cvRevPot2 = nullptr;
  QLabel* cvScanRateLabel = nullptr;
  QLabel* cvCyclesLabel = nullptr;
  // A DragBox, whereas the square-wave page has a QSpinBox for sqrCycles, so code written for one
  // count doesn't carry over to the other.
  DragBox* cvCycles = nullptr;
  QLabel* cvRevPot1IncLabel = nullptr;
  DragBox* cvScanRateInc = nullptr;
  QLabel* cvScanRateIncLabel = nullptr;
  QGridLayout* cvgridLayout = nullptr;
  DragBox* cvAnodPeakMin = nullptr;
  QLabel* cvAnodPeakLabel = nullptr;
  QLabel* cvAnodPeak2Label = nullptr;
  DragBox* cvCathPeakMin = nullptr;
  DragBox* cvAnodPeakMax = nullptr;
  QLabel* cvCathPeak2Label = nullptr;
  QLabel* cvCathPeakLabel = nullptr;
  DragBox* cvCathPeakMax = nullptr;
  QGridLayout* cvBaselineLayout = nullptr;
  QLabel* cvBaselineLabel = nullptr;
  // Exclusion goes by parent widget, not by layout: cvBaselineLayout doesn't make a group of its
  // own. These are the only two radio buttons on the page; a further pair under the same parent
  // would join them in one set unless it got its own container or button group.
  QRadioButton* cvBaselineZero = nullptr;
  QRadioButton* cvBaselineCursor = nullptr;
  QFrame* cvTotalLengthFrame = nullptr;
  QHBoxLayout* horizontalLayout11 = nullptr;
  QLabel* cvTotalLengthLabel = nullptr;
  QSpacerItem* cvTotalLengthSpacer = nullptr;
  QLabel* cvTotalLength = nullptr;
  QSpacerItem* cvSpacer = nullptr;

  // Page 40: impedance spectroscopy, shown by no step.
  QVBoxLayout* verticalLayout33 = nullptr;
  QFormLayout* eisFormLayout = nullptr;
  QLabel* eisStartFreqLabel = nullptr;
  DragBox* eisStartFrequency = nullptr;
  QLabel* eisendFreqLabel = nullptr;
  DragBox* eisEndFrequency = nullptr;
  QLabel* eisFreqPerDecLabel = nullptr;
  ListBox* eisFreqSelection = nullptr;
  QLabel* eissineAmpLabel = nullptr;
  QLabel* eisMinCycleCountLabel = nullptr;
  DragBox* eisSineAmplitude = nullptr;
  QLabel* eisCycleSkipLabel = nullptr;
  QSpinBox* eisMinCycleCount = nullptr;
  QSpinBox* eisSkipCycles = nullptr;
  QCheckBox* eisAutoRanging = nullptr;
  QFrame* eisTotLengthFrame = nullptr;
  QHBoxLayout* horizontalLayout12 = nullptr;
  QLabel* eisTotLengthLabel = nullptr;
  QLabel* eisTotalLength = nullptr;
  QSpacerItem* eisSpacer = nullptr;

  // Page 41: open-circuit potential, shown by no step.
  QVBoxLayout* verticalLayout3 = nullptr;
  QHBoxLayout* ocphLayout = nullptr;
  QLabel* ocpDurLabel = nullptr;
  DragBox* ocpDuration = nullptr;
  QSpacerItem* ocpGap = nullptr;
  QCheckBox* ocpsetOCP = nullptr;
  QSpacerItem* ocpSpacer = nullptr;

  // ---- event tree column ----
  QVBoxLayout* verticalLayout38 = nullptr;
  QFrame* frame_3 = nullptr;
  QVBoxLayout* verticalLayout_3 = nullptr;
  // A QTreeView shows what its model supplies and doesn't own that model, which must be kept alive
  // elsewhere. setModel also installs a new selection model, so connections to selectionModel()
  // have to be made after it and made again if the model is replaced.
  QTreeView* protocolTree = nullptr;
  QFrame* horizontalFrame = nullptr;
  QHBoxLayout* horizontalLayout_2 = nullptr;
  QToolButton* Protocol_DuplEvent = nullptr;
  QToolButton* Protocol_DelEvent = nullptr;
  QSpacerItem* eventButtonSpacer = nullptr;

  // ---- protocol pool column ----
  QVBoxLayout* verticalLayout5 = nullptr;
  // Frame names are close too: frame_2 and frame are in this column, frame_3 is in the event tree
  // column and frame2 is on the file page.
  QFrame* frame_2 = nullptr;
  QVBoxLayout* verticalLayout_2 = nullptr;
  // With no current entry, currentIndex() is invalid and its row is -1, so the row must be checked
  // before it is used to pick a protocol.
  QListView* protocolList = nullptr;
  QFrame* frame = nullptr;
  QHBoxLayout* horizontalLayout_3 = nullptr;
  // Protocol_Duplicate and Protocol_Delete stand under the pool list, Protocol_DuplEvent and
  // Protocol_DelEvent under the event tree. All four are QToolButtons, so connecting the wrong one
  // goes unnoticed by the compiler.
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
  // A check box emits toggled also when code changes its state through setChecked, but clicked
  // only for the user's action or a click() call. That matters when the box is set to match a
  // newly selected step: a slot on toggled would run then as well.
  QCheckBox* Protocol_Skip = nullptr;

  // ---- command palette ----
  HCommandTree* availableCommands = nullptr;

 private:
  // Apart from addPage, this is the only helper that receives a widget. The others have to find
  // their parents in the fields, so stackedWidget must be filled before the first page is added to
  // it.
  void setupFrame(QWidget* window);
  // The ranges in these four names cover the whole stack without a gap: 4, 12, 15 and 11 pages
  // make 42. They have to add their pages in ascending order, since a page added early shifts
  // those that follow.
  void setupPages0to3();
  void setupPages4to15();
  void setupPages16to30();
  void setupPages31to41();
  // The helpers named for one page take no index, and their order of declaration says nothing
  // about where a page lands. The order of adding decides: the digital filter page has to come
  // tenth to get index 9.
  void setupCommandPage();
  void setupDigFilterPage();
  void setupSetOsciPage();
  void setupExportPage();
  void setupFilePage();
  void setupLaunchPage();
  void setupAnalysisPage();
  void setupSetPgfPage();
  void setupReplayPage();
  void setupOutputPages();
  void setupSolutionPages();
  void setupSweepLabelPage();
  void setupSolChangerPage();
  void setupTraceBufferPage();
  void setupValuePage();
  // A new caption needs its text set in the text pass too. A text set only while building would
  // stay in the old language when retranslateUi runs again.
  void translateDataPages();
  void translateValuePages();
  void setupSweepPage();
  void setupLockInPage();
  void setupPhotoPage();
  void setupSondarixPage();
  void setupSqrVoltammPage();
  void setupCyclicVoltPage();
  void setupImpedancePage();
  void setupOpenCircuitPage();
  void translateMethodPages();
  void setupColumns();
  void setupPalette();
  void translatePages();
  void translateColumns();
  // Takes no index, so the position of a page can follow only from the order of the calls.
  void addPage(QWidget* page);
};
