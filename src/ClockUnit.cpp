#include "ClockUnit.h"

#include "AboutUnit.h"
#include "AlarmUnit.h"
#include "AnalogueClock.h"
#include "ClockCore.h"
#include "Image.h"
#include "Options.h"
#include "ShapedImage.h"
#include "TimeUnit.h"
#include "sound_unit.h"
#include "common_unit.h"
#include "platform/Activation.h"
#include "platform/DevicePixels.h"
#include "platform/HandlerGuard.h"
#include "platform/LocalTime.h"
#include "platform/Regions.h"
#include "platform/SessionEnd.h"
#include "platform/Shell.h"
#include "platform/SystemTray.h"
#include "platform/TaskbarButton.h"
#include "platform/WindowHints.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QBitmap>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <utility>

TClockForm* ClockForm = nullptr;

namespace {
constexpr int WindowWidth = 246;
constexpr int WindowHeight = 225;
constexpr QRect FaceGeometry(36, 39, 174, 146);
constexpr QRect HubGeometry(118, 106, 18, 16);
constexpr int CornerEllipse = 25;   // the rounded outline's corner ellipses, width and height
constexpr int EdgeMargin = 20;      // a stored position must leave this much of the screen
constexpr int TrayWatchInterval = 3000; // how soon a clock in a tray that went is iconified
const QString TrayHint = QStringLiteral("Brinlow - by Veskard");
const QString ProgramName = QStringLiteral("Brinlow");

// Pictures compiled into the program.
const QString ClockPicture = QStringLiteral(":/clock.png");
const QString HubPicture = QStringLiteral(":/hub.png");
const QString TrayPicture = QStringLiteral(":/trayicon.png");
const QString LargeTrayPicture = QStringLiteral(":/trayicon64.png"); // drawn, not scaled up, for large or HiDPI trays
const QString StoredOutline = QStringLiteral(":/Mask2.msk"); // the outline the window is built with

// A picture of the program's own, read as the PNG it is: guessing its format would load
// every image format plugin installed.
QImage ReadPicture(const QString& name)
{
    QImageReader reader(name, "PNG");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The clock's pictures are drawn at the ordinary scale and at twice it ("NAME@2x.png"):
// a screen at scale 2 or more gets the larger one, its pixels the screen's, rather than
// the smaller one enlarged.
constexpr int LargePictureScale = 2;
QImage ReadPicture(const QString& name, qreal screenScale)
{
    if (screenScale >= LargePictureScale) {
        QString large = name;
        large.insert(name.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
        QImage picture = ReadPicture(large);
        if (!picture.isNull()) {
            picture.setDevicePixelRatio(LargePictureScale);
            return picture;
        }
    }
    return ReadPicture(name);
}

// A picture drawn transparent: its bottom-left pixel's colour does not show.
QPixmap TransparentPicture(const QString& name, qreal screenScale)
{
    QPixmap picture = QPixmap::fromImage(ReadPicture(name, screenScale));
    if (!picture.isNull()) {
        const QImage image = picture.toImage();
        const QRgb transparent = image.pixel(0, image.height() - 1);
        picture.setMask(QBitmap::fromImage(image.createMaskFromColor(transparent, Qt::MaskInColor)));
    }
    return picture;
}

// What a screen reader is told the program's windows and the clock's parts are: the clock
// a window, each dialog a dialog, the face, the picture and the hub pictures (Qt would call
// each a filler, as they are plain widgets). The face is a picture whose name tells the
// time, as Qt's own role for a clock reaches the desktop's accessibility bus as "unknown".
// The clock window is active for a screen reader only while it has the keyboard itself:
// while its menu is open, the menu has it. Qt tells a screen reader of the window's
// activation again when its menu opens (the window's focus moves to the menu); told as
// active then, the clock would be announced over the menu's first item.
class ClockAccessible : public QAccessibleWidget {
public:
    explicit ClockAccessible(QWidget* clock) : QAccessibleWidget(clock, QAccessible::Window) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (s.active && widget()->windowHandle() != QGuiApplication::focusWindow())
            s.active = false;
        return s;
    }
};

QAccessibleInterface* ClockPartAccessible(const QString&, QObject* object)
{
    if (auto* clock = dynamic_cast<TClockForm*>(object))
        return new ClockAccessible(clock);
    if (auto* dialog = dynamic_cast<TDialog*>(object))
        return new QAccessibleWidget(dialog, QAccessible::Dialog);
    if (auto* selection = dynamic_cast<Tsounds*>(object))
        return new QAccessibleWidget(selection, QAccessible::Dialog);
    if (auto* face = dynamic_cast<TAnalogueClock*>(object))
        return new QAccessibleWidget(face, QAccessible::Graphic);
    if (auto* picture = dynamic_cast<TShapedImage*>(object))
        return new QAccessibleWidget(picture, QAccessible::Graphic);
    if (auto* hub = dynamic_cast<TImage*>(object))
        return new QAccessibleWidget(hub, QAccessible::Graphic);
    return nullptr;
}

// The hour and minute a date-time shows, as the clock's name and hint tell them; empty
// for a value that is no date-time. Worked out from the value itself: this runs every
// second, and a QDateTime in local time would look the zone up again each time.
QString HourAndMinute(platform::TDateTime time)
{
    platform::DateParts date;
    platform::TimeParts shown;
    if (!platform::DecodeDateTime(time, date, shown))
        return {};
    return QStringLiteral("%1:%2").arg(shown.hour, 2, 10, QLatin1Char('0')).arg(shown.minute, 2, 10, QLatin1Char('0'));
}

// A dialog of the clock is its transient: the window manager keeps it above the clock,
// which a click on the clock (the one that opens its menu) raises over every other
// window. A plain window is made a dialog for that (a tool window already is one), before
// its first showing, so that its window is made so.
void MakeTransientFor(QWidget* dialog, QWidget* clock)
{
    if ((dialog->windowFlags() & Qt::WindowType_Mask) == Qt::Window)
        dialog->setWindowFlags((dialog->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    dialog->winId(); // its window, to name the clock's as its parent
    if (dialog->windowHandle() && clock->windowHandle())
        dialog->windowHandle()->setTransientParent(clock->windowHandle());
}

} // namespace

TClockForm::TClockForm(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint)
{
    // The title a window list or a taskbar shows (the window has no title bar). Error boxes
    // bear the program's name too: the window's role, its form's name, tells the clock
    // apart for the session manager and for scripts.
    setWindowTitle(ProgramName);
    setWindowRole(QStringLiteral("ClockForm"));
    setFixedSize(WindowWidth, WindowHeight);
    setPalette(QPalette(QColor(0x00, 0x00, 0x80)));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    CreatePicture();
    CreateFace();
    CreateActions();
    CreateTrayIcon();
    NameForScreenReaders();
    Core = new TClockCore(this);
    ConnectCore();
    // Named with the time from the start: the window is shown, and a screen reader tells
    // it as it takes the focus, before the first tick.
    TellTimeShown(platform::Now());

    platform::guarded([this] { FormCreate(); });
    Core->Start();
}

// The picture fills the window and gives it the outline the window was built with.
void TClockForm::CreatePicture()
{
    ShapedImage1 = new TShapedImage(this);
    ShapedImage1->Setleft(0);
    ShapedImage1->Settop(0);
    ShapedImage1->Setwidth(WindowWidth);
    ShapedImage1->Setheight(WindowHeight);
    ShapedImage1->SetAlignClient(true);
    ShapedImage1->SetPicture(ReadPicture(ClockPicture, screen()->devicePixelRatio()));
    ShapedImage1->OnClick = [this] { platform::guarded([this] { FormClick(); }); };
    QFile outline(StoredOutline);
    if (outline.open(QIODevice::ReadOnly))
        ShapedImage1->ReadMask(outline);
    installEventFilter(this);
}

// The face on the picture, and the hub over the hands. Presses on them are theirs; only
// the context menu passes through to the window.
void TClockForm::CreateFace()
{
    Clock1 = new TAnalogueClock(this);
    Clock1->setGeometry(FaceGeometry);
    Clock1->SetColor(0x00E6F7FF);
    Clock1->SetBevel(TAnalogueBevel::abNone);
    Clock1->SetHour(1);
    Clock1->SetMinute(2);
    Clock1->SetSecond(25);
    Clock1->installEventFilter(this);

    Image1 = new TImage(this);
    Image1->setGeometry(HubGeometry);
    Image1->setPixmap(TransparentPicture(HubPicture, screen()->devicePixelRatio()));
    Image1->installEventFilter(this);
}

// A screen reader hears the clock by its name, which tells the time shown (see
// TellTimeShown), and its parts by what they are.
void TClockForm::NameForScreenReaders()
{
    static const bool roles = (QAccessible::installFactory(&ClockPartAccessible), true);
    (void)roles;
    setAccessibleName(ProgramName);
    setAccessibleDescription(QStringLiteral("Ship's clock. The Menu key or Shift+F10 opens its menu; "
                                            "any key silences a ringing alarm"));
    ShapedImage1->setAccessibleName(QStringLiteral("Ship's clock"));
    Clock1->setAccessibleName(QStringLiteral("Clock face"));
    Image1->setAccessibleName(QStringLiteral("Hub of the hands"));
    PopupMenu1->setAccessibleName(QStringLiteral("Brinlow menu"));
}

// The clock's name and its tray hint tell the hour and minute shown ("Brinlow, 07:15"),
// and while the alarm rings they say so ("Brinlow, 07:15, alarm ringing"): the ringing
// alarm brings the clock to the front, and a screen reader then tells its name. Changed
// only when the minute or the ringing does, so that a screen reader is told once a minute.
void TClockForm::TellTimeShown(platform::TDateTime time)
{
    // The minute is compared first, so the text is made once a minute, not every second.
    const std::int64_t minute = TClockCore::MinuteOf(time);
    const bool ringing = Core->Alarm->Ringing();
    if (minute == MinuteToldLast && ringing == RingingToldLast)
        return;
    const QString shown = HourAndMinute(time);
    if (shown.isEmpty())
        return;
    MinuteToldLast = minute;
    RingingToldLast = ringing;
    const QString told = shown + (ringing ? QStringLiteral(", alarm ringing") : QString());
    setAccessibleName(ProgramName + QStringLiteral(", ") + told);
    Clock1->setAccessibleName(QStringLiteral("Clock face, ") + shown);
    TrayIcon1->setToolTip(TrayHint + QStringLiteral(", ") + told);
}

// The window shows the duties' face and state, and does what the alarm asks of a window.
void TClockForm::ConnectCore()
{
    connect(Core, &TClockCore::faceChanged, Clock1, &TAnalogueClock::SetTime);
    connect(Core, &TClockCore::faceChanged, this, &TClockForm::TellTimeShown);
    connect(Core->Alarm, &TAlarmSequence::alarmOnChanged, AlarmSet1, &QAction::setChecked);
    connect(Core->Alarm, &TAlarmSequence::restoreAsked, this, [this] { platform::guarded([this] { TrayIcon1Click(); }); });
    connect(Core->Alarm, &TAlarmSequence::toFrontAsked, this, [this] {
        raise();
        activateWindow();
    });
}

// The one menu, for the clock and its tray icon.
void TClockForm::CreateActions()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->installEventFilter(this);
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { platform::guarded([this] { PopupMenu1Popup(); }); });
    About1 = MenuItem(QStringLiteral("About"), &TClockForm::About1Click);
    ReadMe1 = MenuItem(QStringLiteral("Help"), &TClockForm::ReadMe1Click);
    Synchronize1 = MenuItem(QStringLiteral("Synchronize"), &TClockForm::Synchronize1Click);
    Minimize1 = MenuItem(QStringLiteral("Minimize"), &TClockForm::Minimize1Click);
    Silent1 = MenuItem(QStringLiteral("Silent"), &TClockForm::Silent1Click);
    Silent1->setCheckable(true);
    AlarmSet1 = MenuItem(QStringLiteral("Alarm Set"), &TClockForm::AlarmSet1Click);
    AlarmSet1->setCheckable(true);
    Exit1 = MenuItem(QStringLiteral("Exit"), &TClockForm::Exit1Click);
}

QAction* TClockForm::MenuItem(const QString& caption, void (TClockForm::*handler)())
{
    QAction* action = PopupMenu1->addAction(caption);
    connect(action, &QAction::triggered, this, [this, action, handler] {
        // A check mark changes only where a handler changes it: undo Qt's own toggle.
        if (action->isCheckable())
            action->setChecked(!action->isChecked());
        platform::guarded([&] { (this->*handler)(); });
    });
    return action;
}

// The tray icon with the same menu. It goes into the tray once the clock has painted (see
// eventFilter): finding the desktop's tray takes a round trip to the session bus, which
// the clock's first paint need not wait for.
void TClockForm::CreateTrayIcon()
{
    QIcon trayIcon(QPixmap::fromImage(ReadPicture(TrayPicture)));
    trayIcon.addPixmap(QPixmap::fromImage(ReadPicture(LargeTrayPicture)));
    TrayIcon1 = new QSystemTrayIcon(trayIcon, this);
    TrayIcon1->setToolTip(TrayHint);
    TrayIcon1->setContextMenu(PopupMenu1);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            platform::guarded([this] { TrayIcon1Click(); });
    });
    TrayWatch = new QTimer(this);
    TrayWatch->setInterval(TrayWatchInterval);
    connect(TrayWatch, &QTimer::timeout, this, [this] { platform::guarded([this] { CheckTrayStillThere(); }); });
}

