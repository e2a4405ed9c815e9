#include "program/ParametersLinks.h"

#include "acquisition/CoreMain.h"
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/KorvStateText.h"
#include "analysis/ChirpTraces.h"
#include "analysis/ParamPrint.h"
#include "analysis/ShowPulsed.h"
#include "devices/SolEdit.h"

namespace ParametersLinks {

void Install()
{
    CoreMain::Links& core = CoreMain::links();
    core.resetParameters = [] {
        ShowPulsed::InitModule();
        ShowPulsed::Reset();
    };
    core.openParameters = [] {
        ShowPulsed::InitModule();
        return ShowPulsed::Start();
    };
    core.closeParameters = &ShowPulsed::Stop;
    // A chirp trace is named by its kind ("Chirp_Avg" ...).
    ParamPrint::kindNames().chirpTraceName = [](int32_t kind, char* text, int32_t high) {
        ChirpTraces::ChirpTraceName(kind, text, high);
    };
    // A listed trace's solutions are checked against the data file by the solution editor.
    ShowPulsed::links().checkSolution = [](const char* label, int32_t bound, int32_t number) {
        SolEdit::CheckSolution(label, bound, number);
    };

    // A listed amplifier state prints through the Parameters flags, in the narrow columns of a
    // pushed print context.
    KorvStateText::Procs& state = KorvStateText::procs();
    state.printTitles = [](int32_t first, int32_t last) {
        ParamPrint::Context saved;
        ParamPrint::PushContext(saved);
        ParamPrint::PrintTitles(first, last, true);
        ParamPrint::PopContext(saved);
    };
    state.printItem = [](int32_t item, const char* text) {
        ParamPrint::Context saved;
        ParamPrint::PushContext(saved);
        ParamPrint::PrintItem(item, text, false);
        ParamPrint::PopContext(saved);
    };
    state.printNumber = [](int32_t item, double value) {
        ParamPrint::Context saved;
        ParamPrint::PushContext(saved);
        char text[32] = {};
        ParamPrint::PrintReal(item, value, text, 31);
        ParamPrint::PopContext(saved);
    };
    state.flushLine = [] {
        const bool ok = ParamPrint::FlushLine();
        ParamPrint::ClearLine();
        return ok;
    };
    state.titlesSwitch = [] { return ShowPulsed::Flags()[KorvStateText::kTitleItem + 1] != 0; };
    // The amplifier monitor ticks at the refresh interval of the amplifier parameters.
    state.refreshInterval = [] { return legacy::Amplifier::MonitorRefreshInterval(); };
}

} // namespace ParametersLinks
