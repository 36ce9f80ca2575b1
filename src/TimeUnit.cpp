#include "TimeUnit.h"

#include "ClockUnit.h"
#include "Options.h"
#include "platform/DateTimeSettings.h"
#include "platform/HandlerGuard.h"
#include "platform/Regions.h"
#include "platform/Shell.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

TTimeForm* TimeForm = nullptr;

namespace {
constexpr int ClientWidth = 192;
constexpr int ClientHeight = 196;
constexpr int CornerEllipse = 15; // width and height of the rounded corners
const QColor Green(0x00, 0x80, 0x00);
constexpr int FontPixelHeight = 11;
} // namespace

TTimeForm::TTimeForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Time Synchronization"));
    setFixedSize(ClientWidth, ClientHeight);
    setPalette(QPalette(Green));
    setAutoFillBackground(true);
    QFont small = font();
    small.setPixelSize(FontPixelHeight);
    setFont(small);

    TimePanelBtn = Button(QStringLiteral("Time Control Panel"), 29, 71, 133, 25, &TTimeForm::TimePanelBtnClick);
    TimePanelBtn->hide();
    SyncNowBtn = Button(QStringLiteral("Set PC Time Now"), 29, 31, 133, 25, &TTimeForm::SyncNowBtnClick);

    AutoSync = new QCheckBox(QStringLiteral("Automatically Synchronize"), this);
    AutoSync->setGeometry(22, 124, 152, 17);
    AutoSync->setChecked(true);
    QPalette white = AutoSync->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    AutoSync->setPalette(white);

    CloseBtn = Button(QStringLiteral("Close"), 75, 161, 51, 23, &TTimeForm::CloseBtnClick);

    setTabOrder(TimePanelBtn, SyncNowBtn);
    setTabOrder(SyncNowBtn, AutoSync);
    setTabOrder(AutoSync, CloseBtn);

    // Centred on the screen where it first appears; later shows leave it where it was put.
    move(QGuiApplication::primaryScreen()->geometry().center() - rect().center());

    platform::guarded([this] { FormCreate(); });
}

QPushButton* TTimeForm::Button(const QString& caption, int left, int top, int width, int height,
                               void (TTimeForm::*handler)())
{
    auto* button = new QPushButton(caption, this);
    button->setGeometry(left, top, width, height);
    connect(button, &QPushButton::clicked, this, [this, handler] { platform::guarded([&] { (this->*handler)(); }); });
    return button;
}

void TTimeForm::showEvent(QShowEvent* event)
{
    // Only the dialog's own change from hidden to shown, not the desktop restoring it.
    if (!event->spontaneous())
        platform::guarded([this] { FormShow(); });
    QWidget::showEvent(event);
}

void TTimeForm::FormCreate()
{
    // Rounded corners. The desktop draws the title bar outside this widget, so the
    // outline covers the whole client area.
    setMask(platform::RoundRectRegion(0, 0, width(), height(), CornerEllipse, CornerEllipse));

    // The settings button only where the desktop has a date and time settings program;
    // looked for once per run.
    TimePanelBtn->setVisible(!platform::DateTimeSettingsProgram().program.isEmpty());
}

void TTimeForm::FormShow()
{
    OptionsRecord options;
    LoadOptions(options);
    AutoSync->setChecked(IsSet(options.AutoSyncOn));
}

void TTimeForm::SyncNowBtnClick() { ClockForm->SyncClock(); }

void TTimeForm::CloseBtnClick()
{
    OptionsRecord options;
    LoadOptions(options);
    const bool automatic = AutoSync->isChecked();
    options.AutoSyncOn = AsFlag(automatic);
    SaveOptions(options);
    hide();
    if (automatic)
        ClockForm->SyncClock();
}

void TTimeForm::TimePanelBtnClick()
{
    const platform::SettingsProgram settings = platform::DateTimeSettingsProgram();
    if (!settings.program.isEmpty())
        platform::shell().open(settings.program, settings.arguments.join(QLatin1Char(' ')));
}

void TClockForm::Synchronize1Click()
{
    if (!TimeForm) {
        // Lives until the program ends.
        TimeForm = new TTimeForm;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            delete TimeForm;
            TimeForm = nullptr;
        });
    }
    TimeForm->show();
    TimeForm->raise();
    TimeForm->activateWindow();
}