TClockForm::~TClockForm()
{
    if (ClockForm == this)
        ClockForm = nullptr;
}

void TClockForm::FormCreate()
{
    // The rounded outline replaces the one the window was built with.
    setMask(platform::RoundRectRegion(1, 1, width(), height(), CornerEllipse, CornerEllipse));

    // Top right of the primary monitor, wherever that monitor lies on the desktop, and
    // against its panels: in the part of it the desktop leaves to windows, which the
    // platform gives in the same logical pixels as the window at any scale.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect monitor = primary->availableGeometry();
    move(monitor.x() + monitor.width() - width() - 1, monitor.y() + 1);

    // The hands of the clock window's face; no markers, the dial picture has them.
    Clock1->MinuteHand()->Thickness = 3;
    Clock1->MinuteHand()->Colour = clBlack;
    Clock1->SecHand()->Colour = clRed;
    Clock1->HourHand()->Colour = clBlack;
    Clock1->HourHand()->Thickness = 5;
    Clock1->HourMarkers()->Size = 0;
    Clock1->HourMarkers()->PenWidth = 0;
    Clock1->SecHand()->BackLength = 15;

    // The clock's own outline, when the file beside the program gives one.
    ShapedImage1->LoadMaskFromFile(AppFolder() + QStringLiteral("clock.msk"));

    // The session's real end (not a logout asked for, which may yet be cancelled), watched
    // before the options are read: a clock whose options cannot be read still ends with
    // the session.
    platform::sessionEnd().watch([this] { SessionEnded(); });

    // The stored alarm and position, each coordinate tested and taken on its own
    // against the whole desktop, so a clock left on any monitor comes back there. The
    // position is stored in device pixels, the same spot at every scale: it is tested
    // in them and placed in the logical pixels of this run.
    if (QFile::exists(OptionsFileName())) {
        OptionsRecord options;
        LoadOptions(options);
        Core->Alarm->SetAlarm(options.AlarmTime);
        Core->Alarm->SetAlarmOn(IsSet(options.AlarmOn));
        const QList<platform::ScaledScreen> screens = platform::desktopScreens();
        const QRect desktop = platform::deviceDesktop(screens);
        const QPoint stored(options.WindowLeft, options.WindowTop);
        const QPoint place = platform::toLogicalPixels(stored, screens);
        if (desktop.x() < stored.x() && stored.x() < desktop.x() + desktop.width() - EdgeMargin)
            move(place.x(), y());
        if (desktop.y() < stored.y() && stored.y() < desktop.y() + desktop.height() - EdgeMargin)
            move(x(), place.y());
    }
}

