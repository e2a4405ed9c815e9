// A long continuous sweep in the running program on the simulated board: 15 s (or the
// QG_CONT_SECONDS asked for) at 10 kHz on four channels, written while it comes in and shown page by page in the oscilloscope.
// The program lives in a child process of this test (once per process); the test reopens the
// file afterwards and checks every sample against the stimulus looped back by the board.
#include "program/ProgramStart.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/RecordingRunKit.h"
#include "program/tests/StimSetupKit.h"
#include "program/Quellograph.h"

#include "acquisition/AcqControl.h"
#include "acquisition/Boards.h"
#include "app/Action.h"
#include "app/PState.h"
#include "app/WinMain.h"
#include "display/GetFile.h"
#include "display/TraceCache.h"
#include "graphics/VectorItem.h"
#include "settings/Settings.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <algorithm>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QCheckBox>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {

using namespace ProgramRunKit;
using namespace RecordingRunKit;

constexpr int kChannels = 4;
constexpr double kContinuousRunInterval = 1e-4;    // 10 kHz
constexpr double kPage = 5.0;         // the oscilloscope's fixed X width
// The sweep runs 15 s (three pages) unless QG_CONT_SECONDS asks for more, a whole number of
// pages; a run by hand sets 60 for the minute the recording was first checked with.
double SweepSeconds()
{
    const double asked = qEnvironmentVariableIntValue("QG_CONT_SECONDS");
    return asked >= 2 * kPage ? std::floor(asked / kPage) * kPage : 3 * kPage;
}
const double kSweep = SweepSeconds();
const int64_t kPoints = std::llround(kSweep / kContinuousRunInterval);

// Channel k steps between 0 and (k + 1) x 0.2 V in segments of (k + 3) x 0.5 s for about
// three quarters of the sweep: every page shows steps, and the channels can be told apart. A
// Continuous segment at its own level records the rest; the stimulus template holds only the steps.
const double kStepsUntil = 0.75 * kSweep;
double Level(int k) { return 0.2 * (k + 1); }
double SegmentSeconds(int k) { return 0.5 * (k + 3); }
int Steps(int k) { return int(std::floor(kStepsUntil / SegmentSeconds(k) + 1e-9)); }
// The level looped back at point i of channel k.
double ContinuousRunExpected(int k, int64_t i)
{
    const int64_t perSegment = std::llround(SegmentSeconds(k) / kContinuousRunInterval);
    const int64_t step = std::min<int64_t>(i / perSegment, Steps(k));
    return step % 2 == 1 ? Level(k) : 0.0;
}




void ContinuousRunReport(const QString& key, const QString& value) { AppendReport(Env("QG_CONT_DIR"), key, value); }


// The "Test" sequence as one long sweep on four channels, DA k looped back to AD k.
void MakeLongSequence(TreeNode seq)
{
    auto* q = static_cast<Stim::SequenceRec*>(seq);
    q->sweeps = 1;
    q->sweepInterval = 0;
    q->sampleInterval = kContinuousRunInterval;
    q->contAcqOff = false;
    StimPool* pool = StimPool::current.data();
    while (Tree::childCount(seq) < kChannels)
        pool->newChannel(seq);
    // The first channel keeps its amplifier output and input; the others take DA and AD
    // channels of their own, so that each input reads back its own output.
    const auto* first = static_cast<const Stim::ChannelRec*>(Tree::childNode(seq, 1));
    std::set<int> used = {first->daChannel, first->adChannel};
    int next = 0;
    for (int k = 0; k < kChannels; ++k) {
        TreeNode ch = Tree::childNode(seq, k + 1);
        auto* c = static_cast<Stim::ChannelRec*>(ch);
        if (k > 0) {
            while (used.count(next))
                ++next;
            used.insert(next);
            c->daChannel = int16_t(next);
            c->daMode = Stim::AnalogOutput;
            StimSetupKit::RecordInput(ch, next);
        }
        c->write = true;
        c->separateTiming = true;
        const int steps = Steps(k);
        while (Tree::childCount(ch) < steps + 1)
            pool->newSegment(ch);
        for (int i = 1; i <= Tree::childCount(ch); ++i) {
            const bool last = i > steps;
            StimSetupKit::PlainSegment(Tree::childNode(ch, i), last ? Stim::Continuous : Stim::Constant,
                                       i % 2 == 0 ? Level(k) : 0.0,
                                       last ? kSweep - steps * SegmentSeconds(k) : SegmentSeconds(k));
        }
    }
}

