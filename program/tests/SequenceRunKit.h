#pragma once
// What the program tests that shape a sequence and run a protocol on it share, as a user does
// it: the start with the test pulse switched off, an option of the Configuration window switched
// on, a window opened from the Windows menu, a list's entry picked, a sequence edited and checked
// in the stimulus editor, an analysis file loaded, a protocol file loaded and run to its end, the
// recorded sweep read back.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/EditorOpenKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/TraceSamplesKit.h"

#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "analysis/OnlEdit.h"
#include "analysis/OnlEditForm.h"
#include "app/Action.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"
#include "protocol/ProtEditor.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SequenceRunKit {

using namespace EditorOpenKit;
using namespace ProgramRunKit;
using namespace TraceSamplesKit;

// A number as a report line keeps it: all the digits of the double, so the parent's comparison
// with what the program used is exact.
inline QString Exact(double v) { return QString::number(v, 'g', 17); }

// The name of the sequence `seq` as a Sweep step names it (the record's field is not ended
// when the name fills it).
inline QByteArray SequenceName(TreeNode seq)
{
    const auto* q = static_cast<const Stim::SequenceRec*>(seq);
    return QByteArray(q->name, int(qstrnlen(q->name, sizeof q->name)));
}

// `seq` as one sweep at the sample interval `interval`, started at once and without leak pulses.
inline void OneSweepAt(TreeNode seq, double interval)
{
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = 1;
    q->sweepInterval = 0;
    q->startWaitOff = true;
    q->sampleInterval = interval;
    q->leaks = 0;
}

// The last children of `parent` (channels of a sequence, segments of a channel) removed until
// `count` are left.
inline void KeepFirstChildren(StimTree* pool, TreeNode parent, int count)
{
    while (Tree::childCount(parent) > count) {
        TreeNode last = Tree::lastChild(parent);
        pool->removeNode(last);
    }
}

// The first sweep of the data tree's last series, or null when nothing is recorded.
inline TreeNode FirstSweepOfLastSeries()
{
    TreeNode group = PulsTree::LastGroup();
    TreeNode series = group ? Tree::lastChild(group) : nullptr;
    return series ? Tree::firstChild(series) : nullptr;
}

// The first sequence of the stimulus editor, opened from the Control window's button, shaped by
// `shape` (which gives its name back), checked as the editor's "Checking" switch turned on does
// until `checked` holds for it, and put into the pool by "Duplicate". Returns its name, and the
// pooled sequence in `pooled`; empty when a step failed (said, except where the editor had no
// sequence, which the caller's check of the name says).
inline QByteArray EditAndPoolSequence(const std::function<QByteArray(StimTree*, TreeNode)>& shape,
                                      const std::function<bool(const Stim::SequenceRec*)>& checked, const char* what,
                                      TreeNode* pooled = nullptr)
{
    StimEdit* editor = OpenStimulusEditorWithASequence();
    if (!editor)
        return {};
    const StimEditForm& f = editor->form();
    const QByteArray name = ShapeInTheEditor(editor, shape);
    auto isChecked = [editor, checked] {
        TreeNode s = editor->workTreeOf() ? editor->workTreeOf()->rootChild(1) : nullptr;
        return s && checked(Stim::seqRec(s));
    };
    if (f.StimEdit_Checking->isChecked())
        QTest::mouseClick(f.StimEdit_Checking, Qt::LeftButton);
    QTest::mouseClick(f.StimEdit_Checking, Qt::LeftButton);
    if (!WaitFor(isChecked)) {
        ADD_FAILURE() << "the editor's check found no " << what;
        return {};
    }
    QTest::mouseClick(f.StimEdit_DuplSequence, Qt::LeftButton);
    // The pool is the core's: it is looked through there, between two of the core's events,
    // since a pool load on the core frees the sequences a reader on this thread would hold.
    auto poolSize = std::make_shared<int>(-1);
    auto pooledAs = [name, checked, poolSize] {
        auto found = std::make_shared<TreeNode>(nullptr);
        OnCore([found, name, checked, poolSize] {
            StimPool* pool = StimPool::current.data();
            *poolSize = pool ? pool->rootChildCount() : -1;
            for (int i = 1; pool && i <= pool->rootChildCount() && !*found; ++i) {
                TreeNode q = pool->rootChild(i);
                if (Tree::nodeLabel(q) == name && checked(Stim::seqRec(q)))
                    *found = q;
            }
        });
        return *found;
    };
    TreeNode found = nullptr;
    if (!WaitFor([&] { return (found = pooledAs()) != nullptr; })) {
        ADD_FAILURE() << "the checked sequence did not reach the pool (" << *poolSize << " sequences in the pool, "
                      << editor->workTreeOf()->rootChildCount() << " in the editor)";
        return {};
    }
    if (pooled)
        *pooled = found;
    return name;
}

