// The stimulus editor's panels in the running program, as a user works with them: every field
// shows the shown channel's and sequence's own setting after a switch of channel or sequence
// (the Build Instruction, the break level, the check boxes of the output and general pages, the
// sample rate), and Return in
// the Build Instruction field changes only the shown channel, read back from the pool. A sweep
// interval typed without Return reaches the sequence and its copy before Duplicate (its tool
// button, its menu entry, the user's key) and the saved file before Save by the user's key. The
// program lives in a child process of the test (the program object lives once per process).
#include "program/ProgramStart.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include "StimEditor/ChannelList.h"
#include "StimEditor/StimEdit.h"
#include "StimEditor/StimEditForm.h"
#include "app/Action.h"
#include "app/DragBox.h"
#include "app/DragEdit.h"
#include "tools/KeyEdit.h"
#include "tools/KeyEditModels.h"
#include "tools/MyKeySequenceEdit.h"
#include "tools/Notebook.h"
#include "program/Quellograph.h"
#include "trees/Bundle.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

using namespace ProgramRunKit;

QString FieldsDir() { return Env("QG_STIMFIELDS_DIR"); }
void FieldsReport(const QString& key, const QString& value) { AppendReport(FieldsDir(), key, value); }

void ClickRow(QAbstractItemView* view, int row)
{
    const QModelIndex i = view->model()->index(row, 0, view->rootIndex());
    view->scrollTo(i);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(i).center());
}

// The channel records of pool sequences 2 and 3, as a pool file brings them: two channels
// each, with their own instructions and settings.
struct ChannelSetting {
    int sequence, channel;
    const char* instruction;
    double breakLevel;
    bool lastSegAmpl, separateTiming;
};
const ChannelSetting kSettings[] = {{2, 1, "", 0, false, false},
                                    {2, 2, "t1*2;name=\"Dbl\"", 0.75, false, true},
                                    {3, 1, "t1-t2;name=\"Diff\"", -0.25, true, false},
                                    {3, 2, "", 0, false, false}};

// Channels and sequences in the order a user goes through them, back and forth.
const int kOrder[][2] = {{2, 1}, {2, 2}, {2, 1}, {3, 1}, {3, 2}, {2, 2}, {3, 1}};

QString Instruction(const Stim::ChannelRec* c)
{
    return QString::fromLatin1(c->buildInstruction, int(qstrnlen(c->buildInstruction, sizeof c->buildInstruction)));
}

// The sample intervals of sequences 2 and 3.
const double kSampleIntervals[] = {50e-6, 100e-6};

// What the panels show, as one text to compare: the channel's fields, then the sequence's
// sample rate.
QString PanelText(const StimEditForm& f)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(f.buildInstruction->text())
        .arg(f.chBreakLevel->value())
        .arg(f.chLastSegAmpl->isChecked() ? 1 : 0)
        .arg(f.StimEdit_chSeparateTime->isChecked() ? 1 : 0)
        .arg(std::lround(f.stSampleRate->value()));
}

// The pool's instructions of sequences 2 and 3, read on the core thread which owns the pool.
QString PoolInstructions()
{
    QStringList l;
    OnCore([&l] {
        StimPool* pool = StimPool::current.data();
        for (int s = 2; pool && s <= 3; ++s)
            for (int k = 1; k <= 2; ++k)
                l << "[" + Instruction(Stim::chanRec(Tree::childNode(pool->rootChild(s), k))) + "]";
    });
    return l.join(QString());
}

// Each pool sequence as "label=sweep interval", in the pool's order, read on the core thread.
QString PoolSweepIntervals()
{
    QStringList l;
    OnCore([&l] {
        StimPool* pool = StimPool::current.data();
        for (int s = 1; pool && s <= pool->rootChildCount(); ++s)
            l << Tree::labelString(pool->rootChild(s)) + "=" +
                     QString::number(Stim::seqRec(pool->rootChild(s))->sweepInterval);
    });
    return l.join('|');
}

