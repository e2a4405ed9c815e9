#pragma once
// Under AddressSanitizer: the platform plugin, the font configuration and Qt's own caches live
// until the process ends; those are no leaks of a reader's. The fuzz executable of a Qt target
// leaves them out of the leak check (cmake/FuzzApp.h), and so does the one replay executable.
#if defined(__SANITIZE_ADDRESS__)
#define QG_FUZZ_QT_LEAKS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QG_FUZZ_QT_LEAKS_CHECKED 1
#endif
#endif

// What the leak check leaves out: Qt's own allocations that live until the process ends,
// named by Qt's own frames: the platform integration's screens and cursor with their private
// parts (QObject::QObject and the guarded-pointer count are those parts' frames when the stack ends inside Qt; a leaked object
// of ours is still reported by its own allocation), and the platform plugins, whose frames have
// no names (they reach our code only through their event dispatchers, far below the frames a
// leak's stack keeps). Qt's core, GUI and widgets libraries are not named: every stack that
// passes through Qt's event dispatch has their frames, and such a suppression hid our own
// leaks from a timer or an event.
// The font and desktop bus libraries keep their caches; they never call our code.
#define QG_FUZZ_QT_LEAKS                                                                           \
    "leak:QGuiApplicationPrivate::createPlatformIntegration\nleak:QScreen::QScreen\n"              \
    "leak:QPlatformScreen::QPlatformScreen\nleak:QWindowSystemInterface::handleScreenAdded\n"      \
    "leak:QPlatformCursor::QPlatformCursor\nleak:QObject::QObject\n"                              \
    "leak:QtSharedPointer::ExternalRefCountData::getAndRef\nleak:libqoffscreen.so\nleak:libqxcb.so\nleak:libQt5XcbQpa.so\n"              \
    "leak:libfontconfig.so\nleak:libdbus-1.so\n"
