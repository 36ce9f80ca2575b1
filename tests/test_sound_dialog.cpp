// The Sound Selection dialog: what the user sees, and what SelectSoundFile returns for
// each way of ending the selection, with Qt's own file dialog driven as a user would.
#include "SoundPlayer.h"
#include "sound_unit.h"

#include "fakes/FakeAudioMixer.h"
#include "fakes/FakeMediaPlayer.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingErrorReport.h"
#include "AccessibleTree.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Drives the sound dialog through the global pointers `sounds` and `soundPlayer`, which the
// fixture builds anew for each test and deletes after it. `SelectSoundFile` returns only when the
// selection has ended, so a test first queues the user's actions on a timer and then makes the
// call. The actions run in the event loop inside that call, and the checks after it see the
// returned path and what the fakes recorded. An action that itself waits, such as opening the file
// dialog or nesting a selection, needs a further timer queued before it.
class SoundSelection : public ::testing::Test {
protected:
    SoundSelection()
    {
        // Four bytes are enough content here, because the player is a fake and the tests compare
        // only paths and names.
        for (const char* name : {"a.wav", "b.wav", "c.mid"})
            folder.write(QLatin1String(name), "RIFF");
        soundPlayer = new TSoundPlayer;
        sounds = new Tsounds;
    }
    ~SoundSelection() override
    {
        // This body runs before the members are destroyed, so the dialog and the player go while
        // the fakes and the folder still exist.
        delete sounds;
        delete soundPlayer;
    }

    // Runs the user's actions once the dialog waits.
    static void whileWaiting(std::function<void()> user) { QTimer::singleShot(50, sounds, std::move(user)); }

    // Members are constructed before the constructor's body runs, so the folder and the fakes are
    // in place when the player and the dialog are created.
    ProgramFolder folder;
    FakeMediaPlayer player;
    FakeAudioMixer mixer;
    RecordingErrorReport errors;
};

