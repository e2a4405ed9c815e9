#pragma once
// What the program tests do in the data tree window as a user does: mark everything with the
// pattern "*" and "Mark All", and choose a series so that it becomes the current node.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"
#include "display/TreeDlg.h"
#include "trees/PulsTree.h"
#include "trees/Tree.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

namespace DataTreeKit {

using namespace ProgramRunKit;

// Every node marked through the tree window's pattern "*" and its "Mark All", and the window's
// rows showing the marks. The core hands the rows' refresh to this thread after it has marked
// the nodes; while the window refreshes them the program counts as running and refuses the
// commands that reach the core then ("Cannot compute while performing another task such as
// acquiring!"). A user's next click waits behind that refresh; a test's synthesized click must
// wait for it too.
inline void MarkAllInTheTree()
{
    QWidget* tree = Window("TreeDlg");
    ASSERT_NE(tree, nullptr);
    auto* pattern = tree->findChild<QLineEdit*>("TreeDlg_MarkString");
    ASSERT_NE(pattern, nullptr);
    pattern->setText("*");
    ActionPtr mark = ProgramStart::program()->actionOf("TreeDlg_MarkAll");
    ASSERT_TRUE(mark && mark->triggerIfEnabled());
    ASSERT_TRUE(WaitFor([] { return Tree::nodeMarked(PulsTree::Root()); }));
    ASSERT_TRUE(CoreCaughtUp()) << "the core did not finish the marking";
    ASSERT_TRUE(WindowsCaughtUp()) << "the tree window did not refresh its rows after the marking";
}

// The series chosen in the tree window, once its row is there, until it is the current node.
inline void ChooseInTheTree(TreeNode series)
{
    auto* treeDlg = qobject_cast<TreeDlg*>(Window("TreeDlg"));
    ASSERT_NE(treeDlg, nullptr);
    ASSERT_TRUE(WaitFor([&] { return treeDlg->hasRow(series); }));
    treeDlg->selectNode(series);
    ASSERT_TRUE(WaitFor([series] { return PulsTree::CurrentNode() == series; }));
}

// The row of `node` clicked in the tree window as a user clicks it, once the window shows it:
// the click makes the node the current one and, with auto replay on, replays it.
inline void ClickInTheTree(TreeNode node)
{
    auto* treeDlg = qobject_cast<TreeDlg*>(Window("TreeDlg"));
    ASSERT_NE(treeDlg, nullptr);
    ASSERT_TRUE(WaitFor([&] { return treeDlg->hasRow(node); }));
    auto* view = treeDlg->findChild<QTreeView*>("TreeDlg_Select");
    ASSERT_NE(view, nullptr);
    // On a small screen the first start puts the tree window away; the user opens it from the
    // Windows menu.
    if (!treeDlg->isVisible()) {
        QAction* open = ProgramStart::program()->menuAction("Windows_TreeDlg");
        ASSERT_NE(open, nullptr);
        open->trigger();
    }
    ASSERT_TRUE(WaitFor([view] { return view->isVisible(); })) << "the tree window is not shown";
    const QModelIndex row = treeDlg->indexOfNode(node);
    ASSERT_TRUE(row.isValid());
    view->scrollTo(row);
    const QRect at = view->visualRect(row);
    ASSERT_FALSE(at.isEmpty()) << "the row is not in view";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    ASSERT_TRUE(WaitFor([node] { return PulsTree::CurrentNode() == node; }));
}

}  // namespace DataTreeKit
