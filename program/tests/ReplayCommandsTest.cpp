// The oscilloscope's scaling commands, the trace properties window and the "Data" menu's
// target operations in the started program, on series recorded on the simulated board: each
// command is reached as a user reaches it (its key, its menu item, the answers to its
// questions) and checked against what it must leave: the axis ranges of the shown trace, the
// recording tree, and offsets computed here from the samples stored in the data file. Each
// program life runs in a child process of this test (the program object lives once per
// process).
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"

#include "acquisition/TraceTable.h"
#include "app/Action.h"
#include "app/ActionQueue.h"
#include "app/PState.h"
#include "app/QueryVal.h"
#include "display/GetFile.h"
#include "display/Oscilloscope.h"
#include "display/Replay.h"
#include "display/TrProperties.h"
#include "display/TreeDlg.h"
#include "display/TraceCache.h"
#include "export/Export.h"
#include "export/ExportUtil.h"
#include "graphics/VectorItem.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "tools/ErrorLog.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// The "Test" sequence typed into the stimulus editor and started from the Control window
// (AcceptanceTest.cpp).
void StartTestSequence(int sweeps, const QString& interval);

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;


DoneEvents* gDone = nullptr;

// A command as its key or menu item runs it; waits until the core has done it (or, for a
// window's own core event, until what it does is there).
void Command(const QByteArray& key, std::function<bool()> finished = {})
{
    const ActionPtr a = ProgramStart::program()->actionOf(key);
    ASSERT_TRUE(a) << key.constData();
    gDone->clear();
    ASSERT_TRUE(a->triggerIfEnabled()) << key.constData() << " is disabled";
    if (!finished)
        finished = [key] { return gDone->done(key); };
    ASSERT_TRUE(WaitFor(finished, 60000)) << key.constData() << " never finished";
}

// Marks the whole tree as the data tree's "Mark All ..." with "*" does; the root becomes the
// current node.
void MarkAll()
{
    QWidget* tree = Window("TreeDlg");
    ASSERT_NE(tree, nullptr);
    auto* pattern = tree->findChild<QLineEdit*>("TreeDlg_MarkString");
    ASSERT_NE(pattern, nullptr);
    pattern->setText("*");
    // The core takes its events in order: a command triggered after this one runs on the
    // marks it made.
    Command("TreeDlg_MarkAll", [] {
        TreeNode root = PulsTree::Root();
        TreeNode last = root ? Tree::lastChild(root) : nullptr;
        return PulsTree::CurrentNode() == root && Tree::nodeMarked(root) && (!last || Tree::nodeMarked(last));
    });
}

// The first group of the data file, where the recorded series lie.
TreeNode Group1() { return PulsTree::Root() ? Tree::firstChild(PulsTree::Root()) : nullptr; }

// ---- the oscilloscope's first slot

struct Range {
    double lo = 0, hi = 0;
};
Range YRange()
{
    const TraceTable::SlotEntry* e = TraceTable::Entry(1);
    return e ? Range{e->yMin, e->yMax} : Range{};
}
Range XRange()
{
    const TraceTable::SlotEntry* e = TraceTable::Entry(1);
    return e ? Range{e->xMin, e->xMax} : Range{};
}

// The samples the window's plot item of the first slot shows.
std::vector<float> Shown1()
{
    VectorItem* v = TraceCache::Vector(0);
    if (!v)
        return {};
    QMutexLocker lock(&v->pathMutex);
    const auto* f = static_cast<const float*>(v->samples);
    return f && v->count > 0 ? std::vector<float>(f, f + v->count) : std::vector<float>();
}

void ExpectRange(const Range& got, double lo, double hi, const char* what)
{
    const double tolerance = 1e-6 * std::max(1e-30, std::fabs(hi - lo));
    EXPECT_NEAR(got.lo, lo, tolerance) << what;
    EXPECT_NEAR(got.hi, hi, tolerance) << what;
}

