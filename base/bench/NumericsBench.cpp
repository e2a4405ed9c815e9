// Throughput of the hot numeric routines: FFT sizes (and 2^10 to 2^20 points against FFTW's
// best plan where that library is installed, with the error of our result against its, on
// complex input and on the real signals the program transforms), the widest Gauss filter, and
// the array kernels against memcpy moving the same traffic.
//
// Traffic is counted the same way on both sides: bytes read plus bytes written. A kernel that
// reads n floats and writes n int16 moves 6n bytes; its baseline is a memcpy of 3n bytes (3n
// read + 3n written). The ratio printed at the end is memcpy time / kernel time at equal
// traffic, so 1.0 means "as fast as copying". Every kernel is measured at 4 KiB (in cache),
// 1 MiB and 64 MiB (main memory) of traffic; the goals are 0.5, and 0.25 at 4 KiB for the
// kernels a sweep does not pass through.
// The program exits 1 when a benchmark failed and 2 when a kernel or the FFT missed its goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/ArrayKernels.h"
#include "base/ArrayPrims.h"
#include "base/FFT.h"
#include "base/GaussFilter.h"
#include "base/SpectrumFFT.h"

#ifdef QG_BENCH_FFTW
#include <fftw3.h>
#endif

namespace {

template <typename T>
void BM_FFT(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<T> re(n), im(n);
  for (int32_t i = 0; i < n; ++i) re[i] = static_cast<T>((i * 7919) % 1000) / 1000;
  for (auto _ : state) {
    if constexpr (sizeof(T) == 4)
      FFT::Forward(n, re.data(), im.data());
    else
      SpectrumFFT::Forward(n, re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
  }
  state.SetComplexityN(n);
}
BENCHMARK_TEMPLATE(BM_FFT, float)->RangeMultiplier(4)->Range(1 << 10, 1 << 16);
BENCHMARK_TEMPLATE(BM_FFT, double)->RangeMultiplier(4)->Range(1 << 10, 1 << 16);

void BM_GaussFilterWidest(benchmark::State& state) {
  GaussFilterRec rec{};
  double fc = 0.001;  // asks for more than 249 weights: the widest design
  GaussFilter::Design(rec, fc, 0, false);
  std::vector<float> x(1000000), y(1000000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 977);
  for (auto _ : state) {
    GaussFilter::Filter(rec, x.data(), y.data(), int32_t(x.size()));
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(x.size()));
}
BENCHMARK(BM_GaussFilterWidest)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- FFT against FFTW

// 2^10 to 2^20 points in double and in float, our transform against FFTW's plan for the same
// in-place split arrays, where that library was found when the benchmarks were built: its
// patient plan up to 2^16 points, its measured one above (a patient plan of 2^20 points takes
// minutes to make). Each size's two sides run one after the other. The goal is at most 1.25
// times FFTW's time.
const int32_t kFFTGoalSizes[] = {1 << 10, 1 << 12, 1 << 14, 1 << 16, 1 << 18, 1 << 20};
constexpr double kFFTGoal = 1.25;

template <typename T>
std::vector<T> FFTInput(int32_t n) {
  std::vector<T> v(n);
  for (int32_t i = 0; i < n; ++i) v[i] = static_cast<T>((i * 7919) % 1000) / 1000;
  return v;
}

std::string FFTName(const char* side, const char* type, int32_t n) {
  return std::string("FFTGoal/") + side + "/" + type + "/" + std::to_string(n);
}

#ifdef QG_BENCH_FFTW
unsigned FFTWFlags(int32_t n) { return n <= (1 << 16) ? FFTW_PATIENT : FFTW_MEASURE; }
#endif

// The program's own use of the transform is mostly on real signals: a spectrum or a filter
// copies a trace into the real part, zeroes the imaginary part and transforms. FFTW's answer
// to that call is its real-input transform of the same n points, which gives bins 0 .. n/2
// (the rest is their mirror image) in half the work; its best plan for that is the baseline,
// with the same goal. Both sides start every call from the trace, as the program does; ours
// fills its two arrays first, FFTW reads the trace where it lies.
template <typename T>
void RegisterRealFFT(const char* type, int32_t n) {
  benchmark::RegisterBenchmark(FFTName("ours-real", type, n).c_str(), [n](benchmark::State& s) {
    const std::vector<T> trace = FFTInput<T>(n);
    std::vector<T> re(n), im(n);
    for (auto _ : s) {
      for (int32_t k = 0; k < n; ++k) {  // as the spectrum fills its arrays
        re[k] = trace[k];
        im[k] = 0;
      }
      if constexpr (sizeof(T) == 4)
        FFT::Forward(n, re.data(), im.data());
      else
        SpectrumFFT::Forward(n, re.data(), im.data());
      benchmark::ClobberMemory();
    }
  })->Repetitions(3);
#ifdef QG_BENCH_FFTW
  benchmark::RegisterBenchmark(FFTName("fftw-real", type, n).c_str(), [n](benchmark::State& s) {
    std::vector<T> trace = FFTInput<T>(n), re(n / 2 + 1), im(n / 2 + 1);
    bool planned;
    if constexpr (sizeof(T) == 4) {
      fftwf_iodim dim{n, 1, 1};
      fftwf_plan plan = fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, trace.data(), re.data(),
                                                      im.data(), FFTWFlags(n));
      planned = plan != nullptr;
      if (planned) {
        trace = FFTInput<T>(n);  // planning wrote over the arrays
        for (auto _ : s) {
          fftwf_execute_split_dft_r2c(plan, trace.data(), re.data(), im.data());
          benchmark::ClobberMemory();
        }
        fftwf_destroy_plan(plan);
      }
    } else {
      fftw_iodim dim{n, 1, 1};
      fftw_plan plan = fftw_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, trace.data(), re.data(),
                                                    im.data(), FFTWFlags(n));
      planned = plan != nullptr;
      if (planned) {
        trace = FFTInput<T>(n);
        for (auto _ : s) {
          fftw_execute_split_dft_r2c(plan, trace.data(), re.data(), im.data());
          benchmark::ClobberMemory();
        }
        fftw_destroy_plan(plan);
      }
    }
    if (!planned) s.SkipWithError("no FFTW plan");
  })->Repetitions(3);
#endif
}

