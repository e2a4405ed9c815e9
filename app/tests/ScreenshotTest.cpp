// Grabs a window with one of each common widget to a PNG for a person to
// look at (run under a real display server to see real fonts). The picture is
// never compared with a stored one.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QFormLayout>

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/ToggleButton.h"
#include "app/TreeHandler.h"

TEST(Screenshot, OneOfEachWidget) {
  QWidget window;
  auto* form = new QFormLayout(&window);
  auto* drag = new DragBox;
  drag->setDragFields(QStringLiteral("V"), DragBox::Engineering, 9, 6, 0.001, -10, 10);
  drag->setValue(0.0015);
  form->addRow(QStringLiteral("DragBox"), drag);
  auto* list = new ListBox;
  list->addItems({"Gap free", "-", "Sweeps", "Disabled"});
  list->setItemEnabled(false, 3);
  list->syncIndex(2);
  form->addRow(QStringLiteral("ListBox"), list);
  auto* bits = new MultiCheck;
  int n = 8;
  bits->setBitCount(n);
  bits->setValue(0xA5, true);
  form->addRow(QStringLiteral("MultiCheck"), bits);
  auto* on = new ToggleButton;
  on->setChecked(true);
  auto* off = new ToggleButton;
  auto* grey = new ToggleButton;
  grey->setEnabled(false);
  form->addRow(QStringLiteral("Toggle on"), on);
  form->addRow(QStringLiteral("Toggle off"), off);
  form->addRow(QStringLiteral("Toggle disabled"), grey);
  QStandardItemModel model;
  auto* group = new QStandardItem(QStringLiteral("Group 1"));
  group->appendRow(new QStandardItem(QStringLiteral("Series 1")));
  model.appendRow(group);
  auto* tree = new TreeHandler;
  tree->setModel(&model);
  tree->expandAll();
  tree->setFixedHeight(80);
  form->addRow(QStringLiteral("TreeHandler"), tree);
  window.resize(360, 260);
  window.show();
  const QPixmap shot = window.grab();
  ASSERT_FALSE(shot.isNull());
  const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
  const QString path = dir + QStringLiteral("/common-widgets.png");
  ASSERT_TRUE(shot.save(path));
  EXPECT_GT(QFileInfo(path).size(), 0);
}
