/*
 * These tests drive Action objects bound to real Qt widgets and menus and check both directions of
 * traffic: what a widget's input posts as event text, and what setters and syncUpdate texts do to
 * the widget. Most of them create Actions on the stack, bind widgets to them through the fixture's
 * window, usually call link(), and then compare recorded texts or signal counts. Several start a
 * plain std::thread to stand for the core thread, because Action behaves differently off the GUI
 * thread. Those tests must run the event loop before they look at a widget that was changed from
 * there.
 */
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "app/Action.h"
#include "app/DragBox.h"
#include "app/LegacyItem.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"

namespace {

// A record of a core dialog item as the legacy glue would present it.
class FakeItem : public LegacyItem {
 public:
  // These defaults fix how a number is shown: 0.0123 times scaler 1000 is 12.3, written with dig =
  // 3 decimals into total = 8 characters as "  12.300", then a blank and the unit. The label tests
  // expect exactly "  12.300 mV", so changing a default breaks them.
  int kind = 7, pkind = 0, mode = 1, total = 8, dig = 3;
  double scaler = 1000;
  QByteArray unitText = "mV";
  bool isValid() const override { return true; }
  bool isMenuValid() const override { return false; }
  int itemKind() const override { return kind; }
  int pointerKind() const override { return pkind; }
  bool isInverted() const override { return false; }
  bool isMacroEnabled() const override { return true; }
  void* valuePointer() const override { return nullptr; }
  double guiScaler() const override { return scaler; }
  int numberMode() const override { return mode; }
  int totalLength() const override { return total; }
  int digits() const override { return dig; }
  QByteArray unit() const override { return unitText; }
  GraphicsWindow* graphicsWindow() const override { return nullptr; }
  QByteArray menuEntryText() const override { return QByteArray(); }
  void setMenuEntryText(const QByteArray&) override {}
  // Both sync hooks are empty, so whatever a test sees change on a widget was done by the Action
  // and not by the item.
  void syncWidgets(Action&, bool) override {}
  void syncMenu(Action&) override {}
};

// Collects the texts the pool would post: the trigger text on every event signal.
struct Posted {
  // The lambda ignores the signals' arguments and asks the Action for its text at the moment of
  // the signal. It holds this and the Action by reference and is connected without a context
  // object, so the Action must not emit any more once this recorder is gone. Declaring the
  // recorder after its Action, in the same scope, keeps to that.
  explicit Posted(Action& a) {
    auto take = [this, &a] { texts << a.eventText(); };
    QObject::connect(&a, &Action::sigTrigger, take);
    QObject::connect(&a, &Action::sigToggle, take);
    QObject::connect(&a, &Action::sigIndexTrigger, take);
  }
  QList<QByteArray> texts;
};

// Diverts Qt's messages into a list for as long as it lives and puts the former handler back
// afterwards. Meanwhile messages are not passed on, so they don't appear in the test's output.
struct Captured {
  // The list is static and outlives each instance, so it is emptied here; otherwise a test could
  // find a message logged during an earlier capture.
  Captured() { previous = qInstallMessageHandler(&Captured::handler); lines().clear(); }
  ~Captured() { qInstallMessageHandler(previous); }
  // Qt takes a plain function pointer as handler, which can't carry an object, so the lines have
  // to live in static storage.
  static QStringList& lines() {
    static QStringList l;
    return l;
  }
  static void handler(QtMsgType, const QMessageLogContext&, const QString& m) { lines() << m; }
  QtMessageHandler previous;
};

class ActionFixture : public ::testing::Test {
 protected:
  // Hands the widget to the window, which then owns it, and binds it to the Action. A refused
  // binding counts as a failure here, so a test that expects a refusal has to call bindWidget
  // itself.
  template <class W>
  W* add(Action& a, W* w) {
    w->setParent(&window);
    EXPECT_TRUE(a.bindWidget("label", w, &window));
    return w;
  }
  // As a fixture member it is destroyed after the test body's locals, so bound widgets normally
  // outlive their Actions.
  QWidget window;
};

// A click on either box has to reach the other one without that second change counting as a new
// event: one click gives one toggled signal and one text, whichever box was clicked.
TEST_F(ActionFixture, CheckBoxesOfOneKeyMirrorAndPostOnce) {
  Action a("Win_Check");
  auto* c1 = add(a, new QCheckBox);
  auto* c2 = add(a, new QCheckBox);
  a.link();
  Posted posted(a);
  QSignalSpy toggled(a.qAction(), &QAction::toggled);
  c1->click();
  EXPECT_TRUE(c2->isChecked());
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_EQ(posted.texts, QList<QByteArray>{"Win_Check true"});
  c2->click();
  EXPECT_FALSE(c1->isChecked());
  EXPECT_EQ(posted.texts.last(), QByteArray("Win_Check false"));
  EXPECT_EQ(posted.texts.size(), 2);
}

// syncCheck changes the box without posting, while setCheck also posts the new state. Mixing them
// up would echo the core's own updates back to it as events.
TEST_F(ActionFixture, SilentAndNotifyingCheckSetters) {
  Action a("Win_Check");
  auto* c = add(a, new QCheckBox);
  a.link();
  Posted posted(a);
  a.syncCheck(true);
  EXPECT_TRUE(c->isChecked());
  EXPECT_TRUE(posted.texts.isEmpty());
  a.setCheck(false);
  EXPECT_FALSE(c->isChecked());
  EXPECT_EQ(posted.texts, QList<QByteArray>{"Win_Check false"});
}

// The form of the text depends on the bound widget: a button gives its key alone, a drag box 18
// decimals and a trailing blank, a bit group one character per bit with the highest first (5 over
// 4 bits is 0101), and a line edit its text with blanks kept.
TEST_F(ActionFixture, EventTextsPerWidgetType) {
  Action button("W_Button"), drag("W_Drag"), bits("W_Bits"), lst("W_List"), edit("W_Edit");
  add(button, new QPushButton);
  auto* box = add(drag, new DragBox);
  box->setDragFields(QString(), DragBox::Fixed, 9, 3, 0.001, -10, 10);
  box->setValue(1.5);
  auto* m = add(bits, new MultiCheck);
  int n = 4;
  m->setBitCount(n);
  m->setValue(5, true);
  auto* l = add(lst, new ListBox);
  l->addItems({"a", "b", "c", "d"});
  l->syncIndex(3);
  auto* e = add(edit, new QLineEdit);
  e->setText(QStringLiteral("two words"));
  EXPECT_EQ(button.eventText(), QByteArray("W_Button"));
  EXPECT_EQ(drag.eventText(), QByteArray("W_Drag 1.500000000000000000 "));
  box->setValue(-0.25);
  EXPECT_EQ(drag.eventText(), QByteArray("W_Drag -0.250000000000000000 "));
  EXPECT_EQ(bits.eventText(), QByteArray("W_Bits 0101"));
  EXPECT_EQ(lst.eventText(), QByteArray("W_List 3(65535)"));
  EXPECT_EQ(edit.eventText(), QByteArray("W_Edit two words"));
  EXPECT_EQ(edit.value().toByteArray(), QByteArray("two words"));
}

TEST_F(ActionFixture, LineEditPostsOneEventPerEdit) {
  Action a("W_Edit");
  auto* e = add(a, new QLineEdit);
  a.link();
  Posted posted(a);
  // Setting the text from code posts nothing; the first event comes with the Return below. The
  // cursor is then at the end, so the later D key turns "abc" into "abcd".
  e->setText(QStringLiteral("abc"));
  // Return commits; the focus loss after it commits nothing more.
  QTest::keyClick(e, Qt::Key_Return);
  emit e->editingFinished();
  EXPECT_EQ(posted.texts, QList<QByteArray>{"W_Edit abc"});
  // A typed edit the field is left with commits once, and Return again commits again.
  QTest::keyClick(e, Qt::Key_D);
  // Only the first of these two signals follows a typed change, so only it commits. The Return
  // after them commits "abcd" although nothing changed, which gives three events in all.
  emit e->editingFinished();
  emit e->editingFinished();
  QTest::keyClick(e, Qt::Key_Return);
  EXPECT_EQ(posted.texts, (QList<QByteArray>{"W_Edit abc", "W_Edit abcd", "W_Edit abcd"}));
}

TEST_F(ActionFixture, UpdateTexts) {
  Action fn("W_Num"), menuAction("W_Menu"), drag("W_Drag"), bits("W_Bits");
  fn.setWidgetType(Action::framednumber);
  // The update text carries the scaled number: 0.02 times 1000 is sent as 20.
  fn.setGuiFactor(1000);
  QSignalSpy u1(&fn, &Action::sigUpdate);
  fn.update(0.02);
  EXPECT_EQ(u1[0][0].toByteArray(), QByteArray("UpdateEvent W_Num 20"));
  QMenu menu(QStringLiteral("File"));
  QAction* qa = menu.addAction(QStringLiteral("Open"));
  ASSERT_TRUE(menuAction.bindMenu("W_Menu", &menu, qa));
  QSignalSpy u2(&menuAction, &Action::sigUpdate);
  // A menu entry has no value to send, so the text is the key alone. The drag box below does the
  // same when handed a string it can't use as a number.
  menuAction.update(true);
  EXPECT_EQ(u2[0][0].toByteArray(), QByteArray("UpdateEvent W_Menu"));
  add(drag, new DragBox);
  QSignalSpy u3(&drag, &Action::sigUpdate);
  drag.update(QStringLiteral("x"));
  EXPECT_EQ(u3[0][0].toByteArray(), QByteArray("UpdateEvent W_Drag"));
  add(bits, new MultiCheck);
  QSignalSpy u4(&bits, &Action::sigUpdate);
  bits.update(QVariant::fromValue<ushort>(6));
  EXPECT_EQ(u4[0][0].toByteArray(), QByteArray("UpdateEvent W_Bits 6"));
}

TEST_F(ActionFixture, BitUpdateRoundTripSetsTheSameBits) {
  Action a("W_Bits");
  auto* m = add(a, new MultiCheck);
  int n = 4;
  m->setBitCount(n);
  a.link();
  QSignalSpy u(&a, &Action::sigUpdate);
  a.update(QVariant::fromValue<ushort>(6));
  // Cutting off the 12 characters of "UpdateEvent " leaves "W_Bits 6", the form syncUpdate reads.
  // Here the value is a decimal number, unlike the string of bits in eventText, so 6 must come
  // back as 0110.
  const QByteArray back = u[0][0].toByteArray().mid(int(strlen("UpdateEvent ")));
  a.syncUpdate(back);
  EXPECT_EQ(m->value(), 6);
  EXPECT_EQ(m->bitsText(), QByteArray("0110"));
}

TEST_F(ActionFixture, SyncUpdateAppliesSilently) {
  Action check("W_C"), edit("W_E"), num("W_N");
  auto* c = add(check, new QCheckBox);
  auto* e = add(edit, new QLineEdit);
  auto* l = add(num, new QLabel);
  // The frame together with the item set below makes this label a framednumber; the type is
  // settled again when the item arrives, after the binding.
  l->setFrameShape(QFrame::Box);
  l->setText(QStringLiteral("old"));
  num.setLegacyItem(new FakeItem);
  ASSERT_EQ(num.widgetType(), Action::framednumber);
  check.link();
  Posted posted(check);
  // An unreadable value, a foreign key and a key followed by nothing but a blank must each leave
  // the box alone. The blank matters: without it the text is the bare key, which acts as a press.
  check.syncUpdate("W_C maybe");
  check.syncUpdate("W_X true");
  check.syncUpdate("W_C ");
  EXPECT_FALSE(c->isChecked());
  check.syncUpdate("W_C true");
  EXPECT_TRUE(c->isChecked());
  EXPECT_TRUE(posted.texts.isEmpty());
  check.syncUpdate("W_C");  // the key alone triggers
  EXPECT_FALSE(c->isChecked());
  edit.syncUpdate("W_E two words");
  EXPECT_EQ(e->text(), QStringLiteral("two words"));
  // A number followed by other characters is refused as a whole, so the label keeps its old text
  // instead of showing 12.
  num.syncUpdate("W_N 12abc");
  EXPECT_EQ(l->text(), QStringLiteral("old"));
  num.syncUpdate("W_N 0.0123");
  EXPECT_EQ(l->text(), QStringLiteral("  12.300 mV"));
}

TEST_F(ActionFixture, UndoTwiceReturnsToTheFirstValue) {
  Action a("W_Drag");
  auto* box = add(a, new DragBox);
  box->setDragFields(QString(), DragBox::Fixed, 9, 3, 0.001, -10, 10);
  a.link();
  Posted posted(a);
  QSignalSpy changed(&a, &Action::sigChanged);
  a.pushValue(1.0);
  a.pushValue(2.0);
  a.pushValue(2.0);  // equal: nothing new stored
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(a.value().toDouble(), 2.0);
  // Undo swaps the current value with the one before it, so no longer history is kept: after 1 and
  // 2 the first undo gives 1 and the second gives 2 again. The repeated push of 2 must not be
  // stored, or the first undo would appear to do nothing.
  a.undo();
  // Lets an update that is still queued reach the box before its value is read.
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(box->value(), 1.0);
  a.undo();
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(box->value(), 2.0);
}

TEST_F(ActionFixture, ProxyForwardsAndClears) {
  Action a("Edit_Copy"), p("Notebook_Copy");
  QMenu m1(QStringLiteral("Edit")), m2(QStringLiteral("Notebook"));
  ASSERT_TRUE(a.bindMenu("Edit_Copy", &m1, m1.addAction(QStringLiteral("Copy"))));
  ASSERT_TRUE(p.bindMenu("Notebook_Copy", &m2, m2.addAction(QStringLiteral("Copy"))));
  a.link();
  p.link();
  // An Action can't be its own proxy; the call leaves both the type and the forwarding as they
  // were.
  a.setProxy(&a);
  EXPECT_EQ(a.proxyType(), Action::noProxy);
  a.setProxy(&p);
  EXPECT_EQ(a.proxyType(), Action::forwarding);
  EXPECT_EQ(p.proxyType(), Action::isProxy);
  QSignalSpy fired(&p, &Action::sigTrigger);
  a.qAction()->trigger();
  EXPECT_EQ(fired.count(), 1);
  a.clearProxy();
  // Clearing a second time must be harmless. Afterwards a trigger no longer reaches the other
  // Action, so the count stays at 1.
  a.clearProxy();
  a.qAction()->trigger();
  EXPECT_EQ(fired.count(), 1);
  EXPECT_EQ(a.proxyType(), Action::noProxy);
  EXPECT_EQ(p.proxyType(), Action::noProxy);
}

// Triggers go from the forwarding Action to its proxy, but content comes back the other way: text
// set on the proxy shows on the forwarding Action's label.
TEST_F(ActionFixture, ProxyValueShowsOnForwardingWidgets) {
  Action a("W_A"), p("W_P");
  auto* la = add(a, new QLabel);
  add(p, new QLabel);
  a.setProxy(&p);
  p.setText("from proxy");
  EXPECT_EQ(la->text(), QStringLiteral("from proxy"));
}

struct AccessCase {
  const char* code;
  int level;
  const char* flags;
};

// A code is read only at its full six characters. "uwe*h" has five, so it gives level 0 and no
// flags, although "uwe*h." with one more character sets all four.
TEST(Action, AccessCodes) {
  const AccessCase cases[] = {{"uwe*h.", 2, "\1\1\1\1"}, {"      ", 0, "\0\0\0\0"},
                              {"bw-*x ", 6, "\1\0\1\0"}, {"uwe*h", 0, "\0\0\0\0"}};
  for (const AccessCase& c : cases) {
    Action a("W_A");
    a.setAccess(c.code);
    EXPECT_EQ(a.accessLevel(), c.level) << c.code;
    // The length is passed because the expected flags contain zero bytes; taken as a C string,
    // "\1\0\1\0" would end after its first byte.
    EXPECT_EQ(a.accessFlags(), QByteArray(c.flags, 4)) << c.code;
  }
}

TEST_F(ActionFixture, BadBindingsAreRefused) {
  Captured log;
  Action a("W_Drag");
  add(a, new DragBox);
  auto* c = new QCheckBox(&window);
  // A refused binding must leave the Action as it was, so the type is checked after each attempt.
  // The same holds for the menu below, which is refused with a key other than the Action's own.
  EXPECT_FALSE(a.bindWidget("x", c, &window));
  EXPECT_EQ(a.widgetType(), Action::drag);
  QMenu m(QStringLiteral("M"));
  EXPECT_FALSE(a.bindMenu("W_Other", &m, m.addAction(QStringLiteral("x"))));
  EXPECT_EQ(a.widgetType(), Action::drag);
  a.link();
  a.link();
  EXPECT_TRUE(Captured::lines().contains(QStringLiteral("excessive 'link' of W_Drag")));
  Action t("W_Tree");
  // A tree type set by hand doesn't block a binding as the drag type does: the check box is
  // accepted and replaces it.
  t.setWidgetType(Action::tree);
  EXPECT_TRUE(t.bindWidget("x", new QCheckBox(&window), &window));
  EXPECT_EQ(t.widgetType(), Action::checkbox);
  a.pushValue(QStringLiteral("text"));  // wrong type: no effect
  a.setValue('x');
  a.setValue(true);
  EXPECT_DOUBLE_EQ(a.dragValue(), 0);
}

TEST_F(ActionFixture, FramedNumberShowsScaledValueWithUnit) {
  Action a("W_N");
  auto* l = add(a, new QLabel);
  l->setFrameShape(QFrame::Panel);
  l->setText(QStringLiteral("keep"));
  EXPECT_EQ(a.widgetType(), Action::label);
  // Without an item the framed label is still a plain label, and a number must not overwrite its
  // text. The same call after setLegacyItem shows the scaled value.
  a.setValue(0.0123);  // not matched: the label keeps its text
  EXPECT_EQ(l->text(), QStringLiteral("keep"));
  a.setLegacyItem(new FakeItem);
  a.setValue(0.0123);
  EXPECT_EQ(l->text(), QStringLiteral("  12.300 mV"));
}

TEST_F(ActionFixture, CoreThreadSettersHandOverToTheGuiThread) {
  Action check("W_C"), drag("W_D"), text("W_T"), lst("W_L");
  auto* c = add(check, new QCheckBox);
  auto* box = add(drag, new DragBox);
  box->setDragFields(QString(), DragBox::Fixed, 9, 3, 0.001, -10, 10);
  auto* l = add(text, new QLabel);
  auto* lb = add(lst, new ListBox);
  lb->addItems({"a", "b"});
  check.link();
  drag.link();
  std::atomic<double> shown{0};
  // Connected without a context object, this runs in the thread that emits the signal, hence the
  // atomic.
  QObject::connect(box, &DragBox::sigRValueChanged, [&](double v) { shown = v; });
  std::atomic<bool> shownWhenReturned{false};
  std::atomic<bool> done{false};
  // The GUI thread must keep serving events while this thread runs, because fastUpdate returns
  // only once the box has been changed there. Joining before the loop below has seen done would
  // leave both threads waiting for each other.
  std::thread core([&] {
    check.setCheck(true);
    text.setText("busy");
    lst.listSyncIndex(1);
    drag.setVisible(false);
    drag.fastUpdate(3.0);  // blocks until the GUI thread has shown it
    // Read directly after the blocking call, before the GUI thread could catch up later: it proves
    // that fastUpdate waited.
    shownWhenReturned = shown == 3.0;
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  core.join();
  EXPECT_TRUE(shownWhenReturned);
  QCoreApplication::processEvents();
  EXPECT_TRUE(c->isChecked());
  EXPECT_EQ(l->text(), QStringLiteral("busy"));
  EXPECT_EQ(lb->currentIndex(), 1);
  EXPECT_TRUE(box->isHidden());
}

TEST_F(ActionFixture, QueuedSetterReturnsBeforeTheWidgetChanges) {
  Action check("W_C");
  auto* c = add(check, new QCheckBox);
  check.link();
  // The join comes with no events served, so a setCheck that waited for the GUI thread would hang
  // here. The box may change only at the processEvents that follows.
  std::thread core([&] { check.setCheck(true); });
  core.join();
  EXPECT_FALSE(c->isChecked());
  QCoreApplication::processEvents();
  EXPECT_TRUE(c->isChecked());
}

TEST_F(ActionFixture, CoreEventFiresOnlyOffTheGuiThread) {
  Action a("W_Core");
  a.setCoreEvent();
  // The same Action declines on the GUI thread by returning false; from another thread it returns
  // true and passes on the full text, not just the key.
  EXPECT_FALSE(a.fireIfCoreEvent("W_Core"));
  QSignalSpy fired(&a, &Action::sigFire);
  bool result = false;
  std::thread core([&] { result = a.fireIfCoreEvent("W_Core 1"); });
  core.join();
  EXPECT_TRUE(result);
  ASSERT_EQ(fired.count(), 1);
  EXPECT_EQ(fired[0][0].toByteArray(), QByteArray("W_Core 1"));
}

TEST_F(ActionFixture, KeysStepDragAndList) {
  Action d("W_D"), l("W_L");
  auto* box = add(d, new DragBox);
  box->setDragFields(QString(), DragBox::Fixed, 9, 3, 1, -10, 10);
  auto* lb = add(l, new ListBox);
  lb->addItems({"a", "b"});
  // Keys have no effect before link(), and false tells the caller that the key was not used.
  EXPECT_FALSE(d.handleKey(Qt::Key_F2));  // not linked
  d.link();
  l.link();
  // The two entries serve as a pair of separate keys, not as a sequence to be typed: F2 alone
  // steps upward, by the step of 1 set above for the drag box and by one entry for the list.
  d.setKeys(QKeySequence(Qt::Key_F1, Qt::Key_F2));
  l.setKeys(QKeySequence(Qt::Key_F1, Qt::Key_F2));
  Posted posted(l);
  EXPECT_TRUE(d.handleKey(Qt::Key_F2));
  EXPECT_DOUBLE_EQ(box->value(), 1);
  EXPECT_TRUE(l.handleKey(Qt::Key_F2));
  EXPECT_EQ(lb->currentIndex(), 1);
  EXPECT_EQ(posted.texts, QList<QByteArray>{"W_L 1(65535)"});
}

TEST_F(ActionFixture, TextAndToolTipSetters) {
  Action g("W_G"), c("W_C"), t("W_T");
  auto* box = add(g, new QGroupBox);
  g.setText("Title");
  EXPECT_EQ(box->title(), QStringLiteral("Title"));
  // Set before any widget exists, the tool tip must survive the binding.
  t.setToolTip("tip before binding");
  add(t, new QLabel);
  EXPECT_EQ(t.qAction()->toolTip(), QStringLiteral("tip before binding"));
  auto* cb = add(c, new QCheckBox);
  c.setText("Caption");
  EXPECT_EQ(cb->text(), QStringLiteral("Caption"));
  EXPECT_FALSE(c.value().isValid());
  // From here on a new menu text must not touch the caption.
  c.setMatchable(false);
  c.setMenuText("ignored");
  EXPECT_EQ(cb->text(), QStringLiteral("Caption"));
}

}  // namespace

// A key, a press from the core and a mouse click on a bound button each run what the window
// hangs on the button's own signals and post the Action's event, once; a toggle flips once; a
// disabled button's key does nothing; off the GUI thread only the Action's event is posted.
TEST_F(ActionFixture, KeysAndCorePressesClickTheBoundButton) {
  struct Case {
    const char* name;
    std::function<QAbstractButton*()> make;
    bool flips;                 // the check flips with each press
    QList<QByteArray> posted;   // the events of two presses
  };
  // A tool button can't be checked by default, so it is made checkable here to act as a toggle.
  auto toolButton = [] {
    auto* b = new QToolButton;
    b->setCheckable(true);
    return b;
  };
  // The radio case creates a sibling in the same window, since Qt lets a lone auto-exclusive
  // button be switched off again by a click. With the sibling the second press changes nothing, so
  // its list holds one event instead of two.
  const Case cases[] = {
      {"push", [] { return new QPushButton; }, false, {"W_B", "W_B"}},
      {"tool toggle", toolButton, true, {"W_B true", "W_B false"}},
      {"check box", [] { return new QCheckBox; }, true, {"W_B true", "W_B false"}},
      // One of two radio buttons: a click keeps it on.
      {"radio", [this] { new QRadioButton(&window); return new QRadioButton; }, false, {"W_B true"}},
  };
  using Press = std::function<void(Action&, QAbstractButton*)>;
  const std::pair<const char*, Press> presses[] = {
      {"key", [](Action& a, QAbstractButton*) { a.handleKey(Qt::Key_F5); }},
      {"core", [](Action& a, QAbstractButton*) { a.syncUpdate("W_B"); }},
      {"click", [](Action&, QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }},
  };
  window.show();
  for (const Case& c : cases)
    for (const auto& [how, press] : presses) {
      SCOPED_TRACE(std::string(c.name) + " by " + how);
      Action a("W_B");
      // The button is freed at the end of each round, before the Action declared above it, and
      // leaves the window by itself. The next round thus starts with a fresh button.
      std::unique_ptr<QAbstractButton> b(add(a, c.make()));
      // A child added to a window that is already visible stays hidden until it is shown itself,
      // and the mouse press needs a visible target.
      b->show();
      a.link();
      a.setKeys(QKeySequence(Qt::Key_F5));
      Posted posted(a);
      QSignalSpy clicked(b.get(), &QAbstractButton::clicked), pressed(b.get(), &QAbstractButton::pressed),
          toggled(b.get(), &QAbstractButton::toggled);
      press(a, b.get());
      EXPECT_EQ(clicked.count(), 1);
      EXPECT_EQ(pressed.count(), 1);
      EXPECT_EQ(toggled.count(), b->isCheckable() ? 1 : 0);
      EXPECT_EQ(posted.texts, c.posted.mid(0, 1));
      if (b->isCheckable()) {
        EXPECT_TRUE(b->isChecked());
      }
      press(a, b.get());
      EXPECT_EQ(clicked.count(), 2);
      // After two presses a toggle has changed twice, the radio button only once because it stays
      // on, and a push button never.
      EXPECT_EQ(toggled.count(), c.flips ? 2 : b->isCheckable() ? 1 : 0);
      EXPECT_EQ(posted.texts, c.posted);
      if (b->isCheckable()) {
        EXPECT_EQ(b->isChecked(), !c.flips);
      }
      // The remaining steps concern presses that go through the Action, so the mouse rounds end
      // here.
      if (QByteArray(how) == "click") continue;
      a.setEnabled(false);
      press(a, b.get());
      EXPECT_EQ(clicked.count(), 2);
      EXPECT_EQ(posted.texts, c.posted);
      a.setEnabled(true);
      // The core thread does not touch the widget: the Action alone posts.
      std::thread core([&a] { a.triggerIfEnabled(); });
      core.join();
      // Gives a click that was wrongly queued for the button the chance to arrive, so that the
      // unchanged count of 2 means something.
      QCoreApplication::processEvents();
      EXPECT_EQ(clicked.count(), 2);
      // The Action posts once more even for the radio button that is already on, whose second
      // press posted nothing.
      EXPECT_EQ(posted.texts.size(), c.posted.size() + 1);
    }
}
