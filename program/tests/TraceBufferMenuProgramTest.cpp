// The started program averages a series as the Control window's average count asks, storing
// one sweep that is the mean of its repetitions (a sweep of five traces, which it cannot
// average, it records once after saying so), and its "Buffer" menu fills the trace buffers
// from recorded traces and writes and reads them as files that outside readers take; a buffer
// is summed and averaged over the marked traces of the slot chosen under "Use", takes an
// equation typed in the equation editor, and is written over a recorded trace of the file.
#include "program/tests/ProgramRunKit.h"
#include "program/tests/TraceSamplesKit.h"

#include "analysis/TraceBuffer.h"
#include "analysis/equations/EquationWindows.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/Control.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/QueryVal.h"
#include "display/TraceCache.h"
#include "display/TreeDlg.h"
#include "graphics/VectorItem.h"
#include "settings/Settings.h"
#include "StimEditor/ChannelSelect.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// The "Test" sequence typed into the stimulus editor and started from the Control window, and
// a value typed into a box (AcceptanceTest.cpp).
void StartTestSequence(int sweeps, const QString& interval);
void TypeTestSequence(int sweeps, const QString& interval);
void TypeInto(QAbstractSpinBox* box, const QString& text);

namespace {

using namespace ProgramRunKit;
using TraceSamplesKit::StoredSamples;

TreeNode BufferMenuGroup1() { return PulsTree::Root() ? Tree::firstChild(PulsTree::Root()) : nullptr; }

// The "Test" row of the Control window's sequence list double-clicked.
void BufferMenuRunTest()
{
    const ActionPtr a = ProgramStart::program()->actionOf("Control_SequList");
    QListView* view = nullptr;
    for (const QPointer<QWidget>& w : a ? a->widgets() : QList<QPointer<QWidget>>())
        if (auto* v = qobject_cast<QListView*>(w.data()))
            view = v;
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* m = view->model();
    for (int r = 0; m && r < m->rowCount(view->rootIndex()); ++r) {
        const QModelIndex i = m->index(r, 0, view->rootIndex());
        if (i.data().toString() != "Test")
            continue;
        static bool demo = false;
        Answer("Acquire demo data?", "Yes", &demo);
        const QPoint at = view->visualRect(i).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return;
    }
    FAIL() << "no sequence Test in the Control window";
}


void SeriesDone(int series)
{
    ASSERT_TRUE(WaitFor([] { return PState::Acquiring(); }, 20000) || BufferMenuGroup1());
    ASSERT_TRUE(WaitFor(
        [series] {
            return !PState::Acquiring() && !PState::Executing() && BufferMenuGroup1() &&
                   Tree::childCount(BufferMenuGroup1()) == series;
        },
        90000))
        << "series " << series << " did not end";
}

// A menu item as the user chooses it; `done` is the state the core reaches when it has run it.
// The dialog of the item before has gone first, so that an answerer waiting for this item's
// dialog does not take the closing one.
QString ModalName()
{
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
        return QString();
    auto* box = qobject_cast<QMessageBox*>(w);
    return QString::fromLatin1(w->metaObject()->className()) + " " + w->windowTitle() + " " + (box ? box->text() : QString());
}

// No file dialog or message box of an earlier item is still open.
bool NoDialogOpen()
{
    QWidget* w = QApplication::activeModalWidget();
    return !qobject_cast<QFileDialog*>(w) && !qobject_cast<QMessageBox*>(w);
}

void Choose(const char* key, std::function<bool()> done)
{
    ASSERT_TRUE(WaitFor(NoDialogOpen)) << ModalName().toStdString();
    const ActionPtr a = ProgramStart::program()->actionOf(key);
    ASSERT_TRUE(a) << key;
    ASSERT_TRUE(a->triggerIfEnabled()) << key << " is disabled";
    ASSERT_TRUE(WaitFor(done, 30000)) << key << " never finished";
}

// An item whose file dialog the user answers with `path`.
void ChooseFile(const char* key, const QString& path, std::function<bool()> done)
{
    ASSERT_TRUE(WaitFor(NoDialogOpen)) << ModalName().toStdString();
    AnswerFileDialog(path);
    Choose(key, std::move(done));
}

// The entries of the oscilloscope's trace selector.
QStringList OscilloscopeTraceItems()
{
    QStringList items;
    const ActionPtr a = ProgramStart::program()->actionOf("Oscilloscope_DispTrace");
    for (const QPointer<QWidget>& w : a ? a->widgets() : QList<QPointer<QWidget>>())
        if (auto* list = qobject_cast<QComboBox*>(w.data()))
            for (int i = 0; i < list->count(); ++i)
                items << list->itemText(i);
    return items;
}

QString MenuText(const char* key)
{
    QAction* a = ProgramStart::program()->menuAction(key);
    return a ? a->text() : QString();
}

bool MenuEnabled(const char* key)
{
    QAction* a = ProgramStart::program()->menuAction(key);
    return a && a->isEnabled();
}

QString Python(const QString& script)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/usr/bin/python3", {"-c", script});
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAll()).trimmed();
}

