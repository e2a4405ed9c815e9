#include "program/LockInLinks.h"

#include "acquisition/CoreMain.h"
#include "acquisition/StimLinks.h"
#include "amplifier/AmplChannels.h"
#include "analysis/LockInRecord.h"
#include "analysis/LockInTraces.h"
#include "app/PState.h"
#include "trees/NodeAccess.h"

namespace LockInLinks {

void Install()
{
    LockInCalc::identity().type = [] { return PState::AmplKind(); };
    CoreMain::links().resetLockIn = [] {
        LockInTraces::InitModule();
        LockInTraces::ResetModule();
    };
    StimLinks::Procs& s = StimLinks::procs();
    // A lock-in trace channel that passes its chain check is prepared for the run.
    s.checkLockInLink = [](TreeNode seq, TreeNode ch, bool) {
        if (!LockInTraces::CheckLinkChannel(seq, ch))
            return false;
        LockInTraces::PrepareTraceChannel(seq, ch);
        return true;
    };
    // The sequence check's fixing pass adjusts without asking.
    s.checkSinePoints = [](TreeNode ch, bool fix) {
        return LockInTraces::CheckSinePoints(NodeAccess::NodeParent(ch), ch, fix);
    };
    AmplChannels::procs().resetLockInStates = &LockInTraces::ResetAmplStates;
}

} // namespace LockInLinks
