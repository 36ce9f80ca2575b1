// The clock window: its placement and the stored position's range tests, its outline, the
// menu, the tray, dragging, the help page, and what closing stores.
#include "AboutUnit.h"
#include "AlarmUnit.h"
#include "AnalogueClock.h"
#include "ClockCore.h"
#include "ClockUnit.h"
#include "Image.h"
#include "Options.h"
#include "ShapedImage.h"
#include "TimeUnit.h"
#include "fakes/EventsUntil.h"
#include "fakes/ProgramFolder.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/RecordingDesktop.h"
#include "fakes/RecordingErrorReport.h"
#include "AccessibleTree.h"
#include "fakes/RecordingShell.h"
#include "fakes/SendMouse.h"
#include "platform/SessionEnd.h"
#include "platform/SystemTray.h"
#include "platform/TaskbarButton.h"
#include "SoundPlayer.h"
#include "sound_unit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

// Test double that puts each window it is given into one of two vectors owned by the fixture. The
// object itself is handed over to the platform layer through a unique_ptr, so a test could not ask
// it afterwards; it reads the fixture's vectors instead, and those have to outlive the double.
class RecordingTaskbarButton : public platform::TaskbarButton {
public:
    RecordingTaskbarButton(std::vector<QWidget*>& hidden, std::vector<QWidget*>& shown) : hidden_(hidden), shown_(shown)
    {
    }
    // The calls are kept in order and with repeats, so tests can count how often a window was
    // hidden as well as look at the latest entry.
    void hide(QWidget* window) override { hidden_.push_back(window); }
    void show(QWidget* window) override { shown_.push_back(window); }

private:
    std::vector<QWidget*>& hidden_;
    std::vector<QWidget*>& shown_;
};

// Answers from a flag held by reference, not copied. A test can therefore change trayAvailable
// while a window is open, and the next call to available() gives the new answer.
class SettableSystemTray : public platform::SystemTray {
public:
    explicit SettableSystemTray(const bool& available) : available_(available) {}
    bool available() override { return available_; }

private:
    const bool& available_;
};

// Captures the callback the window registers for the session's end, so that a test can run it at a
// moment of its choosing. Both references lead to fixture members.
class RecordingSessionEnd : public platform::SessionEnd {
public:
    RecordingSessionEnd(int& watches, std::function<void()>& ending) : watches_(watches), ending_(ending) {}
    void watch(std::function<void()> ending) override
    {
        // The count has to be taken before the move, because a moved-from std::function is left in
        // an unspecified state. An empty callback replaces the stored one but does not count as a
        // watch.
        watches_ += ending ? 1 : 0;
        ending_ = std::move(ending);
    }

private:
    int& watches_;
    std::function<void()>& ending_;
};

// The record's raw memory as a byte array of its own, for writing an options file or comparing
// with one. The data is copied, so the result may outlive the record.
QByteArray bytesOf(const OptionsRecord& r) { return QByteArray(reinterpret_cast<const char*>(&r), sizeof r); }

// Fixture that gives the clock window a program folder, recorders and platform doubles. No window
// exists until a test calls Open(), which leaves room to write files or change the tray flag
// first.
class ClockWindow : public ::testing::Test {
protected:
    // The doubles go in here, before any test body can open a window, so that a window finds them
    // from its construction on. The members they refer to are already built when this body runs.
    ClockWindow()
    {
        platform::setTaskbarButton(std::make_unique<RecordingTaskbarButton>(hiddenButtons, shownButtons));
        platform::setSystemTray(std::make_unique<SettableSystemTray>(trayAvailable));
        platform::setSessionEnd(std::make_unique<RecordingSessionEnd>(sessionWatches, sessionEnding));
    }
    ~ClockWindow() override
    {
        // The window goes first, while the doubles and the vectors they write to still exist. The
        // setters are then given null, so that no double stays installed with references to
        // members about to be destroyed.
        form.reset();
        platform::setTaskbarButton(nullptr);
        platform::setSystemTray(nullptr);
        platform::setSessionEnd(nullptr);
    }
    // Opens a window, or replaces the one already open; a reference returned by an earlier call
    // then dangles. Whatever the window should read on opening, such as clockopts.fil or
    // clock.msk, has to be in the folder by now.
    TClockForm& Open()
    {
        // On a second call the new window is constructed before the assignment destroys the old
        // one, so for a moment both exist.
        form = std::make_unique<TClockForm>();
        return *form;
    }
    void Store(const OptionsRecord& r) { folder.write(QStringLiteral("clockopts.fil"), bytesOf(r)); }
    // Default options with only the two coordinates changed, so a test that compares the whole
    // file also checks that the other fields kept their defaults.
    static OptionsRecord Positioned(std::int32_t left, std::int32_t top)
    {
        OptionsRecord r = DefaultOptions();
        r.WindowLeft = left;
        r.WindowTop = top;
        return r;
    }
    static QSize Screen() { return QGuiApplication::primaryScreen()->size(); }
    // Ends the session as the desktop does, from the event loop; says whether that ended
    // the loop.
    const char* EndTheSession()
    {
        EXPECT_TRUE(sessionEnding);
        // The callback is queued so that it runs inside exec(). A loop that is quit returns 0,
        // while the ten-second guard makes it return 1, which is how the two outcomes are told
        // apart. Both timers have the loop as their context and so cannot fire after it is gone.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, sessionEnding);
        QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); }); // a guard, not a measure
        return loop.exec() == 0 ? "the loop ended" : "the loop went on";
    }
    // What a death test's process found, for the test to match; the process then ends.
    [[noreturn]] static void Say(const char* loop, const char* options)
    {
        // Writes the two halves joined by a comma and a space, the form in which EXPECT_EXIT
        // matches them. _Exit runs no destructors or exit handlers, so the fixture is not torn
        // down in that process, and its code 0 is what the tests ask for.
        std::fprintf(stderr, "%s, %s\n", loop, options);
        std::fflush(stderr);
        std::_Exit(0);
    }

    ProgramFolder folder;
    RecordingErrorReport errors;
    RecordingShell shell;
    std::vector<QWidget*> hiddenButtons;
    std::vector<QWidget*> shownButtons;
    // Read through a reference by SettableSystemTray, so assigning to it is all a test does to
    // make the tray come or go.
    bool trayAvailable = true;
    int sessionWatches = 0;
    std::function<void()> sessionEnding; // what the window does when the session ends
    std::unique_ptr<TClockForm> form;
};

