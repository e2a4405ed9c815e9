// The protocol editor pages that work on data and the display: macro command (7), digital
// filters (9), display properties (10), export (11), file operation (12), launch (15),
// analysis (16), replay (21), sweep label (28) and trace buffer (30).
//
// Steps store each value under the object name of the widget that edits it, and several list
// texts are themselves the stored values: names and texts here are part of the protocol file.
#include "protocol/ProtocolForm.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "protocol/ProtocolFormBuild.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace ProtocolFormBuild;

namespace {

// The edit gets a clear button, which Qt shows only while there is text in it. The caller still
// has to put the edit into a layout: the parent makes it a child and owns it, but gives it no
// position.
QLineEdit* ClearableEdit(QWidget* parent, const char* name) {
  QLineEdit* e = Make<QLineEdit>(parent, name);
  e->setClearButtonEnabled(true);
  return e;
}

// A store-data style choice: three radio buttons in a titled box, the first one checked.
QGroupBox* ChoiceBox(QWidget* parent, const char* name, const char* layoutName, QVBoxLayout** layout,
                     QRadioButton** keep, const char* keepName, QRadioButton** on, const char* onName,
                     QRadioButton** off, const char* offName) {
  // The box is returned while its layout and three buttons go out through the pointer arguments.
  // All four are written and then dereferenced, so none of them may be null. The buttons are made
  // as children of the box, because Qt excludes radio buttons from one another by shared parent.
  // The titles stay empty until translateDataPages.
  QGroupBox* box = Make<QGroupBox>(parent, name);
  *layout = NamedLayout<QVBoxLayout>(box, layoutName);
  (*layout)->setSpacing(2);
  (*layout)->setContentsMargins(3, 3, 3, 3);
  *keep = Make<QRadioButton>(box, keepName);
  (*keep)->setChecked(true);
  (*layout)->addWidget(*keep);
  *on = Make<QRadioButton>(box, onName);
  (*layout)->addWidget(*on);
  *off = Make<QRadioButton>(box, offName);
  (*layout)->addWidget(*off);
  // The box is not in any layout yet; the caller adds it to its own row.
  return box;
}

}  // namespace

// Builds the page for a typed command: a one-line edit, a fixed-height text below it and a closing
// spacer. The members set here are used without a null check in translateDataPages, so this method
// has to run first. The same holds for the other setup methods in this file.
void ProtocolForm::setupCommandPage() {
  stackCommand = NewPage("stackCommand");
  verticalLayout = NamedLayout<QVBoxLayout>(stackCommand, "verticalLayout");
  macroEdit = ClearableEdit(stackCommand, "macroEdit");
  verticalLayout->addWidget(macroEdit);
  // The hint is written by the step while the command is typed; the user only reads it.
  macroHint = Make<QTextEdit>(stackCommand, "macroHint");
  // Minimum and maximum height are both 100, which fixes the height. The width stays free between
  // 0 and kMax, so the hint still follows the width of the page.
  macroHint->setMinimumSize(0, 100);
  macroHint->setMaximumSize(kMax, 100);
  macroHint->setAcceptDrops(false);
  macroHint->setFrameShape(QFrame::NoFrame);
  macroHint->setReadOnly(true);
  // This has to come after setReadOnly(true), which sets the interaction flags itself and leaves
  // text selectable by mouse. In the opposite order the user could select text in the hint again.
  macroHint->setTextInteractionFlags(Qt::NoTextInteraction);
  verticalLayout->addWidget(macroHint);
  macroSpacer = BottomSpacer();
  // The layout takes ownership of the spacer. The member is only a second pointer to it and must
  // not be deleted separately.
  verticalLayout->addItem(macroSpacer);
  addPage(stackCommand);
}