void TClockForm::FormShow()
{
    // Shown minimized, the clock keeps its taskbar button: there is no tray to come back from.
    if (!isMinimized())
        platform::taskbarButton().hide(this);
}

void TClockForm::TrayIcon1Click()
{
    RestoreApplication();
    platform::taskbarButton().hide(this);
}

void TClockForm::RestoreApplication()
{
    if (isVisible() && !isMinimized())
        return;
    TrayWatch->stop();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized); // maps an iconified window again
    if (!isVisible())
        platform::mapNormallyNextTime(this);
    show();
    raise();
    activateWindow();
    platform::taskbarButton().hide(this);
    BringDialogsBack();
}

void TClockForm::ComeBack(const QByteArray& activationToken)
{
    RestoreApplication();
    raise();
    // Asked by another start, not by input of its own: a window manager that prevents
    // focus stealing would refuse the clock's own request.
    platform::bringToFront(this, activationToken);
}

// Iconified, by "Minimize" or by the window manager.
void TClockForm::FormMinimized()
{
    CarryDialogsAway();
    // Without a tray the taskbar is the only way back.
    if (!platform::systemTray().available())
        platform::taskbarButton().show(this);
}

// Un-minimized, by the program or by the desktop (its taskbar, the window manager).
void TClockForm::FormRestored()
{
    platform::taskbarButton().hide(this);
    BringDialogsBack();
}

