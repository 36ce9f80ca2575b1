// The Time Synchronization dialog: its form, the check box as a view of AutoSyncOn, the
// order of "Close", and the settings-program button.
#include "ClockCore.h"
#include "ClockUnit.h"
#include "Options.h"
#include "TimeServers.h"
#include "TimeSync.h"
#include "TimeUnit.h"
#include "common_unit.h"
#include "fakes/EventsUntil.h"
#include "fakes/FakeDateTimeSettings.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingClockSetter.h"
#include "fakes/RecordingErrorReport.h"
#include "fakes/RecordingShell.h"
#include "fakes/ScriptedTimeServer.h"
#include "fakes/SendMouse.h"
#include "AccessibleTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Request = ScriptedTimeServer::Request;
// The time the scripted server replies with in these tests. The "Set PC Time Now" test ties it to
// the value that reaches the clock: 2024-01-01 00:00:00.
constexpr std::uint64_t Jan2024 = 0xE93C7F0080000000ull;
// Position of the AutoSyncOn byte in the 240-byte options file. Tests look at the raw byte through
// it, so a shift in the record's layout fails here even if SaveOptions and LoadOptions still agree
// with each other.
constexpr int AutoSyncOnOffset = 234;

// Points PATH at a folder holding only the programs a test gives it: what the desktop's
// settings program is looked for in.
class PathWith {
public:
    // The old PATH is taken in the initializer list, before the body replaces it; the destructor
    // needs that value.
    explicit PathWith(const QStringList& programs) : old_(qgetenv("PATH"))
    {
        // The programs are stubs that exit with 0. They get the owner's execute permission because
        // a search for programs passes over plain files.
        for (const QString& name : programs) {
            QFile f(dir_.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write("#!/bin/sh\nexit 0\n");
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // PATH is replaced, not extended, so whatever desktop is installed on the test machine
        // cannot influence the result.
        qputenv("PATH", dir_.path().toLocal8Bit());
    }
    ~PathWith() { qputenv("PATH", old_); }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    // Removes the folder and the stub programs when the object goes, after the destructor's body
    // has put PATH back.
    QTemporaryDir dir_;
    QByteArray old_;
};

// Fixture for the tests that need a clock form. The fakes are members, so they stand before SetUp
// builds the form and are destroyed after TearDown has deleted the dialog and the form. The dialog
// itself is not built here: a test gets it through Synchronize1Click, which sets the global
// TimeForm.
class TimeDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This state is global and would otherwise carry over from the test before.
        ServerDraw() = LineDraw{};
        form = std::make_unique<TClockForm>();
        // With the timer stopped, nothing it drives can run in the middle of a test; what happens
        // comes from the test's own clicks and events.
        form->Core->Timer1->stop();
        // A plain pointer to the form the fixture owns; TearDown clears it before the form is
        // destroyed.
        ClockForm = form.get();
    }
    void TearDown() override
    {
        // The dialog is built on form->Core, so it goes before the form. In a test that never
        // opened it the pointer is null and delete does nothing. Clearing it matters because
        // Synchronize1Click reuses an existing dialog, and the next test would be handed a deleted
        // one.
        delete TimeForm;
        TimeForm = nullptr;
        ClockForm = nullptr;
        form.reset();
    }

    // Writes a complete record of defaults with this one flag changed, replacing what was stored.
    // Tests also pass 2, to show that a value other than 1 counts as ticked.
    void storeAutoSync(std::uint8_t value)
    {
        OptionsRecord options = DefaultOptions();
        options.AutoSyncOn = value;
        options.WindowLeft = 321; // someone else's field, which must survive
        SaveOptions(options);
    }
    // The file's bytes as they are, without LoadOptions in between, so tests can compare whole
    // files and single bytes.
    QByteArray storedOptions() const { return folder.read(QStringLiteral("clockopts.fil")); }
    // Lets a synchronization the dialog started run to its end, and the time service
    // answer.
    void settle()
    {
        // Waits in two stages, because the time service's answer can come after the
        // synchronization has stopped running. The times handed to the clock are counted afresh at
        // each check; if none was handed over, 0 equals 0 and the second wait ends at once. The
        // last round of events lets through what the final answer may have queued, such as an
        // error report, before the test looks.
        EXPECT_TRUE(EventsUntil([&] { return !form->Core->TimeSync1->Running(); }, 20000));
        EXPECT_TRUE(EventsUntil([&] { return clock.answered() == int(clock.times().size()); }));
        QCoreApplication::processEvents();
    }

