// The core's entry table: the procedure variables through which the core reaches the Qt
// layer's event queue and its alert services. The program object fills the table at
// start-up, before the core thread runs; until then (and in the core's own tests) a plain
// filling answers "no event", does nothing, and writes alert texts to the standard error
// stream.
#pragma once

#include <cstdint>

namespace CoreEntries {

// Size of the buffer the pump hands to takeNextEvent: 1023 characters and a NUL.
constexpr int32_t kEventBufferSize = 1024;

struct Table {
  // Keyboard modifiers in the core's layout (2 Shift, 4 Meta, 8 Alt, 16 Control).
  uint8_t (*keyModifiers)();
  // One pump of the core's events (the core thread's loop body).
  void (*processCoreEvents)();
  // Qt events for a short while, then one pump (waits of the core's services).
  void (*processEvents)();
  // Takes the oldest waiting event off the queue into the buffer (at most size - 1
  // characters and a NUL) and gives the text's full length, which may be size or more for
  // a text that did not fit. False when no event waits.
  bool (*takeNextEvent)(char* buffer, int32_t size, int32_t* length);
  // Reports a dispatched event done (NUL-terminated text).
  void (*eventDone)(const char* text);
  // A system beep.
  void (*beep)();
  // A message box with an OK button (NUL-terminated Latin-1 text).
  void (*alertOk)(const char* text);
};

// The table in force; no entry is ever null.
const Table& Get();
// Installs a filling; null entries keep the plain filling.
void Install(const Table& table);
// Back to the plain filling.
void InstallDefault();

}  // namespace CoreEntries
