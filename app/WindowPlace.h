#pragma once
// Where a window opens beside windows already on the screen: a place inside the screen's
// available area that hides none of their controls, or, where the area has no such place, the
// one that hides the fewest.
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QVector>

class QWidget;

struct WindowPlace {
    QRect frame;      // the window's frame at the place found
    int covered = 0;  // how many of the controls it hides there
};

// The frame of `size` (cut to the area) inside `area`. Among the places that hide the fewest
// controls, the one that covers least of the `windows` (empty screen before another window),
// then the top-most, left-most.
WindowPlace FindClearPlace(const QRect& area, const QSize& size, const QVector<QRect>& controls,
                           const QVector<QRect>& windows);

// What a user clicks or types in on a shown window, in screen coordinates: its visible
// buttons, spin and combo boxes, sliders, item views and line edits, each cut to the part its
// window shows.
QVector<QRect> ControlsOf(const QWidget* window);

// The same for a window where it lies, also while it is closed: the controls it shows there
// once it is opened.
QVector<QRect> ControlsOnceShown(const QWidget* window);
