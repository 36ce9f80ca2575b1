// The alarm dialog: what a showing loads, what "Close" stores and puts in force, the
// first showing without an options file, and where "Select Sound" starts from.
#include "AlarmUnit.h"
#include "ClockCore.h"
#include "ClockUnit.h"
#include "Options.h"
#include "SoundPlayer.h"
#include "sound_unit.h"

#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingErrorReport.h"
#include "AccessibleTree.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>
#include <cstring>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

namespace {

QByteArray Patterned()
{
    QByteArray b(240, '\0');
    for (int i = 0; i < 240; ++i)
        b[i] = char(i * 13 + 5);
    return b;
}

OptionsRecord RecordOf(const QByteArray& bytes)
{
    OptionsRecord r;
    std::memcpy(&r, bytes.constData(), sizeof r);
    return r;
}

class AlarmDialog : public ::testing::Test {
protected:
    AlarmDialog()
    {
        soundPlayer = new TSoundPlayer;
        sounds = new Tsounds;
        ClockForm = new TClockForm;
    }
    ~AlarmDialog() override
    {
        delete AlarmForm;
        AlarmForm = nullptr;
        delete ClockForm;
        delete sounds;
        delete soundPlayer;
    }
    void writeOptions(const OptionsRecord& r)
    {
        folder.write("clockopts.fil", QByteArray(reinterpret_cast<const char*>(&r), sizeof r));
    }
    TAlarmForm& open()
    {
        ClockForm->AlarmSet1Click();
        return *AlarmForm;
    }

    ProgramFolder folder;
    FakeMediaPlayer player;
    FakeAudioMixer mixer;
    RecordingErrorReport errors;
};

TEST_F(AlarmDialog, IsAFramelessCyanWindowWithItsControlsAndOneObjectForEveryShowing)
{
    TAlarmForm& form = open();
    EXPECT_EQ(form.size(), QSize(239, 231));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0, 225, 225));
    EXPECT_FALSE(form.mask().contains(QPoint(1, 1))); // rounded corners
    EXPECT_TRUE(form.mask().contains(QPoint(120, 115)));
    const struct {
        QWidget* control;
        QRect place;
        QString text;
    } controls[] = {
        {form.AlarmTime1, {28, 38, 91, 21}, {}},
        {form.Alarm1sound, {27, 70, 185, 21}, {}},
        {form.Button2, {26, 93, 75, 25}, "Select Sound"},
        {form.Button3, {116, 96, 36, 20}, "Try"},
        {form.noescalate, {30, 127, 151, 17}, "Do not escalate volume"},
        {form.Alarmbtn, {30, 153, 181, 25}, "Alarm is OFF - Click to turn On"},
        {form.CloseBtn, {82, 202, 75, 19}, "Close"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.text.toStdString());
        // The buttons "Select Sound", "Try" and the alarm switch may be wider, and "Try"
        // further right, where the installed fonts need it (the next test).
        const bool fitted = c.control == form.Button2 || c.control == form.Button3 || c.control == form.Alarmbtn;
        if (fitted) {
            EXPECT_EQ(c.control->y(), c.place.y());
            EXPECT_EQ(c.control->height(), c.place.height());
            EXPECT_GE(c.control->width(), c.place.width());
            if (c.control == form.Button3) {
                EXPECT_GE(c.control->x(), c.place.x()); // beside a wider "Select Sound"
            } else {
                EXPECT_LE(c.control->x(), c.place.x()); // moved left only to stay in the frame
                EXPECT_GE(c.control->geometry().right(), c.place.right());
            }
        } else {
            EXPECT_EQ(c.control->geometry(), c.place);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(c.control))
            EXPECT_EQ(button->text(), c.text);
    }
    EXPECT_EQ(form.noescalate->toolTip(), "Do not change the volume of the alarm sound");
    EXPECT_FALSE(form.Image1->isVisible());

    form.CloseBtn->click();
    EXPECT_FALSE(form.isVisible());
    open();
    EXPECT_EQ(AlarmForm, &form);
    EXPECT_TRUE(form.isVisible());
}