TEST_F(SoundSelection, IsAHiddenToolWindowWithItsControls)
{
    EXPECT_EQ(sounds->windowTitle(), "Sound Selection");
    EXPECT_TRUE(sounds->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(sounds->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(sounds->size(), QSize(285, 118));
    EXPECT_EQ(sounds->pos(), QPoint(570, 129));
    EXPECT_FALSE(sounds->isVisible());
    // The controls are made when the window is first shown.
    EXPECT_EQ(sounds->sndfile_edit, nullptr);
    EXPECT_EQ(sounds->done_btn, nullptr);
    // Showing the window has to come before the table below, which copies the control pointers;
    // they would still be null in it otherwise.
    sounds->show();
    EXPECT_EQ(sounds->font().family(), "MS Sans Serif");
    EXPECT_EQ(sounds->font().pixelSize(), 11);

    struct Part {
        QWidget* widget;
        QRect place;
        QString text;
    };
    const Part parts[] = {
        {sounds->snd_label, {9, 5, 50, 13}, "Sound File"},
        {sounds->sndfile_edit, {5, 20, 276, 21}, ""},
        {sounds->sndsel_btn, {30, 45, 86, 25}, "Select File"},
        {sounds->sndtst_btn, {145, 45, 96, 25}, "Test Sound"},
        {sounds->nosnd_btn, {35, 80, 75, 25}, "No Sound"},
        {sounds->done_btn, {220, 85, 50, 25}, "Done"},
    };
    // Geometry is compared for each part, but text only for buttons and labels. The edit matches
    // neither cast, so its empty text in the table is not checked.
    for (const Part& p : parts) {
        EXPECT_EQ(p.widget->geometry(), p.place) << p.text.toStdString();
        if (auto* button = qobject_cast<QPushButton*>(p.widget))
            EXPECT_EQ(button->text(), p.text);
        if (auto* label = qobject_cast<QLabel*>(p.widget))
            EXPECT_EQ(label->text(), p.text);
    }
    // The glyphs, normal and greyed.
    for (QPushButton* b : {sounds->sndsel_btn, sounds->sndtst_btn}) {
        const QImage normal = b->icon().pixmap(16, 16, QIcon::Normal).toImage();
        const QImage greyed = b->icon().pixmap(16, 16, QIcon::Disabled).toImage();
        EXPECT_FALSE(normal.isNull());
        EXPECT_NE(normal, greyed);
    }
    // The folder is yellow; the loudspeaker has red rays.
    const QImage folderGlyph = sounds->sndsel_btn->icon().pixmap(16, 16).toImage();
    const QColor front = folderGlyph.pixelColor(9, 10);
    EXPECT_GT(front.red(), 200);
    EXPECT_GT(front.green(), 180);
    EXPECT_LT(front.blue(), 120);
    const QImage speaker = sounds->sndtst_btn->icon().pixmap(16, 16).toImage();
    // One pixel is enough: the scan covers columns 10 to 15 over the full height and looks for
    // strong red with little green.
    bool red = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 10; x < 16; ++x)
            red |= speaker.pixelColor(x, y).red() > 180 && speaker.pixelColor(x, y).green() < 90;
    EXPECT_TRUE(red);

    EXPECT_EQ(sounds->OpenDialog1, nullptr); // made when first needed
    // Queued before the call, since `SelectSoundFile` does not return until something presses
    // "Done".
    whileWaiting([] { sounds->done_btn->click(); });
    // The result is ignored. The call is made for its side effect: `OpenDialog1` exists
    // afterwards, although "Select File" was never clicked.
    sounds->SelectSoundFile(folder.file("a.wav"), "Sound File");
    ASSERT_NE(sounds->OpenDialog1, nullptr);
    EXPECT_EQ(sounds->OpenDialog1->windowTitle(), "Select Sound File");
    EXPECT_EQ(sounds->OpenDialog1->nameFilters(), QStringList({"Sound Files (*.wav *.mid)"}));
    // Later tests look up Qt's own child widgets inside this dialog, which a native dialog would
    // not have.
    EXPECT_TRUE(sounds->OpenDialog1->testOption(QFileDialog::DontUseNativeDialog));
}

TEST_F(SoundSelection, TypedTextIsReturnedUnchangedAndTheWindowHides)
{
    const QString typed = QStringLiteral("C:\\not a file at all.wav");
    whileWaiting([&] {
        EXPECT_TRUE(sounds->isVisible());
        EXPECT_EQ(sounds->snd_label->text(), "Select Alarm Sound");
        // The caption is longer than the "Sound File" that fits the initial width of 50, so the
        // label must have grown with its text.
        EXPECT_GE(sounds->snd_label->width(), sounds->snd_label->sizeHint().width()); // shown whole
        // The first argument of `SelectSoundFile` is what the box starts with; the second is the
        // label's caption.
        EXPECT_EQ(sounds->sndfile_edit->text(), folder.file("a.wav"));
        sounds->sndfile_edit->setText(typed);
        sounds->done_btn->click();
    });
    EXPECT_EQ(sounds->SelectSoundFile(folder.file("a.wav"), "Select Alarm Sound"), typed);
    EXPECT_FALSE(sounds->isVisible());
    EXPECT_TRUE(player.calls.isEmpty()); // nothing was played
}

TEST_F(SoundSelection, NoSoundThenDoneGivesTheEmptyString)
{
    whileWaiting([&] {
        sounds->nosnd_btn->click();
        EXPECT_TRUE(sounds->isVisible()); // the dialog stays open
        sounds->done_btn->click();
    });
    // The selection starts from a real path, so an empty result can only come from the "No Sound"
    // button having cleared the box.
    EXPECT_EQ(sounds->SelectSoundFile(folder.file("a.wav"), "Select Alarm Sound"), "");
}

TEST_F(SoundSelection, TheTitleBarCloseEndsTheSelectionLikeDone)
{
    whileWaiting([&] { sounds->close(); });
    // Nothing was edited before the close, so the starting path comes back rather than an empty
    // string.
    EXPECT_EQ(sounds->SelectSoundFile(folder.file("b.wav"), "Sound File"), folder.file("b.wav"));
    EXPECT_FALSE(sounds->isVisible());
}

TEST_F(SoundSelection, TestSoundPlaysTheEditsFileAndReportsOnlyAFileThatCannotPlay)
{
    // Makes the fake player fail for this file, although it exists on disk. That separates a file
    // that cannot be played from one that is missing.
    player.unplayable << folder.file("c.mid");
    whileWaiting([&] {
        sounds->sndtst_btn->click();
        sounds->sndfile_edit->setText(folder.file("missing.wav"));
        sounds->sndtst_btn->click(); // plays nothing, says nothing
        sounds->sndfile_edit->setText(folder.file("c.mid"));
        sounds->sndtst_btn->click(); // the player's error, in the standard report
        EXPECT_TRUE(sounds->isVisible());
        sounds->done_btn->click();
    });
    EXPECT_EQ(sounds->SelectSoundFile(folder.file("a.wav"), "Sound File"), folder.file("c.mid"));
    // Three clicks give one play and one report: `a.wav` plays, `missing.wav` leaves no trace, and
    // `c.mid` is reported but not counted as played.
    EXPECT_EQ(player.plays(), QStringList({"a.wav"}));
    // Must be an assertion that stops the test, because the next line indexes the first element.
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts[0].contains("c.mid"));
}