TEST_F(ClockWindow, WithoutAnOptionsFileItOpensAtTheTopRight)
{
    TClockForm& f = Open();
    EXPECT_EQ(f.size(), QSize(246, 225));
    // The window is 246 wide, so a left edge at the width less 247 leaves one pixel free on the
    // right, matching the 1 at the top. On a screen 1920 wide the window covers columns 1673 to
    // 1918.
    EXPECT_EQ(f.pos(), QPoint(Screen().width() - 247, 1));
    EXPECT_EQ(f.Core->Alarm->ActiveAlarmTime, 0.0);
    EXPECT_FALSE(f.AlarmSet1->isChecked());
    EXPECT_EQ(f.Core->SyncCounter, 28780);
    EXPECT_EQ(sessionWatches, 1);
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(0, 0, 0x80));
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(ClockWindow, AStoredPositionIsTakenOnlyStrictlyInsideTheScreenEachCoordinateOnItsOwn)
{
    const int w = Screen().width(), h = Screen().height();
    const int startLeft = w - 247, startTop = 1;
    struct Case { std::int32_t left, top; QPoint expected; };
    // A left coordinate is accepted from 1 to w - 21, a top one from 1 to h - 21. With a width of
    // 1920, 1899 is taken while 1900 and 0 are refused. A refused coordinate falls back to its own
    // start value and leaves the other alone: (-5, 300) opens at the start left and top 300.
    const Case cases[] = {
        {0, 0, {startLeft, startTop}},
        {w - 20, h - 20, {startLeft, startTop}},
        {w - 21, h - 21, {w - 21, h - 21}},
        {1, 1, {1, 1}},
        {-5, 300, {startLeft, 300}},
        {300, -5, {300, startTop}},
        {0, 200, {startLeft, 200}},
        {200, h - 20, {200, startTop}},
        {w + 100, 50, {startLeft, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.left << ", " << c.top);
        // The file has to be written before Open(), and each round replaces both the file and the
        // window of the round before.
        Store(Positioned(c.left, c.top));
        EXPECT_EQ(Open().pos(), c.expected);
    }
}

TEST_F(ClockWindow, TheAlarmTimeAndItsSwitchComeFromTheOptionsFile)
{
    OptionsRecord r = DefaultOptions();
    // The time is a fraction of a day: 7.5 hours / 24 = 0.3125. That is 5/16, which a double holds
    // exactly, so the comparison below can ask for equality.
    r.AlarmTime = 0.3125; // 07:30
    r.AlarmOn = 7;        // any non-zero byte is on
    Store(r);
    TClockForm& f = Open();
    EXPECT_EQ(f.Core->Alarm->ActiveAlarmTime, 0.3125);
    EXPECT_TRUE(f.AlarmSet1->isChecked());
    EXPECT_FALSE(f.Silent1->isChecked()); // never stored: every run starts with the bells on
}

TEST_F(ClockWindow, AnUnreadableOptionsFileIsReportedAndTheWindowStillOpensAndEndsWithTheSession)
{
    // A directory under the options file's name is there but can be neither read nor written as a
    // file, so this one step makes the load at opening fail and the store at the session's end as
    // well.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("clockopts.fil")));
    TClockForm& f = Open();
    EXPECT_EQ(errors.texts.size(), 1);
    EXPECT_EQ(f.pos(), QPoint(Screen().width() - 247, 1)); // placed before the read
    EXPECT_EQ(f.Core->SyncCounter, 28780); // the core's own: the first synchronization check still comes soon
    // The session's end is watched all the same: the clock ends with it, storing nothing
    // where it cannot (said), and the folder keeps what it had.
    ASSERT_EQ(sessionWatches, 1);
    // Drops the report of the failed read, so that the count of one below belongs to the failed
    // store alone.
    errors.texts.clear();
    EXPECT_STREQ(EndTheSession(), "the loop ended");
    EXPECT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("clockopts.fil"))).isDir());
}

