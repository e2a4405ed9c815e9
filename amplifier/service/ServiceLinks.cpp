/*
 * Connects the amplifier layer to the service menu through a table of procedures, so that layer
 * can call the menu without naming it.
 */
#include "amplifier/service/ServiceLinks.h"

#include "amplifier/control/AmplDrivers.h"
#include "amplifier/service/Korv4TestMenu.h"

namespace ServiceLinks {

void Install() {
  AmplDrivers::ServiceMenu& m = AmplDrivers::serviceMenu();
  m.initModule = &Korv4Tests::InitModule;
  m.reset = &Korv4TestMenu::Reset;
  m.dispose = &Korv4TestMenu::Dispose;
  // The table's entry takes two arguments and BuildMenu four; the lambda supplies the firmware and
  // board version procedures.
  m.buildMenu = [](bool asSubmenu, AmplDrivers::Procedure afterCommand) {
    Korv4TestMenu::BuildMenu(asSubmenu, afterCommand, &Korv4TestMenu::UpgradeFirmware,
                             &Korv4TestMenu::UpgradeBoardVersion);
  };
  m.menu = &Korv4TestMenu::Menu;
  m.calibrate = &Korv4TestMenu::Calibrate;
  m.fullTest = &Korv4TestMenu::FullTest;
  m.refreshAmplifierDialog = &Korv4TestMenu::RefreshAmplifierDialog;
  m.joinUnits = &Korv4TestMenu::JoinUnits;
  m.splitUnits = &Korv4TestMenu::SplitUnits;
  m.saveProtocol = &Korv4TestMenu::SaveProtocol;
  m.printProtocolFile = &Korv4TestMenu::PrintProtocolFile;
}

}  // namespace ServiceLinks
