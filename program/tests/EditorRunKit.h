#pragma once
// What the program tests of the editors and their windows share: the start without hardware
// to a data file or without one, pictures of the windows, and a series recorded from the Control
// window's list (the editors are opened with EditorOpenKit).
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/EditorOpenKit.h"
#include "program/tests/ProgramRunKit.h"

#include "StimEditor/StimEdit.h"
#include "analysis/OnlEdit.h"
#include "app/PState.h"
#include "display/GetFile.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/Tree.h"

#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>

// Sets the "Test" sequence up in the stimulus editor and starts it from the Control window.
void StartTestSequence(int sweeps, const QString& interval);

namespace EditorRunKit {

using namespace EditorOpenKit;
using namespace ProgramRunKit;

// A picture of `w` as `name`.png in the folder the variable `dirKey` names, when it names one:
// a person looks at the windows there.
inline void SavePicture(const char* dirKey, QWidget* w, const QString& name)
{
    const QString dir = Env(dirKey);
    if (!dir.isEmpty())
        w->grab().save(dir + "/" + name + ".png");
}

// The start without hardware (GoOnWithoutHardware), first or later, up to the new data file it
// opens, `file` when the start asks for the name.
inline void StartWithoutHardwareTo(const QString& file)
{
    QTimer* answers = AnswerStartQuestions(file);
    // The answers end with the start, however it ends: left on, they would take a later dialog.
    const auto stop = qScopeGuard([answers] {
        answers->stop();
        answers->deleteLater();
    });
    ASSERT_NO_FATAL_FAILURE(GoOnWithoutHardware());
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
}

// A later start on the same home folder without hardware, the data file's dialog quit: the
// program runs without a data file.
inline void StartAgainWithoutAFile()
{
    AnswerDataFileQuestion(&GetFile::GetFile_Quit);
    GoOnWithoutHardware();
}

// A series of the sequence `name` started from the Control window's sequence list as a user
// starts it, with the demo data the program offers without hardware, and waited for to its
// end. The new series, or null (the failure said) when none was recorded.
inline TreeNode RecordDemoSeries(const QString& name)
{
    Answer(QStringLiteral("Acquire demo data?"), QStringLiteral("Yes"));
    const TreeNode before = PulsTree::LastGroup() ? Tree::lastChild(PulsTree::LastGroup()) : nullptr;
    const RunWatch run;
    DoubleClickSequence(name);
    if (::testing::Test::HasFatalFailure())
        return nullptr;
    if (!run.started()) {
        ADD_FAILURE() << "the series did not start";
        return nullptr;
    }
    if (!run.ended()) {
        ADD_FAILURE() << "the series did not end";
        return nullptr;
    }
    const TreeNode series = PulsTree::LastGroup() ? Tree::lastChild(PulsTree::LastGroup()) : nullptr;
    if (!series || series == before) {
        ADD_FAILURE() << "no new series";
        return nullptr;
    }
    return series;
}

// `sweeps` sweeps of "Test" at `interval` (StartTestSequence), waited for until the series has
// ended, a new one in the data tree with all its sweeps.
inline void RecordTestSequence(int sweeps, const QString& interval)
{
    const int before = SeriesInTree();
    StartTestSequence(sweeps, interval);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([before, sweeps] {
        TreeNode group = PulsTree::LastGroup();
        return !PState::Acquiring() && !PState::Executing() && SeriesInTree() == before + 1 &&
               Tree::childCount(Tree::lastChild(group)) == sweeps;
    }, 90000)) << "the series did not end";
}

// A right click at `at` in `view`'s viewport, as a hand gives it (press, release, then the
// window system's context menu event). The menu that opens is read and its enabled entry
// `entry` clicked; any other menu is closed. The texts of the menu's entries come back joined
// by "|" (a separator as "-"); `chosen` tells whether the entry was clicked.
inline QString RightClickAndChoose(QAbstractScrollArea* view, QPoint at, const QString& entry,
                                   bool* chosen = nullptr)
{
    static QString seen;
    static bool clicked = false;
    seen.clear();
    clicked = false;
    auto* watch = new QTimer();
    watch->setInterval(10);
    QObject::connect(watch, &QTimer::timeout, [watch, entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        watch->stop();
        watch->deleteLater();
        QStringList texts;
        QAction* pick = nullptr;
        for (QAction* a : menu->actions()) {
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (!pick && a->text() == entry && a->isEnabled())
                pick = a;
        }
        seen = texts.isEmpty() ? QStringLiteral("(empty menu)") : texts.join('|');
        clicked = pick != nullptr;
        if (pick)
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(pick).center());
        else
            menu->close();
    });
    watch->start();
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &menuEvent);
    WaitFor([] { return !seen.isEmpty(); });
    if (chosen)
        *chosen = clicked;
    return seen;
}

}  // namespace EditorRunKit
