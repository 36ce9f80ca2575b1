// The About box: its texts, places and outline, its picture, and where "Visit Site"
// sends the web address.
#include "AboutUnit.h"
#include "ClockUnit.h"
#include "fakes/FakeRegistry.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingErrorReport.h"
#include "fakes/RecordingShell.h"
#include "AccessibleTree.h"
#include "platform/JpegImage.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <cstring>
#include <optional>
#include <random>

namespace {

// The browser cases below store their value here under an empty value name, which is the key's
// default value.
const QString BrowserKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IExplore.EXE");

// A picture that cannot be opened comes back as an empty array, so a missing resource shows up in
// the callers' size checks and not here.
QByteArray aboutPicture()
{
    QFile file(QStringLiteral(":/about.jpg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// JPEG is lossy, so white is tested with a margin on each channel: the default of 8 accepts 247
// and up. The negated checks pass 40, which is stricter for them: some channel must then lie below
// 215.
bool isWhite(QRgb c, int tolerance = 8)
{
    return qRed(c) >= 255 - tolerance && qGreen(c) >= 255 - tolerance && qBlue(c) >= 255 - tolerance;
}

// A left click in the middle of a control, as the mouse delivers it.
void click(QWidget* w)
{
    // rect() is in the control's own coordinates and its centre is a whole pixel: for "Visit
    // Site", 75 by 20, it is (37, 9).
    const QPointF centre = w->rect().center();
    const QPointF global = w->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and does not take the event over, so it can live on the stack,
    // and the handlers have run by the time click() returns.
    QApplication::sendEvent(w, &press);
    // The held buttons are given as they stand after the event: left at the press, none at the
    // release. A push button reports its click at the release, so both events are needed.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The order of the members matters: the folder and the two recorders exist before the form is
// built, and, being destroyed in reverse order, outlive it. Each test gets a new set, so no calls
// or reports carry over.
class AboutFormTest : public ::testing::Test {
protected:
    ProgramFolder folder;
    RecordingErrorReport errors;
    RecordingShell shell;
    TAboutForm form;
};

TEST_F(AboutFormTest, IsABorderlessBlueWindowAtItsStartPlace)
{
    EXPECT_TRUE(form.isWindow());
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.geometry(), QRect(384, 159, 288, 230));
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0, 0, 255));
    EXPECT_EQ(form.font().pixelSize(), 11);
    // The form is not shown in this test, so whatever is reported here came from building it; the
    // texts are added to the failure message.
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();
}

TEST_F(AboutFormTest, PartsShowTheirTextsInTheirPlaces)
{
    struct Part {
        const char* name;
        QWidget* widget;
        QString text;
        QRect place;
    };
    // The rows are in stacking order, lowest first, because the loop compares neighbouring rows. A
    // new part has to be inserted at its height in the stack, not at the end.
    const Part parts[] = {
        {"Image1", form.Image1, QString(), QRect(12, 10, 262, 208)},
        {"Label1", form.Label1, QStringLiteral("Brinlow"), QRect(74, 18, 134, 24)},
        {"Label2", form.Label2, QStringLiteral("by Veskard"), QRect(85, 42, 113, 19)},
        {"revlabel", form.revlabel, QStringLiteral("Rev 1.07"), QRect(124, 61, 37, 13)},
        {"Label3", form.Label3, QString(), QRect(67, 166, 160, 23)}, // the address: its own test
        {"OKbtn", form.OKbtn, QStringLiteral("Close"), QRect(194, 190, 47, 20)},
        {"Button1", form.Button1, QStringLiteral("Visit Site"), QRect(65, 191, 75, 20)},
    };
    // Starting at -1 lets the first part be child 0, while a widget that is no direct child of the
    // form, for which indexOf gives -1, still fails the comparison.
    qsizetype below = -1;
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        ASSERT_NE(part.widget, nullptr);
        auto* label = qobject_cast<QLabel*>(part.widget);
        // The picture is a QLabel too, but its contents are scaled to fit, so it has to keep its
        // exact rectangle like the buttons and goes to the other branch.
        if (label && label != form.Image1) {
            if (label != form.Label3)
                EXPECT_EQ(label->text(), part.text);
            // In its place, grown where the installed face needs more room than the layout gives.
            EXPECT_EQ(label->pos(), part.place.topLeft());
            // Width and height grow separately: for "revlabel", 37 by 13, a hint of 40 by 12 would
            // give 40 by 13.
            EXPECT_EQ(label->size(), part.place.size().expandedTo(label->sizeHint()));
        } else {
            EXPECT_EQ(part.widget->geometry(), part.place);
        }
        if (auto* button = qobject_cast<QPushButton*>(part.widget)) {
            EXPECT_EQ(button->text(), part.text);
        }
        // Listed from bottom to top: each lies above the one before.
        const qsizetype stacked = form.children().indexOf(part.widget);
        // Qt keeps child widgets in stacking order, later ones on top, so a rising index means a
        // higher place.
        EXPECT_GT(stacked, below);
        below = stacked;
    }
}

TEST_F(AboutFormTest, TheSiteIsTheBuildSettingOrElseTheHelpPageBesideTheProgram)
{
    // Which outcome is checked depends on the setting the tests were built with; one run covers
    // one of the two.
    if (ConfiguredSiteAddress.isEmpty())
        EXPECT_EQ(SiteAddress(), "file://" + folder.file(QStringLiteral("help/index.html")));
    else
        EXPECT_EQ(SiteAddress(), ConfiguredSiteAddress);
}

TEST_F(AboutFormTest, TheAddressLabelShowsWhatItOpensWithinThePicture)
{
    const QString address = SiteAddress();
    const QString shown = form.Label3->text();
    EXPECT_EQ(form.Label3->toolTip(), address);
    // QRect::right() is the last column inside, hence the -1: the picture starts at 12 and is 262
    // wide, so the label may reach column 273.
    EXPECT_LE(form.Label3->geometry().right(), 12 + 262 - 1) << shown.toStdString();
    if (shown != address) {
        // Shortened in the middle: both ends of the address stay readable.
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        // A text that differs without an ellipsis gives -1, and one that starts with it gives 0.
        // Both stop the test here, as the position is used to split the text below.
        ASSERT_GT(cut, 0) << shown.toStdString();
        EXPECT_TRUE(address.startsWith(shown.left(cut))) << shown.toStdString();
        // The ellipsis is a single QChar, so cut + 1 is where the kept end of the address begins.
        EXPECT_TRUE(address.endsWith(shown.mid(cut + 1))) << shown.toStdString();
        // The ellipsis counts towards the 12, so at least 11 characters of the address remain.
        EXPECT_GE(shown.size(), 12) << shown.toStdString();
    }
}

TEST_F(AboutFormTest, LabelsHaveTheirFontsAndColours)
{
    struct Look {
        const char* name;
        QLabel* label;
        QString family;
        int pixelSize;
        bool bold, italic;
        QColor colour;
    };
    const Look looks[] = {
        {"Label1", form.Label1, QStringLiteral("MS Sans Serif"), 19, true, false, QColor(0, 0, 255)},
        {"Label2", form.Label2, QStringLiteral("Arial"), 16, false, true, QColor(0x80, 0, 0)},
        {"Label3", form.Label3, QStringLiteral("Comic Sans MS"), 16, false, false, QColor(0, 0xFF, 0)},
        {"revlabel", form.revlabel, QStringLiteral("MS Sans Serif"), 11, false, false,
         QApplication::palette().color(QPalette::WindowText)},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        // QFont gives back the family that was asked for, not the face the system put in its
        // place, so these checks hold on a machine without these fonts.
        const QFont font = look.label->font();
        EXPECT_EQ(font.family(), look.family);
        EXPECT_EQ(font.pixelSize(), look.pixelSize);
        EXPECT_EQ(font.bold(), look.bold);
        EXPECT_EQ(font.italic(), look.italic);
        EXPECT_EQ(look.label->palette().color(QPalette::WindowText), look.colour);
        EXPECT_FALSE(look.label->autoFillBackground()); // the picture shows through
    }
}

TEST_F(AboutFormTest, CloseIsFirstInTabOrderThenVisitSite)
{
    QList<QWidget*> tabbed;
    // The focus chain is a ring through the form's widgets, so the walk ends when it comes round
    // to the form itself. Labels and others that Tab passes over are left out by their focus
    // policy.
    for (QWidget* w = form.nextInFocusChain(); w != &form; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            tabbed << w;
    EXPECT_EQ(tabbed, (QList<QWidget*>{form.OKbtn, form.Button1}));
}

TEST_F(AboutFormTest, OutlineIsARectangleFromOneOneWithRoundedCorners)
{
    struct Point {
        int x, y;
        bool inside;
    };
    // The points come in pairs on both sides of the outline: column 0 is out and 1 is in, and the
    // last column, 287, and last row, 229, are in. At the corners (6, 6) is cut off and (12, 12)
    // kept; on the right 281 and 276 lie 7 and 12 columns in when counted the same way. (26, 1)
    // and (1, 26) show that the edges are straight again by there.
    const Point points[] = {
        {144, 115, true},  {0, 115, false},   {1, 115, true},   {287, 115, true},
        {144, 0, false},   {144, 1, true},    {144, 229, true}, {1, 1, false},
        {6, 6, false},     {12, 12, true},    {281, 6, false},  {276, 12, true},
        {6, 223, false},   {12, 218, true},   {281, 223, false}, {276, 218, true},
        {26, 1, true},     {1, 26, true},     {25, 0, false},
    };
    const QRegion mask = form.mask();
    for (const Point& p : points)
        EXPECT_EQ(mask.contains(QPoint(p.x, p.y)), p.inside) << "at (" << p.x << ", " << p.y << ")";
}

TEST_F(AboutFormTest, ShowsThePictureStretchedOverTheBlueGround)
{
    ASSERT_FALSE(form.Image1->pixmap().isNull());
    // This is the picture's own size; the label is 262 by 208, so the scaling widens it and
    // flattens it.
    EXPECT_EQ(form.Image1->pixmap().size(), QSize(251, 250));
    EXPECT_TRUE(form.Image1->hasScaledContents());

    // grab() paints the form and its children without showing it. The picture covers columns 12 to
    // 273 and rows 10 to 217, so the probes at 13 and 272 lie just inside and those at 5 and 276
    // outside. Unscaled, it would end at column 262, and the far corner would not be white.
    const QImage shot = form.grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 115), QColor(0, 0, 255));   // left of the picture
    EXPECT_TRUE(isWhite(shot.pixel(13, 11)));                // the picture's white edge
    EXPECT_TRUE(isWhite(shot.pixel(272, 216)));              // stretched to the far corner
    EXPECT_EQ(shot.pixelColor(276, 115), QColor(0, 0, 255)); // right of it
    EXPECT_FALSE(isWhite(shot.pixel(143, 120), 40));         // the scene itself
}

