/*
 * Holds the one table of links for the amplifier dialog; the registration hands out its address.
 */
#include "amplifier/control/AmplPanelLinks.h"
#include "base/LinkRegister.h"

namespace AmplPanelLinks {
namespace {
Table gTable{};
}  // namespace

Table& Get() { return gTable; }
QG_LINK_TABLE("AmplPanelLinks", &Get(),
              updateMonitorChannels, showGain, gainChanged, sensitivityOfGainCode, setMonitorAd, monitorAd,
              switchAmplifier, restoreAmplifierState, isActiveItem, monitorRefreshInterval, setDragItem,
              enableZap, refreshAmplUnits, syncAmplitudes, sampleInterval, filterFactor, updateSettings,
              updateUnits, voltageScale, setVoltageScale, stopSound, updateMenu, amplifierInfo,
              debugDefineItems, debugBindItems, debugFillLists, debugRefresh, serviceCommand);
// Assigns in place, so references from Get() stay valid while every entry goes back to null, its
// unset state.
void Reset() { gTable = Table{}; }

}  // namespace AmplPanelLinks
