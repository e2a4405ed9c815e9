// The probe input test's current noise spectra with this layer's chirp analysis linked in, as
// the program links it at start-up, on the healthy unit of the service bench with its input
// shielded and the self-test's range file read for its limits.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "amplifier/service/tests/Korv4RangeText.h"
#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/service/Korv4TestRecord.h"
#include "amplifier/service/Korv4TestWindowRange.h"
#include "amplifier/service/TestPlot.h"
#include "analysis/tests/ChirpLinks.h"
#include "interfaces/TestReport.h"

namespace {

using NoiseBench = SimKorvAmplifier;

class ProbeNoiseSpectrum : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    chirp.emplace();
    Korv4SelfTest::InitModule();
    TestReport::Reset();
    TestReport::SetLimitCheck(true);
    TestReport::SetFailedCount(0);
    amp->setHealthyServiceBench();
    amp->setCell(NoiseBench::ModelCircuit(2));
    amp->clearRecords();
    range = std::filesystem::temp_directory_path() /
            ("qg-noise-" + std::to_string(getpid()) + ".KORV");
    std::ofstream(range) << korv4range::kRangeFile;
    char name[512] = {};
    std::snprintf(name, sizeof name, "%s", range.string().c_str());
    MuxTransferBlock mux{};
    HFResult hf{};
    ASSERT_TRUE(Korv4TestWindow::ReadRangeFile(name, 511, mux, record, hf));
  }
  void TearDown() override {
    chirp.reset();
    std::error_code ignored;
    std::filesystem::remove(range, ignored);
    ServiceBenchFixture::TearDown();
  }

  Korv4TestRecord record{};
  std::filesystem::path range;
  std::optional<ChirpLinks> chirp;
};

// Each range's gain spectrum through the 1 pF injection is acquired without saturation, so the
// band means of the noise divided twice by it are finite current noise densities within the
// range file's limits, high range first as the probe input test runs them.
TEST_F(ProbeNoiseSpectrum, TheHealthyUnitsNoiseRowsAreFiniteAndWithinTheirLimits) {
  TestIntegrator(2);
  // The reference factor the probe input test takes from the 1 pF capacitor's true value.
  const double scale = 1e-10 * NoiseBench::HealthyServiceBench().hfPlant.injectionC / 1e-12;
  ProbeInputTestBlock& b = record.ProbeInputTests;
  for (int32_t r = 2; r >= 0; --r) {
    Korv4TestMenu::NoiseSpectrum(r, scale, b);
    for (int32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "range " << r << ", row " << i);
      const TestValue& row = b.Noise[4 * r + i];
      EXPECT_TRUE(std::isfinite(row.value));
      EXPECT_GT(row.value, 0);
      ASSERT_LT(row.upper, 1) << "the file's limit, not the preset";
      EXPECT_LT(row.value, row.upper);
    }
  }
  EXPECT_EQ(TestReport::FailedCount(), 0);
}

}  // namespace
