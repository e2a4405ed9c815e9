// Evaluations per second of trace equations over 10^6 points, and lookups by name in an
// equations file of 1 MB (the file read again, as a lookup by name does, and the search alone).
// The compiled form a quoted trace equation takes (an equation applied over a trace's samples)
// runs beside a plain C loop computing the same values in the same run: three repetitions
// each, min/median/max printed at the end. The program exits 1 when a benchmark failed and 2
// when tr[1]*2 takes more than 10 times the C loop.
#include "analysis/equations/EquationVariables.h"
#include "analysis/equations/Equations.h"
#include "analysis/measure/AnalysisUtil.h"
#include "base/ArrayPrims.h"
#include "base/ExprEval.h"
#include "settings/Settings.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kPoints = 1000000;

// Filled on first use and never resized afterwards, so the references and pointers handed out stay
// valid. n is 1 or 2 here. The values are a ramp that restarts every 1000 points: n = 2 and k =
// 1500 give 2 * 0.001 * 500 = 1.
std::vector<float>& Trace(int n) {
  static std::vector<float> t[3];
  if (t[n].empty()) {
    t[n].resize(kPoints);
    for (int32_t k = 0; k < kPoints; ++k) t[n][size_t(k)] = float(n) * 0.001f * float(k % 1000);
  }
  return t[n];
}

// Stands in for a recording: a trace number other than 1 gets the samples of trace 2, and there is
// no record to go with them.
bool Samples(int32_t trace, void*, void** record, const float** samples, int32_t* count, char*, int32_t) {
  *record = nullptr;
  *samples = Trace(trace == 1 ? 1 : 2).data();
  *count = kPoints;
  return true;
}

