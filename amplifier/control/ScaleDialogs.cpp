#include "amplifier/control/ScaleDialogs.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <string>

#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/KorvStorage.h"
#include "app/FileSelect.h"
#include "app/IOFiles.h"
#include "base/CoreEntries.h"
#include "base/ReplacingFile.h"
#include "base/ServiceHooks.h"

namespace ScaleDialogs {

namespace {

bool gInitialised = false;
// Why the last table file could not be read or written, for the file error box.
std::string gFileProblem;

AmplDescription& D() { return AmplTypes::Description(); }
KorvState& S() { return KorvStorage::WorkingState(); }

bool Extended() { return S().ExtStimRangeOn || D().ExtStimRangeFixed; }

bool YesNo(const std::string& text) {
  return ServiceHooks::Get().choice(text.c_str(), "Yes", "No", "", 1) == 1;
}

void Box(const std::string& text) { CoreEntries::Get().alertOk(text.c_str()); }

void FileError(const std::string& text) {
  CoreEntries::Get().beep();
  Box(gFileProblem.empty() ? text : text + "\r\n" + gFileProblem);
}

std::string FileNameOf(const char* path) {
  const std::string p = path;
  const size_t cut = p.find_last_of("/:\\");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

// The file dialog starting at name; the path chosen replaces name.
bool PickFile(char* name, const std::string& prompt, const char* pattern, bool save) {
  char buffer[Korv4Init::kNameHigh + 1] = {};
  std::snprintf(buffer, sizeof buffer, "%s", name);
  const quint16 mode = save ? FileSelect::SaveFile : FileSelect::OpenFile;
  if (!FileSelect::SelectFile(buffer, Korv4Init::kNameHigh, pattern, int(std::strlen(pattern)),
                              mode, prompt.c_str()))
    return false;
  std::snprintf(name, size_t(Korv4Init::kNameHigh) + 1, "%s", buffer);
  return true;
}

std::string LoadPrompt(const char* name) { return "Find \"" + FileNameOf(name) + "\" to load:"; }

// Reads a table file into the shared table buffer; false (with the reason kept) when it is
// missing or cannot be read (the reader shows its own box for a read error).
bool ReadFile(char* name, uint8_t*& image, int32_t& length) {
  int32_t size = 0;
  if (!IOFiles::FileLength(name, Korv4Init::kNameHigh, size)) {
    gFileProblem = IOFiles::errorText(IOFiles::LastError()).toStdString();
    return false;
  }
  if (AmplStartup::ReadTableFile(name, image, length) != 0) {
    gFileProblem = "Reading " + std::string(name);
    return false;
  }
  return true;
}

// The table's whole image replaces the file only once it is written completely: a failed
// write leaves the previous table file as it was.
bool WriteFile(const char* name, const uint8_t* image, int32_t length) {
  if (!name[0]) {
    gFileProblem = "no file name";
    return false;
  }
  QString why;
  if (!WriteWholeFile(QString::fromLatin1(name), {QByteArray(reinterpret_cast<const char*>(image), length)}, &why)) {
    gFileProblem = std::string(name) + " was not saved: " + why.toStdString();
    return false;
  }
  return true;
}

void TableProblem(const char* word, const char* serial, char letter) {
  char msg[Korv4Init::kMsgHigh + 1] = {};
  Korv4Init::TableErrorText(word, serial, letter, msg, Korv4Init::kMsgHigh);
  CoreEntries::Get().beep();
  Box(std::string(msg) + "\r\n");
}

// A table saved before any was loaded from a file goes to its usual name.
void EnsureName(char* name, bool scale) {
  if (name[0]) return;
  if (scale)
    Korv4Init::ScaleFileName(name, Korv4Init::kNameHigh, false);
  else
    Korv4Init::CFastFileName(name, Korv4Init::kNameHigh, Korv4Init::ScaleName(), false);
}

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  AmplTypes::InitModule();
  Korv4Init::InitModule();
  Korv4EEPROM::InitModule();
  Korv4Scale::InitModule();
  AmplStartup::InitModule();
}

bool LoadScale() {
  gFileProblem.clear();
  bool ok = false;
  if (Korv4EEPROM::TablesInEeprom()) {
    char msg[Korv4EEPROM::kMsgHigh + 1] = {};
    ok = Korv4EEPROM::ReadScale(msg);
  } else {
    uint8_t* image = nullptr;
    int32_t length = 0;
    if (ReadFile(Korv4Init::ScaleName(), image, length)) {
      char serial[16] = {};
      char letter = 0;
      ok = Korv4Init::ScaleFromBuffer(image, length, serial, letter);
      if (!ok) {
        TableProblem("SCALE", serial, letter);
        gFileProblem.clear();
      }
    }
  }
  if (ok) {
    const KorvStorage::WriteLock lock;
    S().OptionYDac = KorvStorage::WorkingScale().YOptionDac;
    // The outdated-calibration check follows the table now in use.
    std::memcpy(S().CalibrationDate, KorvStorage::WorkingScale().CalibDate,
                sizeof S().CalibrationDate);
  }
  return ok;
}

bool LoadCFast() {
  gFileProblem.clear();
  if (Korv4EEPROM::TablesInEeprom()) {
    char msg[Korv4EEPROM::kMsgHigh + 1] = {};
    return Korv4EEPROM::ReadCFast(msg);
  }
  uint8_t* image = nullptr;
  int32_t length = 0;
  if (!ReadFile(Korv4Init::CFastName(), image, length)) return false;
  if (Korv4Init::CFastFromBuffer(image, length)) return true;
  TableProblem("CFAST", "", 0);
  gFileProblem.clear();
  return false;
}

bool StoreScale() {
  gFileProblem.clear();
  bool ok = true;
  const bool eeprom = Korv4EEPROM::HasLargeEeprom();
  if (eeprom) {
    char msg[Korv4EEPROM::kMsgHigh + 1] = {};
    ok = Korv4EEPROM::WriteScale(msg);
  }
  if (!eeprom || D().TablesFromDisk) {
    EnsureName(Korv4Init::ScaleName(), true);
    uint8_t* image = nullptr;
    int32_t length = 0;
    {
      const KorvStorage::WriteLock lock;
      Korv4Scale::ScaleToFileImage(KorvStorage::WorkingScale(), image, length);
    }
    ok = WriteFile(Korv4Init::ScaleName(), image, length) && ok;
  }
  return ok;
}

bool StoreCFast() {
  gFileProblem.clear();
  bool ok = true;
  const bool eeprom = Korv4EEPROM::HasLargeEeprom();
  if (eeprom) {
    char msg[Korv4EEPROM::kMsgHigh + 1] = {};
    ok = Korv4EEPROM::WriteCFast(msg);
  }
  if (!eeprom || D().TablesFromDisk) {
    EnsureName(Korv4Init::CFastName(), false);
    uint8_t* image = nullptr;
    int32_t length = 0;
    Korv4Scale::CFastToFileImage(KorvStorage::WorkingCFast(), image, length);
    ok = WriteFile(Korv4Init::CFastName(), image, length) && ok;
  }
  return ok;
}

bool AskLoadScale() {
  const std::string text = std::string("Load the ") + (Extended() ? "Extended " : "");
  const bool eeprom = Korv4EEPROM::TablesInEeprom();
  if (eeprom) {
    if (!YesNo(text + "SCALE record?")) return false;
  } else {
    if (!YesNo(text + "SCALE file from disk?")) return false;
    char* name = Korv4Init::ScaleName();
    Korv4Init::ScaleFileName(name, Korv4Init::kNameHigh, false);
    if (!PickFile(name, LoadPrompt(name), Korv4Init::ScalePattern(), false)) return false;
  }
  if (LoadScale()) return true;
  if (eeprom)
    Box("Error loading SCALE record!");
  else
    FileError("Error loading SCALE file:");
  return false;
}

bool AskSaveScale() {
  const std::string text = std::string("Save the modified ") + (Extended() ? "Extended " : "");
  const bool eeprom = Korv4EEPROM::TablesInEeprom();
  if (eeprom) {
    if (!YesNo(text + "SCALE record?")) return false;
  } else {
    if (!YesNo(text + "SCALE file to disk?")) return false;
    EnsureName(Korv4Init::ScaleName(), true);
    if (!PickFile(Korv4Init::ScaleName(), "SCALE File to write:", Korv4Init::ScalePattern(),
                  true))
      return false;
  }
  if (StoreScale()) {
    Box("SCALE record saved.");
    return true;
  }
  if (eeprom)
    Box("Error saving SCALE record!");
  else
    FileError("Error saving SCALE file:");
  return false;
}

bool AskLoadCFast() {
  const bool eeprom = Korv4EEPROM::TablesInEeprom();
  if (eeprom) {
    if (!YesNo("Load the C-FAST table?")) return false;
  } else {
    if (!YesNo("Load the C-FAST table from disk?")) return false;
    char* name = Korv4Init::CFastName();
    Korv4Init::BuildTableName(name, "CFAST", false, false, name, Korv4Init::kNameHigh);
    if (!PickFile(name, LoadPrompt(name), Korv4Init::CFastPattern(), false)) return false;
  }
  if (LoadCFast()) return true;
  if (eeprom)
    Box("Error loading CFAST table!");
  else
    FileError("Error loading CFAST table:");
  return false;
}

bool AskSaveCFast() {
  const bool eeprom = Korv4EEPROM::TablesInEeprom();
  if (eeprom) {
    if (!YesNo("Save the modified C-FAST table?")) return false;
  } else {
    if (!YesNo("Save the modified C-FAST table to disk?")) return false;
    EnsureName(Korv4Init::CFastName(), false);
    if (!PickFile(Korv4Init::CFastName(), "C-Fast Table to write:", Korv4Init::CFastPattern(),
                  true))
      return false;
  }
  if (StoreCFast()) {
    Box("Modified C-Fast table saved.");
    return true;
  }
  if (eeprom)
    Box("Error saving C-Fast table!");
  else
    FileError("Error saving C-Fast table:");
  return false;
}

bool LoadScaleMenu() {
  Korv4Init::ScaleFileName(Korv4Init::ScaleName(), Korv4Init::kNameHigh, false);
  return LoadScale();
}

bool LoadCFastMenu() {
  char* name = Korv4Init::CFastName();
  Korv4Init::BuildTableName(name, "CFAST", false, false, name, Korv4Init::kNameHigh);
  return LoadCFast();
}

}  // namespace ScaleDialogs
