// Random sequences of a user's days with the clock, played against the whole clock window
// (its tick, menu, alarm dialog and session end) with the fake player, mixer, desktop and
// files, and judged after every step by what the user hears and sees, not by what the code
// says of itself. The test keeps its own wall clock (UTC, turned into local time by the C
// library in a pinned zone), which the steps move second by second while the computer is
// awake, jump while it sleeps, and set back or forward; sequences start near a change of
// the zone's offset (Europe/Berlin, America/New_York, and Lord Howe Island's half hour) or
// on an ordinary morning. What the user relies on:
//   - an alarm that is on is heard in its minute, or late by less than an hour when its
//     minute was passed over (a sleep, a clock set forward, the spring change), within a
//     check or so, and only then: at most once for one calendar date and set time in a
//     run (a time set anew with "Close" is a new alarm), never again after the user ended
//     it (a key at the clock, the menu, "Close" with the alarm no longer due), whatever
//     the clock did in between (the autumn change, a clock set back);
//   - a ringing goes on until the user, or the end of the program, ends it;
//   - once a ringing is over, by any end (a key, the menu, "Close", Exit, the window
//     manager's close, the session's end), the master level, both channels, is where the
//     ringing found it, as the mixer reads it back (coarse ALSA steps, PulseAudio's fine
//     ones), unless the user moved it meanwhile; a mute of the user's stays a mute;
//   - the session's end ends the program, also after a start with unreadable options;
//   - the options file is always 240 bytes and holds what the user last stored;
//   - the alarm button says what the alarm is, and the time field shows only a time the
//     user typed (with real keys, Shift around the colon) or the one stored.
// A failing sequence is shrunk by RapidCheck to a short one; such a sequence belongs in
// the table tests of test_alarm.cpp as a case. ./dev test runs a fixed seed (RC_PARAMS in
// tests/CMakeLists.txt); bench/alarm-sequences runs many more with a random one.
#include "AlarmUnit.h"
#include "ClockCore.h"
#include "ClockUnit.h"
#include "Options.h"
#include "SoundPlayer.h"

#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/PinnedTimeZone.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingErrorReport.h"
#include "fakes/SettableClocks.h"
#include "platform/LocalTime.h"
#include "platform/SessionEnd.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <ostream>
#include <rapidcheck/gtest.h>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

// Nights of the zones' changes, and an ordinary morning: the zone, the alarm time stored,
// and the moment (UTC, seconds since 1970) around which the sequence starts.
struct Scene {
    const char* zone;
    int alarmHour, alarmMinute;
    std::int64_t around;
};
constexpr std::int64_t Utc(int days, int hour, int minute) { return (days * 24LL + hour) * 3600 + minute * 60LL; }
// Days since 1970-01-01 of a 2026 date.
constexpr int Day2026(int month, int day)
{
    constexpr int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return 20454 + before[month - 1] + day - 1;
}
const std::vector<Scene> Scenes = {
    {"Europe/Berlin", 2, 30, Utc(Day2026(10, 25), 1, 0)},       // 03:00 CEST becomes 02:00 CET
    {"Europe/Berlin", 2, 30, Utc(Day2026(3, 29), 1, 0)},        // 02:00 CET becomes 03:00 CEST
    {"America/New_York", 1, 30, Utc(Day2026(11, 1), 6, 0)},     // 02:00 EDT becomes 01:00 EST
    {"America/New_York", 2, 30, Utc(Day2026(3, 8), 7, 0)},      // 02:00 EST becomes 03:00 EDT
    {"Australia/Lord_Howe", 1, 45, Utc(Day2026(4, 4), 15, 0)},  // 02:00 becomes 01:30
    {"Australia/Lord_Howe", 2, 15, Utc(Day2026(10, 3), 15, 30)}, // 02:00 becomes 02:30
    {"Europe/Berlin", 7, 15, Utc(Day2026(12, 18), 6, 15)},      // an ordinary morning
};

// The mixers users have: exact, plain ALSA cards' coarse controls, PulseAudio's.
const std::vector<int> MixerSteps = {0, 31, 87, 127, 65536};

