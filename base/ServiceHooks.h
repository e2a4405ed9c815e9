// Services of higher layers that the core runtime reaches through procedure variables:
// the notebook, the choice dialog, the fatal-error exit and the debug level of the AD
// measurement module. The program fills the table at start-up; until then (and in the
// runtime's own tests) a plain filling writes texts to the standard error stream.
#pragma once

#include <cstdint>

namespace ServiceHooks {

struct Table {
  // Notebook entries; texts are NUL-terminated Latin-1.
  void (*writeLine)(const char* text);
  void (*writeString)(const char* text);
  void (*writeError)(const char* text);
  void (*writeLn)();
  void (*writeChar)(char c);
  void (*writeInt)(int32_t value, int32_t width);
  void (*writeFixed)(double value, int32_t width, int32_t decimals);
  void (*writeScientific)(double value, int32_t width, int32_t decimals);
  void (*writeEngineering)(double value, int32_t width, bool blank);
  void (*writeBits)(uint16_t value, int32_t digits);
  void (*clear)();
  void (*flush)();  // lets the notebook update its display and process window events
  // Choice dialog: up to three button labels (empty: no button) and the default button
  // (1..3); answers the button chosen, 0 when none.
  int (*choice)(const char* text, const char* label1, const char* label2, const char* label3,
                int defaultButton);
  // Shows the text and ends the program; must not return (if it does, the caller fails).
  void (*fatalError)(const char* text);
  // The AD measurement module's debug level; the notebook's debug wrappers write above 0.
  uint8_t (*debugLevel)();
};

// The table in force (never null entries).
const Table& Get();
// Installs a filling; null entries keep the plain filling.
void Install(const Table& table);
// Back to the plain filling.
void InstallDefault();

}  // namespace ServiceHooks