void OscilloscopeCommands()
{
    Settings::Values& v = Settings::values();
    // The last series replayed from the data tree's current node ("Replay" of the Data menu),
    // so that its sweep is the oscilloscope's current one. The data tree makes the series
    // current after the run has ended, as the user sees it selected; until then the current
    // node is the last trace recorded.
    ASSERT_TRUE(WaitFor([] { return Group1() && PulsTree::CurrentNode() == Tree::lastChild(Group1()); }))
        << "the last series did not become current";
    Command("Data_Replay");
    ASSERT_TRUE(WaitFor([] {
        const TraceTable::SlotEntry* e = TraceTable::Entry(1);
        return e && e->trace && TraceTable::CurrentSweep() && Shown1().size() > 10;
    }));
    const std::vector<float> samples = Shown1();
    double m = samples[0], M = samples[0], sum = 0;
    for (float s : samples) {
        m = std::min(m, double(s));
        M = std::max(M, double(s));
        sum += s;
    }
    const double mean = sum / double(samples.size());
    ASSERT_LT(m, M) << "the recorded sweep has no step";
    const double e = 0.05 * (M - m);
    const Range fullX = XRange();

    // "Sweep" and "Series" fit the range of the visible samples with 5 % margins; the series
    // of one sweep gives the same. "Sweep" (NUM /) is a button in view while the button bay
    // stays hidden, and the user's click on it scales.
    QWidget* scope = Window("Oscilloscope");
    ASSERT_NE(scope, nullptr);
    auto* sweepButton = scope->findChild<QAbstractButton*>("Oscilloscope_AutoSweep");
    auto* bay = scope->findChild<QWidget*>("Oscilloscope_Buttons");
    ASSERT_TRUE(sweepButton && bay);
    EXPECT_FALSE(bay->isVisible());
    EXPECT_TRUE(sweepButton->isVisible() && sweepButton->isEnabled());
    const auto fits = [&] {
        const Range r = YRange();
        const double tolerance = 1e-6 * (M - m);
        return std::fabs(r.lo - (m - e)) < tolerance && std::fabs(r.hi - (M + e)) < tolerance;
    };
    ASSERT_FALSE(fits()) << "the range fits the sweep before the click";
    QTest::mouseClick(sweepButton, Qt::LeftButton);
    EXPECT_TRUE(WaitFor(fits, 10000));
    ExpectRange(YRange(), m - e, M + e, "a click on Sweep");
    for (const char* key : {"Oscilloscope_AutoSweep", "Oscilloscope_AutoSeries"}) {
        Command(key);
        ExpectRange(YRange(), m - e, M + e, key);
    }
    // "Auto-Y-Center" puts the mean of the visible samples in the middle and keeps the span.
    const Range before = YRange();
    Command("Oscilloscope_YCenter");
    const double half = 0.5 * (before.hi - before.lo);
    ExpectRange(YRange(), mean - half, mean + half, "Auto-Y-Center");

    // Fixed Y, then fixed X, on and off keep the view.
    const Range centred = YRange();
    const struct {
        const char* key;
        const bool* on;
        Range (*range)();
        Range kept;
        const char* name;
    } fixed[] = {{"Osci_FixedY-scale", &v.fixedYScale, &YRange, centred, "fixed Y"},
                 {"Osci_FixedX-width", &v.fixedXWidth, &XRange, fullX, "fixed X"}};
    for (const auto& f : fixed)
        for (bool on : {true, false}) {
            const std::string what = std::string(f.name) + (on ? " on" : " off");
            Command(f.key);
            EXPECT_EQ(*f.on, on) << what;
            ExpectRange(f.range(), f.kept.lo, f.kept.hi, what.c_str());
        }

    // Reset X in fixed-X mode asks for the range; Cancel goes back to the automatic range.
    Command("Osci_FixedX-width");
    const double x0 = fullX.lo + 0.1 * (fullX.hi - fullX.lo), x1 = fullX.lo + 0.4 * (fullX.hi - fullX.lo);
    AnswerValues("X-coords (Cancel = auto):", {x0, x1});
    Command("Oscilloscope_ResetX");
    EXPECT_TRUE(v.fixedXWidth);
    ExpectRange(XRange(), x0, x1, "Reset X answered");
    AnswerValues("X-coords (Cancel = auto):", {}, false);
    Command("Oscilloscope_ResetX");
    EXPECT_FALSE(v.fixedXWidth);
    ExpectRange(XRange(), fullX.lo, fullX.hi, "Reset X cancelled");
}

// ---- the trace properties window

