// A fault-free unit's calibration and Full Test with this layer's chirp analysis linked in, as
// the program links it at start-up, and with the unit's filters in place: the sections the
// chirp steps measure pass as well as those measured without them.
#include "amplifier/tests/UnitTestRunFixture.h"
#include "amplifier/TestPlot.h"
#include "analysis/Chirp.h"

namespace {

class HealthyUnitChirp : public UnitTestRunFixture {
 protected:
  void SetUp() override {
    UnitTestRunFixture::SetUp();
    saved = TestPlot::links();
    legacy::Chirp::FillServiceLinks();
    legacy::Chirp::InitModule();
    // The healthy unit with its filters in place, which the chirp steps measure.
    SimKorvAmplifier::ServiceBench bench = amp->bench();
    bench.filters.on = true;
    amp->setServiceBench(bench);
  }
  void TearDown() override {
    TestPlot::links() = saved;
    UnitTestRunFixture::TearDown();
  }
  TestPlot::Links saved{};
};

TEST_F(HealthyUnitChirp, TheCalibratedUnitsChirpSectionsPass) {
  const std::string protocol = CalibrateAndTest();
  ASSERT_FALSE(protocol.empty());
  const std::map<std::string, std::string> failed = FailedRows(protocol);
  ExpectSectionsPass(failed, PassingSections());
  ExpectSectionsPass(failed, {"F2 Response"});
}

}  // namespace
