// The protocol editor form against the tables it is built from, and the few behaviours
// its widgets promise on their own.
#include "WidgetDump.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "protocol/HCommandTree.h"
#include "protocol/KeySeqEdit.h"
#include "protocol/ProtocolForm.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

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
               {f.undoLimit, 0, 51, 1, 50}};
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
  QTRY_COMPARE_WITH_TIMEOUT(box->itemText(2), QStringLiteral("Any Key Press"), 20000);
  EXPECT_EQ(box->itemText(1), QStringLiteral("Resume Icon"));
}

// Each page of the first protocols rendered once, for a person to look at.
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
}

}  // namespace
