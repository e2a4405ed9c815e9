#pragma once
// What the lock-in program tests do as a user to get a sweep recorded and read it back: pick
// list entries, switch an option on in the Configuration window, edit and check a sequence in
// the stimulus editor so that the pool holds it, set the amplifier's path with the least lag,
// record one protocol to its end, and read the last sweep's traces back from the data tree.
#include "program/tests/EditorOpenKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/TraceSamplesKit.h"

#include "amplifier/control/KorvStorage.h"
#include "analysis/LockInRecord.h"
#include "analysis/LockInWindow.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/ToggleButton.h"
#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "protocol/ProtEditor.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <QtCore/QStringList>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace LockInRunKit {

using namespace EditorOpenKit;
using namespace ProgramRunKit;
using namespace TraceSamplesKit;

// The Control window's configuration button, then the option's list `list` set to "On", until
// `on` holds (the setting and the option's window).
inline void SwitchOnInTheConfiguration(const char* list, const std::function<bool()>& on, const char* failure)
{
    QWidget* control = Window("Control");
    auto* button = control ? control->findChild<QAbstractButton*>("Control_Setup") : nullptr;
    ASSERT_NE(button, nullptr);
    if (!Shown("Configuration"))
        QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Configuration"); }));
    auto* entries = Window("Configuration")->findChild<ListBox*>(list);
    ASSERT_NE(entries, nullptr);
    const int index = entries->findText("On");
    ASSERT_GE(index, 0) << entries->count();
    ChooseEntry(entries, index);
    ASSERT_TRUE(WaitFor(on)) << failure;
}

// The editor's sequence checked again ("Checking" off and on) until `checked` holds for it, and
// "Duplicate" pressed so that the pool takes the checked sequence `name`; the pool's sequence
// once `pooled` holds for it, or null with the failure said (`what` is what the check finds).
// An empty `name` takes the pool's last sequence `pooled` holds for, under whatever label it has
// there, that label given in `pooledName`.
inline TreeNode CheckAndPutIntoThePool(StimEdit* editor, const QByteArray& name,
                                       const std::function<bool(const Stim::SequenceRec*)>& checked,
                                       const std::function<bool(const Stim::SequenceRec*)>& pooled, const char* what,
                                       QByteArray* pooledName = nullptr)
{
    const StimEditForm& f = editor->form();
    auto shown = [editor, checked] {
        TreeNode s = editor->workTreeOf() ? editor->workTreeOf()->rootChild(1) : nullptr;
        return s && checked(Stim::seqRec(s));
    };
    if (f.StimEdit_Checking->isChecked())
        QTest::mouseClick(f.StimEdit_Checking, Qt::LeftButton);
    QTest::mouseClick(f.StimEdit_Checking, Qt::LeftButton);
    if (!WaitFor(shown)) {
        ADD_FAILURE() << "the editor's check found no " << what;
        return nullptr;
    }
    // The pool is the core's: it is looked through there, between two of the core's events,
    // since a pool load on the core frees the sequences a reader on this thread would hold.
    int before = -1;
    OnCore([&before] { before = StimPool::current ? StimPool::current->rootChildCount() : -1; });
    QTest::mouseClick(f.StimEdit_DuplSequence, Qt::LeftButton);
    auto inPool = [name, pooled, pooledName, before] {
        auto found = std::make_shared<TreeNode>(nullptr);
        OnCore([found, name, pooled, pooledName, before] {
            StimPool* pool = StimPool::current.data();
            // Not before the copy "Duplicate" appends; unnamed, the newest such sequence, that copy.
            if (!pool || pool->rootChildCount() <= before)
                return;
            for (int i = 1; i <= pool->rootChildCount() && (!*found || name.isEmpty()); ++i) {
                TreeNode q = pool->rootChild(i);
                if ((name.isEmpty() || Tree::nodeLabel(q) == name) && pooled(Stim::seqRec(q))) {
                    *found = q;
                    if (pooledName)
                        *pooledName = Tree::nodeLabel(q);
                }
            }
        });
        return *found;
    };
    TreeNode found = nullptr;
    if (!WaitFor([&] { return (found = inPool()) != nullptr; })) {
        ADD_FAILURE() << "the checked sequence did not reach the pool";
        return nullptr;
    }
    return found;
}