// The window `name` opened from the entry `key` of the Windows menu, as a user opens it; it is
// shown within `ms`.
inline void OpenFromWindowsMenu(const char* key, const char* name, int ms = 20000)
{
    QAction* open = ProgramStart::program()->menuAction(key);
    ASSERT_NE(open, nullptr) << "no menu entry " << key;
    open->trigger();
    ASSERT_TRUE(WaitFor([name] { return Shown(name); }, ms)) << key << " opened no " << name << " window";
}

// What a window closed and chosen again from the Windows menu showed: its entry enabled as the
// menu shows it, and the window back.
struct Reopened {
    bool enabled = false;
    bool shown = false;
};

// The window `w`, named `name`, closed by the user and chosen again from the entry `key` of the
// Windows menu, which updates its entries as it opens.
inline Reopened CloseAndReopenFromWindowsMenu(QWidget* w, const char* key, const char* name)
{
    Reopened r;
    w->close();
    WaitFor([name] { return !Shown(name); });
    if (QMenu* windows = ProgramStart::program()->menuOf("Windows"))
        emit windows->aboutToShow();
    QAction* item = ProgramStart::program()->menuAction(key);
    r.enabled = item && item->isEnabled();
    if (item)
        item->trigger();
    r.shown = WaitFor([name] { return Shown(name); });
    return r;
}

// The Configuration window opened from the Control window and its option list `option` set to
// "On"; `switchedOn` is the program's answer (the setting on and its window shown), `what` the
// window the failure names.
inline void SwitchOnInConfiguration(const char* option, const std::function<bool()>& switchedOn, const char* what)
{
    OpenConfiguration();
    ASSERT_TRUE(Shown("Configuration"));
    auto* list = Window("Configuration")->findChild<ListBox*>(option);
    ASSERT_NE(list, nullptr) << option;
    const int on = list->findText("On");
    ASSERT_GE(on, 0) << list->count();
    ChooseEntry(list, on);
    ASSERT_TRUE(WaitFor(switchedOn)) << "no " << what << " window";
}

// `text` written to the protocol file `pro` and that file loaded in the protocol editor, as a
// user opens a protocol file written elsewhere.
inline void LoadProtocolFile(const QString& pro, const QByteArray& text)
{
    ProtEditor* editor = ProtocolEditor();
    ASSERT_NE(editor, nullptr) << "no protocol editor";
    QFile f(pro);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text)) << "cannot write " << pro.toStdString();
    ASSERT_EQ(f.write(text), text.size()) << pro.toStdString();
    f.close();
    ASSERT_TRUE(editor->loadProtocolFile(pro, false)) << "the protocol editor did not load " << pro.toStdString();
}

// The first start on the simulated driver to the new data file `file` (what it asked goes into
// the report in `reportDir`), then the test pulse switched off in its window: it starts with the
// program and keeps the board busy, so that neither a protocol nor the I/O monitor would get it.
inline void StartOnTheSimulatedDriverAndStopTheTestPulse(const QString& file, const QString& reportDir)
{
    ASSERT_NO_FATAL_FAILURE(StartOnTheSimulatedDriver(file, reportDir));
    StopTestPulse();
    QWidget* pulse = Window("TestPulse");
    auto* toggle = pulse ? pulse->findChild<QAbstractButton*>("TestPulse_PulseOn") : nullptr;
    ASSERT_TRUE(!pulse || toggle) << "no switch in the test pulse window";
    ASSERT_FALSE(toggle && toggle->isChecked()) << "the test pulse is still on";
}

// The protocol `name` of the loaded pool run as a double click in the protocol list does: it
// was seen executing and has ended within `ms`.
inline void RunProtocolUntilEnd(const QByteArray& name, int ms = 60000)
{
    ProtEditor* editor = ProtocolEditor();
    ASSERT_NE(editor, nullptr) << "no protocol editor";
    const QModelIndex protocol = editor->findProtocol(name);
    ASSERT_TRUE(protocol.isValid()) << "no protocol " << name.constData();
    bool started = false;
    const bool ended = RunProtocolToEnd(protocol, ms, &started);
    ASSERT_TRUE(started) << "the protocol did not start";
    ASSERT_TRUE(ended) << "the protocol did not end";
}

// The protocol `name` run until its end, and the series it recorded seen in the data tree.
inline void RecordSeriesWith(const QByteArray& name)
{
    const int before = SeriesInTree();
    ASSERT_NO_FATAL_FAILURE(RunProtocolUntilEnd(name));
    ASSERT_TRUE(WaitFor([before] { return SeriesInTree() > before; }, 5000))
        << "no series recorded: " << ErrorLines().toStdString();
}

}  // namespace SequenceRunKit