// The samples of trace buffer `i`, copied on the core thread, whose commands fill and free them.
std::vector<float> BufferSamples(int i)
{
    std::vector<float> v;
    const bool read = OnCore([i, &v] {
        const float* s = TraceBuffer::Samples(i);
        if (s)
            v.assign(s, s + std::max(TraceBuffer::PointCount(i), 0));
    });
    EXPECT_TRUE(read) << "the core did not get to the read of trace buffer " << i;
    return v;
}

void AveragedSeries()
{
    // Four sweeps recorded one by one.
    StartTestSequence(4, "0.2");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    SeriesDone(1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    TreeNode first = Tree::firstChild(BufferMenuGroup1());
    ASSERT_EQ(Tree::childCount(first), 4);
    // The program has finished with the series' end (it makes the series the tree's current
    // node) before the user goes back to the stimulus editor.
    ASSERT_TRUE(WaitFor([first] { return PulsTree::CurrentNode() == first; })) << "level " << PulsTree::CurrentLevel();
    const int traces = std::min(Tree::childCount(Tree::firstChild(first)), 4);
    ASSERT_GE(traces, 1);
    std::vector<std::vector<double>> mean(static_cast<size_t>(traces));
    for (int w = 1; w <= 4; ++w)
        for (int k = 1; k <= traces; ++k) {
            const std::vector<float> s = StoredSamples(Tree::childNode(Tree::childNode(first, w), k));
            ASSERT_FALSE(s.empty());
            mean[size_t(k - 1)].resize(s.size());
            for (size_t i = 0; i < s.size(); ++i)
                mean[size_t(k - 1)][i] += s[i] / 4.0;
        }
    // The same sweep averaged four times, as the Control window's count asks.
    const ActionPtr average = ProgramStart::program()->actionOf("Control_Average");
    ASSERT_TRUE(average);
    DragBox* box = nullptr;
    for (const QPointer<QWidget>& w : average->widgets())
        if (auto* d = qobject_cast<DragBox*>(w.data()))
            box = d;
    ASSERT_NE(box, nullptr);
    TypeInto(box, "4");
    ASSERT_TRUE(WaitFor([] { return Control::GetAverage() == 4; }));
    TypeTestSequence(1, "0.2");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    BufferMenuRunTest();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    SeriesDone(2);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    TreeNode averaged = Tree::childNode(BufferMenuGroup1(), 2);
    ASSERT_EQ(Tree::childCount(averaged), 1) << "the repetitions are one sweep";
    TreeNode sweep = Tree::firstChild(averaged);
    for (int k = 1; k <= traces; ++k) {
        TreeNode t = Tree::childNode(sweep, k);
        EXPECT_EQ(Puls::trace(t)->AverageCount, 4) << k;
        const std::vector<float> s = StoredSamples(t);
        ASSERT_EQ(s.size(), mean[size_t(k - 1)].size()) << k;
        for (size_t i = 0; i < s.size(); ++i)
            ASSERT_NEAR(s[i], mean[size_t(k - 1)][i], 1e-5 * (std::fabs(mean[size_t(k - 1)][i]) + 1e-9))
                << "trace " << k << " point " << i;
    }
    TypeInto(box, "1");
    ASSERT_TRUE(WaitFor([] { return Control::GetAverage() == 1; }));
    // The end of the series makes the recorded series the tree's current node; a pick before
    // that has arrived would be undone by it.
    ASSERT_TRUE(WaitFor([averaged] { return PulsTree::CurrentNode() == averaged; }))
        << "level " << PulsTree::CurrentLevel();
    // The user picks the averaged sweep in the data tree.
    auto* tree = qobject_cast<TreeDlg*>(Window("TreeDlg"));
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(WaitFor([&] { return tree->hasRow(sweep); }));
    tree->selectNode(sweep);
    ASSERT_TRUE(WaitFor([sweep] { return PulsTree::CurrentNode() == sweep; })) << "level " << PulsTree::CurrentLevel();
}

// The Data Tree's "Buffer" button clicked as a user opens the menu; while the menu is open the
// titles of its submenus are read ("Import" enabled or not, as "Import 1"/"Import 0") and the
// menu is closed again.
QStringList BufferMenuTitles()
{
    if (!Shown("TreeDlg"))
        if (QAction* open = ProgramStart::program()->menuAction("Windows_TreeDlg"))
            open->trigger();
    if (!WaitFor([] { return Shown("TreeDlg"); }))
        return {"no Data Tree window"};
    auto* button = Window("TreeDlg")->findChild<QToolButton*>("TreeDlg_Buff");
    if (!button)
        return {"no Buffer button"};
    // The core's menu changes reach the window on the glue's next pass.
    WindowsCaughtUp();
    static QStringList seen;
    seen.clear();
    auto* watch = new QTimer();
    watch->setInterval(10);
    QObject::connect(watch, &QTimer::timeout, [watch] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        watch->stop();
        watch->deleteLater();
        for (QAction* a : menu->actions())
            if (a->menu())
                seen << a->text() + (a->isEnabled() ? " 1" : " 0");
        menu->close();
    });
    watch->start();
    QTest::mouseClick(button, Qt::LeftButton);
    WaitFor([] { return !seen.isEmpty(); }, 10000);
    return seen;
}

