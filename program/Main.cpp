// The program's entry: the whole command line is one folder path (where to look for the
// settings files); the Qt layer gets no arguments.
#include "program/ProgramStart.h"

#include <QByteArray>

#if defined(__SANITIZE_ADDRESS__)
// Qt's own allocations that live until the process ends, named by Qt's own frames: the
// platform integration's screens and cursor with their private parts (QObject::QObject and the
// guarded-pointer count are those parts' frames when the stack ends inside Qt; a leaked object
// of ours is still reported by its own allocation), and the platform plugins, whose frames have
// no names (they reach our code only through their event dispatchers, far below the frames a
// leak's stack keeps). Qt's core, GUI and widgets libraries are not named: every stack that
// passes through Qt's event dispatch has their frames, and such a suppression hid our own
// leaks from a timer or an event.
// The desktop bus libraries and the font library keep their caches; they never call our code. The
// windows and the data file object that the main class builds have no parent and live, by
// design, until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:Quellograph::Quellograph\n"
           "leak:QGuiApplicationPrivate::createPlatformIntegration\nleak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\nleak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QPlatformCursor::QPlatformCursor\nleak:QObject::QObject\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\nleak:libqoffscreen.so\nleak:libqxcb.so\nleak:libQt5XcbQpa.so\n"
           "leak:libQt5DBus.so\nleak:libdbus-1.so\nleak:libfontconfig.so\n";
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