// Lays out a wrapped info line and two borderless frames, one above the other. Neither frame gets
// children or a layout here, so they take up next to no room until something is put into them.
void ProtocolForm::setupDigFilterPage() {
  stackDigFilter = NewPage("stackDigFilter");
  verticalLayout24 = NamedLayout<QVBoxLayout>(stackDigFilter, "verticalLayout24");
  digFilterInfoLabel = Make<QLabel>(stackDigFilter, "digFilterInfoLabel");
  digFilterInfoLabel->setWordWrap(true);
  verticalLayout24->addWidget(digFilterInfoLabel);
  digFilterFrame = Make<QFrame>(stackDigFilter, "digFilterFrame");
  digFilterFrame->setFrameShape(QFrame::NoFrame);
  digFilterFrame->setFrameShadow(QFrame::Plain);
  verticalLayout24->addWidget(digFilterFrame);
  // The Fixed vertical policy keeps this gap at 10 pixels. The spacer at the end of the page
  // expands instead and takes the spare height, so the two frames stay close together at the top.
  digFilterGap = new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
  verticalLayout24->addItem(digFilterGap);
  digFilterBuffFrame = Make<QFrame>(stackDigFilter, "digFilterBuffFrame");
  digFilterBuffFrame->setFrameShape(QFrame::NoFrame);
  digFilterBuffFrame->setFrameShadow(QFrame::Plain);
  verticalLayout24->addWidget(digFilterBuffFrame);
  digFilterSpacer = BottomSpacer();
  verticalLayout24->addItem(digFilterSpacer);
  addPage(stackDigFilter);
}

// Builds the display page from top to bottom in the order of the calls: plain check boxes for
// one-time actions, five lists with three states, then the trace choice. Moving a call moves the
// row on the page.
void ProtocolForm::setupSetOsciPage() {
  stackSetOsci = NewPage("stackSetOsci");
  verticalLayout13 = NamedLayout<QVBoxLayout>(stackSetOsci, "verticalLayout13");
  osciWipeOsci = Make<QCheckBox>(stackSetOsci, "osciWipeOsci");
  verticalLayout13->addWidget(osciWipeOsci);
  osciWipeAnalysis = Make<QCheckBox>(stackSetOsci, "osciWipeAnalysis");
  verticalLayout13->addWidget(osciWipeAnalysis);
  osciResetTimer = Make<QCheckBox>(stackSetOsci, "osciResetTimer");
  verticalLayout13->addWidget(osciResetTimer);
  // Keep, On, Off at indexes 0, 1, 2: the step stores the index.
  auto keepOnOff = [this](const char* name) {
    // The lambda reads verticalLayout13 through this, so the layout must be set before the first
    // call. The name passed in becomes the object name, under which the step stores the value, and
    // therefore has to match the member it is assigned to.
    ListBox* box = Make<ListBox>(stackSetOsci, name);
    // The count must match the three texts that translateDataPages writes at indexes 0 to 2 with
    // SetTexts, which only sets texts and adds no entries.
    EmptyItems(box, 3);
    verticalLayout13->addWidget(box);
    return box;
  };
  osciOverlaySeries = keepOnOff("osciOverlaySeries");
  osciOverlaySweeps = keepOnOff("osciOverlaySweeps");
  osciSubtractLeaks = keepOnOff("osciSubtractLeaks");
  osciShowLeaks = keepOnOff("osciShowLeaks");
  osciSubtractZero = keepOnOff("osciSubtractZero");
  osciShowTraces = Make<QCheckBox>(stackSetOsci, "osciShowTraces");
  verticalLayout13->addWidget(osciShowTraces);
  // A null parent makes a free layout. It only arranges the widgets, which already have the page
  // as parent, and it belongs to nobody until addLayout hands it to verticalLayout13.
  horizontalLayout42 = NamedLayout<QHBoxLayout>(nullptr, "horizontalLayout42");
  osciTraces = Make<QFrame>(stackSetOsci, "osciTraces");
  // The frame is left without children here; only its border and its place in the row are set up.
  osciTraces->setEnabled(true);
  osciTraces->setFrameShape(QFrame::StyledPanel);
  osciTraces->setFrameShadow(QFrame::Raised);
  horizontalLayout42->addWidget(osciTraces);
  // Expanding to the right of the frame, the spacer takes the spare width and keeps the frame at
  // the left edge.
  osciTracesSpacer = RowSpacer(40);
  horizontalLayout42->addItem(osciTracesSpacer);
  verticalLayout13->addLayout(horizontalLayout42);
  osciSpacer = BottomSpacer();
  verticalLayout13->addItem(osciSpacer);
  addPage(stackSetOsci);
}