void BufferMenu(const QString& dir)
{
    Choose("Buffer_Buffer1", [] { return TraceBuffer::Selected() == 0 && TraceBuffer::Samples(0); });
    // A selected buffer that is empty: nothing to export, but an import and the trace to use
    // are offered; the titles on the screen say so, as the core's menu does.
    ASSERT_TRUE(CoreCaughtUp());
    EXPECT_EQ(BufferMenuTitles().join(", ").toStdString(), "Import 1, Export 0, Use 1");
    EXPECT_TRUE(WaitFor([] { return MenuText("Buffer_AccumulateTrace") == "Accumulate Trace (0)"; }))
        << MenuText("Buffer_AccumulateTrace").toStdString();
    EXPECT_FALSE(MenuEnabled("Buffer_DeaccumulateTrace"));
    Settings::values().tBufFullTrace = true;
    for (int n = 1; n <= 3; ++n)
        Choose("Buffer_AccumulateTrace", [n] { return TraceBuffer::AccumulationCount(0) == n; });
    EXPECT_TRUE(WaitFor([] { return MenuText("Buffer_AccumulateTrace") == "Accumulate Trace (3)"; }))
        << MenuText("Buffer_AccumulateTrace").toStdString();
    const std::vector<float> trace = BufferSamples(0);
    ASSERT_FALSE(trace.empty());
    ASSERT_TRUE(WaitFor([] { return MenuEnabled("Buffer_DeaccumulateTrace"); }));
    for (int n = 2; n >= 0; --n)
        Choose("Buffer_DeaccumulateTrace", [n] { return TraceBuffer::AccumulationCount(0) == n; });
    for (float v : BufferSamples(0))
        ASSERT_NEAR(v, 0.0f, 1e-6f * (std::fabs(trace[0]) + 1));
    EXPECT_TRUE(WaitFor([] { return !MenuEnabled("Buffer_DeaccumulateTrace") && !MenuEnabled("Buffer_Deaccumulate"); }));

    // The trace once more, then out to each file kind and back through outside readers.
    Choose("Buffer_AddTrace", [] { return TraceBuffer::AccumulationCount(0) == 1; });
    EXPECT_EQ(BufferMenuTitles().join(", ").toStdString(), "Import 1, Export 1, Use 1") << "a filled buffer is not offered for export";
    const std::vector<float> b = BufferSamples(0);
    ASSERT_EQ(b.size(), trace.size());
    struct Out {
        const char* key;
        const char* file;
    } outs[] = {{"ExportBuffer_asASCIIfile", "b.asc"},
                {"ExportBuffer_asBinaryfile", "b.bin"},
                {"ExportBuffer_asIgorWave", "b.ibw"},
                {"ExportBuffer_asStimulusTemplatefile", "b.tpl"}};
    for (const Out& o : outs) {
        const QString path = dir + "/" + o.file;
        ChooseFile(o.key, path, [path] { return QFileInfo(path).size() > 0; });
    }
    const double factor = (Puls::trace(TraceBuffer::Record(0))->DataKind & 8) ? 999999999.9999996 : 1.0;
    const QString script =
        "import numpy as np, igor.binarywave as ib\n"
        "d = '" + dir + "'\n"
        "a = np.loadtxt(d + '/b.asc')\n"
        "raw = open(d + '/b.asc', 'rb').read()\n"
        "lines = raw.split(b'\\r\\n')\n"
        "b = np.fromfile(d + '/b.bin', dtype='<f4')\n"
        "w = ib.load(d + '/b.ibw')['wave']['wData']\n"
        "t = np.fromfile(d + '/b.tpl', dtype='<f4')\n"
        "print(len(a), len(b), len(w), len(t), len(lines[0]), raw.count(b'\\r\\n'), w.dtype)\n"
        "print(repr(float(a[3])), repr(float(b[3])), repr(float(w[3])), repr(float(t[3])))\n";
    const QStringList lines = Python(script).split('\n');
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    const QString n = QString::number(b.size());
    EXPECT_EQ(lines[0], n + " " + n + " " + n + " " + n + " 14 " + n + " float32");
    const QStringList v = lines[1].split(' ');
    ASSERT_EQ(v.size(), 4);
    EXPECT_NEAR(v[0].toDouble(), b[3], 1e-5 * (std::fabs(b[3]) + 1e-30));
    EXPECT_EQ(v[1].toDouble(), double(b[3]));
    EXPECT_EQ(v[2].toDouble(), double(b[3]));
    EXPECT_EQ(float(v[3].toDouble()), float(double(b[3]) * factor));

    // Imports add to the buffer; a line that is no number stops the import before anything.
    Choose("Buffer_Clear", [] { return TraceBuffer::PointCount(0) == 0; });
    QFile ascii(dir + "/in.txt");
    ASSERT_TRUE(ascii.open(QIODevice::WriteOnly));
    ascii.write("1\n2.5\n\n3\n");
    ascii.close();
    ChooseFile("ImportBuffer_AddASCIIfile", ascii.fileName(), [] { return TraceBuffer::PointCount(0) == 2; });
    EXPECT_EQ(BufferSamples(0), (std::vector<float>{1.0f, 2.5f}));
    QFile bad(dir + "/bad.txt");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("abc\n4\n");
    bad.close();
    static bool refused = false;
    Answer("Conversion error in line 0", "OK", &refused);
    ChooseFile("ImportBuffer_AddASCIIfile", bad.fileName(), [] { return refused; });
    EXPECT_EQ(BufferSamples(0), (std::vector<float>{1.0f, 2.5f}));
    Choose("Buffer_Clear", [] { return TraceBuffer::PointCount(0) == 0; });
    for (int twice = 1; twice <= 2; ++twice) {
        // The core adds from the first sample to the last: once the last is in, all are.
        ChooseFile("ImportBuffer_AddBinaryfile", dir + "/b.bin", [twice, &b] {
            const std::vector<float> s = BufferSamples(0);
            return s.size() == b.size() && s.back() == twice * b.back();
        });
    }
    const std::vector<float> doubled = BufferSamples(0);
    for (size_t i = 0; i < b.size(); ++i)
        ASSERT_EQ(doubled[i], 2 * b[i]) << i;

    // "Scale" asks for factor and offset, starting from the buffer's stored values.
    static std::vector<double> offered;
    new Answerer([](QWidget* w) {
        QueryVal* q = QueryVal::Instance();
        if (!q || w != q->dialog())
            return false;
        const double answers[] = {2, 1};
        size_t k = 0;
        for (QDoubleSpinBox* box : w->findChildren<QDoubleSpinBox*>())
            if (box->isVisible() && k < 2) {
                offered.push_back(box->value());
                box->setValue(answers[k++]);
            }
        q->dialog()->accept();
        return true;
    });
    Choose("Buffer_Scale", [&doubled] {
        const std::vector<float> s = BufferSamples(0);
        return TraceBuffer::ScaleFactor(0) == 2 && !s.empty() && s.back() == 2 * doubled.back() + 1;
    });
    EXPECT_EQ(offered, (std::vector<double>{1, 0}));
    EXPECT_EQ(BufferSamples(0)[3], 2 * doubled[3] + 1);

    // "Use Full Trace" is a switch; "Clear All" empties the buffers and keeps the scaling.
    Choose("Buffer_UseFullTrace", [] { return !Settings::values().tBufFullTrace; });
    EXPECT_TRUE(WaitFor([] { return !ProgramStart::program()->menuAction("Buffer_UseFullTrace")->isChecked(); }));
    Choose("Buffer_UseFullTrace", [] { return Settings::values().tBufFullTrace; });
    Choose("Buffer_ClearAll", [] { return TraceBuffer::PointCount(0) == 0; });
    EXPECT_EQ(TraceBuffer::ScaleFactor(0), 2.0);
}

