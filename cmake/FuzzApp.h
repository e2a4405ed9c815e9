#pragma once
// For fuzz targets whose reader lives in a Qt object or widget: one application object for the
// whole run, on the offscreen platform.
#include <QtWidgets/QApplication>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define QG_FUZZ_APP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QG_FUZZ_APP_ASAN 1
#endif
#endif
#ifdef QG_FUZZ_APP_ASAN
// The platform plugin, the font configuration and Qt's own caches live until the process ends;
// those are no leaks of the reader's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libqoffscreen.so\nleak:libQt5Gui.so\nleak:libQt5Core.so\n"
           "leak:libQt5Widgets.so\nleak:libdbus-1.so\n";
}
#endif

inline void FuzzApplication(int* argc, char*** argv)
{
    if (QCoreApplication::instance())
        return;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int count = 1;
    static char name[] = "fuzz";
    static char* args[] = {name, nullptr};
    (void)argc;
    (void)argv;
    new QApplication(count, args);
}
