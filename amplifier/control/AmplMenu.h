// The amplifier's legacy menu "AmplMenu" with its settings dialogs, and the amplifier
// described in words (the "Info" box and texts, the "Initialize " text). The menu lives in
// the core's menu table; a chosen item reaches its handler on the core thread. Core thread.
#pragma once

#include <cstdint>
#include <string>

namespace AmplMenu {

enum Entry : int32_t {
  kBatchControl, kCFastMode, kExtCFast, kExtStim, kLogTracking, kCSlowSettings, kRsCompSettings,
  kTimeouts, kRefreshInterval, kSearchDelay, kMinTestPulse, kTestCalibrate, kInitialize, kInfo,
  kEntries
};

// What the menu needs of start-up and the self-test (unset: nothing happens).
struct Procs {
  void (*startupDialog)(int32_t type) = nullptr;
  void (*interfaceDialog)(int32_t type, uint8_t boardKind) = nullptr;
  bool (*reloadScale)() = nullptr;  // ScaleDialogs::LoadScaleMenu; unset: KorvControl's own
};
Procs& procs();

void InitModule();
void Reset();
void Dispose();
void BuildMenu(const char* typeName, int32_t typeCode, bool showRefresh, bool showSearchDelay,
               bool showMinTestPulse, bool showTestCalibrate, bool showInitialize,
               bool showBatchControl);
void RefreshChecks();
int32_t Menu();
int32_t CFastSubmenu();
int32_t Item(Entry entry);  // 1-based item number, 0 when absent

std::string Description();
std::string ShortName();
std::string BoardName();
std::string BoardDescription();
// The four texts of the "Info" box (after the moving up of empty texts).
void InfoTexts(std::string texts[4]);
void ShowInfo();
void AskReinitialize();
void ToggleStimulusRange();
void ToggleCFastRange();
void ToggleLogTracking();
void SelectCFastMode();
void AskTimeouts();
void AskCSlowParameters();
void AskSearchDelay();
void AskRefreshInterval();

// The names the amplifier settings module uses.
inline void Remove() { Dispose(); }
inline void UpdateMarks() { RefreshChecks(); }
inline void ToggleExtendedCFast() { ToggleCFastRange(); }
inline void ToggleExtendedStim() { ToggleStimulusRange(); }
inline void EditMonitorRefresh() { AskRefreshInterval(); }

}  // namespace AmplMenu
