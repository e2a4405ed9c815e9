#include "program/Plix3Links.h"

#include "acquisition/BoardDriver.h"
#include "interfaces/Plix3Board.h"

namespace Plix3Links {

void Install() { BoardSeam::InstallCallSet(4, &Plix3Board::Instance()); }

}  // namespace Plix3Links
