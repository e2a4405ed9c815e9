#include "program/Plix3Links.h"

#include "acquisition/BoardDriver.h"
#include "interfaces/Plix3Board.h"
#include "interfaces/QUIBCache.h"

namespace Plix3Links {

void Install() {
  BoardSeam::InstallCallSet(4, &Plix3Board::Instance());
  // The board layer flushes the amplifier command cache before its own outputs and clears it
  // at every open and close, also before any amplifier module has started.
  QUIBCache::InitModule();
}

}  // namespace Plix3Links
