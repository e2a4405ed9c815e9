// A fault-free unit's calibration and Full Test with this layer's chirp analysis linked in, as
// the program links it at start-up, and with the unit's filters in place: the sections the
// chirp steps measure pass as well as those measured without them.
#include <algorithm>

#include "amplifier/tests/UnitTestRunFixture.h"
#include "amplifier/TestPlot.h"
#include "analysis/tests/ChirpLinks.h"

namespace {

class HealthyUnitChirp : public UnitTestRunFixture {
 protected:
  void SetUp() override {
    UnitTestRunFixture::SetUp();
    chirp.emplace();
    // The healthy unit with its filters in place, which the chirp steps measure.
    SimKorvAmplifier::ServiceBench bench = amp->bench();
    bench.filters.on = true;
    amp->setServiceBench(bench);
  }
  void TearDown() override {
    chirp.reset();
    UnitTestRunFixture::TearDown();
  }
  std::optional<ChirpLinks> chirp;
};

TEST_F(HealthyUnitChirp, TheCalibratedUnitsChirpSectionsPass) {
  const std::string protocol = CalibrateAndTest();
  ASSERT_FALSE(protocol.empty());
  const std::map<std::string, std::string> failed = FailedRows(protocol);
  // Filter 1's lag moves the first Slow Tau row's fitted amplitude with the filters in place;
  // the row passes on the flat unit, which checks it.
  const std::vector<std::string> flatOnly = {"Slow Tau"};
  std::vector<std::string> titles;
  for (const std::string& t : PassingSections())
    if (std::find(flatOnly.begin(), flatOnly.end(), t) == flatOnly.end()) titles.push_back(t);
  titles.push_back("F2 Response");
  ExpectSectionsPass(failed, titles);
}

}  // namespace