TEST_F(ClockWindow, TheFaceHasTheClockWindowsHandsAndNoMarkers)
{
    TClockForm& f = Open();
    EXPECT_EQ(f.Clock1->geometry(), QRect(36, 39, 174, 146));
    EXPECT_EQ(f.Clock1->MinuteHand()->Thickness, 3);
    EXPECT_EQ(f.Clock1->MinuteHand()->Colour, clBlack);
    EXPECT_EQ(f.Clock1->SecHand()->Colour, clRed);
    EXPECT_EQ(f.Clock1->HourHand()->Colour, clBlack);
    EXPECT_EQ(f.Clock1->HourHand()->Thickness, 5);
    EXPECT_EQ(f.Clock1->HourMarkers()->Size, 0);
    EXPECT_EQ(f.Clock1->HourMarkers()->PenWidth, 0);
    EXPECT_EQ(f.Clock1->SecHand()->BackLength, 15);
    EXPECT_EQ(f.Image1->geometry(), QRect(118, 106, 18, 16));
    ASSERT_FALSE(f.Image1->pixmap().isNull());
    EXPECT_EQ(f.Image1->pixmap().size(), QSize(10, 10));
    EXPECT_FALSE(f.Image1->pixmap().mask().isNull()); // its white corners do not show
    EXPECT_EQ(f.ShapedImage1->geometry(), f.rect());
    // The widget fills the window's 225 rows, but the picture it holds has only 224.
    EXPECT_EQ(f.ShapedImage1->Picture().size(), QSize(246, 224));
}

TEST_F(ClockWindow, WithoutClockMskTheOutlineIsTheRoundedRectangle)
{
    // The case without a file has to come first, since the second one writes clock.msk and the
    // file then stays in the folder. A default-constructed array is null, while one of four zero
    // bytes is not, and isNull() tells the cases apart. The region data starts after four bytes,
    // as the next test shows, so the second file holds none.
    for (const QByteArray& content : {QByteArray(), QByteArray(4, '\0')}) {
        SCOPED_TRACE(content.isNull() ? "no file" : "four zero bytes");
        if (!content.isNull())
            folder.write(QStringLiteral("clock.msk"), content);
        const QRegion outline = Open().mask();
        // Columns 1 to 245 and rows 1 to 224, both ends included; row 0 and column 0 of the window
        // are cut away.
        EXPECT_EQ(outline.boundingRect(), QRect(1, 1, 245, 224));
        // The middles of the four edges belong to the outline and the points just beyond the left
        // and top ones do not. The corner (1, 1) lies within the bounding rectangle yet outside
        // the outline, and (13, 13) is inside again, which together show that the corner is
        // rounded.
        for (QPoint inside : {QPoint(1, 112), QPoint(245, 112), QPoint(123, 1), QPoint(123, 224), QPoint(13, 13)})
            EXPECT_TRUE(outline.contains(inside)) << inside.x() << "," << inside.y();
        for (QPoint outside : {QPoint(0, 112), QPoint(123, 0), QPoint(1, 1), QPoint(245, 224), QPoint(3, 222)})
            EXPECT_FALSE(outline.contains(outside)) << outside.x() << "," << outside.y();
    }
}

TEST_F(ClockWindow, ClockMskBesideTheProgramGivesTheClocksOutline)
{
    QFile installed(QStringLiteral(BRINLOW_APP_DIR "/clock.msk"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    const QByteArray bytes = installed.readAll();
    folder.write(QStringLiteral("clock.msk"), bytes);
    // The expected region comes from the same decoder, given the bytes after the first four. This
    // checks that the window finds the file, skips those four bytes and applies the result; it
    // says nothing about whether the decoder reads the shape correctly.
    EXPECT_EQ(Open().mask(), *TShapedImage::RegionFromData(bytes.mid(4)));
}

TEST_F(ClockWindow, TheMenuHasItsSevenItemsInOrder)
{
    TClockForm& f = Open();
    // QMenu::actions() includes separators, so a separator added between the items would fail the
    // comparison just as a changed order would.
    const QList<QAction*> items = f.PopupMenu1->actions();
    const QList<QAction*> expected = {f.About1, f.ReadMe1, f.Synchronize1, f.Minimize1, f.Silent1, f.AlarmSet1, f.Exit1};
    EXPECT_EQ(items, expected);
    QStringList captions;
    for (QAction* a : items)
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{"About", "Help", "Synchronize", "Minimize", "Silent", "Alarm Set", "Exit"}));
    for (QAction* a : items) {
        SCOPED_TRACE(a->text().toStdString());
        // Just Silent and Alarm Set can carry a check mark, and with no options file both start
        // without one.
        EXPECT_EQ(a->isCheckable(), a == f.Silent1 || a == f.AlarmSet1);
        EXPECT_FALSE(a->isChecked());
    }
    // The hint, followed by the time shown once the clock has ticked (its own test).
    EXPECT_TRUE(f.TrayIcon1->toolTip().startsWith(QStringLiteral("Brinlow - by Veskard")));
    EXPECT_EQ(f.TrayIcon1->contextMenu(), f.PopupMenu1);
    EXPECT_FALSE(f.TrayIcon1->icon().isNull());
}

