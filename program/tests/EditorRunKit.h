#pragma once
// What the program tests of the editors and their windows share: the start without hardware,
// on a first start and on a later one, the analysis editor opened from the Windows menu and the
// stimulus editor from the Control window, a series recorded from the Control window's list, a
// child life in a fresh home folder, and a child run on a virtual screen.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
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
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAction>

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>

// Sets the "Test" sequence up in the stimulus editor and starts it from the Control window.
void StartTestSequence(int sweeps, const QString& interval);

namespace EditorRunKit {

using namespace ProgramRunKit;

// A click on a check box's or radio button's indicator, which sits at its left end however wide
// the layout makes the button: a wide box takes no click beyond its text.
inline void ClickIndicator(QAbstractButton* b)
{
    EXPECT_TRUE(WaitFor([b] { return b->isVisible(); }));
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
}

// An analysis file as a user keeps one: methods of functions and the graphs that draw them,
// written with `save`.
struct AnalysisFile {
    // A method `name` with a function of each code of `codes`, in order.
    TreeNode method(const char* name, std::initializer_list<int> codes)
    {
        TreeNode m = tree.newNode(root);
        Tree::setNodeLabel(m, name);
        for (int code : codes)
            tree.newFunction(m, code);
        return m;
    }
    // Function `k` (1 the first) of method `m`.
    static Onl::FunctionRec* function(TreeNode m, int k) { return Onl::functionRec(Tree::childNode(m, k)); }
    // Graph `g` (0 the first) of method `m` drawn in the first layout window, its first entry
    // function `y` against function `x` (0: against none of them).
    Onl::MethodGraph& graph(TreeNode m, int g, int y, int x = 0)
    {
        Onl::MethodGraph& s = Onl::methodRec(m)->graphs[g];
        s.enabled = true;
        s.entries[0].active = true;
        s.entries[0].yFunction = int16_t(y);
        if (x)
            s.entries[0].xFunction = int16_t(x);
        Onl::onlRoot(root)->graphLayouts[g] = 1;
        return s;
    }
    bool save(const QString& path)
    {
        const bool saved = tree.save(path);
        tree.closeFile();
        return saved;
    }

