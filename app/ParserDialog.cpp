/*
 * Runs an equation editor on one shared state, gState, whose buffers are bound straight to the
 * dialog's items. Show copies a request into it, Split cuts the text into slots (even ones hold
 * equations, odd ones the ranges between them), and EvaluateAll has Assemble rebuild the text
 * before it computes the slots and the total. An edited slot, a newly loaded name or a new X leads
 * to EvaluateAll again. OnDone passes the rebuilt text to the request's callback once no error is
 * left. Requests from other threads wait in gPending until OnActivate takes them.
 */
#include "app/ParserDialog.h"

#include "app/ActionQueue.h"
#include "app/CoreThread.h"
#include "app/Alert.h"
#include "base/Buffer.h"
#include "base/LinkRegister.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"
#include "base/StringList.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <strings.h>

namespace ParserDialog {
namespace {

using namespace ModDialog;

// Slot i has its text item at kString0 + i and its value item at kResult0 + i, so slot 8 uses
// items 17 and 27 and both runs must stay consecutive. A dialog built without ranges defines only
// slot 0 and no X or total items.
enum Item : int32_t {
  kDone = 1, kCancel = 2, kSelect = 3, kName = 4, kSaveEq = 5, kLoad = 6, kSave = 7, kHelp = 8,
  kString0 = 9, kResult0 = 19, kRangeH1 = 29, kError = 34, kX = 35, kXH = 36, kTotResult = 37,
  kTotResultH = 38, kResults = 39, kItems = 39,
};
constexpr int32_t kListEntries = 32;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kFloatMax = 3.402823466385288e38;

// BindItems hands addresses inside this state to the dialog, so the object is overwritten in place
// and must not move while the dialog is open.
struct State {
  char title[128] = {0};
  char name[81] = {0};
  char text[1024] = {0};
  char tail[1024] = {0};
  char companion[1024] = {0};
  char parts[kParts][1024] = {{0}};
  double results[kParts] = {0};
  char error[128] = {0};
  EquationFunctions::EquationContext context{};
  ExprEval::Resolver resolver = &ExprEval::UnknownToken;
  Done done;
  double total = kNaN;
  int32_t targetHigh = -1;  // -1: no target
};

State gState;
// The layout the dialog was built with. DefineItems and BindItems both read it, so Show closes the
// dialog before changing it.
bool gBuiltForRange = false;
// A text with too many ranges was split only in part: it must not be assembled and accepted.
bool gSplitFailed = false;
constexpr const char* kTooManyRanges = "## Error in Parser: too many ranges! ## ";
uint8_t gSelect = 0;
Links gLinks;
DialogRecType gDialog;
ItemRecType* gItems[kItems + 1];
bool gInitialised = false;
QMutex gPendingLock;
std::deque<Request> gPending;

void Put(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

void ResetState() {
  gState.done = nullptr;
  gState.resolver = &ExprEval::UnknownToken;
  gState.targetHigh = -1;
  EquationFunctions::InitContext(gState.context);
}

// OnDone checks gState.error, so the text is kept even with no dialog open; the items may be
// touched only while one is.
void ShowErrorText(const char* message) {
  Put(gState.error, sizeof gState.error, message);
  if (!gDialog.IsOpen) return;
  gItems[kError]->Visible = true;
  gItems[kDone]->Enabled = false;
}

void ClearError() {
  gState.error[0] = 0;
  if (!gDialog.IsOpen) return;
  gItems[kError]->Visible = false;
  gItems[kDone]->Enabled = true;
}

// An evaluator failure with its position, as every caller reports it.
void ShowEvalError(const char* message, int32_t position) {
  char line[128];
  std::snprintf(line, sizeof line, "%s at position %d", message, int(position + 1));
  ShowErrorText(line);
}

bool Empty(const char* s) { return s[0] == 0; }

// An empty slot counts as 0, and a failing one keeps its earlier result. Evaluate reads
// gState.context, so the caller must set xAllowed for the kind of slot beforehand.
bool EvaluatePart(int32_t i) {
  double v = 0;
  char err[128] = {0};
  int32_t position = 0;
  if (Empty(gState.parts[i])) {
    gState.results[i] = 0;
    return true;
  }
  if (!ExprEval::Evaluate(gState.parts[i], kTextHigh, &v, err, int32_t(sizeof err) - 1, &position, gState.resolver,
                          &gState.context)) {
    ShowEvalError(err, position);
    return false;
  }
  gState.results[i] = v;
  return true;
}

void RefreshAllItems() {
  if (gDialog.IsOpen) RefreshAll(gDialog);
}

// Entry 1 is the heading, so names go into entries 2 to 32 and at most 31 fit. Writing "n.a."
// first removes names that have left the list, also when there is no list at all.
void FillList() {
  if (!gDialog.IsOpen) return;
  for (int32_t e = 2; e <= kListEntries; ++e) SetListEntry(gDialog, kSelect, e, "n.a.");
  Buffer::BufferEntry* list = ExprEval::StoredList();
  if (!list) return;
  const int32_t count = StringList::Count(list);
  int32_t next = 2;
  char line[82];
  for (int32_t i = 1; i <= count && next <= kListEntries; ++i) {
    StringList::Get(list, i, line, 81);
    // Only lines that start with '@' carry a name, which ends at the first tab, blank or
    // semicolon: "@gain 2*3" gives "gain".
    if (line[0] != '@') continue;
    line[81] = 0;
    for (int32_t k = 1; line[k]; ++k)
      if (line[k] == '\t' || line[k] == ' ' || line[k] == ';') {
        line[k] = 0;
        break;
      }
    SetListEntry(gDialog, kSelect, next++, line + 1);
  }
}

// Reads gItems without a check, so it may be called only while the dialog is open.
void SetEnables() {
  const bool list = ExprEval::StoredList() != nullptr;
  gItems[kName]->Enabled = list;
  gItems[kSelect]->Enabled = list;
  gItems[kSaveEq]->Enabled = list && gState.name[0] != 0;
}

void Refresh() {
  if (!gDialog.IsOpen || !gDialog.Shown) return;
  FillList();
  SetEnables();
  RefreshAll(gDialog);
}

// The queue is swapped out under the lock and shown after its release, so Post can add requests
// meanwhile and a nested activation does not deadlock. Each request replaces the state and
// callback of the one before it.
void TakePending() {
  std::deque<Request> pending;
  {
    QMutexLocker lock(&gPendingLock);
    pending.swap(gPending);
  }
  for (const Request& r : pending) Show(r);
}

void OnActivate() {
  TakePending();
  Refresh();
}

bool MayClose(bool) {
  Hide(gDialog);
  return true;
}

// An item procedure takes no arguments, so the slot number is built in by the template. The null
// text tells EditPart that the bound buffer already holds what was typed.
template <int32_t I>
void PartProc() {
  EditPart(I, nullptr);
}
const Proc kPartProcs[kParts] = {&PartProc<0>, &PartProc<1>, &PartProc<2>, &PartProc<3>, &PartProc<4>,
                                 &PartProc<5>, &PartProc<6>, &PartProc<7>, &PartProc<8>, &PartProc<9>};

void DefineItems() {
  const bool range = gBuiltForRange;
  InitItem(gDialog, kDone, kButton, "Done", true, "Done");
  InitItem(gDialog, kCancel, kButton, "Cancel", true, "Cancel");
  InitItem(gDialog, kSelect, kList, "Select", true, "");
  InitItem(gDialog, kName, kEditText, "Name", true, "");
  InitItem(gDialog, kSaveEq, kButton, "SaveEq", true, "Save Equation");
  InitItem(gDialog, kLoad, kButton, "Load", true, "LOAD");
  InitItem(gDialog, kSave, kButton, "Save", true, "SAVE");
  InitItem(gDialog, kHelp, kButton, "Help", true, "?");
  char name[16];
  // Slots 0 to 8 are five equations and the four ranges between them; the fifth equation is the
  // default and gets no range field.
  const int32_t parts = range ? 9 : 1;
  for (int32_t i = 0; i < parts; ++i) {
    std::snprintf(name, sizeof name, "String%d", int(i));
    InitItem(gDialog, kString0 + i, kEditText, name, true, "");
    std::snprintf(name, sizeof name, "Result%d", int(i));
    InitItem(gDialog, kResult0 + i, kFramedNumber, name, false, "");
  }
  if (range) {
    for (int32_t i = 0; i < 4; ++i) {
      std::snprintf(name, sizeof name, "RangeH%d", int(i + 1));
      InitItem(gDialog, kRangeH1 + i, kLabel, name, false, "   <=");
    }
    InitItem(gDialog, kX, kDrag, "X", true, "");
    InitItem(gDialog, kXH, kLabel, "XH", false, "X:  ");
    InitItem(gDialog, kTotResult, kFramedNumber, "TotResult", false, "");
    InitItem(gDialog, kTotResultH, kLabel, "TotResultH", false, "Total Result:  ");
  }
  InitItem(gDialog, kError, kLabel, "Error", false, "");
  InitItem(gDialog, kResults, kLabel, "Results", false, "Results:");
}

void InitList() {
  ClearList(gDialog, kSelect, "");
  AppendListEntry(gDialog, kSelect, "Select Equation");
  for (int32_t e = 2; e <= kListEntries; ++e) AppendListEntry(gDialog, kSelect, "n.a.");
}

void TextItem(int32_t i) { SetItemNumber(gDialog, i, "", kIntegerMode, kText, 80, 80, 0.0, 0.0, 0.0, 1.0, false, 0); }

void BindItems() {
  TextItem(kName);
  TextItem(kError);
  SetItemNumber(gDialog, kSelect, "", kIntegerMode, kByte, 79, 0, 0.0, 0.0, 0.0, 1.0, false, 0);
  BindItem(gDialog, kDone, nullptr, &OnDone, nullptr);
  BindItem(gDialog, kCancel, nullptr, &OnCancel, nullptr);
  BindItem(gDialog, kLoad, nullptr, &OnLoad, nullptr);
  BindItem(gDialog, kSave, nullptr, &OnSave, nullptr);
  BindItem(gDialog, kSaveEq, nullptr, &OnSaveEquation, nullptr);
  // gSelect counts from 0 and OnSelect from 1: the fourth entry arrives as 3 and is passed on as
  // 4.
  BindItem(gDialog, kSelect, &gSelect, [] { OnSelect(gSelect + 1); }, nullptr);
  BindItem(gDialog, kName, gState.name, [] { OnName(nullptr); }, nullptr);
  SetItemBuffer(gDialog, kName, gState.name, 80);
  BindItem(gDialog, kHelp, nullptr, &OnHelp, nullptr);
  const int32_t parts = gBuiltForRange ? 9 : 1;
  for (int32_t i = 0; i < parts; ++i) {
    TextItem(kString0 + i);
    BindItem(gDialog, kString0 + i, gState.parts[i], kPartProcs[i], nullptr);
    SetItemBuffer(gDialog, kString0 + i, gState.parts[i], kTextHigh);
    SetItemNumber(gDialog, kResult0 + i, "", kEngineeringMode, kLongReal, 9, 8, 0.0, 0.0, 0.0, 1.0, false, 0);
    BindItem(gDialog, kResult0 + i, &gState.results[i], nullptr, nullptr);
  }
  BindItem(gDialog, kError, gState.error, nullptr, nullptr);
  SetItemBuffer(gDialog, kError, gState.error, int32_t(sizeof gState.error) - 1);
  if (gBuiltForRange) {
    SetItemNumber(gDialog, kX, "", kEngineeringMode, kLongReal, 9, 8, 0.0, -kFloatMax, kFloatMax, 1.0, false, 0);
    BindItem(gDialog, kX, &gState.context.rangeX, [] { SetX(gState.context.rangeX); }, nullptr);
    SetItemNumber(gDialog, kTotResult, "", kEngineeringMode, kLongReal, 9, 8, 0.0, 0.0, 0.0, 1.0, false, 0);
    BindItem(gDialog, kTotResult, &gState.total, nullptr, nullptr);
  }
  SetHandlers(gDialog, nullptr, &OnActivate, nullptr, nullptr, &MayClose);
}

void Trimmed(char* s) { EquationFunctions::Trim(s, kTextHigh); }

void Append(char* out, const char* s) {
  const size_t n = std::strlen(out);
  std::snprintf(out + n, 1024 - n, "%s", s);
}

// Tries to replace an entry first and asks before adding one, so a mistyped name does not silently
// create a new entry. A companion text goes through the pair functions together with the equation.
bool Store() {
  char key[82];
  std::snprintf(key, sizeof key, "@%s", gState.name);
  const bool pair = gState.companion[0] != 0;
  bool stored = pair ? ExprEval::ReplaceStoredPair(key, 81, gState.text, kTextHigh, gState.companion, kTextHigh) > 0
                     : ExprEval::ReplaceStored(key, 81, gState.text, kTextHigh) > 0;
  if (!stored && Alert::YesNo("Equation not found. Save as new entry?", 0, true)) {
    stored = pair ? ExprEval::AppendStoredPair(key, 81, gState.text, kTextHigh, gState.companion, kTextHigh)
                  : ExprEval::AppendStored(key, 81, gState.text, kTextHigh);
    FillList();
  }
  return stored;
}

}  // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("ParserDialog", &links(), reloadForLookup, saveFile, loadChosenFile, saveChosenFile, showHelp);

// Looks for '{' and '}' in turn, so the slot number alone tells equations from ranges. "2{5}3;n"
// gives "2" in slot 0, "5" in slot 1, "3" in slot 2 and ";n" in the tail. Everything is emptied
// first, so a shorter equation keeps nothing of the previous one.
bool Split(const char* text) {
  for (int32_t i = 0; i < kParts; ++i) {
    gState.parts[i][0] = 0;
    gState.results[i] = 0;
  }
  gState.tail[0] = 0;
  gSplitFailed = false;
  const size_t n = std::strlen(text);
  size_t start = 0;
  for (int32_t i = 0;; ++i) {
    // All ten slots are used and the last one still ended at a brace. The slots stay filled, while
    // gSplitFailed keeps Assemble from building a text out of them.
    if (i >= kParts) {
      gSplitFailed = true;
      ShowErrorText(kTooManyRanges);
      return false;
    }
    const char separator = i % 2 == 0 ? '{' : '}';
    const char* at = std::strchr(text + start, separator);
    if (at) {
      const size_t end = size_t(at - text);
      std::snprintf(gState.parts[i], 1024, "%.*s", int(end - start), text + start);
      Trimmed(gState.parts[i]);
      start = end + 1;
      continue;
    }
    const char* semicolon = std::strchr(text + start, ';');
    const size_t end = semicolon ? size_t(semicolon - text) : n;
    std::snprintf(gState.parts[i], 1024, "%.*s", int(end - start), text + start);
    Trimmed(gState.parts[i]);
    if (semicolon) Put(gState.tail, sizeof gState.tail, semicolon);
    return true;
  }
}

// Rebuilds gState.text from the slots, so an edit to one slot reaches the accepted text. Slots
// "2", "5" and "3" become "2 {5} 3", and count is 1 + 1 + 4 + 1 = 7, the 4 being two blanks and
// two braces.
bool Assemble(int32_t high) {
  ClearError();
  gState.text[0] = 0;
  if (gSplitFailed) {
    ShowErrorText(kTooManyRanges);
    return false;
  }
  int32_t count = 0;
  bool refuseMore = false;
  for (int32_t k = 0; k < 5; ++k) {
    char* eq = gState.parts[2 * k];
    char* range = gState.parts[2 * k + 1];
    Trimmed(eq);
    Trimmed(range);
    const char* failure = nullptr;
    if (!Empty(eq)) {
      // An equation without a range covers all the remaining X values, so one that follows it
      // could not be reached.
      if (refuseMore) failure = "An empty range string precedes equation string";
      else {
        Append(gState.text, eq);
        count += int32_t(std::strlen(eq));
        if (!Empty(range)) {
          Append(gState.text, " {");
          Append(gState.text, range);
          Append(gState.text, "} ");
          count += int32_t(std::strlen(range)) + 4;
        } else {
          refuseMore = true;
        }
      }
    } else if (!Empty(range)) {
      failure = "A range string must have a valid equation string";
    }
    if (!failure && count > high) failure = "Input string too long";
    if (failure) {
      ShowErrorText(failure);
      return false;
    }
  }
  // The text ends with the last equation, not with the blank after a range.
  size_t len = std::strlen(gState.text);
  while (len > 0 && gState.text[len - 1] == ' ') gState.text[--len] = 0;
  Append(gState.text, gState.tail);
  return true;
}

// Ranges come first, with xAllowed off, because they decide which equation supplies the total; the
// equations follow with it on. With X = 7 and ranges 5 and 10, 5 < 7 passes over slot 0 and 10
// selects slot 2. With all set, every equation is computed, so that an error in one that was not
// chosen shows up too.
bool EvaluateAll(bool all) {
  const int32_t high = gState.targetHigh >= 0 ? gState.targetHigh : kTextHigh;
  if (!Assemble(high)) return false;
  gState.context.xAllowed = false;
  int32_t chosen = -1;
  for (int32_t r = 1; r <= 7; r += 2) {
    if (!Empty(gState.parts[r])) {
      if (!EvaluatePart(r)) return false;
      // A range equal to X still selects its equation. The loop goes on after the choice, so later
      // ranges are computed and checked as well.
      if (chosen < 0 && !(gState.results[r] < gState.context.rangeX)) chosen = r - 1;
    } else {
      gState.results[r] = 0;
      if (chosen < 0) chosen = r - 1;
    }
  }
  // Each range was below X, which leaves the fifth equation as the default.
  if (chosen < 0) chosen = 8;
  gState.context.xAllowed = true;
  bool ok = true;
  if (all) {
    for (int32_t e = 0; e <= 8 && ok; e += 2) ok = EvaluatePart(e);
  } else {
    ok = EvaluatePart(chosen);
  }
  if (!ok) return false;
  gState.total = gState.results[chosen];
  return true;
}

// The order matters. A dialog built for the other mode is closed because its items no longer fit,
// and ResetState must run before the context is filled. Companion, resolver and target must be set
// before the text is loaded, since LoadNamed and EvaluateAll read them.
bool Show(const Request& request) {
  InitModule();
  Put(gState.title, sizeof gState.title, request.title.c_str());
  if (request.rangeMode != gBuiltForRange) {
    Close();
    gBuiltForRange = request.rangeMode;
  }
  ResetState();
  EquationFunctions::EquationContext& c = gState.context;
  c.rangeMode = request.rangeMode;
  c.xAllowed = false;
  c.rangeX = request.rangeX;
  c.traceMode = request.traceMode;
  c.x = request.x;
  c.y = request.y;
  c.Q = request.Q;
  c.dt = request.dt;
  c.index = request.index;
  c.amplMode = request.amplMode;
  c.ampl = request.ampl;
  Put(gState.companion, sizeof gState.companion, request.companion.c_str());
  if (!Open()) return false;
  SetCaption(gDialog, gState.title);
  ClearError();
  gState.done = request.done;
  gState.resolver = request.resolver ? request.resolver : &EquationFunctions::Resolve;
  // Kept within 0 to 1023, so -1 stays free for "no target" and the copy in OnDone fits its
  // buffer: 5000 becomes 1023 and -3 becomes 0.
  gState.targetHigh = std::min<int32_t>(std::max<int32_t>(request.equationHigh, 0), kTextHigh);
  gState.total = kNaN;
  const std::string& text = request.equation;
  if (!text.empty() && text[0] == '@') {
    std::snprintf(gState.name, sizeof gState.name, "%s", text.c_str() + 1);
    LoadNamed();
  } else {
    if (Split(text.c_str())) EvaluateAll(true);
    gState.name[0] = 0;
    // Takes the name back out of the comment: "2; @gain" fills the name field with "gain", ready
    // for saving under it again.
    if (const char* at = std::strchr(gState.tail, '@')) {
      size_t k = 0;
      for (++at; at[k] && at[k] != ' ' && at[k] != '\t' && at[k] != ';' && k < 80; ++k) gState.name[k] = at[k];
      gState.name[k] = 0;
    }
  }
  FillList();
  if (!Raise(gDialog)) {
    ModDialog::Show(gDialog);
  }
  SetEnables();
  return RefreshAll(gDialog);
}

void Post(Request request) {
  ActionQueue* queue = ActionQueue::instance();
  QThread* core = ActionQueue::coreThread();
  if (!queue || !core || QThread::currentThread() == core || !gDialog.IsOpen) {
    Show(request);
    return;
  }
  {
    QMutexLocker lock(&gPendingLock);
    // Queued before the events are posted, because activation is what collects the request.
    gPending.push_back(std::move(request));
  }
  // The registry shows the window and activates it on the core thread, which takes the request.
  queue->postEvent("SystemEvent Window Equation Show");
  queue->postEvent("SystemEvent Window Equation Activate");
}

bool Open() {
  InitModule();
  if (gDialog.IsOpen) return true;
  if (!Init(gDialog, gItems, "Equation Editor", "Equation", kItems) || !ModDialog::Open(gDialog, &DefineItems, &InitList, false)) {
    Alert::Ok("ParserDialog: setup failed");
    return false;
  }
  BindItems();
  ClearError();
  return true;
}

void Close() {
  if (gDialog.IsOpen) ModDialog::Close(gDialog);
}

// gInitialised stays set, so InitModule will not prepare the context again; ResetState has to do
// it here after State() has blanked it.
void Reset() {
  gBuiltForRange = false;
  gSplitFailed = false;
  gState = State();
  ResetState();
  ModDialog::Reset(gDialog);
}

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  ModDialog::InitModule();
  ExprEval::InitModule();
  Buffer::InitModule();
  StringList::InitModule();
  ResetState();
}

void EditPart(int32_t part, const char* text) {
  if (part < 0 || part >= kParts) return;
  if (text) Put(gState.parts[part], sizeof gState.parts[part], text);
  gSplitFailed = false;
  // Equations, the even slots, may use X; ranges may not.
  gState.context.xAllowed = part % 2 == 0;
  ClearError();
  // The edited slot is tried first so that its own error is shown. Calling EvaluateAll after a
  // failure would clear that message through Assemble.
  if (EvaluatePart(part)) EvaluateAll(true);
  RefreshAllItems();
}

void SetX(double x) {
  gState.context.rangeX = x;
  // A failing slot keeps its old result, so values computed for the previous X are zeroed before
  // the new pass.
  for (double& r : gState.results) r = 0;
  EvaluateAll(true);
  RefreshAllItems();
}

// EvaluateAll clears the error before it starts, so a text found afterwards comes from this pass.
// The window then stays open and the callback is not run.
void OnDone() {
  EvaluateAll(true);
  if (gState.error[0] != 0) {
    RefreshAllItems();
    return;
  }
  char out[1024];
  const int32_t high = gState.targetHigh >= 0 ? gState.targetHigh : kTextHigh;
  std::snprintf(out, size_t(high) + 1, "%s", gState.text);
  // Copied before ResetState empties it. The callback runs last, so a new Show made from inside it
  // is not reset or hidden here.
  const Done done = gState.done;
  ResetState();
  Hide(gDialog);
  if (done) done(out);
}

void OnCancel() { Hide(gDialog); }

void OnName(const char* name) {
  if (name) Put(gState.name, sizeof gState.name, name);
  size_t n = std::strlen(gState.name);
  while (n > 0 && gState.name[n - 1] == ' ') gState.name[--n] = 0;
  EquationFunctions::Trim(gState.name, 80);
  LoadNamed();
  Refresh();
}

void OnSelect(int32_t entry) {
  if (entry > 1 && gDialog.IsOpen) {
    char text[81];
    GetListEntry(gDialog, kSelect, entry, text, 80);
    if (strcasecmp(text, "n.a.") != 0) {
      Put(gState.name, sizeof gState.name, text);
      LoadNamed();
    }
  }
  gSelect = 0;
  Refresh();
}

void OnSaveEquation() {
  if (gState.name[0] == 0) return;
  // Uses the full length and not the caller's limit, since the stored entry does not depend on the
  // field being edited. Nothing is evaluated here.
  if (!Assemble(kTextHigh)) {
    RefreshAllItems();
    return;
  }
  if (Store() && gLinks.saveFile) gLinks.saveFile();
  ClearError();
  Refresh();
}

void OnLoad() {
  ClearError();
  if (gLinks.loadChosenFile) gLinks.loadChosenFile();
  Refresh();
}

void OnSave() {
  ClearError();
  if (gLinks.saveChosenFile) gLinks.saveChosenFile();
  Refresh();
}

void OnHelp() {
  if (gLinks.showHelp) gLinks.showHelp(gState.title, gState.context.traceMode, gState.context.amplMode);
}

// True means that the name was found, even if its equation then fails to split or evaluate. If it
// was not found, the slots and gState.text keep the equation they had.
bool LoadNamed() {
  if (gState.name[0] == 0) return false;
  char key[82];
  std::snprintf(key, sizeof key, "@%s", gState.name);
  char stored[1024];
  int32_t found = 0;
  if (ExprEval::StoredList() && (!gLinks.reloadForLookup || gLinks.reloadForLookup())) {
    char companion[1024] = {0};
    found = gState.companion[0] ? ExprEval::FindStoredPair(key, 81, stored, kTextHigh, companion, kTextHigh)
                                : ExprEval::FindStored(key, 81, stored, kTextHigh);
    if (found && gState.companion[0]) Put(gState.companion, sizeof gState.companion, companion);
  }
  if (!found) {
    char line[128];
    std::snprintf(line, sizeof line, "Equation not found: \"%s\"", key);
    Alert::Ok(line);
    Refresh();
    return false;
  }
  gState.total = kNaN;
  // The stored text leaves room for "; " and the key.
  const int32_t room = int32_t(sizeof gState.text) - 3 - int32_t(std::strlen(key));
  // For "@gain" the room is 1024 - 3 - 5 = 1016; "; " and the key bring that to 1023 characters
  // plus the terminator, so a long equation is cut and the name stays whole.
  std::snprintf(gState.text, sizeof gState.text, "%.*s; %s", int(room), stored, key);
  ClearError();
  if (!Split(gState.text))
    ServiceHooks::Get().writeError(gState.error);
  else
    EvaluateAll(true);
  Refresh();
  return true;
}

DialogRecType& Dialog() { return gDialog; }
const char* Part(int32_t part) { return part >= 0 && part < kParts ? gState.parts[part] : ""; }
double PartResult(int32_t part) { return part >= 0 && part < kParts ? gState.results[part] : kNaN; }
double Total() { return gState.total; }
const char* ErrorText() { return gState.error; }
bool ErrorShown() { return gState.error[0] != 0; }
// IsOpen is tested first because gItems may be read only while the dialog is open; without one,
// Done counts as enabled.
bool DoneEnabled() { return !gDialog.IsOpen || gItems[kDone]->Enabled; }
const char* Name() { return gState.name; }
const char* Text() { return gState.text; }
bool IsShown() { return gDialog.IsOpen && gDialog.Shown; }

}  // namespace ParserDialog
