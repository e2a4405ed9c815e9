// Parameters as lines of text in the notebook (the flagged fields in print order, each
// right-justified in a column and separated by the export separator), and the small texts the
// Parameters dialog shows for dates, trace kinds, file offsets, solutions and yes/no values.
// Core thread only; one line is assembled at a time.
#pragma once

#include <cstdint>

#include "trees/TreeNode.h"

namespace ParamPrint {

// The names of computed trace kinds that the lock-in, chirp and photometry modules give. An
// unset entry leaves the text empty, and the kind is then named "Virtual".
struct KindNames {
  void (*lockInKindName)(int32_t kind, char* text, int32_t high) = nullptr;
  void (*chirpTraceName)(int32_t kind, char* text, int32_t high) = nullptr;
  void (*photoModeName)(int32_t mode, char* text, int32_t high) = nullptr;
};
KindNames& kindNames();

struct Context {
  uint8_t* flags = nullptr;
  int32_t width = 16;
};

void InitModule();

// The print context: flag block (one byte per item), column width, quotes around titles.
void SetFlags(uint8_t* block);
uint8_t* Flags();
void SetWidth(int32_t width);
int32_t Width();
void SetQuote(bool on);
void PushContext(Context& saved);
void PopContext(const Context& saved);

const char* Line();
void ClearLine();

// Texts are bounded: at most high characters and a terminating zero.
void AppendField(const char* text, int32_t width, bool quote);
void PrintItem(int32_t v, const char* text, bool quote);
void PrintReal(int32_t v, double x, char* text, int32_t high);
void PrintTitles(int32_t first, int32_t last, bool on);
bool FlushLine();
void EndBlock();

void RealText(double x, char* text, int32_t high);
void PrintFileOffset(int32_t v, int32_t offset, bool temporary, char* text, int32_t high);
int32_t IntWidth(int32_t value);
void DateText(double time, char* text, int32_t high);
void TraceKindText(TreeNode trace, char* text, int32_t high);
void SolutionNameAndNumber(TreeNode trace, bool internal, int32_t& number, char* text, int32_t high);
void SolutionName(TreeNode trace, bool internal, char* text, int32_t high);
void YesNoText(bool on, char* text, int32_t high);

}  // namespace ParamPrint
