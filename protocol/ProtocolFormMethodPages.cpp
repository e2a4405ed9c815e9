// The protocol editor pages of the measurement methods and of the line kinds that the reader
// turns into unsupported lines: second acquisition page (31), lock-in (35), photometry (36),
// scanning system (37), square-wave voltammetry (38), cyclic voltammetry (39), impedance (40)
// and open-circuit potential (41). Only the cyclic-voltammetry page is shown by a step; the
// others hold their indexes so that the page table stays fixed.
//
// Widgets are made in the order that gives each page its focus order, then placed.
#include "protocol/ProtocolForm.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "protocol/ProtocolFormBuild.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace ProtocolFormBuild;

namespace {

// Both labels of the three length frames (square-wave, cyclic voltammetry and impedance) pass
// through here, so caption and time keep the same weight. The font is set on the label alone,
// which leaves the other widgets of the page as they were.
void SetBold(QLabel* label) { label->setFont(Bold(label)); }

// The potential and rate fields of the voltammetry page keep one width whatever the window's.
DragBox* Width80Box(QWidget* parent, const char* name) {
  DragBox* box = Make<DragBox>(parent, name);
  // With the minimum and maximum width both at 80, a layout has nothing left to decide: in a
  // column that a wider label has stretched, the box still stays at 80. The height gets no
  // explicit floor and may go up to kMax, so it is left to the box's own size hint.
  box->setMinimumSize(80, 0);
  box->setMaximumSize(80, kMax);
  return box;
}

// A framed "Total Length 00:00:00" line; the frame is the parent of both labels.
QFrame* LengthFrame(QWidget* page, const char* name, const char* layoutName, QHBoxLayout** layout) {
  // Gives back two results: the frame as the return value and its row layout through the last
  // argument, which must be the address of a real pointer because it is written before the margins
  // are set. The caller then makes its labels with the frame as parent, adds them to that row and
  // puts the frame into the page layout. A label given the page as parent instead would first have
  // to be moved into the frame by the layout.
  QFrame* frame = Make<QFrame>(page, name);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Sunken);
  *layout = NamedLayout<QHBoxLayout>(frame, layoutName);
  (*layout)->setContentsMargins(6, 6, 6, 6);
  return frame;
}

QSpinBox* Spin(QWidget* parent, const char* name, int minimum, int maximum, int value) {
  // The range has to come before the value, because a QSpinBox starts with 0 to 99 and clips what
  // lies outside. For sqrCurrTo (0, 100, 100) a value set first would become 99 and stay 99 after
  // the maximum rose to 100. The start value passed in should lie within the two limits, or the
  // box shows the nearer limit instead.
  QSpinBox* s = Make<QSpinBox>(parent, name);
  s->setMinimum(minimum);
  s->setMaximum(maximum);
  s->setValue(value);
  return s;
}

}  // namespace

// Builds page 31 from top to bottom: verticalLayout16 is the layout of the page itself and takes
// one row layout or widget after another. The captions and placeholders are still missing when
// this returns; translateMethodPages fills them in, so it has to run later.
void ProtocolForm::setupSweepPage() {
  stackSweep = NewPage("stackSweep");
  verticalLayout16 = NamedLayout<QVBoxLayout>(stackSweep, "verticalLayout16");
  // A row layout made with nullptr belongs to nothing yet. Its widgets already have the page as
  // parent, and the addLayout call after the row is filled hands the row to verticalLayout16,
  // which then owns it. If that call were dropped, the widgets would still exist but nothing would
  // place them.
  horizontalLayout18 = NamedLayout<QHBoxLayout>(nullptr, "horizontalLayout18");
  sweepSeqLabel = Make<QLabel>(stackSweep, "sweepSeqLabel");
  horizontalLayout18->addWidget(sweepSeqLabel);
  sweepSequence = Make<ListBox>(stackSweep, "sweepSequence");
  // The box must be editable before setCurrentText: an editable combo box writes the text into its
  // field, while a fixed one only looks for an entry that matches. No entries are added here, so
  // the field starts out empty.
  sweepSequence->setEditable(true);
  sweepSequence->setCurrentText(QString());
  horizontalLayout18->addWidget(sweepSequence);
  toolButton2 = Make<QToolButton>(stackSweep, "toolButton2");
  horizontalLayout18->addWidget(toolButton2);
  verticalLayout16->addLayout(horizontalLayout18);
  horizontalLayout17 = NamedLayout<QHBoxLayout>(nullptr, "horizontalLayout17");
  sweepLabelEdit = Make<QLineEdit>(stackSweep, "sweepLabelEdit");
  horizontalLayout17->addWidget(sweepLabelEdit);
  verticalLayout16->addLayout(horizontalLayout17);
  horizontalLayout15 = NamedLayout<QHBoxLayout>(nullptr, "horizontalLayout15");
  sweepAvgLabellabel = Make<QLabel>(stackSweep, "sweepAvgLabellabel");
  horizontalLayout15->addWidget(sweepAvgLabellabel);
  sweepAverages = Make<QSpinBox>(stackSweep, "sweepAverages");
  // Just the maximum changes, so the QSpinBox defaults of 0 for minimum and start value remain.
  // The range is 0 to 1000, whereas acquireAverages on page 4 runs from 1 to 1000, and code that
  // reads this box has to expect a 0.
  sweepAverages->setMaximum(1000);
  horizontalLayout15->addWidget(sweepAverages);
  verticalLayout16->addLayout(horizontalLayout15);
  horizontalLayout16 = NamedLayout<QHBoxLayout>(nullptr, "horizontalLayout16");
  verticalLayout16->addLayout(horizontalLayout16);
  sweepCommentEdit = Make<QLineEdit>(stackSweep, "sweepCommentEdit");
  verticalLayout16->addWidget(sweepCommentEdit);
  sweepSpacer = BottomSpacer();
  verticalLayout16->addItem(sweepSpacer);
  // The page is added once it is complete, and the position in the stack comes from the order of
  // these calls. Here the index is 31 because setupPages31to41 calls this function first; swapping
  // two page functions there would swap their indexes.
  addPage(stackSweep);
}

