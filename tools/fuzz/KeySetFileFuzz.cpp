// The key sets in the settings file (group "KeyEdit"), which users edit and copy between
// machines: read by the key bindings editor over a small pool of windows and menus, then
// written back as the editor does when a set is stored.
#include "cmake/FuzzApp.h"
#include "app/CoreProgram.h"

#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include "tools/tests/KeyEditTestKit.h"

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>

namespace {
KeyEditTestKit::Kit* gKit = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzApplication(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    CoreProgram::setLogSink([](CoreProgram::LogKind, const QString&) {});
    gKit = new KeyEditTestKit::Kit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(KeyEditTestKit::Kit::file());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    KeyEdit* keys = gKit->open();
    if (keys->setNames().isEmpty() || keys->setNames().first() != QLatin1String("Default Set"))
        __builtin_trap();   // the editor must always end with its Default Set
    keys->saveKeySet();
    gKit->keys.reset();
    return 0;
}
