// The table part of the KORV 4 initialisation: table file names, their load order, the file
// images into the working tables, the tables of the probe-selector positions and the error
// texts.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/Korv4State.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"

namespace Korv4Init {

namespace {

// The bool functions below only report failure. The reason is left here, so read InitError()
// before another call sets a new status.
uint8_t gStatus = 0;
bool gScaleLoaded = false;
bool gCFastLoaded = false;
// Set only after a SCALE image is accepted. Its directory leads the next search, and the CFAST
// name is derived from it.
char gScaleName[kNameHigh + 1] = {};
char gCFastName[kNameHigh + 1] = {};
char gScalePattern[16] = "SC*.KOR?";
char gCFastPattern[16] = "CF*.KOR?";

AmplDescription& Desc() { return AmplTypes::Description(); }
KorvState& WorkState() { return KorvStorage::WorkingState(); }

// high is the last usable index, not the size: 255 means a buffer of 256 characters. Longer text
// is cut and still terminated; a null dst or negative high writes nothing.
void Copy(char* dst, int32_t high, const std::string& s) {
  if (dst && high >= 0) std::snprintf(dst, size_t(high) + 1, "%s", s.c_str());
}

void SetMsg(char* msg, const std::string& s) { Copy(msg, kMsgHigh, s); }

// Everything up to and including the last '/', ':' or '\'.
size_t DirectoryLength(const std::string& path) {
  const size_t p = path.find_last_of("/:\\");
  return p == std::string::npos ? 0 : p + 1;
}

// An empty serial passes, and BuildTableName then uses the bare word. The cast matters because
// isalnum is undefined for negative char values.
bool SerialFitsFileName(const char* serial) {
  for (const char* c = serial; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  return true;
}

bool Extended() { return WorkState().ExtStimRangeOn || Desc().ExtStimRangeFixed; }

// AppendExtension appends to what the buffer holds, so starting from an empty one yields the
// suffix alone.
std::string Extension() {
  char ext[32] = {};
  AppendExtension(ext, 31);
  return ext;
}

// A file image longer than any table file is refused before it is parsed.
bool TooLong(const char* name, int32_t length, char* msg) {
  // The limit itself is accepted: 10240 bytes pass, 10241 are refused. The status is set here
  // because the callers return InitError() after a refusal.
  if (length <= kMaxTableFile) return false;
  SetInitError(Korv4Scale::kWrongLength);
  SetMsg(msg, std::string("This is not a SCALE file") + " (file too long): " + name);
  return true;
}

// Keeps the earliest problem; later codes never overwrite a non-zero first.
void NoteFirst(uint8_t& first, uint8_t code) {
  if (first == 0) first = code;
}

// 0 loaded, 3 not found (try the next name), anything else a refusal with msg set.
uint8_t TryScaleFile(LoadProc proc, const char* base, char* msg, uint8_t& first, bool shortForm,
                     bool ask) {
  if (!proc) {
    SetInitError(29);
    SetMsg(msg, "fatal error (LoadScaleProc=NIL)");
    return 29;
  }
  char name[kNameHigh + 1] = {};
  Copy(name, kNameHigh, base);
  // Only the directory of base survives this call; the file name is rebuilt from the current
  // serial, amplifier and probe position.
  if (!ScaleFileName(name, kNameHigh, shortForm)) {
    NoteFirst(first, InitError());
    TableErrorText("SCALE", "", 0, msg, kMsgHigh);
    return InitError();
  }
  uint8_t* image = nullptr;
  int32_t length = 0;
  if (proc(name, image, length, ask) != 0) {
    // Not finding a file sets neither first nor msg, because LoadScaleFile may still succeed with
    // another name.
    SetInitError(3);
    return 3;
  }
  if (!image || length < 0) {
    SetInitError(29);
    SetMsg(msg, "fatal error in user function");
    return 29;
  }
  if (TooLong(name, length, msg)) {
    NoteFirst(first, InitError());
    return InitError();
  }
  char serial[8] = {};
  char letter = 0;
  if (!ScaleFromBuffer(image, length, serial, letter)) {
    NoteFirst(first, InitError());
    TableErrorText("SCALE", serial, letter, msg, kMsgHigh);
    return InitError();
  }
  // Copied after proc has run, since proc may have replaced name with the file the user chose. A
  // refused file leaves the remembered name as it was.
  Copy(gScaleName, kNameHigh, name);
  return 0;
}

uint8_t LoadScaleFile(LoadProc proc, char* msg, uint8_t& first, bool& shortForm) {
  // A copy, because a successful attempt rewrites gScaleName.
  const std::string known = gScaleName;
  struct Attempt {
    std::string base;
    bool shortForm, ask;
  };
  // The remembered directory is tried first, then no directory, each with the long name before the
  // short one; the user is asked last. With "T/SCALE-K12.KORV" remembered and serial K12, the
  // order is T/SCALE-K12.KORV, T/SCK12.KORV, SCALE-K12.KORV, SCK12.KORV, then SCALE-K12.KORV with
  // ask set.
  std::vector<Attempt> attempts;
  if (!known.empty()) {
    attempts.push_back({known, false, false});
    attempts.push_back({known, true, false});
  }
  attempts.push_back({"", false, false});
  attempts.push_back({"", true, false});
  attempts.push_back({"", false, true});
  for (const Attempt& a : attempts) {
    const uint8_t code = TryScaleFile(proc, a.base.c_str(), msg, first, a.shortForm, a.ask);
    // Only "not found" moves on to the next name. A file that was read but refused ends the
    // search, so its message is not replaced by a later attempt.
    if (code == 3) continue;
    // Handed to LoadCFastFile, so that a CFAST name built from scratch takes the same form as the
    // SCALE name that worked.
    if (code == 0) shortForm = a.shortForm;
    return code;
  }
  if (first == 0) {
    first = 3;
    SetMsg(msg, "No SCALE file loaded.");
  }
  return 3;
}

// Makes a single attempt and never asks the user. The SCALE table loaded before it stays in place
// whatever the result.
uint8_t LoadCFastFile(LoadProc proc, char* msg, uint8_t& first, bool shortForm) {
  if (!proc) {
    SetInitError(29);
    SetMsg(msg, "fatal error (LoadCFastProc=NIL)");
    return 29;
  }
  char name[kNameHigh + 1] = {};
  // This path counts only while gScaleName is empty; otherwise CFastFileName works from the SCALE
  // name.
  Copy(name, kNameHigh, gCFastName);
  if (!CFastFileName(name, kNameHigh, gScaleName, shortForm)) {
    NoteFirst(first, InitError());
    TableErrorText("CFAST", "", 0, msg, kMsgHigh);
    return InitError();
  }
  uint8_t* image = nullptr;
  int32_t length = 0;
  uint8_t code = 0;
  if (proc(name, image, length, false) != 0) {
    code = 4;
    SetInitError(4);
  } else if (!image || length < 0) {
    SetInitError(29);
    SetMsg(msg, "fatal error in user function");
    return 29;
  } else if (TooLong(name, length, msg)) {
    NoteFirst(first, InitError());
    return InitError();
  } else if (!CFastFromBuffer(image, length)) {
    code = InitError();
    NoteFirst(first, code);
    TableErrorText("CFAST", "", 0, msg, kMsgHigh);
    return code;
  } else {
    Copy(gCFastName, kNameHigh, name);
  }
  // An earlier problem keeps its text in msg; the returned code is 4 either way.
  if (code == 4 && first == 0) {
    first = 4;
    SetMsg(msg, "No CFAST file loaded.");
  }
  return code;
}

}  // namespace

uint8_t InitError() { return gStatus; }
void SetInitError(uint8_t code) { gStatus = code; }

void ResetTables() {
  gScaleLoaded = gCFastLoaded = false;
  gScaleName[0] = gCFastName[0] = 0;
  std::snprintf(gScalePattern, sizeof gScalePattern, "%s", "SC*.KOR?");
  std::snprintf(gCFastPattern, sizeof gCFastPattern, "%s", "CF*.KOR?");
}

void SetSelectorPatterns() {
  std::snprintf(gScalePattern, sizeof gScalePattern, "%s", "SC*.KOR*");
  std::snprintf(gCFastPattern, sizeof gCFastPattern, "%s", "CF*.KOR*");
}

const char* ScalePattern() { return gScalePattern; }
const char* CFastPattern() { return gCFastPattern; }
bool ScaleTableLoaded() { return gScaleLoaded; }
bool CFastTableLoaded() { return gCFastLoaded; }
void SetScaleTableLoaded(bool on) { gScaleLoaded = on; }
void SetCFastTableLoaded(bool on) { gCFastLoaded = on; }
// Hands out the buffer itself: a caller that writes to it changes where LoadScaleFile looks first
// and what the CFAST name is derived from. Stay within kNameHigh characters.
char* ScaleName() { return gScaleName; }
char* CFastName() { return gCFastName; }

void AppendExtension(char* name, int32_t high) {
  std::string s = name;
  const AmplDescription& d = Desc();
  if (KorvControl::UnitAmplCount() < 2 || d.Emulation) {
    s += ".KORV";
  } else {
    // Two units with different serials number their amplifiers separately, as the serial already
    // tells the files apart. With equal serials the number has to run on across both units to keep
    // the names distinct.
    const bool ownUnit = d.Unit2Count > 0 && std::strcmp(d.Unit1Serial, d.Unit2Serial) != 0;
    const int32_t n =
        ownUnit ? KorvControl::UnitLocalIndex(WorkState().AmplifierNumber) : WorkState().AmplifierNumber;
    // n counts from zero and the first amplifier has no number: 0 gives ".KORV", 1 gives ".KOR2".
    // At probe position 3 the latter becomes ".KOR2_3".
    s += n > 0 ? ".KOR" + std::to_string(n + 1) : std::string(".KORV");
  }
  if (WorkState().SelectorPosition > 1) s += "_" + std::to_string(WorkState().SelectorPosition);
  Copy(name, high, s);
}

bool BuildTableName(const char* path, const char* word, bool extended, bool shortForm,
                    char* dst, int32_t high) {
  // Copied first because ScaleFileName and CFastFileName pass the same buffer as path and dst.
  const std::string p = path ? path : "";
  const char* serial = Desc().CurrentSerial;
  if (!SerialFitsFileName(serial)) {
    SetInitError(7);
    Copy(dst, high, "");
    return false;
  }
  std::string s = p.substr(0, DirectoryLength(p));
  if (serial[0]) {
    // For serial K12 the long form gives "SCALE-K12" and the short form "SCK12", without a dash.
    // With no serial both forms give "SCALE".
    s += shortForm ? std::string(word, 2) : std::string(word) + "-";
    s += serial;
  } else {
    s += word;
  }
  if (extended) s += "_Ext";
  s += Extension();
  Copy(dst, high, s);
  return true;
}

bool ScaleFileName(char* name, int32_t high, bool shortForm) {
  const std::string path = name;
  return BuildTableName(path.c_str(), "SCALE", Extended(), shortForm, name, high);
}

bool CFastFileName(char* name, int32_t high, const char* scaleName, bool shortForm) {
  const std::string scale = scaleName ? scaleName : "";
  if (scale.empty()) {
    const std::string path = name;
    return BuildTableName(path.c_str(), "CFAST", false, shortForm, name, high);
  }
  const size_t dir = DirectoryLength(scale);
  // A SCALE file not named with a leading capital "SC", such as one the user picked, lends only
  // its directory; the CFAST name is then built from the serial.
  if (scale.compare(dir, 2, "SC") != 0)
    return BuildTableName(scale.c_str(), "CFAST", false, shortForm, name, high);
  if (!SerialFitsFileName(Desc().CurrentSerial)) {
    SetInitError(7);
    Copy(name, high, "");
    return false;
  }
  std::string s = scale;
  // The third letter alone does not settle the form: "SCALE-K12.KORV" becomes "CFAST-K12.KORV",
  // but a short name with serial A12, "SCA12.KORV", fails the full comparison and becomes
  // "CFA12.KORV".
  if (s.size() > dir + 2 && s[dir + 2] == 'A' && s.compare(dir, 5, "SCALE") == 0)
    s.replace(dir, 5, "CFAST");
  else
    s.replace(dir, 2, "CF");
  std::string upper = s;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // CFAST names carry no "_Ext" part, so "SCALE-K12_Ext.KOR2" is cut there and gets a fresh
  // extension: "CFAST-K12.KOR2". Searching from dir leaves a directory containing "_ext" alone.
  const size_t ext = upper.find("_EXT", dir);
  if (ext != std::string::npos) s = s.substr(0, ext) + Extension();
  Copy(name, high, s);
  return true;
}

bool ScaleFromBuffer(uint8_t* image, int32_t length, char* serial, char& letter) {
  Korv4State::DefaultScale();
  KorvControl::ReinitState();
  Desc().ScaleLoaded = 1;
  bool ok;
  {
    KorvStorage::WriteLock lock;
    ScaleRecord& scale = KorvStorage::WorkingScale();
    ok = Korv4Scale::ScaleFromFileImage(image, length, scale, int32_t(sizeof scale),
                                        Desc().CurrentSerial, Desc().OptionLetter, serial,
                                        letter);
    // The working table takes the connected amplifier's serial, at most 7 characters. Clearing the
    // field first removes the rest of a longer serial from the file.
    if (ok && Desc().CurrentSerial[0]) {
      std::memset(scale.Serial, 0, sizeof scale.Serial);
      std::memcpy(scale.Serial, Desc().CurrentSerial, strnlen(Desc().CurrentSerial, 7));
    }
  }
  // A refused image would leave a cleared table, whose zero gains and scales every setting
  // divides by: the amplifier keeps the default table instead.
  if (!ok) {
    // Saved across the reset so that the caller still reports why the image was refused.
    const uint8_t status = InitError();
    Korv4State::DefaultScale();
    Desc().ScaleLoaded = 1;
    SetInitError(status);
  }
  // Needed after a refusal too, because the default table has then replaced the previous one.
  KorvControl::ApplyAllAndRoute();
  if (ok) gScaleLoaded = true;
  return ok;
}

bool CFastFromBuffer(uint8_t* image, int32_t length) {
  KorvStorage::WriteLock lock;
  CFastTable& table = KorvStorage::WorkingCFast();
  gCFastLoaded = Korv4Scale::CFastFromFileImage(image, length, table, int32_t(sizeof table));
  return gCFastLoaded;
}

void TableErrorText(const char* word, const char* serial, char letter, char* msg,
                    int32_t high) {
  const std::string w = word;
  std::string s;
  switch (InitError()) {
    case 0: s = "Error not defined (\"no error\"."; break;
    case 9:
      s = "The Serial No (" + std::string(serial ? serial : "") + ") in this " + w +
          " file does not " + "match the connected KORV4 (" + Desc().CurrentSerial + ")!";
      break;
    case 10:
      // A zero letter gives an empty string, so no NUL character ends the message early when it is
      // copied.
      s = "The board version (" + std::string(letter ? 1 : 0, letter) + ") in this " + w +
          " file does not " + "match the connected KORV4 (" +
          std::string(Desc().OptionLetter ? 1 : 0, Desc().OptionLetter) + ")!";
      break;
    case 15: s = "Code error (block too small)."; break;
    case 16: s = "This is not a " + w + " file (file length mismatch)."; break;
    case 17: s = "This is not a " + w + " file (wrong file ID)."; break;
    default: s = "Unexpected error: " + std::to_string(InitError()) + " (" + w + ")."; break;
  }
  Copy(msg, high, s);
}

void LoadTables(char* msg, uint8_t& first, uint8_t& code, LoadProc loadScale,
                LoadProc loadCFast) {
  // Tables in the EEPROM take precedence, and the load procedures are then not called. A failed
  // SCALE read skips the CFAST read; either failure gives code 3.
  if (Korv4EEPROM::TablesInEeprom()) {
    code = 0;
    if (!Korv4EEPROM::ReadScale(msg) || !Korv4EEPROM::ReadCFast(msg)) code = 3;
    if (code == 0) {
      KorvStorage::WriteLock lock;
      std::memcpy(WorkState().CalibrationDate, KorvStorage::WorkingScale().CalibDate,
                  sizeof WorkState().CalibrationDate);
    }
    return;
  }
  bool shortForm = false;
  code = LoadScaleFile(loadScale, msg, first, shortForm);
  if (code != 0) return;
  {
    KorvStorage::WriteLock lock;
    // Taken before the CFAST file is tried, so the date matches the loaded SCALE table even if
    // CFAST fails.
    std::memcpy(WorkState().CalibrationDate, KorvStorage::WorkingScale().CalibDate,
                sizeof WorkState().CalibrationDate);
  }
  code = LoadCFastFile(loadCFast, msg, first, shortForm);
}

void LoadProbeTables(char* msg, uint8_t& first, uint8_t& code, bool loadTables,
                     LoadProc loadScale, LoadProc loadCFast) {
  const int32_t probes = Desc().ProbeCount;
  if (probes < 2) return;
  for (int32_t p = 2; p <= probes; ++p) {
    // Select before loading: AppendExtension takes the "_2" style suffix from the selector
    // position in the working state.
    KorvControl::SelectProbe(p);
    // After the first failure code stays non-zero, so later positions load no tables, yet each is
    // still selected and sent its state.
    if (loadTables && code == 0 && Boards::State() != 0)
      LoadTables(msg, first, code, loadScale, loadCFast);
    ApplyStateQuiet();
  }
  KorvControl::SelectProbe(1);
}

}  // namespace Korv4Init