enum class What {
    Seconds,        // awake: `a` seconds tick by
    Minutes,        // awake: `a` minutes tick by, second by second
    Hour,           // awake: an hour ticks by
    Sleep,          // asleep for `a` minutes (up to days), then awake again
    SetClock,       // the clock set by `a` minutes, back or forward
    KeyAtClock,     // a key pressed on the clock
    MenuAlarmSet,   // the menu opened, "Alarm Set" chosen
    AlarmButton,    // the dialog's "Alarm is ON/OFF" button clicked
    TypeTime,       // a click on the field's hour, then a time typed: `a` picks it
    CloseDialog,    // the dialog's "Close" clicked
    Mute,           // the desktop's mute switched
    MoveLevel,      // the master level moved by hand: `a` picks where
    SessionEnds,    // the session's end (SIGTERM, SIGHUP, the session manager's Die)
    WindowClosed,   // the window manager closes the clock
    MenuExit,       // the menu opened, "Exit" chosen
    Start,          // the program started: `a` says with what options file
    OptionsUnreadable,
    OptionsReadable,
};

struct Action {
    What what;
    int a;
};

const char* NameOf(What what)
{
    switch (what) {
    case What::Seconds: return "Seconds";
    case What::Minutes: return "Minutes";
    case What::Hour: return "Hour";
    case What::Sleep: return "SleepMinutes";
    case What::SetClock: return "SetClockMinutes";
    case What::KeyAtClock: return "KeyAtClock";
    case What::MenuAlarmSet: return "MenuAlarmSet";
    case What::AlarmButton: return "AlarmButton";
    case What::TypeTime: return "TypeTime";
    case What::CloseDialog: return "CloseDialog";
    case What::Mute: return "Mute";
    case What::MoveLevel: return "MoveLevel";
    case What::SessionEnds: return "SessionEnds";
    case What::WindowClosed: return "WindowClosed";
    case What::MenuExit: return "MenuExit";
    case What::Start: return "Start";
    case What::OptionsUnreadable: return "OptionsUnreadable";
    case What::OptionsReadable: return "OptionsReadable";
    }
    return "?";
}

void showValue(const Action& action, std::ostream& os) { os << NameOf(action.what) << "(" << action.a << ")"; }

// Times typed into the field: what people type, and times that can be no time.
const char* const Typings[] = {"0715", "7:15", "07:15", "715", "2400", "9999", "7:60", "24:00", "2:30", "0230",
                               "1:45", "0145", "215", "02:15", "1:30", "0130"};

rc::Gen<Action> AnAction()
{
    using namespace rc;
    return gen::oneOf(
        gen::weightedOneOf<Action>({
            {14, gen::construct<Action>(gen::just(What::Seconds), gen::inRange(1, 61))},
            {4, gen::construct<Action>(gen::just(What::Minutes), gen::inRange(1, 6))},
            {1, gen::construct<Action>(gen::just(What::Hour), gen::just(60))},
            {6, gen::construct<Action>(gen::just(What::Sleep),
                                       gen::element(1, 5, 20, 45, 59, 61, 90, 180, 1440 - 10, 1440 + 30, 2 * 1440 + 5))},
            {4, gen::construct<Action>(gen::just(What::SetClock),
                                       gen::element(-1440, -120, -61, -60, -30, -5, -1, 1, 5, 30, 59, 61, 120))},
        }),
        gen::weightedOneOf<Action>({
            {4, gen::construct<Action>(gen::just(What::KeyAtClock), gen::just(0))},
            {4, gen::construct<Action>(gen::just(What::MenuAlarmSet), gen::just(0))},
            {3, gen::construct<Action>(gen::just(What::AlarmButton), gen::just(0))},
            {3, gen::construct<Action>(gen::just(What::TypeTime), gen::inRange(0, int(std::size(Typings)) + 4))},
            {4, gen::construct<Action>(gen::just(What::CloseDialog), gen::just(0))},
            {2, gen::construct<Action>(gen::just(What::Mute), gen::just(0))},
            {2, gen::construct<Action>(gen::just(What::MoveLevel), gen::inRange(0, 3))},
            {1, gen::construct<Action>(gen::just(What::SessionEnds), gen::just(0))},
            {1, gen::construct<Action>(gen::just(What::WindowClosed), gen::just(0))},
            {1, gen::construct<Action>(gen::just(What::MenuExit), gen::just(0))},
            {3, gen::construct<Action>(gen::just(What::Start), gen::inRange(0, 4))},
            {1, gen::construct<Action>(gen::just(What::OptionsUnreadable), gen::just(0))},
            {1, gen::construct<Action>(gen::just(What::OptionsReadable), gen::just(0))},
        }));
}

