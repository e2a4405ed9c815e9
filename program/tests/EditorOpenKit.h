#pragma once
// How the program tests open the editors as a user does: the start's hardware dialog answered
// "Run Without Hardware", a window opened with its Control window button, the stimulus editor
// (with the sequence it edits), the analysis editor from the Windows menu and an analysis file
// written and loaded through its Load button.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"

#include "StimEditor/StimEdit.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "analysis/online/OnlFunction.h"
#include "app/Action.h"
#include "settings/Startup.h"
#include "trees/OnlRecords.h"
#include "trees/OnlTree.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QAction>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <initializer_list>

namespace EditorOpenKit {

using namespace ProgramRunKit;

// A click on a check box's or radio button's indicator, which sits at its left end however wide
// the layout makes the button: a wide box takes no click beyond its text.
inline void ClickIndicator(QAbstractButton* b)
{
    EXPECT_TRUE(WaitFor([b] { return b->isVisible(); }));
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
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

// The button of the action `key` (a Control window's button, say "Control_StimEdit"), or null.
inline QAbstractButton* ControlButton(const char* key)
{
    Quellograph* p = ProgramStart::program();
    const ActionPtr action = p ? p->actionOf(key) : ActionPtr();
    QAbstractButton* button = nullptr;
    for (const QPointer<QWidget>& w : action ? action->widgets() : QList<QPointer<QWidget>>())
        if (auto* b = qobject_cast<QAbstractButton*>(w.data()))
            button = b;
    return button;
}

// The window `name` opened with the Control window's button of the action `key`, as a user
// opens it (the button left as it is when the window is shown already); the window once it is
// shown within `ms`, else null.
inline QWidget* OpenWithControlButton(const char* key, const char* name, int ms = 20000)
{
    QAbstractButton* button = ControlButton(key);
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

// The stimulus editor opened with the Control window's button, once its work tree holds a
// sequence to edit and it takes clicks; null when it does not come (said only when the editor
// does not open or stays locked). The editor is locked while a protocol executes, and the
// protocol's end unlocks it through the window thread's queue: a user's click comes after
// that, a test's click at once would land on the locked window and be dropped.
inline StimEdit* OpenStimulusEditorWithASequence()
{
    StimEdit* editor = OpenStimulusEditor();
    if (!editor || !WaitFor([editor] { return editor->workTreeOf() && editor->workTreeOf()->rootChild(1); }))
        return nullptr;
    if (!WaitFor([editor] { return editor->isEnabled(); })) {
        ADD_FAILURE() << "the stimulus editor stayed locked after the protocol";
        return nullptr;
    }
    return editor;
}

// What the picker showed when it opened, and what the user did in it.
struct Pick {
    int shown = -1;          // the code the dialog started on
    bool checked = false;    // its button was the one checked
    int tab = -1;
};

// The next function picker that opens: the user clicks the button of `code` (none for a
// negative one) and then OK, or Cancel when `cancel`.
inline void PickInTheDialog(int code, bool cancel, Pick* seen)
{
    new Answerer([code, cancel, seen](QWidget* w) {
        auto* d = qobject_cast<OnlFunction*>(w);
        if (!d)
            return false;
        seen->shown = d->code;
        auto* start = d->findChild<QRadioButton*>(QStringLiteral("function_%1").arg(d->code));
        seen->checked = start && start->isChecked();
        if (code >= 0) {
            auto* button = d->findChild<QRadioButton*>(QStringLiteral("function_%1").arg(code));
            EXPECT_NE(button, nullptr) << code;
            if (button)
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
        }
        seen->tab = d->tabWidget->currentIndex();
        QTest::mouseClick(d->buttonBox->button(cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok), Qt::LeftButton);
        return true;
    });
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

// The analysis file `file` loaded with the editor's Load button, until its method list is
// `methods`.
inline void LoadMethods(OnlEditForm& f, const QString& file, const QStringList& methods)
{
    LoadAnalysisFile(f.OnlEdit_Load, file);
    ASSERT_TRUE(WaitFor([&] { return RowTexts(f.methList) == methods; }))
        << "the analysis editor lists the methods " << RowTexts(f.methList).join('|').toStdString();
}

// The analysis editor opened from the Windows menu and the analysis file `file` loaded through
// its Load button (LoadMethods). The editor, or null (the failure said).
inline OnlEdit* LoadInTheAnalysisEditor(const QString& file, const QStringList& methods)
{
    OnlEdit* editor = OpenAnalysisEditor();
    if (!editor)
        return nullptr;
    LoadMethods(editor->form(), file, methods);
    return ::testing::Test::HasFatalFailure() ? nullptr : editor;
}

// The editor's first sequence reshaped by `shape` (which gives its name back) straight in the
// editor's work tree, and the editor's lists then built again from it: their items carry the
// records' addresses, and a channel or segment `shape` removed would otherwise be painted after
// it was freed.
template <class Shape>
QByteArray ShapeInTheEditor(StimEdit* editor, const Shape& shape)
{
    const QByteArray name = shape(editor->workTreeOf(), editor->workTreeOf()->rootChild(1));
    const bool refilled = QMetaObject::invokeMethod(editor, "refillCurrentSequence", Qt::DirectConnection);
    EXPECT_TRUE(refilled) << "the stimulus editor has no refillCurrentSequence slot";
    return name;
}

}  // namespace EditorOpenKit