QCheckBox* CenterBox(TrProperties* w, int row)
{
    QWidget* cell = w->traceTable() ? w->traceTable()->cellWidget(row, 3) : nullptr;
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

void TracePropertiesOpenAndKeepAFlag()
{
    auto* w = qobject_cast<TrProperties*>(Window("TrProperties"));
    ASSERT_NE(w, nullptr) << "no Trace Properties window";
    for (const char* key : {"Osci_TraceProperties", "Oscilloscope_TrProp"}) {
        w->close();
        ASSERT_TRUE(WaitFor([w] { return !w->isVisible(); }));
        const ActionPtr a = ProgramStart::program()->actionOf(key);
        ASSERT_TRUE(a) << key;
        if (a->isCheckable() && a->isChecked())
            a->triggerIfEnabled();   // a toggle left on by the window's own close
        ASSERT_TRUE(a->triggerIfEnabled()) << key;
        EXPECT_TRUE(WaitFor([w] { return w->isVisible(); })) << key << " did not open Trace Properties";
    }
    // Slot 2 centred: its box in the table, then the window closed, which takes the table over.
    ASSERT_FALSE(TrProperties::center(1));
    QCheckBox* box = CenterBox(w, 2);
    ASSERT_NE(box, nullptr);
    box->click();
    ASSERT_TRUE(box->isChecked());
    w->close();
    EXPECT_TRUE(WaitFor([] { return TrProperties::center(1); }));
}

// ---- the Data menu's target operations

// The mean of the samples in the file of a trace between the fractions 0.1 and 0.9 of a segment
// of the "Test" sequence, read here from the documented layout (samples times data factor).
double StoredSegmentMean(const QString& path, TreeNode trace, int segment, QString& why)
{
    const Puls::TraceRec* r = Puls::trace(trace);
    TreeNode sequence = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
    TreeNode channel = sequence ? Tree::firstChild(sequence) : nullptr;
    if (!channel || segment > Tree::childCount(channel)) {
        why = "no segment";
        return NAN;
    }
    double before = 0;
    for (int k = 1; k < segment; ++k)
        before += static_cast<Stim::SegmentRec*>(Tree::childNode(channel, k))->duration;
    const double length = static_cast<Stim::SegmentRec*>(Tree::childNode(channel, segment))->duration;
    const int64_t start = std::llround(before / r->XInterval), count = std::llround(length / r->XInterval);
    const int64_t first = start + int64_t(double(count) * 0.1);
    const int64_t n = int64_t((0.9 - 0.1) * double(count));
    const int size = r->DataFormat == 0 ? 2 : r->DataFormat == 3 ? 8 : 4;
    // The samples of an open data file lie in the file the recording tree writes them to.
    QFileDevice* device = PulsTree::TraceFile(trace);
    QFile f(device && !device->fileName().isEmpty() ? device->fileName() : path);
    if (n <= 0 || !f.open(QIODevice::ReadOnly) || !f.seek(r->FileOffset + first * size)) {
        why = QString("window %1 + %2 of %3 points, file %4").arg(first).arg(n).arg(r->DataPoints).arg(f.size());
        return NAN;
    }
    const QByteArray bytes = f.read(n * size);
    if (bytes.size() != n * size) {
        why = QString("read %1 of %2 bytes at %3, file %4").arg(bytes.size()).arg(n * size).arg(r->FileOffset + first * size).arg(f.size());
        return NAN;
    }
    double sum = 0;
    for (int64_t k = 0; k < n; ++k) {
        const char* p = bytes.constData() + k * size;
        double x = 0;
        switch (r->DataFormat) {
        case 0: x = qFromLittleEndian<qint16>(p); break;
        case 1: x = qFromLittleEndian<qint32>(p); break;
        case 2: {
            const quint32 bits = qFromLittleEndian<quint32>(p);
            float f;
            std::memcpy(&f, &bits, 4);
            x = f;
            break;
        }
        default: {
            const quint64 bits = qFromLittleEndian<quint64>(p);
            std::memcpy(&x, &bits, 8);
            break;
        }
        }
        sum += x * r->DataFactor;
    }
    return sum / double(n);
}

// The text the Data menu shows for its "Export Format" submenu.
QString ExportFormatTitle()
{
    const ActionPtr exportItem = ProgramStart::program()->actionOf("Data_Export");
    QAction* item = exportItem ? exportItem->qAction() : nullptr;
    for (QWidget* w : item ? item->associatedWidgets() : QList<QWidget*>())
        if (auto* data = qobject_cast<QMenu*>(w))
            for (QAction* a : data->actions())
                if (a->menu() && a->text().startsWith(QLatin1String("Export Format")))
                    return a->text();
    return QString();
}

void DataMenuCommands(const QString& file)
{
    TreeNode group = Group1();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(Tree::childCount(group), 3);

    // "Export Target" with nothing marked says what is missing, and writes nothing.
    ASSERT_FALSE(Replay::AnyMarked());
    ProgramStart::program()->errorLog()->clear();
    Command("Data_ExportTarget", [] {
        return ProgramStart::program()->errorLog()->toPlainText().contains(QLatin1String("Export Target: nothing is marked"));
    });
    // The "Export Format" submenu's title shows the format chosen in it.
    const std::pair<const char*, const char*> formats[] = {
        {"ExportTarget_IgorPro", "Export Format: Igor Pro"}, {"ExportTarget_MatLab", "Export Format: MatLab"},
        {"ExportTarget_ASCII", "Export Format: ASCII"}};
    for (const auto& [key, title] : formats) {
        const ActionPtr a = ProgramStart::program()->actionOf(key);
        ASSERT_TRUE(a && a->triggerIfEnabled()) << key;
        EXPECT_TRUE(WaitFor([title = title] { return ExportFormatTitle() == QLatin1String(title); }))
            << key << ": " << ExportFormatTitle().toStdString();
    }

    // "Collapse Target": three one-sweep series become one series of three sweeps.
    MarkAll();
    Command("Data_CollapseTarget");
    ASSERT_EQ(Tree::childCount(group), 1);
    TreeNode series = Tree::firstChild(group);
    ASSERT_EQ(Tree::childCount(series), 3);
    for (int w = 1; w <= 3; ++w)
        EXPECT_EQ(Puls::sweep(Tree::childNode(series, w))->SweepCount, w);
    EXPECT_EQ(Puls::series(series)->Label[0], '*');

    // "Compress Target" by 2 (the dialog's own values): half the points, the channel's factor
    // doubled.
    TreeNode sequence = StimBndl::Sequence(Puls::sweep(Tree::firstChild(series))->StimCount);
    ASSERT_NE(sequence, nullptr);
    TreeNode firstTrace = Tree::firstChild(Tree::firstChild(series));
    TreeNode channel = Tree::childNode(sequence, Puls::trace(firstTrace)->TraceInt1);
    ASSERT_NE(channel, nullptr);
    const int32_t factor = Stim::chanRec(channel)->compressFactor;
    std::vector<int32_t> points;
    for (int w = 1; w <= 3; ++w)
        points.push_back(Puls::trace(Tree::firstChild(Tree::childNode(series, w)))->DataPoints);
    MarkAll();
    AnswerValues("Compress marked traces:", {2, 0});
    Command("Data_CompressTarget");
    for (int w = 1; w <= 3; ++w)
        EXPECT_EQ(Puls::trace(Tree::firstChild(Tree::childNode(series, w)))->DataPoints, points[size_t(w - 1)] / 2)
            << "sweep " << w;
    EXPECT_EQ(Stim::chanRec(channel)->compressFactor, std::max(factor, 1) * 2);

    // "Recompute Zero Offset" of slot 1 from segment 2, then from segment 1: each offset is the
    // mean of the stored samples, so the second was computed with the first one not subtracted.
    const bool leak = Settings::values().subtractLeak, zero = Settings::values().subtractZero;
    for (int segment : {2, 1}) {
        AnswerValues("Recompute zero offset of visible traces:", {1, 10, 90, double(segment)});
        Command("Data_RecomputeZeroOffset");
        for (int w = 1; w <= 3; ++w) {
            TreeNode t = Tree::firstChild(Tree::childNode(series, w));
            ASSERT_EQ(Puls::trace(t)->TraceSlot, 1);
            QString why;
            const double expected = StoredSegmentMean(file, t, segment, why);
            ASSERT_TRUE(std::isfinite(expected)) << "sweep " << w << ": " << why.toStdString();
            EXPECT_NEAR(Puls::trace(t)->ZeroOffset, expected, 1e-6 + 1e-4 * std::fabs(expected))
                << "segment " << segment << ", sweep " << w;
        }
        EXPECT_EQ(Settings::values().subtractLeak, leak);
        EXPECT_EQ(Settings::values().subtractZero, zero);
    }

    // The export commands of the Data menu write the data file as the user chooses it in the
    // file dialog; outside readers load what they wrote. "Print Target" says that nothing printed.
    struct Exported {
        const char* key;
        uint8_t kind;
        const char* name;
        const char* check;   // prints "ok <rows>" when the file holds what the tree has
    } exported[] = {
        {"Data_Export", 0, "all.asc",
         "import numpy\nd = numpy.genfromtxt(p, delimiter=',')\nprint('ok', d.shape[0])"},
        {"Data_ExportFullSweep", 2, "all.mat",
         "import scipy.io\nm = scipy.io.loadmat(p)\nprint('ok', sum(v.shape[0] for k, v in m.items() if k.startswith('Trace_')))"},
        {"Data_Export", 1, "all.itx",
         "import os, re, igor.binarywave as b\nn = 0\nd = os.path.splitext(p)[0] + '_Waves/'\n"
         "for l in open(p, 'rb').read().decode('latin-1').split('\\r\\n'):\n"
         " if l.startswith('X LoadWave'):\n"
         "  n += int(b.load(d + re.search(r'\"([^\"]*)\"', l).group(1))['wave']['wave_header']['npnts'])\n"
         "print('ok', n)"},
        {"Data_ExportTarget", 0, "marked.asc",
         "import numpy\nd = numpy.genfromtxt(p, delimiter=',')\nprint('ok', d.shape[0])"},
        {"Data_ExportFullTarget", 2, "marked.mat",
         "import scipy.io\nm = scipy.io.loadmat(p)\nprint('ok', sum(v.shape[0] for k, v in m.items() if k.startswith('Trace_')))"},
    };
    int64_t rows = 0;
    for (int w = 1; w <= 3; ++w)
        for (int k = 1; k <= Tree::childCount(Tree::childNode(series, w)); ++k)
            if (TraceTable::IsTraceShown(Tree::childNode(Tree::childNode(series, w), k)))
                rows += Puls::trace(Tree::childNode(Tree::childNode(series, w), k))->DataPoints;
    for (const Exported& c : exported) {
        MarkAll();
        Settings::values().exportTarget = c.kind;
        Settings::values().asciiHeaders = false;
        std::memcpy(Settings::values().asciiSeparator, ", ", 3);
        Settings::values().igorMode = 1;   // binary waves
        const QString path = QFileInfo(file).absolutePath() + "/" + c.name;
        AnswerFileDialog(path);
        ProgramStart::program()->errorLog()->clear();
        Command(c.key);
        // The menu item hands the export to the core as an event of its own.
        ASSERT_TRUE(WaitFor([path] { return QFile::exists(path) && !ExportUtil::state().busy; }, 60000))
            << c.key << ": " << ProgramStart::program()->errorLog()->toPlainText().toStdString() << " path "
            << Export::Path().toStdString();
        QProcess py;
        py.setProcessChannelMode(QProcess::MergedChannels);
        py.start("/usr/bin/python3", {"-c", QString("p = '%1'\n").arg(path) + c.check});
        py.waitForFinished(60000);
        const QString out = QString::fromLocal8Bit(py.readAll()).trimmed();
        // ASCII rows run over the longest trace of each sweep; MAT rows and Igor waves add up
        // every trace.
        if (c.kind != 0)
            EXPECT_EQ(out.toStdString(), QString("ok %1").arg(rows).toStdString()) << c.key;
        else
            EXPECT_TRUE(out.startsWith("ok ") && out.mid(3).toLongLong() > 0) << c.key << ": " << out.toStdString();
    }
    ProgramStart::program()->errorLog()->clear();
    Command("Data_PrintTarget");
    EXPECT_TRUE(WaitFor([] {
        return ProgramStart::program()->errorLog()->toPlainText().contains(QLatin1String("nothing was printed"));
    }, 5000)) << ProgramStart::program()->errorLog()->toPlainText().toStdString();

    // "Import", "from ASCII file": a text file of one number per point of the selected trace
    // becomes its samples in the data file, here the level of its second segment throughout.
    {
        TreeNode t = Tree::firstChild(Tree::firstChild(series));
        ASSERT_NE(t, nullptr);
        QString why;
        const double level = StoredSegmentMean(file, t, 2, why);
        ASSERT_TRUE(std::isfinite(level)) << why.toStdString();
        const double tolerance = 2 * std::fabs(Puls::trace(t)->DataFactor) + 1e-12;
        ASSERT_GT(std::fabs(StoredSegmentMean(file, t, 1, why) - level), tolerance) << "the segments do not differ";
        auto* tree = qobject_cast<TreeDlg*>(Window("TreeDlg"));
        ASSERT_NE(tree, nullptr);
        tree->selectNode(t);
        ASSERT_TRUE(WaitFor([t] { return PulsTree::CurrentTrace() == t && PulsTree::CurrentNode() == t; }));
        const QString text = QFileInfo(file).absolutePath() + "/level.txt";
        QFile out(text);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Text));
        for (int32_t k = 0; k < Puls::trace(t)->DataPoints; ++k)
            out.write(QByteArray::number(level, 'g', 9) + "\n");
        out.close();
        AnswerFileDialog(text);
        Command("Import_fromASCIIfile", [&] {
            QString ignored;
            return std::fabs(StoredSegmentMean(file, t, 1, ignored) - level) <= tolerance;
        });
    }

    // "Delete" at the root does what its question says: every group goes, the file stays.
    MarkAll();
    static bool asked;   // outlives the answerer
    asked = false;
    Answer("Really delete complete file?", "Yes", &asked);
    Command("Data_Delete");
    EXPECT_TRUE(asked);
    ASSERT_LE(Tree::childCount(PulsTree::Root()), 1);
    EXPECT_EQ(Tree::childCount(Group1()), 0);
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    EXPECT_TRUE(bundle->isOpen());
    EXPECT_TRUE(QFile::exists(bundle->filePath())) << bundle->filePath().toStdString();
}

}  // namespace

