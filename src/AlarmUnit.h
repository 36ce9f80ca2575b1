#pragma once
// TAlarmForm: where the user sets the daily alarm: its time, its sound, whether it is on
// and whether its volume may climb. It keeps nothing between showings: each showing
// loads the controls from the options file, and "Close" writes them back.

#include "Dialog.h"

#include <optional>

#include <QDateTimeEdit>
#include <QPushButton>
#include <QTime>

class QCheckBox;
class TClockCore;
class QFrame;
class QLabel;
class QLineEdit;

// The alarm's time field: hour and minute as "HH:mm", over the full date-time the options
// file stores. It takes typing as the time fields people know do: a click selects the part
// under it, typed digits overwrite that part and move on to the next, and a whole time
// typed in one go ("0715", "7:15", "07:15") is taken as that time wherever it was begun.
// The arrow keys and the wheel step the selected part.
class TTimeField : public QDateTimeEdit {
    Q_OBJECT
    // What a screen reader is given as the field's value: the minute of the day shown, so
    // that every change of the time is a change of the value and is told (Qt reads a spin
    // box's value from these properties, which a date-time field lacks).
    Q_PROPERTY(int value READ MinuteOfDay)
    Q_PROPERTY(int minimum READ FirstMinute CONSTANT)
    Q_PROPERTY(int maximum READ LastMinute CONSTANT)
public:
    explicit TTimeField(const QDateTime& value, QWidget* parent = nullptr);

    void stepBy(int steps) override;

    int MinuteOfDay() const { return time().hour() * 60 + time().minute(); }
    static int FirstMinute() { return 0; }
    static int LastMinute() { return 24 * 60 - 1; }

    // What the keys typed since an entry began (a click, a Tab, the focus coming) make of
    // the time the entry began with: the time shown and the part the next digit goes to;
    // nothing when the last key can make no time (a 24th hour, a separator first).
    struct Typed {
        QTime time;
        Section next = HourSection;
        bool whole = false; // the minute is complete: the next digit begins a new time
    };
    static std::optional<Typed> TypedTime(QTime start, Section begunIn, const QString& keys);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BeginEntry();
    void Type(QChar key);
    void Show(const Typed& typed);
    Section SectionAtPosition(int position) const;

    QString typed_;        // the digits and separators of this entry
    QTime entryStart_;     // the time shown when the entry's first key came
    Section entrySection_ = HourSection;
    bool typing_ = false;  // the field's own change of the time, which keeps the entry
};

// The alarm's on/off button: a toggle whose pressed state is the alarm's, so that a screen
// reader tells the new state when it is pressed (its caption stays its name). Its click's
// handler sets the state; it looks the same raised glyph button in both.
class TAlarmButton : public QPushButton {
    Q_OBJECT
public:
    TAlarmButton(const QString& caption, QWidget* parent);

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
};

class TAlarmForm : public TDialog {
    Q_OBJECT
public:
    // core: the clock whose alarm the dialog shows and sets.
    explicit TAlarmForm(TClockCore* core, QWidget* parent = nullptr);

    QFrame* Bevel3 = nullptr;
    QLabel* Label8 = nullptr;
    QDateTimeEdit* AlarmTime1 = nullptr;
    QLineEdit* Alarm1sound = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Alarmbtn = nullptr;
    QLabel* Image1 = nullptr; // the "on" glyph pair: a ringing alarm clock, normal and greyed
    QLabel* Image2 = nullptr; // the "off" glyph pair: a silent alarm clock
    QPushButton* CloseBtn = nullptr;
    QCheckBox* noescalate = nullptr;

    void FormCreate();
    void FormShow();
    void LoadAlarmSettings();
    void AlarmbtnClick();
    void Button2Click();
    void Button3Click();
    void CloseBtnClick();
    void SaveAlarmSettings();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void FitCaptionsToFonts();
    void ConnectHandlers();
    void OrderTabs();
    void NameForScreenReaders();

    TClockCore* Core;
    void ShowAlarmState(bool on);
    // The alarm-on state the button shows: the alarm's own from each showing on.
    bool ShownOn = true;
};

extern TAlarmForm* AlarmForm;
