#pragma once
// TClockForm: the clock window. A borderless window cut to the outline of the pictured
// clock, with the clock face on it, one pop-up menu carrying every command and a tray
// icon. The clock's duties (the tick, the bells, the alarm, the synchronization) are
// Core's; the window draws Core's face, does what the alarm asks of a window, and its
// menu calls Core's operations and shows its state.

#include "platform/DateTime.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <limits>
#include <optional>

class QAction;
class TImage;
class QContextMenuEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QSystemTrayIcon;
class QTimer;
class TAnalogueClock;
class TClockCore;
class TDialog;
class TShapedImage;
class QWindowStateChangeEvent;

class TClockForm : public QWidget {
    Q_OBJECT
public:
    explicit TClockForm(QWidget* parent = nullptr);
    ~TClockForm() override;

    // Parts, in the order the window declares them.
    TAnalogueClock* Clock1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Silent1 = nullptr;
    QAction* Minimize1 = nullptr;
    TShapedImage* ShapedImage1 = nullptr;
    QAction* AlarmSet1 = nullptr;
    QAction* About1 = nullptr;
    QAction* ReadMe1 = nullptr;
    TImage* Image1 = nullptr;
    QAction* Synchronize1 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    TClockCore* Core = nullptr; // the clock's duties

    // State kept beside the window for the whole run.
    bool Dragging = false;
    std::int32_t GrabX = 0, GrabY = 0;

    // Window handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
    void SessionEnded();
    void EndDuties();
    void FormClick();
    void FormMouseDown(Qt::MouseButton button, int x, int y);
    void FormMouseMove(int x, int y);
    void FormMouseUp(Qt::MouseButton button, int x, int y);
    void FormKeyDown();
    void PopupMenu1Popup();
    void TrayIcon1Click();
    void FormMinimized();
    void FormRestored();

    // The application's restore: a clock put away (into the tray, or iconified by
    // "Minimize" or by the window manager) comes back un-minimized, shown, raised and
    // active, with the dialogs it took along. A clock on the screen is left as it is.
    void RestoreApplication();
    // A later start of the program asked this clock to come back: restored, and to the
    // front even when it was only hidden behind other windows. activationToken: what the
    // later start's launcher gave it (empty without one), used in its place.
    void ComeBack(const QByteArray& activationToken = {});

    // Menu handlers.
    void About1Click();
    void ReadMe1Click();
    void Synchronize1Click();
    void Minimize1Click();
    void Silent1Click();
    void AlarmSet1Click();
    void Exit1Click();

private:
    // The window's parts, made in this order.
    void CreatePicture();
    void CreateFace();
    void ConnectCore();
    void CreateActions();
    QAction* MenuItem(const QString& caption, void (TClockForm::*handler)());
    void CreateTrayIcon();
    void NameForScreenReaders();
    void TellTimeShown(platform::TDateTime time);
    std::int64_t MinuteToldLast = std::numeric_limits<std::int64_t>::min(); // the minute the name tells
    bool RingingToldLast = false; // the name tells that the alarm rings
    void MenuKeyPressed();

    // Minimizing takes the open dialogs along; restoring brings them back.
    void CarryDialogsAway();
    void BringDialogsBack();
    QList<QPointer<TDialog>> CarriedDialogs;
    static void ShowInFront(QWidget* dialog);
    // Where there is no tray, the clock is iconified with a taskbar button instead.
    void Iconify();
    // While the clock is in the tray: the tray going away iconifies it.
    void CheckTrayStillThere();
    QTimer* TrayWatch = nullptr;

    // The window's own events go to its handlers; presses on the face and the hub stay
    // with them and never reach the window (ClockUnit.cpp).
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool MousePressed(QObject* watched, const QMouseEvent* mouse);
    bool MouseMoved(QObject* watched, const QMouseEvent* mouse);
    bool MouseReleased(QObject* watched, const QMouseEvent* mouse);
    bool ContextMenuAsked(QObject* watched, const QContextMenuEvent* menu);
    void KeyPressed(QObject* watched, const QKeyEvent* key);
    void Painted(QObject* watched);
    void Shown(QObject* watched);
    void StateChanged(QObject* watched, const QWindowStateChangeEvent* change);
    bool CloseAsked(QObject* watched, QEvent* close);
    bool MenuMouse(QEvent* event);
    bool leftPressOnWindow_ = false; // a left press reached the window itself: its release is a click
    // Where the right press that opened the menu was, until its release has come.
    std::optional<QPoint> menuOpeningPress_;
};

extern TClockForm* ClockForm;