// In the Amplifier window, opened from the Windows menu: filter 2 on "Bypass", filter 1 on its
// widest setting and the short stimulus filter.
inline void PickThePathWithTheLeastLag()
{
    if (QAction* item = ProgramStart::program()->menuAction("Windows_Amplifier"); item && !Shown("Amplifier"))
        item->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("Amplifier"); }));
    auto* response = Window("Amplifier")->findChild<ListBox*>("Amplifier_F2Response");
    auto* filter1 = Window("Amplifier")->findChild<ListBox*>("Amplifier_Filter1");
    auto* stimFilter = Window("Amplifier")->findChild<ListBox*>("Amplifier_StimFilter");
    ASSERT_TRUE(response && filter1 && stimFilter);
    const int bypass = response->findText("Bypass"), widest = filter1->findText("Bessel 100 kHz");
    // The command's own filter: its 20 us setting would take a third of the amplitude off at
    // 10 kHz before the command reaches the pipette, as it does on the real amplifier, so one
    // who measures up to there picks the short one.
    const int shortStim = stimFilter->findText(QString::fromUtf8("2 \xC2\xB5s"));
    ASSERT_GE(bypass, 0);
    ASSERT_GE(widest, 0);
    ASSERT_GE(shortStim, 0);
    ChooseEntry(response, bypass);
    ChooseEntry(filter1, widest);
    ChooseEntry(stimFilter, shortStim);
    ASSERT_TRUE(WaitFor([] {
        const auto& s = KorvStorage::WorkingState();
        return s.Filter2Kind == 2 && s.Filter1 == 0 && s.StimFilter == 0;
    }));
}

// In the Amplifier window, opened from the Windows menu, filter 2's response `text` picked
// until the amplifier takes it as `kind` (0 Bessel, 1 Butterworth, 2 Bypass).
inline void PickTheFilter2Response(const char* text, int kind)
{
    if (QAction* item = ProgramStart::program()->menuAction("Windows_Amplifier"); item && !Shown("Amplifier"))
        item->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("Amplifier"); }));
    auto* response = Window("Amplifier")->findChild<ListBox*>("Amplifier_F2Response");
    ASSERT_NE(response, nullptr);
    const int entry = response->findText(text);
    ASSERT_GE(entry, 0) << text;
    ChooseEntry(response, entry);
    ASSERT_TRUE(WaitFor([kind] { return KorvStorage::WorkingState().Filter2Kind == kind; }))
        << text << ": the amplifier kept " << int(KorvStorage::WorkingState().Filter2Kind);
}

// The protocol `protocol` of the protocol editor run to its end within `ms`, once it was seen
// running, until the data tree holds one series more; with `untilIdle`, also until the program
// neither runs nor acquires any more.
inline void RecordTheSweep(ProtEditor* editor, const char* protocol, int ms = 60000, bool untilIdle = true)
{
    const int before = SeriesInTree();
    bool started = false;
    ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol(protocol), ms, &started));
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitFor([before] { return SeriesInTree() > before; }, 5000))
        << "no series recorded: " << ErrorLines().toStdString();
    if (untilIdle) {
        ASSERT_TRUE(WaitFor([] { return !PState::Running() && !PState::Acquiring(); }));
    }
}

// The first sweep of the data tree's last series (null when there is none).
inline TreeNode LastSweep()
{
    TreeNode group = PulsTree::LastGroup();
    TreeNode series = group ? Tree::lastChild(group) : nullptr;
    return series ? Tree::firstChild(series) : nullptr;
}

// The samples of `trace` as the data file holds them, as text ('g', 9 digits).
inline QStringList StoredSampleTexts(TreeNode trace)
{
    QStringList samples;
    for (float v : StoredSamples(trace))
        samples << QString::number(double(v), 'g', 9);
    return samples;
}

// The quit's question about the changed stimulus pool answered "Don't Save".
inline void LeaveThePoolUnsaved()
{
    static bool asked = false;
    Answer(QStringLiteral("The Stimulus-Pool was modified"), QStringLiteral("Don't Save"), &asked);
}

// The calibration kind `text` picked in the Lock-In window's list `calib`, until the core takes
// it as `calibration`.
inline void PickTheCalibration(ListBox* calib, const char* text, uint8_t calibration)
{
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    ChooseEntry(calib, calib->findText(text));
    ASSERT_TRUE(WaitFor([&] { return p.Calibration == calibration; }))
        << "picked " << calib->currentText().toStdString() << ", core " << int(p.Calibration);
}

// The shown Lock-In window's mode "Sine + DC" and its calibration the entry `text` (the core's
// `calibration`), picked as a user picks them; the window in `w`, null on a failure.
inline void PickSineDCAndTheCalibration(const char* text, uint8_t calibration, LockIn*& w)
{
    w = nullptr;
    const LockInCalc::LockInRecord& p = LockInCalc::Params();
    auto* window = qobject_cast<LockIn*>(Window("LockIn"));
    ASSERT_NE(window, nullptr);
    auto* mode = window->findChild<ListBox*>("LockIn_LockInMode");
    auto* calib = window->findChild<ListBox*>("LockIn_LockInMCalib");
    ASSERT_TRUE(mode && calib);
    ChooseEntry(mode, mode->findText("Sine + DC"));
    ASSERT_TRUE(WaitFor([&] { return p.LMode == LockInCalc::SineDC; }));
    ASSERT_NO_FATAL_FAILURE(PickTheCalibration(calib, text, calibration));
    w = window;
}

}  // namespace LockInRunKit
