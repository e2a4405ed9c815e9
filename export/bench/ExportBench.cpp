// ASCII, MAT and Igor text export (text waves and binary waves) of one series of 10 sweeps x 2 traces x 500,000 points from a data file,
// each timed against a plain sequential write of the same number of bytes in the same run
// (64 KiB blocks to a file in the same folder). Reported per run: seconds, bytes per second
// and the ratio to the plain write; at the end the minimum, median and maximum of the runs.
// Fails (exit 1) when an export fails, its file has another size than the format gives, or the
// median export is slower than its limit in times the median plain write (see below). Files go to the system temp folder and are
// removed after each run; results go there too unless --benchmark_out is given.
#include <benchmark/benchmark.h>

#include "cmake/BenchRun.h"

#include "acquisition/TraceTable.h"
#include "app/PState.h"
#include "base/ArrayPrims.h"
#include "base/DateTime.h"
#include "display/OsciWindow.h"
#include "display/Replay.h"
#include "export/Export.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/TreeWalk.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSweeps = 10;
constexpr int kTraces = 2;
constexpr int kPoints = 500000;
constexpr double kDx = 2e-5;
// The failure thresholds, on the medians of the runs. The plain write goes to the page cache
// at memory speed; a MAT-file is the samples as doubles with a few header bytes and stays
// within 20 times that. An ASCII line spends most of its time turning numbers into text (four
// numbers in 81 bytes): about 20 times the plain write on a quiet machine; 30 times fails, as
// the C library's formatting did (about 45 times).
constexpr double kMaxAsciiRatio = 30;
constexpr double kMaxMatRatio = 20;

bool gFailed = false;
QString gChosen;
// (kind, "export"/"plain") -> seconds of each run
std::map<std::pair<int, std::string>, std::vector<double>> gSeconds;
std::map<int, int64_t> gBytes;

void Fail(const char* what)
{
    std::fprintf(stderr, "export bench: %s\n", what);
    gFailed = true;
}

struct DataFile {
    DataFile()
    {
        Settings::InitModule();
        Settings::Values& v = Settings::values();
        v.maxSamplePoints = 2 * kPoints;
        v.maxFileBytes = int64_t(1) << 40;
        v.autoYScaling = v.fixedYScale = v.fixedXWidth = false;
        v.overlayAll = v.overlaySweeps = false;
        v.overlayTraces = true;
        v.startTime = 0;
        v.endTime = 1;
        v.exportSweep = true;
        v.exportOnline = 0;
        v.exportStimulus = false;
        v.exportTime = 0;
        std::memcpy(v.asciiSeparator, ", \0\0", 4);
        v.asciiHeaders = true;
        v.notebookStore = false;
        std::memset(v.username, 0, sizeof v.username);
        state.reset(new PState(nullptr, QByteArray("ExportBench")));
        TraceTable::ResetModule();
        TraceTable::links() = TraceTable::Links();
        TraceTable::links().seriesXRange = &OsciWindow::DisplayXRange;
        TraceTable::links().traceProps = [](int32_t) -> uint16_t { return 0x1; };
        OsciWindow::InstallDefaultProcs();
        OsciWindow::procs().seriesDuration = [](TreeNode) { return kPoints * kDx; };
        OsciWindow::SetXScaleFactor(1);
        Replay::Reset();
        Replay::links() = Replay::Links();
        Replay::links().selectFile = [](char* path, int32_t size, const char*, const char*) {
            std::snprintf(path, size_t(size), "%s", gChosen.toLocal8Bit().constData());
            return true;
        };
        TreeWalk::SetStateProcs({});
        Replay::InstallLinks();
        Export::Reset();
        bundle.reset(new Bundle(nullptr));
        if (!bundle->createFile(dir.filePath("bench.dat"))) {
            Fail("the data file cannot be created");
            return;
        }
        series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
        std::vector<float> buffer(kPoints);
        for (int w = 0; w < kSweeps; ++w) {
            TreeNode sw = PulsTree::NewSweep(series, 0);
            Puls::sweep(sw)->SweepCount = w + 1;
            for (int k = 1; k <= kTraces; ++k) {
                TreeNode t = PulsTree::NewTrace(sw, 0);
                Puls::TraceRec* r = Puls::trace(t);
                r->DataFormat = 2;
                r->DataFactor = r->ScaleFactor = 1.0;
                r->TraceSlot = k;
                r->XInterval = kDx;
                r->YRange = 10.0;
                std::snprintf(r->Label, sizeof r->Label, "%s", k == 1 ? "Imon" : "Vmon");
                std::memcpy(r->XUnit, "s", 2);
                std::memcpy(r->YUnit, k == 1 ? "A" : "V", 2);
                for (int i = 0; i < kPoints; ++i)
                    buffer[size_t(i)] = float(1e-3 * ((i * 7 + w * 13 + k) % 2001) - 1.0);
                r->SampleBuffer = buffer.data();
                r->BufferBytes = kPoints * 4;
                r->LoadedPoints = kPoints;
                r->DataPoints = kPoints;
                if (!PulsTree::StoreTrace(t, false))
                    Fail("a trace cannot be stored");
                r->SampleBuffer = nullptr;
                r->BufferBytes = 0;
                r->LoadedPoints = 0;
            }
        }
        bundle->pulsTree()->keepCurrent(series);
    }
    ~DataFile()
    {
        Export::Reset();
        TraceTable::links() = TraceTable::Links();
        TraceTable::ResetModule();
        Replay::links() = Replay::Links();
        bundle.reset();
        state.reset();
    }
    QTemporaryDir dir;
    std::unique_ptr<PState> state;
    std::unique_ptr<Bundle> bundle;
    TreeNode series = nullptr;
};