// Builds page 35: three check boxes with a number field beside each, then a label with a list. The
// numbered names only make sense next to translateMethodPages, where checkBox5 is Cm, checkBox6 is
// Gm and checkBox7 is Gs. That fits the fields lockIn_CmYrange, lockIn_GmYrange and
// lockIn_GsYrange in the same rows.
void ProtocolForm::setupLockInPage() {
  stackLockIn = NewPage("stackLockIn");
  verticalLayout35 = NamedLayout<QVBoxLayout>(stackLockIn, "verticalLayout35");
  formLayout6 = NamedLayout<QFormLayout>(nullptr, "formLayout6");
  // Fields whose size policy is not fixed widen with the page. Without this line the platform
  // style would decide whether they grow, and the form could look different from one system to the
  // next.
  formLayout6->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  formLayout6->setHorizontalSpacing(6);
  formLayout6->setVerticalSpacing(6);
  // Row 2 stays empty.
  checkBox5 = Make<QCheckBox>(stackLockIn, "checkBox5");
  formLayout6->setWidget(0, QFormLayout::LabelRole, checkBox5);
  lockIn_CmYrange = Make<DragBox>(stackLockIn, "lockIn_CmYrange");
  formLayout6->setWidget(0, QFormLayout::FieldRole, lockIn_CmYrange);
  checkBox6 = Make<QCheckBox>(stackLockIn, "checkBox6");
  formLayout6->setWidget(1, QFormLayout::LabelRole, checkBox6);
  lockIn_GmYrange = Make<DragBox>(stackLockIn, "lockIn_GmYrange");
  formLayout6->setWidget(1, QFormLayout::FieldRole, lockIn_GmYrange);
  checkBox7 = Make<QCheckBox>(stackLockIn, "checkBox7");
  formLayout6->setWidget(3, QFormLayout::LabelRole, checkBox7);
  lockIn_GsYrange = Make<DragBox>(stackLockIn, "lockIn_GsYrange");
  formLayout6->setWidget(3, QFormLayout::FieldRole, lockIn_GsYrange);
  label7 = Make<QLabel>(stackLockIn, "label7");
  formLayout6->setWidget(4, QFormLayout::LabelRole, label7);
  comboBox2 = Make<ListBox>(stackLockIn, "comboBox2");
  // The count has to equal the number of texts that translateMethodPages gives this list. There
  // are three, which makes index 0 "keep", index 1 "ON" and index 2 "OFF".
  EmptyItems(comboBox2, 3);
  formLayout6->setWidget(4, QFormLayout::FieldRole, comboBox2);
  verticalLayout35->addLayout(formLayout6);
  addPage(stackLockIn);
}

// Builds page 36 from six check boxes in form rows 0 to 5. Rows 0, 2 and 3 also have a spin box:
// spinBox4 for the new resting wavelength, spinBox5 for the new wavelength and spinBox6 for the
// new speed. Rows 1, 4 and 5 are plain switches. A spin box has no caption of its own, so it must
// stay in the row of the check box that names it.
void ProtocolForm::setupPhotoPage() {
  stackPhoto = NewPage("stackPhoto");
  gridLayout6 = NamedLayout<QGridLayout>(stackPhoto, "gridLayout6");
  formLayout7 = NamedLayout<QFormLayout>(nullptr, "formLayout7");
  formLayout7->setHorizontalSpacing(6);
  formLayout7->setVerticalSpacing(6);
  checkBox8 = Make<QCheckBox>(stackPhoto, "checkBox8");
  formLayout7->setWidget(0, QFormLayout::LabelRole, checkBox8);
  spinBox4 = Make<QSpinBox>(stackPhoto, "spinBox4");
  formLayout7->setWidget(0, QFormLayout::FieldRole, spinBox4);
  checkBox9 = Make<QCheckBox>(stackPhoto, "checkBox9");
  formLayout7->setWidget(1, QFormLayout::LabelRole, checkBox9);
  checkBox10 = Make<QCheckBox>(stackPhoto, "checkBox10");
  formLayout7->setWidget(2, QFormLayout::LabelRole, checkBox10);
  spinBox5 = Make<QSpinBox>(stackPhoto, "spinBox5");
  formLayout7->setWidget(2, QFormLayout::FieldRole, spinBox5);
  checkBox11 = Make<QCheckBox>(stackPhoto, "checkBox11");
  formLayout7->setWidget(3, QFormLayout::LabelRole, checkBox11);
  spinBox6 = Make<QSpinBox>(stackPhoto, "spinBox6");
  formLayout7->setWidget(3, QFormLayout::FieldRole, spinBox6);
  checkBox12 = Make<QCheckBox>(stackPhoto, "checkBox12");
  formLayout7->setWidget(4, QFormLayout::LabelRole, checkBox12);
  checkBox13 = Make<QCheckBox>(stackPhoto, "checkBox13");
  formLayout7->setWidget(5, QFormLayout::LabelRole, checkBox13);
  // The form lies in cell (0, 0) of the page grid, with one spacer to its right and one below it.
  // They give spare width and height somewhere to go, so that the form keeps to the top left
  // corner.
  gridLayout6->addLayout(formLayout7, 0, 0, 1, 1);
  photoRowSpacer = RowSpacer(40);
  gridLayout6->addItem(photoRowSpacer, 0, 1, 1, 1);
  photoSpacer = BottomSpacer();
  gridLayout6->addItem(photoSpacer, 1, 0, 1, 1);
  addPage(stackPhoto);
}

