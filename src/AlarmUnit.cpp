#include <QAccessible>
#include "AlarmUnit.h"

#include "ClockCore.h"
#include "Options.h"
#include "common_unit.h"
#include "platform/HandlerGuard.h"
#include "platform/Regions.h"
#include "platform/TaskbarButton.h"
#include "SoundPlayer.h"
#include "sound_unit.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

TAlarmForm* AlarmForm = nullptr;

namespace {

const QString AlarmOnCaption = QStringLiteral("Alarm is ON - Click to turn Off");
const QString AlarmOffCaption = QStringLiteral("Alarm is OFF - Click to turn On");
const QDateTime PickerStartValue(QDate(2000, 3, 3), QTime(0, 0));
constexpr int GlyphSize = 16;
constexpr int IconGap = 4; // between a button's icon and its caption, as Qt's styles draw them
constexpr int FrameInset = 3; // the least room between the alarm frame and a button inside it
constexpr int DialogMargin = 6; // the least room between the dialog's edge and the alarm frame

// An alarm clock, 16 x 16: a round face with two bells on top; ringing, it has strokes
// beside the bells; silent, it is crossed out.
QPixmap AlarmClockGlyph(bool ringing, bool greyed)
{
    QPixmap glyph(GlyphSize, GlyphSize);
    glyph.fill(Qt::transparent);
    QPainter p(&glyph);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = greyed ? QColor(128, 128, 128) : (ringing ? QColor(200, 30, 30) : QColor(70, 70, 90));
    const QColor face = greyed ? QColor(220, 220, 220) : QColor(255, 250, 235);
    const QColor ink = greyed ? QColor(150, 150, 150) : Qt::black;
    p.setPen(QPen(body, 1.2));
    p.setBrush(body);
    p.drawEllipse(QRectF(2.0, 1.0, 4.0, 4.0)); // bells
    p.drawEllipse(QRectF(10.0, 1.0, 4.0, 4.0));
    p.drawLine(QPointF(4.5, 14.5), QPointF(3.0, 15.5)); // feet
    p.drawLine(QPointF(11.5, 14.5), QPointF(13.0, 15.5));
    p.setBrush(face);
    p.drawEllipse(QRectF(3.0, 3.5, 10.0, 10.0));
    p.setPen(QPen(ink, 1.0));
    p.drawLine(QPointF(8.0, 8.5), QPointF(8.0, 5.5)); // hands
    p.drawLine(QPointF(8.0, 8.5), QPointF(10.5, 8.5));
    if (ringing) {
        p.setPen(QPen(greyed ? ink : QColor(230, 120, 0), 1.0));
        p.drawLine(QPointF(0.5, 4.0), QPointF(0.5, 7.0));
        p.drawLine(QPointF(15.5, 4.0), QPointF(15.5, 7.0));
        p.drawLine(QPointF(1.0, 0.5), QPointF(2.5, 0.0));
        p.drawLine(QPointF(15.0, 0.5), QPointF(13.5, 0.0));
    } else {
        p.setPen(QPen(greyed ? ink : QColor(40, 40, 40), 1.5));
        p.drawLine(QPointF(1.0, 15.0), QPointF(15.0, 1.0));
    }
    return glyph;
}

// A glyph pair as the button takes it: the normal glyph beside its greyed form.
QPixmap GlyphPair(bool ringing)
{
    QPixmap pair(2 * GlyphSize, GlyphSize);
    pair.fill(Qt::transparent);
    QPainter p(&pair);
    p.drawPixmap(0, 0, AlarmClockGlyph(ringing, false));
    p.drawPixmap(GlyphSize, 0, AlarmClockGlyph(ringing, true));
    return pair;
}

QIcon IconOfPair(const QPixmap& pair)
{
    QIcon icon;
    icon.addPixmap(pair.copy(0, 0, GlyphSize, GlyphSize), QIcon::Normal);
    icon.addPixmap(pair.copy(GlyphSize, 0, GlyphSize, GlyphSize), QIcon::Disabled);
    return icon;
}

template <class Control>
Control* Place(Control* control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
    return control;
}

// A button grows to the right, never shrinks, until every caption it shows fits in the
// installed fonts, which are often wider than the ones the layout was drawn for: the
// caption and its icon with the style's margin and frame on each side (Qt's own size hint
// leaves a caption in so small a button all but touching its edges). Where that would take
// it past `rightLimit`, it moves left by as much. Returns how far its right edge moved.
int FitCaptions(QPushButton* button, const QStringList& captions, int rightLimit)
{
    const QStyle* style = button->style();
    const int sides = 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                           style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + IconGap;
    const QString shown = button->text();
    int width = button->width();
    for (const QString& caption : captions) {
        button->setText(caption);
        width = std::max({width, button->sizeHint().width(),
                          button->fontMetrics().horizontalAdvance(caption) + icon + sides});
    }
    button->setText(shown);
    const int right = button->geometry().right();
    const int overflow = button->x() + width - 1 - rightLimit;
    button->setGeometry(overflow > 0 ? std::max(0, button->x() - overflow) : button->x(), button->y(), width,
                        button->height());
    return button->geometry().right() - right;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The alarm button

TAlarmButton::TAlarmButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setCheckable(true);
}

// The click's handler sets the state, from the alarm's own.
void TAlarmButton::nextCheckState() {}

// Drawn as the glyph button it is, raised in either state: the glyph and the caption say
// which.
void TAlarmButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (!isDown())
        option.state = (option.state & ~QStyle::State_On & ~QStyle::State_Sunken) | QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButton, option);
}