void Screenshot(const QString& name)
{
    if (QWidget* w = Window("Oscilloscope"); w && w->isVisible())
        w->grab().save(Env("QG_CONT_DIR") + "/" + name + ".png");
}

// The X start of what display slot 0 (trace 1) shows.
double ShownPageStart()
{
    VectorItem* v = TraceCache::Vector(0);
    if (!v)
        return -1;
    QMutexLocker lock(&v->pathMutex);
    return v->count > 0 ? v->xStart : -1;
}

}  // namespace

// The child: first start on the simulated board, a new file, the long sweep from the
// Control window with pages of 5 s; pages shown and screenshots go to the report.
TEST(ContinuousRun, DISABLED_LongSweepInTheProgram)
{
    const QString file = Env("QG_CONT_DIR") + "/long.dat";
    RunProgram([file] {
        [&] {
            ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
            auto* startup = qobject_cast<Startup*>(Window("Startup"));
            ASSERT_NE(startup, nullptr);
            if (!startup->virtualBox->isChecked())
                QTest::mouseClick(startup->virtualBox, Qt::LeftButton);
            AnswerDataFileQuestion(&GetFile::GetFile_Create);
            AnswerFileDialog(file);
            QTest::mouseClick(startup->continueButton, Qt::LeftButton);
            ASSERT_TRUE(WaitFor([] { return Shown("Control"); }));
            // The user opens the oscilloscope from the Windows menu when it is not up yet.
            ASSERT_NO_FATAL_FAILURE(ShowTheOscilloscope());
            auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
            ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
            ContinuousRunReport("file", bundle->filePath());

            TreeNode seq = StimPool::current ? StimPool::current->rootChild(1) : nullptr;
            ASSERT_NE(seq, nullptr);
            MakeLongSequence(seq);
            Settings::Values& v = Settings::values();
            v.fixedXWidth = true;
            v.fixedXmin = 0;
            v.fixedXmax = kPage;

            Answer("Acquire demo data?", "Yes");
            ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(0));
            ASSERT_TRUE(WaitFor([] { return PState::Acquiring(); })) << "the series did not start";

            // Every page the oscilloscope shows, in order; screenshots early in the second
            // page and late in the last.
            const int lastPage = int(kSweep / kPage);
            std::vector<double> pages;
            std::set<QString> shots;
            bool continuous = false;
            QElapsedTimer clock;
            clock.start();
            WaitFor(
                [&] {
                    const double x = ShownPageStart();
                    if (x >= 0 && (pages.empty() || pages.back() != x))
                        pages.push_back(x);
                    continuous = continuous || AcqControl::Continuous();
                    // The screenshot `name`, taken once `fill` of the page in view is drawn.
                    const auto shootOnce = [&](const QString& name, double fill) {
                        if (shots.count(name))
                            return;
                        VectorItem* vi = TraceCache::Vector(0);
                        QMutexLocker lock(&vi->pathMutex);
                        if (vi->count > int(fill * kPage / kContinuousRunInterval)) {
                            lock.unlock();
                            Screenshot("continuous-" + name);
                            shots.insert(name);
                        }
                    };
                    const int n = int(pages.size());
                    if (n == 2)
                        shootOnce("early", 0.3);
                    if (n == lastPage)
                        shootOnce("late", 0.8);
                    return !PState::Acquiring() && !PState::Executing();
                },
                int(kSweep * 1000 * 3));
            QStringList starts;
            for (double x : pages)
                starts << QString::number(x, 'g', 10);
            ContinuousRunReport("continuous", continuous ? "1" : "0");
            ContinuousRunReport("pages", starts.join(' '));
            ContinuousRunReport("screenshots", QString::number(shots.size()));
            ContinuousRunReport("seconds", QString::number(clock.elapsed() / 1000.0));
            ContinuousRunReport("done", PState::Acquiring() ? "0" : "1");
            // The DA codes per unit of each channel's level the stimulus was played with: the
            // board's scale, times the amplifier's stimulus scale on its stimulus DA.
            QStringList scales;
            for (int k = 0; k < kChannels; ++k)
                scales << QString::number(static_cast<Stim::ChannelRec*>(Tree::childNode(seq, k + 1))->daScale, 'g', 17);
            ContinuousRunReport("daScales", scales.join(' '));
        }();
    });
}

