// Brings a KORV 4-family installation into service: opens the AD board, identifies the
// amplifiers (serial number, option letter, amplifiers per interface unit, up to two units),
// checks that each answers, loads its SCALE and CFAST tables from the EEPROM or from table
// files (their names, load order and error texts), activates the probe selector and applies
// the configuration found to the control model. Also the interface-only start of amplifiers
// without own control model, the release of the hardware, and the initialisation status
// codes with their texts. Core thread only.
#pragma once

#include <cstdint>
#include <string>

namespace Korv4Init {

// Status codes shared with the measurements, the table loaders and the service.
enum : uint8_t {
  kNoError = 0, kBoardError = 1, kNoScale = 3, kNoCFast = 4, kNoMuxGain = 5, kMuxGainBad = 6,
  kEepromString = 7, kEepromCount = 8, kVersionConflict1 = 11, kUnknownVersion = 14,
  kTimeout = 18, kClipping = 26, kSelectBoard = 27, kSelector = 28, kUserFunction = 29,
  kUnknownError = 33
};

void InitModule();
void Reset();

// The initialisation status (InitError): 0 no error; the table loaders' codes are 3 (no SCALE
// file), 4 (no CFAST table), 7 (a serial unfit for a file name), 9 and 10 (serial and board
// version conflicts), 15 to 17 (block too small, wrong length, wrong ID), 29 (a load
// procedure failed), 30 (CRC) and 31 (file too old).
uint8_t InitError();
void SetInitError(uint8_t code);

constexpr int32_t kMsgHigh = 255;
constexpr int32_t kNameHigh = 255;
// A table file above this length is refused before it is parsed.
constexpr int32_t kMaxTableFile = 10240;

// Reads a table file into memory: 0 when read (image and length then hold it, valid until the
// next read); non-zero when not read. name (kNameHigh + 1 characters) may be replaced by the
// file actually read (the one the user chose, made absolute), which the loader remembers. ask
// lets the procedure ask the user for the file.
using LoadProc = int32_t (*)(char* name, uint8_t*& image, int32_t& length, bool ask);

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
                            LoadProc loadScale, LoadProc loadCFast);
uint8_t InitializeAndReport(std::string& msg, uint8_t& first, uint8_t& code, int32_t model,
                            bool keep, bool secondUnitAllowed, bool loadTables,
                            LoadProc loadScale, LoadProc loadCFast);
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

// The settle waits of the hardware protocol: flush the command cache, then wait. Replaceable
// so that the tests and the simulated start do not sit out real seconds.
using WaitProc = void (*)(double seconds);
void SetWaitProc(WaitProc proc);  // null: the real wait
void Wait(double seconds);

// Table part of the module reset: loaded flags and file names cleared, file-dialog patterns
// "SC*.KOR?" and "CF*.KOR?".
void ResetTables();
// The patterns become "SC*.KOR*" and "CF*.KOR*": with a probe selector the position suffix
// follows the extension.
void SetSelectorPatterns();
const char* ScalePattern();
const char* CFastPattern();
bool ScaleTableLoaded();
bool CFastTableLoaded();
void SetScaleTableLoaded(bool on);
void SetCFastTableLoaded(bool on);
// The current SCALE and CFAST file names (kNameHigh + 1 characters each).
char* ScaleName();
char* CFastName();

// The directory part of path, the word ("SCALE" or "CFAST"; cut to two letters in the short
// form), "-" and the serial, "_Ext", the extension of the current amplifier and the probe
// position suffix. False (status 7, dst empty) when the serial holds anything but letters and
// digits: it becomes part of a file name.
bool BuildTableName(const char* path, const char* word, bool extended, bool shortForm,
                    char* dst, int32_t high);
void AppendExtension(char* name, int32_t high);
bool ScaleFileName(char* name, int32_t high, bool shortForm);
bool CFastFileName(char* name, int32_t high, const char* scaleName, bool shortForm);

bool ScaleFromBuffer(uint8_t* image, int32_t length, char* serial, char& letter);
bool CFastFromBuffer(uint8_t* image, int32_t length);

// The message for the current status; word is "SCALE" or "CFAST".
void TableErrorText(const char* word, const char* serial, char letter, char* msg,
                    int32_t high);

// Loads both tables of the current amplifier. msg receives the text of the first problem
// (kMsgHigh + 1 characters), first the first status met, code the result.
void LoadTables(char* msg, uint8_t& first, uint8_t& code, LoadProc loadScale,
                LoadProc loadCFast);

// For probe-selector positions 2 and up: select the position, load its tables (when loadTables
// is set, code is 0 and a board is open) and send the state; position 1 is selected last.
void LoadProbeTables(char* msg, uint8_t& first, uint8_t& code, bool loadTables,
                     LoadProc loadScale, LoadProc loadCFast);

}  // namespace Korv4Init
