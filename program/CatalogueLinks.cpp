#include "program/CatalogueLinks.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/CoreMain.h"
#include "analysis/measure/AnalysisUtil.h"
#include "analysis/measure/LookupTables.h"
#include "analysis/OnlEdit.h"
#include "analysis/measure/Spectrum.h"
#include "analysis/online/OnlFunction.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMonitor.h"
#include "amplifier/control/MonitorUnits.h"
#include "display/Replay.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"

#include <algorithm>

namespace {

CoreMain::Proc gApplyAmplifierSettings = nullptr;
int gTablesBuiltFor = -1;
// The start has applied the amplifier settings, and the tables with them.
bool gStarted = false;

// The telegraph amplifiers bring built-in tables; a change to or from one of them rebuilds.
bool ReadThroughTelegraphs(int type) { return type == 8 || type == 9; }

void SetUpTables(bool fromScratch)
{
    const int type = Settings::values().activeAmpl;
    const bool rebuild = fromScratch ||
                         (type != gTablesBuiltFor && (ReadThroughTelegraphs(type) || ReadThroughTelegraphs(gTablesBuiltFor)));
    gTablesBuiltFor = type;
    LookupTables::SetUpTables(rebuild);
}

void ApplyAmplifierSettings()
{
    if (gApplyAmplifierSettings)
        gApplyAmplifierSettings();
    SetUpTables(false);
    gStarted = true;
}

// The amplifier monitor reads a parameter of an AD channel through that channel's table when
// the parameter names one, and a telegraphing amplifier's current gain through the current-gain
// table: each handed over as the monitor's rows, every stored entry counted. A table that did
// not load is handed over switched off.
AmplMonitor::LookupTable gMonitorTables[LookupTables::kAdTables + 1];

const AmplMonitor::LookupTable* MonitorTable(const LookupTables::LookupTable& in, AmplMonitor::LookupTable& out)
{
    const int entries = std::clamp(in.count + 2, 0, std::min(LookupTables::kEntries, AmplMonitor::kLookupRows));
    out.enabled = in.valid != 0 && entries >= 2;
    out.count = entries;
    std::copy(in.x, in.x + entries, out.input);
    std::copy(in.value, in.value + entries, out.output);
    return &out;
}

const AmplMonitor::LookupTable* ParameterTable(const Settings::UserParamRec& record)
{
    if (record.Source >= LookupTables::kAdTables || !record.LookupName[0])
        return nullptr;
    return MonitorTable(LookupTables::Ad(record.Source), gMonitorTables[record.Source]);
}

const AmplMonitor::LookupTable* GainTelegraphTable()
{
    return MonitorTable(LookupTables::CurrentGain(), gMonitorTables[LookupTables::kAdTables]);
}

// The analysis editor's function type is chosen in the catalogue's picker, which opens on the
// code the function has.
bool PickFunction(QWidget* parent, int& code)
{
    OnlFunction picker(parent);
    picker.setFunction(uint8_t(code));
    if (picker.exec() != QDialog::Accepted)
        return false;
    code = picker.code;
    return true;
}

}  // namespace

namespace CatalogueLinks {

void Install()
{
    AnalysisUtil::FillAnalysisLinks();
    Spectrum::InitModule();
    LookupTables::InitModule();

    CoreMain::Links& core = CoreMain::links();
    if (core.applyAmplifierSettings != &ApplyAmplifierSettings) {
        gApplyAmplifierSettings = core.applyAmplifierSettings;
        core.applyAmplifierSettings = &ApplyAmplifierSettings;
    }

    AmplInit::Hooks init = AmplInit::CurrentHooks();
    // The start's own initialisation leaves them to the start, which reads them once the
    // amplifier's windows exist: read twice, a missing table file would be reported twice.
    init.setUpLookupTables = [](bool fromScratch) {
        if (gStarted)
            SetUpTables(fromScratch);
    };
    AmplInit::SetHooks(init);

    SetupDialog::Hooks& h = SetupDialog::hooks();
    h.selectLookupTable = [](const char* title, char* path, int high, int table) {
        LookupTables::LookupTable* t = LookupTables::TableOf(table);
        return t && LookupTables::ChooseAndLoad(title, path, high, *t, table == -1);
    };
    h.lookupTableInUse = [](int table) {
        const LookupTables::LookupTable* t = LookupTables::TableOf(table);
        return t && t->valid != 0;
    };
    h.markLookupTableUnused = [](int table) {
        if (LookupTables::LookupTable* t = LookupTables::TableOf(table)) {
            t->valid = 0;
            LookupTables::Publish();
        }
    };
    h.storeLookupTables = [] { LookupTables::SetUpTables(false); };
    AmplMonitor::procs().lookupTable = &ParameterTable;
    AmplMonitor::procs().gainTelegraphTable = &GainTelegraphTable;
    // A gain entered as a number steps from range to range of the current-gain table.
    MonitorUnits::procs().nextGainRange = [](double sensitivity, bool up) {
        return LookupTables::NextRange(sensitivity, LookupTables::CurrentGain(), up);
    };

    OnlEdit::setFunctionPicker(&PickFunction);
}

}  // namespace CatalogueLinks