void RegisterRealFFTBenchmarks() {
  for (int32_t n : kFFTGoalSizes) {
    RegisterRealFFT<double>("double", n);
    RegisterRealFFT<float>("float", n);
  }
}

void RegisterFFTBenchmarks() {
  for (int32_t n : kFFTGoalSizes) {
    benchmark::RegisterBenchmark(FFTName("ours", "double", n).c_str(), [n](benchmark::State& s) {
      std::vector<double> re = FFTInput<double>(n), im(n);
      for (auto _ : s) {
        SpectrumFFT::Forward(n, re.data(), im.data());
        benchmark::ClobberMemory();
      }
    })->Repetitions(3);
#ifdef QG_BENCH_FFTW
    benchmark::RegisterBenchmark(FFTName("fftw", "double", n).c_str(), [n](benchmark::State& s) {
      std::vector<double> re = FFTInput<double>(n), im(n);
      fftw_iodim dim{n, 1, 1};
      fftw_plan plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, re.data(), im.data(),
                                                re.data(), im.data(), FFTWFlags(n));
      if (!plan) {
        s.SkipWithError("no FFTW plan");
        return;
      }
      const std::vector<double> input = FFTInput<double>(n);  // planning wrote over the arrays
      std::copy(input.begin(), input.end(), re.begin());
      std::fill(im.begin(), im.end(), 0.0);
      for (auto _ : s) {
        fftw_execute_split_dft(plan, re.data(), im.data(), re.data(), im.data());
        benchmark::ClobberMemory();
      }
      fftw_destroy_plan(plan);
    })->Repetitions(3);
#endif
    benchmark::RegisterBenchmark(FFTName("ours", "float", n).c_str(), [n](benchmark::State& s) {
      std::vector<float> re = FFTInput<float>(n), im(n);
      for (auto _ : s) {
        FFT::Forward(n, re.data(), im.data());
        benchmark::ClobberMemory();
      }
    })->Repetitions(3);
#ifdef QG_BENCH_FFTW
    benchmark::RegisterBenchmark(FFTName("fftw", "float", n).c_str(), [n](benchmark::State& s) {
      std::vector<float> re = FFTInput<float>(n), im(n);
      fftwf_iodim dim{n, 1, 1};
      fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re.data(), im.data(),
                                                  re.data(), im.data(), FFTWFlags(n));
      if (!plan) {
        s.SkipWithError("no FFTW plan");
        return;
      }
      const std::vector<float> input = FFTInput<float>(n);
      std::copy(input.begin(), input.end(), re.begin());
      std::fill(im.begin(), im.end(), 0.0f);
      for (auto _ : s) {
        fftwf_execute_split_dft(plan, re.data(), im.data(), re.data(), im.data());
        benchmark::ClobberMemory();
      }
      fftwf_destroy_plan(plan);
    })->Repetitions(3);
