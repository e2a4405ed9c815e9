/*
 * Exercises the list box, the bit check boxes, the blinking toggle button and the tree view by
 * calling their setters, sending key and mouse events and counting the signals that come out. A
 * recurring point is which changes are reported: user-like changes emit signals, while syncIndex()
 * and setValue() with true as its second argument change the state silently. The tree tests share
 * a fixture with a small model; the other tests build their own widget.
 */
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QStandardItemModel>
#include <QtCore/QStringListModel>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QCheckBox>

#include <thread>

#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/ToggleButton.h"
#include "app/TreeHandler.h"

namespace {

TEST(ListBox, SeparatorsDisabledItemsAndIndexRange) {
  ListBox box;
  box.addItems({"A", "-", "B", "C"});
  // The rows are now A, separator, B, C, C. Index 3 is the disabled C and index 4 the enabled one,
  // which is why the search from 3 ends at 4.
  box.addItem("C", false);  // disables the first "C"
  EXPECT_EQ(box.count(), 5);
  EXPECT_FALSE(box.isItemEnabled(1));
  box.setItemEnabled(true, 1);  // a separator stays a separator
  EXPECT_FALSE(box.isItemEnabled(1));
  EXPECT_FALSE(box.isItemEnabled(3));
  EXPECT_EQ(box.firstEnabledFrom(3), 4);

  QSignalSpy changed(&box, &ListBox::sigIndexChanged), text(&box, &ListBox::sigTextChanged);
  box.setCurrentIndex(2);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(text[0][0].toString(), QStringLiteral("B"));
  box.setCurrentIndex(5);  // out of range: ignored
  box.setCurrentIndex(-2);
  EXPECT_EQ(box.currentIndex(), 2);
  box.setCurrentIndex(3);  // disabled: becomes current, nothing reported
  EXPECT_EQ(box.currentIndex(), 3);
  box.setCurrentIndex(-1);
  EXPECT_EQ(box.currentIndex(), -1);
  box.syncIndex(0);
  EXPECT_EQ(box.currentIndex(), 0);
  // Still the one report for row 2: choosing the disabled row, clearing the index with -1 and
  // syncIndex() all moved the index without a signal.
  EXPECT_EQ(changed.count(), 1);
}

// One key press on the list A, separator, B, C (disabled), D: the number of keys in the sequence,
// which of them is pressed, the starting row, the row expected afterwards, and whether stepByKey()
// reports the key as handled.
struct StepCase {
  int keyCount;
  int position;
  int start;
  int expected;
  bool handled;
};

class ListBoxKeys : public ::testing::TestWithParam<StepCase> {};

TEST_P(ListBoxKeys, StepSkipsSeparatorsAndDisabledItems) {
  const StepCase& c = GetParam();
  ListBox box;
  box.addItems({"A", "-", "B", "C", "D"});
  box.setItemEnabled(false, 3);
  box.syncIndex(c.start);
  static const int k[4] = {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4};
  // The length of the sequence sets what its keys mean. With two keys they are previous and next;
  // the third of three goes to the last row, and the first of four to the first row.
  const QKeySequence seq = c.keyCount == 2 ? QKeySequence(k[0], k[1])
                           : c.keyCount == 3 ? QKeySequence(k[0], k[1], k[2])
                                             : QKeySequence(k[0], k[1], k[2], k[3]);
  EXPECT_EQ(box.stepByKey(seq, k[c.position]), c.handled);
  EXPECT_EQ(box.currentIndex(), c.expected);
}

// In the second case F2 is pressed at row 0: row 1 is a separator, so the step ends at row 2. In
// the third, row 3 is disabled, so row 2 leads to row 4. A step that cannot move, as from the top,
// still counts as handled; only a step of 0 does not.
INSTANTIATE_TEST_SUITE_P(Table, ListBoxKeys,
                         ::testing::Values(StepCase{2, 0, 0, 0, true},    // previous from the top
                                           StepCase{2, 1, 0, 2, true},    // next over the separator
                                           StepCase{2, 1, 2, 4, true},    // next over a disabled item
                                           StepCase{3, 2, 0, 4, true},    // last
                                           StepCase{4, 0, 4, 0, true},    // first
                                           StepCase{4, 0, 0, 0, false}));  // step 0

TEST(ListBox, SettersFromAnotherThreadArriveQueued) {
  ListBox box;
  box.addItems({"A", "B", "C"});
  QSignalSpy changed(&box, &ListBox::sigIndexChanged);
  std::thread t([&] {
    box.setCurrentIndex(2);
    box.setItemText(0, QStringLiteral("Z"));
    box.setItemEnabled(false, 1);
  });
  t.join();
  // The thread has finished, but its calls wait in the GUI thread's event queue. Nothing changes
  // until processEvents() delivers them.
  EXPECT_EQ(box.currentIndex(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(box.currentIndex(), 2);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(box.itemText(0), QStringLiteral("Z"));
  EXPECT_FALSE(box.isItemEnabled(1));
}

// A list may show the rows of a model that holds no QStandardItem (a tree model's top rows, a
// string list): its rows are chosen like plain entries, and a row the model disables is not.
TEST(ListBox, RowsOfAnyModelAreChosenAsTheModelAllows) {
  struct Rows : QStringListModel {
    using QStringListModel::QStringListModel;
    // Disables row 1 through the model's flags alone, as there is no QStandardItem whose state
    // could be changed.
    Qt::ItemFlags flags(const QModelIndex& i) const override {
      Qt::ItemFlags f = QStringListModel::flags(i);
      if (i.row() == 1) f &= ~Qt::ItemIsEnabled;
      return f;
    }
  } rows(QStringList{"First", "Off", "Third"});
  ListBox box;
  box.setModel(&rows);
  QSignalSpy text(&box, &ListBox::sigTextChanged);
  EXPECT_TRUE(box.isItemEnabled(0));
  EXPECT_FALSE(box.isItemEnabled(1));
  // Index 3 is past the last row and counts as not enabled.
  EXPECT_FALSE(box.isItemEnabled(3));
  EXPECT_EQ(box.firstEnabledFrom(1), 2);
  // Emits the signal directly to stand for a user's choice. Row 1 is dropped, so the two reported
  // texts come from rows 2 and 0, in that order.
  for (int i : {2, 1, 0}) emit box.activated(i);
  ASSERT_EQ(text.count(), 2);
  EXPECT_EQ(text.at(0).at(0).toString(), QStringLiteral("Third"));
  EXPECT_EQ(text.at(1).at(0).toString(), QStringLiteral("First"));
}

TEST(ListBox, HoverPreviewsOnlyWhenImmediate) {
  ListBox box;
  box.addItems({"A", "B", "C"});
  QSignalSpy hover(&box, &ListBox::sigHover);
  box.indexHovered(1);
  EXPECT_EQ(hover.count(), 0);
  box.setImmediate(true);
  box.indexHovered(2);
  box.indexHovered(2);  // the same row again
  ASSERT_EQ(hover.count(), 1);
  EXPECT_EQ(hover[0][0].toInt(), 2);
}

TEST(MultiCheck, BitCountValueAndSignals) {
  MultiCheck m;
  int n = 20;
  // The count is passed by reference and comes back as the count in effect: 20 is limited to 16,
  // and the refused -1 is replaced by the current 16.
  m.setBitCount(n);
  EXPECT_EQ(n, 16);
  n = -1;
  m.setBitCount(n);  // refused
  EXPECT_EQ(n, 16);
  n = 4;
  m.setBitCount(n);
  // The parent is never shown, so isVisible() would be false for every box; isVisibleTo() tells
  // which boxes would appear with it.
  EXPECT_TRUE(m.widgets()[3]->isVisibleTo(&m));
  EXPECT_FALSE(m.widgets()[4]->isVisibleTo(&m));
  QSignalSpy bit(&m, &MultiCheck::sigBitChanged), value(&m, &MultiCheck::sigValueChanged);
  // Four bits give a mask of 15, and 20 exceeds it, so the value becomes 15. The bit signals come
  // in index order, with a single value signal for the whole change.
  m.setValue(20, false);  // above the mask: every bit
  EXPECT_EQ(m.value(), 15);
  ASSERT_EQ(bit.count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bit[i][0].toInt(), i);
  ASSERT_EQ(value.count(), 1);
  EXPECT_EQ(value[0][0].toUInt(), 15u);
  // 5 is binary 0101: boxes 0 and 2 are checked, box 1 is not, and the signal counts stay as they
  // were.
  m.setValue(5, true);
  EXPECT_EQ(bit.count(), 4);
  EXPECT_TRUE(m.widgets()[2]->isChecked());
  EXPECT_FALSE(m.widgets()[1]->isChecked());
}

TEST(MultiCheck, BitTextsReadWhatTheyWrite) {
  MultiCheck m;
  int n = 4;
  m.setBitCount(n);
  m.setValue(5, true);
  EXPECT_EQ(m.bitsText(), QByteArray("0101"));
  EXPECT_EQ(m.valueFromBitsText("0101"), 5);
  EXPECT_EQ(m.valueFromBitsText("1000"), 8);  // last character is bit 0
  // Three characters do not match the four bits; such a text yields 0xFFFF instead of a value.
  EXPECT_EQ(m.valueFromBitsText("010"), 0xFFFF);
  EXPECT_EQ(m.valueFromBitsText(m.bitsText()), m.value());
}

TEST(MultiCheck, ClickingABoxReportsBitStateAndValue) {
  MultiCheck m;
  m.show();
  m.setValue(1, true);
  QList<QString> order;
  QObject::connect(&m, &MultiCheck::sigBitChanged, [&](int b) { order << QStringLiteral("bit%1").arg(b); });
  QObject::connect(&m, &MultiCheck::sigStateChanged, [&] { order << QStringLiteral("state"); });
  QObject::connect(&m, &MultiCheck::sigValueChanged, [&](ushort v) { order << QStringLiteral("value%1").arg(v); });
  QTest::mouseClick(m.widgets()[3], Qt::LeftButton);
  // Bit 3 adds 8 to the starting 1, giving 9. The order matters to listeners: the single bit
  // first, then the state, then the whole value.
  EXPECT_EQ(order, (QList<QString>{"bit3", "state", "value9"}));
  EXPECT_EQ(m.value(), 9);
}

TEST(ToggleButton, BlinkStartsOnceAndEndsVisible) {
  QWidget w;
  auto* b = new ToggleButton(&w);
  w.show();
  EXPECT_EQ(b->size(), QSize(70, 18));
  EXPECT_TRUE(b->isCheckable());
  EXPECT_FALSE(b->isChecked());
  b->startBlink();
  EXPECT_TRUE(b->isBlinking());
  // The first blink hides the button; wait for it rather than for a time.
  QElapsedTimer clock;
  clock.start();
  // Also stops when blinking ends or after ten seconds, so a button that never hides fails the
  // check below instead of hanging the test.
  while (!b->isHidden() && b->isBlinking() && clock.elapsed() < 10000)
    QTest::qWait(10);
  EXPECT_TRUE(b->isHidden());
  b->startBlink();  // already blinking: nothing
  QEvent enter(QEvent::Enter);
  // Sent while the button is hidden, the worst moment to stop: ending the blink must also show it
  // again.
  QCoreApplication::sendEvent(b, &enter);  // the mouse ends it
  EXPECT_FALSE(b->isBlinking());
  EXPECT_FALSE(b->isHidden());
}

class TreeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      auto* item = new QStandardItem(QStringLiteral("row %1").arg(i));
      // Each row needs a child, or there would be nothing to expand in the double-click test.
      item->appendRow(new QStandardItem(QStringLiteral("child")));
      model.appendRow(item);
    }
    tree.setModel(&model);
    tree.resize(200, 200);
    tree.show();
    tree.setCurrentIndex(model.index(0, 0));
  }
  QStandardItemModel model;
  TreeHandler tree;
};