TEST_F(AboutFormTest, CloseAndBothVisitsHideTheBox)
{
    struct Case {
        const char* name;
        QWidget* control;
        bool visits;
    };
    const Case cases[] = {
        {"Close", form.OKbtn, false},
        {"Visit Site", form.Button1, true},
        {"the address", form.Label3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same form and recorder serve all three cases, so calls are counted from here and the
        // box is shown anew after the previous case hid it.
        const qsizetype before = shell.calls().size();
        form.show();
        ASSERT_TRUE(form.isVisible());
        click(c.control);
        EXPECT_FALSE(form.isVisible());
        if (c.visits) {
            // This has to stop the test on failure, as last() may not be called on an empty list.
            ASSERT_EQ(shell.calls().size(), before + 1);
            // The address itself is what gets opened, with no parameters: the way taken when no
            // browser is found, which the OpenWebAddress test covers.
            EXPECT_EQ(shell.calls().last(), (RecordingShell::Call{SiteAddress(), QString()}));
        } else {
            EXPECT_EQ(shell.calls().size(), before);
        }
    }
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST(AboutPicture, DecodesToAPhotographWithAWhiteEdge)
{
    const QImage picture = platform::DecodeJpeg(aboutPicture());
    // The probes below reach column 250 and row 249, and pixel() needs a position inside the
    // image, so a wrong size ends the test here.
    ASSERT_EQ(picture.size(), QSize(251, 250));
    for (const QPoint edge : {QPoint(0, 0), QPoint(250, 0), QPoint(0, 249), QPoint(250, 249), QPoint(125, 0), QPoint(0, 125)})
        EXPECT_TRUE(isWhite(picture.pixel(edge))) << edge.x() << "," << edge.y();
    EXPECT_FALSE(isWhite(picture.pixel(125, 125), 40));
}

TEST(AboutPicture, BrokenPicturesGiveNothingOrAPartialPicture)
{
    const QByteArray good = aboutPicture();
    // Also makes sure that the cut at 100 bytes below really shortens the data; left() gives back
    // the whole array when it is shorter than that.
    ASSERT_GT(good.size(), 1000);
    const QImage whole = platform::DecodeJpeg(good);

    // With a fixed seed this generator gives the same numbers everywhere, so a failing case can be
    // repeated.
    std::mt19937 rng(7);
    QByteArray noise(4000, '\0');
    for (char& b : noise)
        b = char(rng());
    QByteArray scrambled = good; // a sound header over a scrambled table and scan
    // The first 20 bytes stay as they are; from there on one byte in three is replaced.
    for (qsizetype i = 20; i < scrambled.size(); i += 3)
        scrambled[i] = char(rng());

    struct Case {
        const char* name;
        QByteArray data;
        bool partial; // true: a full-size picture whose top matches; false: nothing
    };
    const Case cases[] = {
        {"empty", QByteArray(), false},
        {"noise", noise, false},
        {"start marker then noise", QByteArray("\xFF\xD8", 2) + noise, false},
        {"cut inside the header", good.left(100), false},
        {"scrambled after the header", scrambled, false},
        {"cut halfway through the scan", good.left(good.size() / 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = platform::DecodeJpeg(c.data);
        if (!c.partial) {
            EXPECT_TRUE(image.isNull());
            continue;
        }
        ASSERT_EQ(image.size(), whole.size());
        // Half of the data must at least give the top 40 of the 250 rows exactly. The comparison
        // takes three bytes a pixel, 753 a row, and so leaves out the padding with which QImage
        // fills its rows up to a multiple of four bytes.
        for (int y = 0; y < 40; ++y)
            ASSERT_EQ(0, memcmp(image.constScanLine(y), whole.constScanLine(y), size_t(whole.width()) * 3))
                << "row " << y;
    }
}

// Where the browser is looked up and how the address reaches it.
TEST(OpenWebAddress, UsesAnExistingRegisteredBrowserOrElseTheShell)
{
    ProgramFolder folder;
    folder.write(QStringLiteral("browser"), "#!/bin/sh\n");
    const QString browser = folder.file(QStringLiteral("browser"));
    // Builds a string value with its closing zero byte. The expandable string among the cases has
    // none, so the lookup has to cope with both forms.
    auto text = [](const QString& s) { return platform::RegistryValue{platform::RegistryType::String, s.toLocal8Bit() + '\0'}; };
    const QString address = QStringLiteral("https://brinlow.example.org/");

    struct Case {
        const char* name;
        std::optional<platform::RegistryRoot> root; // none: the key is not there
        platform::RegistryValue value;
        QString found; // what FindBrowser gives
    };
    const auto machine = platform::RegistryRoot::LocalMachine;
    // Just the bare path of an existing file under the machine's root counts. Quotation marks or a
    // switch are not stripped: such a value gives no browser, and the address then goes to the
    // shell by itself.
    const Case cases[] = {
        {"nothing registered", std::nullopt, {}, QString()},
        {"an existing program", machine, text(browser), browser},
        {"an expandable string naming it", machine, {platform::RegistryType::ExpandString, browser.toLocal8Bit()}, browser},
        {"the path in quotation marks", machine, text(u'"' + browser + u'"'), QString()},
        {"the path with a switch after it", machine, text(browser + QStringLiteral(" -nohome")), QString()},
        {"a program that is not there", machine, text(folder.file(QStringLiteral("missing"))), QString()},
        {"a folder", machine, text(folder.path()), QString()},
        {"an empty value", machine, text(QString()), QString()},
        {"a number", machine, {platform::RegistryType::Integer, QByteArray("\x01\0\0\0", 4)}, QString()},
        {"registered for the user only", platform::RegistryRoot::CurrentUser, text(browser), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new registry for each case keeps the value of the case before from being found;
        // without a root it stays empty.
        auto registry = std::make_unique<FakeRegistry>();
        if (c.root)
            registry->setValue(*c.root, BrowserKey, QString(), c.value);
        platform::setRegistry(std::move(registry));
        RecordingShell shell;

        EXPECT_EQ(FindBrowser(), c.found);
        OpenWebAddress(address);

        // With a browser, its path is the program and the address follows the switch in the
        // parameters; without one, the address stands in the program's place and the parameters
        // are empty.
        const RecordingShell::Call expected = c.found.isEmpty()
            ? RecordingShell::Call{address, QString()}
            : RecordingShell::Call{c.found, QStringLiteral("-nohome ") + address};
        // Comparing the whole list also shows that exactly one call was made.
        EXPECT_EQ(shell.calls(), QList<RecordingShell::Call>{expected});
    }
    // Takes the last case's registry away from the tests that follow. The loop uses no ASSERT, so
    // this is reached even after a failed case.
    platform::setRegistry(nullptr);
}

TEST(AboutMenuCommand, CreatesTheBoxOnceAndShowsItAgain)
{
    ProgramFolder folder;
    RecordingErrorReport errors;
    {
        // The inner block ends the clock window's life before the check after it, while the folder
        // and the error recorder are still there.
        TClockForm clock;
        ASSERT_EQ(AboutForm, nullptr);
        clock.About1Click();
        TAboutForm* first = AboutForm;
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isVisible());
        first->Label1->setText(QStringLiteral("touched")); // shown again unchanged, not remade

        first->OKbtnClick();
        EXPECT_FALSE(first->isVisible());
        clock.About1Click();
        // The pointer alone would not prove it is the same box, since a new one could get the old
        // address; the changed label text settles that.
        EXPECT_EQ(AboutForm, first);
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->Label1->text(), QStringLiteral("touched"));
    }
    EXPECT_EQ(AboutForm, nullptr); // freed with the clock window
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'\n').toStdString();
}

TEST_F(AboutFormTest, EnterPressesTheFocusedButtonOrCloseAndEscapeCloses)
{
    struct Case {
        const char* what;
        QPushButton* focused;
        Qt::Key key;
        bool visits;
    };
    const Case cases[] = {
        {"Enter on Close", form.OKbtn, Qt::Key_Return, false},
        {"Enter on Visit Site", form.Button1, Qt::Key_Return, true},
        {"Escape on Visit Site", form.Button1, Qt::Key_Escape, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.show();
        form.activateWindow();
        // The window system activates a window in its own time, and keyboard focus inside it
        // counts only once it is active, so the test waits before it sends a key.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        c.focused->setFocus(Qt::TabFocusReason);
        const qsizetype before = shell.calls().size();
        QTest::keyClick(c.focused, c.key);
        EXPECT_FALSE(form.isVisible());
        // Enter with the focus on "Visit Site" has to press that button and not "Close", so it
        // opens the site once; Escape closes from the same button without a visit.
        EXPECT_EQ(shell.calls().size(), before + (c.visits ? 1 : 0));
    }
    // The first showing gives "Close" the focus.
    TAboutForm fresh;
    // A new form is needed, as the cases above have already moved the focus about in the fixture's
    // own.
    fresh.show();
    fresh.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fresh));
    EXPECT_EQ(fresh.focusWidget(), fresh.OKbtn);
}

TEST_F(AboutFormTest, EveryPartIsNamedForAScreenReaderTheAddressWhole)
{
    form.show();
    EXPECT_EQ(NamelessControls(&form), QStringList());
    // The title a window list shows, and what a screen reader hears the box is; what it
    // says is read as its description.
    EXPECT_EQ(form.windowTitle(), "About Brinlow");
    EXPECT_EQ(AccessibleName(&form), "About Brinlow");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&form)->text(QAccessible::Description),
              "Brinlow, by Veskard, Rev 1.07");
    // The label may show a shortened address, but its accessible name has to be the full one.
    EXPECT_EQ(AccessibleName(form.Label3), SiteAddress());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.Image1)->role(), QAccessible::Graphic);
}

} // namespace
