// The parameter pages of the protocol editor form, added to stackedWidget in index order.
#include "protocol/ProtocolForm.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"
#include "protocol/KeySeqEdit.h"
#include "protocol/ProtocolFormBuild.h"

#include <QtGui/QPixmap>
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


// Builds pages 0 to 3. A page gets its index from the order in which it is added, so this function
// has to run before the three for the later ranges. Lists get their number of entries here and
// their texts in translatePages.
void ProtocolForm::setupPages0to3() {
  // Page 0: nothing to edit.
  stackEmpty = NewPage("stackEmpty");
  // Passing the page to the constructor makes the grid the layout of that page. The spacers in
  // columns 0 and 2 are alike and both expand, so they share the spare width evenly and keep the
  // picture in column 1 centred.
  gridLayout3 = new QGridLayout(stackEmpty);
  gridLayout3->setObjectName(QStringLiteral("gridLayout3"));
  noParamSpacerLeft = new QSpacerItem(72, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  gridLayout3->addItem(noParamSpacerLeft, 0, 0, 1, 1);
  noParamImageLabel = Make<QLabel>(stackEmpty, "noParamImageLabel");
  // Disabling a label changes its look and nothing else: picture and caption are drawn greyed, and
  // there is no input to lock.
  noParamImageLabel->setEnabled(false);
  Policy(noParamImageLabel, QSizePolicy::Fixed, QSizePolicy::Fixed);
  noParamImageLabel->setMinimumSize(100, 100);
  noParamImageLabel->setMaximumSize(100, 100);
  noParamImageLabel->setFrameShape(QFrame::NoFrame);
  // The picture is not among the built-in resources: the label then stays blank.
  noParamImageLabel->setPixmap(QPixmap(QStringLiteral(":/Protocol/no_input.png")));
  // A picture of another size would be stretched to the fixed 100 by 100 box; without this it
  // would be drawn at its own size and cut at the edges.
  noParamImageLabel->setScaledContents(true);
  noParamImageLabel->setAlignment(Qt::AlignCenter);
  gridLayout3->addWidget(noParamImageLabel, 0, 1, 1, 1);
  noParamSpacerRight = new QSpacerItem(72, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  gridLayout3->addItem(noParamSpacerRight, 0, 2, 1, 1);
  NoParamLabel = Make<QLabel>(stackEmpty, "NoParamLabel");
  NoParamLabel->setEnabled(false);
  Policy(NoParamLabel, QSizePolicy::Preferred, QSizePolicy::Fixed);
  NoParamLabel->setMinimumSize(0, 20);
  NoParamLabel->setAlignment(Qt::AlignBottom | Qt::AlignHCenter);
  // The caption spans the three columns, so it is centred on the whole page and may be wider than
  // the picture above it.
  gridLayout3->addWidget(NoParamLabel, 1, 0, 1, 3);
  noParamSpacerBottom = BottomSpacer();
  gridLayout3->addItem(noParamSpacerBottom, 2, 1, 1, 1);
  addPage(stackEmpty);

  // Page 1: annotation.
  stackAnnotation = NewPage("stackAnnotation");
  verticalLayout4 = new QVBoxLayout(stackAnnotation);
  // Spacing and margins are fixed here, while the other pages built in this file leave them to the
  // platform style.
  verticalLayout4->setSpacing(6);
  verticalLayout4->setContentsMargins(12, 12, 12, 12);
  verticalLayout4->setObjectName(QStringLiteral("verticalLayout4"));
  annotationText = Make<QLineEdit>(stackAnnotation, "annotationText");
  annotationText->setAutoFillBackground(false);
  annotationText->setFrame(true);
  verticalLayout4->addWidget(annotationText);
  annotationSpacer = BottomSpacer();
  verticalLayout4->addItem(annotationSpacer);
  addPage(stackAnnotation);

  // Page 2: amplifier. Widgets are made in focus order and placed in the grid after. The row
  // of "Auto Rs-Comp. (VC only)" has nothing beside it: the box takes the whole row, since the
  // first column alone is narrower than its text on the panel of the smallest window.
  stackAmplifier = NewPage("stackAmplifier");
  // Rows 1 to 8 hold the settings, and row 0 stays free, which takes no height in a grid. Check
  // boxes stand in column 0 and the control they belong to in column 1: recording mode in row 2,
  // V-membrane in row 3, auto filter in row 7. Row 8 has a list on both sides. Tab follows the
  // creation order, for example from C-Slow in row 5 back to the recording mode in row 2.
  gridLayout2 = new QGridLayout(stackAmplifier);
  gridLayout2->setObjectName(QStringLiteral("gridLayout2"));
  amplifierAllowTuning = Make<QCheckBox>(stackAmplifier, "amplifierAllowTuning");
  gridLayout2->addWidget(amplifierAllowTuning, 1, 0, 1, 1);
  amplifierCSlow = Make<QCheckBox>(stackAmplifier, "amplifierCSlow");
  gridLayout2->addWidget(amplifierCSlow, 5, 0, 1, 1);
  amplifierSetRecMode = Make<QCheckBox>(stackAmplifier, "amplifierSetRecMode");
  gridLayout2->addWidget(amplifierSetRecMode, 2, 0, 1, 1);
  amplifierSetAutoFilter = Make<QCheckBox>(stackAmplifier, "amplifierSetAutoFilter");
  gridLayout2->addWidget(amplifierSetAutoFilter, 7, 0, 1, 1);
  amplifierCFast = Make<QCheckBox>(stackAmplifier, "amplifierCFast");
  gridLayout2->addWidget(amplifierCFast, 4, 0, 1, 1);
  amplifierSetVMemb = Make<QCheckBox>(stackAmplifier, "amplifierSetVMemb");
  gridLayout2->addWidget(amplifierSetVMemb, 3, 0, 1, 1);
  amplifierModeSelection = Make<ListBox>(stackAmplifier, "amplifierModeSelection");
  EmptyItems(amplifierModeSelection, 5);
  // The list starts locked, in step with the "Recording Mode" check box beside it, which starts
  // unchecked. The auto filter list in row 7 starts the same way.
  amplifierModeSelection->setEnabled(false);
  gridLayout2->addWidget(amplifierModeSelection, 2, 1, 1, 1);
  amplifierAutoFilter = Make<ListBox>(stackAmplifier, "amplifierAutoFilter");
  EmptyItems(amplifierAutoFilter, 2);
  amplifierAutoFilter->setEnabled(false);
  gridLayout2->addWidget(amplifierAutoFilter, 7, 1, 1, 1);
  amplifierAmplBoard = Make<ListBox>(stackAmplifier, "amplifierAmplBoard");
  // This list gets no entries here and no texts in translatePages, so what its indexes mean
  // depends on the code that fills it.
  amplifierAmplBoard->setEnabled(true);
  gridLayout2->addWidget(amplifierAmplBoard, 8, 1, 1, 1);
  amplifierDoAmpl = Make<ListBox>(stackAmplifier, "amplifierDoAmpl");
  EmptyItems(amplifierDoAmpl, 2);
  gridLayout2->addWidget(amplifierDoAmpl, 8, 0, 1, 1);
  amplifierVMemb = Make<DragBox>(stackAmplifier, "amplifierVMemb");
  gridLayout2->addWidget(amplifierVMemb, 3, 1, 1, 1);
  amplifierRsComp = Make<QCheckBox>(stackAmplifier, "amplifierRsComp");
  gridLayout2->addWidget(amplifierRsComp, 6, 0, 1, 2);
  amplifierSpacer = BottomSpacer();
  gridLayout2->addItem(amplifierSpacer, 9, 0, 1, 1);
  addPage(stackAmplifier);

  // Page 3: test-pulse properties.
  stackTestPulseProps = NewPage("stackTestPulseProps");
  // The page has three groups: toggle in rows 1 and 2, shape and duration in rows 5 and 6,
  // amplitude in rows 9 and 10. Spacers in rows 3 and 8 part the groups, and rows 0, 4 and 7 stay
  // free. The lines below follow the focus order, so the row numbers are what shows the layout.
  gridLayout_4 = new QGridLayout(stackTestPulseProps);
  gridLayout_4->setObjectName(QStringLiteral("gridLayout_4"));
  TestPulseShape = Make<ListBox>(stackTestPulseProps, "TestPulseShape");
  EmptyItems(TestPulseShape, 3);
  Policy(TestPulseShape, QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The three value controls in column 1 are all 90 wide, and the two lists in column 0 are both
  // 140. The widths have to be changed together to keep the edges in line.
  FixedWidth(TestPulseShape, 90);
  gridLayout_4->addWidget(TestPulseShape, 5, 1, 1, 1);
  TestPulseAmplitudeCheck = Make<QCheckBox>(stackTestPulseProps, "TestPulseAmplitudeCheck");
  gridLayout_4->addWidget(TestPulseAmplitudeCheck, 9, 0, 1, 1);
  TestPulseAmplitudeAmplifier = Make<ListBox>(stackTestPulseProps, "TestPulseAmplitudeAmplifier");
  EmptyItems(TestPulseAmplitudeAmplifier, 1);
  Policy(TestPulseAmplitudeAmplifier, QSizePolicy::Fixed, QSizePolicy::Fixed);
  FixedWidth(TestPulseAmplitudeAmplifier, 140);
  gridLayout_4->addWidget(TestPulseAmplitudeAmplifier, 10, 0, 1, 1);
  TestPulseToggleCheck = Make<QCheckBox>(stackTestPulseProps, "TestPulseToggleCheck");
  gridLayout_4->addWidget(TestPulseToggleCheck, 1, 0, 1, 1);
  TestPulseAmplitude = Make<DragBox>(stackTestPulseProps, "TestPulseAmplitude");
  Policy(TestPulseAmplitude, QSizePolicy::Fixed, QSizePolicy::Fixed);
  FixedWidth(TestPulseAmplitude, 90);
  gridLayout_4->addWidget(TestPulseAmplitude, 10, 1, 1, 1);
  TestPulseDuration = Make<DragBox>(stackTestPulseProps, "TestPulseDuration");
  Policy(TestPulseDuration, QSizePolicy::Fixed, QSizePolicy::Fixed);
  FixedWidth(TestPulseDuration, 90);
  gridLayout_4->addWidget(TestPulseDuration, 6, 1, 1, 1);
  TestPulseDurationCheck = Make<QCheckBox>(stackTestPulseProps, "TestPulseDurationCheck");
  gridLayout_4->addWidget(TestPulseDurationCheck, 6, 0, 1, 1);
  TestPulseShapeCheck = Make<QCheckBox>(stackTestPulseProps, "TestPulseShapeCheck");
  gridLayout_4->addWidget(TestPulseShapeCheck, 5, 0, 1, 1);
  TestPulseToggleAmplifier = Make<ListBox>(stackTestPulseProps, "TestPulseToggleAmplifier");
  EmptyItems(TestPulseToggleAmplifier, 1);
  Policy(TestPulseToggleAmplifier, QSizePolicy::Fixed, QSizePolicy::Fixed);
  FixedWidth(TestPulseToggleAmplifier, 140);
  gridLayout_4->addWidget(TestPulseToggleAmplifier, 2, 0, 1, 1);
  TestPulseToggle = Make<ToggleButton>(stackTestPulseProps, "TestPulseToggle");
  Policy(TestPulseToggle, QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The property is set by name, so this compiles even if the class has no setter for it. A
  // misspelt name would give no compile error; Qt would just store a dynamic property with no
  // effect on the button.
  TestPulseToggle->setProperty("checkable", QVariant(true));
  gridLayout_4->addWidget(TestPulseToggle, 2, 1, 1, 1);
  // This spacer and the next are fixed at a height of 10 and serve as gaps between groups. The
  // third expands and takes the spare height, which keeps the groups together at the top.
  testPulseSpacer1 = new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
  gridLayout_4->addItem(testPulseSpacer1, 3, 0, 1, 1);
  testPulseSpacer2 = new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
  gridLayout_4->addItem(testPulseSpacer2, 8, 0, 1, 1);
  testPulseSpacer3 = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
  gridLayout_4->addItem(testPulseSpacer3, 11, 0, 1, 1);
  addPage(stackTestPulseProps);
}

// Builds pages 4 to 15. Pages made in place and pages made by their own functions alternate, and
// the calls between the blocks count as much as the blocks do: a block moved past one of them
// changes the indexes of both pages.
void ProtocolForm::setupPages4to15() {
  // Page 4: acquisition.
  stackAcquire = NewPage("stackAcquire");
  verticalLayout12 = new QVBoxLayout(stackAcquire);
  verticalLayout12->setObjectName(QStringLiteral("verticalLayout12"));
  horizontalLayout4 = new QHBoxLayout();
  horizontalLayout4->setObjectName(QStringLiteral("horizontalLayout4"));
  acquireSequenceLabel = Make<QLabel>(stackAcquire, "acquireSequenceLabel");
  Policy(acquireSequenceLabel, QSizePolicy::Fixed, QSizePolicy::Preferred);
  FixedWidth(acquireSequenceLabel, 75);
  horizontalLayout4->addWidget(acquireSequenceLabel);
  acquireSequence = Make<ListBox>(stackAcquire, "acquireSequence");
  // The list starts locked and without entries, and it takes no typed text, so a sequence can be
  // chosen only after other code has filled and enabled it. The matching list on page 31 is
  // editable.
  acquireSequence->setEnabled(false);
  acquireSequence->setEditable(false);
  horizontalLayout4->addWidget(acquireSequence);
  acquireEditButton = Make<QToolButton>(stackAcquire, "acquireEditButton");
  horizontalLayout4->addWidget(acquireEditButton);
  verticalLayout12->addLayout(horizontalLayout4);
  horizontalLayout5 = new QHBoxLayout();
  horizontalLayout5->setObjectName(QStringLiteral("horizontalLayout5"));
  acquireLabelEdit = Make<QLineEdit>(stackAcquire, "acquireLabelEdit");
  horizontalLayout5->addWidget(acquireLabelEdit);
  verticalLayout12->addLayout(horizontalLayout5);
  horizontalLayout6 = new QHBoxLayout();
  horizontalLayout6->setObjectName(QStringLiteral("horizontalLayout6"));
  acquireAvgLabel = Make<QLabel>(stackAcquire, "acquireAvgLabel");
  Policy(acquireAvgLabel, QSizePolicy::Fixed, QSizePolicy::Preferred);
  // This label and the one for the stop key are both 100 wide. They lie in separate row layouts
  // that know nothing of one another, so the equal width is what makes the two fields start at the
  // same place.
  FixedWidth(acquireAvgLabel, 100);
  horizontalLayout6->addWidget(acquireAvgLabel);
  acquireAverages = Make<QSpinBox>(stackAcquire, "acquireAverages");
  Policy(acquireAverages, QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Raising the minimum to 1 already lifts the default value of 0 to 1, so the box cannot show 0.
  // The maximum must be set as well, since a QSpinBox would otherwise stop at 99.
  acquireAverages->setMinimum(1);
  acquireAverages->setMaximum(1000);
  acquireAverages->setValue(1);
  horizontalLayout6->addWidget(acquireAverages);
  verticalLayout12->addLayout(horizontalLayout6);
  acquireComment = Make<QLineEdit>(stackAcquire, "acquireComment");
  acquireComment->setText(QString());
  // QLineEdit cuts text beyond this length, whether it is typed, pasted or set by code: of 300
  // characters the first 255 remain.
  acquireComment->setMaxLength(255);
  verticalLayout12->addWidget(acquireComment);
  horizontalLayout_5 = new QHBoxLayout();
  horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
  acquireBreakKeyLabel = Make<QLabel>(stackAcquire, "acquireBreakKeyLabel");
  Policy(acquireBreakKeyLabel, QSizePolicy::Fixed, QSizePolicy::Preferred);
  FixedWidth(acquireBreakKeyLabel, 100);
  horizontalLayout_5->addWidget(acquireBreakKeyLabel);
  acquireBreakKey = Make<KeySeqEdit>(stackAcquire, "acquireBreakKey");
  Policy(acquireBreakKey, QSizePolicy::Preferred, QSizePolicy::Fixed);
  horizontalLayout_5->addWidget(acquireBreakKey);
  verticalLayout12->addLayout(horizontalLayout_5);
  acquireSpacer = BottomSpacer();
  verticalLayout12->addItem(acquireSpacer);
  addPage(stackAcquire);

  // Page 5: break.
  stackBreak = NewPage("stackBreak");
  verticalLayout7 = new QVBoxLayout(stackBreak);
  verticalLayout7->setObjectName(QStringLiteral("verticalLayout7"));
  breakLabel = Make<QLabel>(stackBreak, "breakLabel");
  verticalLayout7->addWidget(breakLabel);
  breakType = Make<ListBox>(stackBreak, "breakType");
  // The three entries get their texts in translatePages: index 0 ends the protocol, index 1 the
  // repeat loop and index 2 the IF loop.
  EmptyItems(breakType, 3);
  verticalLayout7->addWidget(breakType);
  breakSpacer = BottomSpacer();
  verticalLayout7->addItem(breakSpacer);
  addPage(stackBreak);

  // Page 6: chain.
  stackChain = NewPage("stackChain");
  verticalLayout28 = new QVBoxLayout(stackChain);
  verticalLayout28->setObjectName(QStringLiteral("verticalLayout28"));
  chainInfoLabel = Make<QLabel>(stackChain, "chainInfoLabel");
  verticalLayout28->addWidget(chainInfoLabel);
  horizontalLayout36 = new QHBoxLayout();
  horizontalLayout36->setObjectName(QStringLiteral("horizontalLayout36"));
  // No entries are added here or in translatePages, so the list is empty until other code supplies
  // the protocols.
  chainProtocolSelection = Make<ListBox>(stackChain, "chainProtocolSelection");
  horizontalLayout36->addWidget(chainProtocolSelection);
  chainEditButton = Make<QToolButton>(stackChain, "chainEditButton");
  horizontalLayout36->addWidget(chainEditButton);
  verticalLayout28->addLayout(horizontalLayout36);
  chainReturnBox = Make<QCheckBox>(stackChain, "chainReturnBox");
  verticalLayout28->addWidget(chainReturnBox);
  chainSpacer = BottomSpacer();
  verticalLayout28->addItem(chainSpacer);
  addPage(stackChain);

  // Adds page 7. The call has to stay between the chain and the if page, or the pages after it
  // would carry the wrong index.
  setupCommandPage();

  // Page 8: if.
  stackIf = NewPage("stackIf");
  // The page has five rows: the two sources with the operator between them, the details of both
  // sides, the two button texts, and the tolerance. ifCondLeftSource stands above ifCondLeft and
  // ifCondRightSource above ifCondRight, so the left and the right side of the condition can be
  // read downwards.
  verticalLayout25 = new QVBoxLayout(stackIf);
  verticalLayout25->setObjectName(QStringLiteral("verticalLayout25"));
  horizontalLayout29 = new QHBoxLayout();
  horizontalLayout29->setObjectName(QStringLiteral("horizontalLayout29"));
  ifCondLeftSource = Make<ListBox>(stackIf, "ifCondLeftSource");
  EmptyItems(ifCondLeftSource, 18);
  horizontalLayout29->addWidget(ifCondLeftSource);
  ifOperator = Make<ListBox>(stackIf, "ifOperator");
  EmptyItems(ifOperator, 8);
  Policy(ifOperator, QSizePolicy::Minimum, QSizePolicy::Fixed);
  ifOperator->setLayoutDirection(Qt::LeftToRight);
  ifOperator->setEditable(false);
  // The limit lies well above the eight operators in use. A combo box drops entries beyond its
  // limit, so it would matter only for a much longer list.
  ifOperator->setMaxCount(100);
  horizontalLayout29->addWidget(ifOperator);
  ifLineInput = Make<KeySeqEdit>(stackIf, "ifLineInput");
  Policy(ifLineInput, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
  horizontalLayout29->addWidget(ifLineInput);
  ifCondRightSource = Make<ListBox>(stackIf, "ifCondRightSource");
  EmptyItems(ifCondRightSource, 8);
  horizontalLayout29->addWidget(ifCondRightSource);
  verticalLayout25->addLayout(horizontalLayout29);
  horizontalLayout30 = new QHBoxLayout();
  horizontalLayout30->setObjectName(QStringLiteral("horizontalLayout30"));
  ifCondLeft = Make<ListBox>(stackIf, "ifCondLeft");
  EmptyItems(ifCondLeft, 4);
  Policy(ifCondLeft, QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The entries are still without text at this point and get it later. This policy lets the width
  // follow the contents when they change, where the default would measure them once when the box
  // is first shown. ifCondRight needs the same for its side.
  ifCondLeft->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  horizontalLayout30->addWidget(ifCondLeft);
  ifIconEdit = Make<QLineEdit>(stackIf, "ifIconEdit");
  Policy(ifIconEdit, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
  horizontalLayout30->addWidget(ifIconEdit);
  ifRow2Spacer = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  horizontalLayout30->addItem(ifRow2Spacer);
  ifCondRight = Make<ListBox>(stackIf, "ifCondRight");
  EmptyItems(ifCondRight, 1);
  Policy(ifCondRight, QSizePolicy::Preferred, QSizePolicy::Fixed);
  ifCondRight->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  horizontalLayout30->addWidget(ifCondRight);
  ifNumber = Make<DragBox>(stackIf, "ifNumber");
  Policy(ifNumber, QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Takes the arrow buttons away, which leaves the width of the field to the number in a row that
  // is already shared by several controls.
  ifNumber->setButtonSymbols(QAbstractSpinBox::NoButtons);
  horizontalLayout30->addWidget(ifNumber);
  verticalLayout25->addLayout(horizontalLayout30);
  horizontalLayout_9 = new QHBoxLayout();
  horizontalLayout_9->setObjectName(QStringLiteral("horizontalLayout_9"));
  ifBreakBtnH = Make<QLabel>(stackIf, "ifBreakBtnH");
  horizontalLayout_9->addWidget(ifBreakBtnH);
  ifBreakEdit = Make<QLineEdit>(stackIf, "ifBreakEdit");
  horizontalLayout_9->addWidget(ifBreakEdit);
  verticalLayout25->addLayout(horizontalLayout_9);
  horizontalLayout_10 = new QHBoxLayout();
  horizontalLayout_10->setObjectName(QStringLiteral("horizontalLayout_10"));
  ifContBtnH = Make<QLabel>(stackIf, "ifContBtnH");
  horizontalLayout_10->addWidget(ifContBtnH);
  ifContEdit = Make<QLineEdit>(stackIf, "ifContEdit");
  horizontalLayout_10->addWidget(ifContEdit);
  verticalLayout25->addLayout(horizontalLayout_10);
  horizontalLayout40 = new QHBoxLayout();
  horizontalLayout40->setObjectName(QStringLiteral("horizontalLayout40"));
  // The expanding spacer comes first in its row and pushes the tolerance label and field to the
  // right.
  ifToleranceSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  horizontalLayout40->addItem(ifToleranceSpacer);
  ifToleranceH = Make<QLabel>(stackIf, "ifToleranceH");
  ifToleranceH->setAutoFillBackground(false);
  horizontalLayout40->addWidget(ifToleranceH);
  ifTolerance = Make<DragBox>(stackIf, "ifTolerance");
  Policy(ifTolerance, QSizePolicy::Preferred, QSizePolicy::Fixed);
  horizontalLayout40->addWidget(ifTolerance);
  verticalLayout25->addLayout(horizontalLayout40);
  ifSpacer = BottomSpacer();
  verticalLayout25->addItem(ifSpacer);
  addPage(stackIf);

  // These four calls add pages 9 to 12 in this order: digital filter, oscilloscope, export, file.
  setupDigFilterPage();
  setupSetOsciPage();
  setupExportPage();
  setupFilePage();

  // Page 13: goto.
  stackGoto = NewPage("stackGoto");
  verticalLayout8 = new QVBoxLayout(stackGoto);
  verticalLayout8->setObjectName(QStringLiteral("verticalLayout8"));
  gotoLabel = Make<QLabel>(stackGoto, "gotoLabel");
  verticalLayout8->addWidget(gotoLabel);
  // The text here is the label of a marker, and the marker page that follows has the field in
  // which such a label is entered.
  gotoEdit = Make<QLineEdit>(stackGoto, "gotoEdit");
  verticalLayout8->addWidget(gotoEdit);
  gotoSpacer = BottomSpacer();
  verticalLayout8->addItem(gotoSpacer);
  addPage(stackGoto);

  // Page 14: goto mark.
  stackGotoMark = NewPage("stackGotoMark");
  verticalLayout6 = new QVBoxLayout(stackGotoMark);
  verticalLayout6->setObjectName(QStringLiteral("verticalLayout6"));
  gotoMarkLabel = Make<QLabel>(stackGotoMark, "gotoMarkLabel");
  verticalLayout6->addWidget(gotoMarkLabel);
  gotoMarkEdit = Make<QLineEdit>(stackGotoMark, "gotoMarkEdit");
  verticalLayout6->addWidget(gotoMarkEdit);
  gotoMarkSpacer = BottomSpacer();
  verticalLayout6->addItem(gotoMarkSpacer);
  addPage(stackGotoMark);

  // Adds page 15, the last of this range; setupPages16to30 has to be the next to add a page.
  setupLaunchPage();
}

// Builds pages 16 to 30. The first two calls add 16 and 17. Some of the later functions add more
// than one page: setupOutputPages adds four and setupSolutionPages two. One page more in the
// output group would move the first solution page from 26 to 27 and the pages after it by one as
// well.
void ProtocolForm::setupPages16to30() {
  setupAnalysisPage();
  setupSetPgfPage();

  // Page 18: repeat.
  stackRepeat = NewPage("stackRepeat");
  repeatLayout = new QGridLayout(stackRepeat);
  repeatLayout->setObjectName(QStringLiteral("repeatLayout"));
  repeatMode = Make<ListBox>(stackRepeat, "repeatMode");
  EmptyItems(repeatMode, 2);
  repeatLayout->addWidget(repeatMode, 0, 0, 1, 2);
  repeatRepeatsLabel = Make<QLabel>(stackRepeat, "repeatRepeatsLabel");
  repeatLayout->addWidget(repeatRepeatsLabel, 1, 0, 1, 1);
  repeatCount = Make<QSpinBox>(stackRepeat, "repeatCount");
  // The count runs from 0 to 10000 and starts at 5. Here 0 can be entered, unlike in the averages
  // box of page 4.
  repeatCount->setMinimum(0);
  repeatCount->setMaximum(10000);
  repeatCount->setValue(5);
  repeatLayout->addWidget(repeatCount, 1, 1, 1, 1);
  repeatDurationLabel = Make<QLabel>(stackRepeat, "repeatDurationLabel");
  repeatLayout->addWidget(repeatDurationLabel, 2, 0, 1, 1);
  repeatDuration = Make<DragBox>(stackRepeat, "repeatDuration");
  repeatLayout->addWidget(repeatDuration, 2, 1, 1, 1);
  repeatIncrementLabel = Make<QLabel>(stackRepeat, "repeatIncrementLabel");
  repeatLayout->addWidget(repeatIncrementLabel, 3, 0, 1, 1);
  repeatIncrement = Make<DragBox>(stackRepeat, "repeatIncrement");
  repeatLayout->addWidget(repeatIncrement, 3, 1, 1, 1);
  repeatSpacer = BottomSpacer();
  repeatLayout->addItem(repeatSpacer, 4, 0, 1, 1);
  addPage(stackRepeat);

  // Page 19: no step shows it.
  stackRepeatMethod = NewPage("stackRepeatMethod");
  repeatMethodLayout = new QVBoxLayout(stackRepeatMethod);
  repeatMethodLayout->setObjectName(QStringLiteral("repeatMethodLayout"));
  // The empty page still has to be added because it holds index 19. Without it the repeated sweeps
  // would slip from 20 to 19, and the later pages would follow.
  addPage(stackRepeatMethod);

  // Page 20: repeated sweeps.
  stackRepeatSweeps = NewPage("stackRepeatSweeps");
  repeatSweepsLayout = new QFormLayout(stackRepeatSweeps);
  repeatSweepsLayout->setObjectName(QStringLiteral("repeatSweepsLayout"));
  repeatSwDurLabel = Make<QLabel>(stackRepeatSweeps, "repeatSwDurLabel");
  repeatSweepsLayout->setWidget(0, QFormLayout::LabelRole, repeatSwDurLabel);
  repeatSweepDuration = Make<DragBox>(stackRepeatSweeps, "repeatSweepDuration");
  // The fixed policy keeps this field at its own preferred size, with 75 by 20 as the least. The
  // increment field below has no such policy and may be laid out wider.
  Policy(repeatSweepDuration, QSizePolicy::Fixed, QSizePolicy::Fixed);
  repeatSweepDuration->setMinimumSize(75, 20);
  repeatSweepsLayout->setWidget(0, QFormLayout::FieldRole, repeatSweepDuration);
  repeatSwIncrLabel = Make<QLabel>(stackRepeatSweeps, "repeatSwIncrLabel");
  repeatSweepsLayout->setWidget(1, QFormLayout::LabelRole, repeatSwIncrLabel);
  repeatSweepIncrement = Make<DragBox>(stackRepeatSweeps, "repeatSweepIncrement");
  repeatSweepsLayout->setWidget(1, QFormLayout::FieldRole, repeatSweepIncrement);
  addPage(stackRepeatSweeps);

  setupReplayPage();       // 21
  setupOutputPages();      // 22 to 25
  setupSolutionPages();    // 26 and 27
  setupSweepLabelPage();   // 28
  setupSolChangerPage();   // 29
  setupTraceBufferPage();  // 30
}

// Builds pages 31 to 41, the end of the stack. Its order is sweep, value, wait and write value,
// followed by the seven method pages.
void ProtocolForm::setupPages31to41() {
  setupSweepPage();
  setupValuePage();

  // Page 33: wait. Rows 2 and 3 of the form stay empty.
  stackWait = NewPage("stackWait");
  formLayout = new QFormLayout(stackWait);
  formLayout->setObjectName(QStringLiteral("formLayout"));
  waitTypeLabel = Make<QLabel>(stackWait, "waitTypeLabel");
  formLayout->setWidget(0, QFormLayout::LabelRole, waitTypeLabel);
  waitType = Make<ListBox>(stackWait, "waitType");
  // Four entries in the order of the texts in translatePages: index 0 is "Absolute Wait", 1
  // "Resume Icon", 2 "Key" and 3 "Comment Alert".
  EmptyItems(waitType, 4);
  formLayout->setWidget(0, QFormLayout::FieldRole, waitType);
  waitDurLabel = Make<QLabel>(stackWait, "waitDurLabel");
  formLayout->setWidget(1, QFormLayout::LabelRole, waitDurLabel);
  waitDuration = Make<DragBox>(stackWait, "waitDuration");
  Policy(waitDuration, QSizePolicy::Fixed, QSizePolicy::Fixed);
  waitDuration->setMinimumSize(75, 20);
  formLayout->setWidget(1, QFormLayout::FieldRole, waitDuration);
  waitAnyKeyBox = Make<QCheckBox>(stackWait, "waitAnyKeyBox");
  waitAnyKeyBox->setChecked(false);
  // The check box stands in the label column with no field beside it, and the key that it relates
  // to has the next row.
  formLayout->setWidget(4, QFormLayout::LabelRole, waitAnyKeyBox);
  waitKeyLabel = Make<QLabel>(stackWait, "waitKeyLabel");
  formLayout->setWidget(5, QFormLayout::LabelRole, waitKeyLabel);
  waitKey = Make<KeySeqEdit>(stackWait, "waitKey");
  formLayout->setWidget(5, QFormLayout::FieldRole, waitKey);
  waitCommentLabel = Make<QLabel>(stackWait, "waitCommentLabel");
  // The spanning role gives the caption both columns of its row. The comment field in the next row
  // does the same, so it can use the full width of the page.
  formLayout->setWidget(6, QFormLayout::SpanningRole, waitCommentLabel);
  waitComment = Make<QLineEdit>(stackWait, "waitComment");
  formLayout->setWidget(7, QFormLayout::SpanningRole, waitComment);
  addPage(stackWait);

  // Page 34: write value. The two radio buttons are the page's only ones, so they
  // exclude each other.
  stackWriteValue = NewPage("stackWriteValue");
  verticalLayout31 = new QVBoxLayout(stackWriteValue);
  verticalLayout31->setObjectName(QStringLiteral("verticalLayout31"));
  // This grid is made without a parent and is no page layout: verticalLayout31 takes it over in
  // the addLayout call below. Passing stackWriteValue here would ask for a second layout on the
  // page, which Qt refuses with a warning.
  gridLayout8 = new QGridLayout();
  gridLayout8->setObjectName(QStringLiteral("gridLayout8"));
  label5 = Make<QLabel>(stackWriteValue, "label5");
  // Both captions are aligned to the right, so they end next to their fields whatever the length
  // of the text.
  label5->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
  gridLayout8->addWidget(label5, 0, 0, 1, 1);
  writeIconTitle = Make<QLineEdit>(stackWriteValue, "writeIconTitle");
  gridLayout8->addWidget(writeIconTitle, 0, 1, 1, 1);
  label15 = Make<QLabel>(stackWriteValue, "label15");
  label15->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
  gridLayout8->addWidget(label15, 1, 0, 1, 1);
  writeIconID = Make<QLineEdit>(stackWriteValue, "writeIconID");
  gridLayout8->addWidget(writeIconID, 1, 1, 1, 1);
  verticalLayout31->addLayout(gridLayout8);
  horizontalLayout10 = new QHBoxLayout();
  horizontalLayout10->setObjectName(QStringLiteral("horizontalLayout10"));
  writeIconText = Make<QRadioButton>(stackWriteValue, "writeIconText");
  // The text option is the start choice, and the value option starts off. Checking the other
  // button later clears this one without further code.
  writeIconText->setChecked(true);
  horizontalLayout10->addWidget(writeIconText);
  writeIconValue = Make<QRadioButton>(stackWriteValue, "writeIconValue");
  writeIconValue->setChecked(false);
  horizontalLayout10->addWidget(writeIconValue);
  writeIconSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  horizontalLayout10->addItem(writeIconSpacer);
  verticalLayout31->addLayout(horizontalLayout10);
  gridLayout7 = new QGridLayout();
  gridLayout7->setObjectName(QStringLiteral("gridLayout7"));
  writeIconNotebook = Make<QCheckBox>(stackWriteValue, "writeIconNotebook");
  writeIconNotebook->setChecked(true);
  gridLayout7->addWidget(writeIconNotebook, 0, 0, 1, 1);
  writeIconLF = Make<QCheckBox>(stackWriteValue, "writeIconLF");
  // A disabled check box keeps its state. This one starts locked but checked, so isChecked()
  // returns true although the user cannot change it, while writeIconBatch below starts locked and
  // unchecked. Code that reads the page sees these values until something enables the boxes or
  // sets them.
  writeIconLF->setEnabled(false);
  writeIconLF->setChecked(true);
  gridLayout7->addWidget(writeIconLF, 0, 1, 1, 1);
  writeIconAlert = Make<QCheckBox>(stackWriteValue, "writeIconAlert");
  writeIconAlert->setChecked(false);
  gridLayout7->addWidget(writeIconAlert, 1, 0, 1, 1);
  writeIconBatch = Make<QCheckBox>(stackWriteValue, "writeIconBatch");
  writeIconBatch->setEnabled(false);
  writeIconBatch->setChecked(false);
  gridLayout7->addWidget(writeIconBatch, 2, 0, 1, 1);
  verticalLayout31->addLayout(gridLayout7);
  writeValueSpacer = BottomSpacer();
  verticalLayout31->addItem(writeValueSpacer);
  addPage(stackWriteValue);

  // The seven calls give lock-in index 35, photometry 36, scanning 37, square-wave 38, cyclic
  // voltammetry 39, impedance 40 and open circuit 41. Cyclic voltammetry gets 39 only if the four
  // pages before it are added too.
  setupLockInPage();
  setupPhotoPage();
  setupSondarixPage();
  setupSqrVoltammPage();
  setupCyclicVoltPage();
  setupImpedancePage();
  setupOpenCircuitPage();
}

// Sets the texts of the pages built in this file and then calls three more functions for the rest.
// It uses the members filled by the setup functions, so the pages from 0 to 41 must exist before
// the first call. The list texts go by position: the number of texts has to match the number of
// entries reserved during setup.
void ProtocolForm::translatePages() {
  NoParamLabel->setText(Tr("No Parameters required"));
  noParamImageLabel->setText(QString());
  // This clears the field and not just its placeholder, and acquireComment further down is treated
  // the same way. After a second call, whatever the user had entered in these two fields has to be
  // filled in again.
  annotationText->setText(QString());
  annotationText->setPlaceholderText(Tr("Enter Annotation"));

  amplifierAllowTuning->setText(Tr("Allow Tuning"));
  amplifierCSlow->setText(Tr("Auto C-Slow"));
  amplifierSetRecMode->setText(Tr("Recording Mode"));
  amplifierSetAutoFilter->setText(Tr("Auto Filter"));
  amplifierCFast->setText(Tr("Auto C-Fast"));
  amplifierSetVMemb->setText(Tr("V-membrane"));
  // The order gives the index: "In Out" is 0, "Whole Cell" 3 and "Current Clamp" 4. A translation
  // may change the words but must not change their places.
  SetTexts(amplifierModeSelection, {"In Out", "On Cell", "Out Out", "Whole Cell", "Current Clamp"});
  SetTexts(amplifierAutoFilter, {"On", "Off"});
  SetTexts(amplifierDoAmpl, {"Keep Amplifier", "Set Amplifier"});
  amplifierRsComp->setText(Tr("Auto Rs-Comp. (VC only)"));

  SetTexts(TestPulseShape, {"Double", "Single", "Ramp"});
  TestPulseAmplitudeCheck->setText(Tr("Amplitude"));
  SetTexts(TestPulseAmplitudeAmplifier, {"Active Amplifier"});
  TestPulseToggleCheck->setText(Tr("Toggle Test Pulse"));
  TestPulseDurationCheck->setText(Tr("Duration"));
  TestPulseShapeCheck->setText(Tr("Shape"));
  SetTexts(TestPulseToggleAmplifier, {"Test Pulse"});
#ifndef QT_NO_TOOLTIP
  TestPulseToggle->setToolTip(Tr("ToggleButton widget"));
#endif
#ifndef QT_NO_WHATSTHIS
  // As with the tool tip, Qt can be built without this kind of help, and the guard then leaves the
  // call out. The two guards are separate because the features can be switched off separately.
  TestPulseToggle->setWhatsThis(
      Tr("The OnOff Toggle Button is an alternative to the standard checkbox widget."));
#endif

  acquireSequenceLabel->setText(Tr("Sequence"));
  acquireEditButton->setText(Tr("..."));
  acquireLabelEdit->setPlaceholderText(Tr("Set a Label"));
  acquireAvgLabel->setText(Tr("Averages"));
  acquireComment->setText(QString());
  acquireComment->setPlaceholderText(Tr("Enter a Comment"));
  acquireBreakKeyLabel->setText(Tr("Stop Key"));

  breakLabel->setText(Tr("Break Type"));
  SetTexts(breakType, {"End Protocol", "End Repeat Loop", "End IF Loop"});

  chainInfoLabel->setText(Tr("Select Protocol:"));
#ifndef QT_NO_TOOLTIP
  chainEditButton->setToolTip(Tr("Edit Protocol"));
#endif
  chainEditButton->setText(Tr("..."));
  chainReturnBox->setText(Tr("Return"));

  // There are 18 sources on the left and 8 on the right, and the two lists share only their first
  // five indexes, from "ADC" at 0 to "Value" at 4. Index 5 is "Key" on the left but "Number" on
  // the right, and "TRUE" is 16 on the left but 6 on the right. An index from one list must not be
  // looked up in the other.
  SetTexts(ifCondLeftSource,
           {"ADC", "Digital In", "Parameter", "Analysis", "Value", "Key", "Icon Value",
            "Repeat Count", "Sweep Count", "Last Sweep", "Sweep Aborted", "Break Alert",
            "Batch Command", "Serial Command", "Series Name", "Overflow", "TRUE", "FALSE"});
  // Index 0 is ">", index 4 is "=" and index 7 is "invalid". The eight texts fill the eight
  // entries that setupPages4to15 reserves.
  SetTexts(ifOperator, {">", "<", "ABS >", "ABS <", "=", "<>", "MOD", "invalid"});
  SetTexts(ifCondRightSource,
           {"ADC", "Digital In", "Parameter", "Analysis", "Value", "Number", "TRUE", "FALSE"});
  // These four texts and the single one for ifCondRight below are what the detail lists show at
  // the start. Both boxes adjust their width to whatever entries they are given later.
  SetTexts(ifCondLeft, {"AD-0", "AD-1", "AD-2", "..."});
#ifndef QT_NO_TOOLTIP
  ifIconEdit->setToolTip(QString());
#endif
  ifIconEdit->setPlaceholderText(Tr("Icon Name"));
  SetTexts(ifCondRight, {"AD-0"});
  ifBreakBtnH->setText(Tr("Break Btn. Text"));
  ifBreakEdit->setPlaceholderText(Tr("Break"));
  ifContBtnH->setText(Tr("Continue Btn. Text"));
  ifContEdit->setPlaceholderText(Tr("Continue"));
  ifToleranceH->setText(Tr("Tolerance +/- :"));

  gotoLabel->setText(Tr("Goto Marker Label:"));
  gotoEdit->setPlaceholderText(Tr("Goto Label"));
  gotoMarkLabel->setText(Tr("Marker Label"));
  gotoMarkEdit->setPlaceholderText(Tr("Label"));

  // Index 0 stands for a counted repeat and index 1 for one without an end.
  SetTexts(repeatMode, {"Repeat Counts", "Repeat Indefinite"});
  repeatRepeatsLabel->setText(Tr("# of Repeats"));
  repeatDurationLabel->setText(Tr("Duration"));
  // The unit is shown after the number and is not part of the value. The leading blank belongs to
  // the text and must survive translation, or number and unit would touch.
  repeatDuration->setSuffix(Tr(" s"));
  repeatIncrementLabel->setText(Tr("Increment"));
  repeatSwDurLabel->setText(Tr("Duration"));
  repeatSwIncrLabel->setText(Tr("Increment"));

  waitTypeLabel->setText(Tr("Wait Type"));
  SetTexts(waitType, {"Absolute Wait", "Resume Icon", "Key", "Comment Alert"});
  waitDurLabel->setText(Tr("Duration"));
  waitAnyKeyBox->setText(Tr("Any Key"));
  waitKeyLabel->setText(Tr("Key"));
  waitCommentLabel->setText(Tr("New Comment"));
  waitComment->setPlaceholderText(Tr("New Comment"));

  label5->setText(Tr("Title:"));
#ifndef QT_NO_TOOLTIP
  writeIconTitle->setToolTip(Tr("Title"));
#endif
  writeIconTitle->setPlaceholderText(Tr("Title"));
  label15->setText(Tr("Icon ID:"));
#ifndef QT_NO_TOOLTIP
  writeIconID->setToolTip(Tr("Icon D"));
#endif
  writeIconID->setPlaceholderText(Tr("Icon Name"));
  writeIconText->setText(Tr("Icon Text"));
  writeIconValue->setText(Tr("Icon Value"));
  writeIconNotebook->setText(Tr("Notebook"));
  writeIconLF->setText(Tr("LineFeed"));
  writeIconAlert->setText(Tr("Alert"));
  writeIconBatch->setText(Tr("Batch Communication"));

  // These calls cover the pages that other functions build; translateMethodPages is the one for
  // the method pages and the sweep page. They come last but do not depend on the texts set above.
  translateDataPages();
  translateValuePages();
  translateMethodPages();
}
