// The equations file (EquaPool_Setup), which users exchange and edit: read into the stored
// equation list.
#include "cmake/FuzzFile.h"
#include "analysis/equations/Equations.h"
#include "settings/Settings.h"

#include <QtCore/QString>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Settings::InitModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Settings::SetPath(Settings::PathKey::EquaPool, QString::fromStdString(FuzzFile(data, size, "equations.txt")));
    Equations::LoadFile();
    return 0;
}
