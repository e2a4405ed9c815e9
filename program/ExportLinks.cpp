#include "program/ExportLinks.h"

#include "acquisition/CoreMain.h"
#include "display/Replay.h"
#include "export/Export.h"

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
}

} // namespace ExportLinks
