// Evaluations per second of trace equations over 10^6 points, and lookups by name in an
// equations file of 1 MB (the file read again, as a lookup by name does, and the search alone).
#include "analysis/equations/EquationVariables.h"
#include "analysis/equations/Equations.h"
#include "base/ExprEval.h"
#include "settings/Settings.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kPoints = 1000000;

std::vector<float>& Trace(int n) {
  static std::vector<float> t[3];
  if (t[n].empty()) {
    t[n].resize(kPoints);
    for (int32_t k = 0; k < kPoints; ++k) t[n][size_t(k)] = float(n) * 0.001f * float(k % 1000);
  }
  return t[n];
}

bool Samples(int32_t trace, void*, void** record, const float** samples, int32_t* count, char*, int32_t) {
  *record = nullptr;
  *samples = Trace(trace == 1 ? 1 : 2).data();
  *count = kPoints;
  return true;
}

void TraceMode(benchmark::State& state, const char* equation) {
  Settings::values().shownTraces = 4;
  EquationFunctions::InstallResolver();
  const std::vector<float>& y = Trace(1);
  static int dummySweep = 0;
  const int32_t high = int32_t(std::strlen(equation));
  for (auto _ : state) {
    EquationFunctions::EquationContext c;
    EquationFunctions::InitContext(c);
    c.traceMode = true;
    c.sweep = &dummySweep;
    c.accessor = &Samples;
    double sum = 0;
    for (int32_t k = 0; k < kPoints; ++k) {
      c.index = k;
      c.x = k * 1e-5;
      c.y = y[size_t(k)];
      double v = 0;
      char err[64];
      int32_t pos = 0;
      ExprEval::Evaluate(equation, high, &v, err, 63, &pos, &EquationFunctions::Resolve, &c);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_YTimes2(benchmark::State& s) { TraceMode(s, "y*2"); }
void BM_TraceDifference(benchmark::State& s) { TraceMode(s, "tr[1]-tr[2]"); }
void BM_ExpDecay(benchmark::State& s) { TraceMode(s, "exp(-x/1m)*y"); }
BENCHMARK(BM_YTimes2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceDifference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpDecay)->Unit(benchmark::kMillisecond);

struct File {
  QTemporaryDir dir;
  File() {
    Equations::InitModule();
    QFile f(dir.filePath("big.txt"));
    f.open(QIODevice::WriteOnly);
    QByteArray content;
    for (int k = 0; content.size() < 1024 * 1024; ++k)
      content += "@Equation" + QByteArray::number(k) + " 1.5*sqrt(2)+exp(-3/1m)*(4+5)-6/7 ; comment of the line\n";
    f.write(content);
    std::snprintf(Settings::values().equaPool, sizeof Settings::values().equaPool, "%s",
                  dir.filePath("big.txt").toLatin1().constData());
  }
};

void BM_LookupReadingTheFile(benchmark::State& state) {
  static File file;
  char out[1024];
  for (auto _ : state) {
    Equations::LoadFile();
    benchmark::DoNotOptimize(ExprEval::FindStored("@Equation9000", 13, out, 1023));
  }
}
void BM_LookupInTheList(benchmark::State& state) {
  static File file;
  Equations::LoadFile();
  char out[1024];
  for (auto _ : state) benchmark::DoNotOptimize(ExprEval::FindStored("@Equation9000", 13, out, 1023));
}
BENCHMARK(BM_LookupReadingTheFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupInTheList)->Unit(benchmark::kMicrosecond);

}  // namespace
