#include "TimeUnit.h"

#include "ClockCore.h"
#include "Options.h"
#include "TimeSync.h"
#include "common_unit.h"
#include "platform/DateTimeSettings.h"
#include "platform/HandlerGuard.h"
#include "platform/Regions.h"
#include "platform/Shell.h"
#include "platform/TaskbarButton.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <qdrawutil.h>

TTimeForm* TimeForm = nullptr;

namespace {
constexpr int ClientWidth = 192;
constexpr int ClientHeight = 196;
constexpr int CornerEllipse = 15; // width and height of the rounded corners
const QColor Green(0x00, 0x80, 0x00);
constexpr int FontPixelHeight = 11; // 8 point

// A control grows to the right, never shrinks, where its caption needs more room in the
// installed fonts than the dialog's layout gives it; where that would take it past the
// client area's right edge, it moves left by as much, so the whole caption shows.
void fitCaption(QWidget* control)
{
    const int width = std::max(control->width(), control->sizeHint().width());
    const int overflow = control->x() + width - ClientWidth;
    control->setGeometry(overflow > 0 ? std::max(0, control->x() - overflow) : control->x(), control->y(), width,
                         control->height());
}
} // namespace

TTimeForm::TTimeForm(TClockCore* core, QWidget* parent)
    : TDialog(parent, Qt::Tool | Qt::FramelessWindowHint), Core(core)
{
    setWindowTitle(QStringLiteral("Time Synchronization"));
    platform::keepOutOfTaskbar(this);
    setFixedSize(ClientWidth + 2 * FrameWidth, CaptionHeight + ClientHeight + 2 * FrameWidth);
    setFont(FontOf(QStringLiteral("MS Sans Serif"), FontPixelHeight));

    // Only the client area's ground is green; buttons, the check box and the text keep
    // the desktop's own colours.
    ClientArea = new QWidget(this);
    ClientArea->setGeometry(FrameWidth, FrameWidth + CaptionHeight, ClientWidth, ClientHeight);
    QPalette ground = ClientArea->palette();
    ground.setColor(QPalette::Window, Green);
    ClientArea->setPalette(ground);
    ClientArea->setAutoFillBackground(true);

    TimePanelBtn = Button(QStringLiteral("Time Control Panel"), 29, 71, 133, 25, &TTimeForm::TimePanelBtnClick);
    TimePanelBtn->hide();
    SyncNowBtn = Button(QStringLiteral("Set PC Time Now"), 29, 31, 133, 25, &TTimeForm::SyncNowBtnClick);

    AutoSync = new QCheckBox(QStringLiteral("Automatically Synchronize"), ClientArea);
    AutoSync->setGeometry(22, 124, 152, 17);
    AutoSync->setChecked(true);
    // The box's caption has a font of its own: the same face, in white.
    AutoSync->setFont(FontOf(QStringLiteral("MS Sans Serif"), FontPixelHeight));
    QPalette white = AutoSync->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    AutoSync->setPalette(white);
    fitCaption(AutoSync);

    CloseBtn = Button(QStringLiteral("Close"), 75, 161, 51, 23, &TTimeForm::CloseBtnClick);

    setTabOrder(TimePanelBtn, SyncNowBtn);
    setTabOrder(SyncNowBtn, AutoSync);
    setTabOrder(AutoSync, CloseBtn);
    // "Close" stores the box and hides the dialog: Enter presses it where the focus is on
    // no button, and so does Escape.
    SetDialogButtons(CloseBtn, CloseBtn);

    // Descriptions where a caption does not say what the control does.
    ClientArea->setAccessibleName(windowTitle());
    SyncNowBtn->setAccessibleDescription(QStringLiteral("Set this computer's clock from a time server now"));
    TimePanelBtn->setAccessibleDescription(QStringLiteral("Open the desktop's date and time settings"));
    AutoSync->setAccessibleDescription(QStringLiteral("Set the clock from a time server about every eight hours; "
                                                      "stored by Close"));
    CloseBtn->setAccessibleDescription(QStringLiteral("Store the setting and close; with the box ticked, "
                                                      "synchronize once"));

    // Centred on the screen where it first appears; later shows leave it where it was put.
    move(QGuiApplication::primaryScreen()->geometry().center() - rect().center());

    platform::guarded([this] { FormCreate(); });
}

QPushButton* TTimeForm::Button(const QString& caption, int left, int top, int width, int height,
                               void (TTimeForm::*handler)())
{
    auto* button = new QPushButton(caption, ClientArea);
    button->setGeometry(left, top, width, height);
    fitCaption(button);
    connect(button, &QPushButton::clicked, this, [this, handler] { platform::guarded([&] { (this->*handler)(); }); });
    return button;
}

QRect TTimeForm::CaptionRect() const { return {FrameWidth, FrameWidth, ClientWidth, CaptionHeight}; }

void TTimeForm::showEvent(QShowEvent* event)
{
    if (NewShowing(event))
        platform::guarded([this] { FormShow(); });
    QWidget::showEvent(event);
}

void TTimeForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The raised frame of a fixed window, in the desktop's colours.
    qDrawWinPanel(&painter, rect(), palette(), false, &palette().brush(QPalette::Window));
    // The title bar: the selection colours while the dialog is active, greys when not.
    const QPalette& colours = palette();
    if (isActiveWindow()) {
        painter.fillRect(CaptionRect(), colours.color(QPalette::Active, QPalette::Highlight));
        painter.setPen(colours.color(QPalette::Active, QPalette::HighlightedText));
    } else {
        painter.fillRect(CaptionRect(), colours.color(QPalette::Inactive, QPalette::Dark));
        painter.setPen(colours.color(QPalette::Inactive, QPalette::Window));
    }
    QFont title = font();
    title.setBold(true);
    painter.setFont(title);
    const QRect text = CaptionRect().adjusted(3, 0, -3, 0);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(windowTitle(), Qt::ElideRight, text.width()));
}

void TTimeForm::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        update(CaptionRect());
    QWidget::changeEvent(event);
}

// The title bar moves the window: it follows the pointer while the left button is down.
void TTimeForm::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && CaptionRect().contains(event->position().toPoint())) {
        moving_ = true;
        grab_ = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void TTimeForm::mouseMoveEvent(QMouseEvent* event)
{
    if (moving_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - grab_);
    QWidget::mouseMoveEvent(event);
}

void TTimeForm::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        moving_ = false;
    QWidget::mouseReleaseEvent(event);
}

void TTimeForm::FormCreate()
{
    // Rounded corners on the whole window, title bar and frame included, from (1, 1) to
    // its far corner.
    setMask(platform::RoundRectRegion(1, 1, width(), height(), CornerEllipse, CornerEllipse));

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

void TTimeForm::SyncNowBtnClick() { Core->SyncClock(SyncRequest::ByUser); }

void TTimeForm::CloseBtnClick()
{
    OptionsRecord options;
    LoadOptions(options);
    const bool automatic = AutoSync->isChecked();
    options.AutoSyncOn = AsFlag(automatic);
    SaveOptions(options);
    hide();
    // Synchronizes as the tick's automatic check does, quietly: no password dialog, no
    // word where the system keeps its own time or refuses. Its outcome is not looked at,
    // so the cadence of the automatic checks goes on as it was.
    if (automatic)
        Core->SyncClock(SyncRequest::Automatic);
}

void TTimeForm::TimePanelBtnClick()
{
    const platform::SettingsProgram settings = platform::DateTimeSettingsProgram();
    if (!settings.program.isEmpty())
        platform::shell().open(settings.program, settings.arguments.join(QLatin1Char(' ')));
}