    ProgramFolder folder;
    RecordingErrorReport errors;
    RecordingClockSetter clock;
    std::unique_ptr<TClockForm> form;
};

TEST_F(TimeDialog, IsAToolWindowWithATitleBarWithoutButtonsAndAGreenClientArea)
{
    // No settings program here, so the settings button is hidden. The checks of its place, caption
    // and tab order below hold all the same.
    FakeDateTimeSettings none;
    form->Synchronize1Click();
    ASSERT_NE(TimeForm, nullptr);
    TTimeForm& d = *TimeForm;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Time Synchronization"));
    // The window manager adds nothing, so no buttons: the dialog draws its frame and its
    // small title bar round the client area.
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The frame is 3 pixels wide and the client area starts below the title bar at 18. That gives
    // the window size in the next check: 3 + 192 + 3 = 198 and 18 + 196 + 3 = 217.
    EXPECT_EQ(d.ClientArea->geometry(), QRect(3, 18, 192, 196));
    EXPECT_EQ(d.size(), QSize(198, 217));
    EXPECT_EQ(d.geometry().center(), QGuiApplication::primaryScreen()->geometry().center());

    // Only the client area's ground is green; everything else keeps the desktop's colours.
    const QPalette desktop = QApplication::palette();
    EXPECT_EQ(d.ClientArea->palette().color(QPalette::Window), QColor(0x00, 0x80, 0x00));
    EXPECT_EQ(d.palette().color(QPalette::Window), desktop.color(QPalette::Window));
    // A palette set on a widget is passed down to its children, so these roles are checked both on
    // the client area and on a button inside it: green must not spread beyond the Window role.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Button, QPalette::ButtonText,
                                           QPalette::Base, QPalette::Text}) {
        EXPECT_EQ(d.ClientArea->palette().color(role), desktop.color(role)) << role;
        EXPECT_EQ(d.SyncNowBtn->palette().color(role), desktop.color(role)) << role;
    }
    EXPECT_EQ(d.AutoSync->palette().color(QPalette::Base), desktop.color(QPalette::Base)); // a standard box
    EXPECT_EQ(d.AutoSync->palette().color(QPalette::WindowText), QColor(Qt::white));       // its own caption colour
    // Checked on the dialog and on a control inside it, so the font has to reach the children. The
    // size is in pixels, which keeps it independent of the screen's resolution, and the style hint
    // steers the substitute where the family is not installed.
    for (const QWidget* w : {static_cast<const QWidget*>(&d), static_cast<const QWidget*>(d.AutoSync)}) {
        EXPECT_EQ(w->font().family(), QStringLiteral("MS Sans Serif"));
        EXPECT_EQ(w->font().pixelSize(), 11);
        EXPECT_EQ(w->font().styleHint(), QFont::SansSerif);
    }

    const struct {
        QWidget* control;
        QRect place; // within the client area; widened where the caption needs it, and moved
                     // left where the wider control would pass the client area's edge
        QString caption;
    } controls[] = {
        {d.SyncNowBtn, {29, 31, 133, 25}, QStringLiteral("Set PC Time Now")},
        {d.TimePanelBtn, {29, 71, 133, 25}, QStringLiteral("Time Control Panel")},
        {d.AutoSync, {22, 124, 152, 17}, QStringLiteral("Automatically Synchronize")},
        {d.CloseBtn, {75, 161, 51, 23}, QStringLiteral("Close")},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(c.control->parentWidget(), d.ClientArea);
        // Read as a property because the table holds plain QWidget pointers; buttons and the check
        // box both have a "text" property.
        EXPECT_EQ(c.control->property("text").toString(), c.caption);
        // Example with the check box, placed at 22 and 152 wide: if its caption needed 180 pixels,
        // the width would be 180 and the left edge min(22, 192 - 180) = 12, so it would end
        // exactly at the client area's edge. With a caption that fits, it stays at 22.
        const int width = std::max(c.place.width(), c.control->sizeHint().width()); // the whole caption
        const int left = std::min(c.place.left(), d.ClientArea->width() - width);
        EXPECT_EQ(c.control->geometry(), QRect(left, c.place.top(), width, c.place.height()));
    }
    EXPECT_EQ(d.TimePanelBtn->nextInFocusChain(), d.SyncNowBtn);
    EXPECT_EQ(d.SyncNowBtn->nextInFocusChain(), d.AutoSync);
    EXPECT_EQ(d.AutoSync->nextInFocusChain(), d.CloseBtn);
}

