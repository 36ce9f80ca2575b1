#pragma once
// TDialog: one of the clock's modeless dialogs (About, Alarm Set, Time Synchronization).
// Shown by its menu command, a dialog loads what it edits; carried away into the tray with
// the clock and brought back with it, it is the same showing still, and what the user had
// entered stays.

#include <QShowEvent>
#include <QWidget>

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

private:
    bool comingBack_ = false;
};