// Evaluates the equation's text afresh at each point, so one iteration is a million calls of
// Evaluate; the compiled form below takes the whole array in one call.
void TraceMode(benchmark::State& state, const char* equation) {
  Settings::values().shownTraces = 4;
  EquationFunctions::InstallResolver();
  const std::vector<float>& y = Trace(1);
  // Only the address matters, as a sweep handle that is not null; Samples ignores the handle it
  // receives.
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
  // Counts points, not iterations, so the reported rate is evaluations per second.
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_YTimes2(benchmark::State& s) { TraceMode(s, "y*2"); }
void BM_TraceDifference(benchmark::State& s) { TraceMode(s, "tr[1]-tr[2]"); }
void BM_ExpDecay(benchmark::State& s) { TraceMode(s, "exp(-x/1m)*y"); }
BENCHMARK(BM_YTimes2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceDifference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpDecay)->Unit(benchmark::kMillisecond);

// ---- the compiled form against a C loop

std::vector<float>& Work() {
  static std::vector<float> w(kPoints);
  return w;
}

// Times one ApplyEquation call over all points per iteration. Resolver, scratch memory and work
// array are prepared before the loop and stay out of the time.
void Compiled(benchmark::State& state, const char* equation) {
  Settings::values().shownTraces = 4;
  EquationFunctions::InstallResolver();
  ScratchBufferAlloc(int64_t(sizeof(float)) * kPoints);
  static int dummySweep = 0;
  std::vector<float>& out = Work();
  // The equation writes into this copy, because trace 1 itself is what Samples hands out as the
  // operand tr[1] and must keep its values.
  std::copy(Trace(1).begin(), Trace(1).end(), out.begin());
  // Counts the terminating zero too: 4 for "y*2", where TraceMode passes 3.
  const int32_t bound = int32_t(std::strlen(equation)) + 1;
  char err[128] = {};
  for (auto _ : state) {
    // A result other than the full point count ends the run as an error, which Collector notes and
    // main turns into exit code 1.
    if (AnalysisUtil::ApplyEquation(&dummySweep, 0, 1e-5, kPoints, 0, out.data(), equation, bound, nullptr, nullptr,
                                    err, int32_t(sizeof err), &Samples, 0) != kPoints) {
      state.SkipWithError(err);
      break;
    }
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the stored samples as read, so the writes cannot be dropped; CLoop
    // does the same to keep the comparison even.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

// What tr[1]*2 computes, written by hand: the sample in double, times 2, stored as float.
void CLoop(benchmark::State& state) {
  const float* in = Trace(1).data();
  std::vector<float>& out = Work();
  for (auto _ : state) {
    for (int32_t k = 0; k < kPoints; ++k) out[size_t(k)] = float(double(in[k]) * 2.0);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_CompiledCLoop(benchmark::State& s) { CLoop(s); }
void BM_CompiledTraceTimes2(benchmark::State& s) { Compiled(s, "tr[1]*2"); }
void BM_CompiledYTimes2(benchmark::State& s) { Compiled(s, "y*2"); }
BENCHMARK(BM_CompiledCLoop)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_CompiledTraceTimes2)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_CompiledYTimes2)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Each lookup benchmark keeps its own static instance, built on first entry, and the equaPool
// setting then names the file of the instance built last.
struct File {
  QTemporaryDir dir;
  File() {
    Equations::InitModule();
    QFile f(dir.filePath("big.txt"));
    f.open(QIODevice::WriteOnly);
    QByteArray content;
    // Stops at the first line that reaches 1,048,576 bytes. Lines are 66 to 70 bytes long, so
    // there are about 15,000 of them, and @Equation9000 begins after 619,890 bytes, some 59
    // percent of the way in.
    for (int k = 0; content.size() < 1024 * 1024; ++k)
      content += "@Equation" + QByteArray::number(k) + " 1.5*sqrt(2)+exp(-3/1m)*(4+5)-6/7 ; comment of the line\n";
    // May still sit in the file object's buffer here; f closes when the constructor ends, so the
    // text is complete on disk before a benchmark loads it.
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
    // 13 is the length of the name, 1023 the highest index of out.
    benchmark::DoNotOptimize(ExprEval::FindStored("@Equation9000", 13, out, 1023));
  }
}
void BM_LookupInTheList(benchmark::State& state) {
  static File file;
  // Loaded once, before timing, so the loop measures the search alone.
  Equations::LoadFile();
  char out[1024];
  for (auto _ : state) benchmark::DoNotOptimize(ExprEval::FindStored("@Equation9000", 13, out, 1023));
}
BENCHMARK(BM_LookupReadingTheFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupInTheList)->Unit(benchmark::kMicrosecond);

// Keeps every repetition's CPU time per benchmark.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> times;
  bool failed = false;
  // Keeps the measured repetitions and leaves out the computed mean, median and deviation. The
  // function name carries no repetition suffix, so the three repetitions of a benchmark collect
  // under one key.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) failed = true;
      else if (r.run_type == Run::RT_Iteration) times[r.run_name.function_name].push_back(r.GetAdjustedCPUTime());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  // Checked before the ratios, so a failed benchmark gives 1 even if the limit was missed as well.
  if (collector.failed) {
    std::fprintf(stderr, "a benchmark failed\n");
    return 1;
  }
  // A benchmark left out by a command-line filter yields an empty list here; the loop below then
  // skips the comparison and the program can still return 0.
  std::vector<double> base = collector.times["BM_CompiledCLoop"];
  std::sort(base.begin(), base.end());
  bool missed = false;
  for (const char* name : {"BM_CompiledTraceTimes2", "BM_CompiledYTimes2"}) {
    std::vector<double> t = collector.times[name];
    if (base.empty() || t.empty()) continue;
    std::sort(t.begin(), t.end());
    // Sorted lists are compared rank by rank, fastest with fastest, not in the order they ran.
    // With three repetitions size / 2 is 1, the middle one.
    std::printf("%-24s times the C loop: min %.2f median %.2f max %.2f\n", name, t.front() / base.front(),
                t[t.size() / 2] / base[base.size() / 2], t.back() / base.back());
    // The fastest repetitions of each side: the least disturbed on a shared machine.
    if (std::string(name) == "BM_CompiledTraceTimes2" && t.front() > 10 * base.front()) missed = true;
  }
  if (missed) {
    std::fprintf(stderr, "tr[1]*2 takes more than 10 times the C loop\n");
    return 2;
  }
  return 0;
}