TEST_F(TimeDialog, DrawsItsTitleBarAndFrameInTheDesktopsColours)
{
    form->Synchronize1Click();
    TTimeForm& d = *TimeForm;
    // Paints the dialog with its children into an image, so the colours do not depend on what else
    // is on the screen.
    const QImage shot = d.grab().toImage();
    const QPalette desktop = d.palette(); // the desktop's own colours, as the other test shows
    // Right of the title, the title bar shows the selection colour (active) or the
    // shadow colour (inactive).
    const QRgb bar = shot.pixel(180, 10);
    // Both colours are accepted because whether the dialog becomes the active window is up to the
    // window system.
    EXPECT_TRUE(bar == desktop.color(QPalette::Active, QPalette::Highlight).rgb() ||
                bar == desktop.color(QPalette::Inactive, QPalette::Dark).rgb())
        << std::hex << bar;
    // x = 2 is the last column of the 3-pixel frame. The next point, (10, 30), is inside the
    // client area, above and to the left of the controls.
    EXPECT_EQ(shot.pixel(2, 100), desktop.color(QPalette::Window).rgb()); // the frame
    EXPECT_EQ(shot.pixel(10, 30), QColor(0x00, 0x80, 0x00).rgb());       // the client area
    // The title is written in it: other pixels than the bar's own.
    int title = 0;
    // Counts the pixels in the title's part of the bar that differ from the bar colour. Asking for
    // more than 20 rules out a stray dot or line end passing for text.
    for (int x = 6; x < 100; ++x)
        for (int y = 4; y < 17; ++y)
            title += shot.pixel(x, y) != bar;
    EXPECT_GT(title, 20);
}

TEST_F(TimeDialog, TheTitleBarMovesTheWindowTheFrameDoesNot)
{
    form->Synchronize1Click();
    TTimeForm& d = *TimeForm;
    d.move(100, 100);
    // The global point is the window's position plus the local one: 100 + 40 and 100 + 10.
    Send(&d, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(40, 10), QPoint(140, 110), Qt::LeftButton);
    // The pointer goes from (140, 110) to (190, 170), that is 50 right and 60 down, so the window
    // goes from (100, 100) to (150, 160). The local point is left unchanged, so the movement shows
    // in the global point alone.
    Send(&d, QEvent::MouseMove, Qt::NoButton, QPoint(40, 10), QPoint(190, 170), Qt::LeftButton);
    EXPECT_EQ(d.pos(), QPoint(150, 160));
    Send(&d, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(40, 10), QPoint(190, 170), Qt::NoButton);
    // After the release the same kind of event, now without a button held, must leave the window
    // where it is.
    Send(&d, QEvent::MouseMove, Qt::NoButton, QPoint(40, 10), QPoint(300, 300), Qt::NoButton);
    EXPECT_EQ(d.pos(), QPoint(150, 160));

    // x = 1 lies in the frame. If the frame dragged the window too, the move below would shift it
    // by 49 and 40.
    Send(&d, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(1, 100), QPoint(151, 260), Qt::LeftButton);
    Send(&d, QEvent::MouseMove, Qt::NoButton, QPoint(1, 100), QPoint(200, 300), Qt::LeftButton);
    Send(&d, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(1, 100), QPoint(200, 300), Qt::NoButton);
    EXPECT_EQ(d.pos(), QPoint(150, 160));
}