// The time a user means by what was typed, if it is a time: "HHMM", "HMM", "H:MM", "HH:MM".
std::optional<QTime> Meant(const QString& typed)
{
    int hour = -1, minute = -1;
    const qsizetype colon = typed.indexOf(QLatin1Char(':'));
    if (colon > 0 && typed.size() - colon == 3) {
        hour = typed.left(colon).toInt();
        minute = typed.mid(colon + 1).toInt();
    } else if (colon < 0 && (typed.size() == 3 || typed.size() == 4)) {
        hour = typed.left(typed.size() - 2).toInt();
        minute = typed.right(2).toInt();
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return QTime(hour, minute);
}

QPoint PointOverCharacter(QLineEdit* edit, int position)
{
    const int y = edit->height() / 2;
    for (int x = 0; x < edit->width(); ++x)
        if (edit->cursorPositionAt(QPoint(x, y)) == position + 1)
            return {x - 1, y};
    return {};
}

// The session's end as the desktop hands it to the clock: whatever the clock watches it with.
class SessionEndFrom final : public platform::SessionEnd {
public:
    explicit SessionEndFrom(std::function<void()>& ending) : ending_(ending) {}
    void watch(std::function<void()> ending) override { ending_ = std::move(ending); }

private:
    std::function<void()>& ending_;
};

// The test's own wall clock, as the program reads it: local time in the pinned zone.
class WallClock final : public platform::LocalTime {
public:
    explicit WallClock(const std::int64_t& utcMs) : utcMs_(utcMs) {}
    platform::TDateTime now() override
    {
        const std::time_t seconds = std::time_t(utcMs_ / 1000);
        std::tm local{};
        localtime_r(&seconds, &local);
        return platform::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)
               + platform::EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, int(utcMs_ % 1000));
    }

private:
    const std::int64_t& utcMs_;
};

struct Level {
    std::uint16_t left, right;
    bool mute;
    bool operator==(const Level&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Level& l)
{
    return os << l.left << "/" << l.right << (l.mute ? " muted" : "");
}

// One alarm: the calendar date of its minute, the set time, and which setting of it (a
// time stored anew with "Close", or a new run, is a new alarm).
using Instance = std::tuple<std::int64_t, int, int>;

class UsersDays {
public:
    UsersDays(const Scene& scene, std::int64_t startUtc, int steps)
        : zone_(scene.zone), utcMs_(startUtc * 1000), wall_(std::make_unique<WallClock>(utcMs_))
    {
        platform::setLocalTime(std::move(wall_));
        platform::setSessionEnd(std::make_unique<SessionEndFrom>(ending_));
        for (const char* name : {"alarm.wav", "BigBellALARM.wav", "onebell.wav", "twobells.wav", "fourbells.wav",
                                 "sixbells.wav", "eightbells.wav"})
            folder_.write(QLatin1String(name), "RIFF");
        OptionsRecord stored = DefaultOptions();
        stored.AlarmTime = platform::EncodeTime(scene.alarmHour, scene.alarmMinute, 0, 0);
        stored.AlarmOn = AsFlag(true);
        SetAlarmSoundFile(stored, folder_.file("alarm.wav"));
        writeRecord(stored);
        file_ = FileState::Present;
        expected_ = Stored{scene.alarmHour * 60 + scene.alarmMinute, {true}, std::nullopt};
        mixer_.steps = steps;
        const platform::LineLevels forty = mixer_.rounded({26214, 26214, false}); // 40 %
        mixer_.master() = forty;
        idle_ = {forty.left, forty.right, false};
        start();
    }
    ~UsersDays()
    {
        stop();
        platform::setSessionEnd(nullptr);
        platform::setLocalTime(nullptr);
    }
    UsersDays(const UsersDays&) = delete;
    UsersDays& operator=(const UsersDays&) = delete;

    void apply(const Action& action)
    {
        switch (action.what) {
        case What::Seconds: awake(action.a); break;
        case What::Minutes: awake(action.a * 60); break;
        case What::Hour: awake(3600); break;
        case What::Sleep:
        case What::SetClock:
            if (action.what == What::SetClock)
                setBack_ = action.a < 0;
            utcMs_ += std::int64_t(action.a) * 60000 - 1000; // and awake again a second later
            awake(1);
            break;
        default:
            if (form_ || action.what == What::Start || action.what == What::OptionsUnreadable
                || action.what == What::OptionsReadable)
                act(action);
            judge();
            break;
        }
    }

private:
    enum class FileState { Present, Missing, Unreadable };
    // What the options file is to hold, as far as the user set it.
    struct Stored {
        int alarmMinuteOfDay;
        std::set<bool> on;               // the flag the file may hold (both while a change is unsaved)
        std::optional<QPoint> position;  // where the window was when the program last stored it
    };

