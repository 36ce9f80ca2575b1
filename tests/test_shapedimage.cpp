// The picture surface: its position properties, the parent it shapes, the mask format
// read from files and streams, and the drag of the window by a left press.
#include "ShapedImage.h"
#include "fakes/SendMouse.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <initializer_list>

namespace {

// Appends four bytes, lowest first, whatever the byte order of the machine running the tests,
// because the mask format is little-endian.
void Put(QByteArray& out, std::int32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Holds edges, not sizes, in the order they are written out. Right and bottom are exclusive: {5,
// 1, 30, 3} covers 25 x 2 pixels from (5, 1).
struct R { std::int32_t l, t, r, b; };

// Region data: header then rectangles; each header field may be overridden.
QByteArray RegionData(std::initializer_list<R> rects, std::int32_t headerSize = 32, std::int32_t type = 1,
                      std::int32_t count = -1, std::int32_t listSize = -1)
{
    const std::int32_t n = std::int32_t(rects.size());
    QByteArray d;
    Put(d, headerSize);
    Put(d, type);
    // A negative argument means the true value: two rectangles give count 2 and list size 32. An
    // override can therefore be wrong in either field, but not negative.
    Put(d, count < 0 ? n : count);
    Put(d, listSize < 0 ? 16 * n : listSize);
    for (std::int32_t v : {0, 0, 100, 100}) // bounds are not looked at
        Put(d, v);
    for (const R& r : rects)
        for (std::int32_t v : {r.l, r.t, r.r, r.b})
            Put(d, v);
    return d;
}

// Puts the length word in front, as files and streams carry it. The word does not count itself:
// one rectangle makes 32 + 16 = 48 bytes of data and 52 in all.
QByteArray Stream(const QByteArray& data)
{
    QByteArray s;
    Put(s, std::int32_t(data.size()));
    return s + data;
}

const QRegion WindowShape(QRect(5, 5, 50, 50)); // the outline the window has before a load

// Gives each test a window that already has an outline, so a load that applies nothing can be told
// from one that replaces or clears the mask.
class MaskFile : public ::testing::Test {
protected:
    MaskFile()
    {
        window.resize(246, 225);
        window.setMask(WindowShape);
        surface = new TShapedImage(&window);
    }
    // Each call overwrites the same file, so only the latest bytes can be loaded. The QFile
    // closes, and so flushes, when it goes out of scope, before the caller opens the returned
    // path.
    QString Write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("clock.msk"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
    QWidget window;
    // Not deleted here: the window is its parent and takes it along when it is destroyed.
    TShapedImage* surface = nullptr;
};

TEST_F(MaskFile, AValidMaskBecomesTheWindowsOutline)
{
    const QByteArray data = RegionData({{10, 0, 20, 1}, {5, 1, 30, 3}, {40, 1, 41, 3}});
    EXPECT_TRUE(surface->LoadMaskFromFile(Write(Stream(data))));
    QRegion expected = QRegion(10, 0, 10, 1) + QRegion(5, 1, 25, 2) + QRegion(40, 1, 1, 2);
    EXPECT_EQ(window.mask(), expected);
    // The size leaves out the length word: 32 + 3 * 16 = 80, though the file has 84 bytes.
    EXPECT_EQ(surface->MaskSize(), data.size());
    EXPECT_EQ(surface->MaskData(), data);
    ASSERT_TRUE(surface->Mask()->RegionHandle.has_value());
    EXPECT_TRUE(surface->Mask()->HandedOver);
}

// Shared by two tables that use the bytes differently: as the whole file in the next test, as
// region data still to be wrapped by Stream() in the one after it.
struct Refused { const char* what; QByteArray bytes; };

// These faults lie in the length word or in the number of bytes behind it, so the load fails
// before any region data is looked at.
TEST_F(MaskFile, FilesThatCannotBeReadReturnFalseAndApplyNothing)
{
    QByteArray negative;
    Put(negative, -36);
    negative += RegionData({{0, 0, 1, 1}});
    QByteArray huge;
    Put(huge, 0x7FFFFFFF); // far more than the file holds: never allocated
    huge += RegionData({{0, 0, 1, 1}});
    // The two-byte case passes its size explicitly, since a plain C string would end at the zero
    // byte. The chopped case announces 48 bytes and supplies 47.
    const Refused cases[] = {
        {"empty file", QByteArray()},
        {"shorter than the length word", QByteArray("\x24\x00", 2)},
        {"negative length", negative},
        {"shorter than its length announces", Stream(RegionData({{0, 0, 1, 1}})).chopped(1)},
        {"length far beyond the file", huge},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts every case without a region, so that a handle found afterwards could only come
        // from this load.
        surface->Mask()->RegionHandle.reset();
        EXPECT_FALSE(surface->LoadMaskFromFile(Write(c.bytes)));
        EXPECT_EQ(window.mask(), WindowShape);
        EXPECT_FALSE(surface->Mask()->RegionHandle.has_value());
    }
    EXPECT_FALSE(surface->LoadMaskFromFile(dir.filePath(QStringLiteral("absent.msk"))));
    EXPECT_FALSE(surface->LoadMaskFromFile(dir.path())); // a folder
    EXPECT_EQ(window.mask(), WindowShape);
}

// True means only that the announced bytes were read. Whether they made a region shows in
// RegionHandle, so a caller that needs the outline must look there too.
TEST_F(MaskFile, RegionDataThePlatformRefusesReturnsTrueAndAppliesNothing)
{
    // Each entry breaks one rule. For the wrapping count, 0x10000001 * 16 is 0x100000010, which
    // cut to 32 bits is 16 and equals the stated list size, so the product must be compared in a
    // wider type. In the two cases with reversed edges the first rectangle is good, which shows
    // that one bad rectangle refuses the whole list.
    const Refused cases[] = {
        {"header size not 32", RegionData({{0, 0, 10, 10}}, 40)},
        {"type not rectangles", RegionData({{0, 0, 10, 10}}, 32, 2)},
        {"count x 16 not the list size", RegionData({{0, 0, 10, 10}}, 32, 1, 1, 32)},
        {"count beyond the data", RegionData({{0, 0, 10, 10}}, 32, 1, 2, 32)},
        {"count so large its list size wraps", RegionData({{0, 0, 10, 10}}, 32, 1, 0x10000001, 16)},
        {"right < left", RegionData({{0, 0, 10, 10}, {20, 0, 19, 10}})},
        {"bottom < top", RegionData({{0, 0, 10, 10}, {0, 20, 10, 19}})},
        {"beyond the coordinate space", RegionData({{0, 0, 0x7FFFFFFF, 10}})},
        {"header cut short", RegionData({}).left(20)},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(surface->LoadMaskFromFile(Write(Stream(c.bytes))));
        EXPECT_EQ(window.mask(), WindowShape);
        EXPECT_FALSE(surface->Mask()->RegionHandle.has_value());
        EXPECT_EQ(surface->MaskData(), c.bytes); // read all the same
    }
}

TEST_F(MaskFile, FourZeroBytesForgetTheRegionButLeaveTheWindowAlone)
{
    ASSERT_TRUE(surface->LoadMaskFromFile(Write(Stream(RegionData({{0, 0, 9, 9}})))));
    // The first load replaced the outline. Setting it again makes any change by the second load
    // visible.
    window.setMask(WindowShape);
    EXPECT_TRUE(surface->LoadMaskFromFile(Write(QByteArray(4, '\0'))));
    // MaskSize() follows the last length word, while MaskData() keeps older bytes, so after a zero
    // length the two no longer agree.
    EXPECT_EQ(surface->MaskSize(), 0);
    EXPECT_FALSE(surface->Mask()->RegionHandle.has_value());
    EXPECT_EQ(window.mask(), WindowShape);
    EXPECT_EQ(surface->MaskData(), RegionData({{0, 0, 9, 9}})); // the last data read stays
}

// A rectangle with right equal to left, such as {3, 3, 3, 9}, is accepted and covers nothing; only
// right < left is refused.
TEST_F(MaskFile, EmptyRectanglesAddNothingAndAnEmptyListHidesTheWindow)
{
    EXPECT_TRUE(surface->LoadMaskFromFile(Write(Stream(RegionData({{3, 3, 3, 9}, {0, 0, 4, 2}})))));
    EXPECT_EQ(window.mask(), QRegion(0, 0, 4, 2));
    // A header with count 0 is not the same as a zero length word: this one does set an outline,
    // one that lies wholly outside the window.
    EXPECT_TRUE(surface->LoadMaskFromFile(Write(Stream(RegionData({})))));
    EXPECT_TRUE((window.mask() & window.rect()).isEmpty());
    EXPECT_FALSE(window.mask().isEmpty()); // an empty mask would show the whole window
}

// The rectangles are neither sorted nor disjoint: the last one overlaps both others, and the first
// lies below the second.
TEST_F(MaskFile, RectanglesInAnyOrderGiveTheirUnion)
{
    EXPECT_TRUE(surface->LoadMaskFromFile(Write(Stream(RegionData({{0, 5, 10, 6}, {0, 0, 4, 4}, {2, 2, 8, 8}})))));
    EXPECT_EQ(window.mask(), QRegion(0, 5, 10, 1) + QRegion(0, 0, 4, 4) + QRegion(2, 2, 6, 6));
}

TEST(MaskStream, WhatIsWrittenIsWhatIsRead)
{
    QWidget window;
    TShapedImage surface(&window);
    QBuffer empty;
    empty.open(QIODevice::ReadWrite);
    // A surface that has read no mask still writes a length word of zero, so a reader finds a
    // complete entry.
    surface.WriteMask(empty);
    EXPECT_EQ(empty.data(), QByteArray(4, '\0'));

    // The top strip and the two boxes side by side below it stay three rectangles, so the data
    // takes 32 + 3 * 16 = 80 bytes.
    const QRegion shape = QRegion(10, 0, 20, 3) + QRegion(0, 3, 50, 10) + QRegion(60, 3, 5, 10);
    const QByteArray data = TShapedImage::DataFromRegion(shape);
    EXPECT_EQ(data.size(), 32 + 16 * shape.rectCount());
    EXPECT_EQ(TShapedImage::RegionFromData(data), shape);

    // The data is set before opening, because QBuffer ignores setData() while it is open.
    QBuffer in;
    in.setData(Stream(data));
    in.open(QIODevice::ReadOnly);
    surface.ReadMask(in);
    EXPECT_EQ(window.mask(), shape);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    surface.WriteMask(out);
    EXPECT_EQ(out.data(), Stream(data));
}

// The stream path treats a zero length as the file path does: no region, and the window's present
// mask is not cleared.
TEST(MaskStream, AStreamWithLengthZeroLeavesTheWindowAlone)
{
    QWidget window;
    window.setMask(WindowShape);
    TShapedImage surface(&window);
    QBuffer in;
    in.setData(QByteArray(4, '\0'));
    in.open(QIODevice::ReadOnly);
    surface.ReadMask(in);
    EXPECT_EQ(window.mask(), WindowShape);
    EXPECT_FALSE(surface.Mask()->RegionHandle.has_value());
}

TEST(MaskStream, TheStoredOutlineFollowsTheClockCase)
{
    QFile stored(QStringLiteral(":/Mask2.msk"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    // Skips the length word, as RegionFromData() takes the region data alone. It returns an
    // optional, empty when the data is refused.
    const auto region = TShapedImage::RegionFromData(bytes.mid(4));
    ASSERT_TRUE(region.has_value());
    EXPECT_TRUE(QRect(0, 0, 246, 224).contains(region->boundingRect()));
    EXPECT_TRUE(region->contains(QPoint(123, 112)));  // the dial's centre
    EXPECT_TRUE(region->contains(QPoint(123, 10)));   // the case above the dial
    EXPECT_FALSE(region->contains(QPoint(0, 0)));     // the corners show the desktop
    EXPECT_FALSE(region->contains(QPoint(245, 223)));
    // The rectangles come in bands, top to bottom, left to right.
    const QByteArray data = bytes.mid(4);
    // The count is the third header field, at byte 8. Rectangle i starts at 32 + 16 * i, so the
    // third one is at byte 64.
    const int n = qFromLittleEndian<std::int32_t>(data.constData() + 8);
    std::int32_t lastTop = -1, lastRight = -1;
    for (int i = 0; i < n; ++i) {
        const char* r = data.constData() + 32 + 16 * i;
        const std::int32_t left = qFromLittleEndian<std::int32_t>(r), top = qFromLittleEndian<std::int32_t>(r + 4);
        ASSERT_GE(top, lastTop);
        // Left edges are compared only within a band, as a new band may start further left than
        // the last one ended. The start values of -1 let the first rectangle begin at 0.
        if (top == lastTop) {
            ASSERT_GE(left, lastRight);
        }
        lastTop = top;
        lastRight = qFromLittleEndian<std::int32_t>(r + 8);
    }
    // The mask file in the application folder must match the built-in resource byte for byte, so a
    // change to one has to be made to the other.
    QFile installed(QStringLiteral(BRINLOW_APP_DIR "/clock.msk"));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), bytes);
}

TEST(ShapedImage, TopAndLeftStayZeroWidthAndHeightAreTaken)
{
    QWidget window;
    window.resize(246, 225);
    TShapedImage surface(&window);
    // A surface fills its parent by default, so alignment is switched off before sizes of its own
    // are set.
    surface.SetAlignClient(false);
    surface.Settop(50);
    surface.Setleft(50);
    surface.Setwidth(300);
    surface.Setheight(120);
    EXPECT_EQ(surface.top(), 0);
    EXPECT_EQ(surface.left(), 0);
    EXPECT_EQ(surface.width(), 300);
    EXPECT_EQ(surface.height(), 120);
}

TEST(ShapedImage, FillsItsParentAndFollowsItsSize)
{
    QWidget window;
    window.resize(246, 225);
    TShapedImage surface(&window);
    EXPECT_EQ(surface.geometry(), QRect(0, 0, 246, 225));
    window.show(); // a hidden window keeps its resizes to itself until it is shown
    window.resize(100, 80);
    EXPECT_EQ(surface.geometry(), QRect(0, 0, 100, 80));
}

TEST(ShapedImage, OnAFormItMakesTheFormBorderlessOnAnotherContainerOnlyItsPlace)
{
    QWidget form;
    // Makes sure the form begins with a frame; otherwise the check after it would prove nothing.
    ASSERT_FALSE(form.windowFlags() & Qt::FramelessWindowHint);
    TShapedImage onForm(&form);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);

    QWidget otherForm;
    // The panel is a child, not a window. Neither its flags nor those of the form around it may
    // change when the surface moves in.
    QWidget panel(&otherForm);
    panel.setGeometry(10, 10, 100, 100);
    const Qt::WindowFlags before = otherForm.windowFlags(), panelBefore = panel.windowFlags();
    TShapedImage surface;
    surface.SetAlignClient(false);
    // Starts away from the origin, so that position (0, 0) at the end can only come from
    // SetParent().
    surface.move(7, 9);
    surface.SetParent(&panel);
    EXPECT_EQ(otherForm.windowFlags(), before);
    EXPECT_EQ(panel.windowFlags(), panelBefore);
    EXPECT_EQ(surface.pos(), QPoint(0, 0));
}

TEST(ShapedImage, ANewPictureForgetsTheRegionButKeepsTheWindowsShape)
{
    QWidget window;
    TShapedImage surface(&window);
    QBuffer in;
    in.setData(Stream(RegionData({{0, 0, 20, 20}})));
    in.open(QIODevice::ReadOnly);
    surface.ReadMask(in);
    ASSERT_TRUE(surface.Mask()->RegionHandle.has_value());
    // The picture has an alpha channel, so the RGB32 format found at the end shows that
    // SetPicture() converts it.
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    surface.SetPicture(picture);
    EXPECT_FALSE(surface.Mask()->RegionHandle.has_value());
    EXPECT_EQ(window.mask(), QRegion(0, 0, 20, 20));
    EXPECT_EQ(surface.Picture().format(), QImage::Format_RGB32); // a plain bitmap on a window
}

TEST(ShapedImage, AGivenHolderBecomesTheSurfacesOwnAndNullIsIgnored)
{
    TShapedImage surface;
    // There is no delete in this test: the surface takes the holder over and enters itself as its
    // Surface. Passing null later must not drop it.
    auto* holder = new TRegionType;
    surface.SetMask(holder);
    EXPECT_EQ(surface.Mask(), holder);
    EXPECT_EQ(holder->Surface, &surface);
    surface.SetMask(nullptr);
    EXPECT_EQ(surface.Mask(), holder);
}

class Drag : public ::testing::Test {
protected:
    Drag()
    {
        // With the window at (300, 200), the local point (40, 30) is (340, 230) on the screen,
        // which the presses below use.
        window.setGeometry(300, 200, 246, 225);
        surface = new TShapedImage(&window);
    }
    QWidget window;
    TShapedImage* surface = nullptr;
};

TEST_F(Drag, ALeftPressMovesTheWindowWithThePointerUntilReleased)
{
    // The local point is the same in every event, so movement shows only in the global one. The
    // window goes to the pointer less the grab offset: (360, 250) - (40, 30) = (320, 220). The
    // release also moves it, to (110, 405) - (40, 30) = (70, 375).
    const QPoint grab(40, 30);
    Send(surface, QEvent::MouseButtonPress, Qt::LeftButton, grab, QPoint(340, 230), Qt::LeftButton);
    Send(surface, QEvent::MouseMove, Qt::NoButton, grab, QPoint(360, 250), Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(320, 220));
    Send(surface, QEvent::MouseMove, Qt::NoButton, grab, QPoint(100, 400), Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(60, 370));
    Send(surface, QEvent::MouseButtonRelease, Qt::LeftButton, grab, QPoint(110, 405), Qt::NoButton);
    EXPECT_EQ(window.pos(), QPoint(70, 375));
    Send(surface, QEvent::MouseMove, Qt::NoButton, grab, QPoint(500, 500), Qt::NoButton);
    EXPECT_EQ(window.pos(), QPoint(70, 375)); // the drag is over
}

TEST_F(Drag, OtherButtonsDoNotMoveTheWindowAndNoPressReachesIt)
{
    int clicks = 0;
    surface->OnClick = [&] { ++clicks; };
    // The pointer travels 50 pixels each way with the button held, enough to show if these buttons
    // dragged the window.
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        Send(surface, QEvent::MouseButtonPress, b, QPoint(40, 30), QPoint(340, 230), b);
        Send(surface, QEvent::MouseMove, Qt::NoButton, QPoint(40, 30), QPoint(390, 280), b);
        Send(surface, QEvent::MouseButtonRelease, b, QPoint(40, 30), QPoint(390, 280), Qt::NoButton);
    }
    EXPECT_EQ(window.pos(), QPoint(300, 200));
    // A left click belongs to the move: it is no click of the picture.
    Send(surface, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(40, 30), QPoint(340, 230), Qt::LeftButton);
    Send(surface, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(40, 30), QPoint(340, 230), Qt::NoButton);
    EXPECT_EQ(clicks, 0);
}

// With dragging off, the same left button gives a click instead. The pointer shifts 5 pixels
// between press and release, which neither cancels the click nor moves the window.
TEST_F(Drag, ASurfaceThatIsNotDraggableTurnsALeftClickIntoItsClick)
{
    int clicks = 0;
    surface->OnClick = [&] { ++clicks; };
    surface->Draggable = false;
    Send(surface, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(40, 30), QPoint(340, 230), Qt::LeftButton);
    Send(surface, QEvent::MouseMove, Qt::NoButton, QPoint(45, 30), QPoint(345, 230), Qt::LeftButton);
    Send(surface, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(45, 30), QPoint(345, 230), Qt::NoButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(window.pos(), QPoint(300, 200));
}

} // namespace
