// window_placement.h: the two windows' places where the system gives them none.
//
// Without a window manager, X leaves every window where the program made it, at the top left
// corner of the screen, so the main window would cover the first lines of the log. Wherever a
// window manager placed the windows, its placement stands.
#ifndef TESSEL_QT_WINDOW_PLACEMENT_H_
#define TESSEL_QT_WINDOW_PLACEMENT_H_

#include <functional>

class QWidget;

namespace tessel::qt {

// Calls `then` once, at the first exposure of `window`'s native window: it is on the screen,
// framed and placed by a window manager when there is one. `window` must have been shown.
void AtFirstExpose(QWidget& window, std::function<void()> then);

// Moves `log_window`, when it is shown, right below `main_window` if the system placed neither:
// both at the same top left corner.
void PlaceLogWindowWhenUnplaced(const QWidget& main_window, QWidget& log_window);

}  // namespace tessel::qt

#endif  // TESSEL_QT_WINDOW_PLACEMENT_H_
