// The data file (bundle): opened for review as a user opens someone else's file. A file that is
// refused leaves the bundle closed.
#include "cmake/FuzzApp.h"
#include "cmake/FuzzFile.h"
#include "app/Alert.h"
#include "base/ArrayPrims.h"
#include "trees/Bundle.h"
#include "trees/TreeProcs.h"

#include <QtCore/QLoggingCategory>

namespace {
Bundle* gBundle = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzApplication(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    Alert::Create();
    ScratchBufferAlloc(1 << 20);
    TreeProcs::procs().versionText = [] { return QByteArray("QG-FUZZ 1.0"); };
    Bundle::links() = Bundle::Links();
    Bundle::links().note = [](const QString&) {};
    Bundle::links().error = [](const QString&) {};
    Bundle::links().critical = [](const QString&) {};
    gBundle = new Bundle(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString file = QString::fromStdString(FuzzFile(data, size, "bundle.dat"));
    const bool opened = gBundle->loadReview(file);
    if (!opened && gBundle->isOpen())
        __builtin_trap();   // refused, yet open
    gBundle->closeTreeFiles();
    gBundle->closeDataFile();
    return 0;
}