    void writeRecord(const OptionsRecord& record)
    {
        folder_.write("clockopts.fil", QByteArray(reinterpret_cast<const char*>(&record), sizeof record));
    }

    // Local time, as the calendar and the face count it.
    std::tm localNow() const
    {
        const std::time_t seconds = std::time_t(utcMs_ / 1000);
        std::tm local{};
        localtime_r(&seconds, &local);
        return local;
    }
    // The minute of the local calendar: days since the day count's origin times 1440 plus
    // the minute of the day, so the autumn's repeated hour counts its minutes twice.
    std::int64_t localMinute() const
    {
        const std::tm local = localNow();
        return std::int64_t(platform::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)) * 1440
               + local.tm_hour * 60 + local.tm_min;
    }
    std::string nowText() const
    {
        const std::tm local = localNow();
        char text[64];
        std::strftime(text, sizeof text, "%F %T %Z", &local);
        return text;
    }

    // ---- the program's runs

    void start()
    {
        ending_ = nullptr;
        soundPlayer = new TSoundPlayer;
        form_ = new TClockForm;
        ClockForm = form_;
        form_->Core->Timer1->stop(); // the test gives the ticks
        form_->show();
        QCoreApplication::processEvents();
        ++generation_;
        eligible_.clear();
        lastMinute_ = localMinute();
        // The alarm in force is the stored one; none where the file cannot be read or is
        // not there. A change left unsaved when the last run ended may or may not have
        // been stored: the file says which.
        if (file_ == FileState::Present) {
            alarmMinuteOfDay_ = expected_->alarmMinuteOfDay;
            if (expected_->on.size() > 1) {
                OptionsRecord record;
                std::memcpy(&record, folder_.read("clockopts.fil").constData(), sizeof record);
                expected_->on = {IsSet(record.AlarmOn)};
            }
            on_ = *expected_->on.begin();
        } else {
            on_ = false;
        }
        captionOn_ = on_;
        dialogKnown_ = false;
        startedUnreadable_ = file_ == FileState::Unreadable;
    }

    void stop()
    {
        if (!form_)
            return;
        delete AlarmForm;
        AlarmForm = nullptr;
        delete form_;
        form_ = nullptr;
        ClockForm = nullptr;
        delete soundPlayer;
        soundPlayer = nullptr;
        ringing_ = false;
        QCoreApplication::processEvents();
    }

    // The program ended by `how`: the ringing is over, and what Exit stores is stored.
    void ended(const char* how)
    {
        if (ringing_)
            endRinging(how);
        if (file_ == FileState::Present) {
            expected_->on = {on_, captionOn_};
            expected_->position = form_->pos();
        } else if (file_ == FileState::Missing) {
            file_ = FileState::Present;
            expected_ = Stored{0, {on_, captionOn_}, form_->pos()};
        }
        judge();
        stop();
    }

    // ---- time passing

