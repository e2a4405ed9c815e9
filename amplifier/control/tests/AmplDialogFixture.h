// The "Amplifier" dialog on the simulated board with the simulated KORV 4-family amplifier:
// a program state object, plain settings, captured notebook, error lines, beeps and message
// boxes, and the dialog opened for a configuration (family, amplifier type, option letter,
// number of amplifiers, board present or not, the compensation display switches).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "amplifier/control/AmplCommon.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplPanel.h"
#include "amplifier/control/AmplPanelLinks.h"
#include "amplifier/control/AmplServices.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/drivers/Korv300Ampl.h"
#include "amplifier/drivers/Korv3Ampl.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/sim/Korv300Sim.h"
#include "amplifier/control/tests/KorvFixture.h"
#include "app/PState.h"
#include "base/CoreEntries.h"
#include "base/DialogText.h"
#include "base/MenuTable.h"
#include "base/ModDialog.h"
#include "platform/HidSim.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "settings/SetupDialog.h"

struct DialogConfig {
  uint8_t family = 0;
  uint8_t activeAmpl = 4;  // KORV 5
  char letter = 'T';
  int16_t amplifiers = 1;
  bool several = false;
  bool board = true;
  bool hideComp = false;
  bool showCSlow2 = true;
  bool showCapTrack = true;
};

class AmplDialogFixture : public KorvFixture {
 protected:
  void SetUp() override {
    // The layer's own resets first: they close the board and take the amplifier off the wire,
    // which the KORV fixture then opens and puts on again.
    ModDialog::InitModule();
    MenuTable::ResetModule();
    ModDialog::ResetModule();
    Settings::values() = Settings::Values{};
    legacy::Amplifier::InitModule();
    legacy::Amplifier::Reset();
    KorvFixture::SetUp();
    ServiceHooks::Table hooks{};
    hooks.fatalError = [](const char* t) { Fatal() += t; };
    hooks.writeString = [](const char* t) { Notebook() += t; };
    hooks.writeLine = [](const char* t) { Notebook() += std::string(t) + "\n"; };
    hooks.writeLn = [] { Notebook() += "\n"; };
    hooks.writeError = [](const char* t) { Errors().push_back(t); };
    ServiceHooks::Install(hooks);
    CoreEntries::Table entries{};
    entries.beep = [] { Boxes().push_back("<beep>"); };
    entries.alertOk = [](const char* t) { Boxes().push_back(t); };
    CoreEntries::Install(entries);
    Errors().clear();
    Boxes().clear();
    AmplPanel::Reset();
    AmplCommon::Reset();
    AmplPanelLinks::Reset();
    AmplServices::ClearRequests();
    AmplWindow::InstallHooks();
    // The KORV 300 answers on a simulated USB bus of this test's own.
    Korv300Ampl::Close();
    Korv300Sim::Attach(korv300Bus, korv300);
    platform::SetHidBackend(&korv300Bus);
    Korv300Ampl::Reset();
    Korv3Ampl::Reset();
    SetupDialog::IoChannelTable()[3].factor = 1;  // holding DA: 1 V per V
    SetupDialog::IoChannelTable()[Settings::kDacChannels + 6].factor = 1e-9;
    // The start-up's settling pauses before it opens the interface pass in no real time here:
    // the commands they wait for are flushed at once.
    Korv4Init::SetWaitProc([](double) { QUIBCache::Flush(); });
  }
  void TearDown() override {
    Korv4Init::SetWaitProc(nullptr);
    AmplWindow::CloseDialog();
    Korv300Ampl::Close();
    platform::SetHidBackend(nullptr);
    // The amplifier kind is process-wide, kept beyond this state object: Open set it for the
    // family under test, and the next fixture expects the KORV 4 family's 0.
    PState::SetAmplKind(0);
    ModDialog::ResetModule();
    legacy::Amplifier::SetHooks({});
    AmplInit::SetHooks({});
    CoreEntries::InstallDefault();
    KorvFixture::TearDown();
  }

  platform::HidSim korv300Bus;
  Korv300Sim::Amplifier korv300;

