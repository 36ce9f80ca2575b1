#pragma once
// TAlarmForm: where the user sets the daily alarm: its time, its sound, whether it is on
// and whether its volume may climb. It keeps nothing between showings: each showing
// loads the controls from the options file, and "Close" writes them back.

#include "Dialog.h"

class QCheckBox;
class TClockCore;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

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

    TClockCore* Core;
    void ShowAlarmState(bool on);
    // The alarm-on state the button shows; until a file is loaded it starts as on.
    bool ShownOn = true;
};

extern TAlarmForm* AlarmForm;