#endif
  }
  RegisterRealFFTBenchmarks();
}

// The error of our transform against FFTW's on a complex input of every goal size, both parts
// spread around 0: the norm of the difference over the norm of FFTW's result, in units of the
// element type's epsilon (the spacing of its numbers at 1), the usual measure of a transform's
// accuracy; a single bin's error is in the sum, large or small. FFTW's estimated plan computes
// to the same precision as its measured ones, and takes no time to make.
constexpr double kFFTErrorGoal = 4;  // epsilons

#ifdef QG_BENCH_FFTW
// The norm of the difference over the norm of FFTW's result, in epsilons.
template <typename T>
double RelativeUlps(const std::vector<T>& re, const std::vector<T>& im, const std::vector<T>& fre,
                    const std::vector<T>& fim, int32_t n) {
  long double power = 0, error = 0;
  for (int32_t k = 0; k < n; ++k) {
    const long double dr = (long double)re[k] - fre[k], di = (long double)im[k] - fim[k];
    power += (long double)fre[k] * fre[k] + (long double)fim[k] * fim[k];
    error += dr * dr + di * di;
  }
  return double(std::sqrt(error / power)) / double(std::numeric_limits<T>::epsilon());
}

template <typename T>
double FFTErrorUlps(int32_t n) {
  std::vector<T> re = FFTInput<T>(n), im(n);
  for (int32_t i = 0; i < n; ++i) {
    re[i] -= T(0.5);
    im[i] = static_cast<T>((i * 104729) % 1000) / 1000 - T(0.5);
  }
  std::vector<T> fre = re, fim = im;
  if constexpr (sizeof(T) == 4) {
    fftwf_iodim dim{n, 1, 1};
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, fre.data(), fim.data(), fre.data(),
                                                fim.data(), FFTW_ESTIMATE);
    if (!plan) return -1;
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    FFT::Forward(n, re.data(), im.data());
  } else {
    fftw_iodim dim{n, 1, 1};
    fftw_plan plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, fre.data(), fim.data(), fre.data(),
                                              fim.data(), FFTW_ESTIMATE);
    if (!plan) return -1;
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    SpectrumFFT::Forward(n, re.data(), im.data());
  }
  return RelativeUlps<T>(re, im, fre, fim, n);
}

// The same on the program's real signals, bins 0 .. n/2 against FFTW's real-input transform.
template <typename T>
double RealFFTErrorUlps(int32_t n) {
  std::vector<T> re = FFTInput<T>(n), im(n);
  for (T& v : re) v -= T(0.5);
  std::vector<T> trace = re, fre(n / 2 + 1), fim(n / 2 + 1);
  if constexpr (sizeof(T) == 4) {
    fftwf_iodim dim{n, 1, 1};
    fftwf_plan plan = fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, trace.data(), fre.data(),
                                                    fim.data(), FFTW_ESTIMATE);
    if (!plan) return -1;
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    FFT::Forward(n, re.data(), im.data());
  } else {
    fftw_iodim dim{n, 1, 1};
    fftw_plan plan = fftw_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, trace.data(), fre.data(),
                                                  fim.data(), FFTW_ESTIMATE);
    if (!plan) return -1;
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    SpectrumFFT::Forward(n, re.data(), im.data());
  }
  return RelativeUlps<T>(re, im, fre, fim, n / 2 + 1);
}

#endif

// ---------------------------------------------------------------- kernels against memcpy

