// The items of the core dialog "Parameters": one name, title and kind for every section and
// record field, the order in which the fields are listed and printed, the rule that forms item
// names, and the number settings of integer and real items. Core thread only.
#pragma once

#include <cstdint>
#include <string>

namespace ParamItems {

constexpr int32_t kOrderSize = 908;

void InitModule();

// "Tra" + "Pip. Resistance" -> "TraPipResistance": blanks, "(", ")", "-" and "." go, the rest
// ("_" too) stays; at most 31 characters.
std::string CleanName(const std::string& name);

// Value item v (text 6 or framed number 7), show box v+1 (name + "H", caption = title) and
// line-feed box v+2 (name + "LF"); v joins the print order.
void DefineParam(int32_t v, const char* prefix, const char* title, int32_t kind);
// Section box t (caption), its "Titles" box t+1 and its "LF" text t+2; items past the dialog's
// last one are left out.
void DefineSection(int32_t t, const char* name, const char* caption);
void SetIntFormat(int32_t item);
void SetRealFormat(int32_t item, const char* unit, int32_t numberMode, int32_t width, int32_t digits);

// The dialog's set-up: every section and field, in print order.
void DefineAll();
void DefineSolutionButtons();

// The print order: value items in order of definition, ended by the first entry <= 0.
void ClearOrder();
int32_t OrderCount();
int32_t OrderAt(int32_t index);

}  // namespace ParamItems
