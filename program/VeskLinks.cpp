#include "program/VeskLinks.h"

#include <cstring>

#include "acquisition/AmplSettingsBlock.h"
#include "acquisition/SeriesSetup.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/AmplRecord.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/MonitorUnits.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/drivers/VekoAlert.h"
#include "amplifier/drivers/VekoCalibrate.h"
#include "amplifier/drivers/VekoChannels.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoMenu.h"
#include "amplifier/drivers/VekoPanelItems.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "amplifier/drivers/VekoRecord.h"

namespace VeskLinks {
namespace {

static_assert(sizeof(KorvState) >= VekoRecord::kStoredSize, "the state record carries the image");

bool IsVesk(const uint8_t* buffer, int32_t size) {
  return size >= VekoRecord::kStoredSize && VekoRecord::IsVekoRecord(buffer);
}

// A series' amplifier state carries the two-electrode record as its checked, native-order
// stored image, so every later reader sees the same bytes whatever order the file had.
bool Read(const uint8_t* buffer, int32_t size, KorvState& record, bool swap) {
  if (!IsVesk(buffer, size)) return false;
  VekoStateRec state;
  VekoRecord::Read(buffer, state, swap);
  std::memset(&record, 0, sizeof record);
  VekoRecord::Write(state, reinterpret_cast<uint8_t*>(&record));
  return true;
}

// A record that carries a two-electrode image is written as it is; any other is the live
// state of the amplifier.
bool Write(const KorvState& record, uint8_t* buffer, int32_t size) {
  if (!buffer || size < VekoRecord::kStoredSize) return false;
  const uint8_t* image = reinterpret_cast<const uint8_t*>(&record);
  VekoStateRec state = VekoControl::State();
  if (VekoRecord::IsVekoRecord(image)) VekoRecord::Read(image, state, false);
  std::memset(buffer, 0, size_t(size));
  VekoRecord::Write(state, buffer);
  return true;
}

// The Configuration window's compensation-electrode switch.
void CompElectrodeSwitch() { VekoPanel::CompElectrodeChanged(Settings::values().elec3Mode); }

bool Bandwidth(double& value) {
  value = VekoControl::State().CurrentFilterHz;
  return true;
}

}  // namespace

void Install() {
  AmplRecord::isVeskRecord = IsVesk;
  AmplRecord::readVesk = Read;
  AmplRecord::writeVesk = Write;
  AmplMonitor::procs().veskBandwidth = Bandwidth;
  MonitorUnits::procs().veskMonitorChannels = VekoPanel::SetupMonitorChannels;
  AmplSettings::Procs& menu = AmplSettings::procs();
  menu.veskInstall = VekoPanel::BuildMenu;
  menu.veskRemove = VekoPanel::DisposeMenu;
  menu.veskMarks = VekoPanel::UpdateMenuChecks;
  menu.veskTexts = VekoPanel::UpdateMenuTitle;
  SetupDialog::hooks().applyCompController = CompElectrodeSwitch;
  VekoPanel::calibrateProc = VekoCalibrate::Calibrate;
  // The panel's own "Ampl_" keys follow the amplifier block in its key/value text.
  legacy::Amplifier::paramsLinks().panelParamsText = VekoPanel::SettingsKeys;
  VekoAlert::InitModule();
  VekoCalibrate::InitModule();
  // The series steps of the hardware leak compensation go through the amplifier layer, which
  // passes them to the two-electrode panel only while it is the amplifier.
  SeriesSetup::AmplLinks& series = SeriesSetup::amplLinks();
  series.checkSeriesStart = legacy::Amplifier::CheckSeriesStart;
  series.seriesPrepare = [] {
    int32_t position = -1;
    legacy::Amplifier::SeriesPrepare(position);
    return position;
  };
  series.seriesChannel = legacy::Amplifier::SeriesChannel;
  series.traceScaling = legacy::Amplifier::TraceScaling;
  series.traceScalingFactors = [](TreeNode sequence, TreeNode trace, int ad, double& scale, double& offset) {
    legacy::Amplifier::TraceScalingFactors(sequence, trace, ad, scale, offset);
  };
  series.seriesFinished = legacy::Amplifier::SeriesFinished;
}

}  // namespace VeskLinks