// Every caption a button shows, in both states of the alarm switch, fits inside the button
// with the style's margins to spare in the fonts installed here, and the wider buttons stay
// inside the frame without touching each other.
TEST_F(AlarmDialog, EveryCaptionFitsItsButtonWithRoomToSpare)
{
    TAlarmForm& form = open();
    // The frame may have grown to the sides to hold a wider button; never out of the dialog.
    const QRect frame = form.Bevel3->geometry();
    EXPECT_TRUE(form.rect().adjusted(1, 0, -1, 0).contains(frame));
    EXPECT_LE(frame.left(), 20);
    EXPECT_GE(frame.right(), 20 + 199 - 1);
    EXPECT_EQ(frame.top(), 26);
    EXPECT_EQ(frame.height(), 165);
    const struct {
        QPushButton* button;
        QStringList captions;
    } buttons[] = {
        {form.Button2, {"Select Sound"}},
        {form.Button3, {"Try"}},
        {form.Alarmbtn, {"Alarm is ON - Click to turn Off", "Alarm is OFF - Click to turn On"}},
    };
    for (const auto& b : buttons) {
        const QFontMetrics metrics(b.button->font());
        const int margin = b.button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b.button);
        const int icon = b.button->icon().isNull() ? 0 : b.button->iconSize().width();
        for (const QString& caption : b.captions) {
            SCOPED_TRACE(caption.toStdString());
            // Switching shows the other caption in the same button.
            if (b.button == form.Alarmbtn && b.button->text() != caption)
                b.button->click();
            ASSERT_EQ(b.button->text(), caption);
            const int needed = metrics.horizontalAdvance(caption) + icon + 2 * margin;
            EXPECT_GE(b.button->width(), needed) << "needs " << needed << ", has " << b.button->width();
            EXPECT_GE(b.button->width(), b.button->sizeHint().width());
        }
        EXPECT_TRUE(frame.adjusted(1, 1, -1, -1).contains(b.button->geometry()))
            << b.button->text().toStdString() << " leaves the frame: " << b.button->x() << "+"
            << b.button->width() << " in " << frame.x() << "+" << frame.width();
    }
    EXPECT_LT(form.Button2->geometry().right() + 4, form.Button3->x()) << "\"Select Sound\" touches \"Try\"";
}

TEST_F(AlarmDialog, TabGoesThroughTheControlsWithTheEscalationBoxLast)
{
    TAlarmForm& form = open();
    const QWidget* expected[] = {form.AlarmTime1, form.Alarm1sound, form.Button2,   form.Button3,
                                 form.Alarmbtn,   form.CloseBtn,    form.noescalate, form.AlarmTime1};
    // The time picker's own line edit sits in the chain right after the picker.
    auto next = [](const QWidget* w) {
        QWidget* n = w->nextInFocusChain();
        while (n->focusPolicy() == Qt::NoFocus || n->parentWidget() != w->window())
            n = n->nextInFocusChain();
        return n;
    };
    for (size_t i = 0; i + 1 < std::size(expected); ++i)
        EXPECT_EQ(next(expected[i]), expected[i + 1]) << expected[i]->metaObject()->className() << " " << i;
}

TEST_F(AlarmDialog, IsCentredOnThePrimaryMonitorWhenFirstShownAndThenStaysWhereItWasPut)
{
    TAlarmForm& form = open();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form.geometry().center(), screen.center());

    form.move(screen.topLeft() + QPoint(10, 20));
    open(); // "Alarm Set" again while it shows
    EXPECT_EQ(form.pos(), screen.topLeft() + QPoint(10, 20));
    form.CloseBtn->click();
    open(); // and after "Close"
    EXPECT_EQ(form.pos(), screen.topLeft() + QPoint(10, 20));
}