// Builds two labelled edits, file name and target, followed by two check boxes that start
// unchecked. The labels stand directly above their edits because the vertical layout keeps the
// order in which widgets are added.
void ProtocolForm::setupExportPage() {
  stackExport = NewPage("stackExport");
  verticalLayout23 = NamedLayout<QVBoxLayout>(stackExport, "verticalLayout23");
  label2 = Make<QLabel>(stackExport, "label2");
  verticalLayout23->addWidget(label2);
  exportFileName = Make<QLineEdit>(stackExport, "exportFileName");
  verticalLayout23->addWidget(exportFileName);
  label3 = Make<QLabel>(stackExport, "label3");
  verticalLayout23->addWidget(label3);
  exportTarget = Make<QLineEdit>(stackExport, "exportTarget");
  exportTarget->setInputMask(QString());
  verticalLayout23->addWidget(exportTarget);
  exportOverWrite = Make<QCheckBox>(stackExport, "exportOverWrite");
  verticalLayout23->addWidget(exportOverWrite);
  exportFullSweep = Make<QCheckBox>(stackExport, "exportFullSweep");
  verticalLayout23->addWidget(exportFullSweep);
  exportSpacer = BottomSpacer();
  verticalLayout23->addItem(exportSpacer);
  addPage(stackExport);
}

// Builds three independent choices on one page: store data, save after stop, and group or
// experiment for a new label. They stay independent because the radio buttons of each choice have
// a different parent: groupBox, groupBox2 and frame2. Making the buttons children of stackFile
// instead would merge them into one choice with a single checked button.
void ProtocolForm::setupFilePage() {
  stackFile = NewPage("stackFile");
  verticalLayout19 = NamedLayout<QVBoxLayout>(stackFile, "verticalLayout19");
  horizontalLayout19 = NamedLayout<QHBoxLayout>(nullptr, "horizontalLayout19");
  // Each box is the parent of its three buttons, so that a choice clears only its own box.
  groupBox = ChoiceBox(stackFile, "groupBox", "verticalLayout17", &verticalLayout17, &fileStoreKeep,
                       "fileStoreKeep", &fileStoreOn, "fileStoreOn", &fileStoreOff, "fileStoreOff");
  horizontalLayout19->addWidget(groupBox);
  groupBox2 = ChoiceBox(stackFile, "groupBox2", "verticalLayout18", &verticalLayout18, &fileSaveStopKeep,
                        "fileSaveStopKeep", &fileSaveStopOn, "fileSaveStopOn", &fileSaveStopOff,
                        "fileSaveStopOff");
  horizontalLayout19->addWidget(groupBox2);
  // From here on verticalLayout19 owns the row. Its place in the code also sets its place on the
  // page, above the check boxes.
  verticalLayout19->addLayout(horizontalLayout19);
  fileStatus = Make<QCheckBox>(stackFile, "fileStatus");
  verticalLayout19->addWidget(fileStatus);
  fileClose = Make<QCheckBox>(stackFile, "fileClose");
  verticalLayout19->addWidget(fileClose);
  fileNew = Make<QCheckBox>(stackFile, "fileNew");
  verticalLayout19->addWidget(fileNew);
  frame2 = Make<QFrame>(stackFile, "frame2");
  frame2->setMinimumSize(0, 50);
  frame2->setFrameShape(QFrame::NoFrame);
  gridLayout4 = NamedLayout<QGridLayout>(frame2, "gridLayout4");
  gridLayout4->setContentsMargins(0, 0, 0, 0);
  fileNewGroup = Make<QCheckBox>(frame2, "fileNewGroup");
  // The check box shares its parent with two radio buttons. Without auto-exclusion it can be
  // switched on and off freely and does not take part in their choice.
  fileNewGroup->setAutoExclusive(false);
  gridLayout4->addWidget(fileNewGroup, 0, 0, 1, 1);
  fileGroup = Make<QRadioButton>(frame2, "fileGroup");
  fileGroup->setEnabled(true);
  // One of the two buttons is checked from the start, so the choice has a value before the user
  // touches it. Checking fileExperiment clears this one through the common parent frame2.
  fileGroup->setChecked(true);
  gridLayout4->addWidget(fileGroup, 0, 1, 1, 1);
  fileExperiment = Make<QRadioButton>(frame2, "fileExperiment");
  fileExperiment->setEnabled(true);
  gridLayout4->addWidget(fileExperiment, 1, 1, 1, 1);
  fileGroupSpacer = RowSpacer(40);
  // The spacer sits in column 2 and takes the spare width, which keeps columns 0 and 1 narrow and
  // the radio buttons next to the check box.
  gridLayout4->addItem(fileGroupSpacer, 0, 2, 1, 1);
  fileLabel = Make<QLineEdit>(frame2, "fileLabel");
  fileLabel->setEnabled(true);
  // The label edit starts in column 1, under the radio buttons, and spans two columns. It thereby
  // also uses the width that the spacer claims in column 2.
  gridLayout4->addWidget(fileLabel, 2, 1, 1, 2);
  verticalLayout19->addWidget(frame2);
  fileSpacer = BottomSpacer();
  verticalLayout19->addItem(fileSpacer);
  addPage(stackFile);
}

