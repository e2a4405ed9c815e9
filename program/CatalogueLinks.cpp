#include "program/CatalogueLinks.h"

#include "acquisition/AnalysisStore.h"
#include "acquisition/CoreMain.h"
#include "analysis/measure/AnalysisUtil.h"
#include "analysis/measure/LookupTables.h"
#include "analysis/OnlEdit.h"
#include "analysis/measure/Spectrum.h"
#include "analysis/online/OnlFunction.h"
#include "display/Replay.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/PulsTree.h"
#include "trees/StimPool.h"

namespace {

CoreMain::Proc gApplyAmplifierSettings = nullptr;
int gTablesBuiltFor = -1;

// The telegraph amplifiers bring built-in tables; a change to or from one of them rebuilds.
bool ReadThroughTelegraphs(int type) { return type == 8 || type == 9; }

void ApplyAmplifierSettings()
{
    if (gApplyAmplifierSettings)
        gApplyAmplifierSettings();
    const int type = Settings::values().activeAmpl;
    const bool rebuild = type != gTablesBuiltFor && (ReadThroughTelegraphs(type) || ReadThroughTelegraphs(gTablesBuiltFor));
    gTablesBuiltFor = type;
    LookupTables::SetUpTables(rebuild);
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

    OnlEdit::setFunctionPicker(&PickFunction);
}

}  // namespace CatalogueLinks
