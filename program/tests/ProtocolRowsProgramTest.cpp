// Protocol rows in the running program on the simulated driver, as a user builds and runs
// them: a loop of sweeps whose IF stands before its Sweep ("IF: SweepCount > 2" / Break /
// Sweep) records two sweeps; in the protocol editor an IF row dragged with the mouse onto the
// top edge of the Sweep row lands above it, a run of that protocol breaks by it, and the row is
// dragged back below the Sweep afterwards. The data file is read back with the tests' own
// reader. The program lives in a child process under Xvfb: a drag needs a desktop's drag and
// drop, which the offscreen platform does not have.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "acquisition/Boards.h"
#include "protocol/HCommandTree.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtEvent.h"
#include "protocol/ProtocolForm.h"
#include "protocol/ProtocolModel.h"
#include "program/Quellograph.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QListView>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ProgramRunKit;

QString RowsDir() { return Env("QG_PROTROWS_DIR"); }
void RowsReport(const QString& key, const QString& value) { AppendReport(RowsDir(), key, value); }

constexpr int kSweeps = 5;

// The IF before the Sweep as the file holds it, and the IF after it, to be dragged above it.
QByteArray RowsFile(const QByteArray& sequence)
{
    const QByteArray sweep = "Sweep: \"" + sequence + "\",\"\",\"\"\n";
    return "PROTOCOL-FILE 1000\n"
           "\n"
           "PROTOCOL  \"IfFirst\"\n"
           "REPEAT: sweeps 0s\n"
           "IF: SweepCount > 2.00\n"
           "Break: repeat\n"
           "END_IF\n" + sweep +
           "END_REPEAT\n"
           "\n"
           "PROTOCOL  \"Dragged\"\n"
           "REPEAT: sweeps 0s\n" + sweep +
           "IF: SweepCount > 3.00\n"
           "Break: repeat\n"
           "END_IF\n"
           "END_REPEAT\n"
           "\n"
           "PROTOCOL  \"Palette\"\n"
           "REPEAT: sweeps 0s\n" + sweep +
           "END_REPEAT\n"
           "\n";
}

// The rows of the loop in the tree: their types in order.
QString LoopRows(ProtocolModel* model, const QModelIndex& loop)
{
    QStringList l;
    for (int r = 0; r < model->rowCount(loop); ++r) {
        const ProtEvent* e = model->eventAt(model->index(r, 0, loop));
        l << (!e ? QStringLiteral("?") : e->type == evSweep ? QStringLiteral("Sweep") : e->type == evIf ? QStringLiteral("If")
                                                                                                            : QString::number(e->type));
    }
    return l.join(',');
}

// A drag with the left button from `from` to `to` in the view's viewport, as a hand does it:
// pressed, moved past the drag distance, then, inside the drag's own event loop, moved to the
// drop place and released there.
void DragRow(QAbstractItemView* source, QPoint start, QAbstractItemView* target, QPoint drop)
{
    QWindow* window = source->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    // The drop goes to the window that lies on top at the drop place, and without a window
    // manager a run may have put another window over the editor: the user brings it to the front.
    source->window()->raise();
    target->window()->raise();
    const QPoint from = window->mapFromGlobal(source->viewport()->mapToGlobal(start));
    const QPoint to = window->mapFromGlobal(target->viewport()->mapToGlobal(drop));
    auto at = [](QPoint p) { return p; };
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(from));
    const int step = QApplication::startDragDistance() + 2;
    // Run by the drag's loop: the moves follow the hand to the drop place, then it lets go.
    auto* hand = new QTimer();
    hand->setInterval(30);
    auto moves = std::make_shared<int>(0);
    auto released = std::make_shared<bool>(false);
    QObject::connect(hand, &QTimer::timeout, [=] {
        const int n = ++*moves;
        if (n <= 5) {
            QTest::mouseMove(window, at(from + (to - from) * n / 5));
            return;
        }
        hand->stop();
        hand->deleteLater();
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(to));
        *released = true;
    });
    hand->start();
    // Two moves: the first arms the view's drag, the second, past the drag distance, starts it;
    // it returns once the hand has let go.
    QTest::mouseMove(window, at(from + QPoint(0, 1)));
    QTest::mouseMove(window, at(from + QPoint(0, step)));
    ASSERT_TRUE(WaitFor([released] { return *released; }, 10000)) << "the drag did not end";
}