TEST_F(TimeDialog, HasRoundedCorners)
{
    // The window is 198 by 217, so its far corner is (197, 216). Column 0 and row 0 are outside
    // the mask, which makes (1, 1) its first corner, and that one is rounded away.
    form->Synchronize1Click();
    const QRegion mask = TimeForm->mask();
    // From (1, 1) to the far corner of the whole window, title bar included.
    for (const QPoint outside : {QPoint(0, 0), QPoint(0, 108), QPoint(99, 0), QPoint(1, 1), QPoint(197, 1),
                                 QPoint(1, 216), QPoint(197, 216)})
        EXPECT_FALSE(mask.contains(outside)) << outside.x() << "," << outside.y();
    // The middles of the four edges belong to the shape, so just the corners are cut. (5, 5) and
    // (193, 212) lie four pixels in from their corners and limit how large the rounding may be.
    for (const QPoint inside : {QPoint(99, 108), QPoint(1, 108), QPoint(197, 108), QPoint(99, 1), QPoint(99, 216),
                                QPoint(5, 5), QPoint(193, 212)})
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
}

// Needs no form, just a PATH under the test's control. The last case installs two programs and
// expects the one listed second, so the choice follows the function's own order of preference and
// not the order of installation. timedatectl alone counts as none.
TEST(DateTimeSettings, TheDesktopsProgramIsTheFirstFoundOnThePath)
{
    const struct {
        QStringList installed;
        QString found; // empty: none
        QString page;
    } cases[] = {
        {{}, {}, {}},
        {{QStringLiteral("timedatectl")}, {}, {}},
        {{QStringLiteral("gnome-control-center")}, QStringLiteral("gnome-control-center"), QStringLiteral("datetime")},
        {{QStringLiteral("systemsettings")}, QStringLiteral("systemsettings"), QStringLiteral("kcm_clock")},
        {{QStringLiteral("systemsettings5"), QStringLiteral("cinnamon-settings")}, QStringLiteral("systemsettings5"),
         QStringLiteral("kcm_clock")},
        {{QStringLiteral("cinnamon-settings")}, QStringLiteral("cinnamon-settings"), QStringLiteral("calendar")},
        {{QStringLiteral("cinnamon-settings"), QStringLiteral("gnome-control-center")},
         QStringLiteral("gnome-control-center"), QStringLiteral("datetime")},
    };
    for (const auto& c : cases) {
        const std::string what = c.installed.join(QLatin1Char(' ')).toStdString();
        // A fresh folder for each case; PATH is restored at the end of the round, so programs from
        // one case cannot be found in the next.
        PathWith path(c.installed);
        const platform::SettingsProgram found = platform::DateTimeSettingsProgram();
        // Without a program the page means nothing, so the arguments are not compared.
        if (c.found.isEmpty()) {
            EXPECT_EQ(found.program, QString()) << what;
            continue;
        }
        // The full path is expected, not the bare name.
        EXPECT_EQ(found.program, path.path(c.found)) << what;
        EXPECT_EQ(found.arguments, QStringList{c.page}) << what;
    }
}

TEST_F(TimeDialog, SettingsButtonOnlyWhereTheDesktopHasASettingsProgram)
{
    {
        // Lives in its own block so that it is gone before the next fake takes its place. The
        // dialogs here are built directly on the core and do not touch TimeForm. They must be
        // shown first, since isVisible is false for a child of a hidden window.
        FakeDateTimeSettings none;
        TTimeForm dialog(form->Core);
        dialog.show();
        EXPECT_FALSE(dialog.TimePanelBtn->isVisible());
    }
    FakeDateTimeSettings plasma({QStringLiteral("/opt/plasma/bin/systemsettings"),
                                 {QStringLiteral("kcm_clock"), QStringLiteral("--args")}});
    RecordingShell shell;
    TTimeForm dialog(form->Core);
    dialog.show();
    ASSERT_TRUE(dialog.TimePanelBtn->isVisible());
    dialog.TimePanelBtn->click();
    // The two arguments arrive as one string joined by a space, and the program's path stays apart
    // from them.
    EXPECT_EQ(shell.calls(), (QList<RecordingShell::Call>{
                                 {QStringLiteral("/opt/plasma/bin/systemsettings"), QStringLiteral("kcm_clock --args")}}));
}