// The pool's sequence count and the sweep interval of sequence `row` (1-based), on the core.
int PoolCount()
{
    int n = 0;
    OnCore([&n] { n = StimPool::current ? StimPool::current->rootChildCount() : 0; });
    return n;
}
double PoolSweepInterval(int row)
{
    double v = -1;
    OnCore([&v, row] {
        StimPool* pool = StimPool::current.data();
        if (pool && row >= 1 && row <= pool->rootChildCount())
            v = Stim::seqRec(pool->rootChild(row))->sweepInterval;
    });
    return v;
}

// The key editor as a user opens it (the Control window's "Setup", then "Edit Keys") gives each
// of the stimulus editor's `commands` its key (Ctrl+Shift and the letter), and is closed.
void BindKeys(const std::vector<std::pair<const char*, Qt::Key>>& commands)
{
    Quellograph* p = ProgramStart::program();
    QTest::mouseClick(qobject_cast<QAbstractButton*>(p->actionOf("Control_Setup")->firstWidget()), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Configuration"); })) << "no Configuration window";
    auto* edit = qobject_cast<QAbstractButton*>(p->actionOf("Configuration_KeyEdit")->firstWidget());
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("KeyEdit"); })) << "no key editor";
    auto* keys = qobject_cast<KeyEdit*>(Window("KeyEdit"));
    ASSERT_NE(keys, nullptr);
    keys->subsetButton(0)->setChecked(true);
    for (const auto& [command, key] : commands) {
        const QModelIndex cell = keys->keyCell("StimEdit Dialog", command);
        ASSERT_TRUE(cell.isValid()) << "the key editor lists no " << command << " of the stimulus editor";
        keys->treeView()->selectionModel()->setCurrentIndex(keys->proxyModel()->mapFromSource(cell),
                                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        keys->treeView()->scrollTo(keys->treeView()->currentIndex());
        QTest::mouseClick(keys->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          keys->treeView()->visualRect(keys->treeView()->currentIndex()).center());
        QTest::keyClick(keys->keySequenceEdit(), key, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(WaitFor([keys, command] { return !keys->keyCell("StimEdit Dialog", command).data().toString().isEmpty(); },
                            10000))
            << command << " took no key: " << keys->infoLabel()->text().toStdString();
    }
    keys->close();
    if (QWidget* configuration = Window("Configuration"))
        configuration->close();
}

// A right click on the current row of the sequence list, as a hand gives it, and the entry
// `entry` of the menu that opens clicked; false when the menu had no such entry enabled.
bool ChooseInSequenceMenu(QAbstractItemView* view, const QString& entry)
{
    bool chosen = false;
    EditorRunKit::RightClickAndChoose(view, view->visualRect(view->currentIndex()).center(), entry, &chosen);
    return chosen;
}

// The sweep interval of sequence `row` (1-based) in the pool file at `path`, as saved; -1 when
// the file or the row cannot be read.
double SavedSweepInterval(const QString& path, int row)
{
    StimTree t("Saved");
    if (!t.loadFile(path) || row < 1 || row > t.rootChildCount())
        return -1;
    return Stim::seqRec(t.rootChild(row))->sweepInterval;
}

// A sweep interval typed without Return, then a command given without a click on another
// control: Save or Duplicate by the user's key, or Duplicate from the sequence list's menu. The
// box takes its text first, or refuses it with its note and keeps the value it had; the
// sequence, the saved file or the copy, and the box then hold the value kept.
enum class Given { SaveKey, DuplicateKey, DuplicateMenu };
struct PendingCase {
    const char* name;
    const char* typed;
    Given given;
    const char* kept;
    const char* note;
};
const PendingCase kPending[] = {
    {"saveKey", "3.5", Given::SaveKey, "3.5", ""},
    {"duplicateKey", "5.5", Given::DuplicateKey, "5.5", ""},
    {"duplicateMenu", "4.5", Given::DuplicateMenu, "4.5", ""},
    {"saveKeyNoNumber", "1e", Given::SaveKey, "4.5", "refused"},
};

}  // namespace