// ---------------------------------------------------------------------------------------
// The time field

namespace {

bool IsTimeSeparator(QChar c) { return c == QLatin1Char(':') || c == QLatin1Char('.') || c == QLatin1Char(' '); }

enum class Reading { Time, Overflow, Refused };

bool AllDigits(const QString& keys)
{
    return std::all_of(keys.begin(), keys.end(), [](QChar c) { return c.isDigit(); });
}

// A time typed from the hour on, in the forms people type: "7:15" and "07:15" (an hour of
// one or two digits, a separator, the minutes), "0715" (four digits), "715" (three: the
// hour's one digit and the minutes). "24:00" is midnight. Whatever has been typed so far
// shows as far as it goes ("07" the hour, "7:1" the minute 01), and a key after which no
// time can follow ("24" then "0" then "0", "99", "7:6" then "0") is refused.
Reading ReadFromHour(QTime start, const QString& keys, TTimeField::Typed& result)
{
    const int separator = int(std::find_if(keys.begin(), keys.end(), IsTimeSeparator) - keys.begin());
    if (separator < keys.size()) {
        const QString hourKeys = keys.left(separator);
        const QString minuteKeys = keys.mid(separator + 1);
        if (hourKeys.isEmpty() || hourKeys.size() > 2 || !AllDigits(hourKeys))
            return Reading::Refused;
        if (!AllDigits(minuteKeys))
            return minuteKeys.size() > 2 ? Reading::Overflow : Reading::Refused;
        if (minuteKeys.size() > 2)
            return Reading::Overflow;
        int hour = hourKeys.toInt();
        if (hour == 24) { // midnight, as "24:00" and nothing else
            if (!QStringLiteral("00").startsWith(minuteKeys))
                return Reading::Refused;
            hour = 0;
        }
        if (hour > 23 || (minuteKeys.size() == 2 && minuteKeys.toInt() > 59))
            return Reading::Refused;
        const int minute = minuteKeys.isEmpty() && hourKeys != QLatin1String("24") ? start.minute() : minuteKeys.toInt();
        result = {QTime(hour, minute), QDateTimeEdit::MinuteSection, minuteKeys.size() == 2};
        return Reading::Time;
    }
    auto digit = [&keys](int i) { return keys[i].digitValue(); };
    switch (keys.size()) {
    case 1: // the hour; one of 3 to 9 can have no second digit
        result = {QTime(digit(0), start.minute()),
                  digit(0) > 2 ? QDateTimeEdit::MinuteSection : QDateTimeEdit::HourSection, false};
        return Reading::Time;
    case 2: // a two-digit hour, else the hour's one digit and the minutes' first
        if (keys.toInt() <= 23) {
            result = {QTime(keys.toInt(), start.minute()), QDateTimeEdit::MinuteSection, false};
            return Reading::Time;
        }
        if (digit(1) > 5)
            return Reading::Refused;
        result = {QTime(digit(0), digit(1)), QDateTimeEdit::MinuteSection, false};
        return Reading::Time;
    case 3: // "715"; else the first three keys of "0715"
        if (digit(1) <= 5) {
            result = {QTime(digit(0), keys.mid(1).toInt()), QDateTimeEdit::MinuteSection, false};
            return Reading::Time;
        }
        if (keys.left(2).toInt() <= 23) {
            result = {QTime(keys.left(2).toInt(), digit(2)), QDateTimeEdit::MinuteSection, false};
            return Reading::Time;
        }
        return Reading::Refused;
    case 4:
        if (keys.left(2).toInt() > 23 || keys.mid(2).toInt() > 59)
            return Reading::Refused;
        result = {QTime(keys.left(2).toInt(), keys.mid(2).toInt()), QDateTimeEdit::MinuteSection, true};
        return Reading::Time;
    default:
        return Reading::Overflow;
    }
}

// Typed over the minutes: one digit shows as the minute, two make it. Separators before
// the first digit are passed over; a key after the two digits overflows, and so does a
// separator after a digit ("1:" begun in the minutes is the hour of a whole time). Two
// digits past 59 ("60") are refused.
Reading ReadFromMinute(QTime start, const QString& keys, TTimeField::Typed& result)
{
    QString digits;
    for (const QChar c : keys) {
        if (IsTimeSeparator(c)) {
            if (!digits.isEmpty())
                return Reading::Overflow;
            continue;
        }
        if (digits.size() == 2)
            return Reading::Overflow;
        digits += c;
    }
    if (digits.toInt() > 59)
        return Reading::Refused;
    const int minute = digits.isEmpty() ? start.minute() : digits.toInt();
    result = {QTime(start.hour(), minute), QDateTimeEdit::MinuteSection, digits.size() == 2};
    return Reading::Time;
}

} // namespace

