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

#define QG_FUZZ_QT_LEAKS                                                                           \
    "leak:libfontconfig.so\nleak:libqoffscreen.so\nleak:libQt5Gui.so\nleak:libQt5Core.so\n"      \
    "leak:libQt5Widgets.so\nleak:libdbus-1.so\n"
