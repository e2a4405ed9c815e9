// The amplifier tests run with the layer's tables of the drivers, the service menu and the
// simulated amplifiers filled, as the program fills them at start-up.
#include "amplifier/AmplLayers.h"

#include <gtest/gtest.h>

namespace {

class AmplLayersInstalled : public ::testing::Environment {
 public:
  void SetUp() override { AmplLayers::Install(); }
};

[[maybe_unused]] ::testing::Environment* const gAmplLayersInstalled =
    ::testing::AddGlobalTestEnvironment(new AmplLayersInstalled);

}  // namespace