std::optional<TTimeField::Typed> TTimeField::TypedTime(QTime start, Section begunIn, const QString& keys)
{
    Typed result;
    if (begunIn != MinuteSection)
        return ReadFromHour(start, keys, result) == Reading::Time ? std::optional(result) : std::nullopt;
    switch (ReadFromMinute(start, keys, result)) {
    case Reading::Time:
        return result;
    case Reading::Refused:
        return std::nullopt;
    case Reading::Overflow:
        break;
    }
    // More than the minutes take: the keys were a whole time ("0830" typed over the
    // minutes), read from the hour on.
    if (ReadFromHour(start, keys, result) == Reading::Time)
        return result;
    return std::nullopt;
}

TTimeField::TTimeField(const QDateTime& value, QWidget* parent) : QDateTimeEdit(value, parent)
{
    lineEdit()->installEventFilter(this);
    // A time set from outside (the stored alarm loaded) begins a new entry.
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!typing_)
            typed_.clear();
    });
}

void TTimeField::BeginEntry() { typed_.clear(); }

QDateTimeEdit::Section TTimeField::SectionAtPosition(int position) const
{
    const int separator = text().indexOf(QLatin1Char(':'));
    return separator < 0 || position <= separator ? HourSection : MinuteSection;
}

void TTimeField::Type(QChar key)
{
    if (typed_.isEmpty()) {
        entryStart_ = time();
        entrySection_ = currentSection() == MinuteSection ? MinuteSection : HourSection;
    }
    QString entry = typed_ + key;
    std::optional<Typed> typed = TypedTime(entryStart_, entrySection_, entry);
    if (!typed && !typed_.isEmpty() && !IsTimeSeparator(key)) {
        // A digit after a whole time begins the next one, from the hour.
        const std::optional<Typed> before = TypedTime(entryStart_, entrySection_, typed_);
        if (before && before->whole) {
            entryStart_ = time();
            entrySection_ = HourSection;
            entry = key;
            typed = TypedTime(entryStart_, entrySection_, entry);
        }
    }
    if (!typed) {
        // The key makes no time: the field shows again what it showed before this typing,
        // and the next key begins a new one from there, as after a click.
        Show({entryStart_, entrySection_, false});
        typed_.clear();
        return;
    }
    typed_ = entry;
    Show(*typed);
}

void TTimeField::Show(const Typed& typed)
{
    const int before = MinuteOfDay();
    typing_ = true;
    setTime(typed.time);
    typing_ = false;
    setSelectedSection(typed.next);
    // Qt tells a screen reader of a new value only when the arrows step it: a typed time
    // is told here, so that it is heard as each arrow is.
    if (MinuteOfDay() != before) {
        QAccessibleValueChangeEvent changed(this, MinuteOfDay());
        QAccessible::updateAccessibility(&changed);
    }
}