// A sample of the trace at point k: the file's 16-bit samples, contiguous or in chunks of
// InterleaveSize bytes whose starts lie InterleaveSkip bytes apart.
int16_t SampleAt(const QByteArray& file, const Puls::TraceRec* r, int64_t k, bool& inside)
{
    int64_t at = 2 * k;
    if (r->InterleaveSize > 0 && r->InterleaveSkip > 0)
        at = at % r->InterleaveSize + (at / r->InterleaveSize) * r->InterleaveSkip;
    at += r->FileOffset;
    inside = at >= 0 && at + 2 <= file.size();
    return inside ? qFromLittleEndian<qint16>(file.constData() + at) : 0;
}

TEST(ContinuousRun, LongSweepOfFourChannelsIsShownPageByPageAndReopensWithAllSamples)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    const QString keep = Env("QG_CONT_KEEP");   // a folder to keep the screenshots in
    QProcessEnvironment extra;
    extra.insert("QG_CONT_DIR", keep.isEmpty() ? dir.path() : keep);
    const Child run = RunChild("ContinuousRun.DISABLED_LongSweepInTheProgram", home.path(), extra, int(kSweep * 1000 * 4));
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const std::map<QString, QString> report = ReadReport(keep.isEmpty() ? dir.path() : keep);
    auto value = [&report](const char* key) {
        auto it = report.find(key);
        return it == report.end() ? QString() : it->second;
    };
    std::printf("long sweep: %s s; pages shown from: %s\n", value("seconds").toLocal8Bit().constData(),
                value("pages").toLocal8Bit().constData());
    EXPECT_EQ(value("continuous"), "1");
    EXPECT_EQ(value("done"), "1");
    EXPECT_EQ(value("screenshots"), "2");

    // Page by page: pages start at multiples of the page width, one after the other, from the
    // first to the last; from the second on the line begins at the previous page's last point.
    const QStringList starts = value("pages").split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(starts.size(), int(kSweep / kPage)) << value("pages").toStdString();
    for (int i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i].toDouble(), i * kPage - (i > 0 ? kContinuousRunInterval : 0), 1e-6) << "page " << i + 1;

    // Reopened: every channel's trace holds the whole sweep, each sample the looped-back stimulus.
    const QString path = value("file");
    ASSERT_FALSE(path.isEmpty());
    const QStringList scales = value("daScales").split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(scales.size(), kChannels);
    Bundle b(nullptr);
    ASSERT_TRUE(b.loadReview(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    TreeNode root = b.pulsTree() ? b.pulsTree()->rootNode() : nullptr;
    ASSERT_TRUE(root && Tree::childCount(root) == 1);
    TreeNode series = Tree::lastChild(Tree::childNode(root, 1));
    ASSERT_TRUE(series && Tree::childCount(series) == 1);
    TreeNode sweep = Tree::childNode(series, 1);
    ASSERT_EQ(Tree::childCount(sweep), kChannels);
    for (int k = 0; k < kChannels; ++k) {
        SCOPED_TRACE(k);
        const double daScale = scales[k].toDouble();
        ASSERT_GT(daScale, 0);
        const Puls::TraceRec* r = Puls::trace(Tree::childNode(sweep, k + 1));
        ASSERT_EQ(r->DataPoints, kPoints);
        ASSERT_EQ(r->DataFormat, 0);
        int64_t off = 0, outside = 0;
        for (int64_t i = 0; i < kPoints; ++i) {
            bool inside = false;
            const int16_t s = SampleAt(bytes, r, i, inside);
            const double expected = ContinuousRunExpected(k, i) * daScale;
            outside += inside ? 0 : 1;
            if (std::fabs(s - expected) > 1.0 && off < 3)
                std::printf("trace %d point %lld: %d, expected %g\n", k, (long long)i, s, expected);
            off += std::fabs(s - expected) > 1.0 ? 1 : 0;
        }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(off, 0) << "samples further than one DA step from the stimulus";
    }
    b.close();
}
