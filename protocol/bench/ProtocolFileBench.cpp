// Loading and saving a protocol pool of 10,000 step lines, against copying the same file
// line by line through a text stream (the least any reader and writer must do).
// Exits non-zero when a load or a save takes a second or more.
#include "app/ActionPool.h"
#include "protocol/ProtEditor.h"
#include "protocol/bench/PoolFileKit.h"
#include "settings/Settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Runs three Google Benchmark cases over one generated pool file, which main writes before any of
// them starts. The load and save cases share one lazily built editor and record their slowest
// single pass in globals. After the run, main turns those two maxima into the exit code and
// removes the temporary files.
const QString kPool = QDir::tempPath() + QStringLiteral("/qg_protocol_bench_pool.pro");
const QString kSaved = QDir::tempPath() + QStringLiteral("/qg_protocol_bench_saved.pro");
const QString kCopy = QDir::tempPath() + QStringLiteral("/qg_protocol_bench_copy.pro");
constexpr int kLines = 10000;

// At 50 lines per protocol, the 10,000 lines make 200 protocols.
void WritePool() { WritePoolFile(kPool, kLines, 50, "Series: \"IV\""); }

struct Session {
  ActionPool pool;
  // Declared after the pool it points to, so it is destroyed first.
  std::unique_ptr<ProtEditor> editor{new ProtEditor(&pool)};
};

// Built on first use, which must come after main has created the QApplication.
Session& session() {
  static Session s;
  return s;
}

double gSlowestLoad = 0, gSlowestSave = 0;

void BM_CopyLines(benchmark::State& state) {
  for (auto _ : state) {
    QFile in(kPool), out(kCopy);
    in.open(QIODevice::ReadOnly | QIODevice::Text);
    out.open(QIODevice::WriteOnly | QIODevice::Text);
    // The streams are destroyed before the files, so buffered text is flushed while the output is
    // still open.
    QTextStream r(&in), w(&out);
    r.setCodec("UTF-8");
    w.setCodec("UTF-8");
    QString line;
    while (r.readLineInto(&line)) w << line.trimmed() << '\n';
  }
}

void BM_LoadPool(benchmark::State& state) {
  ProtEditor* editor = session().editor.get();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!editor->readProtocolFile(kPool, false)) state.SkipWithError("load failed");
    // Keeps the worst single pass, which the benchmark's mean would hide.
    gSlowestLoad = std::max(gSlowestLoad, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_SavePool(benchmark::State& state) {
  ProtEditor* editor = session().editor.get();
  editor->readProtocolFile(kPool, false);
  // Sends the save to its own file, leaving the pool that the other cases read untouched.
  Settings::SetPath(Settings::PathKey::ProtPool, kSaved);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!editor->saveProtocol()) state.SkipWithError("save failed");
    gSlowestSave = std::max(gSlowestSave, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

BENCHMARK(BM_CopyLines)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_LoadPool)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SavePool)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  WritePool();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The session outlives app, so the editor is destroyed here while the QApplication still exists.
  session().editor.reset();
  std::printf("slowest load %.3f s, slowest save %.3f s (goal: under 1 s each)\n", gSlowestLoad, gSlowestSave);
  // Zero means a case never ran, for example when filtered out, and counts as failure.
  const bool ok = gSlowestLoad > 0 && gSlowestSave > 0 && gSlowestLoad < 1.0 && gSlowestSave < 1.0;
  QFile::remove(kPool);
  QFile::remove(kSaved);
  QFile::remove(kCopy);
  return ok ? 0 : 1;
}
