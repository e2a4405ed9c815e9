// The functions data base: the edited copy a user may leave in the current folder replaces the
// built-in table, so its lines are outside input.
#include "cmake/FuzzApp.h"
#include "app/ActionPool.h"

#include <QtCore/QBuffer>
#include <QtCore/QLoggingCategory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzApplication(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ActionPool pool;
    pool.readFunctions(buffer);
    return 0;
}
