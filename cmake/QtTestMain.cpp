// Test main for the Qt folders: widgets need a QApplication; tests run offscreen.
#include <QApplication>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// Qt's platform plugins keep their screen objects, and the desktop bus library its connection,
// until process exit; those are no leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libqxcb.so\nleak:libQt5Gui.so\nleak:libQt5Core.so\nleak:libQt5XcbQpa.so\n"
           "leak:libdbus-1.so\n";
}
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
