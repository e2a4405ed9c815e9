/*
 * Adds a block of service items to the amplifier dialog and passes what is entered there to the
 * driver through a table of optional function pointers. CheckOption decides whether the block
 * exists, DefineItems creates it, and FillLists and BindItems do nothing until that has happened.
 * Where the driver leaves the level, alert or delay entries unset, variables kept here take their
 * place, so the items still hold values.
 */
#include "amplifier/control/Korv300Debug.h"

#include <cstring>

#include "amplifier/control/AmplWindow.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/ModDialog.h"
#include "base/TellTaleFile.h"
#include "settings/Settings.h"

namespace Korv300Debug {
namespace {

using namespace ModDialog;

bool gEnabled = false;
char gFirmware[80] = {};
Links gLinks;

// The items in the order of definition, each at its place relative to the caller's left edge
// and running top: five rows of 21, then the connect switch.
struct Definition {
  int32_t item, kind;
  const char* name;
  bool macro;
  const char* caption;
  Place place;
};
constexpr Definition kItems[] = {
    {kSendH, kLabel, "Korv300_SendH", false, "Send to KORV300", {0, 0, 88, 16}},
    {kSend, kEditText, "Korv300_Send", true, "", {90, 0, 120, 16}},
    {kDebugWrite, kList, "Korv300_DebugWrite", true, "Debug Write", {0, 21, 160, 16}},
    {kShowAlerts, kCheckBox, "Korv300_ShowAlerts", true, "Show Alerts", {0, 42, 160, 16}},
    {kSendDelayH, kLabel, "Korv300_SendDelayH", false, "Send Delay", {0, 66, 80, 20}},
    {kSendDelay, kDrag, "Korv300_SendDelay", true, "", {80, 63, 80, 16}},
    {kFirmwareH, kLabel, "Korv300_FirmwareItemH", false, "Firmware", {0, 87, 80, 20}},
    {kFirmware, kLabel, "Korv300_Firmware", false, "", {80, 84, 80, 16}},
    {kConnect, kSwitch, "Korv300_Connect", true, "Connect", {0, 105, 160, 16}},
};
constexpr int32_t kItemCount = int32_t(sizeof kItems / sizeof kItems[0]);
// The last item ends at 105 + 16 = 121, so the advance of 153 leaves 32 free below the block.
constexpr int32_t kHeight = 153;

// Where the items went at the last definition.
Place gPlaces[kItemCount] = {};
// The entries of gPlaces count only while this is set; Reset clears the flag and leaves the array
// as it is.
bool gPlaced = false;

// The items' own variables; the debug level and the show-alerts switch are the driver's.
char gSendText[64] = {};
// The drag item's own copy in seconds. The delay in force is the one SendDelay returns, and
// ShowSendDelay fetches it.
double gSendDelay = 0.0;
bool gConnected = false;

DialogRecType& D() { return AmplWindow::Dialog(); }
// The Send item stands for the whole block, because DefineItems defines all items in one loop.
bool Defined() { return gEnabled && AmplWindow::Defined(kSend); }

void OnSend() { Send(gSendText); }
void OnSendDelay() { SetSendDelay(gSendDelay); }
void ShowSendDelay() { gSendDelay = SendDelay(); }
// Without a driver the items keep values of their own.
uint8_t gOwnDebugLevel = 0;
bool gOwnShowAlerts = false;
double gOwnSendDelay = 0.05;
// A reference, because BindItems binds the item to the variable's address. A driver that sets its
// link after the binding is not seen by the item until BindItems runs again.
uint8_t& Level() { return gLinks.debugLevel ? gLinks.debugLevel() : gOwnDebugLevel; }
bool& Alerts() { return gLinks.showAlerts ? gLinks.showAlerts() : gOwnShowAlerts; }

void OnDebugWrite() {
  // Level 2 is the list's third entry, "Debug Write: All"; levels 0 and 1 turn the port's log off.
  if (gLinks.setLog) gLinks.setLog(Level() == 2);
}
void OnConnect() {
  // The driver's answer replaces the value the user switched to. Without a driver the result is
  // false, and the redraw shows the switch as off again.
  gConnected = gLinks.connect && gLinks.connect(Settings::values().activeAmpl == 6);
  AmplWindow::Redraw(kConnect);
}

}  // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("Korv300Debug", &links(), amplKind, sendText, setSendDelay, sendDelay, debugLevel, showAlerts,
              connect, setLog);

