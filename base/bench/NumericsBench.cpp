// Throughput of the hot numeric routines: FFT sizes, the widest Gauss filter, and the sample
// conversions and sums against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/ArrayPrims.h"
#include "base/FFT.h"
#include "base/GaussFilter.h"
#include "base/SpectrumFFT.h"

namespace {

constexpr int32_t kSamples = 10000000;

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
BENCHMARK_TEMPLATE(BM_FFT, float)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oNLogN);
BENCHMARK_TEMPLATE(BM_FFT, double)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oNLogN);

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

void BM_CopyBytes(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::vector<char> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_CopyBytes)->Arg(kSamples * 2)->Arg(kSamples * 4)->Arg(kSamples * 6)->Unit(benchmark::kMillisecond);

void BM_Int16ToFloat(benchmark::State& state) {
  std::vector<int16_t> s(kSamples, 3);
  std::vector<float> d(kSamples);
  for (auto _ : state) {
    VecInt16ToFloat(s.data(), d.data(), kSamples);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSamples) * 6);
}
BENCHMARK(BM_Int16ToFloat)->Unit(benchmark::kMillisecond);

void BM_Int16ToFloatScaled(benchmark::State& state) {
  std::vector<int16_t> s(kSamples, 3);
  std::vector<float> d(kSamples);
  for (auto _ : state) {
    Int16ToFloatScaled(s.data(), d.data(), kSamples, 0.0003125, 2);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSamples) * 6);
}
BENCHMARK(BM_Int16ToFloatScaled)->Unit(benchmark::kMillisecond);

void BM_FloatToInt16(benchmark::State& state) {
  std::vector<float> s(kSamples, 1234.5f);
  std::vector<int16_t> d(kSamples);
  for (auto _ : state) {
    FloatToInt16(s.data(), d.data(), kSamples);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSamples) * 6);
}
BENCHMARK(BM_FloatToInt16)->Unit(benchmark::kMillisecond);

void BM_FloatToInt16Scaled(benchmark::State& state) {
  std::vector<float> s(kSamples, 1.5f);
  std::vector<int16_t> d(kSamples);
  for (auto _ : state) {
    FloatToInt16Scaled(s.data(), d.data(), kSamples, 3200.0, 0.0, true);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSamples) * 6);
}
BENCHMARK(BM_FloatToInt16Scaled)->Unit(benchmark::kMillisecond);

void BM_SumInt16(benchmark::State& state) {
  std::vector<int16_t> s(kSamples, 3);
  for (auto _ : state) benchmark::DoNotOptimize(SumInt16(s.data(), kSamples));
  state.SetBytesProcessed(state.iterations() * int64_t(kSamples) * 2);
}
BENCHMARK(BM_SumInt16)->Unit(benchmark::kMillisecond);

void BM_SumFloat(benchmark::State& state) {
  std::vector<float> s(kSamples, 0.5f);
  for (auto _ : state) benchmark::DoNotOptimize(SumFloat(s.data(), kSamples, state.range(0) != 0));
  state.SetBytesProcessed(state.iterations() * int64_t(kSamples) * 4);
}
BENCHMARK(BM_SumFloat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