// The samples the oscilloscope draws for a trace code.
std::vector<float> Drawn(int32_t code)
{
    VectorItem* v = TraceCache::Vector(int(code) - 1);
    if (!v)
        return {};
    QMutexLocker lock(&v->pathMutex);
    const auto* f = static_cast<const float*>(v->samples);
    return f && v->count > 0 ? std::vector<float>(f, f + v->count) : std::vector<float>();
}

TreeNode TraceOf(TreeNode sweep, int slot)
{
    TreeNode t = nullptr;
    return sweep && PulsTree::TraceBySlot(sweep, slot, t) ? t : nullptr;
}

// The user picks `node` in the data tree.
void Pick(TreeNode node)
{
    auto* tree = qobject_cast<TreeDlg*>(Window("TreeDlg"));
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(WaitFor([&] { return tree->hasRow(node); }));
    tree->selectNode(node);
    ASSERT_TRUE(WaitFor([node] { return PulsTree::CurrentNode() == node; })) << "level " << PulsTree::CurrentLevel();
}

// What a user does in the equation editor: types the text and presses Return.
void TypeEquation(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Buffer 2 from the recorded traces of the slot chosen under "Use": one trace of the picked
// sweep, then every marked trace of the first series; an equation typed in the equation editor;
// the buffer written over a recorded trace and shown again.
void BufferMenuOnRecordedTraces()
{
    TreeNode first = Tree::childNode(BufferMenuGroup1(), 1);
    TreeNode averaged = Tree::firstChild(Tree::childNode(BufferMenuGroup1(), 2));
    ASSERT_TRUE(first && averaged);
    ASSERT_EQ(Tree::childCount(first), 4);
    // The second trace where the sweeps have one: the "Use" choice then decides which is taken.
    const int slot = Tree::childCount(averaged) >= 2 ? 2 : 1;
    std::vector<std::vector<float>> recorded;
    for (int w = 1; w <= 4; ++w) {
        recorded.push_back(StoredSamples(TraceOf(Tree::childNode(first, w), slot)));
        ASSERT_FALSE(recorded.back().empty()) << "sweep " << w;
        ASSERT_EQ(recorded.back().size(), recorded.front().size());
    }
    const size_t n = recorded.front().size();
    const std::vector<float> picked = StoredSamples(TraceOf(averaged, slot));
    ASSERT_EQ(picked.size(), n);

    Choose("Buffer_Buffer2", [] { return TraceBuffer::Selected() == 1 && TraceBuffer::Samples(1); });
    const QByteArray use = "TraceSource_Trace" + QByteArray::number(slot);
    Choose(use.constData(), [use] {
        QAction* a = ProgramStart::program()->menuAction(use);
        return a && a->isChecked();
    });
    Pick(averaged);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Choose("Buffer_AddTrace", [] { return TraceBuffer::AccumulationCount(1) == 1; });
    EXPECT_EQ(BufferSamples(1), picked) << "the sweep's trace " << slot;

    // Over the marked traces: the first series marked as the data tree's "Mark It" does on it.
    Choose("Buffer_Clear", [] { return TraceBuffer::PointCount(1) == 0; });
    Pick(first);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    TreeNode lastTrace = Tree::lastChild(Tree::lastChild(first));
    Choose("TreeDlg_MarkIt", [first, lastTrace] { return Tree::nodeMarked(first) && Tree::nodeMarked(lastTrace); });
    std::vector<float> sum(n, 0.0f), mean(n, 0.0f);
    for (const std::vector<float>& r : recorded)
        for (size_t k = 0; k < n; ++k) {
            sum[k] += r[k];
            mean[k] += r[k] / 4.0f;
        }
    Choose("Buffer_Add", [&sum] { return BufferSamples(1) == sum; });
    EXPECT_EQ(TraceBuffer::AccumulationCount(1), 1);
    // The walk is over: the tree shows every trace again, and the buffer is drawn.
    EXPECT_FALSE(PulsTree::MarkedOnly());
    EXPECT_FALSE(TraceBuffer::DisplayHeld());
    // Subtracting them again, one after the other, leaves what the float steps leave of zero.
    std::vector<float> left = sum;
    for (const std::vector<float>& r : recorded)
        for (size_t k = 0; k < n; ++k)
            left[k] -= r[k];
    Choose("Buffer_Subtract", [&left] { return BufferSamples(1) == left; });
    EXPECT_EQ(TraceBuffer::AccumulationCount(1), 0);
    for (size_t k = 0; k < n; ++k)
        ASSERT_NEAR(left[k], 0.0f, 1e-5f * (std::fabs(sum[k]) + 1e-30f)) << "point " << k;
    Choose("Buffer_Clear", [] { return TraceBuffer::PointCount(1) == 0; });
    Choose("Buffer_Accumulate", [] { return TraceBuffer::AccumulationCount(1) == 4; });
    EXPECT_TRUE(WaitFor([] { return MenuText("Buffer_AccumulateTrace") == "Accumulate Trace (4)"; }))
        << MenuText("Buffer_AccumulateTrace").toStdString();
    const std::vector<float> accumulated = BufferSamples(1);
    ASSERT_EQ(accumulated.size(), n);
    for (size_t k = 0; k < n; ++k)
        ASSERT_NEAR(accumulated[k], mean[k], 1e-5f * (std::fabs(mean[k]) + 1e-30f)) << "point " << k;
    ASSERT_TRUE(WaitFor([] { return MenuEnabled("Buffer_Deaccumulate"); }));
    Choose("Buffer_Deaccumulate", [] { return TraceBuffer::AccumulationCount(1) == 0; });
    for (float v : BufferSamples(1))
        ASSERT_NEAR(v, 0.0f, 1e-5f * (std::fabs(mean[0]) + 1e-30f));
    EXPECT_TRUE(WaitFor([] { return !MenuEnabled("Buffer_Deaccumulate"); }));
    Choose("Buffer_Add", [&sum] { return BufferSamples(1) == sum; });

    // "Equation": "Edit" opens the equation editor on the buffer's (empty) equation; its "Done"
    // asks again, and "Do It" applies the typed equation to every point.
    static bool empty = false, again = false;
    Answer("equation is empty", "Edit", &empty);
    Choose("Buffer_Equation", [] { return empty && Shown("Equation"); });
    auto* e = qobject_cast<Equation*>(Window("Equation"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->windowTitle(), "Equation:");
    EXPECT_EQ(e->Equation_String0->text(), "");
    // A point's value in the editor: y is 0 there. The equation keeps the buffer inside the
    // range the recorded trace can store, so that it can be written over one below.
    TypeEquation(e->Equation_String0, "y/8-1e-12");
    EXPECT_TRUE(WaitFor([e] { return e->Equation_Result0->text().trimmed().startsWith("-1"); }, 10000))
        << e->Equation_Result0->text().toStdString();
    std::vector<float> expected(n);
    for (size_t k = 0; k < n; ++k)
        expected[k] = float(double(sum[k]) / 8 - 1e-12);
    Answer("\"y/8-1e-12\"", "Do It", &again);
    QTest::mouseClick(e->Equation_Done, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&expected] { return again && BufferSamples(1) == expected; }, 30000)) << "asked again " << again;
    EXPECT_STREQ(TraceBuffer::Equation(1), "y/8-1e-12");
    // The editor closes on the GUI thread after the core has written the buffer.
    EXPECT_TRUE(WaitFor([] { return !Shown("Equation"); })) << "the equation editor stayed open";

    // "Replace Target Trace" writes the buffer over the picked trace of the data file; the
    // oscilloscope then shows the file's trace, and "Show" brings the buffer back.
    TreeNode target = TraceOf(Tree::childNode(first, 1), slot);
    Pick(target);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Choose("Buffer_ReplaceTargetTrace", [] { return true; });
    // The core runs the items in order: once buffer 1 is chosen, the trace was replaced.
    Choose("Buffer_Buffer1", [] { return TraceBuffer::Selected() == 0; });
    // The file keeps the trace's own sample format: each point to within half its raw step.
    const std::vector<float> replaced = StoredSamples(target);
    const double step = Puls::trace(target)->DataFactor;
    ASSERT_EQ(replaced.size(), n);
    for (size_t k = 0; k < n; ++k)
        ASSERT_NEAR(replaced[k], expected[k], step * 0.5001 + 1e-6 * std::fabs(expected[k])) << "point " << k;
    EXPECT_EQ(StoredSamples(TraceOf(Tree::childNode(first, 2), slot)), recorded[1]) << "another sweep is untouched";
    Choose("Buffer_Buffer2", [] { return TraceBuffer::Selected() == 1; });
    // "Show": the oscilloscope draws the buffer's points.
    Choose("Buffer_Show", [&expected] { return TraceBuffer::IsShown(34) && Drawn(34) == expected; });
    // The oscilloscope's trace list offers the shown buffer by its name and unit.
    const auto* buffer = static_cast<const Puls::TraceRec*>(TraceBuffer::GetBuffer(1));
    ASSERT_NE(buffer, nullptr);
    const QString listed = QString::fromLatin1(buffer->Label) + " [" +
                           QString::fromLatin1(QByteArray(buffer->YUnit, int(qstrnlen(buffer->YUnit, 8)))) + "]";
    EXPECT_TRUE(WaitFor([listed] { return OscilloscopeTraceItems().contains(listed); }))
        << listed.toStdString() << " not in " << OscilloscopeTraceItems().join('|').toStdString();
}

