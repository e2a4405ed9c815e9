#pragma once
// A window opens wholly on the screen's available area, its frame counted: one taller or wider
// than the area has its contents scroll inside it, and one that grows or gets its frame after
// it was shown moves back inside.
#include <QtCore/QMargins>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <functional>

class QScrollArea;
class QWidget;

namespace ScreenFit {

// The available area of the screen `window` shows on (the primary screen before it has one).
QRect AreaOf(const QWidget* window);

// The room the area leaves for the window's client part once its frame is taken off.
QSize RoomOf(const QWidget* window);

// Whether the window manager has framed the shown `window` and told us its frame (a window
// without a window manager never has one). A frame that does not hold the client part is one
// from between two answers of the window manager, not yet known.
bool FrameKnown(const QWidget* window);

// The window manager's frame round `window`: its own once known; before that the frame of
// another shown window (one window manager frames our windows alike); none where no window
// has a frame.
QMargins FrameMargins(const QWidget* window);

// The frame `window` has, or gets once the window manager frames it where it is now.
QRect FrameOf(const QWidget* window);

// Puts the top-left corner of the frame of `window` at `topLeft`. Qt counts the frame of a
// shown window only once the window manager has reported it, and a window manager may place
// a window moved before it was mapped by its own rules: the place is kept and taken again
// when the frame comes.
void MoveFrame(QWidget* window, const QPoint& topLeft);

// Whether MoveFrame still keeps a place for the frame of `window`, to be taken when the window
// manager frames it.
bool FramePlaceKept(const QWidget* window);

// Runs `step` once the events now queued are through (while `context` lives), counted as a
// placing step until then.
void Later(QObject* context, std::function<void()> step);

// Whether a placing step is queued: a window's look at its place after a show, a growth or its
// frame's arrival, or an arrangement waiting for frames. Windows are settled where none is
// queued and no shown window waits for its frame (FramePlaceKept).
bool PlacingQueued();

// Moves `window` inside its screen's area, shrinking it first where its frame is larger.
void MoveInside(QWidget* window);

// Moves the layout of `window` (and the widgets it arranges) into a scroll area filling the
// window and lets the window shrink to `room`; the scroll area made, or the one made before.
QScrollArea* ScrollContents(QWidget* window, const QSize& room);

// What every window does when it opens: contents that need more than the room scroll, and the
// window goes inside the area.
void Fit(QWidget* window);

// What a kept plain dialog goes through after each fit: the program's rule for windows that
// would lie over its start controls (nothing while unset). One rule for the program at a time.
void SetAfterFit(std::function<void(QWidget*)> rule);
// Keeps a plain dialog on the screen: fitted when it is shown, and again when it grows or
// its frame becomes known while it is shown: by its own slot placeOnScreen() where it has one
// (the window base, which scrolls in its own way), else by Fit. The keeper is a child of it.
void Keep(QWidget* window);

}  // namespace ScreenFit