// Source data of every element type, in the ranges the program sees (16-bit samples, voltages
// and currents a few units wide, both signs). One set shared by all kernels, grown on demand.
struct Arrays {
  std::vector<int16_t> s16, o16;
  std::vector<float> f, f2, fo, of;
  std::vector<double> d, dout;
  std::vector<char> c, co;
  uint32_t seed = 12345;
  double Next() {  // a small linear congruential generator: quick to fill hundreds of MB
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) * (1.0 / 16777216.0);
  }
  template <typename T, typename F>
  T* Grow(std::vector<T>& v, int32_t n, F value) {
    const size_t old = v.size();
    if (old < size_t(n)) {
      v.resize(size_t(n));
      for (size_t i = old; i < v.size(); ++i) v[i] = value();
    }
    return v.data();
  }
  int16_t* S16(int32_t n) { return Grow(s16, n, [&] { return int16_t(Next() * 65535 - 32768); }); }
  float* F(int32_t n) { return Grow(f, n, [&] { return float(Next() * 20 - 10); }); }
  float* F2(int32_t n) { return Grow(f2, n, [&] { return float(Next() * 20 + 1); }); }
  double* D(int32_t n) { return Grow(d, n, [&] { return Next() * 20 - 10; }); }
  int16_t* O16(int32_t n) { return Grow(o16, n, [] { return int16_t(0); }); }
  float* OF(int32_t n) { return Grow(of, n, [] { return 0.f; }); }
  float* FO(int32_t n) { return Grow(fo, n, [] { return 0.f; }); }
  double* DOut(int32_t n) { return Grow(dout, n, [] { return 0.0; }); }
  char* C(int32_t n) { return Grow(c, n, [] { return char(1); }); }
  char* CO(int32_t n) { return Grow(co, n, [] { return char(2); }); }
};

Arrays& Data() {
  static Arrays a;
  return a;
}

struct Kernel {
  const char* name;
  int bytesPerElement;  // read + written
};

std::vector<Kernel>& Kernels() {
  static std::vector<Kernel> k;
  return k;
}

const int64_t kTraffic[] = {4 << 10, 1 << 20, 64 << 20};

std::string Name(const char* kernel, int64_t traffic) {
  return std::string("Traffic/") + kernel + "/" + std::to_string(traffic);
}

// Registrations of every kernel at one traffic size, made in the order of the sizes: all
// kernels and their baseline at 4 KiB first, then at 1 MiB, then at 64 MiB, so that each size's
// measurements lie close together in time.
std::vector<std::function<void(int64_t)>>& Registrations() {
  static std::vector<std::function<void(int64_t)>> r;
  return r;
}

// Adds one kernel. The timed loop calls `run` directly (its type is known here, so the call is
// inlined): at 4 KiB a kernel takes a few tens of nanoseconds, and a call through a wrapper
// would add its own cost to each side of the ratio.
template <typename Run>
void Add(const char* name, int bytesPerElement, Run run) {
  Kernels().push_back({name, bytesPerElement});
  Registrations().push_back([name, bytesPerElement, run](int64_t traffic) {
    const int32_t n = static_cast<int32_t>(traffic / bytesPerElement);
    benchmark::RegisterBenchmark(Name(name, traffic).c_str(), [run, n, bytesPerElement](benchmark::State& s) {
      Arrays& a = Data();
      run(a, n);  // grows and fills the arrays outside the timing
      for (auto _ : s) {
        run(a, n);
        benchmark::ClobberMemory();
      }
      s.SetBytesProcessed(s.iterations() * int64_t(n) * bytesPerElement);
    })->Repetitions(3);
  });
}

