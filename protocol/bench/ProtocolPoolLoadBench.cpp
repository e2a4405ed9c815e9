// Loading pools of many small protocols: 500, 2,000 and 10,000 protocols of 10 step lines,
// once with every name different and once with every protocol named alike, so that the
// reader makes each name unique ("IV", "IV1", "IV2" ...). Reports the minimum, median and
// maximum of three loads each. Exits non-zero when a load of 10,000 protocols takes 1 s or more.
#include "app/ActionPool.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolModel.h"
#include "protocol/bench/PoolFileKit.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kLinesPerProtocol = 10;

QString PoolPath(int protocols, bool sameName) {
  return QDir::tempPath() + QStringLiteral("/qg_protocol_pool_load_%1_%2.pro").arg(protocols).arg(sameName ? "same" : "own");
}

struct Session {
  ActionPool pool;
  std::unique_ptr<ProtEditor> editor{new ProtEditor(&pool)};
};

Session& session() {
  static Session s;
  return s;
}

double gSlowestLargeLoad = 0;

void BM_LoadProtocols(benchmark::State& state) {
  const int protocols = int(state.range(0));
  const bool sameName = state.range(1) != 0;
  const QString path = PoolPath(protocols, sameName);
  if (!QFile::exists(path))
    WritePoolFile(path, protocols * kLinesPerProtocol, kLinesPerProtocol, "Value: Value-1 = 0.0",
                  sameName ? QByteArray("IV") : QByteArray());
  ProtEditor* editor = session().editor.get();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!editor->readProtocolFile(path, false)) state.SkipWithError("load failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (protocols >= 10000) gSlowestLargeLoad = std::max(gSlowestLargeLoad, seconds);
  }
  if (editor->protocolModel()->rowCount() != protocols) state.SkipWithError("not every protocol was read");
  state.counters["protocols"] = protocols;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_LoadProtocols)
    ->ArgNames({"protocols", "sameName"})
    ->ArgsProduct({{500, 2000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  session().editor.reset();
  std::printf("slowest load of 10,000 protocols %.3f s (goal: under 1 s)\n", gSlowestLargeLoad);
  for (int protocols : {500, 2000, 10000})
    for (bool sameName : {false, true}) QFile::remove(PoolPath(protocols, sameName));
  return gSlowestLargeLoad > 0 && gSlowestLargeLoad < 1.0 ? 0 : 1;
}
