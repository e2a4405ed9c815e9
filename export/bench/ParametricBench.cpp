// The ASCII table of a parametric curve ("Trace" against "Stimulus" over a ramp) of 200 stored
// sweeps of 10,000 points each, written by the online-analysis export into an export file.
// Reported per run: seconds and megabytes written; at the end the minimum, median and maximum
// of the runs and the peak memory of the process (VmHWM) before and after the runs. Fails
// (exit 1) when the export fails or its table has another number of rows than the traces have
// points (the rows run to the longest trace; the 8,000 ramp points fill the first of them).
#include "acquisition/tests/AnalysisKit.h"

#include "export/ExportUtil.h"
#include "export/OnlineExport.h"
#include "export/ParametricPlot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

constexpr int kSweeps = 200;
constexpr int kPoints = 10000;

// Peak resident memory of the process in kB.
long PeakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

class Bench : public AnalysisTest::AnalysisFixture {
public:
    void TestBody() override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    for (int k = 1; k < argc; ++k)
        if (std::sscanf(argv[k], "--runs=%d", &runs) == 1)
            runs = std::max(runs, 1);
    Bench b;
    b.SetUp();
    Settings::Values& v = Settings::values();
    v.maxSamplePoints = 500000;
    v.onlineSweeps = kSweeps + 24;
    v.onlineMaxSwp = kSweeps;
    v.exportOnline = 1;
    v.exportTarget = 0;
    v.asciiHeaders = false;
    // Segments of 1,000, 8,000 and 1,000 points, the middle one a ramp: 8,000 points per curve.
    for (int k = 1; k <= 3; ++k)
        Stim::segRec(Tree::childNode(b.ch, k))->duration = (k == 2 ? 8000 : 1000) * b.interval();
    Stim::segRec(Tree::childNode(b.ch, 2))->segClass = Stim::Ramp;
    std::vector<float> samples(kPoints);
    for (int i = 0; i < kPoints; ++i)
        samples[size_t(i)] = float(1e-3 * (i % 2001) - 1.0);
    Puls::TraceRec* t = Puls::trace(b.trace);
    t->SampleBuffer = samples.data();
    t->LoadedPoints = t->DataPoints = kPoints;
    b.function(25);
    b.function(39);
    Onl::MethodGraph& m = Onl::methodRec(b.method)->graphs[0];
    m.enabled = true;
    m.overlay = false;
    m.entries[0].active = true;
    m.entries[0].xFunction = 1;
    m.entries[0].yFunction = 2;
    m.x.autoRange = m.y.autoRange = false;
    for (int n = 1; n <= kSweeps; ++n) {
        Puls::sweep(b.sweep)->SweepCount = n;
        AnalysisStore::AnalyseSweepFinal(b.sweep, n == 1, false);
    }
    bool failed = AnalysisStore::Graph(0).max != kSweeps - 1;
    if (failed)
        std::fprintf(stderr, "parametric bench: %d stored sweeps\n", AnalysisStore::Graph(0).max + 1);
    QTemporaryDir dir;
    const long before = PeakKb();
    std::vector<double> seconds;
    double mb = 0;
    for (int r = 0; r < runs && !failed; ++r) {
        ExportUtil::State& s = ExportUtil::state();
        const QString path = dir.filePath("table.asc");
        s.path = path.toLocal8Bit();
        s.baseName = "table";
        s.ok = true;
        if (!ExportUtil::OpenFile()) {
            failed = true;
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool ok = OnlineExport::ExportAnalysis(b.series, 1) && ExportUtil::CloseFile(true);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        QFile f(path);
        mb = double(f.size()) / 1e6;
        int64_t rows = 0;
        if (f.open(QIODevice::ReadOnly))
            rows = f.readAll().count('\n');
        if (!ok || rows != kPoints) {
            std::fprintf(stderr, "parametric bench: export %s, %lld rows\n", ok ? "written" : "failed",
                         static_cast<long long>(rows));
            failed = true;
        }
        QFile::remove(path);
        std::printf("run %d: %.3f s, %.1f MB\n", r + 1, seconds.back(), mb);
    }
    const long after = PeakKb();
    Puls::trace(b.trace)->SampleBuffer = nullptr;
    b.TearDown();
    if (!seconds.empty()) {
        std::sort(seconds.begin(), seconds.end());
        std::printf("parametric ASCII table, %d sweeps x %d points, %.1f MB: min %.3f s, median %.3f s, max %.3f s\n",
                    kSweeps, kPoints, mb, seconds.front(), seconds[seconds.size() / 2], seconds.back());
        std::printf("peak memory: %.1f MB before the export, %.1f MB after\n", before / 1024.0, after / 1024.0);
    }
    if (failed) {
        std::fprintf(stderr, "parametric bench failed\n");
        return 1;
    }
    return 0;
}