// Builds page 37. The inner grid pairs a check box in column 0 with a position field in column 1:
// X in row 1, Y in row 2, Z in row 3 and piezo in row 4, while the two lists span both columns in
// rows 0 and 5. Creation order differs from this picture: Tab reaches the X and Y fields before
// their check boxes, and the position type list, though at the top, comes fifth.
void ProtocolForm::setupSondarixPage() {
  stackSondarix = NewPage("stackSondarix");
  gridLayout14 = NamedLayout<QGridLayout>(stackSondarix, "gridLayout14");
  sdxLayout = NamedLayout<QGridLayout>(nullptr, "sdxLayout");
  sdxXPos = Make<DragBox>(stackSondarix, "sdxXPos");
  sdxLayout->addWidget(sdxXPos, 1, 1, 1, 1);
  sdxSetX = Make<QCheckBox>(stackSondarix, "sdxSetX");
  sdxLayout->addWidget(sdxSetX, 1, 0, 1, 1);
  sdxYPos = Make<DragBox>(stackSondarix, "sdxYPos");
  sdxLayout->addWidget(sdxYPos, 2, 1, 1, 1);
  sdxSetY = Make<QCheckBox>(stackSondarix, "sdxSetY");
  sdxLayout->addWidget(sdxSetY, 2, 0, 1, 1);
  sdxPosType = Make<ListBox>(stackSondarix, "sdxPosType");
  EmptyItems(sdxPosType, 2);
  sdxLayout->addWidget(sdxPosType, 0, 0, 1, 2);
  sdxSetZ = Make<QCheckBox>(stackSondarix, "sdxSetZ");
  sdxLayout->addWidget(sdxSetZ, 3, 0, 1, 1);
  sdxSetPiezo = Make<QCheckBox>(stackSondarix, "sdxSetPiezo");
  sdxLayout->addWidget(sdxSetPiezo, 4, 0, 1, 1);
  sdxZPos = Make<DragBox>(stackSondarix, "sdxZPos");
  sdxLayout->addWidget(sdxZPos, 3, 1, 1, 1);
  sdxPiezoPos = Make<DragBox>(stackSondarix, "sdxPiezoPos");
  sdxLayout->addWidget(sdxPiezoPos, 4, 1, 1, 1);
  sdxScanType = Make<ListBox>(stackSondarix, "sdxScanType");
  // Nine entries for the nine texts in translateMethodPages: index 0 is "No Scan", index 4 "Matrix
  // Scan" and index 8 "Const-Dist. Distance Scan". A text inserted in the middle would move the
  // later ones to new indexes.
  EmptyItems(sdxScanType, 9);
  sdxLayout->addWidget(sdxScanType, 5, 0, 1, 2);
  gridLayout14->addLayout(sdxLayout, 0, 0, 1, 1);
  sdxRowSpacer = RowSpacer(40);
  gridLayout14->addItem(sdxRowSpacer, 0, 1, 1, 1);
  sdxSpacer = BottomSpacer();
  gridLayout14->addItem(sdxSpacer, 1, 0, 1, 1);
  addPage(stackSondarix);
}