// The row clicked as the user picks it before dragging it, until the tree holds it as its
// current row: the editor's own marking of the rows a run went through may still come in
// behind a run's end, and a drag carries whatever row is current.
void ChooseRow(QTreeView* tree, const QModelIndex& row)
{
    ASSERT_TRUE(CoreCaughtUp());
    QCoreApplication::sendPostedEvents();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(row).center());
    ASSERT_TRUE(WaitFor([tree, row] { return tree->currentIndex() == row && tree->selectionModel()->isSelected(row); }))
        << "the row clicked is not the tree's current row";
}

int SeriesSweeps()
{
    TreeNode group = PulsTree::LastGroup();
    TreeNode series = group ? Tree::lastChild(group) : nullptr;
    return series ? Tree::childCount(series) : -1;
}

void RunNamed(ProtEditor* editor, const QByteArray& name)
{
    const QModelIndex protocol = editor->findProtocol(name);
    ASSERT_TRUE(protocol.isValid()) << name.constData();
    bool started = false;
    const bool ended = RunProtocolToEnd(protocol, 60000, &started);
    ASSERT_TRUE(started && ended) << name.constData() << " did not run to its end";
    RowsReport(QString::fromLatin1(name) + "Sweeps", QString::number(SeriesSweeps()));
}

}  // namespace

TEST(ProtocolRowsRun, DISABLED_IfBeforeTheSweepAndDraggedRows)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        StartOnTheSimulatedDriver(RowsDir() + "/rows.dat", RowsDir());
        if (::testing::Test::HasFatalFailure())
            return;
        StopTestPulse();
        ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && Boards::State() != 2; })) << "the test pulse runs on";
        // The pool's first sequence: five sweeps, one right after the other.
        QByteArray sequence;
        OnCore([&sequence] {
            StimPool* pool = StimPool::current.data();
            auto* q = pool ? static_cast<Stim::SequenceRec*>(pool->rootChild(1)) : nullptr;
            if (!q)
                return;
            q->sweeps = kSweeps;
            q->sweepInterval = 0;
            q->startWaitOff = true;
            sequence = QByteArray(q->name, int(qstrnlen(q->name, sizeof q->name)));
        });
        ASSERT_FALSE(sequence.isEmpty()) << "no sequence in the pool";
        const QString pro = RowsDir() + "/rows.pro";
        {
            QFile f(pro);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
            f.write(RowsFile(sequence));
        }
        ProtEditor* editor = ProtocolEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->loadProtocolFile(pro, false));
        RunNamed(editor, "IfFirst");
        if (::testing::Test::HasFatalFailure())
            return;

        // The editor opened from the Windows menu, the protocol chosen in its list.
        if (QAction* a = ProgramStart::program()->menuAction("Windows_Protocol"))
            a->trigger();
        ASSERT_TRUE(WaitFor([editor] { return editor->isVisible(); })) << "the Windows menu opened no protocol editor";
        editor->raise();
        editor->activateWindow();
        WaitFor([editor] { return QApplication::activeWindow() == editor; });
        ProtocolModel* model = editor->protocolModel();
        QListView* list = editor->form()->protocolList;
        QTreeView* tree = editor->form()->protocolTree;
        const QModelIndex dragged = editor->findProtocol("Dragged");
        ASSERT_TRUE(dragged.isValid());
        const QRect listRow = list->visualRect(dragged);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, listRow.center());
        ASSERT_TRUE(WaitFor([&] { return tree->rootIndex() == dragged; })) << "the tree does not show the protocol";
        tree->expandAll();
        const QModelIndex loop = model->index(0, 0, dragged);
        RowsReport("before", LoopRows(model, loop));
        // The IF row onto the top edge of the Sweep row: it goes above the Sweep.
        const QRect sweepRow = tree->visualRect(model->index(0, 0, loop));
        const QRect ifRow = tree->visualRect(model->index(1, 0, loop));
        ASSERT_NO_FATAL_FAILURE(ChooseRow(tree, model->index(1, 0, loop)));
        DragRow(tree, ifRow.center(), tree, QPoint(sweepRow.center().x(), sweepRow.top() + 1));
        WaitFor([&] { return LoopRows(model, loop).startsWith("If"); });
        RowsReport("afterDrop", LoopRows(model, loop));
        RunNamed(editor, "Dragged");
        if (::testing::Test::HasFatalFailure())
            return;
        // And back: the IF row onto the bottom edge of the Sweep row, now the second row.
        tree->expandAll();
        const QRect ifNow = tree->visualRect(model->index(0, 0, loop));
        const QRect sweepNow = tree->visualRect(model->index(1, 0, loop));
        ASSERT_NO_FATAL_FAILURE(ChooseRow(tree, model->index(0, 0, loop)));
        DragRow(tree, ifNow.center(), tree, QPoint(sweepNow.center().x(), sweepNow.bottom() - 1));
        WaitFor([&] { return LoopRows(model, loop).startsWith("Sweep"); });
        RowsReport("afterSecondDrop", LoopRows(model, loop));

        // A new IF from the command palette, dropped onto the top edge of a Sweep row: it
        // stays above the Sweep, and the rows move by drag afterwards.
        const QModelIndex palette = editor->findProtocol("Palette");
        ASSERT_TRUE(palette.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(palette).center());
        ASSERT_TRUE(WaitFor([&] { return tree->rootIndex() == palette; })) << "the tree does not show the protocol";
        tree->expandAll();
        const QModelIndex paletteLoop = model->index(0, 0, palette);
        HCommandTree* commands = editor->form()->availableCommands;
        ASSERT_NE(commands, nullptr);
        commands->expandAll();
        const QList<QTreeWidgetItem*> ifs =
            commands->findItems(QStringLiteral("If...Then"), Qt::MatchExactly | Qt::MatchRecursive);
        QTreeWidgetItem* newIf = ifs.value(0);
        ASSERT_NE(newIf, nullptr) << "the palette has no IF";
        commands->scrollToItem(newIf);
        const QRect item = commands->visualItemRect(newIf);
        const QRect target = tree->visualRect(model->index(0, 0, paletteLoop));
        DragRow(commands, item.center(), tree, QPoint(target.center().x(), target.top() + 1));
        WaitFor([&] { return LoopRows(model, paletteLoop).startsWith("If"); });
        RowsReport("paletteDrop", LoopRows(model, paletteLoop));
        tree->expandAll();
        const QRect dropped = tree->visualRect(model->index(0, 0, paletteLoop));
        const QRect below = tree->visualRect(model->index(1, 0, paletteLoop));
        ASSERT_NO_FATAL_FAILURE(ChooseRow(tree, model->index(0, 0, paletteLoop)));
        DragRow(tree, dropped.center(), tree, QPoint(below.center().x(), below.bottom() - 1));
        WaitFor([&] { return LoopRows(model, paletteLoop).startsWith("Sweep"); });
        RowsReport("paletteMoved", LoopRows(model, paletteLoop));
        if (const QString shots = Env("QG_PROTROWS_SHOTS"); !shots.isEmpty())
            editor->grab().save(shots + "/protocol-rows.png");
    });
}