// A new user's alarm is off, and its switch says so: one click turns it on, "Close" stores
// what the caption then shows, and the menu's mark follows.
TEST_F(AlarmDialog, FirstShowingWithoutAFileShowsTheStartValuesAndTheAlarmAsItIs)
{
    for (int clicks : {0, 1, 2}) {
        SCOPED_TRACE(clicks);
        QFile::remove(folder.file("clockopts.fil"));
        ClockForm->Core->Alarm->SetAlarmOn(false);
        TAlarmForm& form = open();
        EXPECT_EQ(form.Alarm1sound->text(), folder.path() + "BigBellALARM.wav");
        EXPECT_EQ(form.AlarmTime1->time(), QTime(0, 0));
        EXPECT_EQ(form.Alarmbtn->text(), "Alarm is OFF - Click to turn On");
        for (int i = 0; i < clicks; ++i)
            form.Alarmbtn->click();
        const bool on = clicks % 2 == 1;
        EXPECT_EQ(form.Alarmbtn->text(), on ? "Alarm is ON - Click to turn Off" : "Alarm is OFF - Click to turn On");

        form.CloseBtn->click();
        const OptionsRecord stored = RecordOf(folder.read("clockopts.fil"));
        EXPECT_EQ(stored.AlarmOn, on ? 1 : 0);
        EXPECT_EQ(stored.AlarmTime, platform::EncodeDate(2000, 3, 3));
        EXPECT_EQ(AlarmSoundFileOf(stored), folder.path() + "BigBellALARM.wav");
        EXPECT_EQ(ClockForm->AlarmSet1->isChecked(), on);
    }
}

TEST_F(AlarmDialog, ShowingLoadsEveryControlFromTheFile)
{
    OptionsRecord r = DefaultOptions();
    r.AlarmTime = platform::EncodeDate(2024, 5, 6) + platform::EncodeTime(7, 15, 0, 0);
    r.AlarmOn = 2;
    r.NoEscalate = 1;
    SetAlarmSoundFile(r, QString());
    writeOptions(r); // a stored empty sound ("No Sound"): the default gives way to an empty text
    TAlarmForm& form = open();
    EXPECT_EQ(form.AlarmTime1->time(), QTime(7, 15));
    EXPECT_TRUE(ClockForm->AlarmSet1->isChecked());
    EXPECT_EQ(form.Alarmbtn->text(), "Alarm is ON - Click to turn Off");
    EXPECT_EQ(form.Alarm1sound->text(), QString());
    EXPECT_TRUE(form.noescalate->isChecked());

    // An unsaved toggle does not survive the next showing.
    form.Alarmbtn->click();
    EXPECT_FALSE(ClockForm->AlarmSet1->isChecked());
    EXPECT_EQ(form.Alarmbtn->text(), "Alarm is OFF - Click to turn On");
    form.hide();
    open();
    EXPECT_TRUE(ClockForm->AlarmSet1->isChecked());
}