TEST_F(TimeDialog, TheSettingsButtonIsDecidedOnceWhenTheDialogIsCreated)
{
    {
        // The dialog is created while there is no settings program. The block then ends, and the
        // second fake supplies one before the dialog is opened again.
        FakeDateTimeSettings none;
        form->Synchronize1Click();
    }
    FakeDateTimeSettings gnome({QStringLiteral("/usr/bin/gnome-control-center"), {QStringLiteral("datetime")}});
    // "Close" hides the dialog without deleting it, so the click below shows the same object,
    // whose button was settled at creation.
    TimeForm->CloseBtn->click();
    form->Synchronize1Click();
    EXPECT_FALSE(TimeForm->TimePanelBtn->isVisible());
}

TEST_F(TimeDialog, TheBoxShowsTheStoredSettingEachTimeTheDialogAppears)
{
    // 2 rather than 1: a nonzero flag ticks the box.
    storeAutoSync(2);
    form->Synchronize1Click();
    TTimeForm* first = TimeForm;
    EXPECT_TRUE(TimeForm->isVisible());
    EXPECT_TRUE(TimeForm->AutoSync->isChecked());

    // Shown again while open: the box stays as the user left it.
    TimeForm->AutoSync->setChecked(false);
    // The file now says the opposite of the box. If the dialog read it again while still open, the
    // box would turn ticked and the check below would fail.
    storeAutoSync(1);
    form->Synchronize1Click();
    EXPECT_EQ(TimeForm, first);
    EXPECT_FALSE(TimeForm->AutoSync->isChecked());

    // Hidden and shown again: the same dialog, the box read from the file again.
    TimeForm->hide();
    // The same value as before, yet this time the box must follow it, because the dialog was
    // hidden in between.
    storeAutoSync(1);
    form->Synchronize1Click();
    EXPECT_EQ(TimeForm, first);
    EXPECT_TRUE(TimeForm->AutoSync->isChecked());
    TimeForm->hide();
    storeAutoSync(0);
    form->Synchronize1Click();
    EXPECT_FALSE(TimeForm->AutoSync->isChecked());
}

TEST_F(TimeDialog, WithoutAnOptionsFileTheBoxStartsUnticked)
{
    // Opening the dialog just reads: a missing file gives an unticked box and must not be created
    // by it. "Close" is what writes it.
    form->Synchronize1Click();
    EXPECT_FALSE(TimeForm->AutoSync->isChecked());
    EXPECT_FALSE(folder.exists(QStringLiteral("clockopts.fil")));
}

// Checks an order of steps that the final state cannot show. The server's script runs when the
// request arrives and notes there whether the dialog was still visible and what the file held, so
// hiding and storing must both have come before the request.
TEST_F(TimeDialog, CloseWithTheBoxTickedStoresOneHidesThenSynchronizesOnce)
{
    ScriptedTimeServer server;
    // Starts as true so that the check further down fails if the script never ran.
    bool visibleWhenAsked = true;
    QByteArray storedWhenAsked;
    server.setScript([&](ScriptedTimeServer& s, const Request& r, int) {
        visibleWhenAsked = TimeForm->isVisible();
        storedWhenAsked = storedOptions();
        s.send(s.ReplyTo(r, Jan2024), r);
    });
    // Sends the synchronization to the scripted server on this machine.
    folder.write(QStringLiteral("timeservers.txt"), "127.0.0.1");
    storeAutoSync(2);
    form->Synchronize1Click();
    TimeForm->CloseBtn->click();
    settle();

    EXPECT_FALSE(TimeForm->isVisible());
    const QByteArray stored = storedOptions();
    ASSERT_EQ(stored.size(), 240);
    // The file held 2 before. "Close" writes the box's state as 1 and does not keep the old
    // nonzero value.
    EXPECT_EQ(stored[AutoSyncOnOffset], 1);
    OptionsRecord options;
    LoadOptions(options);
    // "Close" changes its own flag in the stored record; writing a fresh default record would lose
    // the 321.
    EXPECT_EQ(options.WindowLeft, 321);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(visibleWhenAsked);
    EXPECT_EQ(storedWhenAsked, stored);
    EXPECT_EQ(clock.times().size(), 1u);
    // As the automatic check synchronizes: never with a password dialog.
    EXPECT_EQ(clock.authorisations(), std::vector{platform::Authorisation::NoPrompt});
}