TEST_F(ClockWindow, SilentTogglesItsCheckMarkAlarmSetDoesNot)
{
    TClockForm& f = Open();
    f.Silent1->trigger();
    EXPECT_TRUE(f.Silent1->isChecked());
    f.Silent1->trigger();
    EXPECT_FALSE(f.Silent1->isChecked());
    EXPECT_FALSE(f.Core->Silent);
    f.Silent1->trigger();
    EXPECT_TRUE(f.Core->Silent); // the bells follow the mark
    // Qt flips a checkable action's mark when it is triggered, so the mark has to be put back to
    // the alarm's state for this to hold. It is tried with the alarm off and again with it on,
    // because a handler that simply cleared the mark would pass the first check alone.
    f.AlarmSet1->trigger();
    EXPECT_FALSE(f.AlarmSet1->isChecked());
    f.Core->Alarm->SetAlarmOn(true); // the mark shows the alarm's state
    EXPECT_TRUE(f.AlarmSet1->isChecked());
    f.AlarmSet1->trigger();
    EXPECT_TRUE(f.AlarmSet1->isChecked());
    EXPECT_TRUE(f.Core->Alarm->AlarmOn);
}

TEST_F(ClockWindow, HelpOpensThePageBesideTheProgram)
{
    Open().ReadMe1->trigger();
    // The path is joined without a separator, which relies on folder.path() ending in a slash.
    EXPECT_EQ(shell.calls(),
              (QList<RecordingShell::Call>{{folder.path() + QStringLiteral("help/index.html"), QString()}}));
}

TEST_F(ClockWindow, EveryShowHidesTheTaskbarButtonMinimizeAndTheTrayIconTakeItAwayAndBack)
{
    TClockForm& f = Open();
    f.show();
    EXPECT_EQ(hiddenButtons, std::vector<QWidget*>{&f});
    f.Minimize1->trigger();
    EXPECT_FALSE(f.isVisible());
    f.TrayIcon1Click();
    EXPECT_TRUE(f.isVisible());
    // One entry from the first show and at least one more from the tray click that brings the
    // window back.
    EXPECT_GE(std::count(hiddenButtons.begin(), hiddenButtons.end(), &f), 2);
    // Nothing else but the clock's dialogs, which a restore brings back with it (a dialog
    // an earlier test left open among them).
    for (QWidget* w : hiddenButtons)
        if (w != &f)
            EXPECT_TRUE(w == AboutForm || w == AlarmForm || w == TimeForm || w == sounds);
}

TEST_F(ClockWindow, MinimizeTakesTheOpenDialogsIntoTheTrayAndTheTrayClickBringsThemBackAsTheyWere)
{
    soundPlayer = new TSoundPlayer;
    sounds = new Tsounds;
    TClockForm& f = Open();
    f.show();
    f.About1Click();
    f.AlarmSet1Click();
    // Typed into the dialog but not stored, so that a restore which loaded the dialog afresh would
    // lose it.
    const QTime entered(6, 45);
    AlarmForm->AlarmTime1->setTime(entered); // not stored yet
    f.Minimize1->trigger();
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(AboutForm->isVisible());
    EXPECT_FALSE(AlarmForm->isVisible());
    EXPECT_TRUE(shownButtons.empty()); // the tray is the way back

    f.TrayIcon1Click();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(AboutForm->isVisible());
    EXPECT_TRUE(AlarmForm->isVisible());
    EXPECT_EQ(AlarmForm->AlarmTime1->time(), entered); // coming back is not a new showing
    // Holds only while no earlier test in the same process leaves a TimeForm behind; the test that
    // opens one deletes it and resets the pointer.
    EXPECT_EQ(TimeForm, nullptr);                      // never opened, so never made

    // A dialog closed in the meantime is not brought back by the next restore.
    f.Minimize1->trigger();
    f.TrayIcon1Click();
    // About was open at the previous minimize and came back with the clock. Hiding it now, with
    // the clock on the screen, shows that the next minimize notes afresh which dialogs are open
    // and does not reuse the earlier set.
    AboutForm->hide();
    f.Minimize1->trigger();
    f.TrayIcon1Click();
    EXPECT_FALSE(AboutForm->isVisible());
    EXPECT_TRUE(AlarmForm->isVisible());
    EXPECT_TRUE(errors.texts.isEmpty());
    // Taken down in the reverse order of their making: the alarm dialog, then the sound selection,
    // then the player. These are global pointers, which the fixture's destructor does not touch.
    delete AlarmForm;
    AlarmForm = nullptr;
    delete sounds;
    delete soundPlayer;
    sounds = nullptr;
}