TEST_F(AlarmDialog, CloseStoresOnlyTheAlarmFieldsAndPutsTheTimeInForce)
{
    const QByteArray before = Patterned();
    folder.write("clockopts.fil", before);
    TAlarmForm& form = open();
    form.AlarmTime1->setDateTime(QDateTime(QDate(2000, 3, 3), QTime(6, 30)));
    form.Alarm1sound->setText(QString(250, QLatin1Char('p')));
    form.noescalate->setChecked(false);

    form.CloseBtn->click();
    const QByteArray after = folder.read("clockopts.fil");
    ASSERT_EQ(after.size(), 240);
    EXPECT_EQ(after.left(24), before.left(24));
    EXPECT_EQ(after.mid(234, 1), before.mid(234, 1));
    EXPECT_EQ(after.mid(236), before.mid(236));
    const OptionsRecord stored = RecordOf(after);
    EXPECT_EQ(stored.AlarmSoundFile[0], 200);
    EXPECT_EQ(AlarmSoundFileOf(stored), QString(200, QLatin1Char('p')));
    EXPECT_EQ(stored.NoEscalate, 0);
    EXPECT_EQ(stored.AlarmTime, platform::EncodeDate(2000, 3, 3) + platform::EncodeTime(6, 30, 0, 0));
    EXPECT_EQ(ClockForm->Core->Alarm->ActiveAlarmTime, stored.AlarmTime);
    EXPECT_EQ(ClockForm->Core->Alarm->AlarmStage, 0);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(AlarmDialog, AFailedSaveKeepsTheDialogOpenAndTheOldTimeInForce)
{
    TAlarmForm& form = open();
    ClockForm->Core->Alarm->ActiveAlarmTime = 0.25;
    ASSERT_TRUE(QDir(folder.path()).mkdir("clockopts.fil")); // cannot be read or written
    form.AlarmTime1->setTime(QTime(9, 0));
    form.CloseBtn->click();
    EXPECT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(ClockForm->Core->Alarm->ActiveAlarmTime, 0.25);
}

TEST_F(AlarmDialog, SelectSoundStartsFromTheStoredSoundAndTakesTheChoice)
{
    for (const QString& stored : {QStringLiteral("/sounds/stored.wav"), QString()}) {
        OptionsRecord r = DefaultOptions();
        SetAlarmSoundFile(r, stored);
        writeOptions(r);
        TAlarmForm& form = open();
        form.Alarm1sound->setText("/typed/but/not/saved.wav");
        QString offered;
        QTimer::singleShot(0, [&] {
            offered = sounds->sndfile_edit->text();
            sounds->sndfile_edit->setText("/sounds/chosen.mid");
            sounds->done_btnClick();
        });
        form.Button2->click();
        EXPECT_EQ(offered, stored.isEmpty() ? folder.path() + "BigBellALARM.wav" : stored);
        EXPECT_EQ(form.Alarm1sound->text(), "/sounds/chosen.mid");
        form.hide();
    }
}

TEST_F(AlarmDialog, TryPlaysTheFileShownOnceIfItExists)
{
    folder.write("try.wav", "RIFF");
    TAlarmForm& form = open();
    form.Alarm1sound->setText(folder.file("missing.wav"));
    form.Button3->click();
    EXPECT_TRUE(player.plays().isEmpty());
    form.Alarm1sound->setText(folder.file("try.wav"));
    form.Button3->click();
    EXPECT_EQ(player.plays(), QStringList{"try.wav"});
}

// ---------------------------------------------------------------------------------------
// The time field, as a user types into it

// How the user comes into the time field.
enum class Entry { ClickHour, ClickMinute, DoubleClickHour, TabIn, ShiftTabIn };

// The point over a character of the field's text, found as a user's eye finds it.
QPoint PointOverCharacter(QLineEdit* edit, int position)
{
    const int y = edit->height() / 2;
    for (int x = 0; x < edit->width(); ++x)
        if (edit->cursorPositionAt(QPoint(x, y)) == position + 1)
            return {x - 1, y}; // the right half of the character
    return {};
}

void Enter(TAlarmForm& form, Entry entry)
{
    auto* edit = form.AlarmTime1->findChild<QLineEdit*>();
    switch (entry) {
    case Entry::ClickHour:
        QTest::mouseClick(edit, Qt::LeftButton, {}, PointOverCharacter(edit, 0));
        break;
    case Entry::ClickMinute:
        QTest::mouseClick(edit, Qt::LeftButton, {}, PointOverCharacter(edit, 4));
        break;
    case Entry::DoubleClickHour:
        QTest::mouseClick(edit, Qt::LeftButton, {}, PointOverCharacter(edit, 1));
        QTest::mouseDClick(edit, Qt::LeftButton, {}, PointOverCharacter(edit, 1));
        break;
    case Entry::TabIn: // from the last control of the dialog, round to the first
        form.noescalate->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form.noescalate, Qt::Key_Tab);
        break;
    case Entry::ShiftTabIn: // back from the sound file
        form.Alarm1sound->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form.Alarm1sound, Qt::Key_Backtab, Qt::ShiftModifier);
        break;
    }
}