TEST(AcceptanceRun, DISABLED_ReplayCommandsOnRecordedSeries)
{
    const QString file = Env("QG_ACCEPT_DIR") + "/replay.dat";
    RunProgram([file] {
        StartWithoutHardwareToNewFile(file);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        DoneEvents done;
        gDone = &done;
        TracePropertiesOpenAndKeepAFlag();
        // Three series of one sweep each.
        StartTestSequence(1, "0.2");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 60000));
            ASSERT_TRUE(WaitFor([n] { return Group1() && Tree::childCount(Group1()) == n; })) << n << " series, found " << (Group1() ? Tree::childCount(Group1()) : -1);
            // A double click that comes while the program still finishes the last series
            // starts nothing; the user clicks again.
            // A series taken counts as soon as it runs or has been stored: on a loaded machine a
            // short one can end between two looks at the state, and a second click then would
            // record a series too many.
            const auto taken = [n] { return PState::Acquiring() || (Group1() && Tree::childCount(Group1()) > n); };
            for (int tries = 0; n < 3 && tries < 5 && !taken(); ++tries) {
                WaitFor([] { return TakesClicks(SequenceList()); });
                Answer("Acquire demo data?", "Yes");
                DoubleClickSequence(QStringLiteral("Test"));
                WaitFor(taken, 10000);
            }
            ASSERT_TRUE(n == 3 || PState::Acquiring() || Tree::childCount(Group1()) > n)
                << "series " << n + 1 << " did not start";
        }
        if (!::testing::Test::HasFatalFailure())
            OscilloscopeCommands();
        if (!::testing::Test::HasFatalFailure())
            DataMenuCommands(file);
        gDone = nullptr;
    });
}

