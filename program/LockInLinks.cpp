#include "program/LockInLinks.h"

#include "acquisition/CoreMain.h"
#include "acquisition/StimLinks.h"
#include "amplifier/AmplChannels.h"
#include "analysis/LockInCalc.h"
#include "analysis/LockInTraces.h"
#include "app/Alert.h"
#include "app/PState.h"
#include "trees/StimRecords.h"
#include "trees/NodeAccess.h"

namespace LockInLinks {

void Install()
{
    LockInCalc::AmplifierIdentity& id = LockInCalc::identity();
    id.type = [] { return PState::AmplKind(); };
    // The KORV 4 family estimates its calibration from its filter settings.
    id.defaultCalibration = [] { return uint8_t(PState::AmplKind() == 0 ? LockInCalc::Calculated : LockInCalc::Measured); };
    LockInCalc::links().stopped = [] { return PState::Stopped(); };
    LockInTraces::Links& t = LockInTraces::links();
    t.choice = [](const char* text, const char* l1, const char* l2, const char* l3, int def) {
        return Alert::Choice(text, 0, l1, 0, l2, 0, l3, 0, def);
    };
    t.ok = [](const char* text) { Alert::Ok(text); };
    t.beep = [] { Alert::Beep(); };
    t.isCurrentChannel = [](TreeNode ch) {
        bool mark = false;
        return AmplChannels::MarkCurrentMonitor(*Stim::chanRec(ch), mark);
    };
    t.isVoltageChannel = [](TreeNode ch) {
        bool mark = false;
        return AmplChannels::MarkVoltageMonitor(*Stim::chanRec(ch), mark);
    };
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
