#include "base/CoreEntries.h"
#include "base/LinkRegister.h"

#include <cstdio>

namespace CoreEntries {
namespace {

uint8_t NoModifiers() { return 0; }
void Nothing() {}
bool NoEvent(char* buffer, int32_t size, int32_t* length) {
  if (buffer && size > 0) buffer[0] = 0;
  if (length) *length = 0;
  return false;
}
void NoReport(const char*) {}
void AlertToStderr(const char* text) {
  std::fputs(text ? text : "", stderr);
  std::fputc('\n', stderr);
}

constexpr Table kPlain = {&NoModifiers, &Nothing, &Nothing, &NoEvent,
                          &NoReport,    &Nothing, &AlertToStderr};

Table gTable = kPlain;

}  // namespace

const Table& Get() { return gTable; }
QG_LINK_TABLE_OVER("CoreEntries", &gTable, &kPlain,
                   keyModifiers, processCoreEvents, processEvents, takeNextEvent, eventDone, beep, alertOk);

void Install(const Table& table) {
  gTable.keyModifiers = table.keyModifiers ? table.keyModifiers : kPlain.keyModifiers;
  gTable.processCoreEvents =
      table.processCoreEvents ? table.processCoreEvents : kPlain.processCoreEvents;
  gTable.processEvents = table.processEvents ? table.processEvents : kPlain.processEvents;
  gTable.takeNextEvent = table.takeNextEvent ? table.takeNextEvent : kPlain.takeNextEvent;
  gTable.eventDone = table.eventDone ? table.eventDone : kPlain.eventDone;
  gTable.beep = table.beep ? table.beep : kPlain.beep;
  gTable.alertOk = table.alertOk ? table.alertOk : kPlain.alertOk;
}

void InstallDefault() { gTable = kPlain; }

}  // namespace CoreEntries
