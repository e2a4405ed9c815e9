#include "program/DevicesLinks.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/Boards.h"
#include "acquisition/IOPorts.h"
#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/ProbeTemplate.h"
#include "devices/SolChanger.h"
#include "devices/SolEdit.h"
#include "settings/SetupDialog.h"
#include "settings/Setup.h"
#include "trees/SolTree.h"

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
    // A series' solutions, per amplifier and per probe target, reach the data file's solution
    // tree from the solution editor's pool.
    AmplChannels::procs().useSolutions = [](int32_t internal, int32_t external) {
        return SolEdit::UseSolutions(internal, external);
    };
    ProbeTemplate::links().useSolution = [](int32_t index) { return SolEdit::UseSolution(index); };
    // Fixed solution values are refused while solutions come from the pool.
    ProbeTemplate::links().solutionPoolOpen = [] { return Setup::solPoolOn() && SolPool::Exists(); };
}

}  // namespace DevicesLinks