TEST_F(ClockWindow, EveryDialogIsKeptOutOfTheTaskbarAtEachShowing)
{
    soundPlayer = new TSoundPlayer;
    sounds = new Tsounds;
    TClockForm& f = Open();
    f.show();
    // The window is looked up through a function because a dialog's global pointer may still be
    // null when the table is built; it is read only after show() has run.
    struct Dialog {
        const char* name;
        std::function<void()> show;
        std::function<QWidget*()> window;
    };
    const Dialog dialogs[] = {
        {"About", [&] { f.About1Click(); }, [] { return static_cast<QWidget*>(AboutForm); }},
        {"Alarm Set", [&] { f.AlarmSet1Click(); }, [] { return static_cast<QWidget*>(AlarmForm); }},
        {"Time Synchronization", [&] { f.Synchronize1Click(); }, [] { return static_cast<QWidget*>(TimeForm); }},
        {"Sound Selection", [] { sounds->show(); }, [] { return static_cast<QWidget*>(sounds); }},
    };
    // Counts one window's entries in the shared list, where the clock's own entries and those of
    // the other dialogs stand as well.
    auto hides = [&](QWidget* w) { return std::count(hiddenButtons.begin(), hiddenButtons.end(), w); };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        d.show();
        QWidget* window = d.window();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(hides(window), 1);
        // Closed and shown again: a window that was withdrawn is kept out anew.
        window->hide();
        d.show();
        EXPECT_EQ(hides(window), 2);
    }
    // Brought back with the clock from the tray, too.
    f.Minimize1->trigger();
    f.TrayIcon1Click();
    // Three showings: the first, the one after hide(), and the return from the tray.
    EXPECT_EQ(hides(AboutForm), 3);
    EXPECT_EQ(hides(AlarmForm), 3);
    EXPECT_EQ(hides(TimeForm), 3);
    EXPECT_TRUE(shownButtons.empty()); // nothing let any of them into the taskbar
    EXPECT_TRUE(errors.texts.isEmpty());
    delete TimeForm;
    TimeForm = nullptr;
    delete AlarmForm;
    AlarmForm = nullptr;
    delete sounds;
    delete soundPlayer;
    sounds = nullptr;
}