TEST(StimEditorFieldsRun, DISABLED_EachChannelShowsItsOwnFields)
{
    RunProgram([] {
        StartWithoutHardwareToNewFile(FieldsDir() + "/fields.dat");
        if (::testing::Test::HasFatalFailure())
            return;
        StimEdit* editor = EditorRunKit::OpenStimulusEditor();
        ASSERT_NE(editor, nullptr);
        // The user's pool file: three sequences, the second and third with two channels each,
        // their own sample intervals.
        const QString poolFile = FieldsDir() + "/Fields.pgf";
        {
            StimTree t("Fields");
            ASSERT_TRUE(t.makeDefault());
            while (t.rootChildCount() < 3)
                ASSERT_NE(StimTree::addSequence(&t, &t, t.rootNode()), nullptr);
            for (int s = 1; s <= 3; ++s) {
                Tree::setNodeLabel(t.rootChild(s), QByteArray("Fields") + QByteArray::number(s));
                if (s == 1)
                    continue;
                auto* q = Stim::seqRec(t.rootChild(s));
                q->sampleInterval = kSampleIntervals[s - 2];
            }
            for (const ChannelSetting& s : kSettings) {
                TreeNode seq = t.rootChild(s.sequence);
                while (Tree::childCount(seq) < s.channel) {
                    // A second channel records AD-1 only, over the first channel's segments.
                    TreeNode added = t.newChannel(seq);
                    ASSERT_NE(added, nullptr);
                    while (Tree::childCount(added) < Tree::childCount(Tree::firstChild(seq)))
                        ASSERT_NE(t.newSegment(added), nullptr);
                    auto* c = Stim::chanRec(added);
                    c->daMode = Stim::NoStimulus;
                    c->adMode = Stim::AnalogInput;
                    c->adChannel = 1;
                }
                auto* c = Stim::chanRec(Tree::childNode(seq, s.channel));
                std::memset(c->buildInstruction, 0, sizeof c->buildInstruction);
                std::strcpy(c->buildInstruction, s.instruction);
                c->breakLevel = s.breakLevel;
                c->lastSegAmpl = s.lastSegAmpl;
                c->separateTiming = s.separateTiming;
            }
            ASSERT_TRUE(t.save(poolFile));
        }
        // Opened with the editor's Load button, as a user opens a pool.
        AnswerFileDialog(poolFile);
        QTest::mouseClick(editor->form().StimEdit_Load, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([editor] {
            const QAbstractItemView* v = editor->form().sequenceView;
            return v->model()->rowCount(v->rootIndex()) == 3 &&
                   v->model()->index(2, 0, v->rootIndex()).data().toString() == QLatin1String("Fields3");
        })) << "the pool file was not opened";
        const StimEditForm& f = editor->form();
        QTest::mouseClick(f.generalBtn, Qt::LeftButton);
        auto showChannel = [&](int sequence, int channel) {
            if (f.sequenceView->currentIndex().row() != sequence - 1)
                ClickRow(f.sequenceView, sequence - 1);
            WaitFor([&] { return f.sequenceView->currentIndex().row() == sequence - 1; }, 5000);
            ClickRow(f.channelView, channel - 1);
            WaitFor([&] { return f.channelView->currentIndex().row() == channel - 1; }, 5000);
        };
        for (size_t i = 0; i < std::size(kOrder); ++i) {
            showChannel(kOrder[i][0], kOrder[i][1]);
            FieldsReport(QStringLiteral("step%1").arg(i), PanelText(f));
        }
        // Sequence 3, channel 1 is shown: a new instruction typed and ended with Return.
        f.buildInstruction->setFocus(Qt::MouseFocusReason);
        f.buildInstruction->selectAll();
        QTest::keyClicks(f.buildInstruction, QStringLiteral("t1*3;name=\"Tri\""));
        QTest::keyClick(f.buildInstruction, Qt::Key_Return);
        // Channel 2 shown, Return in its field as it stands: nothing of channel 1's goes there.
        showChannel(3, 2);
        FieldsReport("afterTyping3.2", f.buildInstruction->text());
        f.buildInstruction->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(f.buildInstruction, Qt::Key_Return);
        showChannel(3, 1);
        FieldsReport("afterTyping3.1", f.buildInstruction->text());
        // Another sequence chosen: the edited one goes back to the pool.
        showChannel(2, 2);
        FieldsReport("pool", PoolInstructions());
        // A sweep interval typed into sequence 2's box, no Return, and the Duplicate tool button
        // clicked at once: the copy and the original both hold the typed value, and so does the
        // box after the editor has shown the copy.
        ASSERT_TRUE(ActivateAsUser(editor)) << "the stimulus editor did not become the active window";
        QTest::mouseClick(f.StimEdit_stSweepInt->dragEdit(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return f.StimEdit_stSweepInt->hasFocus(); })) << "the sweep interval box took no focus";
        QTest::keyClick(f.StimEdit_stSweepInt->dragEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f.StimEdit_stSweepInt->dragEdit(), QStringLiteral("2.5"));
        QTest::mouseClick(f.StimEdit_DuplSequence, Qt::LeftButton);
        const bool copied = WaitFor([] { return PoolSweepIntervals().contains(QLatin1String("Fields21=")); }, 20000);
        FieldsReport("duplicated", copied ? PoolSweepIntervals() : QStringLiteral("no copy in the pool"));
        FieldsReport("boxAfterDuplicate", QString::number(f.StimEdit_stSweepInt->value()));
        // The copy's first segment given a duration typed without Return, and the copy started
        // with a double click in the Control window's list: the recorded trace is as long as the
        // typed duration makes the sequence.
        ClickRow(f.channelView, 0);
        ClickRow(f.segmentView, 0);
        ASSERT_TRUE(ActivateAsUser(editor)) << "the stimulus editor did not become the active window";
        QTest::mouseClick(f.segDuration->dragEdit(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return f.segDuration->hasFocus(); })) << "the duration box took no focus";
        QTest::keyClicks(f.segDuration->dragEdit(), QStringLiteral("12m"));
        ASSERT_TRUE(ActivateAsUser(SequenceList())) << "the Control window did not become the active window";
        ASSERT_NE(EditorRunKit::RecordDemoSeries(QStringLiteral("Fields21")), nullptr);
        double others = 0;
        OnCore([&others] {
            TreeNode channel = Tree::firstChild(StimPool::current->rootChild(4));
            for (int k = 2; k <= Tree::childCount(channel); ++k)
                others += Stim::segRec(Tree::childNode(channel, k))->duration;
        });
        const StoredBundle::StoredFile stored = StoredBundle::ReadOpenBundle(
            qobject_cast<Bundle*>(ProgramStart::program()->bundle())->filePath());
        const bool read = stored.why.isEmpty() && !stored.groups.empty() && !stored.groups.back().empty() &&
                          !stored.groups.back().back().sweeps.empty() &&
                          !stored.groups.back().back().sweeps.front().traces.empty();
        FieldsReport("startWhy", stored.why);
        FieldsReport("startPoints", read ? QString::number(stored.groups.back().back().sweeps.front().traces.front().points)
                                         : QStringLiteral("no trace"));
        FieldsReport("startAwaited", QString::number(std::lround((0.012 + others) / kSampleIntervals[0])));
        ASSERT_NO_FATAL_FAILURE(BindKeys({{"Save", Qt::Key_S}, {"DuplSequence", Qt::Key_D}}));
        for (const PendingCase& c : kPending) {
            const int before = PoolCount();
            const int source = f.sequenceView->currentIndex().row() + 1;
            const QString notes = ProgramStart::program()->notebook()->toPlainText();
            ASSERT_TRUE(ActivateAsUser(editor)) << "the stimulus editor did not become the active window";
            QTest::mouseClick(f.StimEdit_stSweepInt->dragEdit(), Qt::LeftButton);
            ASSERT_TRUE(WaitFor([&] { return f.StimEdit_stSweepInt->hasFocus(); })) << "the sweep interval box took no focus";
            QTest::keyClick(f.StimEdit_stSweepInt->dragEdit(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(f.StimEdit_stSweepInt->dragEdit(), QString::fromLatin1(c.typed));
            QString result;
            if (c.given == Given::SaveKey) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
                ASSERT_TRUE(CoreCaughtUp());
                result = QString::number(SavedSweepInterval(poolFile, source));
            } else if (c.given == Given::DuplicateMenu && !ChooseInSequenceMenu(f.sequenceView, QStringLiteral("Duplicate Sequence"))) {
                result = QStringLiteral("no Duplicate in the menu");
            } else {
                if (c.given == Given::DuplicateKey)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
                const bool copied = WaitFor([before] { return PoolCount() == before + 1; }, 20000);
                ASSERT_TRUE(CoreCaughtUp());
                result = copied ? QString::number(PoolSweepInterval(before + 1)) : QStringLiteral("no copy in the pool");
            }
            const QString added = ProgramStart::program()->notebook()->toPlainText().mid(notes.size());
            FieldsReport(QStringLiteral("pending-%1").arg(c.name), QStringLiteral("%1|%2|%3")
                                                                     .arg(PoolSweepInterval(source))
                                                                     .arg(result)
                                                                     .arg(f.StimEdit_stSweepInt->value()));
            FieldsReport(QStringLiteral("pending-%1-note").arg(c.name),
                         added.contains(QLatin1String("StimEdit_stSweepInt: '1e")) ? "refused" : "");
        }
        if (const QString shots = Env("QG_STIMFIELDS_SHOTS"); !shots.isEmpty())
            editor->grab().save(shots + "/stimedit-general.png");
    });
}