void TClockForm::CarryDialogsAway()
{
    for (TDialog* dialog : {static_cast<TDialog*>(AboutForm), static_cast<TDialog*>(AlarmForm),
                            static_cast<TDialog*>(TimeForm)}) {
        if (dialog && dialog->isVisible()) {
            CarriedDialogs.append(dialog);
            dialog->PutAway();
        }
    }
}

void TClockForm::BringDialogsBack()
{
    const QList<QPointer<TDialog>> carried = std::exchange(CarriedDialogs, {});
    for (const QPointer<TDialog>& dialog : carried)
        if (dialog)
            dialog->ComeBack();
}

void TClockForm::Iconify()
{
    // The button first: some window managers will not iconify a window kept out of the taskbar.
    platform::taskbarButton().show(this);
    showMinimized();
}

void TClockForm::CheckTrayStillThere()
{
    if (isVisible()) {
        TrayWatch->stop();
        return;
    }
    if (!platform::systemTray().available()) {
        TrayWatch->stop();
        Iconify();
    }
}

void TClockForm::FormClick()
{
    PopupMenu1->exec(mapToGlobal(QPoint(0, 0)));
    Core->Alarm->SilenceAlarm();
}

void TClockForm::FormMouseDown(Qt::MouseButton button, int x, int y)
{
    if (button == Qt::LeftButton) {
        if (isVisible())
            grabMouse();
        Dragging = true;
        GrabX = x;
        GrabY = y;
    }
    Core->Alarm->SilenceAlarm();
}

