// Brings a KORV 4-family installation into service: opens the AD board, identifies the
// amplifiers (serial number, option letter, amplifiers per interface unit, up to two units),
// checks that each answers, loads its tables, activates the probe selector and applies the
// configuration found to the control model. Also the interface-only start of amplifiers
// without own control model, the release of the hardware, and the initialisation status
// codes with their texts. Core thread only.
#pragma once

#include <cstdint>
#include <string>

namespace Korv4Init {

// Status codes shared with the measurements, the table loaders and the service.
enum InitError : uint8_t {
  kNoError = 0, kBoardError = 1, kNoScale = 3, kNoCFast = 4, kNoMuxGain = 5, kMuxGainBad = 6,
  kEepromString = 7, kEepromCount = 8, kVersionConflict1 = 11, kUnknownVersion = 14,
  kTimeout = 18, kClipping = 26, kSelectBoard = 27, kSelector = 28, kUserFunction = 29,
  kUnknownError = 33
};

// Reads a table file (name may be replaced by the path chosen or made absolute) into the
// shared file buffer: 0 success, else a file error code. ask: let the user pick the file.
using TableProc = int32_t (*)(std::string& name, const uint8_t*& content, int32_t& length,
                              bool ask);

void InitModule();
void Reset();

uint8_t Status();
void SetStatus(uint8_t code);
// The text of a code ("unknow error" for codes without one).
std::string StatusText(uint8_t code);
// Appends the text of the current code.
void ErrorText(std::string& dst);

// Version strings and option letters.
char DefaultOptionLetter();
// False (code 14) for letters without flags; flags then stay as they are.
bool OptionFlags(char letter, uint16_t& flags);
// 0 for a well-formed 7- or 8-character string, else 7, 8 or 14.
uint8_t CheckVersionText(const std::string& text);
// Replaces (and reports) a letter that the interface does not accept; false when replaced.
bool ValidVersionForAdBoard(char& letter);
const char* VersionFileName();
bool VersionFromOptionFile(std::string& dst);
bool EepromDetected();
bool ReadEepromVersion(std::string& dst, bool& present, bool slow);
bool ReadVersionString(std::string& dst, char& letter, bool& present);
void ReadVersion(uint16_t& flags, std::string& serial, bool& present);
bool GetVersion();
bool ReadInterfaceVersion(std::string& dst, char& letter, bool second, bool showError);

// Checks of one amplifier.
double MuxGain();
bool MuxGainOk();
bool ClippingClears();
bool CheckResponding();

// Initialisation.
void ReadCacheOptions();
bool InitializeBoard(int32_t model, uint8_t boardKind, bool probeMorx);
bool ActivateProbeSelector(std::string& msg, bool keepPosition);
bool NextAmplifier(std::string& msg, uint8_t& first, uint8_t& code, int32_t& index,
                   bool allowSecondUnit);
uint8_t InitializeAmplifier(std::string& msg, uint8_t& first, uint8_t& code, int32_t model,
                            bool keep, bool secondUnitAllowed, bool probeMorx, bool loadTables,
                            TableProc loadScale, TableProc loadCFast);
uint8_t InitializeAndReport(std::string& msg, uint8_t& first, uint8_t& code, int32_t model,
                            bool keep, bool secondUnitAllowed, bool loadTables,
                            TableProc loadScale, TableProc loadCFast);
bool InitializeInterface(int32_t model, uint8_t boardKind, bool secondUnitAllowed);
void ApplyAmplifierConfiguration(bool setCounts, char letter, int32_t unit1Count,
                                 int32_t unit2Count);
void ReleaseHardware();
void ReplaceAmplType(std::string& msg);

// Working-state helpers.
void SetOption(uint16_t flags, char letter);
void RefreshState();
void ApplyStateQuiet();
void ResetBoardState();
void ResetState();

// The SCALE-loaded and CFAST-loaded flags and the current table file names.
bool ScaleFileLoaded();
void SetScaleFileLoaded(bool on);
bool CFastFileLoaded();
void SetCFastFileLoaded(bool on);
std::string& ScaleFile();
std::string& CFastFile();
std::string& ScalePattern();
std::string& CFastPattern();

// The settle waits of the hardware protocol: flush the command cache, then wait. Replaceable
// so that the tests and the simulated start do not sit out real seconds.
using WaitProc = void (*)(double seconds);
void SetWaitProc(WaitProc proc);  // null: the real wait
void Wait(double seconds);

// Table loading (the scale and C-fast table module).
bool LoadTables(std::string& msg, uint8_t& first, uint8_t& code, TableProc loadScale,
                TableProc loadCFast);
void LoadProbeTables(std::string& msg, uint8_t& first, uint8_t& code, bool loadTables,
                     TableProc loadScale, TableProc loadCFast);
void ScaleFileName(std::string& name, bool shortForm);
void CFastFileName(std::string& name, const std::string& scaleName, bool shortForm);
void TableErrorText(const char* word, const char* serial, char letter, std::string& msg);

}  // namespace Korv4Init

// The amplifier EEPROM's version string (the scale and C-fast table module).
namespace Korv4EEPROM {
bool ReadVersionString(std::string& dst, bool slow);
}  // namespace Korv4EEPROM
