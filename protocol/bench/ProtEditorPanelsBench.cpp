// Construction of the protocol editor with its whole form and the parameter panel set-up
// (32 shown traces and values, four amplifier boards, a pulse-mode list registered), against
// building the form alone on a plain window (the least any editor must do).
// Exits non-zero when an editor takes 200 ms or more.
#include "app/ActionPool.h"
#include "app/ListBox.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "settings/Settings.h"

#include <QtCore/QBuffer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

double gSlowestEditor = 0;

void BM_FormOnly(benchmark::State& state) {
  for (auto _ : state) {
    QWidget window;
    ProtocolForm form;
    form.setupUi(&window);
    benchmark::DoNotOptimize(form.stackedWidget);
  }
}

void BM_EditorWithPanels(benchmark::State& state) {
  Settings::Values& v = Settings::values();
  v.shownTraces = 32;
  v.shownListValues = 32;
  v.onlineResults = 1024;
  v.amplBoards = 4;
  v.showSol = 2;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ActionPool pool;
    QByteArray table = ";FUNCTIONS, v3  bench\n      TestPulse_PulseMode\n";
    QBuffer buffer(&table);
    buffer.open(QIODevice::ReadOnly);
    pool.readFunctions(buffer);
    QDialog testPulse;
    testPulse.setObjectName(QStringLiteral("TestPulse"));
    auto* modes = new ListBox(&testPulse);
    modes->setObjectName(QStringLiteral("TestPulse_PulseMode"));
    modes->addItems({QStringLiteral("Double"), QStringLiteral("Single"), QStringLiteral("Ramp")});
    pool.registerDialog(&testPulse);
    ProtEditor editor(&pool);
    editor.initParameterPanels();
    if (editor.traceCheckBoxes.size() != 32) state.SkipWithError("set-up did not run");
    gSlowestEditor =
        std::max(gSlowestEditor, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

BENCHMARK(BM_FormOnly)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_EditorWithPanels)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("slowest editor with panels %.1f ms (goal: well under 200 ms)\n", gSlowestEditor * 1000);
  return gSlowestEditor > 0 && gSlowestEditor < 0.2 ? 0 : 1;
}