// Close synchronizes as the automatic check does: where the system keeps its own time it
// asks no server and says nothing, where "Set PC Time Now" asks and tells the user why not.
TEST_F(TimeDialog, CloseWithTheBoxTickedIsQuietWhereTheSystemKeepsItsOwnTime)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    folder.write(QStringLiteral("timeservers.txt"), "127.0.0.1");
    // With this on, "Close" puts one question to the clock and stops there, before a server is
    // asked or a time is handed over.
    clock.networkTimeOn(true);
    clock.answerWith(platform::SetTimeOutcome::NetworkTime);
    form->Synchronize1Click();
    TimeForm->AutoSync->setChecked(true);
    TimeForm->CloseBtn->click();
    settle();
    EXPECT_EQ(clock.networkTimeQuestions(), 1);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(clock.times().empty());
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(QLatin1Char('\n')).toStdString();

    form->Synchronize1Click();
    TimeForm->SyncNowBtn->click();
    settle();
    // One request in all: this one comes from the button, as "Close" sent none.
    EXPECT_EQ(server.requests().size(), 1u);
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts[0].contains(QLatin1String("keeps its own time"))) << errors.texts[0].toStdString();
}

TEST_F(TimeDialog, CloseWithTheBoxUntickedStoresZeroAndDoesNotSynchronize)
{
    ScriptedTimeServer server;
    // The server list is there on purpose: without it no request could go out whatever "Close"
    // did, and the empty list of requests would prove nothing.
    folder.write(QStringLiteral("timeservers.txt"), "127.0.0.1");
    storeAutoSync(1);
    form->Synchronize1Click();
    TimeForm->AutoSync->setChecked(false);
    TimeForm->CloseBtn->click();
    EXPECT_FALSE(TimeForm->isVisible());
    EXPECT_EQ(storedOptions()[AutoSyncOnOffset], 0);
    // Gives a request sent by mistake 50 ms to arrive before the test finds that there was none.
    PumpWait(50);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(clock.times().empty());
}

TEST_F(TimeDialog, CloseWithoutAnOptionsFileCreatesIt)
{
    form->Synchronize1Click();
    TimeForm->AutoSync->setChecked(true);
    TimeForm->CloseBtn->click(); // no server list: the synchronization ends at once
    settle();
    const QByteArray stored = storedOptions();
    ASSERT_EQ(stored.size(), 240);
    // The default record, which names the default alarm sound, with the box's flag.
    OptionsRecord defaults = DefaultOptions();
    // Compares the whole record byte for byte, not just the flag, so another field that strays
    // from its default would show up as well.
    QByteArray expected(reinterpret_cast<const char*>(&defaults), sizeof defaults);
    expected[AutoSyncOnOffset] = 1;
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(TimeDialog, SetPcTimeNowSynchronizesAndStoresNothing)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    folder.write(QStringLiteral("timeservers.txt"), "127.0.0.1");
    storeAutoSync(0);
    // The box is ticked below while the file holds 0. Equal bytes at the end show that this button
    // leaves the storing of the box to "Close".
    const QByteArray before = storedOptions();
    form->Synchronize1Click();
    TimeForm->AutoSync->setChecked(true);
    TimeForm->SyncNowBtn->click();
    settle();
    EXPECT_TRUE(TimeForm->isVisible());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(clock.times(), std::vector{(platform::SystemTime{2024, 1, 1, 0, 0, 0})});
    EXPECT_EQ(clock.authorisations(), std::vector{platform::Authorisation::MayPrompt}); // the user asked
    EXPECT_EQ(storedOptions(), before);
}