TEST(StimEditorFieldsProgram, EachChannelShowsItsOwnFieldsAndReturnChangesOnlyTheShownChannel)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_STIMFIELDS_DIR", dir.path());
    extra.insert("QG_STIMFIELDS_SHOTS", Env("QG_STIMFIELDS_SHOTS"));
    const Child c = RunChild("StimEditorFieldsRun.DISABLED_EachChannelShowsItsOwnFields", home.path(), extra, 100000);
    ASSERT_EQ(c.exitCode, 0) << c.output.right(6000).toStdString();
    auto r = ReadReport(dir.path());
    auto expected = [](int sequence, int channel) {
        for (const ChannelSetting& s : kSettings)
            if (s.sequence == sequence && s.channel == channel)
                return QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(QString::fromLatin1(s.instruction))
                    .arg(s.breakLevel)
                    .arg(s.lastSegAmpl ? 1 : 0)
                    .arg(s.separateTiming ? 1 : 0)
                    .arg(std::lround(1.0 / kSampleIntervals[sequence - 2]));
        return QString();
    };
    for (size_t i = 0; i < std::size(kOrder); ++i)
        EXPECT_EQ(r[QStringLiteral("step%1").arg(i)].toStdString(), expected(kOrder[i][0], kOrder[i][1]).toStdString())
            << "sequence " << kOrder[i][0] << ", channel " << kOrder[i][1];
    EXPECT_EQ(r["afterTyping3.2"].toStdString(), "");
    EXPECT_EQ(r["afterTyping3.1"].toStdString(), "t1*3;name=\"Tri\"");
    EXPECT_EQ(r["pool"].toStdString(), "[][t1*2;name=\"Dbl\"][t1*3;name=\"Tri\"][]")
        << "the typed instruction reached another channel than the shown one";
    EXPECT_EQ(r["duplicated"].toStdString(), "Fields1=0|Fields2=2.5|Fields3=0|Fields21=2.5")
        << "a typed sweep interval did not reach the sequence or its copy";
    EXPECT_EQ(r["boxAfterDuplicate"].toStdString(), "2.5");
    EXPECT_EQ(r["startWhy"].toStdString(), "");
    EXPECT_EQ(r["startPoints"].toStdString(), r["startAwaited"].toStdString())
        << "the recorded trace does not have the typed segment duration";
    // Save by key or Duplicate from the menu while a typed sweep interval waited for Return: the
    // sequence, the saved file or the copy, and the box hold the typed value; a text that is no
    // number is refused with its note and the value before it stays.
    for (const PendingCase& p : kPending) {
        SCOPED_TRACE(p.name);
        const QString kept = QString::fromLatin1(p.kept);
        EXPECT_EQ(r[QStringLiteral("pending-%1").arg(p.name)].toStdString(), (kept + '|' + kept + '|' + kept).toStdString());
        EXPECT_EQ(r[QStringLiteral("pending-%1-note").arg(p.name)].toStdString(), p.note);
    }
}