TEST_F(ClockWindow, WithoutATrayMinimizeIconifiesWithATaskbarButtonUntilTheClockIsBack)
{
    trayAvailable = false;
    // The three ways back are run through the same checks, each on a window newly opened and
    // minimized.
    struct Way { const char* name; std::function<void(TClockForm&)> restore; };
    const Way ways[] = {
        {"the tray icon's click", [](TClockForm& f) { f.TrayIcon1Click(); }},
        {"the alarm's restore", [](TClockForm& f) { f.RestoreApplication(); }},
        {"the taskbar (the desktop un-minimizes it)", [](TClockForm& f) { f.setWindowState(Qt::WindowNoState); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TClockForm& f = Open();
        f.show();
        // Showing the window has already recorded a hidden button. With both lists emptied, what
        // follows comes from the minimize alone, and later from the restore.
        hiddenButtons.clear();
        shownButtons.clear();
        f.Minimize1->trigger();
        EXPECT_TRUE(f.isMinimized());
        EXPECT_TRUE(f.isVisible()); // iconified, not withdrawn
        EXPECT_FALSE(shownButtons.empty()); // in the taskbar while minimized
        EXPECT_TRUE(hiddenButtons.empty());
        way.restore(f);
        EXPECT_FALSE(f.isMinimized());
        EXPECT_TRUE(f.isVisible());
        // Has to stop the test when the list is empty, since calling back() on an empty vector is
        // undefined.
        ASSERT_FALSE(hiddenButtons.empty()); // out of the taskbar again
        EXPECT_EQ(hiddenButtons.back(), &f);
    }
}

TEST_F(ClockWindow, AClockTheWindowManagerIconifiedComesBackWithATrayClick)
{
    for (bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        trayAvailable = tray;
        // The list lives in the fixture and would otherwise carry entries from the first round
        // into the second, where exactly one is expected.
        shownButtons.clear();
        TClockForm& f = Open();
        f.show();
        f.setWindowState(Qt::WindowMinimized); // as the window manager does it
        // Without a tray, the taskbar must offer a way back.
        EXPECT_EQ(shownButtons.size(), tray ? 0u : 1u);
        f.TrayIcon1Click();
        EXPECT_FALSE(f.isMinimized());
        EXPECT_TRUE(f.isVisible());
    }
}

TEST_F(ClockWindow, RestoringAClockOnTheScreenLeavesItAndTheActiveWindowAlone)
{
    TClockForm& f = Open();
    f.show();
    QWidget other;
    other.show();
    other.activateWindow();
    // Activation is confirmed by the window system through events, so the test waits for it;
    // checking at once could still see the former active window.
    ASSERT_TRUE(EventsUntil([&] { return QApplication::activeWindow() == &other; }));
    hiddenButtons.clear();
    f.RestoreApplication();
    // Gives a mistaken activation the chance to arrive before the check that the other window is
    // still the active one.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);
    EXPECT_TRUE(hiddenButtons.empty());

    // Put away, it comes back active.
    f.hide();
    f.RestoreApplication();
    EXPECT_TRUE(EventsUntil([&] { return QApplication::activeWindow() == &f; }));

    // A later start of the program brings it to the front even from behind a window.
    other.activateWindow();
    ASSERT_TRUE(EventsUntil([&] { return QApplication::activeWindow() == &other; }));
    // Where RestoreApplication() left a visible clock behind the active window, ComeBack()
    // activates it in the same situation.
    f.ComeBack();
    EXPECT_TRUE(EventsUntil([&] { return QApplication::activeWindow() == &f; }));
}

TEST_F(ClockWindow, AClockInATrayThatGoesAwayIsIconifiedWithATaskbarButton)
{
    TClockForm& f = Open();
    f.show();
    f.Minimize1->trigger();
    ASSERT_FALSE(f.isVisible());
    trayAvailable = false; // the panel holding the tray ended
    // Nothing is called on the window here. Only the tray's answer has changed, and the window has
    // to notice that by itself while events are processed.
    EXPECT_TRUE(EventsUntil([&] { return f.isVisible() && f.isMinimized(); }));
    EXPECT_FALSE(shownButtons.empty());
    f.TrayIcon1Click();
    EXPECT_FALSE(f.isMinimized());
}

// A stored record whose every byte differs from its neighbours', so that a byte a save
// should keep and did not shows.
QByteArray PatternedRecord()
{
    QByteArray record(240, '\0');
    // The values run from 0x40 to 0x71 and then start over, so no byte is 0 or 1, the values a
    // save writes for the alarm switch. Byte 233, the switch, gets 0x40 + 33 = 0x61, which counts
    // as on.
    for (int i = 0; i < 240; ++i)
        record[i] = char(0x40 + i % 50);
    return record;
}

TEST_F(ClockWindow, ClosingStoresPositionAndAlarmSwitchAndNothingElse)
{
    const QByteArray stored = PatternedRecord();
    folder.write(QStringLiteral("clockopts.fil"), stored);
    TClockForm& f = Open();
    f.show();
    f.move(123, 45);
    f.Core->Alarm->SetAlarmOn(false);
    f.Exit1->trigger();
    EXPECT_FALSE(f.isVisible());
    const QByteArray written = folder.read(QStringLiteral("clockopts.fil"));
    // Stops the test on a file of another size, as the memcpy below reads 240 bytes whatever is
    // there.
    ASSERT_EQ(written.size(), 240);
    OptionsRecord r;
    std::memcpy(&r, written.constData(), 240);
    EXPECT_EQ(r.WindowLeft, 123);
    EXPECT_EQ(r.WindowTop, 45);
    EXPECT_EQ(r.AlarmOn, 0);
    QByteArray expected = stored;
    // Bytes 0 to 7 hold the two 32-bit coordinates, already checked through the record above, and
    // byte 233 the alarm switch. With those replaced, the comparison proves that the other 231
    // bytes came through the save unchanged.
    expected.replace(0, 8, written.left(8));
    expected[233] = 0;
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(ClockWindow, ClosingWithoutAnOptionsFileWritesAFreshRecord)
{
    TClockForm& f = Open();
    f.show();
    f.Core->Alarm->SetAlarmOn(true);
    EXPECT_TRUE(f.close());
    // With no file to keep bytes from, the save has to start from the defaults, so the expected
    // record is the default one with the window's actual position and the switch set.
    OptionsRecord expected = Positioned(f.x(), f.y());
    expected.AlarmOn = 1;
    EXPECT_EQ(folder.read(QStringLiteral("clockopts.fil")), bytesOf(expected));
}

TEST_F(ClockWindow, AnOptionsFileThatCannotBeWrittenIsReportedAndTheWindowStays)
{
    Store(Positioned(100, 100));
    // Read permission stays, so opening the window reports nothing and the single report counted
    // below is the one from the failed store.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.file(QStringLiteral("clockopts.fil"))).constData(), 0444), 0);
    TClockForm& f = Open();
    f.show();
    f.move(300, 300);
    // close() returns false when the window refuses its close event, which is how a failed store
    // keeps the clock on the screen. The unchanged bytes below show that the file was not
    // truncated on the way.
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(errors.texts.size(), 1);
    EXPECT_EQ(folder.read(QStringLiteral("clockopts.fil")), bytesOf(Positioned(100, 100)));
}

// The session's end comes from the event loop. It stores what Exit stores, and ends the
// loop (main() then ends the process): the window must not end the process from inside
// the loop, as it did, storing nothing. Each runs in a process of its own, which says on
// its standard error output what it found.
TEST_F(ClockWindow, TheSessionsEndStoresWhatExitStoresAndEndsTheLoop)
{
    // In this style the child process starts the test program anew and runs this test from its
    // beginning, instead of forking a process that already has a window open. The lines before
    // EXPECT_EXIT therefore run in both processes, each with a fixture of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray stored = PatternedRecord();
    folder.write(QStringLiteral("clockopts.fil"), stored);
    TClockForm& f = Open();
    f.show();
    f.move(123, 45);
    f.Core->Alarm->SetAlarmOn(true);
    QByteArray expected = stored;
    // The position as the record holds it: two 32-bit integers in the machine's byte order, left
    // before top.
    const std::int32_t place[2] = {123, 45};
    expected.replace(0, 8, QByteArray(reinterpret_cast<const char*>(place), 8));
    // The stored byte was 0x61, which already means on; a save writes 1 for it all the same.
    expected[233] = 1;
    // The block runs in the child only, so the folder is read and compared there. The parent sees
    // just the exit code and the text on standard error.
    EXPECT_EXIT(
        {
            const char* loop = EndTheSession();
            Say(loop, folder.read(QStringLiteral("clockopts.fil")) == expected ? "Exit's fields stored"
                                                                                : "not what Exit stores");
        },
        ::testing::ExitedWithCode(0), "the loop ended, Exit's fields stored");
}

// The session is going whatever the clock does: a store that fails is reported, and the
// loop ends all the same (Exit, in its place, would keep the clock).
TEST_F(ClockWindow, TheSessionsEndThatCannotStoreReportsItAndStillEndsTheLoop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Store(Positioned(100, 100));
    ASSERT_EQ(::chmod(QFile::encodeName(folder.file(QStringLiteral("clockopts.fil"))).constData(), 0444), 0);
    TClockForm& f = Open();
    f.show();
    f.move(300, 300);
    // The report count and the file are checked inside the child, because the parent's own
    // recorder hears nothing of what happens there. The matched text appears only when exactly one
    // report was made and the file kept its old bytes.
    EXPECT_EXIT(
        {
            const char* loop = EndTheSession();
            const bool kept = folder.read(QStringLiteral("clockopts.fil")) == bytesOf(Positioned(100, 100));
            Say(loop, errors.texts.size() == 1 && kept ? "reported, nothing stored" : "not reported");
        },
        ::testing::ExitedWithCode(0), "the loop ended, reported, nothing stored");
}

TEST_F(ClockWindow, DraggingMovesTheWindowByThePointersOffsetFromTheGrab)
{
    TClockForm& f = Open();
    f.move(400, 300);
    f.FormMouseDown(Qt::RightButton, 10, 10);
    EXPECT_FALSE(f.Dragging);
    f.FormMouseDown(Qt::LeftButton, 50, 60);
    EXPECT_TRUE(f.Dragging);
    EXPECT_EQ(f.GrabX, 50);
    EXPECT_EQ(f.GrabY, 60);
    // Positions are relative to the window, so each move adds the pointer's distance from the grab
    // point to where the window is now. From (400, 300), a pointer at (55, 67) against a grab at
    // (50, 60) adds (5, 7). The next, at (40, 50), takes (10, 10) off (405, 307), and the release
    // at (52, 61) adds (2, 1).
    f.FormMouseMove(55, 67);
    EXPECT_EQ(f.pos(), QPoint(405, 307));
    f.FormMouseMove(40, 50);
    EXPECT_EQ(f.pos(), QPoint(395, 297));
    f.FormMouseUp(Qt::RightButton, 52, 61); // any button ends the drag, with a last move
    EXPECT_FALSE(f.Dragging);
    EXPECT_EQ(f.pos(), QPoint(397, 298));
    f.FormMouseMove(80, 80);
    EXPECT_EQ(f.pos(), QPoint(397, 298));
}

TEST_F(ClockWindow, PressesOnTheFaceAndTheHubStayThereOnlyPressesOnTheWindowDrag)
{
    TClockForm& f = Open();
    // The face and the hub have to keep a press to themselves; one passed on to the window would
    // start a drag there.
    for (QWidget* child : {static_cast<QWidget*>(f.Clock1), static_cast<QWidget*>(f.Image1)}) {
        Send(child, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 5), Qt::LeftButton);
        EXPECT_FALSE(f.Dragging);
        Send(child, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(5, 5), Qt::NoButton);
    }
    Send(f.ShapedImage1, QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 100), Qt::RightButton);
    EXPECT_FALSE(f.Dragging);
    Send(f.ShapedImage1, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(5, 100), Qt::NoButton);

    Send(&f, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 224), Qt::LeftButton);
    EXPECT_TRUE(f.Dragging);
    EXPECT_EQ(f.GrabY, 224);
    // A second button goes down while the left one is still held. Its release ends the drag even
    // though the left button has not been let go.
    Send(&f, QEvent::MouseButtonPress, Qt::RightButton, QPoint(6, 224), Qt::LeftButton | Qt::RightButton);
    // A click on the window itself opens the menu at the window's corner: close it again.
    QTimer::singleShot(0, &f, [&f] { f.PopupMenu1->close(); });
    Send(&f, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(6, 224), Qt::LeftButton);
    EXPECT_FALSE(f.Dragging);
}