// The baseline first, through the same path as every kernel: n bytes read and n written.
void RegisterTrafficBenchmarks() {
  Add("memcpy", 2, [](Arrays& a, int32_t n) {
    std::memcpy(a.CO(n), a.C(n), size_t(n));
    benchmark::DoNotOptimize(a.co.data());
  });
  Add("VecInt16ToFloat", 6, [](Arrays& a, int32_t n) { VecInt16ToFloat(a.S16(n), a.OF(n), n); });
  Add("VecInt16ToDouble", 10, [](Arrays& a, int32_t n) { VecInt16ToDouble(a.S16(n), a.DOut(n), n); });
  Add("VecFloatToDouble", 12, [](Arrays& a, int32_t n) { VecFloatToDouble(a.F(n), a.DOut(n), n); });
  Add("VecDoubleToFloat", 12, [](Arrays& a, int32_t n) { VecDoubleToFloat(a.D(n), a.OF(n), n); });
  Add("Int16ToFloatScaled", 6, [](Arrays& a, int32_t n) { Int16ToFloatScaled(a.S16(n), a.OF(n), n, 0.0003125, 2); });
  Add("FloatToInt16", 6, [](Arrays& a, int32_t n) { FloatToInt16(a.F(n), a.O16(n), n); });
  Add("DoubleToInt16", 10, [](Arrays& a, int32_t n) { DoubleToInt16(a.D(n), a.O16(n), n); });
  Add("FloatToInt16Scaled", 6, [](Arrays& a, int32_t n) { FloatToInt16Scaled(a.F(n), a.O16(n), n, 3200.0, 0.25, false); });
  Add("FloatToInt16Scaled-limit", 6, [](Arrays& a, int32_t n) { FloatToInt16Scaled(a.F(n), a.O16(n), n, 3200.0, 0.25, true); });
  Add("DoubleToInt16Scaled", 10, [](Arrays& a, int32_t n) { DoubleToInt16Scaled(a.D(n), a.O16(n), n, 3200.0, 0.25); });
  Add("ScaleOffsetFloat", 8, [](Arrays& a, int32_t n) { ScaleOffsetFloat(a.F(n), a.FO(n), n, 1.7, 0.5); });
  Add("ScaleOffsetDouble", 16, [](Arrays& a, int32_t n) { ScaleOffsetDouble(a.D(n), a.DOut(n), n, 1.7, 0.5); });
  Add("ScaleOffsetInt16", 4, [](Arrays& a, int32_t n) { ScaleOffsetInt16(a.S16(n), a.O16(n), n, 0.7, 3.0, false); });
  Add("ScaleOffsetInt16-limit", 4, [](Arrays& a, int32_t n) { ScaleOffsetInt16(a.S16(n), a.O16(n), n, 1.7, 3.0, true); });
  Add("OffsetInt16-limit", 4, [](Arrays& a, int32_t n) { OffsetInt16(a.S16(n), a.O16(n), n, 100, true); });
  Add("AddFloat", 12, [](Arrays& a, int32_t n) { AddFloat(a.F(n), a.F2(n), a.FO(n), n); });
  Add("AddInt16Float", 10, [](Arrays& a, int32_t n) { AddInt16Float(a.S16(n), a.F2(n), a.FO(n), n); });
  Add("AddScaledFloat", 12, [](Arrays& a, int32_t n) { AddScaledFloat(a.F(n), a.F2(n), a.FO(n), n, 0.3); });
  Add("VecMinMaxInt16", 2, [](Arrays& a, int32_t n) {
    int32_t lo, hi, il, ih;
    VecMinMaxInt16(a.S16(n), n, &lo, &hi, &il, &ih, false);
    benchmark::DoNotOptimize(lo + hi + il + ih);
  });
  Add("VecMinMaxFloat", 4, [](Arrays& a, int32_t n) {
    double lo, hi;
    int32_t il, ih;
    VecMinMaxFloat(a.F(n), n, &lo, &hi, &il, &ih, false);
    benchmark::DoNotOptimize(lo + hi + il + ih);
  });
  Add("VecMinMaxDouble", 8, [](Arrays& a, int32_t n) {
    double lo, hi;
    int32_t il, ih;
    VecMinMaxDouble(a.D(n), n, &lo, &hi, &il, &ih, false);
    benchmark::DoNotOptimize(lo + hi + il + ih);
  });
  Add("SumInt16", 2, [](Arrays& a, int32_t n) { benchmark::DoNotOptimize(SumInt16(a.S16(n), n)); });
  Add("SumFloat", 4, [](Arrays& a, int32_t n) { benchmark::DoNotOptimize(SumFloat(a.F(n), n, false)); });
  Add("SumFloat-finite", 4, [](Arrays& a, int32_t n) { benchmark::DoNotOptimize(SumFloat(a.F(n), n, true)); });
  Add("DotFloat", 8, [](Arrays& a, int32_t n) { benchmark::DoNotOptimize(DotFloat(a.F(n), a.F2(n), n)); });
  for (int64_t traffic : kTraffic)
    for (const auto& registration : Registrations()) registration(traffic);
}

// The kernels that every sweep passes through on its way in and out (stimulus and output
// codes, stored traces, leak sums, scaled traces) are held to 0.5 from 4 KiB on: a sweep's
// channel is often no more than a few thousand points, where the call, not the memory, is
// the cost. The others keep 0.25 at 4 KiB.
bool PerSweep(const std::string& kernel) {
  return kernel == "FloatToInt16Scaled-limit" || kernel == "ScaleOffsetFloat" ||
         kernel == "ScaleOffsetDouble" || kernel == "AddFloat" ||
         kernel == "ScaleOffsetInt16-limit" || kernel == "OffsetInt16-limit";
}

