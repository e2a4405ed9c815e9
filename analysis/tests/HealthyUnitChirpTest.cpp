// A fault-free unit's calibration and Full Test with this layer's chirp analysis linked in, as
// the program links it at start-up, and with the unit's filters in place: the sections the
// chirp steps measure pass as well as those measured without them.
#include <optional>
#include <string>

#include "amplifier/service/tests/UnitTestRunFixture.h"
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
  healthyprotocol::ExpectSectionsPass(healthyprotocol::FailedRows(protocol),
                                      healthyprotocol::PassingSectionsWithChirps());
}

}  // namespace
