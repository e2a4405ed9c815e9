// A new user's first recordings under "Simulate Amplifier": the default pool's "Test" sequence
// recorded on the amplifier's current and voltage monitors at several gains. The oscilloscope
// first shows each trace over the whole range of its input (the AD range at the amplifier's
// gain), and the data tree names the series while it runs. The program lives in a child
// process of the test.
#include "program/tests/EditorOpenKit.h"
#include "program/tests/ProgramRunKit.h"

#include "StimEditor/StimEdit.h"
#include "amplifier/control/Amplifier.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/StimRecords.h"
#include "display/TraceCache.h"
#include "display/TreeDlg.h"
#include "graphics/VectorItem.h"
#include "trees/StimPool.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace ProgramRunKit;

QString FirstRecordingDir() { return Env("QG_FIRSTREC_DIR"); }
void FirstRecordingReport(const QString& key, const QString& value) { AppendReport(FirstRecordingDir(), key, value); }

// The board's AD range reaches 10.2396875 V; the amplifier's voltage monitor puts out ten
// times the membrane potential, its current monitor the gain's millivolts per picoampere.
constexpr double kAdTop = 10.2396875;

struct Recording {
    const char* input;   // the input as the stimulus editor lists it
    const char* gain;    // the Amplifier window's gain, mV/pA
    double fullScale;    // the input's range at that gain, in its unit
    const char* unit;
};

const Recording kRecordings[] = {
    {"Imon-1", "1", kAdTop / 1e9, "A"},
    {"Imon-1", "20", kAdTop / 20e9, "A"},
    {"Imon-1", "0.5", kAdTop / 0.5e9, "A"},
    {"Vmon-1", "20", kAdTop / 10, "V"},
};

// Waits until `state`, read on the core thread between two of its events, holds.
bool CoreReaches(const std::function<bool()>& state)
{
    return WaitFor([&state] {
        bool holds = false;
        return OnCore([&] { holds = state(); }) && holds;
    });
}

int IndexOf(const QComboBox* list, const QString& text)
{
    for (int i = 0; list && i < list->count(); ++i)
        if (list->itemText(i).trimmed() == text)
            return i;
    return -1;
}

// The input of the "Test" sequence's channel chosen in the stimulus editor; going back to the
// Control window hands the edited sequence to the pool.
void ChooseInput(const QString& input)
{
    StimEdit* editor = EditorOpenKit::OpenStimulusEditor();
    ASSERT_NE(editor, nullptr);
    QApplication::setActiveWindow(editor->window());
    ASSERT_TRUE(WaitFor([editor] { return editor->isActiveWindow(); }));
    auto* inputs = editor->findChild<QComboBox*>("chAdcChannel");
    ASSERT_NE(inputs, nullptr);
    const int index = IndexOf(inputs, input);
    ASSERT_GE(index, 0) << "no input " << input.toStdString() << " in the editor";
    if (inputs->currentIndex() == index)
        return;
    ChooseEntry(inputs, index);
    QWidget* control = Window("Control");
    ASSERT_NE(control, nullptr);
    QApplication::setActiveWindow(control->window());
    ASSERT_TRUE(WaitFor([control] { return control->isActiveWindow(); }));
    // The editor lists the inputs by their AD numbers.
    ASSERT_TRUE(CoreReaches([index] {
        TreeNode sequence = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
        TreeNode channel = sequence ? Tree::firstChild(sequence) : nullptr;
        return channel && Stim::chanRec(channel)->adChannel == index;
    })) << "the editor's copy did not reach the pool";
}

void ChooseGain(const QString& gain)
{
    QWidget* amplifier = Window("Amplifier");
    auto* gains = amplifier ? amplifier->findChild<QComboBox*>("Amplifier_Gain") : nullptr;
    ASSERT_NE(gains, nullptr) << "no gain list in the Amplifier window";
    const int index = IndexOf(gains, gain);
    ASSERT_GE(index, 0) << "no gain " << gain.toStdString();
    ChooseEntry(gains, index);
    // The amplifier's control model takes the gain first; the current input's scale follows
    // on a later step of the core, and a recording takes that scale.
    const double wanted = 1e-9 / gain.toDouble();   // A/V at gain mV/pA
    const double mvPerPa = gain.toDouble();
    ASSERT_TRUE(CoreReaches([wanted, mvPerPa] {
        if (std::fabs(legacy::Amplifier::GainValue() - mvPerPa) > 1e-9 * mvPerPa)
            return false;
        const int in = Settings::values().currentIn;
        return in >= 0 && in < Settings::kAdcChannels &&
               std::fabs(SetupDialog::IoChannelTable()[Settings::kDacChannels + in].factor - wanted) < 1e-6 * wanted;
    })) << "the current input did not take the gain " << gain.toStdString();
}

