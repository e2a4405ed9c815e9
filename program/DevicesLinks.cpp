#include "program/DevicesLinks.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/Boards.h"
#include "acquisition/IOPorts.h"
#include "amplifier/AmplChannels.h"
#include "devices/SolChanger.h"
#include "settings/SetupDialog.h"

namespace DevicesLinks {

void Install()
{
    SetupDialog::Hooks& h = SetupDialog::hooks();
    h.showValueRows = [](int) { IOPorts::ShowValueItems(); };
    h.copyValueNames = &IOPorts::RefreshValueNames;
    h.clearDaValues = &IOPorts::ResetDacValues;
    h.markNoValues = &IOPorts::InvalidateShown;
    h.reopenIoControl = [] { IOPorts::Reopen(); };
    // Analysis results go to the global value k (1-based); the dialog's items count from 0.
    AnalysisStore::links().showIOValue = [](int k) { IOPorts::ShowValue(k - 1); };
    SolChanger::links().daChannels = [] { return int(Boards::DacCount()); };
    SolChanger::links().isStimDac = [](int channel) { return AmplChannels::IsStimDac(channel); };
}

}  // namespace DevicesLinks
