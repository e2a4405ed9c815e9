// The protocol editor form against the tables it is built from, and the few behaviours
// its widgets promise on their own.
#include "WidgetDump.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "protocol/HCommandTree.h"
#include "protocol/KeySeqEdit.h"
#include "protocol/ProtocolForm.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QMimeData>
#include <QtCore/QThread>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Lets the event loop run until the condition holds or the deadline passes.
bool ProtocolFormWaitFor(const std::function<bool()>& condition, int ms = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

struct FormWindow {
  std::unique_ptr<QWidget> window{new QWidget()};
  ProtocolForm form;
  FormWindow() { form.setupUi(window.get()); }
};


TEST(ProtocolForm, MatchesTheTablesOfTheForm) {
  FormWindow w;
  QString error;
  const QJsonObject expected = WidgetDump::loadJson(QStringLiteral(":/ProtocolForm.json"), &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_FALSE(expected.isEmpty());
  const QStringList diffs = WidgetDump::compare(expected, WidgetDump::dump(w.window.get()));
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join(QLatin1Char('\n')).toStdString();
}

// The comparison itself must notice a wrong value, a missing object and a wrong order.
TEST(ProtocolForm, DumpComparisonReportsDifferences) {
  FormWindow w;
  const QJsonObject actual = WidgetDump::dump(w.window.get());
  QJsonObject expected;
  QJsonObject objects;
  objects[QStringLiteral("undoLimit")] = QJsonObject{{QStringLiteral("max"), 49}};
  objects[QStringLiteral("noSuchWidget")] = QJsonObject{{QStringLiteral("class"), QStringLiteral("QLabel")}};
  objects[QStringLiteral("breakType")] = QJsonObject{
      {QStringLiteral("items"), QJsonArray{QStringLiteral("End Repeat Loop"), QStringLiteral("End Protocol"),
                                           QStringLiteral("End IF Loop")}}};
  expected[QStringLiteral("objects")] = objects;
  const QStringList diffs = WidgetDump::compare(expected, actual);
  EXPECT_EQ(diffs.size(), 4) << diffs.join(QLatin1Char('\n')).toStdString();
}

TEST(ProtocolForm, PagesKeepTheirIndexes) {
  FormWindow w;
  const ProtocolForm& f = w.form;
  ASSERT_EQ(f.stackedWidget->count(), int(ProtocolForm::PageCount));
  const struct {
    int index;
    QWidget* page;
  } table[] = {{ProtocolForm::PageEmpty, f.stackEmpty},        {ProtocolForm::PageAcquire, f.stackAcquire},
               {ProtocolForm::PageIf, f.stackIf},              {ProtocolForm::PageRepeatMethod, f.stackRepeatMethod},
               {ProtocolForm::PageWait, f.stackWait},          {ProtocolForm::PageWriteValue, f.stackWriteValue},
               {ProtocolForm::PageCommand, f.stackCommand},    {ProtocolForm::PageDigFilter, f.stackDigFilter},
               {ProtocolForm::PageLaunch, f.stackLaunch},      {ProtocolForm::PageAnalysis, f.stackAnalysis},
               {ProtocolForm::PageSetPgf, f.stackSetPgf},      {ProtocolForm::PageReplay, f.stackReplay},
               {ProtocolForm::PageSerial, f.stackSerial},      {ProtocolForm::PageSetAllDig, f.stackSetAllDig},
               {ProtocolForm::PageSolutions, f.stackSolutions}, {ProtocolForm::PageShowDialog, f.stackShowDialog},
               {ProtocolForm::PageSweepLabel, f.stackSweepLabel}, {ProtocolForm::PageSolChanger, f.stackSolChanger},
               {ProtocolForm::PageTraceBuffer, f.stackTraceBuffer}, {ProtocolForm::PageValue, f.stackValue},
               {ProtocolForm::PageSweep, f.stackSweep},        {ProtocolForm::PageLockIn, f.stackLockIn},
               {ProtocolForm::PagePhoto, f.stackPhoto},        {ProtocolForm::PageSondarix, f.stackSondarix},
               {ProtocolForm::PageSqrVoltamm, f.stackSqrVoltamm}, {ProtocolForm::PageImpedance, f.stackImpedance},
               {ProtocolForm::PageCyclicVolt, f.stackCyclicVolt}, {ProtocolForm::PageOpenCircuit, f.stackOpenCircuit}};
  for (const auto& row : table) {
    EXPECT_EQ(f.page(row.index), row.page) << row.index;
    EXPECT_EQ(f.stackedWidget->indexOf(row.page), row.index);
  }
  // Page 19 holds nothing but its empty box.
  EXPECT_EQ(f.stackRepeatMethod->layout()->count(), 0);
  EXPECT_TRUE(f.stackRepeatMethod->findChildren<QWidget*>().isEmpty());
  // The wait page's form: eight rows, rows 2 and 3 empty, row 4 only in the label column.
  ASSERT_EQ(f.formLayout->rowCount(), 8);
  for (int row : {2, 3})
    for (auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
      EXPECT_EQ(f.formLayout->itemAt(row, role), nullptr) << row;
  EXPECT_EQ(f.formLayout->itemAt(4, QFormLayout::FieldRole), nullptr);
  // The lock-in form: five rows, row 2 empty.
  ASSERT_EQ(f.formLayout6->rowCount(), 5);
  for (auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
    EXPECT_EQ(f.formLayout6->itemAt(2, role), nullptr);
}

// The text pass may run again (a language change): it rewrites texts and adds no items.
TEST(ProtocolForm, TextPassRunsAgainWithoutChange) {
  FormWindow w;
  const QJsonObject before = WidgetDump::dump(w.window.get());
  w.form.retranslateUi(w.window.get());
  const QStringList diffs = WidgetDump::compare(before, WidgetDump::dump(w.window.get()));
  EXPECT_TRUE(diffs.isEmpty()) << diffs.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(w.form.sqrPeak->count(), 4);
  EXPECT_EQ(w.form.sqrPeak->currentText(), QStringLiteral("1. Peak: Given Bounds"));
}

TEST(ProtocolForm, WidgetsHoldTheirLimits) {
  FormWindow w;
  ProtocolForm& f = w.form;
  w.window->show();

  // Numbers outside the ranges are clamped.
  const struct {
    QSpinBox* box;
    int tooLow, tooHigh, low, high;
  } spins[] = {{f.acquireAverages, 0, 1001, 1, 1000}, {f.repeatCount, -1, 10001, 0, 10000},
               {f.undoLimit, 0, 51, 1, 50}, {f.sweepAverages, -1, 1001, 0, 1000},
               {f.sqrCycles, 0, 1001, 1, 1000}, {f.sqrCurrFrom, -1, 101, 0, 100},
               {f.eisMinCycleCount, 0, 1001, 1, 1000}, {f.eisSkipCycles, 0, 1001, 1, 1000}};
  for (const auto& s : spins) {
    s.box->setValue(s.tooLow);
    EXPECT_EQ(s.box->value(), s.low) << s.box->objectName().toStdString();
    s.box->setValue(s.tooHigh);
    EXPECT_EQ(s.box->value(), s.high) << s.box->objectName().toStdString();
  }

  // A comment longer than 255 characters cannot be typed.
  f.stackedWidget->setCurrentIndex(ProtocolForm::PageAcquire);
  QTest::keyClicks(f.acquireComment, QString(300, QLatin1Char('x')));
  EXPECT_EQ(f.acquireComment->text().size(), 255);

  // The operator list never holds more than 100 items.
  for (int i = 0; i < 150; ++i) f.ifOperator->addItem(QStringLiteral("op%1").arg(i));
  EXPECT_EQ(f.ifOperator->count(), 100);

  // The two radio buttons exclude each other; the disabled batch box cannot be ticked by a
  // click, but code may still set it.
  f.stackedWidget->setCurrentIndex(ProtocolForm::PageWriteValue);
  QTest::mouseClick(f.writeIconValue, Qt::LeftButton);
  EXPECT_TRUE(f.writeIconValue->isChecked());
  EXPECT_FALSE(f.writeIconText->isChecked());
  QTest::mouseClick(f.writeIconText, Qt::LeftButton);
  EXPECT_TRUE(f.writeIconText->isChecked());
  EXPECT_FALSE(f.writeIconValue->isChecked());
  QTest::mouseClick(f.writeIconBatch, Qt::LeftButton);
  EXPECT_FALSE(f.writeIconBatch->isChecked());
  f.writeIconBatch->setChecked(true);
  EXPECT_TRUE(f.writeIconBatch->isChecked());
}

TEST(ProtocolForm, ListItemTextsMayBeSetFromAnotherThread) {
  FormWindow w;
  ListBox* box = w.form.waitType;
  std::unique_ptr<QThread> thread(QThread::create([box] { box->setItemText(2, QStringLiteral("Any Key Press")); }));
  thread->start();
  ASSERT_TRUE(thread->wait(20000));
  EXPECT_TRUE(ProtocolFormWaitFor([box] { return box->itemText(2) == QLatin1String("Any Key Press"); }));
  EXPECT_EQ(box->itemText(1), QStringLiteral("Resume Icon"));
}

// Radio buttons that share a parent exclude each other; separate boxes do not touch each other.
TEST(ProtocolForm, RadioGroupsKeepOneChoiceEach) {
  FormWindow w;
  ProtocolForm& f = w.form;
  w.window->show();
  struct Click {
    int page;
    QRadioButton* button;
    std::vector<QRadioButton*> checked, unchecked;
  };
  // The show-dialog page starts with neither button checked, and a step may leave it so.
  EXPECT_FALSE(f.showDialog_Show->isChecked());
  EXPECT_FALSE(f.showDialog_Hide->isChecked());
  const Click clicks[] = {
      {ProtocolForm::PageReplay, f.replaySelectRadio, {f.replaySelectRadio}, {f.replayReplayRadio}},
      {ProtocolForm::PageReplay, f.replayReplayRadio, {f.replayReplayRadio}, {f.replaySelectRadio}},
      {ProtocolForm::PageShowDialog, f.showDialog_Show, {f.showDialog_Show}, {f.showDialog_Hide}},
      {ProtocolForm::PageShowDialog, f.showDialog_Hide, {f.showDialog_Hide}, {f.showDialog_Show}},
      {ProtocolForm::PageShowDialog, f.showDialog_Hide, {f.showDialog_Hide}, {f.showDialog_Show}},
      {ProtocolForm::PageFile, f.fileStoreOn, {f.fileStoreOn, f.fileSaveStopKeep}, {f.fileStoreKeep, f.fileStoreOff}},
      {ProtocolForm::PageFile, f.fileSaveStopOff, {f.fileSaveStopOff, f.fileStoreOn},
       {f.fileSaveStopKeep, f.fileSaveStopOn, f.fileStoreKeep}},
      {ProtocolForm::PageFile, f.fileExperiment, {f.fileExperiment, f.fileStoreOn, f.fileSaveStopOff}, {f.fileGroup}},
      {ProtocolForm::PageCyclicVolt, f.cvBaselineCursor, {f.cvBaselineCursor}, {f.cvBaselineZero}},
      {ProtocolForm::PageCyclicVolt, f.cvBaselineZero, {f.cvBaselineZero}, {f.cvBaselineCursor}},
  };
  for (const Click& c : clicks) {
    f.stackedWidget->setCurrentIndex(c.page);
    // On the indicator: a wide button takes clicks only on its indicator and text.
    QTest::mouseClick(c.button, Qt::LeftButton, Qt::NoModifier, QPoint(6, c.button->height() / 2));
    for (QRadioButton* b : c.checked) EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
    for (QRadioButton* b : c.unchecked) EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
  }
  // "New" is a plain check box beside the group and never clears the group's choice.
  QTest::mouseClick(f.fileNewGroup, Qt::LeftButton, Qt::NoModifier, QPoint(6, f.fileNewGroup->height() / 2));
  EXPECT_TRUE(f.fileNewGroup->isChecked());
  EXPECT_TRUE(f.fileExperiment->isChecked());
}

// The equation field and its button are shown and hidden as one row.
TEST(ProtocolForm, EquationRowHidesAsOne) {
  FormWindow w;
  ProtocolForm& f = w.form;
  w.window->show();
  f.stackedWidget->setCurrentIndex(ProtocolForm::PageValue);
  EXPECT_TRUE(f.valueSourceEq->isVisible());
  EXPECT_TRUE(f.valueEditEq->isVisible());
  f.valueEqLayout->hide();
  EXPECT_FALSE(f.valueSourceEq->isVisible());
  EXPECT_FALSE(f.valueEditEq->isVisible());
  f.valueEqLayout->show();
  EXPECT_TRUE(f.valueSourceEq->isVisible());
  EXPECT_TRUE(f.valueEditEq->isVisible());
}

// A click on the clear button empties the field and reports the change, so that the step
// stores the empty text.
TEST(ProtocolForm, ClearButtonsEmptyTheirFields) {
  FormWindow w;
  ProtocolForm& f = w.form;
  w.window->show();
  const struct {
    int page;
    QLineEdit* edit;
  } fields[] = {{ProtocolForm::PageTraceBuffer, f.bufferEquation},
                {ProtocolForm::PageValue, f.valueSourceItem},
                {ProtocolForm::PageValue, f.valueItem},
                {ProtocolForm::PageSweepLabel, f.sweepLabelLabel}};
  for (const auto& field : fields) {
    const std::string name = field.edit->objectName().toStdString();
    f.stackedWidget->setCurrentIndex(field.page);
    field.edit->setText(QStringLiteral("Trace-1 * 2"));
    QSignalSpy changed(field.edit, &QLineEdit::textChanged);
    QToolButton* clear = nullptr;
    for (QToolButton* b : field.edit->findChildren<QToolButton*>())
      if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String("_q_qlineeditclearaction")) clear = b;
    ASSERT_NE(clear, nullptr) << name;
    ASSERT_TRUE(ProtocolFormWaitFor([clear] { return clear->isVisible() && clear->isEnabled(); })) << name;
    QTest::mouseClick(clear, Qt::LeftButton, Qt::NoModifier, clear->rect().center());
    ASSERT_TRUE(ProtocolFormWaitFor([&field] { return field.edit->text().isEmpty(); })) << name;
    ASSERT_FALSE(changed.isEmpty()) << name;
    EXPECT_EQ(changed.last().at(0).toString(), QString()) << name;
  }
}

// Fields keep their width limits however wide the window: the item fields of the set-value
// page grow up to 250 pixels, the voltammetry fields stay at 80 and the "and" labels at 40.
TEST(ProtocolForm, FieldsKeepTheirWidthLimits) {
  FormWindow w;
  ProtocolForm& f = w.form;
  w.window->show();
  const struct {
    int page;
    QWidget* widget;
    int narrowest, widest;
  } fields[] = {{ProtocolForm::PageValue, f.valueSourceItem, 80, 250},
                {ProtocolForm::PageValue, f.valueItem, 0, 250},
                {ProtocolForm::PageValue, f.valueOperation2, 0, 130},
                {ProtocolForm::PageValue, f.valueSourceNumber, 70, 16777215},
                {ProtocolForm::PageCyclicVolt, f.cvStartEndPot, 80, 80},
                {ProtocolForm::PageCyclicVolt, f.cvScanRate, 80, 80},
                {ProtocolForm::PageCyclicVolt, f.cvCathPeakMax, 80, 80},
                {ProtocolForm::PageCyclicVolt, f.cvAnodPeak2Label, 40, 40},
                {ProtocolForm::PageCyclicVolt, f.cvAnodPeakLabel, 200, 16777215},
                {ProtocolForm::PageCyclicVolt, f.cvCathPeakLabel, 250, 16777215}};
  QApplication::processEvents();
  const int narrowest = w.window->width();
  for (int width : {narrowest, narrowest + 400, narrowest + 1400}) {
    w.window->resize(width, w.window->height());
    ASSERT_TRUE(ProtocolFormWaitFor([&] { return w.window->width() == width; })) << w.window->width();
    for (const auto& field : fields) {
      f.stackedWidget->setCurrentIndex(field.page);
      QApplication::processEvents();
      const std::string name = field.widget->objectName().toStdString();
      EXPECT_GE(field.widget->width(), field.narrowest) << name << " at " << width;
      EXPECT_LE(field.widget->width(), field.widest) << name << " at " << width;
    }
    // Room permitting, the item fields take their full 250 pixels.
    f.stackedWidget->setCurrentIndex(ProtocolForm::PageValue);
    QApplication::processEvents();
    const int room = f.stackValue->contentsRect().width() - 2 * f.verticalLayout30->contentsMargins().left();
    EXPECT_EQ(f.valueSourceItem->width(), qBound(80, room, 250)) << width;
    EXPECT_EQ(f.valueItem->width(), qMin(room, 250)) << width;
  }
}

// The hint under the macro command is the step's output: it takes no typing, no selection and
// no drop, and keeps its height whatever the window's.
TEST(ProtocolForm, MacroHintOnlyShowsText) {
  FormWindow w;
  ProtocolForm& f = w.form;
  w.window->show();
  f.stackedWidget->setCurrentIndex(ProtocolForm::PageCommand);
  f.macroHint->setPlainText(QStringLiteral("Parameter must be an integer between 0 and 65535"));
  const QString hint = f.macroHint->toPlainText();
  QApplication::processEvents();
  const int lowest = w.window->height();
  for (int height : {lowest, lowest + 500}) {
    w.window->resize(1325, height);
    ASSERT_TRUE(ProtocolFormWaitFor([&] { return w.window->height() == height; })) << w.window->height();
    QApplication::processEvents();
    EXPECT_EQ(f.macroHint->height(), 100) << height;
  }
  f.macroHint->setFocus();
  QTest::keyClicks(f.macroHint->viewport(), QStringLiteral("abc"));
  QTest::keyClick(f.macroHint->viewport(), Qt::Key_A, Qt::ControlModifier);
  QTest::mouseDClick(f.macroHint->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
  EXPECT_EQ(f.macroHint->toPlainText(), hint);
  EXPECT_FALSE(f.macroHint->textCursor().hasSelection());

  QMimeData mime;
  mime.setText(QStringLiteral("Protocol Load"));
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.macroHint->viewport(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_EQ(f.macroHint->toPlainText(), hint);
}

// Each page rendered once, for a person to look at: the first pages as the whole window, the
// data, display, output, value and solution pages as one strip of parameter panels.
TEST(ProtocolForm, PagesRenderToPictures) {
  FormWindow w;
  w.window->show();
  const QString dir = QDir::tempPath();
  for (int index : {0, 4, 8, 18, 33}) {
    w.form.stackedWidget->setCurrentIndex(index);
    const QPixmap picture = w.window->grab();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), w.window->size() * picture.devicePixelRatio());
    const QString path = dir + QStringLiteral("/qg_protocol_form_page%1.png").arg(index);
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
  }
  const int strip[] = {7,  9,  10, 11, 12, 15, 16, 17, 21, 22, 23, 24, 25, 26,
                       27, 28, 29, 30, 31, 32, 35, 36, 37, 38, 39, 40, 41};
  QList<QPixmap> panels;
  for (int index : strip) {
    w.form.stackedWidget->setCurrentIndex(index);
    panels << w.form.stackedWidget->grab();
    ASSERT_FALSE(panels.last().isNull()) << index;
  }
  const QSize cell = panels.first().size();
  QImage image(cell.width() * 10, cell.height() * 3, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (int i = 0; i < panels.size(); ++i)
    painter.drawPixmap((i % 10) * cell.width(), (i / 10) * cell.height(), panels[i]);
  painter.end();
  const QString path = dir + QStringLiteral("/qg_protocol_form_strip.png");
  EXPECT_TRUE(image.save(path)) << path.toStdString();
}

}  // namespace