// Builds the page for starting a program: an application edit with a file button beside it, and an
// arguments edit below. Only the widgets are made here; nothing in this method connects the button
// to an action.
void ProtocolForm::setupLaunchPage() {
  stackLaunch = NewPage("stackLaunch");
  verticalLayout9 = NamedLayout<QVBoxLayout>(stackLaunch, "verticalLayout9");
  label11 = Make<QLabel>(stackLaunch, "label11");
  verticalLayout9->addWidget(label11);
  horizontalLayout7 = NamedLayout<QHBoxLayout>(nullptr, "horizontalLayout7");
  launchApplicationEdit = ClearableEdit(stackLaunch, "launchApplicationEdit");
  horizontalLayout7->addWidget(launchApplicationEdit);
  launchFindFileButton = Make<QToolButton>(stackLaunch, "launchFindFileButton");
  horizontalLayout7->addWidget(launchFindFileButton);
  // The row is added before label12 is, so the application edit and its button stay above the
  // arguments.
  verticalLayout9->addLayout(horizontalLayout7);
  label12 = Make<QLabel>(stackLaunch, "label12");
  verticalLayout9->addWidget(label12);
  launchArgumentsEdit = ClearableEdit(stackLaunch, "launchArgumentsEdit");
  verticalLayout9->addWidget(launchArgumentsEdit);
  launchSpacer = BottomSpacer();
  verticalLayout9->addItem(launchSpacer);
  addPage(stackLaunch);
}

// Builds the usage list, the method row, the wipe row and a frame with the graph window settings.
// The entry counts given here are tied to the texts in translateDataPages; both places have to
// change together when an entry is added.
void ProtocolForm::setupAnalysisPage() {
  stackAnalysis = NewPage("stackAnalysis");
  analysisLayout = NamedLayout<QVBoxLayout>(stackAnalysis, "analysisLayout");
  analysisUsage = Make<ListBox>(stackAnalysis, "analysisUsage");
  EmptyItems(analysisUsage, 5);
  analysisLayout->addWidget(analysisUsage);
  analysisMethodRow = NamedLayout<QHBoxLayout>(nullptr, "analysisMethodRow");
  analysisNameLabel = Make<QLabel>(stackAnalysis, "analysisNameLabel");
  Policy(analysisNameLabel, QSizePolicy::Minimum, QSizePolicy::Preferred);
  // Only the width is capped, at 70; kMax leaves the height open. Together with the Minimum policy
  // this leaves the rest of the row to the method list.
  analysisNameLabel->setMaximumSize(70, kMax);
  analysisMethodRow->addWidget(analysisNameLabel);
  // Enabled with the method list once the editor has it.
  analysisMethod = Make<ListBox>(stackAnalysis, "analysisMethod");
  analysisMethod->setEnabled(false);
  // The user can pick a method from the list but not type a name that is not in it.
  analysisMethod->setEditable(false);
  analysisMethodRow->addWidget(analysisMethod);
  analysisEdit = Make<QToolButton>(stackAnalysis, "analysisEdit");
  Policy(analysisEdit, QSizePolicy::Preferred, QSizePolicy::Preferred);
  analysisEdit->setMaximumSize(40, kMax);
  analysisMethodRow->addWidget(analysisEdit);
  analysisLayout->addLayout(analysisMethodRow);
  analysisWipeRow = NamedLayout<QHBoxLayout>(nullptr, "analysisWipeRow");
  analysisWipe = Make<ListBox>(stackAnalysis, "analysisWipe");
  // Two fixed entries plus twelve numbered ones make 14. "No Wipe" is at index 0, "Wipe All
  // Graphs" at 1 and graph n at n + 1, so graph 12 ends up at index 13.
  EmptyItems(analysisWipe, 14);
  analysisWipeRow->addWidget(analysisWipe);
  analysisWipeSpacer = RowSpacer(40);
  analysisWipeRow->addItem(analysisWipeSpacer);
  analysisLayout->addLayout(analysisWipeRow);
  // The graph widgets are children of this frame and not of the page, so hiding or disabling the
  // frame affects them all at once.
  verticalFrame = Make<QFrame>(stackAnalysis, "verticalFrame");
  verticalFrame->setFrameShape(QFrame::NoFrame);
  analysisGraphLayout = NamedLayout<QVBoxLayout>(verticalFrame, "analysisGraphLayout");
  analysisSetGraphPos = Make<QCheckBox>(verticalFrame, "analysisSetGraphPos");
  analysisGraphLayout->addWidget(analysisSetGraphPos);
  analysisLabelGraph1 = Make<QLabel>(verticalFrame, "analysisLabelGraph1");
  analysisGraphLayout->addWidget(analysisLabelGraph1);
  analysisGraphWin1 = Make<MultiCheck>(verticalFrame, "analysisGraphWin1");
  analysisGraphLayout->addWidget(analysisGraphWin1);
  analysisLabelGraph2 = Make<QLabel>(verticalFrame, "analysisLabelGraph2");
  analysisGraphLayout->addWidget(analysisLabelGraph2);
  analysisGraphWin2 = Make<MultiCheck>(verticalFrame, "analysisGraphWin2");
  analysisGraphLayout->addWidget(analysisGraphWin2);
  analysisLayout->addWidget(verticalFrame);
  analysisSpacer = BottomSpacer();
  analysisLayout->addItem(analysisSpacer);
  addPage(stackAnalysis);
}