// Builds page 38 as seven blocks under one another: parameters, sampling bounds, traces, cycles,
// peak list, cursors and total length. The page is the parent of the widgets, except for the two
// length labels, which belong to the frame.
void ProtocolForm::setupSqrVoltammPage() {
  stackSqrVoltamm = NewPage("stackSqrVoltamm");
  QWidget* p = stackSqrVoltamm;
  verticalLayout34 = NamedLayout<QVBoxLayout>(p, "verticalLayout34");
  // Columns 0 and 1 hold the left label and field, columns 2 and 3 the right ones. In rows 0 and 1
  // a check box spans the right half instead, and row 4 has the increment on the right with
  // nothing on the left. Tab goes down the left fields from start potential to tau, then down the
  // right ones from scan rate to increment, and ends with the two check boxes, the lower one
  // first.
  sqrParamGridLayout = NamedLayout<QGridLayout>(nullptr, "sqrParamGridLayout");
  sqrRateLabel = Make<QLabel>(p, "sqrRateLabel");
  sqrParamGridLayout->addWidget(sqrRateLabel, 2, 2, 1, 1);
  sqrStartLabel = Make<QLabel>(p, "sqrStartLabel");
  sqrParamGridLayout->addWidget(sqrStartLabel, 0, 0, 1, 1);
  sqrStartPot = Make<DragBox>(p, "sqrStartPot");
  sqrParamGridLayout->addWidget(sqrStartPot, 0, 1, 1, 1);
  sqrEndLabel = Make<QLabel>(p, "sqrEndLabel");
  sqrParamGridLayout->addWidget(sqrEndLabel, 1, 0, 1, 1);
  sqrEndPot = Make<DragBox>(p, "sqrEndPot");
  sqrParamGridLayout->addWidget(sqrEndPot, 1, 1, 1, 1);
  sqrAmplLabel = Make<QLabel>(p, "sqrAmplLabel");
  sqrParamGridLayout->addWidget(sqrAmplLabel, 2, 0, 1, 1);
  sqrAmplitude = Make<DragBox>(p, "sqrAmplitude");
  sqrParamGridLayout->addWidget(sqrAmplitude, 2, 1, 1, 1);
  sqrTauLabel = Make<QLabel>(p, "sqrTauLabel");
  sqrParamGridLayout->addWidget(sqrTauLabel, 3, 0, 1, 1);
  sqrTau = Make<DragBox>(p, "sqrTau");
  sqrParamGridLayout->addWidget(sqrTau, 3, 1, 1, 1);
  sqrIncrLabel = Make<QLabel>(p, "sqrIncrLabel");
  sqrParamGridLayout->addWidget(sqrIncrLabel, 4, 2, 1, 1);
  sqrFreqLabel = Make<QLabel>(p, "sqrFreqLabel");
  sqrParamGridLayout->addWidget(sqrFreqLabel, 3, 2, 1, 1);
  sqrScanRate = Make<DragBox>(p, "sqrScanRate");
  sqrParamGridLayout->addWidget(sqrScanRate, 2, 3, 1, 1);
  sqrFrequency = Make<DragBox>(p, "sqrFrequency");
  sqrParamGridLayout->addWidget(sqrFrequency, 3, 3, 1, 1);
  sqrIncrement = Make<DragBox>(p, "sqrIncrement");
  sqrParamGridLayout->addWidget(sqrIncrement, 4, 3, 1, 1);
  sqrKeepAtEnd = Make<QCheckBox>(p, "sqrKeepAtEnd");
  sqrParamGridLayout->addWidget(sqrKeepAtEnd, 1, 2, 1, 2);
  sqrRelToVMemb = Make<QCheckBox>(p, "sqrRelToVMemb");
  sqrParamGridLayout->addWidget(sqrRelToVMemb, 0, 2, 1, 2);
  verticalLayout34->addLayout(sqrParamGridLayout);

  sqrCursorBoundsLayout = NamedLayout<QHBoxLayout>(nullptr, "sqrCursorBoundsLayout");
  sqrCursorLabel1 = Make<QLabel>(p, "sqrCursorLabel1");
  sqrCursorBoundsLayout->addWidget(sqrCursorLabel1);
  // The two boxes give a range in percent that starts as 80 to 100, the last fifth. Both can reach
  // 0 and 100. The percent sign is a suffix set in translateMethodPages; it is display text and
  // not part of the value.
  sqrCurrFrom = Spin(p, "sqrCurrFrom", 0, 100, 80);
  sqrCurrFrom->setPrefix(QString());
  sqrCursorBoundsLayout->addWidget(sqrCurrFrom);
  sqrCursorLabel2 = Make<QLabel>(p, "sqrCursorLabel2");
  sqrCursorBoundsLayout->addWidget(sqrCursorLabel2);
  sqrCurrTo = Spin(p, "sqrCurrTo", 0, 100, 100);
  sqrCursorBoundsLayout->addWidget(sqrCurrTo);
  sqrCursorBoundsSpacer = RowSpacer(40);
  sqrCursorBoundsLayout->addItem(sqrCursorBoundsSpacer);
  verticalLayout34->addLayout(sqrCursorBoundsLayout);

  // The heading spans row 0, with two rows of three boxes under it. Forward, reverse, difference
  // and mean voltage start checked, and the two monitor traces start unchecked. The boxes are made
  // row by row, so Tab reads them from left to right.
  sqrTracesLayout = NamedLayout<QGridLayout>(nullptr, "sqrTracesLayout");
  sqrTrImon = Make<QCheckBox>(p, "sqrTrImon");
  sqrTracesLayout->addWidget(sqrTrImon, 1, 0, 1, 1);
  sqrTrCurrForward = Make<QCheckBox>(p, "sqrTrCurrForward");
  sqrTrCurrForward->setChecked(true);
  sqrTracesLayout->addWidget(sqrTrCurrForward, 1, 1, 1, 1);
  sqrTrCurrDiff = Make<QCheckBox>(p, "sqrTrCurrDiff");
  sqrTrCurrDiff->setChecked(true);
  sqrTracesLayout->addWidget(sqrTrCurrDiff, 1, 2, 1, 1);
  sqrTrVmon = Make<QCheckBox>(p, "sqrTrVmon");
  sqrTracesLayout->addWidget(sqrTrVmon, 2, 0, 1, 1);
  sqrTrCurrReverse = Make<QCheckBox>(p, "sqrTrCurrReverse");
  sqrTrCurrReverse->setChecked(true);
  sqrTracesLayout->addWidget(sqrTrCurrReverse, 2, 1, 1, 1);
  sqrTrVMean = Make<QCheckBox>(p, "sqrTrVMean");
  sqrTrVMean->setChecked(true);
  sqrTracesLayout->addWidget(sqrTrVMean, 2, 2, 1, 1);
  sqrTracesLabel = Make<QLabel>(p, "sqrTracesLabel");
  sqrTracesLayout->addWidget(sqrTracesLabel, 0, 0, 1, 3);
  verticalLayout34->addLayout(sqrTracesLayout);

  sqrcyclesLayout = NamedLayout<QHBoxLayout>(nullptr, "sqrcyclesLayout");
  sqrCyclesLabel = Make<QLabel>(p, "sqrCyclesLabel");
  sqrcyclesLayout->addWidget(sqrCyclesLabel);
  sqrCycles = Spin(p, "sqrCycles", 1, 1000, 1);
  sqrcyclesLayout->addWidget(sqrCycles);
  sqrCyclesSpacer = RowSpacer(40);
  sqrcyclesLayout->addItem(sqrCyclesSpacer);
  sqrAlternate = Make<QCheckBox>(p, "sqrAlternate");
  sqrcyclesLayout->addWidget(sqrAlternate);
  verticalLayout34->addLayout(sqrcyclesLayout);

  sqrPeak = Make<ListBox>(p, "sqrPeak");
  // Four entries, whose order is set by the texts in translateMethodPages: index 1 finds the
  // bounds of the first peak automatically, while 2 and 3 stand for given bounds of the first and
  // the second peak.
  EmptyItems(sqrPeak, 4);
  verticalLayout34->addWidget(sqrPeak);

  sqrCursorsLayout = NamedLayout<QHBoxLayout>(nullptr, "sqrCursorsLayout");
  sqrCursor1Label = Make<QLabel>(p, "sqrCursor1Label");
  sqrCursorsLayout->addWidget(sqrCursor1Label);
  sqrCursorFrom = Make<DragBox>(p, "sqrCursorFrom");
  sqrCursorsLayout->addWidget(sqrCursorFrom);
  sqrCursorTo = Make<DragBox>(p, "sqrCursorTo");
  sqrCursorsLayout->addWidget(sqrCursorTo);
  verticalLayout34->addLayout(sqrCursorsLayout);

  // LengthFrame fills in horizontalLayout26, so it has to run before anything is added to that
  // row. The block's place on the page comes from the later addWidget call on verticalLayout34,
  // not from where the frame is made.
  sqrLengthFrame = LengthFrame(p, "sqrLengthFrame", "horizontalLayout26", &horizontalLayout26);
  sqrTotLengthLabel = Make<QLabel>(sqrLengthFrame, "sqrTotLengthLabel");
  SetBold(sqrTotLengthLabel);
  horizontalLayout26->addWidget(sqrTotLengthLabel);
  sqrTotalLength = Make<QLabel>(sqrLengthFrame, "sqrTotalLength");
  SetBold(sqrTotalLength);
  horizontalLayout26->addWidget(sqrTotalLength);
  verticalLayout34->addWidget(sqrLengthFrame);
  sqrSpacer = BottomSpacer();
  verticalLayout34->addItem(sqrSpacer);
  addPage(stackSqrVoltamm);
}

