#pragma once
// The running top-level window of a class, for tables that reach a window's signals or slots
// without holding a pointer to it: the program keeps one window of each such class.
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace RunningWindow {

template <class W>
QObject* Of()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<W*>(w))
            return window;
    return nullptr;
}

}  // namespace RunningWindow