TEST_F(AlarmDialog, TheTimeFieldTakesATimeTypedAfterAClickADoubleClickTabOrShiftTab)
{
    struct Case {
        Entry entry;
        const char* keys; // "\b" is the Backspace key
        const char* shown;
    };
    // The field shows 09:40 before each case.
    const Case cases[] = {
        {Entry::ClickHour, "0715", "07:15"},
        {Entry::ClickHour, "7:15", "07:15"},
        {Entry::ClickHour, "07:15", "07:15"},
        {Entry::ClickHour, "715", "07:15"},
        {Entry::ClickHour, "7.15", "07:15"},
        {Entry::ClickHour, "8", "08:40"},          // the hour alone; the minutes stay
        {Entry::ClickHour, "1", "01:40"},          // an hour that may go on ("1" of "12")
        {Entry::ClickHour, "12", "12:40"},
        {Entry::ClickHour, "24", "02:04"},         // the 2 of "2:45", so far
        {Entry::ClickHour, "2400", "09:40"},       // no 24th hour: the field as it was
        {Entry::ClickHour, "9999", "09:40"},
        {Entry::ClickHour, "7:60", "09:40"},
        {Entry::ClickHour, "24:00", "00:00"},      // midnight
        {Entry::ClickHour, "24:1", "09:40"},
        {Entry::ClickHour, "99" "0715", "07:15"},  // after a refused key, a new time from the start
        {Entry::ClickHour, "123", "01:23"},
        {Entry::ClickHour, "1234", "12:34"},
        {Entry::ClickMinute, "60", "09:40"},       // no 60th minute: the field as it was
        {Entry::ClickHour, "2a3", "23:40"},        // no letters in a time
        {Entry::ClickHour, "07\b8", "08:40"},      // Backspace takes back a key
        {Entry::ClickHour, "07150830", "08:30"},   // a second whole time replaces the first
        {Entry::ClickMinute, "5", "09:05"},
        {Entry::ClickMinute, "45", "09:45"},
        {Entry::ClickMinute, "0830", "08:30"},     // a whole time typed over the minutes
        {Entry::ClickMinute, "1:30", "01:30"},
        {Entry::DoubleClickHour, "0715", "07:15"},
        {Entry::DoubleClickHour, "6", "06:40"},
        {Entry::TabIn, "0715", "07:15"},
        {Entry::TabIn, "7:15", "07:15"},
        {Entry::ShiftTabIn, "0830", "08:30"},
        {Entry::ShiftTabIn, "05", "09:05"},
    };
    TAlarmForm& form = open();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    for (const Case& c : cases) {
        form.CloseBtn->setFocus(Qt::OtherFocusReason);
        form.AlarmTime1->setTime(QTime(9, 40));
        Enter(form, c.entry);
        ASSERT_TRUE(form.AlarmTime1->hasFocus()) << c.keys;
        for (const char* k = c.keys; *k; ++k) {
            if (*k == '\b')
                QTest::keyClick(form.AlarmTime1, Qt::Key_Backspace);
            else
                QTest::keyClicks(form.AlarmTime1, QString(QLatin1Char(*k)));
        }
        EXPECT_EQ(form.AlarmTime1->text(), c.shown) << "typed \"" << c.keys << "\", entry " << int(c.entry);
    }
}

// As a keyboard sends them: the colon comes with Shift pressed before it and released
// after it (and AltGr or Ctrl may be touched on the way); the bare modifiers are no keys
// of the time.
TEST_F(AlarmDialog, TheTimeFieldTakesAColonTypedWithShiftAndIgnoresBareModifiers)
{
    struct Case {
        const char* keys; // '^' Shift down, 'v' Shift up, '~' AltGr pressed and released, '!' Ctrl
        const char* shown;
    };
    const Case cases[] = {
        {"7^:v15", "07:15"},
        {"07^:v15", "07:15"},
        {"~0715", "07:15"},
        {"07!15", "07:15"},
        {"^v", "09:40"},
    };
    TAlarmForm& form = open();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        form.CloseBtn->setFocus(Qt::OtherFocusReason);
        form.AlarmTime1->setTime(QTime(9, 40));
        Enter(form, Entry::ClickHour);
        Qt::KeyboardModifiers held;
        for (const char* k = c.keys; *k; ++k) {
            switch (*k) {
            case '^':
                QTest::sendKeyEvent(QTest::Press, form.AlarmTime1, Qt::Key_Shift, QString(), Qt::ShiftModifier);
                held = Qt::ShiftModifier;
                break;
            case 'v':
                QTest::sendKeyEvent(QTest::Release, form.AlarmTime1, Qt::Key_Shift, QString(), Qt::NoModifier);
                held = {};
                break;
            case '~':
                QTest::sendKeyEvent(QTest::Click, form.AlarmTime1, Qt::Key_AltGr, QString(), Qt::GroupSwitchModifier);
                break;
            case '!':
                QTest::sendKeyEvent(QTest::Click, form.AlarmTime1, Qt::Key_Control, QString(), Qt::ControlModifier);
                break;
            case ':':
                QTest::keyClick(form.AlarmTime1, Qt::Key_Colon, held, 0);
                break;
            default:
                QTest::keyClick(form.AlarmTime1, char(*k), held);
                break;
            }
        }
        EXPECT_EQ(form.AlarmTime1->text(), c.shown);
    }
}