// Builds page 39 from the top down: start and end potential, three switches, scan parameters, peak
// bounds, baseline and total length. The number fields come from Width80Box. Neither this function
// nor translateMethodPages gives them a range, decimals or a unit.
void ProtocolForm::setupCyclicVoltPage() {
  stackCyclicVolt = NewPage("stackCyclicVolt");
  QWidget* p = stackCyclicVolt;
  verticalLayout32 = NamedLayout<QVBoxLayout>(p, "verticalLayout32");
  horizontalLayout_7 = NamedLayout<QHBoxLayout>(nullptr, "horizontalLayout_7");
  cvStartEndLabel = Make<QLabel>(p, "cvStartEndLabel");
  Policy(cvStartEndLabel, QSizePolicy::Preferred, QSizePolicy::Preferred);
  horizontalLayout_7->addWidget(cvStartEndLabel);
  cvStartEndPot = Width80Box(p, "cvStartEndPot");
  horizontalLayout_7->addWidget(cvStartEndPot);
  // The gap is fixed at 20 pixels and the field at 80, so spare width in this row goes to the
  // label in front of them.
  cvStartEndGap = new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
  horizontalLayout_7->addItem(cvStartEndGap);
  verticalLayout32->addLayout(horizontalLayout_7);
  cvUseVmembrane = Make<QCheckBox>(p, "cvUseVmembrane");
  cvUseVmembrane->setChecked(true);
  verticalLayout32->addWidget(cvUseVmembrane);
  cvKeepEnd = Make<QCheckBox>(p, "cvKeepEnd");
  verticalLayout32->addWidget(cvKeepEnd);
  cvAutoRanging = Make<QCheckBox>(p, "cvAutoRanging");
  verticalLayout32->addWidget(cvAutoRanging);

  // A value and its increment lie in neighbouring rows: reversal potential 1 in rows 0 and 1,
  // reversal potential 2 in rows 2 and 3, scan rate in rows 4 and 5. Cycles follow in row 6, with
  // the end-cycle box under the field in row 7. The row numbers alone set the place on screen; the
  // order of the lines sets the focus order, which starts at the second increment. Moving a line
  // therefore changes the Tab key and not the picture.
  cvScanParamLayout = NamedLayout<QGridLayout>(nullptr, "cvScanParamLayout");
  cvScanParamLayout->setHorizontalSpacing(0);
  cvScanParamLayout->setVerticalSpacing(2);
  cvRevPot2Inc = Width80Box(p, "cvRevPot2Inc");
  cvScanParamLayout->addWidget(cvRevPot2Inc, 3, 1, 1, 1);
  cvRevPot2IncLabel = Make<QLabel>(p, "cvRevPot2IncLabel");
  cvScanParamLayout->addWidget(cvRevPot2IncLabel, 3, 0, 1, 1);
  cvRevPot1Inc = Width80Box(p, "cvRevPot1Inc");
  cvScanParamLayout->addWidget(cvRevPot1Inc, 1, 1, 1, 1);
  cvRevPot1 = Width80Box(p, "cvRevPot1");
  cvScanParamLayout->addWidget(cvRevPot1, 0, 1, 1, 1);
  cvEndCycle = Make<QCheckBox>(p, "cvEndCycle");
  cvScanParamLayout->addWidget(cvEndCycle, 7, 1, 1, 1);
  cvScanRate = Width80Box(p, "cvScanRate");
  cvScanParamLayout->addWidget(cvScanRate, 4, 1, 1, 1);
  cvRevPot1Label = Make<QLabel>(p, "cvRevPot1Label");
  cvScanParamLayout->addWidget(cvRevPot1Label, 0, 0, 1, 1);
  cvRevPot2Label = Make<QLabel>(p, "cvRevPot2Label");
  cvScanParamLayout->addWidget(cvRevPot2Label, 2, 0, 1, 1);
  cvRevPot2 = Width80Box(p, "cvRevPot2");
  cvScanParamLayout->addWidget(cvRevPot2, 2, 1, 1, 1);
  cvScanRateLabel = Make<QLabel>(p, "cvScanRateLabel");
  cvScanParamLayout->addWidget(cvScanRateLabel, 4, 0, 1, 1);
  cvCyclesLabel = Make<QLabel>(p, "cvCyclesLabel");
  cvScanParamLayout->addWidget(cvCyclesLabel, 6, 0, 1, 1);
  cvCycles = Width80Box(p, "cvCycles");
  cvScanParamLayout->addWidget(cvCycles, 6, 1, 1, 1);
  cvRevPot1IncLabel = Make<QLabel>(p, "cvRevPot1IncLabel");
  cvScanParamLayout->addWidget(cvRevPot1IncLabel, 1, 0, 1, 1);
  cvScanRateInc = Width80Box(p, "cvScanRateInc");
  cvScanParamLayout->addWidget(cvScanRateInc, 5, 1, 1, 1);
  cvScanRateIncLabel = Make<QLabel>(p, "cvScanRateIncLabel");
  cvScanParamLayout->addWidget(cvScanRateIncLabel, 5, 0, 1, 1);
  verticalLayout32->addLayout(cvScanParamLayout);

  // The three columns hold a lower bound of 80, the word "and" with 40 and an upper bound of 80.
  // With no horizontal spacing that makes 200, the minimum width of the anodic heading across
  // them. The cathodic heading asks for 250 over the same columns, so the grid becomes at least 50
  // pixels wider than the boxes need.
  cvgridLayout = NamedLayout<QGridLayout>(nullptr, "cvgridLayout");
  cvgridLayout->setHorizontalSpacing(0);
  cvgridLayout->setVerticalSpacing(5);
  // Makes the word between two bounds. Its fixed width keeps the upper bounds of both peaks in
  // line, and centring puts the word midway between the boxes. The text follows in
  // translateMethodPages.
  auto andLabel = [p](const char* name) {
    QLabel* l = Make<QLabel>(p, name);
    Policy(l, QSizePolicy::Fixed, QSizePolicy::Preferred);
    FixedWidth(l, 40);
    l->setAlignment(Qt::AlignCenter);
    return l;
  };
  // Sets a floor but no ceiling for the width. With the fixed policy a heading takes the width of
  // its text and at least the given minimum, so a longer translation widens the grid and is not
  // cut off.
  auto peakLabel = [p](const char* name, int minimumWidth) {
    QLabel* l = Make<QLabel>(p, name);
    Policy(l, QSizePolicy::Fixed, QSizePolicy::Preferred);
    l->setMinimumSize(minimumWidth, 0);
    return l;
  };
  // The boxes are made in the order anodic minimum, cathodic minimum, anodic maximum, cathodic
  // maximum. Tab therefore visits both lower bounds before the upper ones, although the screen
  // shows the bounds of one peak side by side.
  cvAnodPeakMin = Width80Box(p, "cvAnodPeakMin");
  cvgridLayout->addWidget(cvAnodPeakMin, 1, 0, 1, 1);
  cvAnodPeakLabel = peakLabel("cvAnodPeakLabel", 200);
  cvgridLayout->addWidget(cvAnodPeakLabel, 0, 0, 1, 3);
  cvAnodPeak2Label = andLabel("cvAnodPeak2Label");
  cvgridLayout->addWidget(cvAnodPeak2Label, 1, 1, 1, 1);
  cvCathPeakMin = Width80Box(p, "cvCathPeakMin");
  cvgridLayout->addWidget(cvCathPeakMin, 3, 0, 1, 1);
  cvAnodPeakMax = Width80Box(p, "cvAnodPeakMax");
  cvgridLayout->addWidget(cvAnodPeakMax, 1, 2, 1, 1);
  cvCathPeak2Label = andLabel("cvCathPeak2Label");
  cvgridLayout->addWidget(cvCathPeak2Label, 3, 1, 1, 1);
  cvCathPeakLabel = peakLabel("cvCathPeakLabel", 250);
  cvgridLayout->addWidget(cvCathPeakLabel, 2, 0, 1, 3);
  cvCathPeakMax = Width80Box(p, "cvCathPeakMax");
  cvgridLayout->addWidget(cvCathPeakMax, 3, 2, 1, 1);
  verticalLayout32->addLayout(cvgridLayout);

  // "Zero" and "Cursor Intersections" exclude each other as the page's only radio buttons.
  cvBaselineLayout = NamedLayout<QGridLayout>(nullptr, "cvBaselineLayout");
  cvBaselineLayout->setSpacing(0);
  cvBaselineLabel = Make<QLabel>(p, "cvBaselineLabel");
  cvBaselineLayout->addWidget(cvBaselineLabel, 0, 0, 1, 1);
  cvBaselineZero = Make<QRadioButton>(p, "cvBaselineZero");
  // One button has to start checked, or the group would have no choice until the first click. Qt
  // groups radio buttons by their parent, so a further pair made with the same parent would join
  // this one; it would need a container or a button group of its own.
  cvBaselineZero->setChecked(true);
  cvBaselineLayout->addWidget(cvBaselineZero, 0, 1, 1, 1);
  cvBaselineCursor = Make<QRadioButton>(p, "cvBaselineCursor");
  cvBaselineLayout->addWidget(cvBaselineCursor, 1, 1, 1, 1);
  verticalLayout32->addLayout(cvBaselineLayout);

  // Of the three length frames this one has a spacer between caption and time. The time is also
  // right-aligned with a minimum width of 100, so it ends at the same edge when its text changes.
  cvTotalLengthFrame = LengthFrame(p, "cvTotalLengthFrame", "horizontalLayout11", &horizontalLayout11);
  cvTotalLengthLabel = Make<QLabel>(cvTotalLengthFrame, "cvTotalLengthLabel");
  SetBold(cvTotalLengthLabel);
  horizontalLayout11->addWidget(cvTotalLengthLabel);
  cvTotalLengthSpacer = RowSpacer(40);
  horizontalLayout11->addItem(cvTotalLengthSpacer);
  cvTotalLength = Make<QLabel>(cvTotalLengthFrame, "cvTotalLength");
  SetBold(cvTotalLength);
  cvTotalLength->setMinimumSize(100, 0);
  cvTotalLength->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
  horizontalLayout11->addWidget(cvTotalLength);
  verticalLayout32->addWidget(cvTotalLengthFrame);
  cvSpacer = BottomSpacer();
  verticalLayout32->addItem(cvSpacer);
  addPage(stackCyclicVolt);
}

