#include "program/NotebookLinks.h"

#include "acquisition/AcqControl.h"
#include "acquisition/StimLinks.h"
#include "app/Alert.h"
#include "base/ServiceHooks.h"
#include "tools/Printer.h"

namespace NotebookLinks {

void Install()
{
    StimLinks::Procs& s = StimLinks::procs();
    // The notebook takes over the core's lines once it exists: asked at each line.
    s.writeLine = [](const char* text) { ServiceHooks::Get().writeLine(text); };
    s.writeError = [](const char* text) { ServiceHooks::Get().writeError(text); };
    s.ok = [](const char* text) { Alert::Ok(text); };
    s.ioError = [](const char* text) { Alert::IoError(text); };
    s.choice = [](const char* text, const char* l1, const char* l2, const char* l3, int def) {
        return Alert::Choice(text, 0, l1, 0, l2, 0, l3, 0, def);
    };
    s.beep = &Alert::Beep;
    AcqControl::links().beep = &Alert::Beep;

    // The printer's page set-up, print and margin dialogs run modally.
    Printer::Dialogs& printing = Printer::dialogs();
    printing.pageSetup = &Printer::RunPageSetup;
    printing.print = &Printer::RunPrintDialog;
    printing.margins = &Printer::RunMargins;
}

} // namespace NotebookLinks