namespace {

// Keys that only change what the next key means (Shift around a colon, AltGr): they are
// no part of a time and begin no new one.
bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

} // namespace

void TTimeField::keyPressEvent(QKeyEvent* event)
{
    if (IsModifierKey(event->key())) {
        event->ignore();
        return;
    }
    const QString text = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!command && text.size() == 1 && (text.front().isDigit() || IsTimeSeparator(text.front()))) {
        // Digits of any script count as the digits they are.
        const QChar key = text.front();
        Type(key.isDigit() ? QChar(u'0' + key.digitValue()) : key);
        event->accept();
        return;
    }
    if (!command && event->key() == Qt::Key_Backspace && !typed_.isEmpty()) {
        // Takes back the last key of the entry.
        typed_.chop(1);
        const std::optional<Typed> typed = TypedTime(entryStart_, entrySection_, typed_);
        Show(typed ? *typed : Typed{entryStart_, entrySection_, false});
        event->accept();
        return;
    }
    if (!command && !text.isEmpty() && text.front().isPrint()) {
        event->accept(); // no letters in a time
        return;
    }
    BeginEntry(); // the arrows, Home, End, ... move or step a part
    QDateTimeEdit::keyPressEvent(event);
}

void TTimeField::stepBy(int steps)
{
    BeginEntry();
    QDateTimeEdit::stepBy(steps);
}

void TTimeField::focusInEvent(QFocusEvent* event)
{
    BeginEntry();
    QDateTimeEdit::focusInEvent(event);
}

bool TTimeField::focusNextPrevChild(bool next)
{
    BeginEntry(); // Tab from the hour to the minutes
    return QDateTimeEdit::focusNextPrevChild(next);
}

// A click (or a double click) selects the part under the pointer, as a whole, so that
// typing overwrites it; a drag selects nothing else.
bool TTimeField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != lineEdit())
        return QDateTimeEdit::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (!hasFocus())
            setFocus(Qt::MouseFocusReason);
        BeginEntry();
        setSelectedSection(SectionAtPosition(lineEdit()->cursorPositionAt(mouse->position().toPoint())));
        return true;
    }
    case QEvent::MouseMove:
        return static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton;
    case QEvent::MouseButtonRelease:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// The dialog

TAlarmForm::TAlarmForm(TClockCore* core, QWidget* parent)
    : TDialog(parent, Qt::Window | Qt::FramelessWindowHint), Core(core)
{
    setWindowTitle(QStringLiteral("Alarm Set"));
    platform::keepOutOfTaskbar(this);
    setFixedSize(239, 231);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0, 225, 225));
    setPalette(colours);
    setAutoFillBackground(true);
    setFont(FontOf(QStringLiteral("MS Sans Serif"), 11));

    CreateControls();
    FitCaptionsToFonts();
    ConnectHandlers();
    OrderTabs();
    NameForScreenReaders();
    // "Close" is the dialog's one way out, and what stores its settings: Enter presses it
    // where the focus is on no button, and so does Escape.
    SetDialogButtons(CloseBtn, CloseBtn);

    // Centred on the primary monitor when it first appears; later showings leave it where
    // the user put it.
    move(QGuiApplication::primaryScreen()->geometry().center() - rect().center());

    platform::guarded([this] { FormCreate(); });
}