// The "Test" sequence given five recorded inputs in the stimulus editor, each added channel
// reading an AD channel of its own and driving nothing.
void FiveInputTestSequence()
{
    TypeTestSequence(1, "0.2");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    QWidget* editor = Window("StimEdit");
    ASSERT_NE(editor, nullptr);
    QApplication::setActiveWindow(editor->window());
    ASSERT_TRUE(WaitFor([editor] { return editor->isActiveWindow(); }));
    auto* add = editor->findChild<QToolButton*>("StimEdit_AddChannel");
    ASSERT_NE(add, nullptr);
    auto inputs = [] {
        TreeNode q = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
        int n = 0;
        for (int c = 1; q && c <= Tree::childCount(q); ++c)
            n += static_cast<const Stim::ChannelRec*>(Tree::childNode(q, c))->adMode == Stim::AnalogInput ? 1 : 0;
        return n;
    };
    const int missing = 5 - inputs();
    for (int adc = 1; adc <= missing; ++adc) {
        static bool chosen;
        chosen = false;
        new Answerer([adc](QWidget* w) {
            auto* d = qobject_cast<ChannelSelect*>(w);
            if (!d)
                return false;
            d->outChanType->setCurrentIndex(0);
            d->AdcChannel->setCurrentIndex(adc);
            chosen = d->outMode == 0 && d->adc == adc;
            d->okBtn->click();
            return true;
        });
        QTest::mouseClick(add, Qt::LeftButton);
        // The channel goes into the editor's own copy of the sequence; the pool gets it below.
        ASSERT_TRUE(WaitFor([] { return chosen && !QApplication::activeModalWidget(); }))
            << "no input chosen for AD " << adc;
    }
    // Back to the Control window: the editor hands its copy of the sequence to the pool when
    // it loses the focus. The closed dialog gave the activation back to no window, so the user
    // is in the editor again first, as a click into it makes it.
    QApplication::setActiveWindow(editor->window());
    ASSERT_TRUE(WaitFor([editor] { return editor->isActiveWindow(); }));
    QWidget* control = Window("Control");
    ASSERT_NE(control, nullptr);
    TreeNode before = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
    QApplication::setActiveWindow(control->window());
    ASSERT_TRUE(WaitFor([control] { return control->isActiveWindow(); }));
    // The core thread puts the editor's copy in place of the pool's sequence and frees the old
    // one, again for every time the editor lost the focus (each channel dialog took it too):
    // until the copy is there only which node is the first is read, and the pool's channels
    // only after the core has handled every hand-over posted by then.
    ASSERT_TRUE(WaitFor([before] { return StimPool::current && StimPool::current->rootChild(1) != before; }))
        << "the editor's copy did not reach the pool";
    ASSERT_TRUE(CoreCaughtUp()) << "the core did not catch up";
    ASSERT_GE(inputs(), 5) << "inputs reached the pool; channels " << Tree::childCount(StimPool::current->rootChild(1))
                           << " " << ErrorLines().toStdString();
}

