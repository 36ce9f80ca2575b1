// Random sequences of what can happen to a running clock, played against the clock's
// duties, the alarm dialog and the sound player with the fake player, mixer, desktop and
// files, and checked after every step against what a user relies on:
//   - an alarm that is on starts in its minute (or late, by less than an hour, when its
//     minute was jumped over), and only then; once started it sounds at every check
//     until the user ends it ("No Sound" and an absent output aside);
//   - once the user has ended a ringing (a key at the clock, or "Close" with the alarm no
//     longer due) no alarm sound plays until the next ringing starts;
//   - no bell and no "Try" comes round again: a sound played once ends at its end;
//   - with "Do not escalate volume" no level moves; once a ringing has ended the master
//     level is back where the ringing found it, or where the user put it meanwhile;
//   - the options file is always 240 bytes and holds what the user last stored.
// A failing sequence is shrunk by RapidCheck to a short one; such a sequence belongs in
// the table tests of test_alarm.cpp as a case. ./dev test runs a fixed seed (RC_PARAMS in
// tests/CMakeLists.txt); bench/alarm-sequences runs many more with a random one.
#include "AlarmUnit.h"
#include "ClockCore.h"
#include "Options.h"
#include "SoundPlayer.h"

#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingErrorReport.h"
#include "fakes/SettableClocks.h"
#include "platform/HandlerGuard.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <rapidcheck/gtest.h>

namespace {

// What can happen to the running clock.
enum class What {
    SecondsPass,       // `amount` seconds of ticks; a sound that has played a second ends
    ClockJumps,        // set forward or back by `amount` minutes (a synchronization, a resume)
    UserReacts,        // a key or a click on the clock, or its menu opened
    OpenDialog,        // "Alarm Set"
    ToggleAlarmButton, // the dialog's "Alarm is ON/OFF" button
    SetDialogTime,     // the dialog's time: `amount` picks one near now or far from it
    ChooseSound,       // the dialog's sound: `amount` picks one, "No Sound" among them
    ToggleNoEscalate,  // the dialog's "Do not escalate volume"
    CloseDialog,       // the dialog's "Close"
    Try,               // the dialog's "Try"
    ToggleSilent,      // the menu's "Silent"
    OutputLost,        // the sound output goes away under the sound that plays
    OutputAbsent,      // no output: every open fails
    OutputBack,        // the output is there again
    OptionsUnreadable, // the options file cannot be read (nor written)
    OptionsReadable,   // it can again
    UserMovesMaster,   // the user sets the master level (the desktop's volume control)
};

struct Action {
    What what;
    int amount;
};

const char* NameOf(What what)
{
    switch (what) {
    case What::SecondsPass: return "SecondsPass";
    case What::ClockJumps: return "ClockJumps";
    case What::UserReacts: return "UserReacts";
    case What::OpenDialog: return "OpenDialog";
    case What::ToggleAlarmButton: return "ToggleAlarmButton";
    case What::SetDialogTime: return "SetDialogTime";
    case What::ChooseSound: return "ChooseSound";
    case What::ToggleNoEscalate: return "ToggleNoEscalate";
    case What::CloseDialog: return "CloseDialog";
    case What::Try: return "Try";
    case What::ToggleSilent: return "ToggleSilent";
    case What::OutputLost: return "OutputLost";
    case What::OutputAbsent: return "OutputAbsent";
    case What::OutputBack: return "OutputBack";
    case What::OptionsUnreadable: return "OptionsUnreadable";
    case What::OptionsReadable: return "OptionsReadable";
    case What::UserMovesMaster: return "UserMovesMaster";
    }
    return "?";
}

void showValue(const Action& action, std::ostream& os) { os << NameOf(action.what) << "(" << action.amount << ")"; }

rc::Gen<Action> AnAction()
{
    using namespace rc;
    const Gen<What> what = gen::weightedElement<What>({
        {12, What::SecondsPass},      {2, What::ClockJumps},       {4, What::UserReacts},
        {3, What::OpenDialog},        {3, What::ToggleAlarmButton}, {3, What::SetDialogTime},
        {2, What::ChooseSound},       {2, What::ToggleNoEscalate},  {4, What::CloseDialog},
        {2, What::Try},               {1, What::ToggleSilent},      {1, What::OutputLost},
        {1, What::OutputAbsent},      {2, What::OutputBack},        {1, What::OptionsUnreadable},
        {2, What::OptionsReadable},   {1, What::UserMovesMaster},
    });
    return gen::construct<Action>(what, gen::inRange(-90, 91));
}

constexpr int CheckEvery = 4;               // ticks between two bell and alarm checks
constexpr std::int64_t LateAtMost = 60;     // minutes an alarm passed over may still ring
constexpr int LockOutChecks = 60;           // checks a silenced alarm stays silent
const QStringList Sounds = {"alarm.wav", "", "missing.wav", "notes.wav", "BigBellALARM.wav"};

std::int64_t MinuteOfDay(std::int64_t minute) { return ((minute % 1440) + 1440) % 1440; }

// The clock, its alarm dialog and the user's view of them.
class RunningClock {
public:
    explicit RunningClock(int startSecond, bool noEscalate)
        : now_(platform::EncodeDate(2026, 12, 18) + platform::EncodeTime(7, 14, 0, 0) + startSecond / 86400.0),
          clock_(now_)
    {
        for (const char* name : {"alarm.wav", "BigBellALARM.wav", "onebell.wav", "twobells.wav", "fourbells.wav",
                                 "sixbells.wav", "eightbells.wav", "notes.wav"})
            folder_.write(QLatin1String(name), "RIFF");
        player_.unplayableLater << folder_.file("notes.wav");
        stored_ = DefaultOptions();
        stored_.AlarmTime = platform::EncodeTime(7, 15, 0, 0);
        stored_.AlarmOn = AsFlag(true);
        SetAlarmSoundFile(stored_, folder_.file("alarm.wav"));
        stored_.NoEscalate = AsFlag(noEscalate);
        escalationAllowed_ = !noEscalate;
        folder_.write("clockopts.fil", QByteArray(reinterpret_cast<const char*>(&stored_), sizeof stored_));

        soundPlayer = new TSoundPlayer;
        core_ = new TClockCore;
        core_->Alarm->SetAlarm(stored_.AlarmTime);
        core_->Alarm->SetAlarmOn(true);
        form_ = new TAlarmForm(core_);
        master_ = mixer_.master().left;
        tick(); // the first second shows
    }
    ~RunningClock()
    {
        delete form_;
        delete core_;
        delete soundPlayer;
        soundPlayer = nullptr;
    }
    RunningClock(const RunningClock&) = delete;
    RunningClock& operator=(const RunningClock&) = delete;

