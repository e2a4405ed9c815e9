// Upgrade Board Version: boards of the listed serial numbers with option 'F' get the version
// letter 'I' written into the EEPROM of each of their amplifiers, and the amplifier is then
// initialised again so that the new letter takes effect at once.
#include <cstring>
#include <string>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"

namespace Korv4TestMenu {

std::string UpgradedBoardVersion() {
  const AmplDescription& d = AmplTypes::Description();
  std::string text(d.CurrentSerial, strnlen(d.CurrentSerial, 6));
  text += 'I';
  if (d.AmplifierCount > 1 && d.AmplifierCount <= 9) text += char('0' + d.AmplifierCount);
  return text;
}

void UpgradeBoardVersion() {
  Korv4TestWindow::Command frame("Upgrade Board Version");
  if (frame.refused()) return;
  if (Boards::State() == 0) {
    AmplAlert::Ok("The KORV is not yet initialized.");
    return;
  }
  if (!BoardVersionUpgradable()) {
    AmplAlert::Ok("The version of this KORV does not need to be upgraded.");
    return;
  }
  KorvState& s = KorvStorage::WorkingState();
  if (s.AmplifierNumber > 7) s.AmplifierNumber = 0;
  const int32_t remembered = s.AmplifierNumber;
  KorvControl::SelectAmplifier(remembered);
  const int32_t count = AmplTypes::Description().AmplifierCount;
  for (int32_t i = 0; i < count; ++i) {
    SelectAmplifier(i);
    const std::string text = UpgradedBoardVersion();
    if (!Korv4EEPROM::WriteBoardVersion(text.c_str(), int32_t(text.size()),
                                        KorvStorage::WorkingState().EepromKind == 2)) {
      AmplAlert::Ok("Upgrading version failed.");
      break;
    }
    std::string done = "Upgrading board " + text;
    if (count > 1) done += "/" + std::to_string(i);
    AmplAlert::Ok((done + " successful.").c_str());
  }
  SelectAmplifier(remembered);
  ReinitializeAmplifier(true);
}

}  // namespace Korv4TestMenu
