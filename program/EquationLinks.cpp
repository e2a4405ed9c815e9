#include "program/EquationLinks.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/CoreMain.h"
#include "acquisition/StimLinks.h"
#include "acquisition/TraceTable.h"
#include "amplifier/control/Amplifier.h"
#include "analysis/equations/EquationVariables.h"
#include "analysis/equations/Equations.h"
#include "app/ParserDialog.h"
#include "base/EquationFunctions.h"
#include "base/ExprEval.h"
#include "settings/SetupDialog.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace EquationLinks {

namespace {

// The DA scaling equation: AMPL is the DA value to scale.
bool EvaluateScaling(const char* text, double ampl, double& result, char* message, int bound, int& errorPosition)
{
    EquationFunctions::EquationContext c;
    EquationFunctions::InitContext(c);
    c.amplMode = true;
    c.ampl = ampl;
    int32_t position = 0;
    const bool ok = ExprEval::Evaluate(text, int32_t(std::strlen(text)), &result, message, bound - 1, &position,
                                       &EquationFunctions::Resolve, &c);
    errorPosition = position;
    return ok;
}

// An analysis function's equation; referred is the analysis value it read last through f[i].
bool EvaluateAnalysis(const char* text, double& result, char* message, int bound, int& errorPosition, int& referred)
{
    EquationFunctions::EquationContext c;
    EquationFunctions::InitContext(c);
    int32_t position = 0;
    const bool ok = ExprEval::Evaluate(text, int32_t(std::strlen(text)), &result, message, bound - 1, &position,
                                       &EquationFunctions::Resolve, &c);
    errorPosition = position;
    referred = c.functionIndex;
    return ok;
}

// The Configuration window's scaling equation of a DA channel, in the equation editor; the
// accepted text goes back through the window's own procedure.
bool EditEquation(const char* title, const char* text, int high, void (*done)(const char* text))
{
    ParserDialog::Request r;
    r.title = title ? title : "";
    r.equation = text ? text : "";
    r.equationHigh = high;
    r.amplMode = true;
    r.done = [done](const char* accepted) {
        if (done)
            done(accepted);
    };
    return ParserDialog::Show(r);
}

} // namespace

void Install()
{
    EquationFunctions::InstallResolver();
    EquationFunctions::variableLinks().amplParameter = [](int32_t index, double& value) {
        return legacy::Amplifier::ParameterValue(index, value);
    };
    StimLinks::procs().evaluate = &EvaluateScaling;
    AnalysisStore::links().evaluateEquation = &EvaluateAnalysis;
    TraceTable::links().freeEquationBuffers = &EquationFunctions::FreeTempBuffers;

    CoreMain::Links& l = CoreMain::links();
    l.resetExpression = [] {
        ExprEval::InitModule();
        ExprEval::Reset();
    };
    l.releaseExpression = &ExprEval::DisposeStored;
    l.resetEquations = [] {
        Equations::InitModule();
        Equations::Reset();
        ParserDialog::InitModule();
        ParserDialog::Reset();
    };
    // The Calculator and the equation editor open with the core; the editor stays hidden
    // until a caller shows it.
    l.openCalculator = [] { return Equations::OpenDialog() && ParserDialog::Open(); };
    l.closeEquations = [] {
        ParserDialog::Close();
        Equations::CloseDialog();
    };

    SetupDialog::Hooks& h = SetupDialog::hooks();
    h.loadEquations = &Equations::LoadFile;
    h.editEquation = &EditEquation;

    ParserDialog::Links& p = ParserDialog::links();
    p.reloadForLookup = &Equations::ReloadForLookup;
    p.saveFile = &Equations::SaveFile;
    p.loadChosenFile = [] { Equations::LoadChosenFile(); };
    p.saveChosenFile = [] { Equations::SaveChosenFile(); };
    p.showHelp = [](const char* title, bool traceMode, bool amplMode) {
        EquationFunctions::ShowHelp(title, 127, traceMode, amplMode);
    };
}

} // namespace EquationLinks
