// The program's entry: the whole command line is one folder path (where to look for the
// settings files); the Qt layer gets no arguments.
#include "program/ProgramStart.h"

#include <QByteArray>

#include "cmake/QtLeaks.h"

#if defined(QG_QT_LEAKS_CHECKED)
extern "C" const char* __lsan_default_suppressions() { return QG_QT_LEAKS; }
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
