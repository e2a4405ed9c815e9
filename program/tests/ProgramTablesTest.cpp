// Every entry of a procedure table, link or hook that is still unset once the program has been
// started by its own plan: each stands for a least behaviour that a later subsystem replaces.
// (The signals that one module connects to another are checked once the program runs, in
// SignalLinksProgramTest.cpp: most of them are connected by its windows.) The tables come from
// the link register, which every table joins where it is defined; the list below names who
// fills each unset entry. An entry unset but not listed, or listed but filled, fails the test, so
// nothing stays on its least form silently and the list shrinks as the providers arrive.
#include "app/WinMain.h"
#include "base/LinkRegister.h"
#include "program/ProgramStart.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Who fills each entry that the program still leaves unset.
const std::map<std::string, std::string> kAwaited = {
    {"CoreMain.takeAmplifierSettings", "amplifier/: start-up and initialisation"},
    {"CoreMain.resetPhotoStimulus", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.closePhotoStimulus", "analysis/: lock-in, chirp, imaging and photometry"},
    {"AmplLink.gainChanged", "amplifier/: the control model"},
    {"LegacyGlue.isShown", "graphics/, installed at start-up"},
    {"LegacyGlue.make", "graphics/, installed at start-up"},
    {"LegacyGlue.update", "graphics/, installed at start-up"},
    {"PulsTree.acquiring", "app/: file selector, value queries and program state"},
    {"PulsTree.channelBitNumber", "analysis/: lock-in, chirp, imaging and photometry"},
    {"PulsTree.channelLightSource", "analysis/: lock-in, chirp, imaging and photometry"},
    {"PulsTree.monitorTraceKind", "analysis/: lock-in, chirp, imaging and photometry"},
    {"PulsTree.stimHasCurrent", "StimEditor/: the stimulus pool"},
    {"PulsTree.traceChannel", "analysis/: lock-in, chirp, imaging and photometry"},
    {"PulsTree.traceColor", "display/: display slots and trace properties"},
    {"PulsTree.traceLabel", "display/: display slots and trace properties"},
    {"SeriesSetup.applyAmplifierSettings", "amplifier/: the control model"},
    {"SeriesSetup.displaySubtractsLeak", "acquisition/: averaging and leak display"},
    {"SeriesSetup.gainValue", "amplifier/: the control model"},
    {"Settings.setWorkingDir", "settings/: tests only; the program keeps QDir::setCurrent"},
    {"SetupDialog.adcRangeFactor", "interfaces/: the interface drivers"},
    {"SetupDialog.boardName", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.checkBoard", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.digitalOutCount", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.hasTestDac", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.isStimDac", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.markAdcList", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.markDacList", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.programName", "app/: file selector, value queries and program state"},
    {"SetupDialog.queryTwo", "app/: file selector, value queries and program state"},
    {"SetupDialog.selectEquationsFile", "app/: file selector, value queries and program state"},
    {"SetupDialog.setInterface", "interfaces/: the interface drivers"},
    {"ProtAmplifier.push", "protocol/: tests only; the program pushes through the action pool"},
    {"StimLinks.amplKind", "app/: file selector, value queries and program state"},
    {"StimLinks.beep", "tools/: the notebook"},
    {"StimLinks.choice", "tools/: the notebook"},
    {"StimLinks.fixedBoardInterval", "acquisition/: the board layer, installed by the core's start-up"},
    {"StimLinks.ioError", "tools/: the notebook"},
    {"StimLinks.ok", "tools/: the notebook"},
    {"StimLinks.programKind", "app/: file selector, value queries and program state"},
    {"StimLinks.writeError", "tools/: the notebook"},
    {"StimLinks.writeLine", "tools/: the notebook"},
    {"TestPulse.flushAmplifier", "amplifier/: tests only; the program flushes through the amplifier layer"},
    {"TestPulse.beep", "amplifier/: tests only; the program beeps through the application"},
    {"TraceImport.bundleOpen", "trees/: the data file, installed by the core's start-up"},
    {"TraceImport.replaceStoredTrace", "trees/: the data file, installed by the core's start-up"},
    {"TraceImport.selectCurrentTrace", "acquisition/: the trace table"},
    {"TraceImport.selectFile", "app/: file selector, value queries and program state"},
    {"TraceImport.slotSubtractsReference", "display/: display slots and trace properties"},
    {"TraceImport.slotTraceBuffer", "display/: display slots and trace properties"},
    {"TreeProcs.channelStimChannel", "acquisition/: the sequence checker, installed by the core's start-up"},
    {"TreeProcs.checkSegmentDurations",
     "acquisition/: the sequence checker, installed by the core's start-up"},
    {"TreeProcs.checkSequence", "acquisition/: the sequence checker, installed by the core's start-up"},
    {"TreeProcs.defaultOnlFile", "analysis/: the online analysis"},
    {"TreeProcs.defaultStimFile", "StimEditor/: the stimulus pool"},
    {"TreeProcs.maxChannelDuration", "acquisition/: the sequence checker, installed by the core's start-up"},
    {"TreeProcs.maxStimDuration", "acquisition/: the sequence checker, installed by the core's start-up"},
    {"TreeProcs.nearestMarkerColor", "graphics/, installed at start-up"},
    {"TreeProcs.scanChannels", "acquisition/: the sequence checker, installed by the core's start-up"},
    {"TreeProcs.selectFile", "app/: file selector, value queries and program state"},
    {"TreeProcs.slotLabelParts", "acquisition/: the sequence checker, installed by the core's start-up"},
    {"TreeProcs.slotOrDefault", "acquisition/: the sequence checker, installed by the core's start-up"},
    {"TreeProcs.versionText", "app/: file selector, value queries and program state"},
    {"AcqControl.beep", "tools/: the notebook"},
    {"AcqControl.lockInEndPage", "analysis/: lock-in, chirp, imaging and photometry"},
    {"AcqControl.photometryConvert", "analysis/: lock-in, chirp, imaging and photometry"},
    {"AcqControl.readBlock", "interfaces/: the interface drivers"},
    {"AcqControl.stopBoard", "interfaces/: the interface drivers"},
    {"AmpTree.programKind", "app/: file selector, value queries and program state"},
    {"AmplAlert.beep", "amplifier/: tests only; the program answers through Alert and QueryVal"},
    {"AmplAlert.big", "amplifier/: tests only; the program answers through Alert and QueryVal"},
    {"AmplAlert.choice", "amplifier/: tests only; the program answers through Alert and QueryVal"},
    {"AmplAlert.fixed", "amplifier/: tests only; the program answers through Alert and QueryVal"},
    {"AmplAlert.ok", "amplifier/: tests only; the program answers through Alert and QueryVal"},
    {"AmplAlert.queryThree", "amplifier/: tests only; the program answers through Alert and QueryVal"},
    {"AmplAlert.real", "amplifier/: tests only; the program answers through Alert and QueryVal"},
    {"AmplAlert.yesNo", "amplifier/: tests only; the program answers through Alert and QueryVal"},
    {"VekoMenu.query", "amplifier/: tests only; the program answers through QueryVal"},
    {"AmplChannels.probeActive", "amplifier/: the probe selector template"},
    {"AmplChannels.stateCount", "amplifier/: the probe selector template"},
    {"AmplChannels.stateOfNode", "amplifier/: the probe selector template"},
    {"AmplChannels.traceNumber", "amplifier/: the probe selector template"},
    {"AmplMonitor.failureMessage", "tools/: the notebook"},
    {"AmplMonitor.gainTelegraphTable", "amplifier/: the control model"},
    {"AmplMonitor.lookupTable", "amplifier/: the control model"},
    {"AnalysisStore.alert", "acquisition/: tests only; the program writes through the folder's notebook hooks"},
    {"AnalysisStore.countLine", "export/: data export"},
    {"AnalysisStore.currentLevel", "display/: the data tree"},
    {"AnalysisStore.seriesSequence",
     "acquisition/: tests only; the program reads the recording tree's stimulus entry"},
    {"AnalysisStore.writeError", "acquisition/: tests only; the program writes through the folder's notebook hooks"},
    {"AnalysisStore.writeLine", "acquisition/: tests only; the program writes through the folder's notebook hooks"},
    {"AnalysisUtil.applyTraceValue", "amplifier/: the probe selector template"},
    {"AnalysisUtil.reanalysing", "acquisition/: the analysis store's re-analysis of stored sweeps"},
    {"AutoName.g_clock", "settings/: tests only; the program names files by the system clock"},
    {"GraphicsWindow.clearAll", "display/: display slots and trace properties"},
    {"GraphicsWindow.clearSlot", "display/: display slots and trace properties"},
    {"GraphicsWindow.setData", "display/: display slots and trace properties"},
    {"GraphicsWindow.setRange", "display/: display slots and trace properties"},
    {"GraphicsWindow.setStyle", "display/: display slots and trace properties"},
    {"HTTemplate.copyFileChannel", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.copyPoolChannel", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.fileSequence", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.inFile", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.insertCopy", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.isLeak", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.label", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.markChannelsActive", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.removeNode", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.removePoolChannel", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.setLabel", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.setStored", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"HTTemplate.stored", "amplifier/: tests only; the program merges in the data file's own trees"},
    {"Korv300Debug.amplKind", "amplifier/: the debug windows"},
    {"Korv300Debug.sendDelay", "amplifier/: the debug windows"},
    {"Korv300Debug.sendText", "amplifier/: the debug windows"},
    {"Korv300Debug.setSendDelay", "amplifier/: the debug windows"},
    {"Korv4Debug.amplKind", "amplifier/: the debug windows"},
    {"KorvStateText.refreshInterval", "amplifier/: the state report"},
    {"KorvStateText.textSink", "amplifier/: the state report"},
    {"OnlEdit.cvLinks.debugOutput", "amplifier/: the debug switch of the amplifier layer"},
    {"ProbeTemplate.acquiring", "app/: file selector, value queries and program state"},
    {"ProbeTemplate.currentSelectorPosition", "amplifier/: the probe selector template"},
    {"ProbeTemplate.paramValue", "amplifier/: the probe selector template"},
    {"ProbeTemplate.probesSetup", "amplifier/: the probe selector template"},
    {"ProbeTemplate.setParamValue", "amplifier/: the probe selector template"},
    {"PrinterDialogs.pageSetup", "tools/: tests only; the program runs the page set-up modally"},
    {"PrinterDialogs.print", "tools/: tests only; the program runs the print dialog modally"},
    {"PrinterDialogs.margins", "tools/: tests only; the program runs the margin dialog modally"},
    {"ProtEditor.hooks.gapFreeSequence", "protocol/: tests only; the executor reads the sweep's own sequence"},
    {"ProtEditor.hooks.message", "protocol/: tests only; the executor's messages reach the alert"},
    {"Replay.alertOk", "display/: tests only; the program answers through Alert, QueryVal and the notebook"},
    {"Replay.editText", "display/: tests only; the program answers through Alert, QueryVal and the notebook"},
    {"Replay.ioError", "display/: tests only; the program answers through Alert, QueryVal and the notebook"},
    {"Replay.isTraceShown", "display/: replay targets, the subtract switches and the Data menu"},
    {"Replay.queryFour", "display/: tests only; the program answers through Alert, QueryVal and the notebook"},
    {"Replay.queryTwo", "display/: tests only; the program answers through Alert, QueryVal and the notebook"},
    {"Replay.resetAndRedraw", "display/: replay targets, the subtract switches and the Data menu"},
    {"Replay.selectFile", "display/: tests only; the program answers through Alert, QueryVal and the notebook"},
    {"Replay.showText", "display/: tests only; the program answers through Alert, QueryVal and the notebook"},
    {"Replay.writeError", "display/: tests only; the program answers through Alert, QueryVal and the notebook"},
    {"Replay.yesNo", "display/: tests only; the program answers through Alert, QueryVal and the notebook"},
    {"SetupAlerts.g_ok", "settings/: tests only; the program keeps its message boxes"},
    {"SetupAlerts.g_yesNo", "settings/: tests only; the program keeps its message boxes"},
    {"StimPreview.altColor", "graphics/, installed at start-up"},
    {"StimPreview.clear", "graphics/, installed at start-up"},
    {"StimPreview.line", "graphics/, installed at start-up"},
    {"StimPreview.pixelSize", "graphics/, installed at start-up"},
    {"StimPreview.polylines", "graphics/, installed at start-up"},
    {"StimPreview.setColor", "graphics/, installed at start-up"},
    {"StimPreview.setLineStyle", "graphics/, installed at start-up"},
    {"StimPreview.setRange", "graphics/, installed at start-up"},
    {"StimPreview.setUnits", "graphics/, installed at start-up"},
    {"StimPreview.shade", "graphics/, installed at start-up"},
    {"StimPreview.text", "graphics/, installed at start-up"},
    {"TraceList.isShown", "analysis/: the trace buffers"},
    {"TraceList.name", "analysis/: the trace buffers"},
    {"TraceList.record", "analysis/: the trace buffers"},
    {"TraceList.xUnit", "analysis/: the trace buffers"},
    {"TraceList.yUnit", "analysis/: the trace buffers"},
    {"TraceTable.continuous", "acquisition/: continuous acquisition"},
};

TEST(ProgramTablesTest, EveryUnsetEntryIsAwaitedByItsProvider)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());

    WinMain::Prepare("", ProgramStart::plan());
    ASSERT_NE(ProgramStart::program(), nullptr);

    std::map<std::string, bool> entries;
    std::string faults;
    for (const LinkRegister::Table& table : LinkRegister::Read()) {
        if (table.signalSet)
            continue;
        if (!table.fault.empty())
            faults += "    " + table.name + ": " + table.fault + "\n";
        for (const LinkRegister::Entry& e : table.entries)
            entries[table.name + "." + e.name] = e.set;
    }
    std::string unlisted, filled, unknown;
    for (const auto& [name, set] : entries) {
        const bool awaited = kAwaited.count(name) != 0;
        if (!set && !awaited)
            unlisted += "    {\"" + name + "\", \"?\"},\n";
        if (set && awaited)
            filled += "    " + name + "\n";
    }
    for (const auto& [name, who] : kAwaited)
        if (!entries.count(name))
            unknown += "    " + name + "\n";
    EXPECT_TRUE(faults.empty()) << "Registrations that do not match their tables:\n" << faults;
    EXPECT_TRUE(unlisted.empty()) << "Unset, and nobody named to fill them:\n" << unlisted;
    EXPECT_TRUE(filled.empty()) << "Filled now; take them off the list:\n" << filled;
    EXPECT_TRUE(unknown.empty()) << "Listed, but no table has them:\n" << unknown;
}

}  // namespace
