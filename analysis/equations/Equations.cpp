/*
 * Runs the calculator dialog and keeps the list of named equations in step with its text file.
 * Entering an equation leads to Evaluate; entering or choosing a name leads to LookUpName, which
 * rereads the file, finds the entry and evaluates it. The dialog items are bound directly to the
 * static variables here, so the handlers work on those and then refresh the items. The list itself
 * is held by ExprEval, and gUnsaved guards entries that are not yet in the file from being lost by
 * a reload. OpenDialog must have succeeded before the items can be used.
 */
#include "analysis/equations/Equations.h"

#include "analysis/equations/EquationVariables.h"
#include "app/Alert.h"
#include "base/Buffer.h"
#include "base/CoreEntries.h"
#include "base/EquationFunctions.h"
#include "base/ExprEval.h"
#include "base/ModDialog.h"
#include "base/ReplacingFile.h"
#include "base/ServiceHooks.h"
#include "base/StringList.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"

#include <QtCore/QFile>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <strings.h>

namespace Equations {
namespace {

using namespace ModDialog;

// These numbers index gItems, which has one element more than kItems so that number 10 is valid.
// Number 4 is not assigned.
enum Item : int32_t {
  kString = 1, kSelect = 2, kName = 3, kSaveEq = 5, kError = 6, kResult = 7, kLoad = 8, kSave = 9, kHelp = 10,
  kItems = 10,
};
constexpr int32_t kListEntries = 32;
constexpr const char* kListName = "ParserEquations";

DialogRecType gDialog;
ItemRecType* gItems[kItems + 1];
char gEquation[1024];
char gError[1024];
char gName[81];
// The position of the last failed evaluation, or -1 when there is none. OnActivate uses it to
// decide whether the error is shown again.
int32_t gLastErrorPos = -1;
double gResult = 0;
uint8_t gSelect = 0;
// True while the list in memory holds something the file lacks; ReloadForLookup then leaves the
// file alone.
bool gUnsaved = false;
bool gInitialised = false;

// Points into the settings themselves, so writing through it changes the stored path.
char* Path() { return Settings::values().equaPool; }
constexpr int32_t kPathHigh = 255;

void ErrorLine(const QString& error) {
  // Cut to the 255 characters of a notebook error line.
  const QByteArray line = ("## " + error.toLatin1() + ": \"" + QByteArray(Path()) + "\". ## ").left(255);
  ServiceHooks::Get().writeError(line.constData());
}

void TrimName(char* text, int32_t high) {
  int32_t n = int32_t(strnlen(text, size_t(high) + 1));
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
  EquationFunctions::Trim(text, high);
}

// Leading blanks, then leading tabs.
void TrimFront(char* text) {
  size_t s = 0;
  while (text[s] == ' ') ++s;
  while (text[s] == '\t') ++s;
  // Source and target overlap, which memmove allows, and the + 1 carries the terminator along.
  // Blanks go before tabs, so blank, tab, blank, "x" keeps its second blank.
  std::memmove(text, text + s, std::strlen(text + s) + 1);
}

void HideError() {
  // Read before the flag is cleared below. An error that was visible calls for redrawing the whole
  // dialog, otherwise the one item is enough.
  const bool shown = gDialog.Items && gItems[kError] && gItems[kError]->Visible;
  if (gDialog.IsOpen && gItems[kError]) gItems[kError]->Visible = false;
  if (!gDialog.IsOpen) return;
  if (shown)
    RefreshAll(gDialog);
  else
    RefreshItem(gDialog, kError);
}

void ShowError() {
  if (!gDialog.IsOpen) return;
  gItems[kError]->Visible = true;
  RefreshItem(gDialog, kError);
}

void FillSelectList() {
  if (!gDialog.IsOpen) return;
  // Entry 1 is the heading and is left alone. The others are reset first, so names from a longer
  // earlier list do not remain.
  for (int32_t e = 2; e <= kListEntries; ++e) SetListEntry(gDialog, kSelect, e, "n.a.");
  Buffer::BufferEntry* list = ExprEval::StoredList();
  if (!list) return;
  const int32_t count = StringList::Count(list);
  int32_t next = 2;
  char line[81];
  for (int32_t i = 1; i <= count && next <= kListEntries; ++i) {
    StringList::Get(list, i, line, 80);
    // Lines that do not start with '@' are passed over as something other than a labelled
    // equation. At most 31 names fit, in entries 2 to 32; further ones are left out of the
    // selection but stay in the list.
    if (line[0] != '@') continue;
    for (int32_t k = 1; k <= 80 && line[k]; ++k)
      if (line[k] == '\t' || line[k] == ' ' || line[k] == ';') {
        // Cuts the line behind the name: "@tau; decay" appears in the list as "tau", with the '@'
        // skipped below.
        line[k] = 0;
        break;
      }
    SetListEntry(gDialog, kSelect, next++, line + 1);
  }
}

// Follows the item pointers without a test, so the dialog must be open; both callers see to that.
void UpdateEnabling() {
  const bool list = ExprEval::StoredList() != nullptr;
  gItems[kName]->Enabled = list;
  gItems[kSelect]->Enabled = list;
  gItems[kSaveEq]->Enabled = list && gName[0] != 0;
}

void LookUpName() {
  if (gName[0] == 0 || !ExprEval::StoredList()) return;
  // Entries the file does not hold yet are not read over.
  if (!ReloadForLookup()) return;
  char key[82];
  // The list stores a name with a leading '@'. The key has 82 characters to hold that sign, 80
  // characters of name and the terminator.
  std::snprintf(key, sizeof key, "@%s", gName);
  char text[1024];
  // A name that is not found leaves the equation and the result as they are, so a new name can be
  // typed for the present equation.
  if (ExprEval::FindStored(key, 81, text, 1023) > 0) {
    std::snprintf(gEquation, sizeof gEquation, "%s", text);
    Evaluate();
  }
  RefreshDialog();
}

void DefineItems() {
  InitItem(gDialog, kString, kEditText, "String", true, "");
  InitItem(gDialog, kResult, kFramedNumber, "Result", false, "");
  InitItem(gDialog, kError, kLabel, "Error", false, "");
  InitItem(gDialog, kName, kEditText, "Name", true, "");
  InitItem(gDialog, kSelect, kList, "Select", true, "");
  InitItem(gDialog, kSaveEq, kButton, "SaveEq", true, "Save Equation");
  InitItem(gDialog, kHelp, kButton, "Help", true, "?");
  InitItem(gDialog, kLoad, kButton, "Load", true, "LOAD");
  InitItem(gDialog, kSave, kButton, "Save", true, "SAVE");
}

void InitSelectList() {
  ClearList(gDialog, kSelect, "");
  AppendListEntry(gDialog, kSelect, "Select Equation");
  for (int32_t e = 2; e <= kListEntries; ++e) AppendListEntry(gDialog, kSelect, "n.a.");
}

void OnActivate() {
  if (gLastErrorPos >= 0) ShowError();
  RefreshDialog();
}
void OnDeactivate() { HideError(); }
// The window may always hide; the dialog is no longer shown.
bool OnCloseQuery(bool) {
  Hide(gDialog);
  return true;
}

void BindItems() {
  for (int32_t i : {kString, kName, kError})
    SetItemNumber(gDialog, i, "", kIntegerMode, kText, 80, 80, 0.0, 0.0, 0.0, 1.0, false, 0);
  SetItemNumber(gDialog, kSelect, "", kIntegerMode, kByte, 79, 0, 0.0, 0.0, 0.0, 1.0, false, 0);
  BindItem(gDialog, kString, gEquation, &Evaluate, nullptr);
  BindItem(gDialog, kSelect, &gSelect, &OnSelect, nullptr);
  BindItem(gDialog, kName, gName, &OnName, nullptr);
  BindItem(gDialog, kSaveEq, nullptr, &OnSaveEquation, nullptr);
  BindItem(gDialog, kError, gError, nullptr, nullptr);
  BindItem(gDialog, kResult, &gResult, nullptr, nullptr);
  BindItem(gDialog, kLoad, nullptr, &OnLoad, nullptr);
  BindItem(gDialog, kSave, nullptr, &OnSave, nullptr);
  BindItem(gDialog, kHelp, nullptr, &OnHelp, nullptr);
  // The buffer lengths are given as highest indices, 1023 for an array of 1024.
  SetItemBuffer(gDialog, kString, gEquation, 1023);
  SetItemBuffer(gDialog, kName, gName, 80);
  SetItemBuffer(gDialog, kError, gError, 1023);
  SetHandlers(gDialog, nullptr, &OnActivate, &OnDeactivate, nullptr, &OnCloseQuery);
}

void SetResultFormat() {
  const int32_t mode = Settings::values().scientUnits ? kScientificMode : kEngineeringMode;
  SetItemNumber(gDialog, kResult, "", mode, kLongReal, 8, 6, 0.0, 0.0, 0.0, 1.0, false, 0);
}

// A file chosen in the file dialog replaces the path; a cancelled dialog keeps it.
bool ChoosePath(int32_t kind) {
  // The file dialog works on a copy, so cancelling cannot leave a half-changed path in the
  // settings.
  char chosen[kPathHigh + 1];
  std::memcpy(chosen, Path(), sizeof chosen);
  if (!Bundle::SelectFile(chosen, int32_t(sizeof chosen), "Equations file", nullptr, ".txt", kind, false)) return false;
  std::memcpy(Path(), chosen, sizeof chosen);
  return true;
}

Buffer::BufferEntry* NewList() {
  Buffer::BufferEntry* list = Buffer::NewEntry(kListName, int32_t(std::strlen(kListName)), Buffer::BufferKind::StringList);
  ExprEval::SetStoredList(list);
  return list;
}

}  // namespace

// Ends a line at CR, LF or the pair CR LF. "a\r\n\r\nb" gives "a", an empty line and "b", while a
// line end at the very end of the data adds no extra empty line.
std::vector<std::string> SplitLines(const std::string& data) {
  std::vector<std::string> lines;
  std::string line;
  bool pending = false;  // a line was begun (text since the last end, or a cut)
  for (size_t k = 0; k < data.size(); ++k) {
    const char c = data[k];
    if (c == '\r' || c == '\n') {
      // Steps over the LF of a pair, which would otherwise count as a second, empty line.
      if (c == '\r' && k + 1 < data.size() && data[k + 1] == '\n') ++k;
      lines.push_back(line);
      line.clear();
      pending = false;
      continue;
    }
    line.push_back(c);
    pending = true;
    if (int32_t(line.size()) == kLineLimit) {
      lines.push_back(line);
      line.clear();
      pending = false;
    }
  }
  if (pending) lines.push_back(line);
  return lines;
}

bool LoadFile() {
  // Having no path is not an error: the list in memory stays as it is and lookups carry on with
  // it.
  if (Path()[0] == 0) return true;
  QFile file(QString::fromLatin1(Path(), int(strnlen(Path(), kPathHigh + 1))));
  if (!file.open(QIODevice::ReadOnly)) {
    ErrorLine(file.errorString());
    return false;
  }
  const QByteArray bytes = file.readAll();
  // readAll can return part of the data after a failure, so the error state is asked for
  // separately. Up to here the stored list is untouched, and an unreadable file does not cost the
  // user the equations in memory.
  if (file.error() != QFileDevice::NoError) {
    ErrorLine(file.errorString());
    return false;
  }
  const std::vector<std::string> lines = SplitLines(std::string(bytes.constData(), size_t(bytes.size())));
  // The old list stays in force until the whole file is in the new one.
  Buffer::BufferEntry* list = NewList();
  if (!list) {
    Alert::Ok("Load Equations: buffer allocation error.");
    return false;
  }
  for (const std::string& l : lines)
    if (!StringList::Append(list, l.c_str(), int32_t(l.size()))) {
      Alert::Ok("Load Equations: buffer allocation error.");
      return false;
    }
  // Cleared after the last line has been added, because from then on list and file agree.
  gUnsaved = false;
  RefreshDialog();
  return true;
}

bool SaveFile() {
  if (Path()[0] == 0) {
    Alert::Ok("Save Equations: no name specified.");
    return false;
  }
  Buffer::BufferEntry* list = ExprEval::StoredList();
  if (!list) {
    Alert::Ok("Save Equations: buffer handle = nil.");
    return false;
  }
  QByteArray content;
  const int32_t count = StringList::Count(list);
  char line[kLineLimit + 2];
  for (int32_t i = 1; i <= count; ++i) {
    StringList::Get(list, i, line, kLineLimit);
    content.append(line, int(strnlen(line, kLineLimit + 1)));
    content.append('\n');
  }
  const QString path = QString::fromLatin1(Path(), int(strnlen(Path(), kPathHigh + 1)));
  QString why;
  if (!WriteWholeFile(path, {content}, &why)) {
    ErrorLine(QStringLiteral("\"%1\" was not saved: %2").arg(path, why));
    Alert::IoError("Saving Equations");
    // Keeps later lookups from reading the older file over the entries that could not be written.
    gUnsaved = true;
    return false;
  }
  gUnsaved = false;
  return true;
}

// An open dialog is left as it is. Otherwise the items must exist before they are bound, and be
// bound before the first full refresh draws their values.
bool OpenDialog() {
  InitModule();
  if (gDialog.IsOpen) return true;
  if (!Init(gDialog, gItems, "Calculator", "Calculator", kItems) ||
      !Open(gDialog, &DefineItems, &InitSelectList, false)) {
    Alert::Ok("Equations Dialog failed to initalize.");
    return false;
  }
  BindItems();
  SetResultFormat();
  UpdateEnabling();
  HideError();
  RefreshAll(gDialog);
  return true;
}

void CloseDialog() {
  if (gDialog.IsOpen) Close(gDialog);
}

void Reset() {
  gLastErrorPos = -1;
  gEquation[0] = gError[0] = gName[0] = 0;
  gResult = 0;
  gUnsaved = false;
  ModDialog::Reset(gDialog);
}

void InitModule() {
  if (gInitialised) return;
  // Set before the modules are started, so a nested call returns at once.
  gInitialised = true;
  Buffer::InitModule();
  StringList::InitModule();
  ModDialog::InitModule();
  ExprEval::InitModule();
}

DialogRecType& Dialog() { return gDialog; }
const char* EquationText() { return gEquation; }
const char* ErrorText() { return gError; }
const char* EquationName() { return gName; }
double Result() { return gResult; }
int32_t LastErrorPos() { return gLastErrorPos; }
bool Unsaved() { return gUnsaved; }

void Evaluate() {
  EquationFunctions::Trim(gEquation, 1023);
  EquationFunctions::EquationContext context;
  EquationFunctions::InitContext(context);
  int32_t position = 0;
  double value = 0;
  // A failed evaluation has no result: the last one must not stand beside the error as if it
  // were this equation's.
  if (ExprEval::Evaluate(gEquation, 1023, &value, gError, 1023, &position, &EquationFunctions::Resolve, &context)) {
    gResult = value;
    gLastErrorPos = -1;
    HideError();
  } else {
    // NaN marks the absence of a result, so code reading Result() has to expect it after an error.
    gResult = std::numeric_limits<double>::quiet_NaN();
    gLastErrorPos = position;
    ShowError();
  }
  if (gDialog.IsOpen) RefreshItem(gDialog, kResult);
}

void OnName() {
  TrimName(gName, 80);
  LookUpName();
}

void OnSelect() {
  if (!ExprEval::StoredList()) return;
  // The bound value counts from 0 and list entries from 1: a value of 2 means entry 3. Entry 1 is
  // the heading and chooses nothing.
  const int32_t n = gSelect + 1;
  if (n > 1) {
    char entry[81];
    GetListEntry(gDialog, kSelect, n, entry, 80);
    // Unused entries carry this text, so picking one must not turn it into a name.
    if (strcasecmp(entry, "n.a.") != 0) {
      std::snprintf(gName, sizeof gName, "%s", entry);
      LookUpName();
    }
  }
  // Puts the list back on its heading, since it serves to pick a name and not to show the current
  // one.
  gSelect = 0;
  if (gDialog.IsOpen) RefreshItem(gDialog, kSelect);
}

void OnSaveEquation() {
  if (gName[0] == 0) return;
  char key[82];
  std::snprintf(key, sizeof key, "@%s", gName);
  TrimFront(gEquation);
  // An existing entry of that name is replaced without asking; the question comes up just when
  // there is none to replace.
  bool save = ExprEval::ReplaceStored(key, 81, gEquation, 1023) > 0;
  if (!save && Alert::YesNo("Equation not found. Save as new entry?", 0, true)) {
    save = ExprEval::AppendStored(key, 81, gEquation, 1023);
    FillSelectList();
  }
  if (save) {
    // Until the file holds it, the list must not be read over.
    gUnsaved = true;
    SaveFile();
  }
  HideError();
  RefreshDialog();
}

// Short-circuits on unsaved entries: the file is not read and the lookup uses the list in memory.
// Otherwise each lookup rereads the file and so picks up changes made to it elsewhere.
bool ReloadForLookup() { return gUnsaved || LoadFile(); }

bool LoadChosenFile() { return ChoosePath(1) && LoadFile(); }

bool SaveChosenFile() {
  if (!ChoosePath(2)) return false;
  // With no list yet, an empty one is created so that saving still writes the chosen file.
  if (!ExprEval::StoredList() && !NewList()) {
    Alert::Ok("Save Equations: buffer allocation error.");
    return false;
  }
  return SaveFile();
}

void OnLoad() {
  HideError();
  if (LoadChosenFile()) {
    HideError();
    RefreshDialog();
  }
}

void OnSave() {
  HideError();
  SaveChosenFile();
  RefreshDialog();
}

void OnHelp() { EquationFunctions::ShowHelp("Equations", 8, false, false); }

// Returns false without touching anything while the dialog is closed or hidden, so the file
// functions can call it at any time. The names are refilled before enabling and drawing, so that
// the redraw shows the current list.
bool RefreshDialog() {
  if (!gDialog.IsOpen || !gDialog.Shown) return false;
  FillSelectList();
  UpdateEnabling();
  return RefreshAll(gDialog);
}

}  // namespace Equations
