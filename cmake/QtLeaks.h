#pragma once
// The leak check of the Qt executables (test mains, the program, the fuzz targets of Qt
// readers): which of Qt's own allocations it leaves out.
//
// Debian's Qt libraries are built without frame pointers, so the fast unwinder that records an
// allocation's stack mostly stops at the first Qt frame: a block Qt allocates for a leaked object
// of ours (its private part, its connections, an icon's image) shows that one Qt frame and
// nothing else, and goes away with the object of ours that the same report names by our own
// frames. So only frames that never run our code name Qt's own leaks here. To see a whole
// stack, run with ASAN_OPTIONS=fast_unwind_on_malloc=0 (several times slower: every allocation
// is unwound from the unwind tables).
#if defined(__SANITIZE_ADDRESS__)
#define QG_QT_LEAKS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QG_QT_LEAKS_CHECKED 1
#endif
#endif

// Qt's own allocations that live until the process ends, named by Qt's own frames: the platform
// integration with its screens and cursor, and their private parts (QObject::QObject and the
// guarded-pointer count are those parts' frames; a leaked object of ours is still reported by
// its own allocation). Neither Qt's core, GUI and widgets libraries nor the platform plugins are
// named: every stack that passes through Qt's event dispatch has their frames, and such a
// suppression hid our own leaks from a timer, an event or a paint.
// A line edit's clear button fades in and out with an animation that has no parent and deletes
// itself from the event loop when it ends; one still running when its line edit goes (a test's
// window, the program at its quit) is left behind. We make no animations of our own.
// The font and desktop bus libraries keep their caches; they never call our code.
#define QG_QT_LEAKS                                                                                \
    "leak:QGuiApplicationPrivate::createPlatformIntegration\nleak:QScreen::QScreen\n"              \
    "leak:QPlatformScreen::QPlatformScreen\nleak:QWindowSystemInterface::handleScreenAdded\n"      \
    "leak:QPlatformCursor::QPlatformCursor\nleak:QObject::QObject\n"                              \
    "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"                                      \
    "leak:QPropertyAnimation::QPropertyAnimation\n"                                                \
    "leak:libfontconfig.so\nleak:libQt5DBus.so\nleak:libdbus-1.so\n"