// Averaging a sweep of five traces: the program says it cannot, then records the sweep once.
void FiveTracesAreRecordedUnaveraged()
{
    FiveInputTestSequence();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const ActionPtr average = ProgramStart::program()->actionOf("Control_Average");
    ASSERT_TRUE(average);
    DragBox* box = nullptr;
    for (const QPointer<QWidget>& w : average->widgets())
        if (auto* d = qobject_cast<DragBox*>(w.data()))
            box = d;
    ASSERT_NE(box, nullptr);
    TypeInto(box, "3");
    ASSERT_TRUE(WaitFor([] { return Control::GetAverage() == 3; }));
    const int series = Tree::childCount(BufferMenuGroup1()) + 1;
    static bool refused = false;
    Answer("Running Average cannot handle more than 4 traces and leaks!", "OK", &refused);
    BufferMenuRunTest();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    SeriesDone(series);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_TRUE(refused) << "no word that the sweep is not averaged";
    TreeNode s = Tree::childNode(BufferMenuGroup1(), series);
    ASSERT_EQ(Tree::childCount(s), 1) << "the sweep is recorded once";
    TreeNode sweep = Tree::firstChild(s);
    ASSERT_GE(Tree::childCount(sweep), 5);
    for (int k = 1; k <= Tree::childCount(sweep); ++k) {
        TreeNode t = Tree::childNode(sweep, k);
        EXPECT_LE(Puls::trace(t)->AverageCount, 1) << "trace " << k;
        EXPECT_FALSE(StoredSamples(t).empty()) << "trace " << k;
    }
    TypeInto(box, "1");
}

}  // namespace

TEST(TraceBufferMenuRun, DISABLED_AveragedSeriesAndBufferFiles)
{
    const QString dir = Env("QG_BUFFER_DIR");
    RunProgram([dir] {
        StartWithoutHardwareToNewFile(dir + "/average.dat");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        AveragedSeries();
        if (!::testing::Test::HasFatalFailure())
            BufferMenu(dir);
        if (!::testing::Test::HasFatalFailure())
            BufferMenuOnRecordedTraces();
        if (!::testing::Test::HasFatalFailure())
            FiveTracesAreRecordedUnaveraged();
        // Nothing the user did was refused in the error log.
        const QString errors = ErrorLines();
        EXPECT_FALSE(errors.contains("Math. Error") || errors.contains("Bundle:") || errors.contains("failed"))
            << errors.toStdString();
    });
}

TEST(TraceBufferMenuProgram, AveragedSeriesAndBufferMenuFiles)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_BUFFER_DIR", dir.path());
    const Child run = RunChild("TraceBufferMenuRun.DISABLED_AveragedSeriesAndBufferFiles", home.path(), extra, 240000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}
