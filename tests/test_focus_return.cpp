// Where the keyboard goes when a dialog goes: back to the window it came from (the clock,
// or Alarm Set after Sound Selection), by a button, a key or the window manager's close;
// and nowhere when the clock takes its dialogs along into the tray.
#include "AboutUnit.h"
#include "AlarmUnit.h"
#include "ClockUnit.h"
#include "SoundPlayer.h"
#include "TimeUnit.h"
#include "sound_unit.h"

#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingErrorReport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

class FocusReturn : public ::testing::Test {
protected:
    FocusReturn()
    {
        soundPlayer = new TSoundPlayer;
        sounds = new Tsounds;
        ClockForm = new TClockForm;
        ClockForm->show();
        ClockForm->activateWindow();
    }
    ~FocusReturn() override
    {
        delete AlarmForm;
        AlarmForm = nullptr;
        delete TimeForm;
        TimeForm = nullptr;
        delete ClockForm;
        delete sounds;
        delete soundPlayer;
    }

    ProgramFolder folder;
    FakeMediaPlayer player;
    FakeAudioMixer mixer;
    RecordingErrorReport errors;
};

// Whether the window itself becomes the one with the keyboard. (QTest::qWaitForWindowActive
// is no test of that for a dialog: Qt counts a transient window active while the window it
// belongs to is.)
bool BecomesActive(QWidget* window)
{
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// The window manager's close: a close event the window did not ask for.
void CloseFromOutside(QWidget* window)
{
    QCloseEvent close;
    QApplication::sendEvent(window, &close);
    if (close.isAccepted())
        window->hide();
}

TEST_F(FocusReturn, EveryDialogGivesTheFocusBackToTheClockHoweverItCloses)
{
    struct Dialog {
        const char* name;
        std::function<void()> open;
        std::function<QWidget*()> form;
        std::function<QAbstractButton*()> close;
    };
    const std::vector<Dialog> dialogs = {
        {"About", [] { ClockForm->About1Click(); }, [] { return static_cast<QWidget*>(AboutForm); },
         [] { return static_cast<QAbstractButton*>(AboutForm->OKbtn); }},
        {"Alarm Set", [] { ClockForm->AlarmSet1Click(); }, [] { return static_cast<QWidget*>(AlarmForm); },
         [] { return static_cast<QAbstractButton*>(AlarmForm->CloseBtn); }},
        {"Time Synchronization", [] { ClockForm->Synchronize1Click(); }, [] { return static_cast<QWidget*>(TimeForm); },
         [] { return static_cast<QAbstractButton*>(TimeForm->CloseBtn); }},
    };
    const std::vector<std::pair<const char*, std::function<void(QWidget*, QAbstractButton*)>>> ways = {
        {"button", [](QWidget*, QAbstractButton* close) { close->click(); }},
        {"Escape", [](QWidget* form, QAbstractButton*) { QTest::keyClick(form->focusWidget(), Qt::Key_Escape); }},
        {"Enter", [](QWidget* form, QAbstractButton* close) {
             close->setFocus(Qt::TabFocusReason);
             QTest::keyClick(form->focusWidget(), Qt::Key_Return);
         }},
        {"window manager", [](QWidget* form, QAbstractButton*) { CloseFromOutside(form); }},
    };
    ASSERT_TRUE(BecomesActive(ClockForm));
    for (const Dialog& d : dialogs) {
        for (const auto& [way, close] : ways) {
            d.open();
            QWidget* form = d.form();
            ASSERT_TRUE(BecomesActive(form)) << d.name << ", " << way;
            close(form, d.close());
            EXPECT_FALSE(form->isVisible()) << d.name << ", " << way;
            EXPECT_TRUE(BecomesActive(ClockForm)) << d.name << " closed by " << way;
        }
    }
}

TEST_F(FocusReturn, SoundSelectionTakesTheFocusAndGivesItBackToAlarmSet)
{
    ClockForm->AlarmSet1Click();
    ASSERT_TRUE(BecomesActive(AlarmForm));
    for (const char* way : {"Done", "Escape", "window manager"}) {
        bool hadFocus = false;
        QTimer::singleShot(0, [&] {
            hadFocus = BecomesActive(sounds) && sounds->focusWidget() == sounds->sndfile_edit;
            if (QByteArray(way) == "Done")
                sounds->done_btn->click();
            else if (QByteArray(way) == "Escape")
                QTest::keyClick(sounds->focusWidget(), Qt::Key_Escape);
            else
                CloseFromOutside(sounds);
        });
        AlarmForm->Button2->click();
        EXPECT_TRUE(hadFocus) << way;
        EXPECT_FALSE(sounds->isVisible()) << way;
        EXPECT_TRUE(BecomesActive(AlarmForm)) << "Sound Selection closed by " << way;
    }
}

// Minimized, the clock takes its dialogs along: they go without handing the focus to a
// clock on its way out.
TEST_F(FocusReturn, DialogsCarriedIntoTheTrayLeaveTheFocusAlone)
{
    ClockForm->About1Click();
    ASSERT_TRUE(BecomesActive(AboutForm));
    bool clockActivated = false;
    struct Watch : QObject {
        bool* activated;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::WindowActivate)
                *activated = true;
            return false;
        }
    } activation;
    activation.activated = &clockActivated;
    ClockForm->installEventFilter(&activation);
    ClockForm->Minimize1Click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(AboutForm->isVisible());
    EXPECT_FALSE(clockActivated);
    ClockForm->removeEventFilter(&activation);
}

} // namespace
