/*
 * Runs the Install functions of the driver, service and simulation links, in that order.
 */
#include "amplifier/AmplLayers.h"

#include "amplifier/drivers/DriverLinks.h"
#include "amplifier/service/ServiceLinks.h"
#include "amplifier/sim/SimLinks.h"

namespace AmplLayers {

void Install() {
  DriverLinks::Install();
  ServiceLinks::Install();
  SimLinks::Install();
}

}  // namespace AmplLayers
