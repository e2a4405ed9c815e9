#pragma once
// The equation editor: a core dialog (registry name "Equation", control keys "Equation_...")
// in which the user types and tests an equation for a caller, sees each part's value, and keeps
// equations by name in the stored-equation list and the equations file. An equation may be
// piecewise: up to five equations separated by ranges in braces, eq0 {r1} eq2 {r3} ... eq8,
// optionally followed by ";" and a comment; the first equation whose following range is not
// below X is chosen, the last one is the default. "; @name" names the stored equation the
// text came from.
//
// The editor never holds the caller's field: Done hands the text to the caller's procedure,
// which decides whether its target still exists. Everything runs on the core thread; Post
// carries a request from any other thread there.
#include "base/EquationFunctions.h"
#include "base/ExprEval.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ModDialog {
struct DialogRecType;
}

namespace ParserDialog {

constexpr int32_t kTextHigh = 1023;
constexpr int32_t kParts = 10;

// Called with the accepted text (at most the caller's high index characters).
using Done = std::function<void(const char* equation)>;

struct Request {
  std::string title;
  std::string equation;
  int32_t equationHigh = kTextHigh;  // the caller's limit; at most 1023
  std::string companion;             // stored as the "#" entry of the name when not empty
  double rangeX = 0;
  bool traceMode = false;
  double x = 0, y = 0, Q = 0, dt = 0;
  int32_t index = 0;
  bool amplMode = false;
  double ampl = 0;
  ExprEval::Resolver resolver = nullptr;  // null: the standard resolver
  Done done;
  bool rangeMode = false;
};

// Core thread: opens the editor on the request. False when the registry does not show it.
bool Show(const Request& request);
// Any thread: Show on the core thread (at once when called there, or when no core runs).
void Post(Request request);

// What the editor needs of the equations module above (unset: no file is read or written).
struct Links {
  // Re-reads the equations file before a lookup by name (true: the list may be used).
  bool (*reloadForLookup)() = nullptr;
  bool (*saveFile)() = nullptr;
  // LOAD and SAVE: asks for the file (existing or new), then loads or saves it.
  void (*loadChosenFile)() = nullptr;
  void (*saveChosenFile)() = nullptr;
  void (*showHelp)(const char* title, bool traceMode, bool amplMode) = nullptr;
};
Links& links();

// Opens the registry dialog hidden, so that requests from other threads can reach it.
bool Open();
void Close();
void Reset();
void InitModule();

// Split, Assemble and the evaluation, on the editor's state.
bool Split(const char* text);
bool Assemble(int32_t high);
bool EvaluateAll(bool all);

// Item procedures.
void EditPart(int32_t part, const char* text);
void SetX(double x);
void OnDone();
void OnCancel();
void OnName(const char* name);
void OnSelect(int32_t entry);
void OnSaveEquation();
void OnLoad();
void OnSave();
void OnHelp();
bool LoadNamed();

// What the editor shows.
ModDialog::DialogRecType& Dialog();
const char* Part(int32_t part);
double PartResult(int32_t part);
double Total();
const char* ErrorText();
bool ErrorShown();
bool DoneEnabled();
const char* Name();
const char* Text();
bool IsShown();

}  // namespace ParserDialog