// Builds the mode row, a row of two lists and three check boxes. The lists read together as one
// target, for example "Next" and "Sweep", so their order in the row matters.
void ProtocolForm::setupReplayPage() {
  stackReplay = NewPage("stackReplay");
  replayLayout = NamedLayout<QVBoxLayout>(stackReplay, "replayLayout");
  replayModeRow = NamedLayout<QHBoxLayout>(nullptr, "replayModeRow");
  // Both buttons are children of the page and its only radio buttons: they exclude each other.
  replayReplayRadio = Make<QRadioButton>(stackReplay, "replayReplayRadio");
  // Starting with a checked button gives the mode a defined value, since two radio buttons that
  // are both off would stay so until the first click.
  replayReplayRadio->setChecked(true);
  replayModeRow->addWidget(replayReplayRadio);
  replaySelectRadio = Make<QRadioButton>(stackReplay, "replaySelectRadio");
  replayModeRow->addWidget(replaySelectRadio);
  replayModeSpacer = RowSpacer(40);
  replayModeRow->addItem(replayModeSpacer);
  replayLayout->addLayout(replayModeRow);
  replayTargetRow = NamedLayout<QHBoxLayout>(nullptr, "replayTargetRow");
  replayCombo = Make<ListBox>(stackReplay, "replayCombo");
  // Three entries for the direction and, further down, four for the level; the counts match the
  // SetTexts calls for the two lists.
  EmptyItems(replayCombo, 3);
  replayCombo->setEnabled(true);
  replayTargetRow->addWidget(replayCombo);
  replayTarget = Make<ListBox>(stackReplay, "replayTarget");
  EmptyItems(replayTarget, 4);
  replayTargetRow->addWidget(replayTarget);
  replayLayout->addLayout(replayTargetRow);
  replayMarkedOnly = Make<QCheckBox>(stackReplay, "replayMarkedOnly");
  replayLayout->addWidget(replayMarkedOnly);
  replayWipeOsci = Make<QCheckBox>(stackReplay, "replayWipeOsci");
  replayLayout->addWidget(replayWipeOsci);
  replayWipeAnalysis = Make<QCheckBox>(stackReplay, "replayWipeAnalysis");
  replayLayout->addWidget(replayWipeAnalysis);
  replaySpacer = BottomSpacer();
  replayLayout->addItem(replaySpacer);
  addPage(stackReplay);
}

// Builds a label edit and a list with two entries that says which sweep gets the label: index 0 is
// the next one, index 1 the selected one.
void ProtocolForm::setupSweepLabelPage() {
  stackSweepLabel = NewPage("stackSweepLabel");
  sweepLabelLayout = NamedLayout<QVBoxLayout>(stackSweepLabel, "sweepLabelLayout");
  sweepLabelLabel = ClearableEdit(stackSweepLabel, "sweepLabelLabel");
  sweepLabelLayout->addWidget(sweepLabelLabel);
  sweepLabelTarget = Make<ListBox>(stackSweepLabel, "sweepLabelTarget");
  EmptyItems(sweepLabelTarget, 2);
  sweepLabelLayout->addWidget(sweepLabelTarget);
  sweepLabelSpacer = BottomSpacer();
  sweepLabelLayout->addItem(sweepLabelSpacer);
  addPage(stackSweepLabel);
}

