// The amplifier layer's answers to stimulus generation and series set-up.
#include "program/RecordingLinks.h"

#include "acquisition/SeriesSetup.h"
#include "acquisition/StimLinks.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/KorvControl.h"
#include "app/PState.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace RecordingLinks {

namespace {

constexpr int kKorvFamily = 0;

// The gain factor of an AD channel: the physical units of one volt at its input.
double AdGainFactor(int ad)
{
    if (ad < 0 || ad >= 16)
        return 1.0;
    const double f = SetupDialog::IoChannelTable()[Settings::kDacChannels + ad].factor;
    return f != 0 && std::isfinite(f) ? f : 1.0;
}

// The switch of the clamp mode as command words from the split index on; only the KORV family
// switches its mode through command words.
bool WriteModeSwitch(bool toVoltageClamp, uint16_t* words, int, int split, int count, char* message, int bound)
{
    if (PState::AmplKind() != kKorvFamily)
        return true;
    std::string text;
    const bool ok = toVoltageClamp ? KorvControl::BuildSwitchToVC(words, split, count, text)
                                   : KorvControl::BuildSwitchToCC(words, split, count, text);
    if (!ok && message && bound > 0)
        std::snprintf(message, size_t(bound), "%s", text.c_str());
    return ok;
}

} // namespace

void Install()
{
    StimLinks::Procs& s = StimLinks::procs();
    s.stimScaleOf = [](int da, double& scale, double& offset) {
        return AmplChannels::StimDacConversion(da, scale, offset);
    };
    s.scaleOfDac = [](int da) { return AmplChannels::ScaleOfDac(da); };
    s.isStimDac = [](int da) { return AmplChannels::IsStimDac(da); };
    s.maxOutput = [](int da, bool currentClamp) { return AmplChannels::DacLimit(da, currentClamp); };
    s.writeModeSwitch = &WriteModeSwitch;

    SeriesSetup::Links& l = SeriesSetup::links();
    l.channelGainFactor = &AdGainFactor;
    l.channelScaling = [](TreeNode, int ad, double& scale, double& offset) {
        AmplChannels::ChannelScaling(true, ad, scale, offset, false);
    };
    // The holding goes out through the amplifier layer, with the channel's own factor.
    l.setDacHolding = [](int da, double value) { legacy::Amplifier::OutputHolding(da, value); };
    l.setRecordingMode = [](int mode) { legacy::Amplifier::SetRecordingMode(uint8_t(mode)); };
    // Without hardware the current input loops the stimulus back through the amplifier's gain.
    l.gainValue = &legacy::Amplifier::GainValue;
}

} // namespace RecordingLinks
