// The "Data" menu of the data tree window: replay, delete and export commands, the export
// options kept in the settings, the single-trace import and export, and the operations on the
// marked target. Handlers run on the core thread; UpdateMenu keeps enabling, checks and the
// format text in step with the data file, the program state and the settings.
#include "display/Replay.h"
#include "display/ReplayInternal.h"

#include "app/CoreProgram.h"
#include "app/PState.h"
#include "base/MenuTable.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"

#include <cstring>

namespace Replay {

namespace {

// Slot numbers of the "Data" menu and its submenus, filled by BuildMenus and shared by the whole
// menu code. Handlers change the settings and then call UpdateMenu, which sets all checks and
// enabling anew from the settings, the data file and the program state, so no handler touches a
// check itself. A data slot of 0 means that the menu is not built; UpdateMenu then returns at
// once.
Menus g_menus;

// Item n of the menu is entry n - 1 here, and DataHandler switches on n, so the order has to match
// the item constants. An entry starting with '-' is a separator: it takes up a number but gets no
// handler and no enabling.
const char* const kDataTexts[kDataItems] = {
    "Replay", "Show Stimulus", "Copy Stimulus To Pool", "Reference Series", "-", "Delete", "-", "Export",
    "Export Full Sweep", "Export Format", "Export Mode", "ASCII Text Format", "-", "Import Trace", "Export Trace",
    "-", "With Marked Target and Children", "  Replay Target", "  Print Target", "  Export Target",
    "  Export Full Target", "  Recompute Zero Offset", "  Average Sweep", "  Average Series",
    "  Duplicate Target", "  Compress Target", "  Collapse Target", "  Delete Target",
};

// "ExportTarget": formats 1..3, trace times 5..8, Igor options 10..15, systems 17..18.
enum : int32_t {
    // These are 1-based positions in kExportTargetTexts. The separators count too, at 4, 9 and 16,
    // which is why the groups start at 5, 10 and 17. A text added or moved there shifts these
    // values.
    kFirstFormat = 1, kFirstTime = 5, kIgorRaw = 10, kIgorBinary, kIgorText, kIgorGraphs, kIgorLayouts,
    kIgorOneGraph, kIgorMac = 17, kIgorWindows = 18
};
const char* const kExportTargetTexts[] = {
    "ASCII", "Igor Pro", "MatLab", "-", "Trace Time relative to Sweep", "Trace Time relative to Series",
    "Trace Time relative to Timer", "Relative Trace Time", "-", "Igor - Allow Raw Data Access",
    "Igor - Create Binary Wave", "Igor - Create Text Wave", "Igor - Make Graphs", "Igor - Make Layouts",
    "Igor - One Graph per Full Sweep", "-", "Igor for MacOS", "Igor for Windows",
};
const char* const kRefSeriesTexts[] = {"Set", "Off"};
const char* const kExportModeTexts[] = {"Traces", "Stimulus", "Analysis - Graphs", "Analysis - Notebook"};
// The separator is item 4, so "Include headers" is item 5, the number AsciiFormHandler and
// UpdateMenu test for.
const char* const kAsciiFormTexts[] = {"Space separator", "Comma separator", "TAB separator", "-", "Include headers"};
const char* const kImportTexts[] = {"from ASCII file", "from Binary file", "from Igor Wave"};
const char* const kExportTexts[] = {"as ASCII file", "as Binary file", "as Igor Wave", "as Stimulus Template file"};

Settings::Values& V() { return Settings::values(); }

void Nothing(int32_t) {}

// RunMarkedOnly takes a function without arguments, hence this wrapper around Replay(true).
void ReplayAll() { Replay(true); }
void ExportSweeps()
{
    // The export is reached through a link that may be unset; the command then does nothing. The
    // argument tells the full sweep export (true) from the plain one (false).
    if (links().startExport)
        links().startExport(false);
}
void ExportFullSweeps()
{
    if (links().startExport)
        links().startExport(true);
}
// The marked-only exports say why they write nothing rather than doing nothing unseen.
void ExportMarked(void (*action)())
{
    if (!AnyMarked()) {
        CoreProgram::error(QStringLiteral("Export Target: nothing is marked below the selected entry of the data "
                                          "tree; mark the series, sweeps or traces to export first."));
        return;
    }
    RunMarkedOnly(action);
}

void PrintMarked()
{
    if (links().printTarget)
        links().printTarget();
}

// Replay, print, export and delete have no marked-only form of their own, so their target items
// wrap the plain command in RunMarkedOnly. Compress, average, duplicate and collapse are called
// directly because PrepareTargetOperation switches marked-only mode on for them.
void DataHandler(int32_t item)
{
    switch (item) {
    case kReplay: Replay(true); break;
    case kDelete: Delete(); break;
    case kExport: ExportSweeps(); break;
    case kExportFullSweep: ExportFullSweeps(); break;
    case kReplayTarget: RunMarkedOnly(&ReplayAll); break;
    case kPrintTarget: RunMarkedOnly(&PrintMarked); break;
    case kExportTarget: ExportMarked(&ExportSweeps); break;
    case kExportFullTarget: ExportMarked(&ExportFullSweeps); break;
    case kRecomputeZeroOffset: RecomputeZeroOffset(); break;
    case kAverageSweep: AverageSweep(); break;
    case kAverageSeries: AverageSeries(); break;
    case kDuplicateTarget: DuplicateTarget(); break;
    case kCompressTarget: CompressTarget(); break;
    case kCollapseTarget: CollapseTarget(); break;
    case kDeleteTarget: RunMarkedOnly(&Delete); break;
    default: break;   // "Show Stimulus", "Copy Stimulus To Pool" and the heading do nothing
    }
}

void RefSeriesHandler(int32_t item)
{
    if (item == 1)
        PulsTree::SetReferenceSeries();
    else if (item == 2)
        PulsTree::ClearReferenceSeries();
    UpdateMenu();
}

void FormatHandler(int32_t item)
{
    Settings::Values& v = V();
    // The setting counts from 0 while the items count from 1: "ASCII" is stored as 0, "Igor Pro"
    // as 1 and "MatLab" as 2. UpdateMenu relies on the same offset for the checks.
    const int32_t format = item - kFirstFormat;
    v.exportTarget = uint8_t(format);
    switch (format) {
    case 0:
    case 2:
    case 4:
        if (format == 4)
            v.exportStimulus = false;
        // With the stimulus off and no analysis chosen, the traces are all that is left to write,
        // so they are switched on.
        if (!v.exportStimulus && v.exportOnline == 0)
            v.exportSweep = true;
        break;
    case 1: break;
    case 3: v.exportStimulus = false; break;
    default:
        v.exportSweep = true;
        v.exportStimulus = false;
        v.exportOnline = 0;
        break;
    }
    // The notebook form of the analysis exists only beside ASCII files.
    if (format != 0 && v.exportOnline == 2)
        v.exportOnline = 0;
    UpdateMenu();
}

void TimeHandler(int32_t item)
{
    // Items 5 to 8 are stored as 0 to 3, so "Trace Time relative to Timer", item 7, becomes 2.
    V().exportTime = uint8_t(item - kFirstTime);
    UpdateMenu();
}

void IgorHandler(int32_t item)
{
    Settings::Values& v = V();
    switch (item) {
    case kIgorRaw: v.igorMode = 0; break;
    case kIgorBinary: v.igorMode = 1; break;
    case kIgorText: v.igorMode = 2; break;
    // Layouts need graphs. Switching graphs off therefore drops layouts too, and switching layouts
    // on brings graphs with them, so the pair "layouts without graphs" cannot come from this menu.
    case kIgorGraphs:
        v.igorGraph = !v.igorGraph;
        if (!v.igorGraph)
            v.igorLayout = false;
        break;
    case kIgorLayouts:
        v.igorLayout = !v.igorLayout;
        if (v.igorLayout)
            v.igorGraph = true;
        break;
    case kIgorOneGraph: v.igorOneGraph = !v.igorOneGraph; break;
    case kIgorMac: v.igorOS = 0; break;
    case kIgorWindows: v.igorOS = 1; break;
    default: break;
    }
    UpdateMenu();
}

void ExportModeHandler(int32_t item)
{
    Settings::Values& v = V();
    switch (item) {
    case 1: v.exportSweep = !v.exportSweep; break;
    case 2: v.exportStimulus = !v.exportStimulus; break;
    // Both analysis forms share one value: 0 for none, 1 for graphs, 2 for the notebook. Choosing
    // the checked form clears it, choosing the other replaces it: with 1 stored, item 4 gives 2
    // and the check moves.
    case 3: v.exportOnline = v.exportOnline == 1 ? 0 : 1; break;
    case 4: v.exportOnline = v.exportOnline == 2 ? 0 : 2; break;
    default: break;
    }
    UpdateMenu();
}

void AsciiFormHandler(int32_t item)
{
    Settings::Values& v = V();
    if (item == 5) {
        v.asciiHeaders = !v.asciiHeaders;
    } else {
        // The field is cleared first so nothing of the former separator stays behind. It then
        // holds two spaces, and comma or TAB replaces just the first of them; item 1 leaves both
        // spaces. UpdateMenu tells the choices apart by that first character.
        std::memset(v.asciiSeparator, 0, sizeof v.asciiSeparator);
        std::memcpy(v.asciiSeparator, "  ", 2);
        if (item == 2)
            v.asciiSeparator[0] = ',';
        else if (item == 3)
            v.asciiSeparator[0] = '\t';
    }
    UpdateMenu();
}

void ImportHandler(int32_t item) { PulsTree::ImportTrace(item); }
void ExportHandler(int32_t item) { ExportTrace(item); }

// Builds one submenu, gives each item except separators the same handler, and hangs it below an
// item of the "Data" menu, so g_menus.data must be set before the call. N comes from the text
// array, so the item count follows the table. The result is 0 if no menu was made.
template <size_t N>
int32_t Submenu(const char* name, const char* const (&texts)[N], MenuTable::ItemHandler handler, int32_t parentItem,
                bool checkable)
{
    int32_t slot = 0;
    MenuTable::NewMenu(slot, name);
    if (slot == 0)
        return 0;
    for (const char* t : texts)
        MenuTable::AppendItem(slot, t);
    for (int32_t i = 1; i <= int32_t(N); ++i) {
        if (texts[i - 1][0] == '-')
            continue;
        MenuTable::SetItemHandler(slot, i, handler);
        if (checkable)
            MenuTable::MakeCheckable(slot, i);
    }
    MenuTable::SetSubmenu(slot, g_menus.data, parentItem);
    return slot;
}

void Check(int32_t menu, int32_t item, bool on) { MenuTable::SetItemCheck(menu, item, on); }
void Enable(int32_t menu, int32_t item, bool on) { MenuTable::EnableItem(menu, item, on); }

} // namespace

const Menus& menus() { return g_menus; }

bool BuildMenus()
{
    // The kept slot is also looked up by name, so a number that the table no longer knows leads to
    // a rebuild instead of being used on.
    MenuTable::InitModule();
    // Built once: a second call finds the menu in the table.
    if (g_menus.data != 0 && MenuTable::FindMenu("Data", 4, g_menus.data, g_menus.data) == g_menus.data)
        return true;
    // All slots go back to 0 before the rebuild, so no submenu number of an earlier build
    // survives.
    g_menus = Menus();
    MenuTable::NewMenu(g_menus.data, "Data");
    if (g_menus.data == 0)
        return true;
    for (const char* t : kDataTexts)
        MenuTable::AppendItem(g_menus.data, t);
    for (int32_t i = 1; i <= kDataItems; ++i)
        if (kDataTexts[i - 1][0] != '-')
            MenuTable::SetItemHandler(g_menus.data, i, i == kMarkedHeading ? &Nothing : &DataHandler);
    g_menus.refSeries = Submenu("RefSeries", kRefSeriesTexts, &RefSeriesHandler, kReferenceSeries, false);
    // "Set" alone carries a check, to show that a reference series exists; "Off" is a plain
    // command.
    MenuTable::MakeCheckable(g_menus.refSeries, 1);
    // Submenu gives every item IgorHandler. The two loops below then put FormatHandler on items 1
    // to 3 and TimeHandler on 5 to 8, so they have to come after this call.
    g_menus.exportTarget = Submenu("ExportTarget", kExportTargetTexts, &IgorHandler, kExportFormat, true);
    for (int32_t i = kFirstFormat; i < kFirstFormat + 3; ++i)
        MenuTable::SetItemHandler(g_menus.exportTarget, i, &FormatHandler);
    for (int32_t i = kFirstTime; i < kFirstTime + 4; ++i)
        MenuTable::SetItemHandler(g_menus.exportTarget, i, &TimeHandler);
    g_menus.exportMode = Submenu("ExportMode", kExportModeTexts, &ExportModeHandler, kExportMode, true);
    g_menus.asciiForm = Submenu("ASCIIForm", kAsciiFormTexts, &AsciiFormHandler, kAsciiFormat, true);
    g_menus.import = Submenu("Import", kImportTexts, &ImportHandler, kImportTrace, false);
    g_menus.exportTrace = Submenu("Export", kExportTexts, &ExportHandler, kExportTrace, false);
    Enable(g_menus.data, kMarkedHeading, false);
    UpdateMenu();
    return true;
}

bool BuildMenu() { return BuildMenus(); }

void UpdateMenu()
{
    const int32_t data = g_menus.data;
    if (data == 0)
        return;
    const Settings::Values& v = V();
    const bool open = Bundle::IsFileOpen();
    const bool modifiable = open && !Bundle::IsReadOnly();
    // The scratch file opens on demand, so without a data file there is nothing to delete.
    const bool deletable = open && (!Bundle::IsReadOnly() || PulsTree::ScratchFileOpen());
    MenuTable::EnableMenu(data, !PState::Waiting());
    for (int32_t i = 1; i <= kDataItems; ++i) {
        if (kDataTexts[i - 1][0] == '-')
            continue;
        // The submenu parents stay enabled without a data file: format, mode and text form are
        // mere settings, and the items of the import and export submenus are enabled one by one
        // further down. The other commands need an open file.
        switch (i) {
        case kDelete:
        case kDeleteTarget: Enable(data, i, deletable); break;
        case kExportFormat:
        case kExportMode:
        case kAsciiFormat:
        case kImportTrace:
        case kExportTrace: Enable(data, i, true); break;
        case kMarkedHeading: Enable(data, i, false); break;
        default: Enable(data, i, open); break;
        }
    }
    static const char* const kFormats[] = {"ASCII", "Igor Pro", "MatLab"};
    // The test keeps the index within the three names; with any other value the item keeps its
    // present text.
    if (v.exportTarget <= 2)
        MenuTable::SetItemText(data, kExportFormat,
                               (QByteArray("Export Format: ") + kFormats[v.exportTarget]).constData());

    Check(g_menus.refSeries, 1, !PulsTree::NoReferenceSeries());

    const int32_t et = g_menus.exportTarget;
    for (int32_t f = 0; f < 3; ++f)
        Check(et, kFirstFormat + f, v.exportTarget == f);
    for (int32_t t = 0; t < 4; ++t)
        Check(et, kFirstTime + t, v.exportTime == t);
    for (int32_t m = 0; m < 3; ++m)
        Check(et, kIgorRaw + m, v.igorMode == m);
    Check(et, kIgorGraphs, v.igorGraph);
    Check(et, kIgorLayouts, v.igorLayout);
    Check(et, kIgorOneGraph, v.igorOneGraph);
    Check(et, kIgorMac, v.igorOS == 0);
    Check(et, kIgorWindows, v.igorOS == 1);

    const int32_t em = g_menus.exportMode;
    const int f = v.exportTarget;
    // The notebook item is open to ASCII alone, in step with FormatHandler, which clears that
    // choice when another format is picked.
    Enable(em, 2, f <= 2);
    Enable(em, 3, f <= 4);
    Enable(em, 4, f == 0);
    Check(em, 1, v.exportSweep);
    Check(em, 2, v.exportStimulus);
    Check(em, 3, v.exportOnline == 1);
    Check(em, 4, v.exportOnline == 2);

    const int32_t af = g_menus.asciiForm;
    const char first = v.asciiSeparator[0];
    Check(af, 1, first == ' ');
    Check(af, 2, first == ',');
    Check(af, 3, first == '\t');
    Check(af, 5, v.asciiHeaders);

    // An import adds to the data file and so needs a writable one; an export just reads, so an
    // open file is enough.
    for (int32_t i = 1; i <= 3; ++i)
        Enable(g_menus.import, i, modifiable);
    for (int32_t i = 1; i <= 4; ++i)
        Enable(g_menus.exportTrace, i, open);
}

} // namespace Replay