TEST_F(SoundSelection, ANestedSelectionTakesOverAndDoneEndsBothInnerFirst)
{
    QStringList returns;
    whileWaiting([&] {
        // The inner actions are queued before the inner call below blocks, and they run in its
        // event loop, two levels deep.
        whileWaiting([&] {
            EXPECT_EQ(sounds->snd_label->text(), "Second");
            sounds->sndfile_edit->setText(folder.file("c.mid"));
            sounds->done_btn->click();
        });
        returns << "inner " + sounds->SelectSoundFile(folder.file("b.wav"), "Second");
    });
    returns << "outer " + sounds->SelectSoundFile(folder.file("a.wav"), "First");
    // Both calls return `c.mid` because they share one edit box, and a single "Done" ends both.
    // The list's order shows that the inner call returned first.
    EXPECT_EQ(returns, QStringList({"inner " + folder.file("c.mid"), "outer " + folder.file("c.mid")}));
}

// Clicks a file in the open dialog's list as the user would, once the folder shows.
void ClickFile(QFileDialog* dialog, const QString& path)
{
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    // The view must use the file system model directly, without a proxy, or the index looked up by
    // path would not belong to the view's model.
    auto* model = qobject_cast<QFileSystemModel*>(view->model());
    ASSERT_NE(model, nullptr);
    const QModelIndex index = model->index(path);
    ASSERT_TRUE(index.isValid());
    // Changing the current index makes the file dialog announce the file as a click would.
    // `ClearAndSelect` drops the previous choice, so a second call replaces the file instead of
    // adding to it.
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

TEST_F(SoundSelection, CancelAfterBrowsingKeepsTheLastFileBrowsedWhichWasPlayed)
{
    whileWaiting([&] {
        // Queued before "Select File" is clicked, because that click does not return until the
        // file dialog closes.
        QTimer::singleShot(100, sounds, [&] {
            QFileDialog* dialog = sounds->OpenDialog1;
            EXPECT_TRUE(dialog->isVisible());
            // Canonical paths are compared so that a symbolic link in the temporary folder's path
            // cannot make equal folders look different.
            EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
            ClickFile(dialog, folder.file("b.wav"));
            // The box follows the browsing at once, before anything is confirmed; this is why
            // cancelling later does not bring back `a.wav`.
            EXPECT_EQ(sounds->sndfile_edit->text(), folder.file("b.wav"));
            ClickFile(dialog, folder.file("c.mid"));
            dialog->reject();
        });
        sounds->sndsel_btn->click(); // runs the file dialog until it is cancelled
        EXPECT_EQ(sounds->sndfile_edit->text(), folder.file("c.mid"));
        sounds->done_btn->click();
    });
    EXPECT_EQ(sounds->SelectSoundFile(folder.file("a.wav"), "Select Alarm Sound"), folder.file("c.mid"));
    // Each file was played once as it was browsed, in that order, and the starting file was not
    // played.
    EXPECT_EQ(player.plays(), QStringList({"b.wav", "c.mid"}));
}

TEST_F(SoundSelection, AFileConfirmedInTheOpenDialogIsTaken)
{
    whileWaiting([&] {
        QTimer::singleShot(100, sounds, [&] {
            QFileDialog* dialog = sounds->OpenDialog1;
            ClickFile(dialog, folder.file("b.wav"));
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            buttons->button(QDialogButtonBox::Open)->click();
        });
        sounds->sndsel_btn->click();
        sounds->done_btn->click();
    });
    // The selection starts with no path, so the result can only be the file confirmed with "Open".
    EXPECT_EQ(sounds->SelectSoundFile(QString(), "Select Alarm Sound"), folder.file("b.wav"));
}

TEST_F(SoundSelection, APathTypedAndEnterLeaveNoCompletionStripAndTheNextClickIsDone)
{
    // A folder the file dialog has not read yet: typed fast, the path is taken before it is.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("more")));
    // The literal has no leading slash, so this relies on the folder's path ending in one.
    const QString typed = folder.path() + QStringLiteral("more/d.wav");
    folder.write(QStringLiteral("more/d.wav"), "RIFF");
    whileWaiting([&] {
        QTimer::singleShot(100, sounds, [&] {
            auto* name = sounds->OpenDialog1->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setFocus(Qt::OtherFocusReason);
            QTest::keyClicks(name, typed);
            QTest::keyClick(name, Qt::Key_Return);
        });
        sounds->sndsel_btn->click(); // until the path is taken
        // Once the dialog has read the folder typed, no strip of it is left on the screen.
        auto* model = sounds->OpenDialog1->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->index(typed).isValid(); }));
        // Lets events that are already queued run first, so a completion list about to appear is
        // visible to the checks below.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        for (QCompleter* completer : sounds->OpenDialog1->findChildren<QCompleter*>())
            if (const QAbstractItemView* strip = completer->popup())
                EXPECT_FALSE(strip->isVisible());
        // A click on "Done", as the window system brings it, ends the selection.
        QTest::mouseClick(sounds->windowHandle(), Qt::LeftButton, {}, sounds->done_btn->geometry().center());
        EXPECT_TRUE(sounds->SelectionDone) << "the click on \"Done\" was lost";
        // If the mouse click had no effect, the button is pressed directly, so that the test fails
        // with a message instead of waiting forever in `SelectSoundFile`.
        if (!sounds->SelectionDone)
            sounds->done_btn->click();
    });
    EXPECT_EQ(sounds->SelectSoundFile(folder.file("a.wav"), "Select Alarm Sound"), typed);
}