// Builds page 40: a form of six rows, a check box and the length frame. Labels and fields are made
// in mixed order around rows 3 to 5. This does not disturb Tab, since a QLabel takes no focus by
// default, and the fields themselves are made in the order of their rows.
void ProtocolForm::setupImpedancePage() {
  stackImpedance = NewPage("stackImpedance");
  QWidget* p = stackImpedance;
  verticalLayout33 = NamedLayout<QVBoxLayout>(p, "verticalLayout33");
  eisFormLayout = NamedLayout<QFormLayout>(nullptr, "eisFormLayout");
  eisStartFreqLabel = Make<QLabel>(p, "eisStartFreqLabel");
  eisFormLayout->setWidget(0, QFormLayout::LabelRole, eisStartFreqLabel);
  eisStartFrequency = Make<DragBox>(p, "eisStartFrequency");
  eisFormLayout->setWidget(0, QFormLayout::FieldRole, eisStartFrequency);
  eisendFreqLabel = Make<QLabel>(p, "eisendFreqLabel");
  eisFormLayout->setWidget(1, QFormLayout::LabelRole, eisendFreqLabel);
  eisEndFrequency = Make<DragBox>(p, "eisEndFrequency");
  eisFormLayout->setWidget(1, QFormLayout::FieldRole, eisEndFrequency);
  eisFreqPerDecLabel = Make<QLabel>(p, "eisFreqPerDecLabel");
  eisFormLayout->setWidget(2, QFormLayout::LabelRole, eisFreqPerDecLabel);
  eisFreqSelection = Make<ListBox>(p, "eisFreqSelection");
  // Seven entries to match the texts "Max. 1" to "Max. 100". The index is not the number in the
  // text: "Max. 10" has index 3 and "Max. 100" index 6.
  EmptyItems(eisFreqSelection, 7);
  eisFormLayout->setWidget(2, QFormLayout::FieldRole, eisFreqSelection);
  eissineAmpLabel = Make<QLabel>(p, "eissineAmpLabel");
  eisFormLayout->setWidget(3, QFormLayout::LabelRole, eissineAmpLabel);
  eisMinCycleCountLabel = Make<QLabel>(p, "eisMinCycleCountLabel");
  eisFormLayout->setWidget(4, QFormLayout::LabelRole, eisMinCycleCountLabel);
  eisSineAmplitude = Make<DragBox>(p, "eisSineAmplitude");
  eisFormLayout->setWidget(3, QFormLayout::FieldRole, eisSineAmplitude);
  eisCycleSkipLabel = Make<QLabel>(p, "eisCycleSkipLabel");
  eisFormLayout->setWidget(5, QFormLayout::LabelRole, eisCycleSkipLabel);
  // The count starts at 10 and the skip box below at 1. Both run from 1 to 1000, so neither can be
  // set to 0.
  eisMinCycleCount = Spin(p, "eisMinCycleCount", 1, 1000, 10);
  eisFormLayout->setWidget(4, QFormLayout::FieldRole, eisMinCycleCount);
  eisSkipCycles = Spin(p, "eisSkipCycles", 1, 1000, 1);
  eisFormLayout->setWidget(5, QFormLayout::FieldRole, eisSkipCycles);
  verticalLayout33->addLayout(eisFormLayout);
  eisAutoRanging = Make<QCheckBox>(p, "eisAutoRanging");
  eisAutoRanging->setChecked(true);
  verticalLayout33->addWidget(eisAutoRanging);
  eisTotLengthFrame = LengthFrame(p, "eisTotLengthFrame", "horizontalLayout12", &horizontalLayout12);
  eisTotLengthLabel = Make<QLabel>(eisTotLengthFrame, "eisTotLengthLabel");
  SetBold(eisTotLengthLabel);
  horizontalLayout12->addWidget(eisTotLengthLabel);
  eisTotalLength = Make<QLabel>(eisTotLengthFrame, "eisTotalLength");
  SetBold(eisTotalLength);
  horizontalLayout12->addWidget(eisTotalLength);
  verticalLayout33->addWidget(eisTotLengthFrame);
  eisSpacer = BottomSpacer();
  verticalLayout33->addItem(eisSpacer);
  addPage(stackImpedance);
}

