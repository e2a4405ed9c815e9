#pragma once
// The equations file and the Calculator. The stored-equation list (ExprEval's) is loaded from
// and saved to one text file whose path is the setting EquaPool_Setup: one list line per file
// line, read with CR, LF or CR LF line ends and cut at 1022 characters, written with LF. The
// Calculator is a core dialog (10 items, control keys "Calculator_...") in which the user
// types an equation and sees its value or error, names it, stores it, picks stored ones from a
// list of at most 31 names, and loads or saves another equations file. Core thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace ModDialog {
struct DialogRecType;
}

namespace Equations {

constexpr int32_t kLineLimit = 1022;  // characters of one line of the file

// Reads the file of EquaPool_Setup into a new list, which replaces the old one only when the
// whole file was read. True also when no path is set (the list stays as it is).
bool LoadFile();
// Writes the list (through a temporary file renamed over the old one).
bool SaveFile();
// LoadFile before a lookup by name, unless the list holds entries the file does not.
bool ReloadForLookup();
// LOAD and SAVE of the Calculator and the equation editor: the file dialog, then the file.
// A cancelled dialog keeps the path.
bool LoadChosenFile();
bool SaveChosenFile();

bool OpenDialog();
void CloseDialog();
void Reset();
void InitModule();

// The dialog record, and what the Calculator shows (for the program's own checks).
ModDialog::DialogRecType& Dialog();
const char* EquationText();
const char* ErrorText();
const char* EquationName();
double Result();
int32_t LastErrorPos();
// True while the list holds entries the file does not (a failed save); a lookup by name then
// keeps the list instead of reading the file over it.
bool Unsaved();

// The item procedures, reachable for the program's own checks.
void Evaluate();
void OnName();
void OnSelect();
void OnSaveEquation();
void OnLoad();
void OnSave();
void OnHelp();
bool RefreshDialog();

// The lines of a file's content: ends at CR, LF or CR LF, lines cut at kLineLimit characters.
std::vector<std::string> SplitLines(const std::string& data);

}  // namespace Equations
