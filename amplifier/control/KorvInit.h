// The KORV 4-family start-up as the amplifier initialisation calls it: the start with its
// questions, the interface-only start of amplifiers without own control model, the storing
// of what was found into the configuration, the amplifier type names, the gain list of the
// amplifier dialog and the entries of the service menu. Core thread.
#pragma once

#include <cstdint>
#include <string>

namespace KorvInit {

void InitModule();
void Reset();

void InitializeAndCheckForLife(int32_t model, bool exitAllowed, bool& virtualHardware,
                               bool& failed);
void InitializeInterface(int32_t model, uint8_t boardKind, bool showDialog,
                         const char* exitLabel, bool& virtualHardware, bool& failed);
void StoreAmplifierSetup();

// Short name of a configured amplifier code (at most 31 characters); the KORV 3 family by the
// version letter. withSuffix: "_Remote" for 6, "_Local" for 7.
std::string AmplifierTypeName(int32_t code, char versionLetter, bool withSuffix);
// The configured amplifier's long name; publishes the short name as the program's amplifier
// name and the description's type name.
std::string AmplifierLongName();
// The configured code that a found description type stands for.
uint8_t ConfiguredCodeOfType(uint8_t type);

// The amplifier dialog's gain list (item 119): which of the three entry groups are enabled.
// The dialog reports whether it is open and applies the groups.
using GainGroupsProc = void (*)(bool group1, bool group2, bool group3);
void SetGainListProc(bool (*dialogOpen)(), GainGroupsProc apply);
void EnableGainEntries();
// The groups EnableGainEntries would set; false when it changes nothing.
bool GainGroups(bool& group1, bool& group2, bool& group3);

void CheckInterfaceFirmware(bool& virtualHardware, bool& failed);
void ReleaseAmplifier();
void Shutdown();
void CloseDebugWindows();

// Service menu.
void SetupCalibrateMenu();
void RunCalibrate();
void RunFullTest();
void JoinUnits();
void SplitUnits();
void WriteTestProtocols();
void PrintTestProtocol();

}  // namespace KorvInit