TEST(ProtocolRowsProgram, IfBeforeTheSweepCountsSweepsAndRowsMoveWhereTheyAreDropped)
{
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed (cmake/setup.sh installs it)";
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QT_QPA_PLATFORM", "xcb");
    // No GL integration: the rows need none, and the GL libraries it loads are unloaded at exit
    // with what they keep, which the sanitizers' leak check then cannot place.
    extra.insert("QT_XCB_GL_INTEGRATION", "none");
    extra.insert("QG_PROTROWS_DIR", dir.path());
    extra.insert("QG_PROTROWS_SHOTS", Env("QG_PROTROWS_SHOTS"));
    const Child run = RunChild("ProtocolRowsRun.DISABLED_IfBeforeTheSweepAndDraggedRows", home.path(), extra, 100000,
                               {xvfb, "-a", "-s", "-screen 0 1600x1000x24"});
    ASSERT_EQ(run.exitCode, 0) << run.output.right(6000).toStdString();
    auto r = ReadReport(dir.path());
    EXPECT_EQ(r["IfFirstSweeps"], "2") << "IF: SweepCount > 2 before the Sweep";
    EXPECT_EQ(r["before"], "Sweep,If");
    EXPECT_EQ(r["afterDrop"], "If,Sweep") << "the dropped IF is not above the Sweep";
    EXPECT_EQ(r["DraggedSweeps"], "3") << "IF: SweepCount > 3 dragged before the Sweep";
    EXPECT_EQ(r["afterSecondDrop"], "Sweep,If") << "the row could not be dragged again";
    EXPECT_EQ(r["paletteDrop"], "If,Sweep") << "the palette's IF did not stay where it was dropped";
    EXPECT_EQ(r["paletteMoved"], "Sweep,If") << "the dropped IF could not be dragged afterwards";

    // The data file, read by the tests' own reader: the two protocol series hold 2 and 3 sweeps.
    const StoredBundle::StoredFile stored = StoredBundle::ReadBundle(r["file"]);
    ASSERT_TRUE(stored.why.isEmpty()) << stored.why.toStdString();
    ASSERT_FALSE(stored.groups.empty());
    const auto& series = stored.groups.back();
    ASSERT_GE(series.size(), 2u);
    EXPECT_EQ(series[series.size() - 2].sweeps.size(), 2u);
    EXPECT_EQ(series.back().sweeps.size(), 3u);
}