  bool Open(const DialogConfig& c) {
    config = c;
    Settings::Values& v = Settings::values();
    v.activeAmpl = c.activeAmpl;
    v.amplVersion = int8_t(c.letter);
    v.amplBoards = c.amplifiers;
    v.adBoard = c.board ? 3 : Setup::kNoADBoard;
    v.hideCompItems = c.hideComp;
    v.showCSlow2 = c.showCSlow2;
    v.showCapTrack = c.showCapTrack;
    v.currentIn = 6;
    v.voltageIn = 5;
    v.holdOut = 3;
    v.vcStimScale = 0.1;
    v.bandwidth.Value = 10000;
    std::snprintf(v.startupName, sizeof v.startupName, "%s", "SETUP");
    std::snprintf(v.oncellName, sizeof v.oncellName, "%s", "SEAL");
    std::snprintf(v.wholeCellName, sizeof v.wholeCellName, "%s", "WHOLE-CELL");
    AmplTypes::Description().OptionLetter = c.letter;
    {
      const KorvStorage::WriteLock lock;
      S().OptionLetter = c.letter;
    }
    PState::SetAmplKind(c.family);
    legacy::Amplifier::SetMultiAmplifier(c.several);
    return AmplWindow::OpenWithGuard();
  }

  // The KORV 300's link up at once, without the connection's questions and waits: the port
  // open on this test's bus, the link active, the state as the amplifier starts.
  static bool OpenKorv300Link() {
    Korv300Ampl::ClearFlags();
    Korv300Ampl::ClearState();
    Korv300Ampl::Variables().pollModulus = Korv300Ampl::Variables().changePolling ? 47 : 32;
    if (!Korv300Port::Open(Korv300Ampl::SendDelay(), 0, Korv300Ampl::DebugLevel() == 2)) return false;
    Korv300Ampl::Variables().linkActive = true;
    return true;
  }

  // What the simulated KORV 300 received once every queued command has gone out (the port sends
  // one per send interval), the port's first "get_revision" left out.
  std::vector<std::string> Korv300Sent() {
    for (int i = 0; i < 100 && Korv300Port::CommandCount() > 0 && Korv300Ampl::Variables().linkActive; ++i) {
      korv300Bus.Advance(Korv300Port::Interval());
      Korv300Ampl::Exchange(false);
    }
    std::vector<std::string> out;
    for (const std::string& c : korv300.Commands())
      if (c != "get_revision") out.push_back(c);
    return out;
  }

  // The item of that name (0 when the dialog has none).
  static int32_t Find(const std::string& name) {
    const std::string key = "Amplifier_" + name;
    for (int32_t i = 1; i <= AmplItem::Count; ++i)
      if (const ModDialog::ItemRecType* it = AmplWindow::Item(i);
          it && it->ItemKind != ModDialog::kNone && key == it->ItemName)
        return i;
    return 0;
  }

  // One item as text: kind, visible, enabled, caption, list entries ('!' marks a disabled
  // one), number format.
  static std::string Dump(int32_t i) {
    const ModDialog::ItemRecType* it = AmplWindow::Item(i);
    if (!it || it->ItemKind == ModDialog::kNone) return "absent";
    std::ostringstream o;
    o << "kind=" << int(it->ItemKind) << " vis=" << it->Visible << " en=" << it->Enabled
      << " cap=\"" << it->Text << "\"";
    if (it->ItemKind == ModDialog::kList) {
      o << " list=\"";
      for (int32_t e = 0; e < it->v.list.MaxSelection; ++e) {
        const ModDialog::ListEntry& entry = it->v.list.MenuLinesPtr[e];
        o << (e ? "|" : "") << (entry.enabled ? "" : "!") << entry.text;
      }
      o << "\" short=\"" << it->Unit << "\"";
    } else if (it->Unit[0]) {
      o << " fmt=\"" << it->Unit << "/" << int(it->NumberMode) << "/" << it->TotalLength << "/"
        << it->Digits << "/" << it->GuiScaler << "/" << int(it->ZeroMode) << "\"";
      if (it->ItemKind == ModDialog::kDrag)
        o << " range=" << it->v.drag.Minimum << ".." << it->v.drag.Maximum
          << " step=" << it->v.drag.StepSize;
    }
    return o.str();
  }
  static std::string Dump(const std::string& name) { return Dump(Find(name)); }

  static void Send(const std::string& text) {
    DialogText::Dispatch(text.c_str(), int32_t(text.size()) - 1);
  }

  static std::vector<std::string>& Errors() {
    static std::vector<std::string> e;
    return e;
  }
  static std::vector<std::string>& Boxes() {
    static std::vector<std::string> b;
    return b;
  }
  static bool Requested(const std::string& text) {
    for (const std::string& r : AmplServices::Requests())
      if (r == text) return true;
    return false;
  }

  PState state{nullptr, QByteArray("AmplDialogTest")};
  DialogConfig config;
};