// Builds page 41 from a single row: the duration on the left, a gap, and a check box that starts
// checked.
void ProtocolForm::setupOpenCircuitPage() {
  stackOpenCircuit = NewPage("stackOpenCircuit");
  QWidget* p = stackOpenCircuit;
  verticalLayout3 = NamedLayout<QVBoxLayout>(p, "verticalLayout3");
  ocphLayout = NamedLayout<QHBoxLayout>(nullptr, "ocphLayout");
  ocpDurLabel = Make<QLabel>(p, "ocpDurLabel");
  ocphLayout->addWidget(ocpDurLabel);
  ocpDuration = Make<DragBox>(p, "ocpDuration");
  ocphLayout->addWidget(ocpDuration);
  ocpGap = RowSpacer(40);
  ocphLayout->addItem(ocpGap);
  ocpsetOCP = Make<QCheckBox>(p, "ocpsetOCP");
  ocpsetOCP->setChecked(true);
  ocphLayout->addWidget(ocpsetOCP);
  verticalLayout3->addLayout(ocphLayout);
  // This spacer is at least 10 pixels high and takes the spare height below, which keeps the row
  // at the top of the page.
  ocpSpacer = new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
  verticalLayout3->addItem(ocpSpacer);
  addPage(stackOpenCircuit);
}

