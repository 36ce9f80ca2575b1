#pragma once
// TClockForm: the clock window. A borderless window cut to the outline of the pictured
// clock, with the clock face on it, one pop-up menu carrying every command, a tray icon,
// and the one timer that drives the face, the bells, the alarm and the automatic
// synchronization. Its handlers are split over files along the program's seams:
//   ClockUnit.cpp   start-up, shape, placement, menu, tray, dragging, closing
//   ClockTick.cpp   the one-second tick and the ship's bells
//   ClockAlarm.cpp  the alarm's ringing sequence
// The synchronization with a time server is TTimeSync's (TimeSync.cpp); the window owns
// one and the tick's cadence starts it.

#include "platform/DateTime.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstdint>

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class TAnalogueClock;
class TShapedImage;
class TTimeSync;

class TClockForm : public QWidget {
    Q_OBJECT
public:
    explicit TClockForm(QWidget* parent = nullptr);
    ~TClockForm() override;

    // Parts, in the order the window declares them.
    TAnalogueClock* Clock1 = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Silent1 = nullptr;
    QAction* Minimize1 = nullptr;
    TShapedImage* ShapedImage1 = nullptr;
    QAction* AlarmSet1 = nullptr;
    QAction* About1 = nullptr;
    QAction* ReadMe1 = nullptr;
    QLabel* Image1 = nullptr;
    TTimeSync* TimeSync1 = nullptr;
    QAction* Synchronize1 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;

    // State kept beside the window for the whole run.
    bool Dragging = false;
    std::int32_t GrabX = 0, GrabY = 0;
    platform::TDateTime ActiveAlarmTime = 0.0; // the alarm time in force
    std::int32_t CheckCounter = 0;             // ticks since the last bell and alarm check
    std::int32_t SyncCounter = 0;              // ticks since the last synchronization check
    bool BellsStruck = false;                  // this full or half hour has been handled
    std::int64_t FaceSecond = 0;               // the second the face shows, in seconds of the day count
    int LastTickMinute = -1;                   // the minute the last tick showed; -1 before the first
    std::int64_t Timer1ArmedAt = 0;            // when Timer1 was armed: the wall clock in milliseconds
    std::uint32_t Timer1ArmedTick = 0;         // and the steady tick count
    std::int32_t AlarmStage = 0;               // 0 idle, > 0 ringing (next stage), < 0 silenced

    // Window handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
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
    // Set while the dialogs come back with the clock: that showing is not theirs, and
    // their show handlers leave what the user had entered alone.
    bool DialogsComingBack = false;

    // Menu handlers.
    void About1Click();
    void ReadMe1Click();
    void Synchronize1Click();
    void Minimize1Click();
    void Silent1Click();
    void AlarmSet1Click();
    void Exit1Click();

    // The tick and the bells. Timer1 is armed for the start of the next second;
    // Timer1Due is its timeout, which ticks unless the wait was cut short or measured on
    // a clock that has since been set (then it arms the timer again). SystemClockSet
    // comes when the system clock has been set.
    void Timer1Timer();
    void BellAndAlarmCheck();
    void ArmTimer1();
    void Timer1Due();
    void SystemClockSet();

    // The alarm's ringing sequence.
    void AlarmCheck();
    void AlarmStep();
    void WakeDesktop();
    void SilenceAlarm();

    // The automatic synchronization has ended: no reply brings the next one sooner.
    void SyncDone(bool replied);

private:
    // Minimizing takes the open dialogs along; restoring brings them back.
    void CarryDialogsAway();
    void BringDialogsBack();
    QList<QPointer<QWidget>> CarriedDialogs;
    // Where there is no tray, the clock is iconified with a taskbar button instead.
    void Iconify();
    // While the clock is in the tray: the tray going away iconifies it.
    void CheckTrayStillThere();
    QTimer* TrayWatch = nullptr;

    // The bells of one full or half hour (ClockTick.cpp).
    void StrikeBells(int hour, int minute);
    // Brings the face to the new second while the bells play to their end.
    void KeepFaceRunning();

    // The window's own events go to its handlers; presses on the face and the hub stay
    // with them and never reach the window (ClockUnit.cpp).
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool leftPressOnWindow_ = false; // a left press reached the window itself: its release is a click
};

extern TClockForm* ClockForm;