    void apply(const Action& action)
    {
        switch (action.what) {
        case What::SecondsPass:
            for (int i = 0, n = 1 + std::abs(action.amount) % 20; i < n; ++i) {
                now_ += 1.0 / 86400.0;
                watchingChecks([this] { endSoundsThatHavePlayedASecond(); });
                tick();
            }
            break;
        case What::ClockJumps:
            now_ += (action.amount == 0 ? 1 : action.amount) / 1440.0;
            tick();
            break;
        default:
            watchingChecks([&] { act(action); });
            break;
        }
        observe();
        checkPromises();
    }

private:
    void act(const Action& action)
    {
        switch (action.what) {
        case What::SecondsPass:
        case What::ClockJumps:
            break;
        case What::UserReacts:
            if (userRinging_) {
                userRinging_ = closedDue_ = false;
                silencedAtCheck_ = checks_;
            }
            step([this] { core_->Alarm->SilenceAlarm(); });
            break;
        case What::OpenDialog:
            if (!form_->isVisible() && !unreadable_)
                on_ = IsSet(stored_.AlarmOn); // each showing loads the alarm's state
            form_->show();
            break;
        case What::ToggleAlarmButton:
            if (form_->isVisible()) {
                form_->Alarmbtn->click();
                on_ = !on_;
            }
            break;
        case What::SetDialogTime:
            if (form_->isVisible()) {
                // Mostly near the face's time, so that alarms fall due in the sequences.
                const std::int64_t minute = core_->MinuteOf(core_->FaceTime) + action.amount % 3;
                const int ofDay = int(action.amount % 7 == 0 ? 8 * 60 : MinuteOfDay(minute));
                form_->AlarmTime1->setTime(QTime(ofDay / 60, ofDay % 60));
            }
            break;
        case What::ChooseSound:
            if (form_->isVisible()) {
                const QString name = Sounds[std::abs(action.amount) % Sounds.size()];
                form_->Alarm1sound->setText(name.isEmpty() ? QString() : folder_.file(name));
            }
            break;
        case What::ToggleNoEscalate:
            if (form_->isVisible())
                form_->noescalate->toggle();
            break;
        case What::CloseDialog:
            if (form_->isVisible())
                closeDialog();
            break;
        case What::Try:
            if (form_->isVisible())
                step([this] { form_->Button3Click(); });
            break;
        case What::ToggleSilent:
            core_->SetSilent(!core_->Silent);
            break;
        case What::OutputLost:
            player_.loseOutput(QStringLiteral("The sound output went away."));
            break;
        case What::OutputAbsent:
            player_.outputAbsent = QStringLiteral("There is no sound device: none");
            break;
        case What::OutputBack:
            player_.outputAbsent.clear();
            break;
        case What::OptionsUnreadable:
            if (!unreadable_) {
                RC_ASSERT(QFile::remove(folder_.file("clockopts.fil")));
                RC_ASSERT(QDir(folder_.path()).mkdir("clockopts.fil"));
                unreadable_ = true;
            }
            break;
        case What::OptionsReadable:
            if (unreadable_) {
                RC_ASSERT(QDir(folder_.path()).rmdir("clockopts.fil"));
                folder_.write("clockopts.fil", QByteArray(reinterpret_cast<const char*>(&stored_), sizeof stored_));
                unreadable_ = false;
            }
            break;
        case What::UserMovesMaster:
            mixer_.master() = {12345, 12345, false};
            master_ = 12345;
            break;
        }
    }

