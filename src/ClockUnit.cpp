#include "ClockUnit.h"

#include "AnalogueClock.h"
#include "Options.h"
#include "common_unit.h"
#include "platform/HandlerGuard.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

TClockForm* ClockForm = nullptr;

namespace {
constexpr int WindowWidth = 246;
constexpr int WindowHeight = 225;
constexpr int TickInterval = 1000;
constexpr std::int32_t FirstSyncCounter = 28780; // the first check comes on the 21st tick
} // namespace

TClockForm::TClockForm(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("ClockForm"));
    setFixedSize(WindowWidth, WindowHeight);
    setPalette(QPalette(QColor(0x00, 0x00, 0x80)));
    setAutoFillBackground(true);

    Clock1 = new TAnalogueClock(this);
    Clock1->setGeometry(36, 39, 174, 146);
    Clock1->SetColor(0x00E6F7FF);
    Clock1->SetBevel(TAnalogueBevel::abNone);
    Clock1->SetHour(1);
    Clock1->SetMinute(2);
    Clock1->SetSecond(25);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true); // switched off while a tick runs, on again after it
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(TickInterval);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    PopupMenu1 = new QMenu(this);
    auto item = [this](const QString& caption, void (TClockForm::*handler)()) {
        QAction* action = PopupMenu1->addAction(caption);
        connect(action, &QAction::triggered, this, [this, handler] { platform::guarded([&] { (this->*handler)(); }); });
        return action;
    };
    About1 = item(QStringLiteral("About"), &TClockForm::About1Click);
    ReadMe1 = item(QStringLiteral("Help"), &TClockForm::ReadMe1Click);
    Synchronize1 = item(QStringLiteral("Synchronize"), &TClockForm::Synchronize1Click);
    Minimize1 = item(QStringLiteral("Minimize"), &TClockForm::Minimize1Click);
    Silent1 = item(QStringLiteral("Silent"), &TClockForm::Silent1Click);
    Silent1->setCheckable(true);
    AlarmSet1 = item(QStringLiteral("Alarm Set"), &TClockForm::AlarmSet1Click);
    AlarmSet1->setCheckable(true);
    Exit1 = item(QStringLiteral("Exit"), &TClockForm::Exit1Click);

    platform::guarded([this] { FormCreate(); });
    Timer1->start();
}

TClockForm::~TClockForm()
{
    if (ClockForm == this)
        ClockForm = nullptr;
}

void TClockForm::FormCreate()
{
    // 2. Top right of the primary screen.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    move(screen.width() - width() - 1, 1);

    // 3. The hands of the clock window's face; no markers, the dial picture has them.
    Clock1->MinuteHand()->Thickness = 3;
    Clock1->MinuteHand()->Colour = clBlack;
    Clock1->SecHand()->Colour = clRed;
    Clock1->HourHand()->Colour = clBlack;
    Clock1->HourHand()->Thickness = 5;
    Clock1->HourMarkers()->Size = 0;
    Clock1->HourMarkers()->PenWidth = 0;
    Clock1->SecHand()->BackLength = 15;

    // 6. Arm the synchronization counter before anything below can fail.
    SyncCounter = FirstSyncCounter;

    // 5. The stored alarm and position, each coordinate tested on its own.
    if (QFile::exists(OptionsFileName())) {
        OptionsRecord options;
        LoadOptions(options);
        ActiveAlarmTime = options.AlarmTime;
        AlarmSet1->setChecked(IsSet(options.AlarmOn));
        if (0 < options.WindowLeft && options.WindowLeft < screen.width() - 20)
            move(options.WindowLeft, y());
        if (0 < options.WindowTop && options.WindowTop < screen.height() - 20)
            move(x(), options.WindowTop);
    }
}

void TClockForm::FormShow() {}
void TClockForm::FormClick() {}
void TClockForm::FormMouseDown(Qt::MouseButton, int, int) {}
void TClockForm::FormMouseMove(int, int) {}
void TClockForm::FormMouseUp(Qt::MouseButton, int, int) {}
void TClockForm::FormKeyDown() {}
void TClockForm::PopupMenu1Popup() {}
void TClockForm::TrayIcon1Click() {}
void TClockForm::ReadMe1Click() {}
void TClockForm::Synchronize1Click() {}
void TClockForm::Minimize1Click() {}

void TClockForm::Silent1Click() {} // the action toggles its own check mark

void TClockForm::FormClose()
{
    OptionsRecord options;
    LoadOptions(options);
    options.WindowLeft = x();
    options.WindowTop = y();
    options.AlarmOn = AsFlag(AlarmSet1->isChecked());
    SaveOptions(options);
}

void TClockForm::Exit1Click()
{
    if (platform::guarded([this] { FormClose(); }))
        QCoreApplication::quit();
}