TEST_F(SoundSelection, WorksByKeyboardEnterIsTheFocusedButtonOrDoneAndEscapeCloses)
{
    QStringList order;
    whileWaiting([&] {
        sounds->activateWindow();
        // Keyboard focus exists only in an active window; without this wait `focusWidget()` could
        // be null in the loop below.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sounds));
        sounds->sndfile_edit->setFocus(Qt::TabFocusReason);
        // Each round records the focused control and then presses Tab, so five rounds cover the
        // edit box and the four buttons. The box has no button text and is recorded by its
        // accessible name, which is the label's caption.
        for (int i = 0; i < 5; ++i) {
            QWidget* focused = QApplication::focusWidget();
            auto* button = qobject_cast<QPushButton*>(focused);
            order << (button ? button->text() : AccessibleName(focused));
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        // Enter on "No Sound" presses it and the dialog stays; Enter in the box is "Done".
        sounds->nosnd_btn->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sounds->nosnd_btn, Qt::Key_Return);
        EXPECT_TRUE(sounds->isVisible());
        EXPECT_EQ(sounds->sndfile_edit->text(), "");
        sounds->sndfile_edit->setFocus(Qt::TabFocusReason);
        // "No Sound" has emptied the box, so the typed characters are the whole text and the
        // result is exactly `typed.wav`.
        QTest::keyClicks(sounds->sndfile_edit, "typed.wav");
        QTest::keyClick(sounds->sndfile_edit, Qt::Key_Return);
    });
    EXPECT_EQ(sounds->SelectSoundFile(folder.file("a.wav"), "Select Alarm Sound"), "typed.wav");
    EXPECT_EQ(order, QStringList({"Select Alarm Sound", "Select File", "Test Sound", "No Sound", "Done"}));
    // Escape closes the window, which ends the selection as "Done" does.
    whileWaiting([&] { QTest::keyClick(sounds->sndfile_edit, Qt::Key_Escape); });
    // The same dialog object serves a second selection, which shows that the earlier "Done" does
    // not linger and end this one with the old text.
    EXPECT_EQ(sounds->SelectSoundFile(folder.file("c.mid"), "Select Alarm Sound"), folder.file("c.mid"));
    EXPECT_FALSE(sounds->isVisible());
}

TEST_F(SoundSelection, EveryControlIsNamedForAScreenReaderTheBoxByItsLabel)
{
    whileWaiting([&] {
        EXPECT_EQ(NamelessControls(sounds), QStringList());
        EXPECT_EQ(AccessibleName(sounds), "Sound Selection");
        // The box takes its name from the caption passed to this selection, not from the initial
        // "Sound File".
        EXPECT_EQ(AccessibleName(sounds->sndfile_edit), "Select Alarm Sound");
        sounds->done_btn->click();
    });
    sounds->SelectSoundFile(folder.file("a.wav"), "Select Alarm Sound");
}

} // namespace