    template <class F>
    void step(F f)
    {
        // What a handler raises goes to the error report, as the handler guard does.
        if (const std::optional<QString> error = platform::errorOf(f))
            errors_.texts << *error;
    }

    // Runs what happens and the events it causes. The even bells of a half hour that end
    // meanwhile (at their end, cut off, or at their time limit) carry their check on.
    template <class F>
    void watchingChecks(F f)
    {
        const bool striking = core_->Striking;
        const std::int32_t stageBefore = core_->Alarm->AlarmStage;
        f();
        QCoreApplication::processEvents();
        if (striking && !core_->Striking)
            checked(stageBefore);
    }

    // One tick of the clock at the time now. A check runs at every fourth, or when the
    // even bells of a half hour end.
    void tick()
    {
        const bool striking = core_->Striking;
        const bool checks = !striking && core_->CheckCounter == CheckEvery - 1;
        const std::int32_t stageBefore = core_->Alarm->AlarmStage;
        core_->Timer1Timer();
        core_->Timer1->stop(); // the test gives the ticks
        QCoreApplication::processEvents();
        if ((checks || striking) && !core_->Striking)
            checked(stageBefore);
        observe();
        checkPromises();
    }

    // A sound lasts a second here: one that has played through a whole second ends.
    void endSoundsThatHavePlayedASecond()
    {
        if (player_.isPlaying() && player_.plays().size() == playsSeen_) {
            const bool once = !loopedOpen();
            const qsizetype mark = player_.calls.size();
            player_.finishPlay();
            if (once) {
                // Promise: a sound played once is over at its end.
                RC_ASSERT_FALSE(player_.calls.mid(mark).contains(QStringLiteral("Rewind notify")));
            }
        }
        playsSeen_ = player_.plays().size();
    }

    void closeDialog()
    {
        const bool shownOn = form_->Alarmbtn->text().contains(QStringLiteral("is ON"));
        const QTime time = form_->AlarmTime1->time();
        const platform::TDateTime dateTime = platform::FromQDateTime(form_->AlarmTime1->dateTime());
        const QString sound = form_->Alarm1sound->text();
        const bool noEscalate = form_->noescalate->isChecked();
        step([this] { form_->CloseBtn->click(); });
        QCoreApplication::processEvents();
        if (form_->isVisible()) {
            RC_ASSERT(unreadable_); // only a save that failed keeps the dialog open
            return;
        }
        on_ = shownOn;
        stored_.AlarmTime = dateTime;
        stored_.AlarmOn = AsFlag(shownOn);
        SetAlarmSoundFile(stored_, sound);
        stored_.NoEscalate = AsFlag(noEscalate);
        escalationAllowed_ = escalationAllowed_ || !noEscalate;
        silencedAtCheck_.reset();
        const bool due = shownOn && MinuteOfDay(core_->MinuteOf(core_->FaceTime)) == time.hour() * 60 + time.minute();
        if (userRinging_) {
            if (due) {
                closedDue_ = true; // it rings on, afresh from the next check in its minute
            } else {
                userRinging_ = false;
                // Promise: Close ends a ringing that is no longer due, at once.
                RC_ASSERT_FALSE(loopedOpen());
            }
        }
    }

