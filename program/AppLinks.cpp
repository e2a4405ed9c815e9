#include "program/AppLinks.h"

#include "acquisition/StimLinks.h"
#include "amplifier/control/ProbeTemplate.h"
#include "app/FileSelect.h"
#include "app/PState.h"
#include "trees/AmpTree.h"
#include "trees/PulsTree.h"
#include "trees/TraceImport.h"
#include "trees/TreeProcs.h"

namespace AppLinks {

void Install()
{
    // Pool files carry the running program's version; a merge asks for its file.
    TreeProcs::Procs& t = TreeProcs::procs();
    t.versionText = &PState::versionText;
    t.selectFile = [](QString& path, const QString& filter, int mode, const QString& caption) {
        return FileSelect::selectFile(path, filter, quint16(mode), caption);
    };
    // A trace import asks for the file to read, starting in the reader's own folder.
    TraceImport::hooks().selectFile = [](const QString& title, const QString& folder, const QString& filter) {
        QString path = folder;
        return FileSelect::selectFile(path, filter, FileSelect::OpenFile, title) ? path : QString();
    };

    // The recording tree refuses a new group and a trace import while acquisition runs; the
    // probe selector its items.
    PulsTree::links().acquiring = &PState::Acquiring;
    ProbeTemplate::links().acquiring = &PState::Acquiring;
    // The amplifier state written with a series names the program kind; the stimulus
    // checks read the program and amplifier kinds.
    AmpTree::programKind = &PState::ProgramKind;
    StimLinks::procs().programKind = [] { return int(PState::ProgramKind()); };
    StimLinks::procs().amplKind = [] { return int(PState::AmplKind()); };
}

} // namespace AppLinks
