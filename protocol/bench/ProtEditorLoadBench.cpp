// Loading a pool of 10,000 step lines into the shown protocol editor window: the file read,
// the protocol list and event tree brought up to date, the position labels of the selected
// protocol and step, and an undo stack with edits on it reset. Against reading the same file
// line by line (the least any load must do). Exits non-zero when a load takes 2 s or more.
#include "app/ActionPool.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolModel.h"
#include "protocol/bench/PoolFileKit.h"
#include "settings/Settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QUndoStack>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

const QString kPool = QDir::tempPath() + QStringLiteral("/qg_protocol_window_bench_pool.pro");
constexpr int kLines = 10000;

void WritePool() { WritePoolFile(kPool, kLines, 100, "Value: Value-1 = 0.0"); }

struct Session {
  ActionPool pool;
  std::unique_ptr<ProtEditor> editor{new ProtEditor(&pool)};
  Session() {
    editor->show();
    QApplication::processEvents();
  }
};

Session& session() {
  static Session s;
  return s;
}

double gSlowestLoad = 0;

void BM_ReadLines(benchmark::State& state) {
  for (auto _ : state) {
    QFile in(kPool);
    in.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream r(&in);
    r.setCodec("UTF-8");
    QString line;
    int n = 0;
    while (r.readLineInto(&line)) n += line.trimmed().size() > 0;
    benchmark::DoNotOptimize(n);
  }
}

void BM_LoadIntoWindow(benchmark::State& state) {
  ProtEditor* editor = session().editor.get();
  for (auto _ : state) {
    // Edits on the stack, as after a working session.
    state.PauseTiming();
    editor->form()->protocolList->setCurrentIndex(editor->protocolModel()->index(0, 0));
    for (int i = 0; i < 5; ++i) editor->newProtocolQUndo();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (!editor->loadProtocolFile(kPool, false)) state.SkipWithError("load failed");
    const QModelIndex last = editor->protocolModel()->index(editor->protocolModel()->rowCount() - 1, 0);
    editor->form()->protocolList->setCurrentIndex(last);
    editor->form()->protocolTree->setCurrentIndex(editor->protocolModel()->index(5, 0, last));
    QApplication::processEvents();
    gSlowestLoad = std::max(gSlowestLoad, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (editor->undoStack()->count() != 0 || editor->form()->lineLabel->text().isEmpty())
      state.SkipWithError("the window was not brought up to date");
  }
}

BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_LoadIntoWindow)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString savedPool = Settings::Path(Settings::PathKey::ProtPool);
  WritePool();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  session().editor.reset();
  std::printf("slowest load into the window %.3f s (goal: under 2 s)\n", gSlowestLoad);
  const bool ok = gSlowestLoad > 0 && gSlowestLoad < 2.0;
  QFile::remove(kPool);
  Settings::SetPath(Settings::PathKey::ProtPool, savedPool);
  return ok ? 0 : 1;
}