void TClockForm::FormMouseMove(int x, int y)
{
    if (Dragging)
        move(this->x() + (x - GrabX), this->y() + (y - GrabY));
}

void TClockForm::FormMouseUp(Qt::MouseButton, int x, int y)
{
    if (!Dragging)
        return;
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    Dragging = false;
    move(this->x() + (x - GrabX), this->y() + (y - GrabY));
}

void TClockForm::FormKeyDown() { Core->Alarm->SilenceAlarm(); }

void TClockForm::PopupMenu1Popup() { Core->Alarm->SilenceAlarm(); }

// The dialogs are made on first use with what they edit, and then only shown again.
void TClockForm::About1Click()
{
    if (!AboutForm) {
        AboutForm = new TAboutForm(this); // freed with the clock window
        MakeTransientFor(AboutForm, this);
        AboutForm->SetHome(this);
    }
    ShowInFront(AboutForm);
}

void TClockForm::AlarmSet1Click()
{
    if (!AlarmForm) {
        AlarmForm = new TAlarmForm(Core);
        MakeTransientFor(AlarmForm, this);
        AlarmForm->SetHome(this);
    }
    ShowInFront(AlarmForm);
}

void TClockForm::Synchronize1Click()
{
    if (!TimeForm) {
        TimeForm = new TTimeForm(Core);
        MakeTransientFor(TimeForm, this);
        TimeForm->SetHome(this);
        // Lives until the program ends.
        connect(qApp, &QCoreApplication::aboutToQuit, [] {
            delete TimeForm;
            TimeForm = nullptr;
        });
    }
    ShowInFront(TimeForm);
}