TEST_F(ClockWindow, ARightClickAnywhereOpensTheMenuAtThePointer)
{
    TClockForm& f = Open();
    f.show();
    int opened = 0;
    QObject::connect(f.PopupMenu1, &QMenu::aboutToShow, [&] { ++opened; });
    // The event carries both a position within the widget and a global one. For the picture below,
    // the window's own mapping serves, since the picture starts at the window's corner.
    QContextMenuEvent onFace(QContextMenuEvent::Mouse, QPoint(10, 10), f.Clock1->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(f.Clock1, &onFace);
    EXPECT_EQ(opened, 1);
    // The menu is still open after sendEvent() has returned, so opening it this way does not block
    // the caller.
    EXPECT_TRUE(f.PopupMenu1->isVisible());
    f.PopupMenu1->close();
    QContextMenuEvent onPicture(QContextMenuEvent::Mouse, QPoint(5, 100), f.mapToGlobal(QPoint(5, 100)));
    QCoreApplication::sendEvent(f.ShapedImage1, &onPicture);
    EXPECT_EQ(opened, 2);
    f.PopupMenu1->close();
}

} // namespace

namespace {

// Records the rectangles that a widget is asked to paint.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* w) : widget_(w) { w->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Each rectangle is moved from the widget's coordinates to the window's, so that those of
        // three different widgets can be held against one rectangle. The face's origin, for
        // example, becomes (36, 39).
        if (watched == widget_ && event->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(event)->rect().translated(widget_->mapTo(widget_->window(), QPoint())));
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }
    std::vector<QRect> rects;