// The controls at the places the dialog was drawn with.
void TAlarmForm::CreateControls()
{
    Bevel3 = Place(new QFrame(this), 20, 26, 199, 165);
    Bevel3->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Label8 = new QLabel(QStringLiteral("Alarm"), this);
    Label8->move(28, 20);
    Label8->setAutoFillBackground(true); // sits on the frame's top edge, like a caption

    Image1 = Place(new QLabel(this), 24, 3, 32, 16);
    Image1->setPixmap(GlyphPair(true));
    Image1->hide();
    Image2 = Place(new QLabel(this), 60, 3, 32, 16);
    Image2->setPixmap(GlyphPair(false));
    Image2->hide();

    AlarmTime1 = Place(new TTimeField(PickerStartValue, this), 28, 38, 91, 21);
    AlarmTime1->setDisplayFormat(QStringLiteral("HH:mm"));
    QPalette pickerColours = AlarmTime1->palette();
    pickerColours.setColor(QPalette::Base, QColor(223, 255, 223));
    AlarmTime1->setPalette(pickerColours);

    Alarm1sound = Place(new QLineEdit(QStringLiteral("SoundFile"), this), 27, 70, 185, 21);
    Button2 = Place(new QPushButton(QStringLiteral("Select Sound"), this), 26, 93, 75, 25);
    Button3 = Place(new QPushButton(QStringLiteral("Try"), this), 116, 96, 36, 20);
    noescalate = Place(new QCheckBox(QStringLiteral("Do not escalate volume"), this), 30, 127, 151, 17);
    noescalate->setToolTip(QStringLiteral("Do not change the volume of the alarm sound"));
    Alarmbtn = Place(new TAlarmButton(AlarmOnCaption, this), 30, 153, 181, 25);
    Alarmbtn->setChecked(true);
    Alarmbtn->setIcon(IconOfPair(Image1->pixmap()));
    CloseBtn = Place(new QPushButton(QStringLiteral("Close"), this), 82, 202, 75, 19);
}

void TAlarmForm::FitCaptionsToFonts()
{
    // Captions fit their buttons inside the frame; "Try" keeps its distance from a wider
    // "Select Sound".
    const int frameRight = Bevel3->geometry().right() - FrameInset;
    const int selectGrew = FitCaptions(Button2, {Button2->text()}, frameRight);
    if (selectGrew > 0) {
        Button3->move(Button3->x() + selectGrew, Button3->y());
        FitCaptions(Button3, {Button3->text()}, frameRight);
    }
    FitCaptions(Alarmbtn, {AlarmOnCaption, AlarmOffCaption}, frameRight);
    // A button that needs more than the frame's width widens the frame evenly on both
    // sides, within the dialog.
    QRect frame = Bevel3->geometry();
    for (const QPushButton* button : {Button2, Button3, Alarmbtn}) {
        const int over = std::max(frame.left() + FrameInset - button->x(),
                                  button->geometry().right() - (frame.right() - FrameInset));
        if (over > 0)
            frame.adjust(-over, 0, over, 0);
    }
    Bevel3->setGeometry(frame.intersected(rect().adjusted(DialogMargin, 0, -DialogMargin, 0)));
}

void TAlarmForm::ConnectHandlers()
{
    auto handler = [this](QPushButton* button, void (TAlarmForm::*method)()) {
        connect(button, &QPushButton::clicked, this, [this, method] { platform::guarded([&] { (this->*method)(); }); });
    };
    handler(Alarmbtn, &TAlarmForm::AlarmbtnClick);
    handler(Button2, &TAlarmForm::Button2Click);
    handler(Button3, &TAlarmForm::Button3Click);
    handler(CloseBtn, &TAlarmForm::CloseBtnClick);
    // A screen reader's "toggle" changes the switch's state without a click: it switches
    // the alarm as a click does. The state the switch is given to show changes nothing.
    connect(Alarmbtn, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked != ShownOn)
            platform::guarded([this] { AlarmbtnClick(); });
    });
}

void TAlarmForm::OrderTabs()
{
    setTabOrder(AlarmTime1, Alarm1sound);
    setTabOrder(Alarm1sound, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, Alarmbtn);
    setTabOrder(Alarmbtn, CloseBtn);
    setTabOrder(CloseBtn, noescalate);
}

// Names for the controls whose caption does not say what they are, and descriptions for
// those whose caption does not say what they do.
void TAlarmForm::NameForScreenReaders()
{
    setAccessibleDescription(QStringLiteral("The daily alarm: its time, its sound, and whether it is on"));
    Bevel3->setAccessibleName(QStringLiteral("Alarm"));
    Image1->setAccessibleName(QStringLiteral("Ringing alarm clock"));
    Image2->setAccessibleName(QStringLiteral("Silent alarm clock"));
    AlarmTime1->setAccessibleName(QStringLiteral("Alarm time"));
    AlarmTime1->setAccessibleDescription(QStringLiteral("Hour and minute: type them, as 07:15, or change the "
                                                        "selected part with the arrow keys"));
    Alarm1sound->setAccessibleName(QStringLiteral("Alarm sound file"));
    Alarm1sound->setAccessibleDescription(QStringLiteral("The sound the alarm rings with; empty for no sound"));
    Button2->setAccessibleDescription(QStringLiteral("Choose the alarm's sound in the Sound Selection window"));
    Button3->setAccessibleDescription(QStringLiteral("Play the alarm sound once"));
    Alarmbtn->setAccessibleDescription(QStringLiteral("Switches the alarm on or off at once"));
    noescalate->setAccessibleDescription(noescalate->toolTip());
    CloseBtn->setAccessibleDescription(QStringLiteral("Store the alarm settings and close"));
}