DataFile* gFile = nullptr;

// The sizes the formats give. ASCII: the series line, then per sweep its block line (name,
// time of day and time text), the title line, one line per sample (the row number in 7, two
// cells of 16 with their separators per trace, CR LF) and an empty line. MAT: the 128-byte
// header, then per trace a matrix of 2 columns of doubles named Trace_1_1_w_k.
int64_t AsciiBytes()
{
    const int64_t dataLine = 7 + kTraces * 2 * (2 + 16) + 2;
    const int64_t titles = 7 + kTraces * 2 * (2 + 16) + 2;
    int64_t bytes = int64_t(std::strlen("Series_1_1\r\n"));
    for (int w = 1; w <= kSweeps; ++w) {
        char time[40] = {};
        DateTime::TimeText(DateTime::TimeOfDay(Puls::sweep(Tree::childNode(gFile->series, w))->Time), time, 39, true);
        const int64_t blockLine = int64_t(std::strlen("Sweep_1_1_")) + (w < 10 ? 1 : 2) + 2 + 16 + 2
                                  + int64_t(std::strlen(time)) + 2;
        bytes += blockLine + titles + int64_t(kPoints) * dataLine + 2;
    }
    return bytes;
}

int64_t MatBytes()
{
    int64_t bytes = 128;
    for (int w = 1; w <= kSweeps; ++w) {
        const int name = w < 10 ? 13 : 14;
        const int padded = (name + 7) / 8 * 8;
        bytes += kTraces * (8 + 16 + 16 + 8 + padded + 8 + int64_t(kPoints) * 2 * 8);
    }
    return bytes;
}

double PlainWrite(const QString& path, int64_t bytes)
{
    std::vector<char> block(1 << 16, 'x');
    const auto start = std::chrono::steady_clock::now();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        Fail("the plain file cannot be opened");
        return 0;
    }
    for (int64_t left = bytes; left > 0;) {
        const qint64 n = qint64(std::min<int64_t>(left, int64_t(block.size())));
        if (f.write(block.data(), n) != n) {
            Fail("the plain write failed");
            break;
        }
        left -= n;
    }
    f.close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QFile::remove(path);
    return seconds;
}

// Kinds of this benchmark: the export targets 0 ASCII and 2 MAT, and the Igor text export with
// its samples as text waves or as binary waves beside the text file.
constexpr int kIgorText = 11, kIgorBinary = 12;

const char* KindName(int kind)
{
    switch (kind) {
    case 0: return "ASCII";
    case 2: return "MAT";
    case kIgorText: return "Igor text waves";
    default: return "Igor binary waves";
    }
}

// The bytes of an Igor export: the text file and every binary wave in its waves folder.
int64_t IgorBytes(const QString& path)
{
    int64_t bytes = QFileInfo(path).size();
    QDir waves(QFileInfo(path).absolutePath() + "/" + QFileInfo(path).completeBaseName() + "_Waves");
    for (const QFileInfo& f : waves.entryInfoList(QDir::Files))
        bytes += f.size();
    return bytes;
}

