// The protocol editor pages that set values and drive outputs: stimulus-template parameter
// (17), serial command (22), DA output (23), one digital line (24), digital word (25),
// solutions (26), show dialog (27), solution changer (29) and set value (32).
//
// Steps store each value under the object name of the widget that edits it; the texts of
// setDAC, setDigOutput and of the set-value lists are the stored values, and the order of
// valueSourceParam is the parameter number the executor reads.
#include "protocol/ProtocolForm.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "protocol/ProtocolFormBuild.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace ProtocolFormBuild;

namespace {

QPushButton* WordButton(QWidget* parent, const char* name) {
  QPushButton* b = Make<QPushButton>(parent, name);
  Policy(b, QSizePolicy::Fixed, QSizePolicy::Fixed);
  b->setMaximumSize(75, 50);
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

void ProtocolForm::setupSetPgfPage() {
  stackSetPgf = NewPage("stackSetPgf");
  setPgfLayout = NamedLayout<QVBoxLayout>(stackSetPgf, "setPgfLayout");
  setPgfRow = NamedLayout<QHBoxLayout>(nullptr, "setPgfRow");
  pgfParam = Make<ListBox>(stackSetPgf, "pgfParam");
  EmptyItems(pgfParam, 10);
  setPgfRow->addWidget(pgfParam);
  pgfParamOperator = Make<ListBox>(stackSetPgf, "pgfParamOperator");
  EmptyItems(pgfParamOperator, 10);
  setPgfRow->addWidget(pgfParamOperator);
  pgfParamValue = Make<ListBox>(stackSetPgf, "pgfParamValue");
  EmptyItems(pgfParamValue, 16);
  setPgfRow->addWidget(pgfParamValue);
  pgfParamNumber = Make<DragBox>(stackSetPgf, "pgfParamNumber");
  Policy(pgfParamNumber, QSizePolicy::Preferred, QSizePolicy::Fixed);
  setPgfRow->addWidget(pgfParamNumber);
  setPgfLayout->addLayout(setPgfRow);
  setPgfSpacer = BottomSpacer();
  setPgfLayout->addItem(setPgfSpacer);
  addPage(stackSetPgf);
}

void ProtocolForm::setupOutputPages() {
  // Page 22: a serial command that no step reads.
  stackSerial = NewPage("stackSerial");
  serialLayout = NamedLayout<QVBoxLayout>(stackSerial, "serialLayout");
  serialCommandEdit = Make<QLineEdit>(stackSerial, "serialCommandEdit");
  serialLayout->addWidget(serialCommandEdit);
  serialSpacer = BottomSpacer();
  serialLayout->addItem(serialSpacer);
  addPage(stackSerial);

  // Page 23: DA output, a two-column form without a closing spacer.
  stackSetDac = NewPage("stackSetDac");
  setDacLayout = NamedLayout<QFormLayout>(stackSetDac, "setDacLayout");
  setDALabel = Make<QLabel>(stackSetDac, "setDALabel");
  setDacLayout->setWidget(0, QFormLayout::LabelRole, setDALabel);
  setDAC = Make<ListBox>(stackSetDac, "setDAC");
  EmptyItems(setDAC, 8);
  setDacLayout->setWidget(0, QFormLayout::FieldRole, setDAC);
  setDaVoltageLabel = Make<QLabel>(stackSetDac, "setDaVoltageLabel");
  setDacLayout->setWidget(1, QFormLayout::LabelRole, setDaVoltageLabel);
  setDAVoltage = Make<DragBox>(stackSetDac, "setDAVoltage");
  setDacLayout->setWidget(1, QFormLayout::FieldRole, setDAVoltage);
  addPage(stackSetDac);

  // Page 24: one digital output line.
  stackSetOneDig = NewPage("stackSetOneDig");
  setOneDigLayout = NamedLayout<QVBoxLayout>(stackSetOneDig, "setOneDigLayout");
  setOneDigRow = NamedLayout<QHBoxLayout>(nullptr, "setOneDigRow");
  setDigOutput = Make<ListBox>(stackSetOneDig, "setDigOutput");
  EmptyItems(setDigOutput, 16);
  setOneDigRow->addWidget(setDigOutput);
  setDigGap = RowSpacer(10, QSizePolicy::Fixed);
  setOneDigRow->addItem(setDigGap);
  setDigState = Make<QCheckBox>(stackSetOneDig, "setDigState");
  Policy(setDigState, QSizePolicy::Fixed, QSizePolicy::Fixed);
  setDigState->setChecked(false);
  setOneDigRow->addWidget(setDigState);
  setDigRowSpacer = RowSpacer(40);
  setOneDigRow->addItem(setDigRowSpacer);
  setOneDigLayout->addLayout(setOneDigRow);
  setOneDigSpacer = BottomSpacer();
  setOneDigLayout->addItem(setOneDigSpacer);
  addPage(stackSetOneDig);

  // Page 25: the whole digital word and its bit row.
  stackSetAllDig = NewPage("stackSetAllDig");
  setAllDigLayout = NamedLayout<QVBoxLayout>(stackSetAllDig, "setAllDigLayout");
  setAllDigWordRow = NamedLayout<QHBoxLayout>(nullptr, "setAllDigWordRow");
  label10 = Make<QLabel>(stackSetAllDig, "label10");
  setAllDigWordRow->addWidget(label10);
  setAllDigWord = Make<DragBox>(stackSetAllDig, "setAllDigWord");
  setAllDigWord->setMinimumSize(70, 0);
  setAllDigWordRow->addWidget(setAllDigWord);
  setAllDigWordSpacer = RowSpacer(40, QSizePolicy::MinimumExpanding);
  setAllDigWordRow->addItem(setAllDigWordSpacer);
  setAllDigLayout->addLayout(setAllDigWordRow);
  label9 = Make<QLabel>(stackSetAllDig, "label9");
  setAllDigLayout->addWidget(label9);
  setAllDigMulticheck = Make<MultiCheck>(stackSetAllDig, "setAllDigMulticheck");
  setAllDigLayout->addWidget(setAllDigMulticheck);
  setAllDigButtonRow = NamedLayout<QHBoxLayout>(nullptr, "setAllDigButtonRow");
  setAllDigClear = WordButton(stackSetAllDig, "setAllDigClear");
  setAllDigClear->setCheckable(false);
  setAllDigClear->setIconSize(QSize(16, 16));
  setAllDigButtonRow->addWidget(setAllDigClear);
  setAllDigOnes = WordButton(stackSetAllDig, "setAllDigOnes");
  setAllDigButtonRow->addWidget(setAllDigOnes);
  setAllDigButtonSpacer = RowSpacer(40);
  setAllDigButtonRow->addItem(setAllDigButtonSpacer);
  setAllDigLayout->addLayout(setAllDigButtonRow);
  setAllDigSpacer = BottomSpacer();
  setAllDigLayout->addItem(setAllDigSpacer);
  addPage(stackSetAllDig);
}

void ProtocolForm::setupSolutionPages() {
  // Page 26: bath and pipette solutions; the lists get the solution pool from the editor.
  stackSolutions = NewPage("stackSolutions");
  solutionsLayout = NamedLayout<QVBoxLayout>(stackSolutions, "solutionsLayout");
  solutionSetExt = Make<QCheckBox>(stackSolutions, "solutionSetExt");
  solutionsLayout->addWidget(solutionSetExt);
  solutionExtIndex = Make<ListBox>(stackSolutions, "solutionExtIndex");
  solutionsLayout->addWidget(solutionExtIndex);
  solutionSetInt = Make<QCheckBox>(stackSolutions, "solutionSetInt");
  solutionsLayout->addWidget(solutionSetInt);
  solutionIntIndex = Make<ListBox>(stackSolutions, "solutionIntIndex");
  solutionsLayout->addWidget(solutionIntIndex);
  solutionGap = new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed);
  solutionsLayout->addItem(solutionGap);
  solutionAmplIndex = Make<ListBox>(stackSolutions, "solutionAmplIndex");
  solutionsLayout->addWidget(solutionAmplIndex);
  solutionsSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
  solutionsLayout->addItem(solutionsSpacer);
  addPage(stackSolutions);

  // Page 27: show or hide a window. Neither button starts checked; as the page's only radio
  // buttons they exclude each other once one is.
  stackShowDialog = NewPage("stackShowDialog");
  showDialogLayout = NamedLayout<QVBoxLayout>(stackShowDialog, "showDialogLayout");
  showDialog_Show = Make<QRadioButton>(stackShowDialog, "showDialog_Show");
  showDialog_Show->setChecked(false);
  showDialogLayout->addWidget(showDialog_Show);
  showDialog_Hide = Make<QRadioButton>(stackShowDialog, "showDialog_Hide");
  showDialog_Hide->setChecked(false);
  showDialogLayout->addWidget(showDialog_Hide);
  showDialog_List = Make<ListBox>(stackShowDialog, "showDialog_List");
  showDialogLayout->addWidget(showDialog_List);
  showDialogSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
  showDialogLayout->addItem(showDialogSpacer);
  addPage(stackShowDialog);
}

void ProtocolForm::setupSolChangerPage() {
  stackSolChanger = NewPage("stackSolChanger");
  solChangerLayout = NamedLayout<QVBoxLayout>(stackSolChanger, "solChangerLayout");
  solutionIndex = Make<ListBox>(stackSolChanger, "solutionIndex");
  EmptyItems(solutionIndex, 9);
  solChangerLayout->addWidget(solutionIndex);
  solChangerSpacer = BottomSpacer();
  solChangerLayout->addItem(solChangerSpacer);
  addPage(stackSolChanger);
}

void ProtocolForm::setupValuePage() {
  stackValue = NewPage("stackValue");
  verticalLayout30 = NamedLayout<QVBoxLayout>(stackValue, "verticalLayout30");
  horizontalLayout38 = NamedLayout<QHBoxLayout>(nullptr, "horizontalLayout38");
  valueTarget = Make<ListBox>(stackValue, "valueTarget");
  EmptyItems(valueTarget, 18);
  horizontalLayout38->addWidget(valueTarget);
  valueOperation1 = Make<ListBox>(stackValue, "valueOperation1");
  EmptyItems(valueOperation1, 30);
  horizontalLayout38->addWidget(valueOperation1);
  valueSourceNumber = Make<DragBox>(stackValue, "valueSourceNumber");
  Policy(valueSourceNumber, QSizePolicy::Preferred, QSizePolicy::Fixed);
  valueSourceNumber->setMinimumSize(70, 0);
  horizontalLayout38->addWidget(valueSourceNumber);
  valueSourceParam = Make<ListBox>(stackValue, "valueSourceParam");
  EmptyItems(valueSourceParam, 26);
  horizontalLayout38->addWidget(valueSourceParam);
  valueSourceValue = Make<ListBox>(stackValue, "valueSourceValue");
  EmptyItems(valueSourceValue, 16);
  horizontalLayout38->addWidget(valueSourceValue);
  valueSourceAnal = Make<ListBox>(stackValue, "valueSourceAnal");
  EmptyItems(valueSourceAnal, 32);
  horizontalLayout38->addWidget(valueSourceAnal);
  verticalLayout30->addLayout(horizontalLayout38);

  valueSourceItem = Make<QLineEdit>(stackValue, "valueSourceItem");
  Policy(valueSourceItem, QSizePolicy::Preferred, QSizePolicy::Fixed);
  valueSourceItem->setMinimumSize(80, 0);
  valueSourceItem->setMaximumSize(250, kMax);
  valueSourceItem->setClearButtonEnabled(true);
  verticalLayout30->addWidget(valueSourceItem);

  // The equation field and its button live in one widget so that they show and hide as one.
  valueEqLayout = Make<QWidget>(stackValue, "valueEqLayout");
  horizontalLayout_4 = NamedLayout<QHBoxLayout>(valueEqLayout, "horizontalLayout_4");
  horizontalLayout_4->setSpacing(5);
  horizontalLayout_4->setContentsMargins(0, 0, 0, 0);
  valueSourceEq = Make<QLineEdit>(valueEqLayout, "valueSourceEq");
  horizontalLayout_4->addWidget(valueSourceEq);
  valueEditEq = Make<QToolButton>(valueEqLayout, "valueEditEq");
  horizontalLayout_4->addWidget(valueEditEq);
  verticalLayout30->addWidget(valueEqLayout);

  valueSourceInput = Make<QLineEdit>(stackValue, "valueSourceInput");
  verticalLayout30->addWidget(valueSourceInput);
  horizontalLayout39 = NamedLayout<QHBoxLayout>(nullptr, "horizontalLayout39");
  valueOperation2 = Make<ListBox>(stackValue, "valueOperation2");
  EmptyItems(valueOperation2, 4);
  valueOperation2->setMaximumSize(130, kMax);
  horizontalLayout39->addWidget(valueOperation2);
  valueOperation2Spacer = RowSpacer(10);
  horizontalLayout39->addItem(valueOperation2Spacer);
  verticalLayout30->addLayout(horizontalLayout39);
  valueItem = Make<QLineEdit>(stackValue, "valueItem");
  valueItem->setMaximumSize(250, kMax);
  valueItem->setClearButtonEnabled(true);
  verticalLayout30->addWidget(valueItem);
  valueSpacer = BottomSpacer();
  verticalLayout30->addItem(valueSpacer);
  addPage(stackValue);
}

void ProtocolForm::translateValuePages() {
  SetTexts(pgfParam, {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10"});
  SetTexts(pgfParamOperator, {"=", "increase by", "decrease by", "multiply by", "divide by", "= value",
                              "inc by value", "dec by value", "mul by value", "div by value"});
  SetNumberedTexts(pgfParamValue, "Val-%1", 1, 16, 0);

#ifndef QT_NO_TOOLTIP
  serialCommandEdit->setToolTip(Tr("Serial Command"));
#endif
  serialCommandEdit->setPlaceholderText(Tr("Enter a serial command"));

  setDALabel->setText(Tr("DA output"));
  SetNumberedTexts(setDAC, "DA-%1", 0, 7, 0);
  setDaVoltageLabel->setText(Tr("Voltage"));
  SetNumberedTexts(setDigOutput, "Dig-%1", 0, 15, 0);
  setDigState->setText(Tr("(Checked = HIGH)"));
  label10->setText(Tr("Digital Word: "));
  label9->setText(Tr("Digital Bits:"));
  setAllDigClear->setText(Tr("Clear"));
  setAllDigOnes->setText(Tr("Set All"));

  solutionSetExt->setText(Tr("Set Bath Solution"));
  solutionSetInt->setText(Tr("Set Pipette Solution"));
  showDialog_Show->setText(Tr("Show"));
  showDialog_Hide->setText(Tr("Hide"));
  SetTexts(solutionIndex, {"Off"});
  SetNumberedTexts(solutionIndex, "Valve %1", 1, 8, 1);

  SetTexts(valueTarget, {"User-1", "User-2"});
  SetNumberedTexts(valueTarget, "Value-%1", 1, 16, 2);
  SetTexts(valueOperation1,
           {"=", "increase by", "decrease by", "multiply by", "divide by", "modulo", "keep", "= item",
            "inc by item", "dec by item", "mul by item", "div by item", "= param", "inc by param",
            "dec by param", "mul by param", "div by param", "= value", "inc by value", "dec by value",
            "mul by value", "div by value", "= analysis", "inc by analysis", "dec by analysis",
            "mul by analysis", "div by analysis", "= equation", "= input", "= batch comm. value"});
  SetTexts(valueSourceParam,
           {"I-mon", "V-mon", "C-Fast", "C-Slow", "R-Series", "Leak Comp.", "Clipping", "Auto C-Fast",
            "Auto C-Slow", "Pip. Pressure", "Pip. Resistance", "Temperature", "Cell Potential", "User-1",
            "User-2", "User-3", "User-4", "User-5", "User-6", "User-7", "User-8", "User-9", "User-10",
            "Timer", "Seal Resistance", "Time"});
  SetNumberedTexts(valueSourceValue, "Value-%1", 1, 16, 0);
  SetNumberedTexts(valueSourceAnal, "Analysis-%1", 1, 32, 0);
  valueSourceItem->setPlaceholderText(Tr("Item Name"));
  valueSourceEq->setPlaceholderText(Tr("Equation"));
  valueEditEq->setText(Tr("Edit"));
  valueSourceInput->setPlaceholderText(Tr("Title"));
  SetTexts(valueOperation2, {"don't copy", "copy to Item", "add to Item", "multiply to Item"});
  valueItem->setPlaceholderText(Tr("Item Name"));
}