// Builds the trace buffer page in blocks: a grid with source, operation and target, a row with a
// second operation, one frame for factor and offset, one for the equation, and the update options.
// The two frames hold the inputs of "scale" and "equation" as units, apart from the rows around
// them.
void ProtocolForm::setupTraceBufferPage() {
  stackTraceBuffer = NewPage("stackTraceBuffer");
  traceBufferLayout = NamedLayout<QVBoxLayout>(stackTraceBuffer, "traceBufferLayout");
  bufferClearBuffer = Make<QCheckBox>(stackTraceBuffer, "bufferClearBuffer");
  traceBufferLayout->addWidget(bufferClearBuffer);

  // The grid uses rows 1 and 2 and leaves row 0 empty. Row 1 holds the headings over columns 0 and
  // 2, row 2 the three lists, with the operation in the middle.
  bufferGrid = NamedLayout<QGridLayout>(nullptr, "bufferGrid");
  // AlignLeading and AlignLeft have the same value in Qt, so the result is simply left and
  // vertically centred. In a right-to-left layout Qt mirrors it.
  const Qt::Alignment leftCentred = Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter;
  label4 = Make<QLabel>(stackTraceBuffer, "label4");
  label4->setAlignment(leftCentred);
  bufferGrid->addWidget(label4, 1, 0, 1, 1);
  // Preferred instead of Expanding: the spacer fills the cell above the operation list but does
  // not press for extra width against the columns beside it.
  bufferLabelSpacer = RowSpacer(40, QSizePolicy::Preferred);
  bufferGrid->addItem(bufferLabelSpacer, 1, 1, 1, 1);
  label6 = Make<QLabel>(stackTraceBuffer, "label6");
  label6->setAlignment(leftCentred);
  bufferGrid->addWidget(label6, 1, 2, 1, 1);
  // The design-time sources: five traces, "...", the separator, four buffers. The editor
  // replaces them with one trace per shown trace.
  bufferSource = Make<ListBox>(stackTraceBuffer, "bufferSource");
  EmptyItems(bufferSource, 6);
  // The dash has to be added between the two EmptyItems calls because items are appended in order.
  // Six empty entries take indexes 0 to 5, the dash 6 and the buffers 7 to 10. translateDataPages
  // relies on these positions.
  bufferSource->addItem(QStringLiteral("-"));
  EmptyItems(bufferSource, 4);
  bufferGrid->addWidget(bufferSource, 2, 0, 1, 1);
  bufferOperation = Make<ListBox>(stackTraceBuffer, "bufferOperation");
  EmptyItems(bufferOperation, 5);
  bufferGrid->addWidget(bufferOperation, 2, 1, 1, 1);
  bufferTarget = Make<ListBox>(stackTraceBuffer, "bufferTarget");
  EmptyItems(bufferTarget, 4);
  bufferGrid->addWidget(bufferTarget, 2, 2, 1, 1);
  traceBufferLayout->addLayout(bufferGrid);

  bufferOperationRow = NamedLayout<QHBoxLayout>(nullptr, "bufferOperationRow");
  bufferOperation2 = Make<ListBox>(stackTraceBuffer, "bufferOperation2");
  EmptyItems(bufferOperation2, 4);
  // The cap of 115 leaves the remaining width of the row to bufferReplace.
  bufferOperation2->setMaximumSize(115, kMax);
  bufferOperationRow->addWidget(bufferOperation2);
  bufferReplace = Make<ListBox>(stackTraceBuffer, "bufferReplace");
  EmptyItems(bufferReplace, 4);
  bufferOperationRow->addWidget(bufferReplace);
  traceBufferLayout->addLayout(bufferOperationRow);

  // Labels and number boxes are children of this frame, so they can be shown or hidden together.
  // The zero margins keep them in line with the rows that have no frame of their own.
  bufferFacOffsetFrame = Make<QFrame>(stackTraceBuffer, "bufferFacOffsetFrame");
  bufferFacOffsetLayout = NamedLayout<QHBoxLayout>(bufferFacOffsetFrame, "bufferFacOffsetLayout");
  bufferFacOffsetLayout->setContentsMargins(0, 0, 0, 0);
  bufferLabelFactor = Make<QLabel>(bufferFacOffsetFrame, "bufferLabelFactor");
  bufferFacOffsetLayout->addWidget(bufferLabelFactor);
  bufferScaleFactor = Make<DragBox>(bufferFacOffsetFrame, "bufferScaleFactor");
  bufferFacOffsetLayout->addWidget(bufferScaleFactor);
  bufferLabelOffset = Make<QLabel>(bufferFacOffsetFrame, "bufferLabelOffset");
  bufferFacOffsetLayout->addWidget(bufferLabelOffset);
  bufferScaleOffset = Make<DragBox>(bufferFacOffsetFrame, "bufferScaleOffset");
  bufferFacOffsetLayout->addWidget(bufferScaleOffset);
  bufferFacOffsetSpacer = RowSpacer(40, QSizePolicy::Preferred);
  bufferFacOffsetLayout->addItem(bufferFacOffsetSpacer);
  traceBufferLayout->addWidget(bufferFacOffsetFrame);

  bufferEqFrame = Make<QFrame>(stackTraceBuffer, "bufferEqFrame");
  bufferEqRow = NamedLayout<QHBoxLayout>(bufferEqFrame, "bufferEqRow");
  bufferEqRow->setSpacing(6);
  bufferEqRow->setContentsMargins(0, 0, 0, 0);
  // The edit and its button have bufferEqFrame as parent, not the page, so both follow the state
  // of the frame.
  bufferEquation = ClearableEdit(bufferEqFrame, "bufferEquation");
  bufferEqRow->addWidget(bufferEquation);
  bufferEquationEdit = Make<QToolButton>(bufferEqFrame, "bufferEquationEdit");
  bufferEqRow->addWidget(bufferEquationEdit);
  traceBufferLayout->addWidget(bufferEqFrame);

  bufferUpdateDisplay = Make<QCheckBox>(stackTraceBuffer, "bufferUpdateDisplay");
  traceBufferLayout->addWidget(bufferUpdateDisplay);
  bufferUpdateAnalysis = Make<QCheckBox>(stackTraceBuffer, "bufferUpdateAnalysis");
  traceBufferLayout->addWidget(bufferUpdateAnalysis);
  traceBufferSpacer = BottomSpacer();
  traceBufferLayout->addItem(traceBufferSpacer);
  addPage(stackTraceBuffer);
}

