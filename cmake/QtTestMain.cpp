// Test main for the Qt folders: widgets need a QApplication; tests run offscreen.
#include <QApplication>
#include <gtest/gtest.h>

#include "cmake/QtLeaks.h"

#if defined(QG_QT_LEAKS_CHECKED)
extern "C" const char* __lsan_default_suppressions() { return QG_QT_LEAKS; }
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