void BM_Export(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const bool igor = kind == kIgorText || kind == kIgorBinary;
    for (auto _ : state) {
        state.PauseTiming();
        Settings::values().exportTarget = uint8_t(igor ? 1 : kind);
        Settings::values().igorMode = kind == kIgorText ? 2 : 1;
        Settings::values().igorGraph = false;
        Settings::values().igorLayout = false;
        const QString path = gFile->dir.filePath(kind == 0 ? "series.asc" : kind == 2 ? "series.mat" : "series.itx");
        gChosen = path;
        Export::SetPath(QString());
        gFile->bundle->pulsTree()->keepCurrent(gFile->series);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = Export::StartExport();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const int64_t bytes = igor ? IgorBytes(path) : QFileInfo(path).size();
        // Igor: at least a line of 16 characters and CR LF per text sample, 4 bytes per binary one.
        const int64_t samples = int64_t(kSweeps) * kTraces * kPoints;
        const int64_t expected = kind == 0 ? AsciiBytes() : kind == 2 ? MatBytes() : bytes;
        QFile::remove(path);
        QDir(gFile->dir.filePath("series_Waves")).removeRecursively();
        if (!ok)
            Fail((std::string("the ") + KindName(kind) + " export failed").c_str());
        if (igor && bytes < samples * (kind == kIgorText ? 18 : 4)) {
            std::fprintf(stderr, "%s: %lld bytes written, fewer than the samples need\n", KindName(kind),
                         static_cast<long long>(bytes));
            gFailed = true;
        }
        if (bytes != expected) {
            std::fprintf(stderr, "kind %d: %lld bytes written, %lld expected\n", kind, static_cast<long long>(bytes),
                         static_cast<long long>(expected));
            gFailed = true;
        }
        const double plain = PlainWrite(gFile->dir.filePath("plain.bin"), bytes);
        const double ratio = plain > 0 ? seconds / plain : 0;
        gSeconds[{kind, "export"}].push_back(seconds);
        gSeconds[{kind, "plain"}].push_back(plain);
        gBytes[kind] = bytes;
        state.counters["MB"] = double(bytes) / 1e6;
        state.counters["MB_per_s"] = seconds > 0 ? double(bytes) / seconds / 1e6 : 0;
        state.counters["plain_MB_per_s"] = plain > 0 ? double(bytes) / plain / 1e6 : 0;
        state.counters["vs_plain_write"] = ratio;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Export)->ArgName("kind")->Arg(0)->Arg(2)->Arg(kIgorText)->Arg(kIgorBinary)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> s)
{
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
}

void Summary()
{
    for (int kind : {kIgorText, kIgorBinary}) {
        std::vector<double> e = gSeconds[{kind, "export"}];
        if (e.empty())
            continue;
        std::sort(e.begin(), e.end());
        const double mb = double(gBytes[kind]) / 1e6;
        std::printf("%s export %8.1f MB: min %.3f s (%.1f MB/s), median %.3f s (%.1f MB/s), max %.3f s (%.1f MB/s)\n",
                    KindName(kind), mb, e.front(), mb / e.front(), e[e.size() / 2], mb / e[e.size() / 2], e.back(),
                    mb / e.back());
    }
    for (int kind : {0, 2}) {
        const double exportSeconds = Median(gSeconds[{kind, "export"}]);
        const double plainSeconds = Median(gSeconds[{kind, "plain"}]);
        const double limit = kind == 0 ? kMaxAsciiRatio : kMaxMatRatio;
        const double ratio = plainSeconds > 0 ? exportSeconds / plainSeconds : 0;
        std::printf("%s export: median %.1f times the plain write (limit %.0f)\n", kind == 0 ? "ASCII" : "MAT", ratio,
                    limit);
        if (ratio > limit) {
            std::fprintf(stderr, "%s export slower than %.0f times the plain write\n", kind == 0 ? "ASCII" : "MAT",
                         limit);
            gFailed = true;
        }
        for (const char* what : {"export", "plain"}) {
            std::vector<double> s = gSeconds[{kind, what}];
            if (s.empty())
                continue;
            std::sort(s.begin(), s.end());
            const double mb = double(gBytes[kind]) / 1e6;
            std::printf("%s %-6s %8.1f MB: min %.3f s (%.1f MB/s), median %.3f s (%.1f MB/s), max %.3f s (%.1f MB/s)\n",
                        kind == 0 ? "ASCII" : "MAT  ", what, mb, s.front(), mb / s.front(), s[s.size() / 2],
                        mb / s[s.size() / 2], s.back(), mb / s.back());
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ScratchBufferAlloc(1 << 24);
    {
        DataFile file;
        gFile = &file;
        if (!gFailed)
            RunBenchmarksWithTempOut(argc, argv, "export-bench.json");
        gFile = nullptr;
    }
    ScratchBufferFree();
    Summary();
    if (gFailed) {
        std::fprintf(stderr, "export bench failed\n");
        return 1;
    }
    return 0;
}