// Writes the visible texts into widgets that the setup methods have already made. Texts are
// replaced and list entries are set by index, never added, so running it again does not lengthen a
// list.
void ProtocolForm::translateDataPages() {
  macroEdit->setPlaceholderText(Tr("Command Name"));

  digFilterInfoLabel->setText(Tr("Apply a digital filter to the selected traces"));

  osciWipeOsci->setText(Tr("Wipe Oscilloscope"));
  osciWipeAnalysis->setText(Tr("Wipe Analysis Graphs"));
  osciResetTimer->setText(Tr("Reset Timer"));
  // The order Keep, On, Off has to be the same in all five lists, because the index is what gets
  // stored. Swapping two texts would change the meaning of stored steps.
  SetTexts(osciOverlaySeries, {"Overlay Series: Keep", "Overlay Series: On", "Overlay Series: Off"});
  SetTexts(osciOverlaySweeps, {"Overlay Sweeps: Keep", "Overlay Sweeps: On", "Overlay Sweeps: Off"});
  SetTexts(osciSubtractLeaks, {"Subtract Leaks: Keep", "Subtract Leaks: On", "Subtract Leaks: Off"});
  SetTexts(osciShowLeaks, {"Show Leaks: Keep", "Show Leaks: On", "Show Leaks: Off"});
  SetTexts(osciSubtractZero, {"Subtract Zero: Keep", "Subtract Zero: On", "Subtract Zero: Off"});
  osciShowTraces->setText(Tr("Show Traces"));

  label2->setText(Tr("Filename"));
  exportFileName->setPlaceholderText(Tr("Filename"));
  label3->setText(Tr("Target"));
  exportTarget->setPlaceholderText(Tr("Group, Series, Sweep, Trace"));
  exportOverWrite->setText(Tr("Overwrite if exists"));
  exportFullSweep->setText(Tr("Export Full Sweep"));

  groupBox->setTitle(Tr("Store Data"));
  fileStoreKeep->setText(Tr("Keep"));
  fileStoreOn->setText(Tr("On"));
  fileStoreOff->setText(Tr("Off"));
  groupBox2->setTitle(Tr("Save After Stop"));
  fileSaveStopKeep->setText(Tr("Keep"));
  fileSaveStopOn->setText(Tr("On"));
  fileSaveStopOff->setText(Tr("Off"));
  fileStatus->setText(Tr("Write File Status to Notebook"));
  fileClose->setText(Tr("Close File"));
  fileNew->setText(Tr("New File"));
  fileNewGroup->setText(Tr("New"));
  fileGroup->setText(Tr("Group"));
  fileExperiment->setText(Tr("Experiment"));
#ifndef QT_NO_TOOLTIP
  // Qt leaves out the tooltip functions when QT_NO_TOOLTIP is defined, so the call must be left
  // out too.
  fileLabel->setToolTip(Tr("Label of the new Group/Experiment"));
#endif
  fileLabel->setPlaceholderText(Tr("New Label"));

  label11->setText(Tr("Application"));
  launchApplicationEdit->setPlaceholderText(Tr("Application"));
#ifndef QT_NO_TOOLTIP
  launchFindFileButton->setToolTip(Tr("Find File"));
#endif
  launchFindFileButton->setText(Tr("..."));
  label12->setText(Tr("Arguments"));
  launchArgumentsEdit->setPlaceholderText(Tr("Arguments"));

  SetTexts(analysisUsage, {"Analysis: Keep", "Analysis: Use given Method", "Analysis: Use selected Method",
                           "Analysis: Automatic Stimulus Control", "Analysis: No Analysis"});
  analysisNameLabel->setText(Tr("Method:"));
  analysisEdit->setText(Tr("Edit"));
  SetTexts(analysisWipe, {"No Wipe", "Wipe All Graphs"});
  // Numbering starts at 1 but the first free index is 2, after the two fixed texts: n = 1 goes to
  // 2 + 1 - 1 = 2 and n = 12 to 13. The pattern is translated before the number is filled in, so a
  // translation has to keep the %1.
  SetNumberedTexts(analysisWipe, "Wipe Graph %1", 1, 12, 2);
  analysisSetGraphPos->setText(Tr("Set Graphs Positions"));
  analysisLabelGraph1->setText(Tr("Graph Window 1"));
  analysisLabelGraph2->setText(Tr("Graph Window 2"));

  replayReplayRadio->setText(Tr("Replay"));
  replaySelectRadio->setText(Tr("Select"));
  SetTexts(replayCombo, {"Previous", "Present", "Next"});
  SetTexts(replayTarget, {"Group", "Series", "Sweep", "Trace"});
  replayMarkedOnly->setText(Tr("Marked Only"));
  replayWipeOsci->setText(Tr("Wipe Osci"));
  replayWipeAnalysis->setText(Tr("Wipe Analysis Graphs"));

  sweepLabelLabel->setPlaceholderText(Tr("Sweep Label"));
  SetTexts(sweepLabelTarget, {"Set in next Sweep", "Set in selected Sweep"});

  bufferClearBuffer->setText(Tr("Clear Buffer"));
  label4->setText(Tr("Source"));
  label6->setText(Tr("Target"));
  // Index 6 is the separator and keeps no text.
  SetTexts(bufferSource, {"Trace-1", "Trace-2", "Trace-3", "Trace-4", "Trace-5", "..."});
  // The last argument moves the start to index 7, past the separator: Buffer-1 lands on 7 and
  // Buffer-4 on 10, the last entry made in setupTraceBufferPage.
  SetTexts(bufferSource, {"Buffer-1", "Buffer-2", "Buffer-3", "Buffer-4"}, 7);
  // The wording is meant to be read across the grid, as in "Trace-1", "add to", "Buffer-1". A new
  // text should still fit between a source and a target.
  SetTexts(bufferOperation, {"no operation", "add to", "subtract from", "accumulate in", "deaccumulate from"});
  SetTexts(bufferTarget, {"Buffer-1", "Buffer-2", "Buffer-3", "Buffer-4"});
  SetTexts(bufferOperation2, {"no operation", "scale trace", "scale buffer", "equation"});
  SetTexts(bufferReplace, {"no replace", "Replace Trace-1", "Replace Trace-2", "..."});
  bufferLabelFactor->setText(Tr("Factor:"));
  bufferLabelOffset->setText(Tr("Offset:"));
  bufferEquation->setPlaceholderText(Tr("Equation"));
  bufferEquationEdit->setText(Tr("Edit"));
  bufferUpdateDisplay->setText(Tr("Update Display"));
  bufferUpdateAnalysis->setText(Tr("Update Analysis"));
}
