#pragma once
// Keeping a window out of the taskbar and the pager, or letting it back in. Desktops read
// this from the window's _NET_WM_STATE hints (_SKIP_TASKBAR, _SKIP_PAGER): on a window
// not mapped they are set in or taken out of its property, which the window manager
// reads when it maps the window; on a mapped window they are asked of the window manager. Window flags such as Qt::Tool are
// no substitute: taskbars still list such windows, and changing flags recreates the
// native window, which drops the hints.

#include <memory>

class QWidget;

namespace platform {

class TaskbarButton {
public:
    virtual ~TaskbarButton() = default;
    // Out of the taskbar and the pager.
    virtual void hide(QWidget* window) = 0;
    // Back in them: for a clock iconified where there is no tray, the way back.
    virtual void show(QWidget* window) = 0;
};

TaskbarButton& taskbarButton();

// Keeps a dialog out of the taskbar and the pager, as the clock itself is: at each
// showing, as the window is about to be mapped (a withdrawn window loses the window
// manager's state). The dialogs' titles are the names of their descriptions, not meant
// for people, and a dialog of the clock is no task of its own.
void keepOutOfTaskbar(QWidget* dialog);
// nullptr restores the X11 one (which does nothing on a platform other than X11).
void setTaskbarButton(std::unique_ptr<TaskbarButton> replacement);

} // namespace platform
