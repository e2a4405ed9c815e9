#include "interfaces/ADMeasure.h"

#include "base/ServiceHooks.h"

namespace ADMeasure {

void InitModule() {}

void GetCorrections(int32_t kind, double& timeOffset, double& tau1, double& tau2, double& sign) {
  timeOffset = tau1 = tau2 = 0.0;
  sign = 1.0;
  switch (kind) {
    case 3:
    case 4:
      timeOffset = kind == 3 ? -4.65e-6 : 0.0;
      tau1 = 1.5e-7;
      tau2 = 4e-7;
      sign = -1.0;
      return;
    case 5:
      return;
    default:
      ServiceHooks::Get().fatalError("ADMeasure.GetCorrections() - unknown AD-board.");
      return;
  }
}

void Reset() {}

}  // namespace ADMeasure
