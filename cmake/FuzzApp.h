#pragma once
// For fuzz targets whose reader lives in a Qt object or widget: one application object for the
// whole run, on the offscreen platform.
#include <QtWidgets/QApplication>

#include <cstdlib>

#include "cmake/QtLeaks.h"

// In the replay executable of every target its main does this once.
#if defined(QG_QT_LEAKS_CHECKED) && !defined(QG_FUZZ_REPLAY_ALL)
extern "C" const char* __lsan_default_suppressions() { return QG_QT_LEAKS; }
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
