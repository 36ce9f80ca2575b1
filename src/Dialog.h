#pragma once
// TDialog: one of the clock's modeless dialogs (About, Alarm Set, Time Synchronization).
// Shown by its menu command, a dialog loads what it edits; carried away into the tray with
// the clock and brought back with it, it is the same showing still, and what the user had
// entered stays.

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>

// Enter and Escape in one of the clock's dialogs, as in the desktop's own dialogs: Enter
// presses the button that has the focus, or the default button where the focus is on
// anything else; Escape presses the button that closes the dialog. The dialogs are plain
// windows, where Qt gives Enter to no button. Returns whether the key was one of them.
inline bool PressDialogKey(const QWidget* dialog, const QKeyEvent* event, QAbstractButton* defaultButton,
                           QAbstractButton* closeButton)
{
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
        return false;
    QAbstractButton* pressed = nullptr;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto* focused = qobject_cast<QAbstractButton*>(dialog->focusWidget());
        // A check box's key is the space bar; Enter there, too, means the dialog's default.
        // (A push button that toggles, such as the alarm's, is pressed by Enter.)
        pressed = focused && !focused->inherits("QCheckBox") && !focused->inherits("QRadioButton") ? focused
                                                                                                   : defaultButton;
    } else if (event->key() == Qt::Key_Escape) {
        pressed = closeButton;
    } else {
        return false;
    }
    if (pressed && pressed->isVisible() && pressed->isEnabled())
        pressed->click();
    return true;
}

// A dialog that holds the focus gives it back, as it goes, to the window it came from, where
// that window is on the screen: a window manager that passes the focus to no window (the
// clock skips the taskbar and the pager, so neither Alt+Tab nor a list reaches it) would
// otherwise leave a keyboard user nowhere. Called before the dialog is hidden: Qt forgets
// the active window as it hides it, and the window manager lets the focus pass to the
// dialog's own window while the dialog still has it, where a request after the user's key
// and from a window without the focus may be refused as focus stealing.
inline void ReturnFocus(const QWidget* leaving, QWidget* home)
{
    if (!home || home == leaving || !home->isVisible() || home->isMinimized())
        return;
    if (leaving->isVisible() && QApplication::activeWindow() == leaving)
        home->activateWindow();
}

// A dialog's focused control shows its focus whatever brought the focus there: Qt shows it
// only after Tab, and takes it away when the window is activated, so a dialog opened from
// the keyboard would show none. Called on every activation of the window.
inline void ShowFocusAlways(QWidget* window)
{
    // After Qt's own handling of the activation, which clears the mark.
    QTimer::singleShot(0, window, [window] {
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* focused = window->focusWidget())
            focused->update();
    });
}

class TDialog : public QWidget {
public:
    using QWidget::QWidget;

    // The window the focus goes back to when the dialog goes (the clock).
    void SetHome(QWidget* home) { home_ = home; }

    // Hides the dialog as the clock takes it along, leaving the focus alone.
    void PutAway()
    {
        puttingAway_ = true;
        hide();
        puttingAway_ = false;
    }

    // Shows the dialog again after the clock took it along: not a new showing.
    void ComeBack()
    {
        comingBack_ = true;
        show();
        comingBack_ = false;
    }

protected:
    // A showing of the dialog's own: asked for by the program, and neither the desktop
    // restoring it nor the clock bringing it back.
    bool NewShowing(const QShowEvent* event) const { return !event->spontaneous() && !comingBack_; }

    // What Enter presses where the focus is on no button, and what Escape presses.
    void SetDialogButtons(QAbstractButton* defaultButton, QAbstractButton* closeButton)
    {
        defaultButton_ = defaultButton;
        closeButton_ = closeButton;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (!PressDialogKey(this, event, defaultButton_, closeButton_))
            QWidget::keyPressEvent(event);
    }

    // Closed by a button, a key or the window manager, the dialog is hidden: the focus
    // goes home. (A window the desktop hides, such as one minimized, is no call of this.)
    void setVisible(bool visible) override
    {
        if (!visible && !puttingAway_)
            ReturnFocus(this, home_);
        QWidget::setVisible(visible);
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            ShowFocusAlways(this);
        return QWidget::event(event);
    }

private:
    QPointer<QWidget> home_;
    bool puttingAway_ = false;
    bool comingBack_ = false;
    QAbstractButton* defaultButton_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
};