// The user asked, so a refusal is told, once, and the dialog stays; a time that was set
// and a password dialog the user dismissed go without a word. Closing with the box ticked
// synchronizes as the automatic check does, and says nothing whatever the answer.
TEST_F(TimeDialog, ARefusedSetPcTimeNowIsToldOnceAndSuccessOrACancelledPasswordOrCloseStayQuiet)
{
    ScriptedTimeServer server;
    server.setScript([](ScriptedTimeServer& s, const Request& r, int) { s.send(s.ReplyTo(r, Jan2024), r); });
    folder.write(QStringLiteral("timeservers.txt"), "127.0.0.1");
    const struct {
        platform::SetTimeOutcome outcome;
        bool told;
    } cases[] = {
        {platform::SetTimeOutcome::NetworkTime, true}, {platform::SetTimeOutcome::NotAllowed, true},
        {platform::SetTimeOutcome::NoService, true},   {platform::SetTimeOutcome::Set, false},
        {platform::SetTimeOutcome::Cancelled, false},
    };
    form->Synchronize1Click();
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        clock.answerWith(c.outcome);
        // The order of the two buttons matters twice: "Close" hides the dialog, so it comes
        // second, and the check of the authorisations at the end counts on the two taking turns.
        for (QPushButton* button : {TimeForm->SyncNowBtn, TimeForm->CloseBtn}) {
            errors.texts.clear();
            // In the "Close" round the dialog is still open from the round before, so
            // Synchronize1Click leaves this tick alone. After a "Close" the dialog is hidden and
            // the box is read from the file, where "Close" has just stored 1.
            TimeForm->AutoSync->setChecked(true);
            form->Synchronize1Click();
            button->click();
            settle();
            const bool told = c.told && button == TimeForm->SyncNowBtn;
            EXPECT_EQ(errors.texts.size(), told ? 1 : 0) << errors.texts.join(QLatin1Char('\n')).toStdString();
        }
    }
    // Five outcomes with two buttons make ten times handed over. "Close" gets that far even in the
    // NetworkTime case because networkTimeOn is not set in this test; the refusal comes as the
    // clock's answer.
    EXPECT_EQ(clock.times().size(), 2 * std::size(cases));
    // Even places belong to "Set PC Time Now", which may ask for a password, odd ones to "Close",
    // which may not.
    for (size_t i = 0; i < clock.authorisations().size(); ++i)
        EXPECT_EQ(clock.authorisations()[i],
                  i % 2 == 0 ? platform::Authorisation::MayPrompt : platform::Authorisation::NoPrompt)
            << i;
}

TEST_F(TimeDialog, SetPcTimeNowWithoutAServerListReturnsAtOnceShowingNothing)
{
    form->Synchronize1Click();
    QElapsedTimer took;
    // The measured time covers the click as well as settle, so a delay in either one counts.
    took.start();
    TimeForm->SyncNowBtn->click();
    settle();
    EXPECT_LT(took.elapsed(), 1500); // waiting attempts would take 8 s
    EXPECT_TRUE(errors.texts.isEmpty());
    EXPECT_TRUE(clock.times().empty());
    EXPECT_TRUE(TimeForm->isVisible());
}

