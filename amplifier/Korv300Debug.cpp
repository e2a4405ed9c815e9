#include "amplifier/Korv300Debug.h"

#include <cstring>

#include "app/PState.h"
#include "base/TellTaleFile.h"

namespace Korv300Debug {
namespace {
bool gEnabled = false;
char gFirmware[80] = {};
double gDelay = 0.02;
Links gLinks;
}  // namespace

Links& links() { return gLinks; }

void CheckOption() {
  const uint8_t kind = gLinks.amplKind ? gLinks.amplKind() : PState::AmplKind();
  const char name[] = "Korv300Debug.On";
  gEnabled = kind == 2 && TellTaleFile::Exists(name, int32_t(sizeof name - 1));
}

void Reset() {
  gEnabled = false;
  gFirmware[0] = 0;
}

bool Enabled() { return gEnabled; }

void Send(const char* text) {
  if (!gEnabled || !text)
    return;
  char command[64] = {};
  std::strncpy(command, text, 63);
  if (gLinks.sendText)
    gLinks.sendText(command);
}

void SetSendDelay(double seconds) {
  if (!gEnabled)
    return;
  if (!(seconds >= 0.001))
    seconds = 0.001;
  if (seconds > 1.0)
    seconds = 1.0;
  if (gLinks.setSendDelay)
    gLinks.setSendDelay(seconds);
  else
    gDelay = seconds;
}

double SendDelay() { return gLinks.sendDelay ? gLinks.sendDelay() : gDelay; }

double ShownSendDelay() { return SendDelay() * 1000.0; }

void SetFirmware(const char* text) {
  std::strncpy(gFirmware, text ? text : "", 79);
  gFirmware[79] = 0;
}

const char* Firmware() { return gFirmware; }

}  // namespace Korv300Debug
