// The least form of the table procedures that start-up calls, until the scale and C-fast
// table module provides them: the version string from the amplifier's EEPROM (page 0 of the
// page EEPROM, else the small EEPROM's text), table file names, and a load that finds the
// SCALE and CFAST files through the start-up's load procedures and marks them loaded.
#include <cstring>

#include "acquisition/Boards.h"
#include "amplifier/AmplTypes.h"
#include "amplifier/Korv4Board.h"
#include "amplifier/Korv4Init.h"
#include "amplifier/KorvControl.h"
#include "amplifier/KorvStorage.h"
#include "amplifier/YelmEEPROM.h"

namespace {

constexpr int32_t kEepromIn = 13, kEepromOut = 2;

void Select(bool on) { Korv4Board::SelectEEPROM(on); }

std::string Directory(const std::string& path) {
  const size_t at = path.find_last_of("/:\\");
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string BuildTableName(const std::string& path, const char* word, bool shortForm) {
  const AmplDescription& d = AmplTypes::Description();
  std::string name = Directory(path);
  const std::string serial = d.CurrentSerial;
  if (!serial.empty())
    name += shortForm ? std::string(word, 2) + serial : std::string(word) + "-" + serial;
  else
    name += word;
  const int32_t n = KorvStorage::WorkingState().AmplifierNumber;
  if (d.AmplifierCount < 2 || d.Emulation || n == 0)
    name += ".KORV";
  else
    name += ".KOR" + std::to_string(n + 1);
  return name;
}

}  // namespace

namespace Korv4EEPROM {

bool ReadVersionString(std::string& dst, bool slow) {
  (void)slow;
  dst.clear();
  uint8_t page[256] = {};
  if (YelmEEPROM::ReadPage(0, page, 256, Select, 1, kEepromIn, kEepromOut) &&
      std::strncmp(reinterpret_cast<const char*>(page), "EEPROM_Korv", 16) == 0) {
    const char* text = reinterpret_cast<const char*>(page + 16);
    dst.assign(text, strnlen(text, 9));
    return true;
  }
  char text[128] = {};
  if (!YelmEEPROM::ReadText(text, 127, Select, 1, kEepromIn, kEepromOut)) return false;
  // An erased chip reads as 0xFF bytes: no string.
  if (static_cast<uint8_t>(text[0]) != 0xFF) dst.assign(text, strnlen(text, 16));
  return true;
}

}  // namespace Korv4EEPROM

namespace Korv4Init {

void ScaleFileName(std::string& name, bool shortForm) {
  name = BuildTableName(name, "SCALE", shortForm);
}

void CFastFileName(std::string& name, const std::string& scaleName, bool shortForm) {
  const std::string dir = Directory(scaleName);
  const std::string file = scaleName.substr(dir.size());
  if (file.compare(0, 2, "SC") == 0) {
    name = dir + (file.compare(0, 5, "SCALE") == 0 ? "CFAST" + file.substr(5)
                                                    : "CF" + file.substr(2));
    return;
  }
  name = BuildTableName(scaleName.empty() ? name : scaleName, "CFAST", shortForm);
}

void TableErrorText(const char* word, const char* serial, char letter, std::string& msg) {
  (void)serial;
  (void)letter;
  msg = "Unexpected error: " + std::to_string(Status()) + " (" + word + ").";
}

bool LoadTables(std::string& msg, uint8_t& first, uint8_t& code, TableProc loadScale,
                TableProc loadCFast) {
  const uint8_t* content = nullptr;
  int32_t length = 0;
  if (!loadScale) {
    msg = "fatal error (LoadScaleProc=NIL)";
    SetStatus(code = kUserFunction);
    return false;
  }
  // The known file's directory first, then the current one, long name before short, and
  // last the user's choice.
  struct Attempt {
    bool known, shortForm, ask;
  };
  const Attempt attempts[] = {{true, false, false}, {true, true, false}, {false, false, false},
                              {false, true, false}, {false, false, true}};
  std::string name;
  bool shortForm = false;
  int32_t r = kNoScale;
  for (const Attempt& a : attempts) {
    if (a.known && ScaleFile().empty()) continue;
    name = a.known ? ScaleFile() : std::string();
    ScaleFileName(name, a.shortForm);
    shortForm = a.shortForm;
    r = loadScale(name, content, length, a.ask);
    if (r == 0) break;
  }
  if (r != 0) {
    SetStatus(code = kNoScale);
    if (first == 0) first = kNoScale, msg = "No SCALE file loaded.";
    return false;
  }
  ScaleFile() = name;
  SetScaleFileLoaded(true);
  AmplTypes::Description().ScaleLoaded = 1;
  if (!loadCFast) {
    msg = "fatal error (LoadCFastProc=NIL)";
    SetStatus(code = kUserFunction);
    return false;
  }
  std::string cfast;
  CFastFileName(cfast, name, shortForm);
  if (loadCFast(cfast, content, length, false) != 0) {
    SetStatus(code = kNoCFast);
    if (first == 0) first = kNoCFast, msg = "No CFAST file loaded.";
    return false;
  }
  CFastFile() = cfast;
  SetCFastFileLoaded(true);
  return true;
}

void LoadProbeTables(std::string& msg, uint8_t& first, uint8_t& code, bool loadTables,
                     TableProc loadScale, TableProc loadCFast) {
  const int32_t probes = AmplTypes::Description().ProbeCount;
  if (probes < 2) return;
  for (int32_t p = 2; p <= probes; ++p) {
    KorvControl::SelectProbe(p);
    if (loadTables && code == 0 && Boards::State() != 0)
      LoadTables(msg, first, code, loadScale, loadCFast);
    ApplyStateQuiet();
  }
  KorvControl::SelectProbe(1);
}

}  // namespace Korv4Init
