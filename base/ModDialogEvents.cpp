// The core's pump and the system window events of ModDialog.
#include <cstring>

#include "base/CoreEntries.h"
#include "base/DialogText.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"

namespace ModDialog {
namespace {

bool WordIs(const char* word, const char* expected) { return std::strcmp(word, expected) == 0; }

}  // namespace

bool NextWord(const char* text, int32_t high, int32_t& pos, char* word) {
  word[0] = 0;
  if (!text) return false;
  auto at = [&](int32_t p) { return p <= high ? text[p] : '\0'; };
  while (at(pos) == ' ') ++pos;
  int32_t n = 0;
  if (at(pos) == '"') {
    ++pos;
    while (at(pos) != 0 && at(pos) != '"') {
      if (n < 79) word[n++] = at(pos);
      ++pos;
    }
    word[n] = 0;
    if (at(pos) != '"') return false;
    ++pos;
    if (at(pos) == ',') ++pos;
    return true;
  }
  while (at(pos) != 0 && at(pos) != ' ') {
    const char c = at(pos++);
    if (c == ',') break;
    if (n < 79) word[n++] = c;
    if (c == '=') break;
  }
  word[n] = 0;
  return n > 0;
}

bool SystemEvent(const char* text, int32_t high) {
  if (!text) return false;
  int32_t pos = 0;
  char word[80];
  if (!NextWord(text, high, pos, word) || !WordIs(word, "SystemEvent")) return false;
  if (!NextWord(text, high, pos, word) || !WordIs(word, "Window")) return false;
  if (!NextWord(text, high, pos, word)) return false;
  DialogRecType* d = nullptr;
  if (!FindOpen(word, 79, d)) return false;
  if (!NextWord(text, high, pos, word)) return false;

  RegistryLock::Guard lock;
  if (WordIs(word, "Activate")) {
    if (Activate(*d)) {
      SetCurrentDialog(d);
      const Proc proc = d->ActivateProc;
      RegistryLock::Release callOut;
      if (proc) proc();
    }
    return true;
  }
  if (WordIs(word, "Deactivate")) {
    {
      const Proc proc = d->DeactivateProc;
      RegistryLock::Release callOut;
      if (proc) proc();
    }
    d->Active = false;
    d->WindowChanged = true;
    return true;
  }
  if (WordIs(word, "Show")) {
    Show(*d);
    return true;
  }
  if (WordIs(word, "Hide")) {
    const HideQueryType query = d->HideQuery;
    bool mayHide;
    {
      RegistryLock::Release callOut;
      mayHide = query ? query(false) : true;
    }
    if (mayHide) {
      {
        const Proc proc = d->DeactivateProc;
        RegistryLock::Release callOut;
        if (proc) proc();
      }
      d->Active = false;
      d->WindowChanged = true;
    }
    return true;
  }
  return false;
}

void Undo(DialogRecType& d) {
  EventRecType rec;
  {
    RegistryLock::Guard lock;
    rec = d.Undo;
  }
  DialogText::ApplyEvent(d, rec, true);
}

void ProcessEvents() {
  const CoreEntries::Table& entries = CoreEntries::Get();
  char buffer[CoreEntries::kEventBufferSize];
  for (;;) {
    int32_t length = 0;
    buffer[0] = 0;
    if (!entries.takeNextEvent(buffer, CoreEntries::kEventBufferSize, &length)) break;
    if (length >= CoreEntries::kEventBufferSize || length < 0) break;  // dropped, cycle ends
    buffer[length] = 0;
    if (SystemEvent(buffer, length)) continue;  // not reported done
    DialogText::Dispatch(buffer, length);
    entries.eventDone(buffer);
  }
  CallIdleProc();
  Proc cycle;
  {
    RegistryLock::Guard lock;
    cycle = CurrentDialog()->CycleProc;
  }
  if (cycle) cycle();
}

}  // namespace ModDialog
