/*
 * Fills the core dialog from static field tables and records the order in which the value items
 * were defined. DefineAll walks the sections: DefineSection makes a section's boxes, DefineFields
 * hands its table row by row to DefineParam, and DefineParam makes three items per field and
 * appends the value item to gOrder. Amplifier rows come from KorvStateText instead of a table, and
 * scanner fields are added when secmOn is set. OrderCount and OrderAt read the list back, so it is
 * empty until fields have been defined.
 */
#include "analysis/ParamItems.h"

#include <cstring>

#include "amplifier/control/KorvStateText.h"
#include "analysis/ParamDefs.h"
#include "analysis/ShowPulsed.h"
#include "base/ModDialog.h"
#include "settings/Settings.h"

namespace ParamItems {
namespace {

bool gInitialised = false;
int32_t gOrder[kOrderSize] = {};
int32_t gCount = 0;

constexpr int32_t T = ModDialog::kLabel;
constexpr int32_t N = ModDialog::kFramedNumber;

// One table row. The two numbers after item belong to the same field, so item numbers in the
// tables must lie at least three apart.
struct Field {
  int32_t item;
  const char* title;
  int32_t kind;
};

const Field kRoot[] = {{3, "Date", T}, {6, "Entries", N}, {9, "Program Version", T}, {42, "Comment", T}};
const Field kGroup[] = {{45, "Header", T}, {48, "Label", T},       {51, "Count", N},
                        {54, "Entries", N}, {57, "Exp. Number", N}, {120, "Comment", T}};
// Kept apart from kGroup because these rows are defined only with the scanner on, directly after
// the other group fields.
const Field kGroupScan[] = {{60, "MatrixWidth", N}, {63, "MatrixHeight", N}};
const Field kSeries[] = {{123, "Header", T}, {126, "Label", T},   {129, "Count", N},  {132, "Entries", N},
                         {135, "Number Sweeps", N}, {138, "User Name", T}, {141, "Date", T},
                         {144, "Time", T},   {147, "Timer", T},   {150, "Aux1", N},   {153, "Aux2", N},
                         {156, "Aux3", N},   {159, "Aux4", N},    {162, "Aux5", N},   {171, "Aux6", N},
                         {168, "Method", T}, {165, "Comment", T}};
// Row order sets the print order and is independent of the item numbers: here 255 is followed by
// 264, and 261 comes after 291.
const Field kSweep[] = {{234, "Header", T},  {237, "Label", T},        {240, "Count", N},
                        {243, "Entries", N}, {246, "Stim. Count", N},  {249, "Time", T},
                        {252, "Timer", T},   {255, "Temperature", N},  {264, "User1", N},
                        {267, "User2", N},   {270, "User3", N},        {273, "User4", N},
                        {276, "User5", N},   {279, "User6", N},        {282, "User7", N},
                        {285, "User8", N},   {288, "User9", N},        {291, "User10", N},
                        {261, "RMS-Noise", N}, {258, "Pipette Pressure", N}, {297, "Digital In", T},
                        {294, "Digital Out", T}};
const Field kTrace[] = {
    {375, "Header", T},          {378, "Label", T},           {381, "Count", N},
    {384, "Data Points", N},     {486, "File Offset", T},     {387, "Average Count", N},
    {390, "Leak Count", N},      {393, "Leak Traces", N},     {399, "Recording Mode", T},
    {402, "Amplifier", T},       {396, "Data Kind", T},       {405, "Data Format", T},
    {408, "Data Factor", N},     {411, "Time Offset", N},     {417, "Y-unit", T},
    {420, "X-unit", T},          {423, "X-interval", N},      {426, "X-start", N},
    {432, "Y-Offset", N},        {429, "Y-range", N},         {435, "Y-min", N},
    {438, "Y-max", N},           {414, "Zero Offset", N},     {441, "Bandwidth", N},
    {483, "DA Channel", N},      {468, "AD Channel", N},      {489, "Holding", N},
    {444, "Pip. Resistance", N}, {447, "Cell Potential", N},  {450, "Seal Resistance", N},
    {453, "C-slow", N},          {456, "R-series", N},        {459, "Rs-value", N},
    {462, "Leak Comp.", N},      {465, "M-conductance", N},   {471, "Internal Solution", T},
    {474, "Int. Sol. Value", N}, {477, "External Solution", T}, {480, "Ext. Sol. Value", N}};
const Field kTraceScan[] = {{492, "X-position", N}, {495, "Y-position", N}, {498, "Z-position", N}};
const Field kScan[] = {
    {588, "Scan Mode", T},       {591, "Scan Alternate", T},    {594, "Scan Axis", T},
    {597, "X-origin", N},        {600, "Y-origin", N},          {603, "Z-origin", N},
    {654, "X-start", N},         {657, "Y-start", N},           {660, "Z-start", N},
    {606, "X_slope", N},         {609, "Y_slope", N},           {612, "Scan Speed", N},
    {615, "Stop Level", N},      {618, "Scan Interval", N},     {663, "Matrix X-index", N},
    {666, "Matrix Y-index", N},  {621, "Min. Increment", N},    {624, "HPGL Scaling", N},
    {627, "Amplitude", N},       {630, "Frequency", N},         {633, "Break After Delta", N},
    {636, "3D Y Increment", N},  {639, "PullUp Distance", N},   {642, "Piezo Step Size", N},
    {645, "Measure Interval", N}, {648, "Calib. Interval", N},  {651, "Calib. Distance", N}};

template <size_t n>
void DefineFields(const char* prefix, const Field (&fields)[n]) {
  for (const Field& f : fields) DefineParam(f.item, prefix, f.title, f.kind);
}

void DefineAmplifierState() {
  DefineSection(888, "AmplifierState", "Amplifier State");
  ModDialog::DefineItem(ShowPulsed::Dialog(), 886, ModDialog::kCheckBox, "AmplWithTrace", true,
                        "List with Traces");
  KorvStateText::InitModule();
  // The rows are read after their module's start, and r.number picks the framed number or the text
  // kind, so the length of this section follows KorvStateText.
  for (int32_t i = 0; i < KorvStateText::RowCount(); ++i) {
    const KorvStateText::Row& r = KorvStateText::RowAt(i);
    DefineParam(r.item, "Ampl", r.label.c_str(), r.number ? N : T);
  }
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  // Set before the other starts, so a call that came back here during them would return at once.
  gInitialised = true;
  ModDialog::InitModule();
  KorvStateText::InitModule();
  ParamDefs::InitModule();
}

std::string CleanName(const std::string& name) {
  std::string out;
  // "SecmMatrix X-index" becomes "SecmMatrixXindex". strchr also finds the zero that ends the set,
  // hence the c == 0 test, which keeps such a character.
  for (char c : name)
    if (!std::strchr(" ()-.", c) || c == 0) out += c;
  // The cut comes before DefineParam adds "H" or "LF", so the suffix stays whole and those names
  // can reach 33 characters. Two names that agree in their first 31 characters would become the
  // same.
  if (out.size() > 31) out.resize(31);
  return out;
}

// Example: 453, "Tra" and "C-slow" give the value item 453 "TraCslow", the show box 454
// "TraCslowH" and the line-feed box 455 "TraCslowLF". The Parameters dialog finds a value's label
// by dropping the last letter of the box name, so the "H" must stay a single letter.
void DefineParam(int32_t v, const char* prefix, const char* title, int32_t kind) {
  // The last slot is kept for the closing zero. Once 907 items are listed, further ones still get
  // their dialog items but no longer join the order.
  if (gCount < kOrderSize - 1) gOrder[gCount++] = v;
  gOrder[gCount] = 0;
  const std::string name = CleanName(std::string(prefix) + title);
  ModDialog::DialogRecType& d = ShowPulsed::Dialog();
  ModDialog::DefineItem(d, v + 1, ModDialog::kCheckBox, (name + "H").c_str(), true, title);
  ModDialog::DefineItem(d, v, kind, name.c_str(), true, "");
  ModDialog::DefineItem(d, v + 2, ModDialog::kCheckBox, (name + "LF").c_str(), true, "");
}

// Section items are not entered in gOrder, so anything that walks the print order passes over
// them.
void DefineSection(int32_t t, const char* name, const char* caption) {
  ModDialog::DialogRecType& d = ShowPulsed::Dialog();
  ModDialog::DefineItem(d, t, ModDialog::kCheckBox, name, true, caption);
  ModDialog::DefineItem(d, t + 1, ModDialog::kCheckBox, (CleanName(name) + "Title").c_str(), true, "Titles");
  ModDialog::DefineItem(d, t + 2, ModDialog::kLabel, (std::string(name) + "H").c_str(), true, "LF");
}

// The bounds are symmetric, so -2147483648, the smallest int32_t, lies outside them.
void SetIntFormat(int32_t item) {
  ModDialog::SetItemNumber(ShowPulsed::Dialog(), item, "", ModDialog::kIntegerMode, ModDialog::kInteger, 9, 0,
                           1.0, -2147483647.0, 2147483647.0, 1.0, false, 0);
}

// A null unit counts as no unit. The bounds are the largest finite double in both directions.
void SetRealFormat(int32_t item, const char* unit, int32_t numberMode, int32_t width, int32_t digits) {
  ModDialog::SetItemNumber(ShowPulsed::Dialog(), item, unit ? unit : "", numberMode, ModDialog::kLongReal, width,
                           digits, 0.0, -1.797693134862314e308, 1.797693134862314e308, 1.0, false, 0);
}

void DefineAll() {
  const bool scan = Settings::values().secmOn;
  // Starting the list afresh lets the set-up run again without listing the fields twice.
  gCount = 0;
  gOrder[0] = 0;
  DefineSection(906, "ROOT", "ROOT");
  DefineFields("Root", kRoot);
  DefineSection(903, "GROUP", "GROUP");
  DefineFields("Grp", kGroup);
  if (scan) DefineFields("Grp", kGroupScan);
  DefineSection(900, "SERIES", "SERIES");
  DefineFields("Ser", kSeries);
  DefineSection(897, "SWEEP", "SWEEP");
  DefineFields("Swp", kSweep);
  DefineSection(894, "TRACE", "TRACE");
  DefineFields("Tra", kTrace);
  if (scan) DefineFields("Tra", kTraceScan);
  DefineAmplifierState();
  if (scan) {
    DefineSection(891, "Sondarix", "Sondarix");
    // Made directly and not through DefineParam, so it has no companion boxes and no place in the
    // print order; item 886 of the amplifier section is handled the same way.
    ModDialog::DefineItem(ShowPulsed::Dialog(), 715, ModDialog::kCheckBox, "SecmWithSeries", true,
                          "List with Series");
    DefineFields("Secm", kScan);
  }
  DefineSolutionButtons();
}

void DefineSolutionButtons() {
  ModDialog::DialogRecType& d = ShowPulsed::Dialog();
  ModDialog::DefineItem(d, 1, ModDialog::kButton, "EditIntSol", true, "show");
  ModDialog::DefineItem(d, 2, ModDialog::kButton, "EditExtSol", true, "show");
}

void ClearOrder() {
  std::memset(gOrder, 0, sizeof gOrder);
  gCount = 0;
}
// Counts up to the end mark and does not use gCount; the bound on n is tested first, so the array
// is not read past its end.
int32_t OrderCount() {
  int32_t n = 0;
  while (n < kOrderSize && gOrder[n] > 0) ++n;
  return n;
}
// An index outside the array reads as 0, the same value as the end mark, so a loop that stops at
// an entry <= 0 needs no bounds test.
int32_t OrderAt(int32_t index) { return index >= 0 && index < kOrderSize ? gOrder[index] : 0; }

}  // namespace ParamItems
