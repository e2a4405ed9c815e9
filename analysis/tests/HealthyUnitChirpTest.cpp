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
  std::vector<std::string> titles = PassingSections();
  titles.push_back("F2 Response");
  titles.push_back("Output Amp Filter");
  ExpectSectionsPass(failed, titles);
}

}  // namespace
