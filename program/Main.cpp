// The program's entry: the whole command line is one folder path (where to look for the
// settings files); the Qt layer gets no arguments.
#include "program/ProgramStart.h"

#include <QByteArray>

#if defined(__SANITIZE_ADDRESS__)
// The platform plugins and the font configuration keep their caches until process exit; those
// are no leaks of ours. Nor are the windows and the data file object that the main class
// builds: they have no parent and live, by design, until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:Quellograph::Quellograph\nleak:libqoffscreen.so\nleak:libqxcb.so\nleak:libQt5Gui.so\nleak:libQt5Core.so\n"
           "leak:libQt5XcbQpa.so\nleak:libQt5DBus.so\nleak:libdbus-1.so\nleak:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv)
{
    QByteArray commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain::Main(commandLine.constData(), ProgramStart::plan());
}