TEST_F(AlarmDialog, AClickSelectsThePartUnderItAndTheArrowsAndTheWheelStepThatPart)
{
    TAlarmForm& form = open();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.AlarmTime1->setTime(QTime(9, 40));
    auto* edit = form.AlarmTime1->findChild<QLineEdit*>();
    Enter(form, Entry::ClickMinute);
    EXPECT_EQ(edit->selectedText(), "40");
    QTest::keyClick(form.AlarmTime1, Qt::Key_Up);
    EXPECT_EQ(form.AlarmTime1->text(), "09:41");
    Enter(form, Entry::ClickHour);
    EXPECT_EQ(edit->selectedText(), "09");
    QTest::keyClick(form.AlarmTime1, Qt::Key_Down);
    EXPECT_EQ(form.AlarmTime1->text(), "08:41");
    QWheelEvent up(QPointF(10, 10), form.AlarmTime1->mapToGlobal(QPointF(10, 10)), {}, {0, 120}, Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form.AlarmTime1, &up);
    EXPECT_EQ(form.AlarmTime1->text(), "09:41");
    // After the arrows, typing begins afresh in the selected part.
    QTest::keyClicks(form.AlarmTime1, "11");
    EXPECT_EQ(form.AlarmTime1->text(), "11:41");
}

TEST_F(AlarmDialog, ATypedTimeIsStoredByCloseWithTheFieldsDate)
{
    OptionsRecord r{};
    r.AlarmTime = platform::EncodeDate(2024, 5, 6) + platform::EncodeTime(6, 0, 0, 0);
    writeOptions(r);
    TAlarmForm& form = open();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Enter(form, Entry::ClickHour);
    QTest::keyClicks(form.AlarmTime1, "7:15");
    QTest::keyClick(form.AlarmTime1, Qt::Key_Return); // Enter: "Close"
    EXPECT_FALSE(form.isVisible());
    OptionsRecord stored;
    LoadOptions(stored);
    EXPECT_EQ(stored.AlarmTime, platform::EncodeDate(2024, 5, 6) + platform::EncodeTime(7, 15, 0, 0));
    EXPECT_EQ(ClockForm->Core->Alarm->ActiveAlarmTime, stored.AlarmTime);
}

TEST_F(AlarmDialog, EnterPressesTheFocusedButtonOrCloseAndEscapeIsClose)
{
    TAlarmForm& form = open();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Enter on the alarm switch switches it; the dialog stays.
    const bool on = ClockForm->AlarmSet1->isChecked();
    form.Alarmbtn->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.Alarmbtn, Qt::Key_Return);
    EXPECT_NE(ClockForm->AlarmSet1->isChecked(), on);
    EXPECT_TRUE(form.isVisible());
    // Enter on the check box, or in the sound's box, is "Close", which stores.
    form.noescalate->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.noescalate, Qt::Key_Space);
    EXPECT_TRUE(form.noescalate->isChecked());
    QTest::keyClick(form.noescalate, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(form.isVisible());
    OptionsRecord stored;
    LoadOptions(stored);
    EXPECT_EQ(stored.NoEscalate, 1);
    // Escape is "Close" too.
    open();
    QFile::remove(folder.file("clockopts.fil"));
    form.Alarm1sound->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.Alarm1sound, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(folder.exists("clockopts.fil"));
}

