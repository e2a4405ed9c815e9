// Every procedure-table entry that is still unset once the program object is built: each
// stands for a least behaviour that a later subsystem replaces. The list below names who fills
// each; an entry unset but not listed, or listed but filled, fails the test, so nothing stays
// on its least form silently and the list shrinks as the providers arrive.
#include "acquisition/AmplLink.h"
#include "acquisition/CoreMain.h"
#include "acquisition/Boards.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimLinks.h"
#include "amplifier/AmplPanelLinks.h"
#include "amplifier/AmplParams.h"
#include "amplifier/TestPulse.h"
#include "app/LegacyGlue.h"
#include "app/WinMain.h"
#include "base/CoreEntries.h"
#include "base/EquationFunctions.h"
#include "base/FileHooks.h"
#include "base/ServiceHooks.h"
#include "program/ProgramStart.h"
#include "protocol/ProtAmplifier.h"
#include "settings/Configuration.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/TraceImport.h"
#include "trees/TreeProcs.h"
#include "trees/TreeWalk.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace {

// Who fills each entry that the program still leaves unset.
const std::map<std::string, std::string> kAwaited = {
    {"EquationFunctions.resolve", "analysis/: equations and lookup tables"},
    {"AmplPanelLinks.serviceCommand", "amplifier/: the self-test and calibration service"},
    {"CoreMain.interfaceFromBoard", "amplifier/: start-up and initialisation"},
    {"CoreMain.openParameters", "analysis/: the parameters window"},
    {"CoreMain.openPhotometry", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.openLockIn", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.openChirp", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.openCalculator", "analysis/: equations and lookup tables"},
    {"CoreMain.startImaging", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.buildBufferMenu", "analysis/: the online analysis"},
    {"CoreMain.takeAmplifierSettings", "amplifier/: start-up and initialisation"},
    {"CoreMain.imagingIdle", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.resetLockIn", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.resetChirp", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.resetParameters", "analysis/: the parameters window"},
    {"CoreMain.resetPhotometry", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.resetPhotoStimulus", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.resetTraceMath", "analysis/: the online analysis"},
    {"CoreMain.resetExport", "export/: data export"},
    {"CoreMain.resetExpression", "analysis/: equations and lookup tables"},
    {"CoreMain.resetEquations", "analysis/: equations and lookup tables"},
    {"CoreMain.closePhotoStimulus", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.closeEquations", "analysis/: equations and lookup tables"},
    {"CoreMain.releaseExpression", "analysis/: equations and lookup tables"},
    {"CoreMain.stopImaging", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.closeParameters", "analysis/: the parameters window"},
    {"CoreMain.closeChirp", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.closeLockIn", "analysis/: lock-in, chirp, imaging and photometry"},
    {"CoreMain.closeExport", "export/: data export"},
    {"AmplLink.gainChanged", "amplifier/: the control model"},
    {"AmplLink.updateHolding", "amplifier/: the control model"},
    {"AmplParams.panelParamsText", "amplifier/: the control model"},
    {"AmplParams.refreshMenu", "amplifier/: the control model"},
    {"AmplParams.selectAmplifier", "amplifier/: the control model"},
    {"AmplParams.setCcGain", "amplifier/: the control model"},
    {"AmplParams.setOptionY", "amplifier/: the control model"},
    {"AmplParams.toggleStimulusRange", "amplifier/: the control model"},
    {"BoardsCache.clear", "interfaces/: the interface's command cache"},
    {"BoardsCache.flush", "interfaces/: the interface's command cache"},
    {"LegacyGlue.isShown", "graphics/, installed at start-up"},
    {"LegacyGlue.make", "graphics/, installed at start-up"},
    {"LegacyGlue.update", "graphics/, installed at start-up"},
    {"PulsTree.acquiring", "app/: file selector, value queries and program state"},
    {"PulsTree.channelBitNumber", "analysis/: lock-in, chirp, imaging and photometry"},
    {"PulsTree.channelLightSource", "analysis/: lock-in, chirp, imaging and photometry"},
    {"PulsTree.monitorTraceKind", "analysis/: lock-in, chirp, imaging and photometry"},
    {"PulsTree.segmentSpan", "acquisition/: the trace table"},
    {"PulsTree.stimEntry", "StimEditor/: the stimulus pool"},
    {"PulsTree.stimHasCurrent", "StimEditor/: the stimulus pool"},
    {"PulsTree.traceChannel", "analysis/: lock-in, chirp, imaging and photometry"},
    {"PulsTree.traceColor", "display/: display slots and trace properties"},
    {"PulsTree.traceLabel", "display/: display slots and trace properties"},
    {"PulsTree.traceStimChannel", "acquisition/: the trace table"},
    {"SeriesSetup.applyAmplifierSettings", "amplifier/: the control model"},
    {"SeriesSetup.averagedCount", "acquisition/: averaging and leak display"},
    {"SeriesSetup.channelGainFactor", "amplifier/: the control model"},
    {"SeriesSetup.channelScaling", "amplifier/: the control model"},
    {"SeriesSetup.displaySubtractsLeak", "acquisition/: averaging and leak display"},
    {"SeriesSetup.gainValue", "amplifier/: the control model"},
    {"SeriesSetup.moreRepeats", "acquisition/: averaging and leak display"},
    {"SeriesSetup.setDacHolding", "amplifier/: the control model"},
    {"SeriesSetup.startAverage", "acquisition/: averaging and leak display"},
    {"ServiceHooks.debugLevel", "interfaces/: the AD measurement module's debug level"},
    {"Settings.collectAmplSettings", "amplifier/: start-up and initialisation"},
    {"Settings.setWorkingDir", "settings/: tests only; the program keeps QDir::setCurrent"},
    {"Settings.updateAmplKind", "amplifier/: start-up and initialisation"},
    {"SetupDialog.adcRangeFactor", "interfaces/: the interface drivers"},
    {"SetupDialog.applyCompController", "amplifier/: the control model"},
    {"SetupDialog.applyLightSource", "analysis/: lock-in, chirp, imaging and photometry"},
    {"SetupDialog.boardName", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.ccGainFactor", "amplifier/: the control model"},
    {"SetupDialog.checkBoard", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.checkTestTrigger", "amplifier/: the control model"},
    {"SetupDialog.clearDaValues", "devices/: the I/O control window"},
    {"SetupDialog.copyValueNames", "devices/: the I/O control window"},
    {"SetupDialog.digitalOutCount", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.editEquation", "analysis/: equations and lookup tables"},
    {"SetupDialog.hasTestDac", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.isStimDac", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.loadEquations", "analysis/: equations and lookup tables"},
    {"SetupDialog.lookupTableInUse", "analysis/: equations and lookup tables"},
    {"SetupDialog.markAdcList", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.markDacList", "acquisition/: the board layer, installed by the core's start-up"},
    {"SetupDialog.markLookupTableUnused", "analysis/: equations and lookup tables"},
    {"SetupDialog.markNoValues", "devices/: the I/O control window"},
    {"SetupDialog.openChirp", "analysis/: lock-in, chirp, imaging and photometry"},
    {"SetupDialog.openLockIn", "analysis/: lock-in, chirp, imaging and photometry"},
    {"SetupDialog.programName", "app/: file selector, value queries and program state"},
    {"SetupDialog.queryTwo", "app/: file selector, value queries and program state"},
    {"SetupDialog.reallocateAnalysis", "analysis/: the online analysis"},
    {"SetupDialog.refreshMonitorSetup", "amplifier/: the control model"},
    {"SetupDialog.reopenIoControl", "devices/: the I/O control window"},
    {"SetupDialog.resetChannelState", "amplifier/: the control model"},
    {"SetupDialog.resetChirp", "analysis/: lock-in, chirp, imaging and photometry"},
    {"SetupDialog.resetGainTableCache", "amplifier/: the control model"},
    {"SetupDialog.selectEquationsFile", "app/: file selector, value queries and program state"},
    {"SetupDialog.selectLookupTable", "analysis/: equations and lookup tables"},
    {"SetupDialog.setElec3Mode", "amplifier/: the control model"},
    {"SetupDialog.setInterface", "interfaces/: the interface drivers"},
    {"SetupDialog.showChirp", "analysis/: lock-in, chirp, imaging and photometry"},
    {"SetupDialog.showLockIn", "analysis/: lock-in, chirp, imaging and photometry"},
    {"SetupDialog.showValueRows", "devices/: the I/O control window"},
    {"SetupDialog.storeLookupTables", "analysis/: equations and lookup tables"},
    {"SetupDialog.supportsElec3", "amplifier/: the control model"},
    {"ProtAmplifier.push", "protocol/: tests only; the program pushes through the action pool"},
    {"StimLinks.amplKind", "app/: file selector, value queries and program state"},
    {"StimLinks.beep", "tools/: the notebook"},
    {"StimLinks.checkChirpLink", "analysis/: lock-in, chirp, imaging and photometry"},
    {"StimLinks.checkChirpSequence", "analysis/: lock-in, chirp, imaging and photometry"},
    {"StimLinks.checkLockInLink", "analysis/: lock-in, chirp, imaging and photometry"},
    {"StimLinks.checkPhotoChannel", "analysis/: lock-in, chirp, imaging and photometry"},
    {"StimLinks.checkSinePoints", "analysis/: lock-in, chirp, imaging and photometry"},
    {"StimLinks.checkTraceChannel", "analysis/: lock-in, chirp, imaging and photometry"},
    {"StimLinks.chirpWave", "analysis/: lock-in, chirp, imaging and photometry"},
    {"StimLinks.choice", "tools/: the notebook"},
    {"StimLinks.evaluate", "analysis/: equations and lookup tables"},
    {"StimLinks.fixedBoardInterval", "acquisition/: the board layer, installed by the core's start-up"},
    {"StimLinks.ioError", "tools/: the notebook"},
    {"StimLinks.isStimDac", "amplifier/: the control model"},
    {"StimLinks.maxDigitalBit", "amplifier/: the control model"},
    {"StimLinks.maxOutput", "amplifier/: the control model"},
    {"StimLinks.ok", "tools/: the notebook"},
    {"StimLinks.photoConvertOutput", "analysis/: lock-in, chirp, imaging and photometry"},
    {"StimLinks.photoRestingValue", "analysis/: lock-in, chirp, imaging and photometry"},
    {"StimLinks.programKind", "app/: file selector, value queries and program state"},
    {"StimLinks.scaleOfDac", "amplifier/: the control model"},
    {"StimLinks.stimScaleOf", "amplifier/: the control model"},
    {"StimLinks.writeError", "tools/: the notebook"},
    {"StimLinks.writeLine", "tools/: the notebook"},
    {"StimLinks.writeModeSwitch", "amplifier/: the control model"},
    {"TestPulse.flushAmplifier", "amplifier/: tests only; the program flushes through the amplifier layer"},
    {"TestPulse.beep", "amplifier/: tests only; the program beeps through the application"},
    {"TraceImport.adChannelName", "amplifier/: the control model"},
    {"TraceImport.bundleOpen", "trees/: the data file, installed by the core's start-up"},
    {"TraceImport.multiChannel", "amplifier/: the control model"},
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
    {"TreeProcs.reallocateAnalysisStore", "analysis/: the online analysis"},
    {"TreeProcs.resetAnalysisStore", "analysis/: the online analysis"},
    {"TreeProcs.resetOnlineExport", "export/: parametric and online-analysis export"},
    {"TreeProcs.resetParametricPlot", "export/: parametric and online-analysis export"},
    {"TreeProcs.scanChannels", "acquisition/: the sequence checker, installed by the core's start-up"},
    {"TreeProcs.selectFile", "app/: file selector, value queries and program state"},
    {"TreeProcs.slotLabelParts", "acquisition/: the sequence checker, installed by the core's start-up"},
    {"TreeProcs.slotOrDefault", "acquisition/: the sequence checker, installed by the core's start-up"},
    {"TreeProcs.versionText", "app/: file selector, value queries and program state"},
};

using Entry = std::pair<const char*, bool>;

class ProgramTables {
public:
    void add(const std::string& table, std::initializer_list<Entry> entries)
    {
        for (const Entry& e : entries)
            m_entries[table + "." + e.first] = e.second;
    }
    const std::map<std::string, bool>& entries() const { return m_entries; }

private:
    std::map<std::string, bool> m_entries;
};

#define QG_SET(member)               \
    Entry                            \
    {                                \
#member, t.member != nullptr \
    }
#define QG_FILLED(member)                 \
    Entry                                 \
    {                                     \
#member, t.member != plain.member \
    }

ProgramTables ReadTables()
{
    ProgramTables tables;
    auto add = [&tables](const std::string& table, std::initializer_list<Entry> entries) {
        tables.add(table, entries);
    };
    {
        const auto& t = TreeProcs::procs();
        add("TreeProcs",
            {QG_SET(versionText), QG_SET(defaultStimFile), QG_SET(defaultOnlFile), QG_SET(selectFile),
             QG_SET(checkSequence), QG_SET(checkSegmentDurations), QG_SET(scanChannels),
             QG_SET(channelStimChannel), QG_SET(maxStimDuration), QG_SET(maxChannelDuration),
             QG_SET(slotOrDefault), QG_SET(slotLabelParts), QG_SET(nearestMarkerColor),
             QG_SET(resetAnalysisStore), QG_SET(reallocateAnalysisStore), QG_SET(resetParametricPlot),
             QG_SET(resetOnlineExport)});
    }
    {
        const auto& t = PulsTree::links();
        add("PulsTree",
            {QG_SET(acquiring), QG_SET(bundleReadOnly), QG_SET(stimEntry), QG_SET(stimHasCurrent),
             QG_SET(convertStoredAmplState), QG_SET(monitorTraceKind), QG_SET(traceChannel),
             QG_SET(channelBitNumber), QG_SET(channelLightSource), QG_SET(resetTraceTable),
             QG_SET(isTraceShown), QG_SET(traceTableBuffer), QG_SET(traceBufferRecord), QG_SET(traceLabel),
             QG_SET(traceColor), QG_SET(traceStimChannel), QG_SET(segmentSpan)});
    }
    {
        const auto& t = TraceImport::hooks();
        add("TraceImport",
            {QG_SET(selectFile), QG_SET(bundleOpen), QG_SET(replaceStoredTrace), QG_SET(selectCurrentTrace),
             QG_SET(slotSubtractsReference), QG_SET(slotTraceBuffer), QG_SET(subtractTraceBuffer),
             QG_SET(multiChannel), QG_SET(adChannelName)});
    }
    {
        const auto& t = TreeWalk::stateProcs();
        add("TreeWalk",
            {QG_SET(isSkipped), QG_SET(waiting), QG_SET(stopWhileRunning), QG_SET(halted), QG_SET(stopped)});
    }
    {
        const auto& t = Bundle::links();
        add("Bundle",
            {QG_SET(acquiring), QG_SET(running), QG_SET(virtualHardware), QG_SET(coreThread), QG_SET(note),
             QG_SET(error), QG_SET(critical), QG_SET(notebookLoadBundle), QG_SET(notebookSaveBundle),
             QG_SET(notebookLoadFile), QG_SET(notebookSaveFile), QG_SET(notebookNewFile)});
    }
    {
        const auto& t = legacy::Amplifier::paramsLinks();
        add("AmplParams", {QG_SET(selectAmplifier), QG_SET(toggleStimulusRange), QG_SET(setCcGain),
                           QG_SET(setOptionY), QG_SET(refreshMenu), QG_SET(panelParamsText)});
    }
    {
        const auto& t = AmplPanelLinks::Get();
        add("AmplPanelLinks",
            {QG_SET(updateMonitorChannels), QG_SET(showGain), QG_SET(gainChanged), QG_SET(sensitivityOfGainCode), QG_SET(setMonitorAd), QG_SET(monitorAd), QG_SET(switchAmplifier), QG_SET(restoreAmplifierState), QG_SET(isActiveItem), QG_SET(monitorRefreshInterval), QG_SET(setDragItem), QG_SET(enableZap), QG_SET(refreshAmplUnits), QG_SET(syncAmplitudes), QG_SET(sampleInterval), QG_SET(filterFactor), QG_SET(updateSettings), QG_SET(updateUnits), QG_SET(voltageScale), QG_SET(setVoltageScale), QG_SET(stopSound), QG_SET(updateMenu), QG_SET(amplifierInfo), QG_SET(debugDefineItems), QG_SET(debugBindItems), QG_SET(debugFillLists), QG_SET(debugRefresh), QG_SET(serviceCommand)});
    }
    {
        const auto& t = Boards::cacheProcs();
        add("BoardsCache", {QG_SET(flush), QG_SET(clear)});
    }
    {
        const auto& t = StimLinks::procs();
        add("StimLinks", {QG_SET(minSampleInterval),
                          QG_SET(adChannelCount),
                          QG_SET(daChannelCount),
                          QG_SET(dacMaxVolts),
                          QG_SET(daCodesPerVolt),
                          QG_SET(fixedBoardInterval),
                          QG_SET(digitalOutWord),
                          QG_SET(channelTimeOffsets),
                          QG_SET(stimScaleOf),
                          QG_SET(scaleOfDac),
                          QG_SET(maxOutput),
                          QG_SET(isStimDac),
                          QG_SET(maxDigitalBit),
                          QG_SET(isProbeCurrentInput),
                          QG_SET(writeModeSwitch),
                          QG_SET(probeHolding),
                          QG_SET(takeProbeHolding),
                          QG_SET(chirpWave),
                          QG_SET(photoConvertOutput),
                          QG_SET(photoRestingValue),
                          QG_SET(checkPhotoChannel),
                          QG_SET(checkTraceChannel),
                          QG_SET(checkLockInLink),
                          QG_SET(checkChirpLink),
                          QG_SET(checkChirpSequence),
                          QG_SET(checkSinePoints),
                          QG_SET(evaluate),
                          QG_SET(gapFreeApplies),
                          QG_SET(gapFreeCheck),
                          QG_SET(programKind),
                          QG_SET(amplKind),
                          QG_SET(writeError),
                          QG_SET(writeLine),
                          QG_SET(choice),
                          QG_SET(ok),
                          QG_SET(ioError),
                          QG_SET(beep)});
    }
    {
        const auto& t = EquationFunctions::procs();
        add("EquationFunctions", {QG_SET(resolve)});
    }
    {
        const auto& t = AmplLink::procs();
        add("AmplLink", {QG_SET(isStimDac), QG_SET(gainChanged), QG_SET(updateHolding), QG_SET(monitorStep),
                         QG_SET(gapFreeRunning)});
    }
    {
        const auto& t = SeriesSetup::links();
        add("SeriesSetup",
            {QG_SET(showSweep), QG_SET(gainValue), QG_SET(channelGainFactor), QG_SET(channelScaling),
             QG_SET(startAverage), QG_SET(moreRepeats), QG_SET(averagedCount), QG_SET(displaySubtractsLeak),
             QG_SET(testPulseSweep), QG_SET(setDacHolding), QG_SET(applyAmplifierSettings),
             QG_SET(sweepRecorded), QG_SET(seriesEnding)});
    }
    {
        const auto& t = TestPulse::links();
        add("TestPulse", {QG_SET(startProtocolByName), QG_SET(startSequenceByName), QG_SET(pipetteHolding),
                          QG_SET(channelScaling), QG_SET(setSealResistance), QG_SET(sealResistance),
                          QG_SET(refreshMonitor), QG_SET(monitorReading), QG_SET(evaluateParameter),
                          QG_SET(monitorSelection), QG_SET(updateClipping), QG_SET(setFilterForBandwidth),
                          QG_SET(setVFilterForBandwidth), QG_SET(updateAmplLabels), QG_SET(flushAmplifier),
                          QG_SET(beep)});
    }
    {
        const auto& t = CoreMain::links();
        add("CoreMain", {QG_SET(showHardwareSelection), QG_SET(configurationStart), QG_SET(interfaceFromBoard), QG_SET(initializeForBoard), QG_SET(amplifierStart), QG_SET(openOscilloscope), QG_SET(openConfiguration), QG_SET(openParameters), QG_SET(openIOControl), QG_SET(openPhotometry), QG_SET(openLockIn), QG_SET(openChirp), QG_SET(openCalculator), QG_SET(startImaging), QG_SET(buildDataMenu), QG_SET(buildOsciMenu), QG_SET(buildBufferMenu), QG_SET(takeAmplifierSettings), QG_SET(rememberAmplifier), QG_SET(applyAmplifierSettings), QG_SET(refreshAmplifierDialog), QG_SET(amplifierIdle), QG_SET(imagingIdle), QG_SET(gapFreeIdle), QG_SET(resetRandom), QG_SET(resetRegistry), QG_SET(resetOscilloscope), QG_SET(resetReplay), QG_SET(resetIOPorts), QG_SET(resetLockIn), QG_SET(resetChirp), QG_SET(resetConfiguration), QG_SET(resetParameters), QG_SET(resetAmplifier), QG_SET(resetScanner), QG_SET(resetProbeTemplate), QG_SET(resetPhotometry), QG_SET(resetGaussFilter), QG_SET(resetPhotoStimulus), QG_SET(resetAmplMonitor), QG_SET(resetSeries), QG_SET(resetTraceMath), QG_SET(resetStimGen), QG_SET(resetExport), QG_SET(resetTraceBuffers), QG_SET(resetExpression), QG_SET(resetEquations), QG_SET(resetGapFree), QG_SET(endGapFree), QG_SET(closePhotoStimulus), QG_SET(closeEquations), QG_SET(releaseExpression), QG_SET(stopImaging), QG_SET(closeProbeTemplate), QG_SET(endAmplifier), QG_SET(closeParameters), QG_SET(closeConfiguration), QG_SET(closeChirp), QG_SET(closeLockIn), QG_SET(closeIOControl), QG_SET(closeOscilloscope), QG_SET(closeExport), QG_SET(freeBuffers)});
    }
    {
        const auto& t = ProtAmplifierLinks();
        add("ProtAmplifier",
            {QG_SET(push), QG_SET(currentAmplifier), QG_SET(recordingMode), QG_SET(setRecordingMode),
             QG_SET(currentClampScale), QG_SET(changeHolding), QG_SET(autoCFast), QG_SET(autoCSlow),
             QG_SET(autoRsComp), QG_SET(resetMonitorRefresh), QG_SET(amplifierInCurrentClamp),
             QG_SET(indexOfSolution)});
    }
    {
        const auto& t = LegacyGlue::graphicsHooks();
        add("LegacyGlue", {QG_SET(make), QG_SET(isShown), QG_SET(update)});
    }
    {
        const auto& t = Settings::hooks();
        add("Settings", {QG_SET(collectAmplSettings), QG_SET(updateAmplKind), QG_SET(copyChannelDescriptions),
                         QG_SET(setWorkingDir)});
    }
    {
        const auto& t = Configuration::colorEditHooks();
        add("Configuration",
            {QG_SET(setSettings), QG_SET(readSettings), QG_SET(writeSettings), QG_SET(activate)});
    }
    {
        const auto& t = Startup::hooks();
        add("Startup", {QG_SET(showLogo), QG_SET(hideLogo), QG_SET(initialize)});
    }
    {
        const auto& t = SetupDialog::hooks();
        add("SetupDialog", {QG_SET(amplKind),
                            QG_SET(dataFileWritable),
                            QG_SET(boardState),
                            QG_SET(resetChannelState),
                            QG_SET(applySettings),
                            QG_SET(initializeForBoard),
                            QG_SET(restartRemoteAmplifiers),
                            QG_SET(setAmplifierType),
                            QG_SET(amplifierListIndex),
                            QG_SET(severalAmplifiers),
                            QG_SET(checkTestTrigger),
                            QG_SET(updateMonitorChannels),
                            QG_SET(ccGainFactor),
                            QG_SET(supportsElec3),
                            QG_SET(setElec3Mode),
                            QG_SET(applyCompController),
                            QG_SET(refreshMonitorSetup),
                            QG_SET(markAdcList),
                            QG_SET(markDacList),
                            QG_SET(hasTestDac),
                            QG_SET(digitalOutCount),
                            QG_SET(isStimDac),
                            QG_SET(checkBoard),
                            QG_SET(setInterface),
                            QG_SET(boardName),
                            QG_SET(showValueRows),
                            QG_SET(copyValueNames),
                            QG_SET(clearDaValues),
                            QG_SET(markNoValues),
                            QG_SET(reopenIoControl),
                            QG_SET(reallocateAnalysis),
                            QG_SET(loadEquations),
                            QG_SET(storeLookupTables),
                            QG_SET(lookupTableInUse),
                            QG_SET(markLookupTableUnused),
                            QG_SET(selectLookupTable),
                            QG_SET(resetGainTableCache),
                            QG_SET(editEquation),
                            QG_SET(openLockIn),
                            QG_SET(showLockIn),
                            QG_SET(openChirp),
                            QG_SET(showChirp),
                            QG_SET(resetChirp),
                            QG_SET(applyLightSource),
                            QG_SET(selectFolder),
                            QG_SET(selectEquationsFile),
                            QG_SET(queryOne),
                            QG_SET(queryTwo),
                            QG_SET(adcRangeFactor),
                            QG_SET(programName)});
    }
    {
        const ServiceHooks::Table t = ServiceHooks::Get();
        ServiceHooks::InstallDefault();
        const ServiceHooks::Table plain = ServiceHooks::Get();
        ServiceHooks::Install(t);
        add("ServiceHooks",
            {QG_FILLED(writeLine), QG_FILLED(writeString), QG_FILLED(writeError), QG_FILLED(writeLn),
             QG_FILLED(writeChar), QG_FILLED(writeInt), QG_FILLED(writeFixed), QG_FILLED(writeScientific),
             QG_FILLED(writeEngineering), QG_FILLED(writeBits), QG_FILLED(clear), QG_FILLED(flush),
             QG_FILLED(choice), QG_FILLED(fatalError), QG_FILLED(debugLevel)});
    }
    {
        const FileHooks::Table t = FileHooks::Get();
        FileHooks::InstallDefault();
        const FileHooks::Table plain = FileHooks::Get();
        FileHooks::Install(t);
        add("FileHooks",
            {QG_FILLED(open), QG_FILLED(close), QG_FILLED(read), QG_FILLED(readLine), QG_FILLED(writeLine),
             QG_FILLED(seek), QG_FILLED(getPos), QG_FILLED(getSize), QG_FILLED(writeFile),
             QG_FILLED(fileLength), QG_FILLED(lastError), QG_FILLED(errorText)});
    }
    {
        const CoreEntries::Table t = CoreEntries::Get();
        CoreEntries::InstallDefault();
        const CoreEntries::Table plain = CoreEntries::Get();
        CoreEntries::Install(t);
        add("CoreEntries",
            {QG_FILLED(keyModifiers), QG_FILLED(processCoreEvents), QG_FILLED(processEvents),
             QG_FILLED(takeNextEvent), QG_FILLED(eventDone), QG_FILLED(beep), QG_FILLED(alertOk)});
    }

    return tables;
}

TEST(ProgramTablesTest, EveryUnsetEntryIsAwaitedByItsProvider)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());

    WinMain::Prepare("", ProgramStart::plan());
    ASSERT_NE(ProgramStart::program(), nullptr);

    const ProgramTables tables = ReadTables();
    std::string unlisted, filled, unknown;
    for (const auto& [name, set] : tables.entries()) {
        const bool awaited = kAwaited.count(name) != 0;
        if (!set && !awaited)
            unlisted += "    {\"" + name + "\", \"?\"},\n";
        if (set && awaited)
            filled += "    " + name + "\n";
    }
    for (const auto& [name, who] : kAwaited)
        if (!tables.entries().count(name))
            unknown += "    " + name + "\n";
    EXPECT_TRUE(unlisted.empty()) << "Unset, and nobody named to fill them:\n" << unlisted;
    EXPECT_TRUE(filled.empty()) << "Filled now; take them off the list:\n" << filled;
    EXPECT_TRUE(unknown.empty()) << "Listed, but no table has them:\n" << unknown;
}

}  // namespace