    // A check has run at the face's minute.
    void checked(std::int32_t stageBefore)
    {
        ++checks_;
        const std::int64_t minute = core_->MinuteOf(core_->FaceTime);
        const std::optional<std::int64_t> last = std::exchange(lastCheckMinute_, minute);
        const std::int64_t alarm = alarmMinuteOfDay();
        const bool inMinute = MinuteOfDay(minute) == alarm;
        const bool started = stageBefore <= 0 && core_->Alarm->AlarmStage > 0;
        if (started) {
            // Promise: a ringing starts only with the alarm on, in its minute or late by
            // less than an hour after a minute that no check saw.
            const std::int64_t late = MinuteOfDay(minute - alarm);
            RC_ASSERT(on_);
            RC_ASSERT(late < LateAtMost);
            RC_ASSERT(inMinute || (last && *last < minute - late));
            userRinging_ = true;
            closedDue_ = false;
        } else if (on_ && inMinute && stageBefore == 0) {
            // Promise: an alarm that is on and idle starts in its minute.
            RC_FAIL("the alarm is on and due, and did not start");
        } else if (closedDue_ && !core_->Alarm->Ringing()) {
            // Left ringing by "Close" in its minute: it ends once the minute is over.
            RC_ASSERT_FALSE(inMinute);
            userRinging_ = closedDue_ = false;
        }
        if (stageBefore < 0 || core_->Alarm->AlarmStage < 0) {
            // Promise: the alarm is locked out only after the user silenced it.
            RC_ASSERT(silencedAtCheck_.has_value());
            RC_ASSERT(checks_ - *silencedAtCheck_ <= LockOutChecks);
        }
        if (userRinging_ && core_->Alarm->AlarmStage > 0) {
            // Promise: a ringing alarm is heard at every check, unless "No Sound" was
            // chosen, there is no output, or a bell or "Try" is on its one pass.
            const bool heard = player_.isPlaying() && loopedOpen();
            const bool excused = AlarmSoundFileOf(stored_).isEmpty() || !player_.outputAbsent.isEmpty()
                                 || soundPlayer->SoundingOnce() || core_->Striking;
            RC_ASSERT(heard || excused);
        }
    }

    // The alarm time in force: the one the user last stored.
    std::int64_t alarmMinuteOfDay() const
    {
        const platform::TimeParts parts = platform::SplitTimeOfDay(stored_.AlarmTime);
        return parts.hour * 60 + parts.minute;
    }

    // The file last opened was opened for a loop (the alarm's sound), not played once.
    bool loopedOpen() const
    {
        if (!player_.isOpen())
            return false;
        for (qsizetype i = player_.calls.size() - 1; i >= 0; --i) {
            if (player_.calls[i].startsWith(QStringLiteral("Open ")))
                return !player_.calls[i].startsWith(QStringLiteral("Open notify"));
        }
        return false;
    }

    // What the user sees between steps.
    void observe()
    {
        if (!core_->Alarm->Ringing() && userRinging_ && !closedDue_) {
            // Only the user ends a ringing.
            RC_FAIL("the ringing ended without the user");
        }
    }

    void checkPromises()
    {
        if (!userRinging_ && !core_->Alarm->Ringing()) {
            // Promise: no alarm sound once the user has ended the ringing.
            RC_ASSERT_FALSE(loopedOpen());
            // Promise: the master level is where the ringing found it, or where the user
            // put it.
            RC_ASSERT(mixer_.master().left == master_);
        }
        if (!escalationAllowed_) {
            // Promise: "Do not escalate volume" moves no level.
            RC_ASSERT(player_.volumeCalls.empty());
            RC_ASSERT(mixer_.master().left == master_);
        }
        if (!unreadable_) {
            // Promise: the options file is whole and holds what the user last stored.
            const QByteArray bytes = folder_.read("clockopts.fil");
            RC_ASSERT(bytes.size() == qsizetype(sizeof(OptionsRecord)));
            RC_ASSERT(bytes == QByteArray(reinterpret_cast<const char*>(&stored_), sizeof stored_));
        }
    }

    platform::TDateTime now_;
    LocalTimeFrom clock_;
    ProgramFolder folder_;
    FakeMediaPlayer player_;
    FakeAudioMixer mixer_;
    RecordingDesktop desktop_;
    RecordingErrorReport errors_;
    TClockCore* core_ = nullptr;
    TAlarmForm* form_ = nullptr;

    // The user's view.
    OptionsRecord stored_{};          // what the user last stored
    bool on_ = true;                  // the alarm is on, as the user last set it
    bool escalationAllowed_ = true;   // "Do not escalate volume" was ever off
    bool unreadable_ = false;
    bool userRinging_ = false;        // a ringing the user has not ended
    bool closedDue_ = false;          // "Close" left it ringing in its minute
    std::uint16_t master_ = 0;        // where the master level belongs when nothing rings
    std::int64_t checks_ = 0;
    std::optional<std::int64_t> silencedAtCheck_;
    std::optional<std::int64_t> lastCheckMinute_;
    qsizetype playsSeen_ = 0;
};

RC_GTEST_PROP(AlarmAtTheDesktop, WhatTheUserReliesOnHoldsAfterEveryStep, ())
{
    const int startSecond = *rc::gen::inRange(0, 120);
    const bool noEscalate = *rc::gen::element(false, false, true);
    const auto actions = *rc::gen::container<std::vector<Action>>(AnAction());
    RunningClock clock(startSecond, noEscalate);
    for (const Action& action : actions)
        clock.apply(action);
}

} // namespace