TEST_F(AlarmDialog, EveryControlIsNamedForAScreenReaderAndTheHintIsADescription)
{
    TAlarmForm& form = open();
    EXPECT_EQ(NamelessControls(&form), QStringList());
    EXPECT_EQ(AccessibleName(&form), "Alarm Set");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&form)->role(), QAccessible::Dialog);
    EXPECT_EQ(AccessibleName(form.AlarmTime1), "Alarm time");
    EXPECT_EQ(AccessibleName(form.Alarm1sound), "Alarm sound file");
    // The switch's name is its caption, as it changes.
    EXPECT_EQ(AccessibleName(form.Alarmbtn), "Alarm is OFF - Click to turn On");
    form.Alarmbtn->click();
    EXPECT_EQ(AccessibleName(form.Alarmbtn), "Alarm is ON - Click to turn Off");
    const QAccessibleInterface* box = QAccessible::queryAccessibleInterface(form.noescalate);
    EXPECT_EQ(box->text(QAccessible::Name), "Do not escalate volume");
    EXPECT_EQ(box->text(QAccessible::Description), "Do not change the volume of the alarm sound");
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.AlarmTime1)->role(), QAccessible::SpinBox);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(form.Button3)->text(QAccessible::Description).isEmpty());
}

// What a screen reader is told of a change: the alarm switch's pressed state follows the
// alarm (its caption stays its name), and the time field's value is the time it shows, so
// that each step and each typed time is a new value.
TEST_F(AlarmDialog, TheSwitchIsAToggleOfTheAlarmAndTheTimeFieldsValueIsTheTimeShown)
{
    TAlarmForm& form = open();
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form.Alarmbtn);
    ASSERT_TRUE(button->state().checkable);
    // Clicked, or toggled as a screen reader's action toggles it (which is no click), it
    // switches the alarm, once a press.
    QAccessibleActionInterface* actions = button->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    bool on = ClockForm->Core->Alarm->AlarmOn;
    for (int press = 0; press < 4; ++press) {
        if (press % 2 == 0)
            form.Alarmbtn->click();
        else
            actions->doAction(QAccessibleActionInterface::toggleAction());
        on = !on;
        EXPECT_EQ(ClockForm->Core->Alarm->AlarmOn, on) << press;
        EXPECT_EQ(button->state().checked, on) << press;
        EXPECT_EQ(ClockForm->AlarmSet1->isChecked(), on) << press;
        EXPECT_EQ(button->text(QAccessible::Name), on ? "Alarm is ON - Click to turn Off" : "Alarm is OFF - Click to turn On");
    }

    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(form.AlarmTime1)->valueInterface();
    ASSERT_NE(value, nullptr);
    struct Case {
        const char* what;
        std::function<void()> act;
        int minute;
    };
    auto* field = static_cast<TTimeField*>(form.AlarmTime1);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const std::vector<Case> cases = {
        {"set", [&] { field->setTime(QTime(7, 15)); }, 7 * 60 + 15},
        {"hour up", [&] { field->setSelectedSection(QDateTimeEdit::HourSection); QTest::keyClick(field, Qt::Key_Up); }, 8 * 60 + 15},
        {"hour down", [&] { QTest::keyClick(field, Qt::Key_Down); }, 7 * 60 + 15},
        {"typed", [&] { QTest::keyClicks(field, "0645"); }, 6 * 60 + 45},
        {"last minute", [&] { field->setTime(QTime(23, 59)); }, 23 * 60 + 59},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(value->currentValue().toInt(), c.minute) << c.what;
    }
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 24 * 60 - 1);
}

// Every showing starts on the hour of the time, wherever the focus was left, and a focused
// button shows its focus.
TEST_F(AlarmDialog, EveryShowingStartsOnTheHourOfTheTime)
{
    for (int showing = 0; showing < 2; ++showing) {
        TAlarmForm& form = open();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        auto* field = static_cast<TTimeField*>(form.AlarmTime1);
        EXPECT_EQ(form.focusWidget(), field);
        EXPECT_EQ(field->currentSection(), QDateTimeEdit::HourSection);
        // Left elsewhere, with the minutes selected.
        field->setSelectedSection(QDateTimeEdit::MinuteSection);
        (showing == 0 ? static_cast<QWidget*>(form.CloseBtn) : form.Alarm1sound)->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(form.testAttribute(Qt::WA_KeyboardFocusChange));
        form.hide();
    }
    TAlarmForm& form = open();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(form.focusWidget(), form.AlarmTime1);
    EXPECT_EQ(static_cast<TTimeField*>(form.AlarmTime1)->currentSection(), QDateTimeEdit::HourSection);
    QTest::keyClicks(form.AlarmTime1, "0715");
    EXPECT_EQ(form.AlarmTime1->time(), QTime(7, 15));
}

} // namespace