double Goal(const std::string& kernel, int64_t traffic) {
  return traffic <= (4 << 10) && !PerSweep(kernel) ? 0.25 : 0.5;
}

// Float sums in double are defined in element order, and a reordered sum gives other bits, so
// they stay one serial chain of additions: measured, but held to no goal.
bool OrderedSum(const std::string& kernel) {
  return kernel == "SumFloat" || kernel == "SumFloat-finite" || kernel == "DotFloat";
}

// Keeps the fastest repetition of each benchmark: on a shared machine the least disturbed run
// is the fair one for the kernel and its baseline alike. The time is the process's own CPU
// time: every benchmark runs on one thread, and the time spent waiting for a core that other
// work holds belongs to neither side.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> best;
  bool failed = false;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) {
        failed = true;
        continue;
      }
      if (r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.run_name.function_name;
      const double t = r.GetAdjustedCPUTime();
      auto it = best.find(name);
      if (it == best.end() || t < it->second) best[name] = t;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RegisterFFTBenchmarks();
  RegisterTrafficBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  bool missed = false;
  std::printf("\nwide-lane kernels built for: %s\n", ArrayKernels::IsaName(ArrayKernels::Current()));
  std::printf("%-26s %10s %10s %10s\n", "kernel vs memcpy", "4 KiB", "1 MiB", "64 MiB");
  for (const Kernel& k : Kernels()) {
    if (std::string(k.name) == "memcpy") continue;  // the baseline itself
    std::string line;
    bool measured = false;
    char cell[32];
    for (int64_t traffic : kTraffic) {
      const auto base = collector.best.find(Name("memcpy", traffic));
      const auto kern = collector.best.find(Name(k.name, traffic));
      if (base == collector.best.end() || kern == collector.best.end() || kern->second <= 0) {
        std::snprintf(cell, sizeof cell, " %10s", "-");
      } else {
        measured = true;
        const double ratio = base->second / kern->second;
        const bool ok = OrderedSum(k.name) || ratio >= Goal(k.name, traffic);
        missed = missed || !ok;
        std::snprintf(cell, sizeof cell, " %9.2f%s", ratio, ok ? " " : "!");
      }
      line += cell;
    }
    if (measured)
      std::printf("%-26s%s%s\n", k.name, line.c_str(),
                  OrderedSum(k.name) ? "  (ordered sum)" : PerSweep(k.name) ? "  (per sweep)" : "");
  }
  for (const bool real : {false, true})
  for (const char* type : {"double", "float"})
    for (int32_t n : kFFTGoalSizes) {
      const auto ours = collector.best.find(FFTName(real ? "ours-real" : "ours", type, n));
      const auto fftw = collector.best.find(FFTName(real ? "fftw-real" : "fftw", type, n));
      if (ours == collector.best.end() || fftw == collector.best.end() || fftw->second <= 0) continue;
      const double times = ours->second / fftw->second;
      const bool ok = times <= kFFTGoal;
      missed = missed || !ok;
      std::printf("FFT %7d %-6s %-7s: %.2f times FFTW's time%s", n, type, real ? "real" : "complex", times,
                  ok ? "" : " !");
#ifdef QG_BENCH_FFTW
      const bool single = std::string(type) == "float";
      const double ulps = real ? (single ? RealFFTErrorUlps<float>(n) : RealFFTErrorUlps<double>(n))
                               : (single ? FFTErrorUlps<float>(n) : FFTErrorUlps<double>(n));
      const bool exact = ulps >= 0 && ulps <= kFFTErrorGoal;
      missed = missed || !exact;
      std::printf(", error %.2f epsilon of FFTW's result%s", ulps, exact ? "" : " !");
#endif
      std::printf("\n");
    }
  if (collector.failed) {
    std::fprintf(stderr, "a benchmark failed\n");
    return 1;
  }
  if (missed) {
    std::fprintf(stderr, "results marked ! miss their goal (kernels: 0.5 of memcpy, 0.25 at 4 KiB for those"
                         " not run per sweep;"
                         " FFT: at most 1.25 times FFTW's time, and within 4 epsilon of its result)\n");
    return 2;
  }
  return 0;
}
