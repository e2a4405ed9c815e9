// The protocol pool file (".pro"), which users keep, copy and edit: read by the protocol editor
// of a small pool of windows; a pool the editor takes is stored again and read back, so that the
// writer meets what the reader let through and the reader meets what the writer makes of it.
#include "cmake/FuzzApp.h"
#include "cmake/FuzzFile.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "protocol/ProtEditor.h"
#include "settings/Settings.h"

#include <QtCore/QLoggingCategory>

namespace {
ActionPool* gPool = nullptr;
ProtEditor* gEditor = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzApplication(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    CoreProgram::setLogSink([](CoreProgram::LogKind, const QString&) {});
    gPool = new ActionPool();
    gPool->loadFunctions("Quellograph.glp");
    gEditor = new ProtEditor(gPool);
    gPool->registerDialog(gEditor);
    gPool->primePool(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QString::fromStdString(FuzzFile(data, size, "pool.pro"));
    // The first byte also chooses between a load and a merge into a pool that holds a protocol,
    // whose name a merged one may share.
    const bool merge = size > 0 && (data[0] & 1) != 0;
    if (merge)
        gEditor->addProtocol("IV", {"Beep"});
    if (gEditor->readProtocolFile(path, merge)) {
        const QString back = QString::fromStdString(FuzzFile(nullptr, 0, "pool-back.pro"));
        Settings::SetPath(Settings::PathKey::ProtPool, back);
        gEditor->poolModified = true;
        if (gEditor->saveProtocol() && !gEditor->readProtocolFile(back, false))
            __builtin_trap();   // the editor must read every pool it writes
        Settings::SetPath(Settings::PathKey::ProtPool, QString());
    }
    gEditor->clearProtocols();
    return 0;
}
