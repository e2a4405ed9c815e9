#pragma once
// The amplifier parameter block of the settings file ("AmplParams_Setup/0" .. "/1023"):
// applied to the amplifier control model after the settings were read, collected from it
// before they are written, and offered as key/value text.
#include <cstdint>

namespace legacy {
namespace Amplifier {

// What the transfers need of the control model, the menu and the start-up values. Each
// unset entry has a least behaviour on the working state (see AmplParams.cpp).
struct ParamsLinks {
    void (*selectAmplifier)(int32_t amplifier) = nullptr;
    void (*toggleStimulusRange)() = nullptr;
    void (*setCcGain)(int32_t code) = nullptr;
    void (*setOptionY)(bool on, int16_t dac) = nullptr;
    void (*refreshMenu)() = nullptr;
    // The two-electrode panel's own values of the key/value text.
    void (*panelParamsText)(bool flag) = nullptr;
};
ParamsLinks& paramsLinks();

// The amplifier monitor refresh interval and the log-tracking switch that start-up keeps.
double& MonitorRefreshInterval();
bool& LogTracking();

void ApplySettings();
void CollectSettings();
void DefaultRsCompParams();
bool TransferParamsText(bool flag);
bool ParamsText(bool flag);

} // namespace Amplifier
} // namespace legacy
