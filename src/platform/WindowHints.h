#pragma once
// A window's initial state for its next mapping. Qt's X11 window sets WM_HINTS' initial
// state to Iconic when it minimizes the window and leaves it there when the window
// manager restores the window; withdrawn (hidden) and shown again, the window would come
// back iconified. Does nothing off X11.

class QWidget;

namespace platform {

void mapNormallyNextTime(QWidget* window);

} // namespace platform
