// Initialisation of a KORV 4-family installation: the status code every step reports, and the
// loading of each amplifier's SCALE and CFAST tables from the EEPROM or from table files (their
// names, load order and error texts). Core thread only.
#pragma once

#include <cstdint>

namespace Korv4Init {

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
// next read); non-zero when not read. ask lets the procedure ask the user for the file.
using LoadProc = int32_t (*)(const char* name, uint8_t*& image, int32_t& length, bool ask);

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

}  // namespace Korv4Init