    void awake(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            utcMs_ += 1000;
            if (!form_) {
                lastMinute_ = localMinute();
                continue;
            }
            endOnceSoundsThatHavePlayed();
            form_->Core->Timer1Timer();
            form_->Core->Timer1->stop();
            QCoreApplication::processEvents();
            ticked();
            judge();
        }
        setBack_ = false;
    }

    // A sound played once lasts a second here.
    void endOnceSoundsThatHavePlayed()
    {
        if (player_.isPlaying() && !loopedOpen() && player_.plays().size() == playsSeen_)
            player_.finishPlay();
        playsSeen_ = player_.plays().size();
        QCoreApplication::processEvents();
    }

    // The alarm minutes this tick reaches: its own, and those passed over since the last.
    void ticked()
    {
        const std::int64_t now = localMinute();
        const std::int64_t last = std::exchange(lastMinute_, now);
        const bool bell = player_.isPlaying() && !loopedOpen();
        for (auto it = eligible_.begin(); it != eligible_.end();) {
            Eligible& e = it->second;
            const bool inMinute = e.minute == now;
            if (!inMinute && (e.passedOver ? e.ticks >= 6 || now - e.minute > 61 || now < e.minute : true)) {
                it = eligible_.erase(it);
                continue;
            }
            if (!bell)
                ++e.ticks;
            ++it;
        }
        if (!on_ && !captionOn_)
            return;
        const int ofDay = alarmMinuteOfDay_;
        auto reach = [&](std::int64_t minute, bool passedOver) {
            const Instance instance{minute / 1440, ofDay, generation_};
            if (!eligible_.count(instance))
                eligible_[instance] = Eligible{minute, passedOver, 0};
        };
        if ((now % 1440) == ofDay)
            reach(now, false);
        for (std::int64_t m = now - 1; m > last && now - m <= 61; --m)
            if ((m % 1440) == ofDay)
                reach(m, true);
        // An alarm minute that comes while the alarm rings is heard in that ringing.
        if (ringing_)
            for (const auto& [instance, e] : eligible_)
                started_.insert(instance);
        // Promise: a due alarm is heard within a check or so, unless something excuses it.
        const bool obliged = on_ && captionOn_ && file_ == FileState::Present && !startedUnreadable_;
        for (const auto& [instance, e] : eligible_) {
            if (!obliged || started_.count(instance) || now - e.minute > 57 || e.ticks < 6)
                continue;
            std::ostringstream why;
            why << "due since " << (now - e.minute) << " min, not heard at " << nowText();
            RC_FAIL(why.str());
        }
    }

    // ---- the user's actions

    void act(const Action& action)
    {
        switch (action.what) {
        case What::KeyAtClock:
            QTest::keyClick(form_, Qt::Key_Space);
            QCoreApplication::processEvents();
            if (ringing_)
                endRinging("a key at the clock");
            break;
        case What::MenuAlarmSet:
        case What::MenuExit: {
            const bool wasShown = AlarmForm && AlarmForm->isVisible();
            form_->PopupMenu1->popup(form_->mapToGlobal(QPoint(10, 10)));
            QCoreApplication::processEvents();
            if (ringing_)
                endRinging("the menu opened");
            judge();
            (action.what == What::MenuExit ? form_->Exit1 : form_->AlarmSet1)->trigger();
            form_->PopupMenu1->hide();
            QCoreApplication::processEvents();
            if (action.what == What::MenuExit) {
                if (!form_->isVisible())
                    ended("Exit");
            } else if (!wasShown) {
                // Each showing shows what is stored, and the alarm as it is.
                dialogKnown_ = file_ != FileState::Unreadable;
                fieldTimes_ = {file_ == FileState::Present
                                   ? QTime(expected_->alarmMinuteOfDay / 60, expected_->alarmMinuteOfDay % 60)
                                   : QTime(0, 0)};
                // A stored alarm switch is the alarm's from the showing on (the file is
                // judged to hold one of the states the user may have stored).
                if (file_ == FileState::Present) {
                    OptionsRecord record;
                    std::memcpy(&record, folder_.read("clockopts.fil").constData(), sizeof record);
                    on_ = IsSet(record.AlarmOn);
                }
                captionOn_ = on_;
            }
            break;
        }
        case What::AlarmButton:
            if (AlarmForm && AlarmForm->isVisible()) {
                QTest::mouseClick(AlarmForm->Alarmbtn, Qt::LeftButton);
                QCoreApplication::processEvents();
                captionOn_ = !captionOn_;
            }
            break;
        case What::TypeTime:
            if (AlarmForm && AlarmForm->isVisible())
                typeTime(action.a);
            break;
        case What::CloseDialog:
            if (AlarmForm && AlarmForm->isVisible())
                closeDialog();
            break;
        case What::Mute:
            mixer_.master().mute = !mixer_.master().mute;
            idle_.mute = !idle_.mute;
            break;
        case What::MoveLevel: {
            const std::uint16_t to[] = {9830, 49151, 65535};
            const platform::LineLevels want = mixer_.rounded({to[action.a], to[action.a], mixer_.master().mute});
            // A move the mixer can tell from its own rounding and from the alarm's steps.
            if (std::abs(int(want.left) - int(mixer_.master().left)) < 3000)
                break;
            mixer_.master().left = want.left;
            mixer_.master().right = want.right;
            if (ringing_) {
                userLevel_ = Level{want.left, want.right, want.mute};
            } else {
                idle_.left = want.left;
                idle_.right = want.right;
            }
            break;
        }
        case What::SessionEnds: {
            // Promise: the session's end ends the clock, whatever its options file. (Whether
            // the application's loop ends is not judged here: once one run has asked the
            // application to end, Qt ends every later loop of the process at once.)
            if (!ending_)
                RC_FAIL("nothing watches the session's end");
            QTimer::singleShot(0, form_, ending_);
            QCoreApplication::processEvents();
            if (file_ == FileState::Unreadable) {
                if (ringing_)
                    endRinging("the session's end");
                judge();
                stop();
            } else {
                ended("the session's end");
            }
            break;
        }
        case What::WindowClosed:
            form_->close();
            QCoreApplication::processEvents();
            // A close that cannot store the settings is refused, the clock goes on.
            if (!form_->isVisible())
                ended("the window manager's close");
            break;
        case What::Start:
            if (form_)
                break;
            if (action.a == 1 && file_ != FileState::Unreadable) { // a new user
                QFile::remove(folder_.file("clockopts.fil"));
                file_ = FileState::Missing;
                expected_.reset();
            } else if (action.a == 2) {
                makeUnreadable();
            }
            start();
            break;
        case What::OptionsUnreadable: makeUnreadable(); break;
        case What::OptionsReadable:
            if (file_ == FileState::Unreadable) {
                QDir(folder_.path()).rmdir("clockopts.fil");
                if (!unreadableBytes_.isEmpty())
                    folder_.write("clockopts.fil", unreadableBytes_);
                file_ = unreadableBytes_.isEmpty() ? FileState::Missing : FileState::Present;
            }
            break;
        default: break;
        }
    }

    void makeUnreadable()
    {
        if (file_ == FileState::Unreadable)
            return;
        unreadableBytes_ = file_ == FileState::Present ? folder_.read("clockopts.fil") : QByteArray();
        QFile::remove(folder_.file("clockopts.fil"));
        RC_ASSERT(QDir(folder_.path()).mkdir("clockopts.fil")); // cannot be read, even by root
        file_ = FileState::Unreadable;
    }

    void typeTime(int pick)
    {
        QString typed;
        if (pick < int(std::size(Typings))) {
            typed = QLatin1String(Typings[pick]);
        } else {
            // A time near now, as someone trying the alarm types it.
            const std::tm local = localNow();
            const int minute = (local.tm_hour * 60 + local.tm_min + pick - int(std::size(Typings))) % 1440;
            typed = QStringLiteral("%1:%2").arg(minute / 60).arg(minute % 60, 2, 10, QLatin1Char('0'));
        }
        auto* edit = AlarmForm->AlarmTime1->findChild<QLineEdit*>();
        QTest::mouseClick(edit, Qt::LeftButton, {}, PointOverCharacter(edit, 0));
        for (const QChar c : typed) {
            if (c == QLatin1Char(':')) {
                // The colon as a keyboard sends it: Shift down, the key, Shift up.
                QTest::keyPress(AlarmForm->AlarmTime1, Qt::Key_Shift);
                QTest::keyClick(AlarmForm->AlarmTime1, Qt::Key_Colon, Qt::ShiftModifier);
                QTest::keyRelease(AlarmForm->AlarmTime1, Qt::Key_Shift, Qt::ShiftModifier);
            } else {
                QTest::keyClick(AlarmForm->AlarmTime1, Qt::Key(Qt::Key_0 + c.digitValue()));
            }
        }
        QCoreApplication::processEvents();
        lastTyped_ = typed;
        if (const std::optional<QTime> time = Meant(typed)) {
            fieldTimes_ = {*time};
        } else if (typed == QLatin1String("24:00")) {
            fieldTimes_.push_back(QTime(0, 0)); // midnight, if that is what the field makes of it
        }
    }

    void closeDialog()
    {
        const QTime shown = AlarmForm->AlarmTime1->time();
        QTest::mouseClick(AlarmForm->CloseBtn, Qt::LeftButton);
        QCoreApplication::processEvents();
        if (AlarmForm->isVisible()) {
            // Only a save that failed keeps the dialog open.
            RC_ASSERT(file_ == FileState::Unreadable);
            return;
        }
        if (file_ == FileState::Unreadable)
            RC_FAIL("Close reported stored with an unreadable options file");
        const int ofDay = shown.hour() * 60 + shown.minute();
        if (file_ == FileState::Missing) {
            file_ = FileState::Present;
            expected_ = Stored{ofDay, {captionOn_}, std::nullopt};
        } else {
            expected_->alarmMinuteOfDay = ofDay;
            expected_->on = {captionOn_};
        }
        on_ = captionOn_;
        alarmMinuteOfDay_ = ofDay;
        startedUnreadable_ = false;
        // A time set with "Close" is a new alarm: due now only in its own minute.
        ++generation_;
        eligible_.clear();
        const std::int64_t now = localMinute();
        const bool dueNow = on_ && (now % 1440) == ofDay;
        if (dueNow)
            eligible_[Instance{now / 1440, ofDay, generation_}] = Eligible{now, false, 0};
        if (ringing_) {
            if (dueNow)
                started_.insert(Instance{now / 1440, ofDay, generation_}); // it rings on
            else
                endRinging("Close");
        }
    }

    // ---- judging

    void endRinging(const char* how)
    {
        ringing_ = false;
        endedBy_ = how;
        // Promise: the level is back where the ringing found it, both channels, unless the
        // user moved it meanwhile; a mute stays the user's.
        const Level now = masterNow();
        std::ostringstream why;
        why << "ended by " << how << " at " << nowText() << ": master " << now;
        if (userLevel_) {
            if (!(now.left == userLevel_->left && now.right == userLevel_->right)
                && !(now.left == levelBeforeEnd_.left && now.right == levelBeforeEnd_.right)) {
                why << ", the user had put it at " << *userLevel_;
                RC_FAIL(why.str());
            }
            idle_ = {now.left, now.right, idle_.mute};
        } else if (!(now.left == idle_.left && now.right == idle_.right)) {
            why << ", the ringing found it at " << idle_;
            RC_FAIL(why.str());
        }
        if (now.mute != idle_.mute) {
            why << ", the user's mute was " << idle_.mute;
            RC_FAIL(why.str());
        }
        userLevel_.reset();
        // Promise: no alarm sound once the user has ended the ringing.
        if (alarmHeard()) {
            why << ", the alarm still sounds";
            RC_FAIL(why.str());
        }
    }

    Level masterNow() { return {mixer_.master().left, mixer_.master().right, mixer_.master().mute}; }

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
    bool alarmHeard() const
    {
        return player_.isPlaying() && loopedOpen()
               && (player_.openFile() == folder_.file("alarm.wav")
                   || player_.openFile() == folder_.file("BigBellALARM.wav"));
    }

    void judge()
    {
        const bool heard = form_ && alarmHeard();
        if (heard && !ringing_) {
            // Promise: the alarm starts only when due, once for a date and set time.
            std::optional<Instance> due;
            for (const auto& [instance, e] : eligible_)
                if (!started_.count(instance) && (on_ || captionOn_)) {
                    due = instance;
                    break;
                }
            // The face shows a time less than an hour after this date's alarm minute, which
            // no ringing has had: a late ring then breaks no promise, even where the model's
            // ticks saw the minute pass too long ago (a sleep, then the clock set back
            // to just after the alarm minute).
            const std::int64_t now = localMinute();
            const std::int64_t latest = now - (((now - alarmMinuteOfDay_) % 1440) + 1440) % 1440;
            const Instance latestInstance{latest / 1440, alarmMinuteOfDay_, generation_};
            if (!due && (on_ || captionOn_) && now - latest <= 61 && !started_.count(latestInstance))
                due = latestInstance;
            if (!due) {
                std::ostringstream why;
                why << "the alarm sounds at " << nowText() << " when not due";
                if (!endedBy_.empty())
                    why << " (the last ringing ended by " << endedBy_ << ")";
                RC_FAIL(why.str());
            }
            started_.insert(*due);
            ringing_ = true;
            silentTicks_ = 0;
            userLevel_.reset();
        }
        if (ringing_) {
            if (heard || (player_.isPlaying() && !loopedOpen())) {
                silentTicks_ = 0;
            } else if (++silentTicks_ > 6) {
                // Unreadable options may end it; then the level must be back as at any end.
                if (file_ == FileState::Unreadable)
                    endRinging("the options becoming unreadable");
                else
                    RC_FAIL("the ringing fell silent without the user at " + nowText());
            }
            levelBeforeEnd_ = masterNow();
        } else {
            // Promise: with no ringing, the level is where the user left it.
            const Level now = masterNow();
            if (!(now == idle_)) {
                std::ostringstream why;
                why << "master " << now << " with no ringing at " << nowText() << ", the user's " << idle_;
                if (!endedBy_.empty())
                    why << " (the last ringing ended by " << endedBy_ << ")";
                RC_FAIL(why.str());
            }
        }
        if (file_ == FileState::Present) {
            // Promise: the options file is whole and holds what the user last stored.
            const QByteArray bytes = folder_.read("clockopts.fil");
            RC_ASSERT(bytes.size() == qsizetype(sizeof(OptionsRecord)));
            OptionsRecord record;
            std::memcpy(&record, bytes.constData(), sizeof record);
            const platform::TimeParts parts = platform::SplitTimeOfDay(record.AlarmTime);
            RC_ASSERT(parts.hour * 60 + parts.minute == expected_->alarmMinuteOfDay);
            RC_ASSERT(expected_->on.count(IsSet(record.AlarmOn)) == 1u);
            RC_ASSERT(AlarmSoundFileOf(record) == folder_.file("alarm.wav") || AlarmSoundFileOf(record) == DefaultAlarmSoundFile());
            RC_ASSERT(!IsSet(record.NoEscalate));
            if (expected_->position)
                RC_ASSERT(QPoint(record.WindowLeft, record.WindowTop) == *expected_->position);
        }
        if (form_ && AlarmForm && AlarmForm->isVisible() && dialogKnown_) {
            // Promise: the button says what the alarm is.
            if (AlarmForm->Alarmbtn->text().contains(QStringLiteral("is ON")) != captionOn_)
                RC_FAIL(("the button shows \"" + AlarmForm->Alarmbtn->text() + "\"").toStdString());
            // Promise: the field shows only what was typed or stored.
            const QTime shown = AlarmForm->AlarmTime1->time();
            const QTime field(shown.hour(), shown.minute());
            if (std::find(fieldTimes_.begin(), fieldTimes_.end(), field) == fieldTimes_.end()) {
                std::ostringstream why;
                why << "the field shows " << field.toString("HH:mm").toStdString() << " after \""
                    << lastTyped_.toStdString() << "\" was typed, expected " << fieldTimes_.front().toString("HH:mm").toStdString();
                RC_FAIL(why.str());
            }
            fieldTimes_ = {field};
        }
    }

    struct Eligible {
        std::int64_t minute;  // the alarm minute, on the local calendar
        bool passedOver;      // reached by a jump over it, not in it
        int ticks;            // ticks since, without a bell sounding
    };

    PinnedTimeZone zone_;
    std::int64_t utcMs_;
    std::unique_ptr<WallClock> wall_;
    std::function<void()> ending_;
    ProgramFolder folder_;
    FakeMediaPlayer player_;
    FakeAudioMixer mixer_;
    RecordingDesktop desktop_;
    RecordingErrorReport errors_;
    TClockForm* form_ = nullptr;

    // The user's view.
    FileState file_ = FileState::Present;
    std::optional<Stored> expected_;
    QByteArray unreadableBytes_;
    int alarmMinuteOfDay_ = 0;
    bool on_ = false;              // the alarm is on, as the user last set it
    bool captionOn_ = false;       // what the alarm button says, as the user clicked it
    bool startedUnreadable_ = false;
    bool dialogKnown_ = false;
    std::vector<QTime> fieldTimes_;
    QString lastTyped_;
    int generation_ = 0;
    std::map<Instance, Eligible> eligible_;
    std::set<Instance> started_;
    std::int64_t lastMinute_ = 0;
    bool ringing_ = false;
    std::string endedBy_;
    int silentTicks_ = 0;
    bool setBack_ = false;
    Level idle_{};                    // where the level belongs when nothing rings
    std::optional<Level> userLevel_;  // where the user put it during the ringing
    Level levelBeforeEnd_{};
    qsizetype playsSeen_ = 0;
};

RC_GTEST_PROP(AlarmAtTheDesktop, WhatTheUserReliesOnHoldsAfterEveryStep, ())
{
    const Scene& scene = Scenes[*rc::gen::inRange<std::size_t>(0, Scenes.size())];
    const int before = *rc::gen::inRange(0, 100);
    const int steps = *rc::gen::elementOf(MixerSteps);
    const auto actions = *rc::gen::container<std::vector<Action>>(AnAction());
    RC_LOG() << scene.zone << ", alarm " << scene.alarmHour << ":" << scene.alarmMinute << ", started " << before
             << " min before the moment of the scene, mixer steps " << steps << "\n";
    UsersDays days(scene, scene.around - before * 60, steps);
    for (const Action& action : actions)
        days.apply(action);
}

} // namespace