// The second start on the same home folder: the flag changed in the window came back.
TEST(AcceptanceRun, DISABLED_TracePropertiesAfterRestart)
{
    RunWithoutHardwareWhenAsked();
    RunProgram([] {
        AnswerDataFileQuestion(&GetFile::GetFile_Quit);
        ASSERT_NO_FATAL_FAILURE(GoOnWithoutHardware());
        EXPECT_TRUE(WaitFor([] { return TrProperties::center(1); }, 5000)) << "slot 2's centring was not kept";
        EXPECT_FALSE(TrProperties::center(2));
        EXPECT_EQ(TrProperties::prop(0), 3);  // shown with vectors, no subtraction nobody chose
    });
}

TEST(Acceptance, ReplayAndOscilloscopeCommandsOnRecordedSeries)
{
    ChildLife life("QG_ACCEPT_DIR");
    ASSERT_NO_FATAL_FAILURE(life.Run("AcceptanceRun.DISABLED_ReplayCommandsOnRecordedSeries", 200000));
    ASSERT_EQ(life.child.exitCode, 0) << life.child.output.toStdString();
    const Child restart = RunChild("AcceptanceRun.DISABLED_TracePropertiesAfterRestart", life.home.path(), life.extra, 60000);
    EXPECT_EQ(restart.exitCode, 0) << restart.output.toStdString();
}
