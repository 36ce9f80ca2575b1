/*
 * Adds or removes the two skip hints of an X11 window, by a route that depends on whether the
 * window manager already has the window. A managed window's change is sent as a request to the
 * root window; otherwise the window's own property is read, merged and written back. Dialogs get
 * an event filter that repeats the hiding at each show, going through the slot each time, so a
 * replacement also serves dialogs set up earlier.
 */
#include "platform/TaskbarButton.h"
#include "platform/ServiceSlot.h"
#include "platform/X11Connection.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

class X11TaskbarButton final : public TaskbarButton {
public:
    void hide(QWidget* window) override { setSkipped(window, true); }
    void show(QWidget* window) override { setSkipped(window, false); }

private:
    static void setSkipped(QWidget* window, bool skipped)
    {
        xcb_connection_t* c = x11Connection();
        if (!c || !window) // not on X11
            return;
        // winId() creates the native window if there is none yet, so the hints have something to
        // sit on before the first show.
        const xcb_window_t id = xcb_window_t(window->winId());
        const xcb_atom_t state = atom(c, "_NET_WM_STATE");
        const xcb_atom_t skip[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
        if (state == XCB_ATOM_NONE)
            return;

        // This waits for the server's answer; a failed query gives null and counts as not mapped.
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(attributes);
        // An iconified window is unmapped but still the window manager's.
        const bool managed = mapped || (window->windowState() & Qt::WindowMinimized);

        if (managed) {
            // The window manager owns the state of a window it manages: ask it.
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = id;
            message.type = state;
            message.data.data32[0] = skipped ? 1 : 0; // _NET_WM_STATE_ADD, _REMOVE
            message.data.data32[1] = skip[0];
            message.data.data32[2] = skip[1];
            message.data.data32[3] = 1; // a normal application
            xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            // The window manager listens on the root with these masks, so the event reaches it
            // rather than the window's own client.
            xcb_send_event(c, 0, screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&message));
        } else {
            // Merged into what the property already holds, which Qt keeps when it maps.
            std::vector<xcb_atom_t> atoms;
            xcb_get_property_reply_t* reply =
                xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
            if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
                const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
                // The length is in bytes and an atom takes four: 8 bytes give two atoms.
                atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
            }
            std::free(reply);
            // Other states stay, and repeating a call changes nothing: hiding turns {A} into {A,
            // taskbar, pager}, hiding again adds no duplicate, and showing leaves {A}.
            for (xcb_atom_t a : skip) {
                if (a == XCB_ATOM_NONE)
                    continue;
                const auto at = std::find(atoms.begin(), atoms.end(), a);
                if (skipped && at == atoms.end())
                    atoms.push_back(a);
                else if (!skipped && at != atoms.end())
                    atoms.erase(at);
            }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, std::uint32_t(atoms.size()),
                                atoms.data());
        }
        // xcb only queues requests; without the flush this one could wait until something else is
        // sent.
        xcb_flush(c);
    }
};

ServiceSlot<TaskbarButton, X11TaskbarButton> slot;

} // namespace

TaskbarButton& taskbarButton() { return slot.get(); }

namespace {

// Sees each showing of its dialog before the window is mapped.
class OutOfTaskbar final : public QObject {
public:
    explicit OutOfTaskbar(QWidget* dialog) : QObject(dialog), dialog_(dialog) { dialog->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A dialog embedded as a child widget has no taskbar entry of its own, so it is passed
        // over.
        if (watched == dialog_ && event->type() == QEvent::Show && dialog_->isWindow())
            taskbarButton().hide(dialog_);
        // Returning false lets the dialog still handle its own show event.
        return false;
    }

private:
    QWidget* dialog_;
};

} // namespace

// The dialog is the filter's parent and deletes it, so the pointer need not be kept.
void keepOutOfTaskbar(QWidget* dialog) { new OutOfTaskbar(dialog); }

void setTaskbarButton(std::unique_ptr<TaskbarButton> replacement) { slot.set(std::move(replacement)); }

} // namespace platform