void CheckOption() {
  const uint8_t kind = gLinks.amplKind ? gLinks.amplKind() : PState::AmplKind();
  const char name[] = "Korv300Debug.On";
  gEnabled = kind == 2 && TellTaleFile::Exists(name, int32_t(sizeof name - 1));
}

void Reset() {
  gEnabled = false;
  gFirmware[0] = 0;
  gPlaced = false;
}

bool Enabled() { return gEnabled; }

void DefineItems(int32_t left, int32_t& top) {
  if (!gEnabled)
    return;
  for (int32_t i = 0; i < kItemCount; ++i) {
    const Definition& d = kItems[i];
    DefineItem(D(), d.item, d.kind, d.name, d.macro, d.caption);
    // With top at 100 the connect switch lands at 205 and the caller gets 253 back as the next
    // free top.
    gPlaces[i] = {left + d.place.left, top + d.place.top, d.place.width, d.place.height};
  }
  gPlaced = true;
  top += kHeight;
}

bool PlaceOf(int32_t item, Place& place) {
  for (int32_t i = 0; gPlaced && i < kItemCount; ++i)
    if (kItems[i].item == item) {
      place = gPlaces[i];
      return true;
    }
  return false;
}

void FillLists() {
  if (!Defined())
    return;
  ClearList(D(), kDebugWrite, "");
  // The order is the meaning: the entry's index, 0 to 2, is the debug level that OnDebugWrite
  // tests.
  for (const char* t : {"Debug Write: None", "Debug Write: Changes", "Debug Write: All"})
    AppendListEntry(D(), kDebugWrite, t);
}

void BindItems() {
  if (!Defined())
    return;
  SetItemBuffer(D(), kSend, gSendText, int32_t(sizeof gSendText) - 1);
  BindItem(D(), kSend, gSendText, &OnSend, nullptr);
  SetItemNumber(D(), kDebugWrite, "", kIntegerMode, kByte, 79, 1, 1.0, 0, 2, 1.0, false, 0);
  BindItem(D(), kDebugWrite, &Level(), &OnDebugWrite, nullptr);
  SetItemNumber(D(), kShowAlerts, "", kIntegerMode, kBoolean, 1, 1, 1.0, 0, 1, 1.0, false, 0);
  BindItem(D(), kShowAlerts, &Alerts(), nullptr, nullptr);
  // Seconds, shown in milliseconds.
  SetItemNumber(D(), kSendDelay, "ms", kFixedMode, kLongReal, 8, 0, 1.0, 0.001, 1.0, 1000.0, false, 0);
  BindItem(D(), kSendDelay, &gSendDelay, &OnSendDelay, &ShowSendDelay);
  ShowSendDelay();
  SetItemBuffer(D(), kFirmware, gFirmware, int32_t(sizeof gFirmware) - 1);
  SetItemNumber(D(), kConnect, "", kIntegerMode, kBoolean, 1, 1, 1.0, 0, 1, 1.0, false, 0);
  BindItem(D(), kConnect, &gConnected, &OnConnect, nullptr);
}

void Refresh() {
  if (!Defined())
    return;
  // The item is bound to a copy, so the driver's delay must be fetched before the redraw.
  ShowSendDelay();
  for (int32_t i : {kDebugWrite, kShowAlerts, kSendDelay, kFirmware, kConnect})
    AmplWindow::Redraw(i);
}

void Send(const char* text) {
  if (!gEnabled || !text)
    return;
  char command[64] = {};
  // The buffer starts zeroed and at most 63 bytes are copied, so the last byte stays a terminating
  // zero for longer texts too.
  std::strncpy(command, text, 63);
  if (gLinks.sendText) gLinks.sendText(command);
}

void SetSendDelay(double seconds) {
  if (!gEnabled)
    return;
  // The negated test also catches NaN, which becomes 0.001 like 0 or a negative delay.
  if (!(seconds >= 0.001))
    seconds = 0.001;
  if (seconds > 1.0)
    seconds = 1.0;
  if (gLinks.setSendDelay)
    gLinks.setSendDelay(seconds);
  else
    gOwnSendDelay = seconds;
}

double SendDelay() { return gLinks.sendDelay ? gLinks.sendDelay() : gOwnSendDelay; }

double ShownSendDelay() { return SendDelay() * 1000.0; }

void SetFirmware(const char* text) {
  std::strncpy(gFirmware, text ? text : "", 79);
  // strncpy writes no terminating zero when the text has 79 characters or more, so the last byte
  // is set here.
  gFirmware[79] = 0;
  if (Defined())
    AmplWindow::Redraw(kFirmware);
}

const char* Firmware() { return gFirmware; }

}  // namespace Korv300Debug
