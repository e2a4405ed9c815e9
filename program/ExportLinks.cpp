#include "program/ExportLinks.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/CoreMain.h"
#include "display/Replay.h"
#include "export/AsciiExport.h"
#include "export/Export.h"
#include "export/OnlineExport.h"
#include "export/ParametricPlot.h"
#include "trees/TreeProcs.h"

namespace ExportLinks {

namespace {

// The Data menu's export items set the full-sweep switch for the one call.
void StartExport(bool fullSweep)
{
    const bool kept = Export::FullSweep();
    Export::SetFullSweep(fullSweep);
    Export::StartExport();
    Export::SetFullSweep(kept);
}

} // namespace

void Install()
{
    Replay::Links& r = Replay::links();
    r.startExport = &StartExport;
    r.printTarget = &Export::PrintTarget;
    CoreMain::Links& c = CoreMain::links();
    c.resetExport = &Export::Reset;
    c.closeExport = &Export::CloseFile;
    // Parametric graphs are drawn after each analysed sweep; a new analysis pool starts the
    // parametric buffers and the analysis export's message afresh.
    AnalysisStore::links().traceGraphUpdate = &ParametricPlot::Update;
    // The analysis counts the notebook lines it writes; an export of a series starts the count.
    AnalysisStore::links().countLine = &AsciiExport::CountLine;
    TreeProcs::Procs& p = TreeProcs::procs();
    p.resetParametricPlot = &ParametricPlot::ClearBuffers;
    p.resetOnlineExport = &OnlineExport::ArmNoDataMessage;
}

} // namespace ExportLinks