TEST_F(TreeFixture, KeyPressMovesOnlyWhenTheWindowLeavesItUnaccepted) {
  bool accept = true;
  // The slot runs directly inside the key event, so the tree sees the accepted flag before it
  // decides whether to move: accepted keeps row 0, ignored lets Down go to row 1.
  QObject::connect(&tree, &TreeHandler::sigKeyDownEvent, [&](QKeyEvent* e) { e->setAccepted(accept); });
  QTest::keyClick(&tree, Qt::Key_Down);
  EXPECT_EQ(tree.currentIndex().row(), 0);
  accept = false;
  QTest::keyPress(&tree, Qt::Key_Down);
  EXPECT_EQ(tree.currentIndex().row(), 1);
  EXPECT_EQ(tree.home().row(), 0);
  EXPECT_EQ(tree.end().row(), 2);
  EXPECT_EQ(tree.currentIndex().row(), 1);  // the queries move nothing
}

TEST_F(TreeFixture, DoubleClickNeverExpands) {
  // Ignoring the event would let a key press through to the tree's own handling, but a double
  // click must not expand the row even then.
  QObject::connect(&tree, &TreeHandler::sigDoubleClick, [](QMouseEvent* e) { e->ignore(); });
  const QRect r = tree.visualRect(model.index(1, 0));
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  EXPECT_FALSE(tree.isExpanded(model.index(1, 0)));
}

}  // namespace