void TClockForm::ShowInFront(QWidget* dialog)
{
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TClockForm::ReadMe1Click()
{
    platform::shell().open(AppFolder() + QStringLiteral("help/index.html"), QString());
}

// The clock goes into the tray, and only the tray icon stays; where there is no tray it is
// iconified with a taskbar button. Either way the open dialogs go with it.
void TClockForm::Minimize1Click()
{
    CarryDialogsAway();
    if (platform::systemTray().available()) {
        hide();
        TrayWatch->start();
    } else {
        Iconify();
    }
}

void TClockForm::Silent1Click()
{
    Core->SetSilent(!Core->Silent);
    Silent1->setChecked(Core->Silent);
}

void TClockForm::Exit1Click() { close(); }

// The session ends: what Exit stores is stored, and the program ends even where that
// fails (reported), as the session is going whatever the clock does.
void TClockForm::SessionEnded()
{
    platform::guarded([this] { FormClose(); });
    EndDuties();
    QCoreApplication::exit(0);
}

// The program goes: a ringing alarm ends as a silencing ends it, so the master level it
// raised is back before the next session or program finds it.
void TClockForm::EndDuties()
{
    platform::guarded([this] { Core->Alarm->EndOfRun(); });
}

void TClockForm::FormClose()
{
    OptionsRecord options;
    LoadOptions(options);
    // In device pixels, through the screen whose scale Qt places the window by.
    const QPoint place = platform::toDevicePixels(pos(), platform::scaledScreen(screen()));
    options.WindowLeft = place.x();
    options.WindowTop = place.y();
    options.AlarmOn = AsFlag(Core->Alarm->AlarmOn);
    SaveOptions(options);
}

// Each kind of event the window watches goes to a handler of its own, which says
// whether the event ends there.
bool TClockForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PopupMenu1)
        return MenuMouse(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return MousePressed(watched, static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        return MouseMoved(watched, static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        return MouseReleased(watched, static_cast<QMouseEvent*>(event));
    case QEvent::ContextMenu:
        return ContextMenuAsked(watched, static_cast<QContextMenuEvent*>(event));
    case QEvent::KeyPress:
        KeyPressed(watched, static_cast<QKeyEvent*>(event));
        return false;
    case QEvent::Paint:
        Painted(watched);
        return false;
    case QEvent::Show:
        Shown(watched);
        return false;
    case QEvent::WindowStateChange:
        StateChanged(watched, static_cast<QWindowStateChangeEvent*>(event));
        return false;
    case QEvent::Close:
        return CloseAsked(watched, event);
    default:
        return false;
    }
}

// Presses, moves and releases on the face and the hub end there; the window's own are its
// handlers'.
bool TClockForm::MousePressed(QObject* watched, const QMouseEvent* mouse)
{
    if (watched != this)
        return true;
    const QPoint at = mouse->position().toPoint();
    leftPressOnWindow_ = mouse->button() == Qt::LeftButton;
    platform::guarded([&] { FormMouseDown(mouse->button(), at.x(), at.y()); });
    return true;
}

bool TClockForm::MouseMoved(QObject* watched, const QMouseEvent* mouse)
{
    if (watched != this)
        return true;
    const QPoint at = mouse->position().toPoint();
    platform::guarded([&] { FormMouseMove(at.x(), at.y()); });
    return true;
}

bool TClockForm::MouseReleased(QObject* watched, const QMouseEvent* mouse)
{
    if (watched != this)
        return true;
    const QPoint at = mouse->position().toPoint();
    platform::guarded([&] { FormMouseUp(mouse->button(), at.x(), at.y()); });
    // A left press and release on the window is a click.
    if (mouse->button() == Qt::LeftButton && leftPressOnWindow_ && rect().contains(at))
        platform::guarded([this] { FormClick(); });
    if (mouse->button() == Qt::LeftButton)
        leftPressOnWindow_ = false;
    return true;
}

bool TClockForm::ContextMenuAsked(QObject* watched, const QContextMenuEvent* menu)
{
    if (watched != this)
        return false; // passes on to the window
    if (menu->reason() == QContextMenuEvent::Keyboard) {
        platform::guarded([this] { MenuKeyPressed(); });
        return true;
    }
    // The menu opens on the right press, under the pointer; the release of that press
    // comes to the menu and must not choose the item that happens to lie there.
    if (menu->reason() == QContextMenuEvent::Mouse)
        menuOpeningPress_ = menu->globalPos();
    PopupMenu1->popup(menu->globalPos());
    return true;
}

bool TClockForm::MenuMouse(QEvent* event)
{
    if (!menuOpeningPress_)
        return false;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Hide) {
        menuOpeningPress_.reset(); // a new click in the menu, or the menu gone
        return false;
    }
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pressedAt = *menuOpeningPress_;
    menuOpeningPress_.reset();
    // Dragged to an item and let go there, the item is chosen, as in any menu.
    return mouse->button() == Qt::RightButton &&
           (mouse->globalPosition().toPoint() - pressedAt).manhattanLength() < QApplication::startDragDistance();
}