// Sets the visible texts of the eight pages built above, in page order. It writes through the
// members that the setup functions fill, so those must have run first. It may be called again for
// new texts, but it also puts the three total lengths back to 00:00:00, and the real lengths then
// have to be written anew.
void ProtocolForm::translateMethodPages() {
  sweepSeqLabel->setText(Tr("Sequence"));
#ifndef QT_NO_TOOLTIP
  // Qt built without tool tips has no setToolTip, and the guard lets the code compile there. The
  // button keeps its text either way.
  toolButton2->setToolTip(Tr("Select PGF sequence"));
#endif
  toolButton2->setText(Tr("..."));
  sweepLabelEdit->setPlaceholderText(Tr("Sweep Label"));
  sweepAvgLabellabel->setText(Tr("Averages"));
  sweepCommentEdit->setPlaceholderText(Tr("Comment"));

  checkBox5->setText(Tr("Set Cm Y-range"));
  checkBox6->setText(Tr("Set Gm Y-range"));
  checkBox7->setText(Tr("Set Gs Y-range"));
  label7->setText(Tr("Write to Notebook"));
  SetTexts(comboBox2, {"keep", "ON", "OFF"});

  checkBox8->setText(Tr("New Resting Wavelength"));
  checkBox9->setText(Tr("Set Resting Wavelength"));
  checkBox10->setText(Tr("Set New Wavelength"));
  checkBox11->setText(Tr("Set New Speed"));
  checkBox12->setText(Tr("Open Shutter"));
  checkBox13->setText(Tr("Close Shutter"));

  sdxSetX->setText(Tr("Set X Position"));
  sdxSetY->setText(Tr("Set Y Position"));
  SetTexts(sdxPosType, {"Absolute Position", "Relative Position"});
  sdxSetZ->setText(Tr("Set Z Position"));
  sdxSetPiezo->setText(Tr("Set Piezo Position"));
  SetTexts(sdxScanType, {"No Scan", "TipDown", "2D Scan", "3D Scan", "Matrix Scan", "Const-Dist. 3D",
                         "Const-Dist. Matrix", "SF Spectra Scan", "Const-Dist. Distance Scan"});

  sqrRateLabel->setText(Tr("Scan Rate"));
  sqrStartLabel->setText(Tr("Start Pot."));
  sqrEndLabel->setText(Tr("End Pot."));
  sqrAmplLabel->setText(Tr("Amplitude"));
  sqrTauLabel->setText(Tr("Tau"));
  sqrIncrLabel->setText(Tr("Pot. Increment"));
  sqrFreqLabel->setText(Tr("Frequency"));
  sqrKeepAtEnd->setText(Tr("Keep at End"));
  sqrRelToVMemb->setText(Tr("Rel. to V-membr."));
  sqrCursorLabel1->setText(Tr("I sampled from"));
  sqrCurrFrom->setSuffix(Tr(" %"));
  sqrCurrFrom->setPrefix(QString());
  sqrCursorLabel2->setText(Tr("to"));
  sqrCurrTo->setSuffix(Tr(" %"));
  sqrTrImon->setText(Tr("I-mon"));
  sqrTrCurrForward->setText(Tr("I-forward"));
  sqrTrCurrDiff->setText(Tr("I-diff"));
  sqrTrVmon->setText(Tr("V-mon"));
  sqrTrCurrReverse->setText(Tr("I-reverse"));
  sqrTrVMean->setText(Tr("V-mean"));
  sqrTracesLabel->setText(Tr("Keep Traces:"));
  sqrCyclesLabel->setText(Tr("Number of Cycles"));
  sqrAlternate->setText(Tr("Alternate Scan Direction"));
  SetTexts(sqrPeak, {"Compute no Leak", "1. Peak: Auto Bounds", "1. Peak: Given Bounds", "2. Peak: Given Bounds"});
  sqrCursor1Label->setText(Tr("Cursor-1: "));
  sqrTotLengthLabel->setText(Tr("Total Length"));
  sqrTotalLength->setText(Tr("00:00:00"));

  cvStartEndLabel->setText(Tr("Start / End Potential"));
  cvUseVmembrane->setText(Tr("Use V-membrane"));
  cvKeepEnd->setText(Tr("Keep at End"));
  cvAutoRanging->setText(Tr("Auto Ranging"));
  // Three labels on this page read "Increment" and do not say of what. The reader takes that from
  // the row above, so these labels must stay directly under the value they belong to.
  cvRevPot2IncLabel->setText(Tr("Increment"));
  cvEndCycle->setText(Tr("+ End Cycle"));
  cvRevPot1Label->setText(Tr("Reversal Potential 1"));
  cvRevPot2Label->setText(Tr("Reversal Potential 2"));
  cvScanRateLabel->setText(Tr("Scan Rate"));
  cvCyclesLabel->setText(Tr("Cycles"));
  cvRevPot1IncLabel->setText(Tr("Increment"));
  cvScanRateIncLabel->setText(Tr("Increment"));
  cvAnodPeakLabel->setText(Tr("Anodic Peak between"));
  cvAnodPeak2Label->setText(Tr("and"));
  cvCathPeak2Label->setText(Tr("and"));
  cvCathPeakLabel->setText(Tr("Cathodic Peak between"));
  cvBaselineLabel->setText(Tr("Baseline:"));
  cvBaselineZero->setText(Tr("Zero"));
  cvBaselineCursor->setText(Tr("Cursor Intersections"));
  cvTotalLengthLabel->setText(Tr("Total Length"));
  cvTotalLength->setText(Tr("00:00:00"));

  eisStartFreqLabel->setText(Tr("Start Frequency"));
  eisendFreqLabel->setText(Tr("End Frequency"));
  eisFreqPerDecLabel->setText(Tr("Freq. per Decade"));
  SetTexts(eisFreqSelection, {"Max. 1", "Max. 2", "Max. 5", "Max. 10", "Max. 20", "Max. 50", "Max. 100"});
  eissineAmpLabel->setText(Tr("Sine Amplitude"));
  eisMinCycleCountLabel->setText(Tr("Min. Cycle Count"));
  eisCycleSkipLabel->setText(Tr("Cycles to Skip"));
  eisAutoRanging->setText(Tr("Auto Ranging"));
  eisTotLengthLabel->setText(Tr("Total Length"));
  eisTotalLength->setText(Tr("00:00:00"));

  ocpDurLabel->setText(Tr("Duration"));
#ifndef QT_NO_TOOLTIP
  ocpsetOCP->setToolTip(Tr("Set Open Circuit Potential"));
#endif
  ocpsetOCP->setText(Tr("Set OCP"));
}
