/*
 * Shows the records along one path of the recording tree, from the root down to a trace, as items
 * of the "Parameters" dialog. Start() opens the dialog and sets the number formats;
 * ShowParameters() then runs the fill functions from the root downwards, and ShowCurrent() does so
 * for the current selection. The order matters, because each level extends a shared path text that
 * the next header uses. Values reach the dialog through small setters that take the registry lock
 * and ignore an item that does not exist. If a node of the path is missing, the items are cleared
 * and disabled instead.
 */
#include "analysis/ShowPulsed.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "amplifier/control/KorvStateText.h"
#include "analysis/ParamItems.h"
#include "analysis/ParamPrint.h"
#include "analysis/measure/AnalysisUtil.h"
#include "base/CoreEntries.h"
#include "base/DateTime.h"
#include "base/LinkRegister.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/Tree.h"

namespace ShowPulsed {
namespace {

using ModDialog::DialogRecType;
using ModDialog::ItemRecType;

bool gInitialised = false;
Links gLinks;
DialogRecType gDialog;
// Item numbers start at 1, so one more slot is needed and slot 0 is not used as an item.
ItemRecType* gItems[kItems + 1] = {};
// Indexed by item number. Entry 0 belongs to no item: it records that the defaults have been set,
// and Start() tests it.
uint8_t gFlags[kFlagsBlockSize] = {};
std::string gPath;  // "_2_5_1": the counts along the path, for the headers

// Value items lie three apart, 3, 6, 9 and so on up to 885, and loops over them step by 3. The
// number after a value item holds its title, as ApplyUserParamName() shows with v + 1.
constexpr int32_t kFirstValue = 3, kLastValue = 885;
// These items lie above kLastValue, so the loops that enable, disable or clear the values do not
// touch them.
constexpr int32_t kSections[] = {894, 897, 900, 903, 906};
constexpr int32_t kDefaultFlags[] = {45, 57, 123, 126, 138, 141, 144, 234, 237, 249, 252,
                                     375, 378, 396, 903, 900, 897, 894};
// Items filled with SetInt() must be listed here, since the integer format has to match the way
// the value is stored in the item's buffer.
constexpr int32_t kIntItems[] = {6,   51,  54,  57,  129, 132, 135, 240, 243, 246,
                                 381, 384, 387, 390, 393, 483, 468, 663, 666};
// The unit is the one an item starts with. An empty one may be replaced during filling, as the
// trace's own X and Y units do for items such as 414 and 411.
struct RealItem {
  int32_t item;
  const char* unit;
};
const RealItem kRealItems[] = {
    {150, ""},     {153, ""},     {156, ""},    {159, ""},     {162, ""},      {171, ""},
    {255, " C"},   {261, " A"},   {258, ""},    {264, ""},     {267, ""},      {270, ""},
    {273, ""},     {276, ""},     {279, ""},    {282, ""},     {285, ""},      {288, ""},
    {291, ""},     {408, ""},     {411, ""},    {423, ""},     {426, ""},      {432, ""},
    {429, ""},     {435, ""},     {438, ""},    {414, ""},     {441, " Hz"},   {489, "V"},
    {444, "Ohm"},  {447, " V"},   {450, "Ohm"}, {453, " F"},   {456, "Ohm"},   {459, "Ohm"},
    {462, " S"},   {465, " S"},   {474, "M"},   {480, "M"},    {597, " m"},    {600, " m"},
    {603, " m"},   {654, " m"},   {657, " m"},  {660, " m"},   {606, ""},      {609, ""},
    {612, " m/s"}, {615, " %"},   {618, " s"},  {621, " m"},   {624, ""},      {627, " V"},
    {630, " Hz"},  {633, ""},     {636, " m"},  {639, " m"},   {642, " m"},    {645, " s"},
    {648, " m"},   {651, " m"}};
// Formatted only while scanning is switched on; FillGroup() and FillTrace() test the same switch
// before they fill these items.
const RealItem kScanRealItems[] = {{60, "m"}, {63, "m"}, {492, " m"}, {495, " m"}, {498, " m"}};
// Two levels share these items: the series supplies title and unit, the sweep the value.
constexpr int32_t kUserItems[10] = {264, 267, 270, 273, 276, 279, 282, 285, 288, 291};
// The last item is 171 and not 165, because 165 and 168 hold the comment and the method name of
// the series.
constexpr int32_t kAuxItems[6] = {150, 153, 156, 159, 162, 171};

bool ScanOn() { return Settings::values().secmOn; }

// Gives null for a closed dialog or a number outside 1 to ItemCount, so callers must test the
// result. They hold the registry lock while they use the pointer.
ItemRecType* Item(int32_t i) {
  return gDialog.IsOpen && gDialog.Items && i >= 1 && i <= gDialog.ItemCount ? gDialog.Items[i] : nullptr;
}

// A text field of a record may be filled to its last byte without a terminating zero; strnlen
// keeps the read within the field.
std::string Fixed(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// high is the highest index of the buffer and not its size, so text needs high + 1 bytes. Longer
// values are cut: with high = 7, a unit keeps its first seven characters and the zero goes to
// index 7.
void Put(const std::string& value, char* text, int32_t high) {
  if (!text || high < 0) return;
  const size_t n = std::min(value.size(), size_t(high));
  std::memcpy(text, value.data(), n);
  text[n] = 0;
}

void SetText(int32_t i, const std::string& text) {
  RegistryLock::Guard lock;
  if (ItemRecType* item = Item(i)) Put(text, item->Text, 79);
}
void SetUnit(int32_t i, const std::string& unit) {
  RegistryLock::Guard lock;
  if (ItemRecType* item = Item(i)) Put(unit, item->Unit, 7);
}
// The four bytes of the integer are copied into the start of the real buffer, not converted to a
// double. Read as a real, the item would show a meaningless number.
void SetInt(int32_t i, int32_t value) {
  RegistryLock::Guard lock;
  if (ItemRecType* item = Item(i)) std::memcpy(&item->LRealBuffer, &value, sizeof value);
}
void SetReal(int32_t i, double value) {
  RegistryLock::Guard lock;
  if (ItemRecType* item = Item(i)) item->LRealBuffer = value;
}
// The change mark is raised only when the state really flips, so setting the same state again
// marks nothing.
void SetEnabled(int32_t i, bool on) {
  RegistryLock::Guard lock;
  if (ItemRecType* item = Item(i)) {
    if (item->Enabled != on) item->ItemChanged = true;
    item->Enabled = on;
  }
}
bool Enabled(int32_t i) {
  RegistryLock::Guard lock;
  const ItemRecType* item = Item(i);
  return item && item->Enabled;
}
void Redraw(int32_t i) { ModDialog::RefreshItem(gDialog, i); }
void RedrawSections() {
  for (int32_t s : kSections) Redraw(s);
}

std::string TimeOfDay(double time) {
  char buffer[80] = {};
  DateTime::TimeText(time, buffer, sizeof buffer - 1, true);
  return buffer;
}
std::string Date(double time) {
  char buffer[80] = {};
  ParamPrint::DateText(time, buffer, sizeof buffer - 1);
  return buffer;
}
// Writes the highest bit first, so 5 becomes 0000000000000101. The cast to unsigned keeps the sign
// out of the shift, and -1 gives sixteen ones.
std::string Binary16(int16_t word) {
  std::string s;
  for (int bit = 15; bit >= 0; --bit) s += (uint16_t(word) >> bit) & 1 ? '1' : '0';
  return s;
}

// A user parameter's title and unit from the series' descriptor; an empty name keeps the
// default title.
void ApplyUserParamName(int32_t v, const Puls::Descriptor& d, const std::string& fallback) {
  // The unit is taken over even when the name is empty; only the title has a fallback.
  SetUnit(v, Fixed(d.Unit, sizeof d.Unit));
  SetText(v + 1, d.Name[0] != 0 ? Fixed(d.Name, sizeof d.Name) : fallback);
}

// Amplifier State section: the state service's rows become the dialog's items.
void SetAmplifierFormats() {
  for (int32_t k = 0; k < KorvStateText::RowCount(); ++k) {
    const KorvStateText::Row& r = KorvStateText::RowAt(k);
    if (r.number) ParamItems::SetRealFormat(r.item, r.unit.c_str(), ModDialog::kEngineeringMode, 7, 7);
  }
}
// The rows are put into their default state first, because the loop reads their shown marks. It
// only sets flags and clears none, so it relies on flags that start at zero.
void SetAmplifierDefaults() {
  KorvStateText::DefaultRows();
  for (int32_t k = 0; k < KorvStateText::RowCount(); ++k) {
    const KorvStateText::Row& r = KorvStateText::RowAt(k);
    if (r.shown) gFlags[r.item] = 1;
  }
  gFlags[KorvStateText::kTitleItem + 1] = 1;  // a listed state starts with its titles
}
// The service decides for each row whether it is enabled, and the loop copies that decision. A row
// can therefore stay enabled even when on is false.
void EnableAmplifier(bool on) {
  KorvStateText::EnableRows(on);
  for (int32_t k = 0; k < KorvStateText::RowCount(); ++k) {
    const KorvStateText::Row& r = KorvStateText::RowAt(k);
    SetEnabled(r.item, r.enabled);
  }
}
// Without a series the state number is 0. The rows are copied into the dialog whether or not a
// state was found, and the result lets the caller enable or disable them.
bool FillAmplifier(TreeNode series, TreeNode trace, int32_t level) {
  const int32_t number = series ? Puls::series(series)->AmplStateSeries : 0;
  const bool found = KorvStateText::FillRows(number, trace ? Puls::trace(trace) : nullptr, level);
  for (int32_t k = 0; k < KorvStateText::RowCount(); ++k) {
    const KorvStateText::Row& r = KorvStateText::RowAt(k);
    if (r.number)
      SetReal(r.item, r.value);
    else
      SetText(r.item, r.text);
  }
  return found;
}

void FillRoot(TreeNode node) {
  const Puls::RootRec& r = *Puls::root(node);
  SetText(3, Date(r.StartTime));
  SetText(42, Fixed(r.Comment, sizeof r.Comment));
  SetText(9, Fixed(r.ProgramVersion, sizeof r.ProgramVersion));
  SetInt(6, Tree::childCount(node));
}

void FillGroup(TreeNode node) {
  const Puls::GroupRec& g = *Puls::group(node);
  // The group starts the path anew, and series and sweep append to it. Group 2, series 5, sweep 1
  // and trace 3 give the headers GROUP_2, SERIES_2_5, SWEEP_2_5_1 and TRACE_2_5_1_3.
  gPath = "_" + std::to_string(g.GroupCount);
  SetText(45, "GROUP" + gPath);
  SetText(48, Fixed(g.Label, sizeof g.Label));
  SetText(120, Fixed(g.Comment, sizeof g.Comment));
  SetInt(51, g.GroupCount);
  SetInt(54, Tree::childCount(node));
  SetInt(57, g.ExpNumber);
  if (ScanOn()) {
    SetReal(60, g.MatrixWidth);
    SetReal(63, g.MatrixHeight);
  }
}

void FillSeries(TreeNode node) {
  const Puls::SeriesRec& s = *Puls::series(node);
  // Appends to what FillGroup() left, so it must run exactly once after it; a second call would
  // add the series number again.
  gPath += "_" + std::to_string(s.SeriesCount);
  SetText(123, "SERIES" + gPath);
  SetText(126, Fixed(s.Label, sizeof s.Label));
  SetText(138, Fixed(s.UserName, sizeof s.UserName));
  SetText(165, Fixed(s.Comment, sizeof s.Comment));
  SetText(168, Fixed(s.MethodName, sizeof s.MethodName));
  SetText(141, Date(s.Time));
  SetInt(129, s.SeriesCount);
  SetInt(132, Tree::childCount(node));
  SetInt(135, s.NumberSweeps);
  SetText(144, TimeOfDay(s.Time));
  SetText(147, TimeOfDay(SeriesTimer(node)));
  for (int32_t k = 0; k < 10; ++k)
    ApplyUserParamName(kUserItems[k], s.UserParamDescr[k], "User" + std::to_string(k + 1));
  // Aux1..Aux4 take the first four descriptors, Aux5 and Aux6 the first two of the second four.
  const int32_t descr[6] = {0, 1, 2, 3, 4, 5};
  for (int32_t k = 0; k < 6; ++k) {
    ApplyUserParamName(kAuxItems[k], s.AuxDescr[descr[k]], "Aux" + std::to_string(k + 1));
    // The Aux values belong to the series and are set here with their titles, while the values of
    // the user parameters come from the sweep.
    SetReal(kAuxItems[k], s.AuxValue[k]);
  }
}

void FillSweep(TreeNode node) {
  const Puls::SweepRec& w = *Puls::sweep(node);
  gPath += "_" + std::to_string(w.SweepCount);
  SetText(234, "SWEEP" + gPath);
  SetText(237, Fixed(w.Label, sizeof w.Label));
  SetText(297, Binary16(w.DigitalIn));
  SetText(294, Binary16(w.DigitalOut));
  SetInt(240, w.SweepCount);
  SetInt(243, Tree::childCount(node));
  SetInt(246, w.StimCount);
  SetText(249, TimeOfDay(w.Time));
  SetText(252, TimeOfDay(w.Timer));
  SetReal(255, w.Temperature);
  for (int32_t k = 0; k < 10; ++k) SetReal(kUserItems[k], w.UserValue[k]);
  SetReal(258, w.PipettePressure);
  SetReal(261, w.RmsNoise);
}

void FillSolutions(TreeNode node) {
  SetReal(474, AnalysisUtil::SolutionValue(node, true));
  SetReal(480, AnalysisUtil::SolutionValue(node, false));
  // The numbers start at 0, which counts as no solution in the check below.
  char text[80] = {};
  int32_t internal = 0, external = 0;
  ParamPrint::SolutionNameAndNumber(node, true, internal, text, 79);
  SetText(471, text);
  ParamPrint::SolutionNameAndNumber(node, false, external, text, 79);
  SetText(477, text);
  // Number 0 is "No Solution", which no file holds: only a named solution can be missing.
  if (gLinks.checkSolution) {
    // The length passed on leaves out the terminating zero: sizeof gives 18 for this text, and 17
    // characters are reported.
    static const char kInternal[] = "Internal Solution";
    static const char kExternal[] = "External Solution";
    if (internal > 0) gLinks.checkSolution(kInternal, int32_t(sizeof kInternal - 1), internal);
    if (external > 0) gLinks.checkSolution(kExternal, int32_t(sizeof kExternal - 1), external);
  }
  for (int32_t i : {471, 477, 474, 480}) Redraw(i);
}

void FillTrace(TreeNode node) {
  const Puls::TraceRec& t = *Puls::trace(node);
  // The trace's slot is used if it is positive, otherwise its position among the sweep's traces.
  // Slot 0 at position 2 gives a header ending in _2.
  const int32_t number = t.TraceSlot > 0 ? t.TraceSlot : Tree::nodeIndex(node);
  SetText(375, "TRACE" + gPath + "_" + std::to_string(number));
  SetText(378, Fixed(t.Label, sizeof t.Label));
  const std::string xUnit = Fixed(t.XUnit, sizeof t.XUnit), yUnit = Fixed(t.YUnit, sizeof t.YUnit);
  SetText(420, xUnit);
  SetText(417, yUnit);
  // Units are set again for each trace, since one trace may be in volts and the next in amperes.
  for (int32_t i : {414, 429, 435, 438, 432}) SetUnit(i, yUnit);
  for (int32_t i : {411, 423, 426}) SetUnit(i, xUnit);
  char text[80] = {};
  ParamPrint::TraceKindText(node, text, 79);
  SetText(396, text);
  RecordingModeName(t.RecordingMode, text, 79);
  SetText(399, text);
  KorvStateText::ClipText(t, text, sizeof text);
  SetText(402, text);
  ParamPrint::PrintFileOffset(486, t.FileOffset, t.InScratchFile != 0, text, 79);
  SetText(486, text);
  DataFormatName(t.DataFormat, text, 79);
  SetText(405, text);
  SetInt(381, t.TraceCount);
  SetInt(384, t.DataPoints);
  SetInt(387, t.AverageCount);
  SetInt(390, t.LeakTraceId);
  SetInt(393, t.LeakTraces);
  SetReal(408, t.DataFactor);
  SetReal(411, t.TimeOffset);
  SetReal(423, t.XInterval);
  SetReal(426, t.XStart);
  SetReal(432, t.YOffset);
  SetReal(429, t.YRange);
  SetReal(435, t.YMin);
  SetReal(438, t.YMax);
  SetReal(414, t.ZeroOffset);
  SetReal(441, t.Bandwidth);
  SetInt(483, t.DAChannel);
  SetInt(468, t.SourceChannel);
  SetReal(489, t.Holding);
  // Mode 4 is current clamp, where the holding value is a current; in the other modes it is a
  // voltage.
  SetUnit(489, t.RecordingMode == 4 ? "A" : "V");
  SetReal(444, t.PipetteResistance);
  SetReal(447, t.CellPotential);
  SetReal(450, t.SealResistance);
  SetReal(453, t.CSlow);
  SetReal(456, SeriesResistance(t.GSeries));
  SetReal(459, t.RsValue);
  SetReal(462, t.LeakComp);
  SetReal(465, t.MConductance);
  if (ScanOn()) {
    SetReal(492, t.XPosition);
    SetReal(495, t.YPosition);
    SetReal(498, t.ZPosition);
  }
  FillSolutions(node);
}

void FillScan(TreeNode node) {
  const Puls::ScanParams& s = Puls::series(node)->Scan;
  char text[80] = {};
  ScanModeName(s, text, 79);
  SetText(588, text);
  // The remaining items are filled only when scanning is on and the series carries the scan tag;
  // the name of the scan mode above is shown in any case.
  if (!ScanOn() || Fixed(s.ScanTag, sizeof s.ScanTag) != "SCM") return;
  // The mode's name is saved because the next calls reuse the buffer, and the unit of the scan
  // speed further down depends on it.
  const std::string mode = text;
  ParamPrint::YesNoText(s.ScanAlternate != 0, text, 79);
  SetText(591, text);
  ScanAxisName(s, text, 79);
  SetText(594, text);
  const std::pair<int32_t, double> reals[] = {
      {597, s.XOrigin},        {600, s.YOrigin},          {603, s.ZOrigin},        {654, s.XStart},
      {657, s.YStart},         {660, s.ZStart},           {606, s.XSlope},         {609, s.YSlope},
      {612, s.ScanSpeed},      {615, s.StopLevel},        {618, s.ScanInterval},   {621, s.MinIncrement},
      {624, s.HpglScaling},    {627, s.Amplitude},        {630, s.Frequency},      {633, s.BreakAfterDelta},
      {636, s.YIncrement3D},   {639, s.PullUpDistance},   {642, s.PiezoStepSize},  {645, s.MeasureInterval},
      {648, s.CalibInterval},  {651, s.CalibDistance}};
  for (const auto& r : reals) SetReal(r.first, r.second);
  SetUnit(612, mode == "SF-Spectra" ? " Hz/s" : " m/s");
  // The cast shows the index as unsigned: a stored -1 appears as 65535.
  SetInt(663, uint16_t(s.MatrixXIndex));
  SetInt(666, uint16_t(s.MatrixYIndex));
}

void SetDefaultFlags() {
  gFlags[0] = 1;
  for (int32_t i : kDefaultFlags) gFlags[i] = 1;
  SetAmplifierDefaults();
}

// Needs an open dialog, because SetText() finds no item before that and would drop the two
// captions without a word.
void SetupItems() {
  for (int32_t i : kIntItems) ParamItems::SetIntFormat(i);
  for (const RealItem& r : kRealItems)
    ParamItems::SetRealFormat(r.item, r.unit, ModDialog::kEngineeringMode, 7, 7);
  if (ScanOn())
    for (const RealItem& r : kScanRealItems)
      ParamItems::SetRealFormat(r.item, r.unit, ModDialog::kEngineeringMode, 7, 7);
  SetAmplifierFormats();
  // The window's solution rows keep their short captions.
  SetText(472, "Int.Sol.");
  SetText(478, "Ext.Sol.");
  ModDialog::SetHandlers(gDialog, &CheckItemChange, &OnActivate, nullptr, nullptr, nullptr);
  gDialog.HideQuery = &OnHide;
}

// Codes below 0 or past the end of the list give the other text. With five recording modes, 4
// gives "C-Clamp" and 5 gives "-------".
std::string Pick(int32_t code, std::initializer_list<const char*> names, const char* other) {
  if (code < 0 || code >= int32_t(names.size())) return other;
  return *(names.begin() + code);
}

}  // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("ShowPulsed", &links(), checkSolution);

void InitModule() {
  if (gInitialised) return;
  // Set before the other modules are initialised, so a call that comes back here meanwhile returns
  // at once.
  gInitialised = true;
  ModDialog::InitModule();
  DateTime::InitModule();
  ParamItems::InitModule();
  ParamPrint::InitModule();
  KorvStateText::InitModule();
}

DialogRecType& Dialog() { return gDialog; }
uint8_t* Flags() { return gFlags; }

bool CheckItemCount(int32_t items) {
  if (items <= kFlagsBlockSize) return true;
  if (CoreEntries::Get().alertOk) CoreEntries::Get().alertOk("ShowPulsed: MaxItems > FlagsBlockSize");
  return false;
}

void Reset() {
  ParamPrint::SetFlags(gFlags);
  ParamPrint::SetQuote(true);
  ParamPrint::SetWidth(16);
  ParamItems::ClearOrder();
  ModDialog::Reset(gDialog);
  CheckItemCount(kItems);
  // This also clears entry 0, so the next Start() sets the default flags again.
  std::memset(gFlags, 0, sizeof gFlags);
  gPath.clear();
}

bool Start() {
  if (gDialog.IsOpen) return true;
  // The defaults are set only once after a reset. Flags changed later survive Stop() and a new
  // Start().
  if (gFlags[0] == 0) SetDefaultFlags();
  // Open is tried only if Init succeeded, and the formats are set only after both.
  if (!ModDialog::Init(gDialog, gItems, "Parameters", "Parameters", kItems) ||
      !ModDialog::Open(gDialog, &ParamItems::DefineAll, nullptr, false))
    return false;  // the core's start-up says "ShowPulsed: could not initialize" and stops
  SetupItems();
  {
    // The block ends the lock before the whole dialog is redrawn.
    RegistryLock::Guard lock;
    for (int32_t i : {1, 2})
      if (ItemRecType* item = Item(i)) item->Visible = false;
  }
  ModDialog::RefreshAll(gDialog);
  return true;
}

void Stop() { ModDialog::Close(gDialog); }

// A negative level fills the items even while the dialog is hidden, and leaves out the step that
// enables them. With a level of 0 or more, a hidden dialog is not filled at all.
void ShowParameters(TreeNode root, TreeNode group, TreeNode series, TreeNode sweep, TreeNode trace,
                    int32_t level) {
  if (!gDialog.IsOpen || (level >= 0 && !gDialog.Shown)) return;
  const bool complete = root && group && series && sweep && trace;
  if (!complete) {
    // The first value stands for all of them: if it is disabled already, the dialog has been
    // cleared before and repeated calls without a trace do nothing.
    if (Enabled(kFirstValue)) {
      RedrawSections();
      for (int32_t v = kFirstValue; v <= kLastValue; v += 3) {
        SetEnabled(v, false);
        // A real zero has all bits zero, so this clears the integer items as well.
        SetReal(v, 0);
      }
      // The state service keeps its lock-in rows on; without a trace nothing stays enabled.
      EnableAmplifier(false);
      for (int32_t v = kFirstValue; v <= kLastValue; v += 3) SetEnabled(v, false);
    }
    return;
  }
  const bool shown = gDialog.Shown;
  if (level >= 0) {
    if (shown) RedrawSections();
    // Enabling the whole range is needed only after it was cleared. It includes the amplifier
    // rows, which EnableAmplifier() then sets by the result of the fill.
    if (!Enabled(kFirstValue))
      for (int32_t v = kFirstValue; v <= kLastValue; v += 3) SetEnabled(v, true);
  }
  // The order from root to trace must stay, because the headers build on the path that the level
  // above has left.
  FillRoot(root);
  FillGroup(group);
  FillSeries(series);
  FillSweep(sweep);
  FillTrace(trace);
  const bool state = FillAmplifier(series, trace, level);
  FillScan(series);
  // Only a visible dialog is redrawn. A hidden one still gets the new values and the change mark
  // below.
  if (shown) {
    EnableAmplifier(state);
    ModDialog::Refresh(gDialog);
    for (int32_t i : {42, 120, 165, 2, 1}) Redraw(i);
  }
  RegistryLock::Guard lock;
  gDialog.Changed = true;
}

// If any of the current nodes is null, this ends in the clearing branch of ShowParameters().
void ShowCurrent() {
  ShowParameters(PulsTree::Root(), PulsTree::CurrentGroup(), PulsTree::CurrentSeries(),
                 PulsTree::CurrentSweep(), PulsTree::CurrentTrace(), PulsTree::CurrentLevel());
}

void RecordingModeName(int32_t mode, char* text, int32_t high) {
  Put(Pick(mode, {"In-Out", "On-Cell", "Out-Out", "Whole-Cell", "C-Clamp"}, "-------"), text, high);
}
void DataFormatName(int32_t format, char* text, int32_t high) {
  Put(Pick(format, {"2-byte integer", "4-byte integer", "4-byte real", "8-byte real"}, "-------"), text,
      high);
}
// The position in the list is the stored code, so unused codes 8 and 11 keep a placeholder.
// FillScan() compares the text "SF-Spectra" to choose a unit, so it must be changed in both
// places.
void ScanModeName(const Puls::ScanParams& scan, char* text, int32_t high) {
  Put(Pick(scan.ScanMode,
           {"no scan", "Tip-Down", "2D-Scan", "3D-Scan", "Matrix", "Template", "Const-Dist. 3D", "C.D. Matrix",
            "unknown", "SF-Spectra", "Distance-Calibration", "unknown", "Fast 3D-Scan", "Fast Matrix",
            "Fast C.D. 3D-Scan", "Fast C.D. Matrix"},
           "unknown"),
      text, high);
}
void ScanAxisName(const Puls::ScanParams& scan, char* text, int32_t high) {
  Put(Pick(scan.ScanAxis, {"Time", "X", "Y", "Z", "Piezo", "SF Frequency"}, "unknown"), text, high);
}

// Zero and negative conductances give 0 and not an infinite or negative resistance; 1e-7 S gives
// 1e7 Ohm.
double SeriesResistance(double conductance) { return conductance > 0 ? 1.0 / conductance : 0.0; }

// Moves the first sweep's timer back by the time between the start of the series and that sweep.
// With the series at 1000 s and the sweep at 1002 s with timer 50 s, the result is 48 s. A series
// without sweeps gives 0.
double SeriesTimer(TreeNode series) {
  if (!series) return 0;
  const TreeNode first = Tree::firstChild(series);
  if (!first) return 0;
  const Puls::SweepRec& w = *Puls::sweep(first);
  return Puls::series(series)->Time + w.Timer - w.Time;
}

// True means the item cannot be operated: it is absent, not executable, hidden or disabled.
bool CheckItemChange(int16_t i) {
  RegistryLock::Guard lock;
  const ItemRecType* item = Item(i);
  return !item || !item->Executable || !item->Visible || !item->Enabled;
}

// The values are filled in before the redraw, so the dialog comes up with the current selection.
void OnActivate() {
  ShowCurrent();
  ModDialog::RefreshAll(gDialog);
}

// Hides the dialog itself and then returns true; the argument makes no difference.
bool OnHide(bool) {
  ModDialog::Hide(gDialog);
  return true;
}

}  // namespace ShowPulsed
