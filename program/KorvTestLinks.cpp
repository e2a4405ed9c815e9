#include "program/KorvTestLinks.h"

#include "amplifier/service/KorvTest.h"
#include "tools/Printer.h"

namespace KorvTestLinks {

void Install()
{
    KorvTest::PrintLinks& links = KorvTest::printLinks();
    links.newJob = &Printer::CoreNewJob;
    links.printBuffer = &Printer::CorePrintBuffer;
    links.endJob = &Printer::CoreEndJob;
}

}  // namespace KorvTestLinks