// What the series' row of the data tree reads whenever a sweep row is added below it: the
// series is running then.
struct SeriesRowWatch {
    QStringList seen;
    QMetaObject::Connection connection;
    explicit SeriesRowWatch(QAbstractItemModel* model)
    {
        connection = QObject::connect(model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex& parent, int, int) {
            // Sweeps are added below a series, which sits below a group below the root.
            if (parent.isValid() && parent.parent().isValid() && !parent.parent().parent().isValid())
                seen << parent.data().toString();
        });
    }
    ~SeriesRowWatch() { QObject::disconnect(connection); }
};

}  // namespace

// The child: the first start with "Simulate Amplifier" to a new data file, then each recording
// of the table as a user makes it; what the oscilloscope and the data tree showed is reported.
TEST(FirstRecordingRun, DISABLED_RecordTheTestSequence)
{
    RunProgram([] {
        ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareToNewFile(FirstRecordingDir() + "/first.dat"));
        ShowTheOscilloscope();
        auto* tree = qobject_cast<TreeDlg*>(Window("TreeDlg"));
        auto* rows = tree ? tree->findChild<QTreeView*>("TreeDlg_Select") : nullptr;
        ASSERT_NE(rows, nullptr) << "no data tree";
        // The tree's rows come once the new file's tree reached the window.
        ASSERT_TRUE(WaitFor([rows] { return rows->model() && rows->model()->rowCount() > 0; })) << "no data tree rows";
        int n = 0;
        for (const Recording& r : kRecordings) {
            const QString k = QString::number(n++);
            ASSERT_NO_FATAL_FAILURE(ChooseInput(QString::fromLatin1(r.input)));
            ASSERT_NO_FATAL_FAILURE(ChooseGain(QString::fromLatin1(r.gain)));
            ASSERT_TRUE(WaitFor([] { return TakesClicks(SequenceList()); }));
            const int before = SeriesInTree();
            SeriesRowWatch watch(rows->model());
            // The simulated amplifier has no board: its recording is the demo data it offers.
            static bool asked[16];
            Answer("Acquire demo data?", "Yes", &asked[n]);
            ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(QStringLiteral("Test")));
            ASSERT_TRUE(WaitFor([before] { return SeriesInTree() > before; })) << ErrorLines().toStdString();
            ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 60000));
            ASSERT_TRUE(CoreCaughtUp());
            // The core hands the series' rows to the data tree window in queued events; a short
            // series can end, and the core catch up, before this thread has handled them.
            ASSERT_TRUE(WindowsCaughtUp());
            FirstRecordingReport(k + "running", watch.seen.join('|'));
            VectorItem* v = TraceCache::Vector(0);
            ASSERT_NE(v, nullptr);
            // The plot is drawn again from the file once the series is in: the scale is read
            // when it is the new trace's, or after ten seconds as it then stands.
            const double top = r.fullScale;
            WaitFor([v, top] { return std::fabs(v->ownRange.yMax - top) < 1e-6 * top; }, 10000);
            FirstRecordingReport(k + "yMin", QString::number(v->ownRange.yMin, 'g', 9));
            FirstRecordingReport(k + "yMax", QString::number(v->ownRange.yMax, 'g', 9));
            auto* trace = Window("Oscilloscope")->findChild<QComboBox*>("Oscilloscope_DispTrace");
            FirstRecordingReport(k + "trace", trace ? trace->currentText() : QString());
            if (!FirstRecordingDir().isEmpty())
                Window("Oscilloscope")->grab().save(FirstRecordingDir() + "/osci" + k + ".png");
        }
        FirstRecordingReport("done", "1");
    });
}

TEST(FirstRecordingProgram, EachTraceFirstSpansItsInputsRangeAndItsSeriesIsNamedWhileItRuns)
{
    ChildLife life("QG_FIRSTREC_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("FirstRecordingRun.DISABLED_RecordTheTestSequence", 240000));
    int n = 0;
    for (const Recording& r : kRecordings) {
        const QString k = QString::number(n++);
        SCOPED_TRACE(std::string(r.input) + " at " + r.gain + " mV/pA");
        // Gain 1 and offset 0, the first scale: the plot spans the input's whole range.
        EXPECT_NEAR(life(k + "yMax").toDouble(), r.fullScale, r.fullScale * 1e-6) << life.lines();
        EXPECT_NEAR(life(k + "yMin").toDouble(), -r.fullScale, r.fullScale * 1e-6) << life.lines();
        EXPECT_TRUE(life(k + "trace").endsWith(QStringLiteral("[%1]").arg(r.unit))) << life(k + "trace").toStdString();
        // Every sweep row came below a row that already carried the series' name.
        const QStringList seen = life(k + "running").split('|', Qt::SkipEmptyParts);
        ASSERT_FALSE(seen.isEmpty()) << "no sweep row seen";
        for (const QString& text : seen)
            EXPECT_EQ(text.toStdString(), QStringLiteral("Test: %1").arg(n).toStdString());
    }
}
