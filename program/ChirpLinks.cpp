#include "program/ChirpLinks.h"

#include "acquisition/AcqControl.h"
#include "acquisition/CoreMain.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimLinks.h"
#include "analysis/ChirpTraces.h"
#include "display/OsciWindow.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/StimPool.h"

namespace ChirpLinks {

void Install()
{
    ChirpTraces::InitModule();
    ChirpTraces::Links& l = ChirpTraces::links();
    l.chirpOn = [] { return Settings::values().chirpOn; };
    l.writeError = &StimLinks::WriteError;
    l.beep = &StimLinks::Beep;
    l.ok = &StimLinks::Ok;
    l.subtractZeroOffset = &OsciWindow::SubtractZeroOffset;
    StimLinks::Procs& s = StimLinks::procs();
    s.chirpWave = [](TreeNode seq, TreeNode ch, TreeNode seg, int n, double duration, int count, float* samples,
                     float* pre, int preCapacity, int& preCount) {
        int32_t made = 0;
        ChirpTraces::MakeChirpWave(seq, ch, seg, n, duration, count, samples, pre, preCapacity, made);
        preCount = made;
    };
    // A computed chirp channel that passes its LINK check is prepared for the run at once.
    s.checkChirpLink = [](TreeNode seq, TreeNode ch, bool, char* message, int bound) {
        if (!ChirpTraces::CheckLinkChannel(seq, ch, message, bound - 1))
            return false;
        ChirpTraces::SetupChirpChannel(seq, ch);
        return true;
    };
    s.setupChirpChannel = &ChirpTraces::SetupChirpChannel;
    s.checkChirpSequence = [](TreeNode ch, bool fix) { return ChirpTraces::CheckChirpSequence(nullptr, ch, fix); };
    CoreMain::Links& c = CoreMain::links();
    c.openChirp = &ChirpTraces::OpenChirpDialog;
    c.resetChirp = &ChirpTraces::ResetParams;
    c.closeChirp = &ChirpTraces::ResetSettings;
    SetupDialog::hooks().openChirp = &ChirpTraces::OpenChirpDialog;
    SetupDialog::hooks().showChirp = &ChirpTraces::ShowChirpDialog;
    SetupDialog::hooks().resetChirp = &ChirpTraces::ResetSettings;
    AcqControl::Links& a = AcqControl::links();
    // The acquisition builds chirp traces as plain computed traces: the first question labels them.
    a.isChirpTrace = [](TreeNode trace) {
        if (!ChirpTraces::IsChirpTrace(trace))
            ChirpTraces::SetupAcquiredTrace(trace, StimBndl::CurrentSequence());
        return ChirpTraces::IsChirpTrace(trace);
    };
    a.chirpPage = [](TreeNode sweep) { ChirpTraces::SweepAcquired(sweep, StimBndl::CurrentSequence()); };
    // A sweep of a plain series: its chirp traces are filled before they are stored.
    SeriesSetup::links().computeSweepTraces = &ChirpTraces::SweepAcquired;
}

} // namespace ChirpLinks