void TClockForm::KeyPressed(QObject* watched, const QKeyEvent* key)
{
    if (watched != this)
        return;
    platform::guarded([this] { FormKeyDown(); });
    // The keyboard's way to a context menu: the Menu key, or Shift+F10.
    if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier))
        platform::guarded([this] { MenuKeyPressed(); });
}

// The menu asked for from the keyboard opens at the clock's top left corner, as a click
// opens it, with its first item chosen so that a screen reader tells it and the arrows
// move on from there.
void TClockForm::MenuKeyPressed()
{
    if (PopupMenu1->isVisible())
        return;
    PopupMenu1->popup(mapToGlobal(QPoint(0, 0)));
    PopupMenu1->setActiveAction(PopupMenu1->actions().value(0));
}

void TClockForm::Painted(QObject* watched)
{
    // The face paints in the first frame; the window itself does not, as the picture
    // covers it whole. The tray icon follows once the clock has painted.
    if ((watched == this || watched == Clock1) && !TrayIcon1->isVisible())
        QTimer::singleShot(0, TrayIcon1, &QSystemTrayIcon::show);
}

void TClockForm::Shown(QObject* watched)
{
    if (watched == this)
        platform::guarded([this] { FormShow(); });
}

void TClockForm::StateChanged(QObject* watched, const QWindowStateChangeEvent* change)
{
    if (watched != this)
        return;
    const bool was = change->oldState() & Qt::WindowMinimized;
    if (!was && isMinimized())
        platform::guarded([this] { FormMinimized(); });
    else if (was && !isMinimized())
        platform::guarded([this] { FormRestored(); });
}

bool TClockForm::CloseAsked(QObject* watched, QEvent* close)
{
    if (watched != this)
        return false;
    // A close that cannot store the settings does not take place.
    // The loop ends with exit(), not quit(): quit() sends the Quit event that the desktop's
    // session end takes for the session manager's end (platform/SessionEnd.cpp).
    if (platform::guarded([this] { FormClose(); })) {
        close->accept();
        EndDuties();
        QCoreApplication::exit(0);
    } else {
        close->ignore();
    }
    return true;
}