private:
    QWidget* widget_;
};

TEST_F(ClockWindow, EachSecondRepaintsOnlyTheFacesRectangle)
{
    TClockForm& f = Open();
    f.show();
    // Works off the full paints caused by showing the window before the recorders are attached, as
    // those would cover more than the face.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    PaintRecorder window(&f), picture(f.ShapedImage1), face(f.Clock1);
    // The tick is made by hand with the timer stopped on both sides of it, so that no real tick
    // adds paints of its own, even if the handler starts the timer again.
    f.Core->Timer1->stop();
    f.Core->Timer1Timer();
    f.Core->Timer1->stop();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Without a recorded paint of the face the loop below could pass with nothing to check.
    ASSERT_FALSE(face.rects.empty());
    const QRect faceRect(36, 39, 174, 146);
    for (const auto* recorder : {&window, &picture, &face})
        for (const QRect& r : recorder->rects)
            EXPECT_TRUE(faceRect.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_FALSE(picture.rects.empty()); // the picture shows between the hands
}

TEST_F(ClockWindow, ItsNameAndTrayHintTellTheHourAndMinuteShown)
{
    TClockForm& f = Open();
    // A real tick would put the present time over the one the test sends.
    f.Core->Timer1->stop();
    // Three different seconds of 07:15 have to give the same text, and the step to 07:16 a new
    // one. The hours and minutes below ten check the leading zeros.
    const struct {
        int hour, minute, second;
        const char* name;
    } shown[] = {{7, 15, 1, "Brinlow, 07:15"}, {7, 15, 2, "Brinlow, 07:15"}, {7, 15, 59, "Brinlow, 07:15"},
                 {7, 16, 0, "Brinlow, 07:16"}, {23, 5, 30, "Brinlow, 23:05"}};
    for (const auto& t : shown) {
        emit f.Core->faceChanged(platform::EncodeDate(2026, 1, 1) + platform::EncodeTime(t.hour, t.minute, t.second, 0));
        EXPECT_EQ(AccessibleName(&f), t.name);
        // mid(9) drops "Brinlow, ", nine characters with the comma and the space, and leaves the
        // time alone, such as 07:15, to follow the hint.
        EXPECT_EQ(f.TrayIcon1->toolTip(), QStringLiteral("Brinlow - by Veskard, ") + QString(t.name).mid(9));
    }
    // Its parts are three pictures, each named; the face's name tells the time.
    EXPECT_EQ(AccessibleName(f.Clock1), "Clock face, 23:05");
    EXPECT_EQ(NamelessControls(&f), QStringList());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&f)->role(), QAccessible::Window);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.Clock1)->role(), QAccessible::Graphic);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.ShapedImage1)->role(), QAccessible::Graphic);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.Image1)->role(), QAccessible::Graphic);
}

TEST_F(ClockWindow, TheMenuKeyAndShiftF10OpenTheMenuAndAnyKeyStillSilencesARingingAlarm)
{
    FakeMediaPlayer player;
    RecordingDesktop desktop;
    soundPlayer = new TSoundPlayer;
    TClockForm& f = Open();
    f.Core->Timer1->stop();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    // Two keys that open the menu and two that do not, F10 without Shift among them, so the
    // modifier is shown to matter.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opensMenu;
    } keys[] = {{Qt::Key_Menu, Qt::NoModifier, true},
                {Qt::Key_F10, Qt::ShiftModifier, true},
                {Qt::Key_F10, Qt::NoModifier, false},
                {Qt::Key_Space, Qt::NoModifier, false}};
    for (const auto& k : keys) {
        SCOPED_TRACE(QKeySequence(k.key | k.modifiers).toString().toStdString());
        // Set anew for each key, since the key before has silenced the alarm.
        f.Core->Alarm->AlarmStage = 5; // ringing
        QTest::keyClick(&f, k.key, k.modifiers);
        EXPECT_FALSE(f.Core->Alarm->Ringing()); // silenced
        EXPECT_EQ(f.PopupMenu1->isVisible(), k.opensMenu);
        if (k.opensMenu) {
            // At the clock, with its first item chosen for the arrows and a screen reader.
            EXPECT_EQ(f.PopupMenu1->pos(), f.mapToGlobal(QPoint(0, 0)));
            EXPECT_EQ(f.PopupMenu1->activeAction(), f.About1);
            // The menu has to be closed before the next key, or the keys that should not open it
            // would find it still visible.
            f.PopupMenu1->hide();
        }
    }
    // Puts the alarm back to its resting stage before the player is deleted.
    f.Core->Alarm->AlarmStage = 0;
    delete soundPlayer;
    soundPlayer = nullptr;
}

} // namespace