    OnlTree tree{"Analysis File"};
    TreeNode root = tree.newNode(nullptr);
};

// A picture of `w` as `name`.png in the folder the variable `dirKey` names, when it names one:
// a person looks at the windows there.
inline void SavePicture(const char* dirKey, QWidget* w, const QString& name)
{
    const QString dir = Env(dirKey);
    if (!dir.isEmpty())
        w->grab().save(dir + "/" + name + ".png");
}

// The hardware dialog, when the start shows it (a first start), answered with "Run Without
// Hardware" ticked and Continue; a later start that was answered the same way goes on by
// itself. The start is through once the Control window is up. On a real screen the dialog
// takes clicks once it is shown there.
inline void GoOnWithoutHardware()
{
    ASSERT_TRUE(WaitFor([] { return Shown("Control") || Shown("Startup"); })) << "the program did not start";
    if (!Shown("Control")) {
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        ASSERT_NE(startup, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(startup));
        if (!startup->virtualBox->isChecked())
            ClickIndicator(startup->virtualBox);
        ASSERT_TRUE(startup->virtualBox->isChecked()) << "\"Run Without Hardware\" is not on";
        QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    }
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";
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
    new Answerer([](QWidget* w) {
        auto* d = qobject_cast<GetFile*>(w);
        if (d)
            QTest::mouseClick(d->GetFile_Quit, Qt::LeftButton);
        return d != nullptr;
    });
    GoOnWithoutHardware();
}

// The analysis editor opened from the Windows menu; null (the failure said) when it does not
// open.
inline OnlEdit* OpenAnalysisEditor()
{
    QAction* open = ProgramStart::program()->menuAction("Windows_OnlEdit");
    if (!open) {
        ADD_FAILURE() << "no Windows_OnlEdit in the Windows menu";
        return nullptr;
    }
    open->trigger();
    if (!WaitFor([] { return Shown("OnlEdit"); })) {
        ADD_FAILURE() << "the analysis editor did not open";
        return nullptr;
    }
    auto* editor = qobject_cast<OnlEdit*>(Window("OnlEdit"));
    if (!editor)
        ADD_FAILURE() << "the window OnlEdit is no analysis editor";
    return editor;
}

// The window `name` opened with the Control window's button of the action `key`, as a user
// opens it (the button left as it is when the window is shown already); the window once it is
// shown within `ms`, else null.
inline QWidget* OpenWithControlButton(const char* key, const char* name, int ms = 20000)
{
    const ActionPtr action = ProgramStart::program()->actionOf(key);
    QAbstractButton* button = nullptr;
    for (const QPointer<QWidget>& w : action ? action->widgets() : QList<QPointer<QWidget>>())
        if (auto* b = qobject_cast<QAbstractButton*>(w.data()))
            button = b;
    if (button && !Shown(name))
        QTest::mouseClick(button, Qt::LeftButton);
    return WaitFor([name] { return Shown(name); }, ms) ? Window(name) : nullptr;
}

// The stimulus editor opened with the Control window's button; null (the failure said) when it
// does not open.
inline StimEdit* OpenStimulusEditor()
{
    auto* editor = qobject_cast<StimEdit*>(OpenWithControlButton("Control_StimEdit", "StimEdit"));
    if (!editor)
        ADD_FAILURE() << "no stimulus editor";
    return editor;
}

// A series of the sequence `name` started from the Control window's sequence list as a user
// starts it, with the demo data the program offers without hardware, and waited for to its
// end. The new series, or null (the failure said) when none was recorded.
inline TreeNode RecordDemoSeries(const QString& name)
{
    Answer(QStringLiteral("Acquire demo data?"), QStringLiteral("Yes"));
    const TreeNode before = PulsTree::LastGroup() ? Tree::lastChild(PulsTree::LastGroup()) : nullptr;
    DoubleClickSequence(name);
    if (::testing::Test::HasFatalFailure())
        return nullptr;
    if (!WaitFor([] { return PState::Acquiring(); })) {
        ADD_FAILURE() << "the series did not start";
        return nullptr;
    }
    if (!WaitFor([] { return !PState::Acquiring() && !PState::Executing(); })) {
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

// Runs the disabled test `filter` of this binary in a child with its own home folder and the
// variables of `extra`, on a virtual screen of 1600 x 1200 (an X server's windows and fonts),
// killed after `ms`. xvfb-run's choice of a free display can collide with another run starting
// at the same moment, which is tried again.
inline Child RunOnScreen(const QString& filter, const QString& home, const QProcessEnvironment& extra, int ms)
{
    Child c;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QProcess p;
        QProcessEnvironment env;
        env.insert("QT_QPA_PLATFORM", "xcb");
        // No GL integration: the windows need none, and the GL libraries it loads are unloaded
        // at exit with what they keep, which a leak check then cannot place.
        env.insert("QT_XCB_GL_INTEGRATION", "none");
        env.insert(extra);
        if (!StartChild(p, filter, home, env, {QStringLiteral("xvfb-run"), "-a", "-s", "-screen 0 1600x1200x24"}))
            return c;
        const bool finished = p.waitForFinished(ms);
        if (!finished) {
            p.terminate();
            if (!p.waitForFinished(5000))
                p.kill();
            p.waitForFinished(5000);
        }
        c.output = QString::fromLocal8Bit(p.readAll());
        c.exitCode = !finished ? -3 : p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        if (!c.output.contains(QLatin1String("Xvfb failed to start")))
            break;
    }
    return c;
}

// A test's program lives in children of this binary in one fresh home folder, with a fresh
// report folder handed to each under `dirKey` (unless `extra` names another).
struct FreshHome {
    explicit FreshHome(const char* dirKey) : key(QString::fromLatin1(dirKey)) {}
    bool valid() const { return home.isValid() && dir.isValid(); }
    Child run(const QString& filter, int ms, const QProcessEnvironment& extra = QProcessEnvironment()) const
    {
        return RunChild(filter, home.path(), withDir(extra), ms);
    }
    // The same on a virtual screen (RunOnScreen).
    Child runOnScreen(const QString& filter, int ms, const QProcessEnvironment& extra = QProcessEnvironment()) const
    {
        return RunOnScreen(filter, home.path(), withDir(extra), ms);
    }
    std::map<QString, QString> report() const { return ReadReport(dir.path()); }

    QTemporaryDir home, dir;
    const QString key;

private:
    QProcessEnvironment withDir(const QProcessEnvironment& extra) const
    {
        QProcessEnvironment env;
        env.insert(key, dir.path());
        env.insert(extra);
        return env;
    }
};

// Whether the child `filter` of this binary passes within `ms` in a fresh home folder, with a
// fresh report folder handed to it under `dirKey`; the child's output says why not.
inline ::testing::AssertionResult PassesInFreshHome(const char* dirKey, const QString& filter, int ms)
{
    const FreshHome fresh(dirKey);
    if (!fresh.valid())
        return ::testing::AssertionFailure() << "no fresh home or report folder";
    const Child run = fresh.run(filter, ms);
    if (run.exitCode != 0)
        return ::testing::AssertionFailure() << "the child ended with " << run.exitCode << ":\n" << run.output.toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace EditorRunKit
