#pragma once
// TDialog: one of the clock's modeless dialogs (About, Alarm Set, Time Synchronization).
// Shown by its menu command, a dialog loads what it edits; carried away into the tray with
// the clock and brought back with it, it is the same showing still, and what the user had
// entered stays.

#include <QAbstractButton>
#include <QKeyEvent>
#include <QShowEvent>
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
        pressed = focused && !focused->isCheckable() ? focused : defaultButton;
    } else if (event->key() == Qt::Key_Escape) {
        pressed = closeButton;
    } else {
        return false;
    }
    if (pressed && pressed->isVisible() && pressed->isEnabled())
        pressed->click();
    return true;
}

class TDialog : public QWidget {
public:
    using QWidget::QWidget;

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

private:
    bool comingBack_ = false;
    QAbstractButton* defaultButton_ = nullptr;
    QAbstractButton* closeButton_ = nullptr;
};
