#include "amplifier/Korv4Debug.h"

#include "amplifier/Korv4Board.h"
#include "amplifier/KorvStorage.h"
#include "app/PState.h"
#include "base/ServiceHooks.h"
#include "base/TellTaleFile.h"
#include "interfaces/QUIBCache.h"

namespace Korv4Debug {
namespace {
bool gEnabled = false;
int32_t gAddress = 0;
Links gLinks;
}  // namespace

Links& links() { return gLinks; }

AddressClass ClassOf(int32_t address) {
  if (address >= 0 && address <= 13)
    return kDac8;
  if (address >= 14 && address <= 23)
    return kDac12;
  if (address >= 24 && address <= 46)
    return kSwitch;
  if (address == 47)
    return kFree;
  return kUnknown;
}

void CheckOption() {
  Korv4Board::SetDebugLog(false);
  const uint8_t kind = gLinks.amplKind ? gLinks.amplKind() : PState::AmplKind();
  const char name[] = "Korv4Debug.On";
  gEnabled = kind == 0 && TellTaleFile::Exists(name, int32_t(sizeof name - 1));
}

void Reset() {
  gEnabled = false;
  gAddress = 0;
}

bool Enabled() { return gEnabled; }

void SetAddress(int32_t address) {
  if (gEnabled)
    gAddress = address < 0 ? 0 : address;
}

int32_t Address() { return gAddress; }

void WriteRegister(int32_t value) {
  if (!gEnabled)
    return;
  if (value < 0)
    value = 0;
  const int32_t a = gAddress;
  switch (ClassOf(a)) {
    case kDac8:
      Korv4Board::WriteDac8(a, value > 255 ? 255 : value);
      break;
    case kDac12:
      Korv4Board::WriteDac12(a, value > 4095 ? 4095 : value);
      break;
    case kSwitch:
      KorvStorage::Registers()[a] = uint16_t(value > 15 ? 15 : value);
      Korv4Board::SendSwitch(a);
      break;
    case kFree:
      ServiceHooks::Get().writeError("free address");
      KorvStorage::Registers()[a] = uint16_t(value > 0xFFFF ? 0xFFFF : value);
      Korv4Board::SendSwitch(a);
      break;
    case kUnknown:
      ServiceHooks::Get().writeError("unknown IC address");
      break;
  }
  QUIBCache::Flush();
}

}  // namespace Korv4Debug