TEST_F(TimeDialog, AnUnreadableOptionsFileKeepsTheDialogOpenAndDoesNotSynchronize)
{
    ScriptedTimeServer server;
    folder.write(QStringLiteral("timeservers.txt"), "127.0.0.1");
    form->Synchronize1Click();
    // A folder of that name makes the options file exist but impossible to read, unlike a missing
    // file, which "Close" would create. It is made after the dialog has opened, so the single
    // error comes from "Close".
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("clockopts.fil")));
    TimeForm->AutoSync->setChecked(true);
    TimeForm->CloseBtn->click();
    EXPECT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(TimeForm->isVisible());
    PumpWait(50);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TimeDialog, ASynchronizationErrorAfterCloseIsReportedAndTheSettingStaysSaved)
{
    // Names under .invalid are reserved and never resolve, so the lookup fails on any network.
    folder.write(QStringLiteral("timeservers.txt"), "no.such.host.invalid");
    storeAutoSync(0);
    form->Synchronize1Click();
    TimeForm->AutoSync->setChecked(true);
    TimeForm->CloseBtn->click();
    settle();
    // "Close" is silent about the clock's refusals but not about a server that cannot be found.
    // The flag was stored before the synchronization began, so the failure does not undo it.
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts[0].contains(QStringLiteral("no.such.host.invalid")));
    EXPECT_FALSE(TimeForm->isVisible());
    EXPECT_EQ(storedOptions()[AutoSyncOnOffset], 1);
}

TEST_F(TimeDialog, WorksByKeyboardInItsTabOrderWithEnterAndEscapeClosing)
{
    // A hidden button takes no focus, so the full round of four controls needs a settings program.
    FakeDateTimeSettings settings({QStringLiteral("gnome-control-center"), {QStringLiteral("datetime")}});
    storeAutoSync(1);
    form->Synchronize1Click();
    TimeForm->activateWindow();
    // Must hold before going on: without an active window there is no focus widget, and the loop
    // below would use a null pointer.
    ASSERT_TRUE(QTest::qWaitForWindowActive(TimeForm));
    // From the settings button on, as the dialog lists them.
    TimeForm->TimePanelBtn->setFocus(Qt::TabFocusReason);
    QStringList order;
    // The caption is noted before Tab is pressed, so the four rounds list four controls and the
    // fourth Tab leads back to the first.
    for (int i = 0; i < 4; ++i) {
        order << qobject_cast<QAbstractButton*>(QApplication::focusWidget())->text();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, QStringList({"Time Control Panel", "Set PC Time Now", "Automatically Synchronize", "Close"}));
    EXPECT_EQ(QApplication::focusWidget(), TimeForm->TimePanelBtn); // round again

    // The box is ticked off with the space bar; Enter there is "Close", which stores it.
    TimeForm->AutoSync->setFocus(Qt::TabFocusReason);
    // The box starts ticked from the stored 1, so the space bar clears it and the byte found in
    // the file after Enter is 0.
    QTest::keyClick(TimeForm->AutoSync, Qt::Key_Space);
    QTest::keyClick(TimeForm->AutoSync, Qt::Key_Return);
    EXPECT_FALSE(TimeForm->isVisible());
    EXPECT_EQ(storedOptions()[AutoSyncOnOffset], 0);
    // Escape is "Close" too.
    storeAutoSync(0);
    form->Synchronize1Click();
    // The key goes to a button other than "Close", so Escape has to work from elsewhere in the
    // dialog.
    QTest::keyClick(TimeForm->SyncNowBtn, Qt::Key_Escape);
    EXPECT_FALSE(TimeForm->isVisible());
    EXPECT_TRUE(clock.times().empty()); // nothing synchronized: the box was not ticked
}

TEST_F(TimeDialog, EveryControlIsNamedForAScreenReader)
{
    FakeDateTimeSettings settings({QStringLiteral("gnome-control-center"), {QStringLiteral("datetime")}});
    form->Synchronize1Click();
    // Comparing with an empty list, rather than counting, makes a failure name the controls
    // concerned.
    EXPECT_EQ(NamelessControls(TimeForm), QStringList());
    EXPECT_EQ(AccessibleName(TimeForm), "Time Synchronization");
    // The description is a text of its own beside the accessible name, so a control that has a
    // name can still fail here.
    for (QWidget* control : {static_cast<QWidget*>(TimeForm->SyncNowBtn), static_cast<QWidget*>(TimeForm->TimePanelBtn),
                             static_cast<QWidget*>(TimeForm->AutoSync), static_cast<QWidget*>(TimeForm->CloseBtn)})
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Description).isEmpty())
            << AccessibleName(control).toStdString();
}

} // namespace