void TAlarmForm::FormCreate() { setMask(platform::RoundRectRegion(1, 1, width(), height(), 75, 75)); }

void TAlarmForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (NewShowing(event))
        platform::guarded([this] { FormShow(); });
}

void TAlarmForm::FormShow()
{
    LoadAlarmSettings();
    // Every showing starts on the hour of the time: typed digits go into the time, never
    // into the sound's path, wherever the focus was left at the last showing.
    AlarmTime1->setFocus(Qt::OtherFocusReason);
    AlarmTime1->setSelectedSection(QDateTimeEdit::HourSection);
}

void TAlarmForm::LoadAlarmSettings()
{
    // The default sound, kept only when there are no stored settings.
    Alarm1sound->setText(DefaultAlarmSoundFile());
    // The switch says what the alarm is and what a click does, for a new user too, whose
    // alarm is off: a click turns it on, and "Close" stores what the caption then says.
    // Shown before the file is read, so a file that cannot be read leaves it true.
    ShowAlarmState(Core->Alarm->AlarmOn);
    // Without a file the other controls keep what they hold; with one, every control shows
    // the stored record, and a date-time that does not decode shows as midnight.
    if (QFile::exists(OptionsFileName())) {
        OptionsRecord options;
        LoadOptions(options);
        const QDateTime stored = platform::ToQDateTime(options.AlarmTime);
        AlarmTime1->setDateTime(stored.isValid() ? stored : QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        Core->Alarm->SetAlarmOn(IsSet(options.AlarmOn));
        Alarm1sound->setText(AlarmSoundFileOf(options));
        noescalate->setChecked(IsSet(options.NoEscalate));
        ShowAlarmState(Core->Alarm->AlarmOn);
    }
}

void TAlarmForm::ShowAlarmState(bool on)
{
    ShownOn = on;
    Alarmbtn->setText(on ? AlarmOnCaption : AlarmOffCaption);
    Alarmbtn->setIcon(IconOfPair((on ? Image1 : Image2)->pixmap()));
    // Its pressed state, which a screen reader tells when it changes.
    Alarmbtn->setChecked(on);
}

void TAlarmForm::AlarmbtnClick()
{
    // The alarm-on state takes effect at once.
    Core->Alarm->SetAlarmOn(!Core->Alarm->AlarmOn);
    ShowAlarmState(Core->Alarm->AlarmOn);
    Alarmbtn->repaint();
}

void TAlarmForm::Button2Click()
{
    // The selection starts from the stored sound, not from the text shown now.
    OptionsRecord options;
    LoadOptions(options);
    QString start = AlarmSoundFileOf(options);
    if (start.isEmpty())
        start = DefaultAlarmSoundFile().left(MaxAlarmSoundFileLength);
    Alarm1sound->setText(sounds->SelectSoundFile(start, QStringLiteral("Select Alarm Sound")));
}

void TAlarmForm::Button3Click() { soundPlayer->PlaySoundOnce(Alarm1sound->text()); }

void TAlarmForm::SaveAlarmSettings()
{
    OptionsRecord options;
    LoadOptions(options);
    options.AlarmTime = platform::FromQDateTime(AlarmTime1->dateTime());
    // What the button shows is what the user set, and what the alarm is from now on.
    options.AlarmOn = AsFlag(ShownOn);
    SetAlarmSoundFile(options, Alarm1sound->text());
    options.NoEscalate = AsFlag(noescalate->isChecked());
    SaveOptions(options);
}

void TAlarmForm::CloseBtnClick()
{
    // A failed save abandons the rest: the dialog stays open, the old time stays in force.
    SaveAlarmSettings();
    // The new time and the alarm-on state the button shows take effect at once: a silenced
    // alarm may start afresh, and a ringing that is no longer due ends.
    Core->Alarm->CloseSettings(platform::FromQDateTime(AlarmTime1->dateTime()), ShownOn,
                               TClockCore::MinuteOf(Core->FaceTime));
    hide();
}
