// The clock face: its model (defaults, clamping, repaint requests, ownership) and its
// paint, read back pixel by pixel from a QImage.

#include "AnalogueClock.h"
#include "FaceDirections.h"
#include "platform/DateTime.h"

#include "fakes/NoisyDial.h"

#include <QImage>
#include <QPainter>
#include <QTime>
#include <cmath>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

namespace {

constexpr QRgb White = 0xFFFFFF;
constexpr QRgb Black = 0x000000;
constexpr QRgb Red = 0xFF0000;
constexpr QRgb Cyan = 0x00FFFF; // not-xor of red over black
constexpr TColor clGreen = 0x0000FF00;

QRgb Rgb(TColor colour) { return ToQColor(colour).rgb() & 0xFFFFFF; }

// A face that counts the repaints it requests instead of scheduling them.
class CountingFace : public TAnalogueClock {
public:
    int repaints = 0;

protected:
    void RequestRepaint() override { ++repaints; }
};

// The face of the clock window: 174 x 146, no bevel, its hands as the window sets them.
void SetUpAsClockWindow(TAnalogueClock& face)
{
    face.resize(174, 146);
    face.SetBevel(TAnalogueBevel::abNone);
    face.MinuteHand()->Thickness = 3;
    face.MinuteHand()->Colour = clBlack;
    face.SecHand()->Colour = clRed;
    face.HourHand()->Colour = clBlack;
    face.HourHand()->Thickness = 5;
    face.HourMarkers()->Size = 0;
    face.HourMarkers()->PenWidth = 0;
    face.SecHand()->BackLength = 15;
}

void ShowTime(TAnalogueClock& face, int hour, int minute, int second)
{
    face.SetTime(platform::EncodeDate(2026, 1, 1) + platform::EncodeTime(hour, minute, second, 0));
}

// The face painted over a plain background of its own size.
QImage Painted(TAnalogueClock& face, QRgb background = White)
{
    QImage image(face.size(), QImage::Format_RGB32);
    image.fill(background);
    QPainter canvas(&image);
    face.Paint(canvas);
    return image;
}

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

int CountOf(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += At(image, x, y) == colour;
    return n;
}

struct PixelCase {
    int x, y;
    QRgb expected;
    const char* what;
};

void ExpectPixels(const QImage& image, std::initializer_list<PixelCase> cases)
{
    for (const PixelCase& c : cases)
        EXPECT_EQ(At(image, c.x, c.y), c.expected)
            << c.what << " at (" << c.x << ", " << c.y << ")" << std::hex << " got 0x" << At(image, c.x, c.y);
}

// ---- Model ----------------------------------------------------------------------------

TEST(FaceModel, ConstructionGivesTheDefaults)
{
    const QTime before = QTime::currentTime();
    TAnalogueClock face;
    const QTime after = QTime::currentTime();

    EXPECT_EQ(face.size(), QSize(70, 70));
    EXPECT_TRUE(face.Transparent());
    EXPECT_EQ(face.Bevel(), TAnalogueBevel::abRaised);
    EXPECT_EQ(face.HandsShowing(), AllHands);
    EXPECT_EQ(face.Color(), FromQColor(face.palette().color(QPalette::Base)));
    EXPECT_EQ(face.CentreX(), 0);
    EXPECT_EQ(face.Radius(), 0);

    const QTime shown(face.Hour(), face.Minute(), face.Second());
    EXPECT_TRUE(shown == QTime(before.hour(), before.minute(), before.second()) ||
                shown == QTime(after.hour(), after.minute(), after.second()))
        << shown.toString().toStdString();

    const struct {
        const char* name;
        const TAnalogueHand* hand;
        TColor colour;
        int backLength, thickness;
    } hands[] = {
        {"HourHand", face.HourHand(), clBlue, 0, 2},
        {"MinuteHand", face.MinuteHand(), clRed, 0, 2},
        {"SecHand", face.SecHand(), clRed, -1, 1},
    };
    for (const auto& h : hands) {
        EXPECT_EQ(h.hand->Colour, h.colour) << h.name;
        EXPECT_EQ(h.hand->BackLength, h.backLength) << h.name;
        EXPECT_EQ(h.hand->Thickness, h.thickness) << h.name;
    }

    const TAnalogueMarker& m = *face.HourMarkers();
    EXPECT_EQ(m.Shape, TMarkerShape::msCircle);
    EXPECT_EQ(m.BorderColour, clBlue);
    EXPECT_EQ(m.InnerColour, clWhite);
    EXPECT_EQ(m.InnerColourPM, clYellow);
    EXPECT_TRUE(m.UsePMColour);
    EXPECT_EQ(m.Size, 1);
    EXPECT_EQ(m.PenWidth, 1);
}

TEST(FaceModel, TimeWritesAreClampedToTheirRange)
{
    const struct {
        void (TAnalogueClock::*set)(std::uint16_t);
        std::uint16_t (TAnalogueClock::*get)() const;
        std::uint16_t written, stored;
    } cases[] = {
        {&TAnalogueClock::SetHour, &TAnalogueClock::Hour, 30, 23},
        {&TAnalogueClock::SetHour, &TAnalogueClock::Hour, 24, 23},
        {&TAnalogueClock::SetHour, &TAnalogueClock::Hour, 23, 23},
        {&TAnalogueClock::SetHour, &TAnalogueClock::Hour, 0, 0},
        {&TAnalogueClock::SetMinute, &TAnalogueClock::Minute, 75, 59},
        {&TAnalogueClock::SetMinute, &TAnalogueClock::Minute, 60, 59},
        {&TAnalogueClock::SetMinute, &TAnalogueClock::Minute, 59, 59},
        {&TAnalogueClock::SetSecond, &TAnalogueClock::Second, 75, 59},
        {&TAnalogueClock::SetSecond, &TAnalogueClock::Second, 65535, 59},
        {&TAnalogueClock::SetSecond, &TAnalogueClock::Second, 7, 7},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        (face.*c.set)(c.written);
        EXPECT_EQ((face.*c.get)(), c.stored) << "written " << c.written;
    }
}

TEST(FaceModel, SetTimeShowsTheTimeOfDayRoundedToTheMillisecond)
{
    const double day = platform::EncodeDate(2026, 3, 14);
    const struct {
        double value;
        int hour, minute, second;
    } cases[] = {
        {day + 86399.9996 / 86400, 0, 0, 0}, // rounds up to the next midnight
        {day + 86399.9994 / 86400, 23, 59, 59},
        {day + platform::EncodeTime(1, 2, 25, 999), 1, 2, 25}, // milliseconds dropped
        {day + 0.5, 12, 0, 0},
        {platform::EncodeDate(1999, 12, 31) + 0.5, 12, 0, 0}, // the date is ignored
        {0.25, 6, 0, 0},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        face.SetTime(c.value);
        EXPECT_EQ(face.Hour(), c.hour) << c.value;
        EXPECT_EQ(face.Minute(), c.minute) << c.value;
        EXPECT_EQ(face.Second(), c.second) << c.value;
    }
}

TEST(FaceModel, NoonOnAnyTwoDaysPaintsTheSameFace)
{
    TAnalogueClock a, b;
    a.resize(100, 90);
    b.resize(100, 90);
    a.SetTime(platform::EncodeDate(2001, 5, 6) + 0.5);
    b.SetTime(platform::EncodeDate(2030, 11, 30) + 0.5);
    EXPECT_EQ(Painted(a), Painted(b));
}

TEST(FaceModel, RepaintIsRequestedOnlyWhenWhatIsShownMayChange)
{
    using Step = std::function<void(TAnalogueClock&)>;
    const struct {
        const char* what;
        Step step;
        int repaints;
    } cases[] = {
        {"same hour", [](TAnalogueClock& f) { f.SetHour(f.Hour()); }, 0},
        {"other hour", [](TAnalogueClock& f) { f.SetHour(f.Hour() == 5 ? 6 : 5); }, 1},
        {"same minute", [](TAnalogueClock& f) { f.SetMinute(f.Minute()); }, 0},
        {"other minute", [](TAnalogueClock& f) { f.SetMinute(f.Minute() == 5 ? 6 : 5); }, 1},
        {"same second", [](TAnalogueClock& f) { f.SetSecond(f.Second()); }, 0},
        {"other second", [](TAnalogueClock& f) { f.SetSecond(f.Second() == 5 ? 6 : 5); }, 1},
        {"hour 30 over 23", [](TAnalogueClock& f) { f.SetHour(23); f.SetHour(30); }, 1},
        {"same bevel", [](TAnalogueClock& f) { f.SetBevel(TAnalogueBevel::abRaised); }, 0},
        {"other bevel", [](TAnalogueClock& f) { f.SetBevel(TAnalogueBevel::abSunken); }, 1},
        {"same hands", [](TAnalogueClock& f) { f.SetHandsShowing(AllHands); }, 0},
        {"other hands", [](TAnalogueClock& f) { f.SetHandsShowing(0); }, 1},
        {"same transparency", [](TAnalogueClock& f) { f.SetTransparent(true); }, 0},
        {"other transparency", [](TAnalogueClock& f) { f.SetTransparent(false); }, 1},
        {"SetTime twice, same time", [](TAnalogueClock& f) { ShowTime(f, 4, 5, 6); ShowTime(f, 4, 5, 6); }, 2},
        {"same hour hand object", [](TAnalogueClock& f) { f.SetHourHand(f.HourHand()); }, 1},
        {"same second hand object", [](TAnalogueClock& f) { f.SetSecHand(f.SecHand()); }, 1},
        {"new minute hand", [](TAnalogueClock& f) { f.SetMinuteHand(new TAnalogueHand); }, 1},
        {"same marker object", [](TAnalogueClock& f) { f.SetHourMarkers(f.HourMarkers()); }, 1},
        {"new markers", [](TAnalogueClock& f) { f.SetHourMarkers(new TAnalogueMarker); }, 1},
        {"hand property", [](TAnalogueClock& f) { f.SecHand()->Colour = clBlue; f.HourHand()->Thickness = 9; }, 0},
        {"marker property", [](TAnalogueClock& f) { f.HourMarkers()->Size = 4; }, 0},
    };
    for (const auto& c : cases) {
        CountingFace face;
        c.step(face);
        EXPECT_EQ(face.repaints, c.repaints) << c.what;
    }
}

TEST(FaceModel, AnAssignedHandBecomesTheFacesOwnAndIsPaintedAtTheNextPaint)
{
    TAnalogueClock face;
    SetUpAsClockWindow(face);
    ShowTime(face, 3, 0, 0);
    face.SetHandsShowing(1u << ahsHour);
    EXPECT_EQ(At(Painted(face), 110, 73), Black);

    auto* green = new TAnalogueHand{clGreen, 0, 1};
    face.SetHourHand(green);
    EXPECT_EQ(face.HourHand(), green);
    const QImage image = Painted(face);
    EXPECT_EQ(At(image, 110, 73), Rgb(clGreen));
    EXPECT_EQ(At(image, 110, 72), White) << "the new hand's thickness applies too";
}

TEST(FaceModel, LengthsRoundHalfToEven)
{
    const struct {
        long double value;
        std::int64_t rounded;
    } cases[] = {
        {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {32.5L, 32}, {-0.5L, 0}, {-1.5L, -2}, {-32.5L, -32},
        {2.4999L, 2}, {2.5001L, 3}, {-43.1L, -43}, {38.8L, 39},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << double(c.value);
}

// ---- Paint: the clock window's face -----------------------------------------------------

// The table built with the program holds, to the last bit, what the maths library on
// this machine gives: a face drawn from it is the face worked out afresh.
TEST(FaceModel, TheBuiltInDirectionsAreTheMathsLibrarysOwn)
{
    const auto expect = [](const FaceDirection& built, double theta, const char* what, int index) {
        long double sin, cos;
        ::sincosl(static_cast<long double>(theta), &sin, &cos);
        EXPECT_TRUE(built.cos == cos && built.sin == sin) << what << " " << index;
    };
    for (int m = 0; m < 60; ++m)
        expect(MinuteDirections[m], FaceAngle(m + 45, 60), "minute", m);
    for (int i = 0; i < 24 * 60; ++i)
        expect(HourDirections[i], FaceAngle(i / 60 + 9 + i % 60 / 60.0L, 12), "hour place", i);
}

TEST(FacePaint, ClockWindowFaceAtThreeOClockMatchesTheWorkedValues)
{
    TAnalogueClock face;
    SetUpAsClockWindow(face);
    ShowTime(face, 3, 0, 0);
    const QImage image = Painted(face);

    EXPECT_EQ(face.CentreX(), 87);
    EXPECT_EQ(face.CentreY(), 73);
    EXPECT_EQ(face.Radius(), 65);
    ExpectPixels(image, {
        // Hour hand (87,73)->(132,73), five pixels wide with round ends.
        {110, 71, Black, "hour hand, top row"},
        {110, 75, Black, "hour hand, bottom row"},
        {110, 70, White, "above the hour hand"},
        {110, 76, White, "below the hour hand"},
        {132, 73, Black, "hour hand tip"},
        {134, 73, Black, "hour hand's round end"},
        {135, 73, White, "beyond the hour hand"},
        // Minute hand (87,73)->(87,15), three pixels wide.
        {86, 40, Black, "minute hand, left column"},
        {88, 40, Black, "minute hand, right column"},
        {85, 40, White, "left of the minute hand"},
        {89, 40, White, "right of the minute hand"},
        {86, 15, Black, "minute hand at its tip"},
        {86, 13, White, "beyond the minute hand"},
        // Second hand (87,88)->(87,8), one pixel, not-xor: red over white, cyan over black.
        {87, 9, Red, "second hand, last pixel"},
        {87, 8, White, "second hand's end pixel, left out"},
        {88, 9, White, "beside the second hand"},
        {87, 40, Cyan, "second hand over the minute hand"},
        {87, 80, Red, "second hand between the centre and its disc"},
        // The disc in the box (84,85,90,91): the line crosses it, so its pixels there
        // are touched twice and show the background again.
        {84, 88, Red, "disc, left edge"},
        {89, 88, Red, "disc, right edge"},
        {87, 85, White, "disc under the line"},
        {87, 88, White, "back point, disc and line"},
        {87, 89, Red, "disc below the back point"},
        {86, 90, Red, "disc, bottom row"},
        {83, 88, White, "left of the disc"},
        {90, 88, White, "right of the disc (the box's right is outside)"},
        {86, 84, White, "above the disc"},
        {86, 91, White, "below the disc (the box's bottom is outside)"},
    });
}

TEST(FacePaint, SecondHandInvertsItsColourAgainstTheBackground)
{
    const struct {
        QRgb background;
        int thickness;
    } cases[] = {
        {White, 1}, {Black, 1}, {0x123456, 1}, {White, 3}, {Black, 3},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        SetUpAsClockWindow(face);
        face.SecHand()->Thickness = c.thickness;
        face.SetHandsShowing(1u << ahsSecond);
        ShowTime(face, 3, 0, 0);
        const QImage image = Painted(face, c.background);
        const QRgb shown = ~(Red ^ c.background) & 0xFFFFFF;
        const std::string label = "background " + std::to_string(c.background) + ", thickness " + std::to_string(c.thickness);
        // Every pixel of a thick line and of the disc is touched once: no holes. (Where
        // the line crosses the disc its pixels are touched twice, as two figures.)
        for (int x = 87 - c.thickness / 2; x <= 87 + c.thickness / 2; ++x)
            EXPECT_EQ(At(image, x, 50), shown) << label << " x " << x;
        for (int y = 86; y <= 89; ++y)
            EXPECT_EQ(At(image, 84, y), shown) << label << " disc y " << y;
        EXPECT_EQ(At(image, 20, 20), c.background) << label;
    }
}

TEST(FacePaint, HandsShowingPicksTheHandsDrawn)
{
    const struct {
        TAnalogueHandsShowing showing;
        bool hour, minute, second;
    } cases[] = {
        {AllHands, true, true, true},
        {1u << ahsHour, true, false, false},
        {1u << ahsMinute, false, true, false},
        {1u << ahsSecond, false, false, true},
        {0, false, false, false},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        SetUpAsClockWindow(face);
        ShowTime(face, 3, 0, 0);
        face.SetHandsShowing(c.showing);
        const QImage image = Painted(face);
        EXPECT_EQ(At(image, 110, 73) == Black, c.hour) << int(c.showing);
        EXPECT_EQ(At(image, 86, 40) == Black, c.minute) << int(c.showing);
        EXPECT_EQ(At(image, 87, 80) == Red, c.second) << int(c.showing);
        if (c.showing == 0) {
            EXPECT_EQ(CountOf(image, White), 174 * 146);
        }
    }
}

// One-pixel hands leave out their end pixel whichever way they point, and draw one pixel
// per step from the centre.
TEST(FacePaint, OnePixelHandsLeaveOutTheirEndPixelInEveryDirection)
{
    const struct {
        TAnalogueHandShowing hand;
        int hour, minute;
        QPoint tip;
    } cases[] = {
        {ahsMinute, 3, 0, {87, 15}},
        {ahsMinute, 3, 15, {145, 73}},
        {ahsMinute, 3, 30, {87, 131}},
        {ahsMinute, 3, 45, {29, 73}},
        {ahsMinute, 3, 7, {126, 30}}, // 312 degrees: 58 cos = 38.8, 58 sin = -43.1
        {ahsHour, 1, 30, {119, 41}},  // halfway between 1 and 2: 45 cos 315 degrees = 31.8
        {ahsHour, 9, 0, {42, 73}},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        SetUpAsClockWindow(face);
        face.HourHand()->Thickness = 1;
        face.MinuteHand()->Thickness = 1;
        face.SetHandsShowing(1u << c.hand);
        ShowTime(face, c.hour, c.minute, 0);
        const QImage image = Painted(face);
        const std::string label = std::to_string(c.hour) + ":" + std::to_string(c.minute);
        EXPECT_EQ(At(image, 87, 73), Black) << label << " centre";
        EXPECT_EQ(At(image, c.tip.x(), c.tip.y()), White) << label << " tip";
        const QPoint d = c.tip - QPoint(87, 73);
        EXPECT_EQ(CountOf(image, Black), std::max(std::abs(d.x()), std::abs(d.y()))) << label;
        const QRect span(QPoint(std::min(87, c.tip.x()), std::min(73, c.tip.y())),
                         QPoint(std::max(87, c.tip.x()), std::max(73, c.tip.y())));
        int stray = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                stray += At(image, x, y) == Black && !span.contains(x, y);
        EXPECT_EQ(stray, 0) << label << ": pixels outside the box of centre and tip";
    }
}

TEST(FacePaint, HourHandFollowsTheMinuteButNotTheSecond)
{
    TAnalogueClock a, b;
    for (TAnalogueClock* face : {&a, &b}) {
        SetUpAsClockWindow(*face);
        face->SetHandsShowing(1u << ahsHour);
    }
    ShowTime(a, 1, 30, 0);
    ShowTime(b, 1, 30, 59);
    EXPECT_EQ(Painted(a), Painted(b));
    ShowTime(b, 1, 0, 0);
    EXPECT_NE(Painted(a), Painted(b));
}

TEST(FacePaint, SecondHandBackLengthSetsItsTail)
{
    const struct {
        int backLength;
        int backY; // the disc's centre row, below the centre at 0 seconds
    } cases[] = {
        {-1, 73 + 19}, // 30 % of the radius 65
        {-20, 73 + 19},
        {0, 73},
        {15, 73 + 15},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        SetUpAsClockWindow(face);
        face.SecHand()->BackLength = c.backLength;
        face.SetHandsShowing(1u << ahsSecond);
        ShowTime(face, 3, 0, 0);
        const QImage image = Painted(face);
        ExpectPixels(image, {
            {84, c.backY, Red, "disc, left edge"},
            {89, c.backY, Red, "disc, right edge"},
            {87, c.backY + 2, Red, "disc, bottom row"},
            {87, c.backY + 3, White, "below the disc"},
            {83, c.backY, White, "left of the disc"},
        });
        EXPECT_EQ(At(image, 87, 9), Red) << c.backLength;
    }
}

// ---- Paint: markers ---------------------------------------------------------------------

TEST(FacePaint, MarkersStandAtTheHourPositionsInTheirBox)
{
    const struct {
        TMarkerShape shape;
        QRgb boxCorner;
    } cases[] = {
        {TMarkerShape::msSquare, Rgb(clBlue)},
        {TMarkerShape::msCircle, Black},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        face.resize(174, 146);
        face.SetBevel(TAnalogueBevel::abNone);
        face.SetHandsShowing(0);
        face.HourMarkers()->Shape = c.shape;
        ShowTime(face, 9, 0, 0);
        const QImage image = Painted(face, Black);
        // Half-size 65 / 25 + 1 = 3: the six o'clock marker fills the box (84,135,90,141).
        ExpectPixels(image, {
            {87, 138, White, "six o'clock, fill"},
            {84, 138, Rgb(clBlue), "six o'clock, left outline"},
            {89, 138, Rgb(clBlue), "six o'clock, right outline"},
            {87, 140, Rgb(clBlue), "six o'clock, bottom outline"},
            {90, 138, Black, "right of the box"},
            {87, 141, Black, "below the box"},
            {84, 135, c.boxCorner, "box corner"},
            {87, 8, White, "twelve o'clock"},
            {152, 73, White, "three o'clock"},
            {22, 73, White, "nine o'clock"},
            {143, 40, White, "two o'clock"}, // 87 + 65 cos 30 = 143.3, 73 - 65 sin 30 = 40.5
            {87, 73, Black, "centre"},
        });
    }
}

TEST(FacePaint, MarkersAreFilledWithThePMColourFromNoonToMidnight)
{
    const struct {
        bool usePM;
        int hour, minute, second;
        TColor fill;
    } cases[] = {
        {true, 11, 59, 59, clWhite},
        {true, 12, 0, 0, clYellow},
        {true, 23, 59, 59, clYellow},
        {true, 0, 0, 0, clWhite},
        {false, 12, 0, 0, clWhite},
        {false, 11, 59, 59, clWhite},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        face.resize(174, 146);
        face.SetHandsShowing(0);
        face.HourMarkers()->UsePMColour = c.usePM;
        ShowTime(face, c.hour, c.minute, c.second);
        const QImage image = Painted(face, Black);
        for (const QPoint& marker : {QPoint(87, 138), QPoint(87, 8), QPoint(152, 73), QPoint(22, 73)})
            EXPECT_EQ(At(image, marker.x(), marker.y()), Rgb(c.fill))
                << c.usePM << " " << c.hour << ":" << c.minute << ":" << c.second << " marker " << marker.x() << "," << marker.y();
    }
}

TEST(FacePaint, PenWidthZeroOrLessDrawsNoMarkers)
{
    for (int penWidth : {0, -1, -50}) {
        TAnalogueClock face;
        face.resize(174, 146);
        face.SetBevel(TAnalogueBevel::abNone);
        face.SetHandsShowing(0);
        face.HourMarkers()->PenWidth = penWidth;
        face.HourMarkers()->Size = 5;
        face.HourMarkers()->Shape = TMarkerShape::msSquare;
        EXPECT_EQ(CountOf(Painted(face), White), 174 * 146) << penWidth;
    }
}

// Square markers, so each clamped box shows as straight outline rows and columns.
TEST(FacePaint, MarkersAreClampedInsideTheFace)
{
    const QRgb border = Rgb(clBlue), fill = Rgb(clWhite), none = Black;
    const struct {
        const char* what;
        int width, height, size;
        std::initializer_list<PixelCase> pixels;
    } cases[] = {
        // Half-size s = 5 * 65 / 25 + 1 = 14, pen 1. Twelve o'clock at y = 8 reaches past
        // the top: y = 1 + 14 = 15, box rows 1..28. Six o'clock at y = 138 reaches past the
        // bottom: y = 146 - 15 = 131, box rows 117..144.
        {"top and bottom", 174, 146, 5, {
            {87, 0, none, "above the twelve o'clock marker"},
            {87, 1, border, "twelve o'clock, top outline"},
            {87, 15, fill, "twelve o'clock, centre"},
            {87, 28, border, "twelve o'clock, bottom outline"},
            {87, 29, none, "below the twelve o'clock marker"},
            {87, 116, none, "above the six o'clock marker"},
            {87, 117, border, "six o'clock, top outline"},
            {87, 144, border, "six o'clock, bottom outline"},
            {87, 145, none, "below the six o'clock marker"},
        }},
        // Turned on its side: the same against the left and right edges.
        {"left and right", 146, 174, 5, {
            {0, 87, none, "left of the nine o'clock marker"},
            {1, 87, border, "nine o'clock, left outline"},
            {28, 87, border, "nine o'clock, right outline"},
            {117, 87, border, "three o'clock, left outline"},
            {144, 87, border, "three o'clock, right outline"},
            {145, 87, none, "right of the three o'clock marker"},
        }},
        // 20 x 20: radius 2, s = 125 * 2 / 25 + 1 = 11. Every marker is pushed in from the
        // right to x = 8, then from the left to x = 12 (and the same for y): the second
        // rule wins, the box is (1,1,23,23) and its right and lower sides fall outside.
        {"too small for both", 20, 20, 125, {
            {0, 12, none, "left of the box"},
            {1, 12, border, "left outline"},
            {12, 0, none, "above the box"},
            {12, 1, border, "top outline"},
            {18, 12, fill, "where the first rule would put the right outline"},
            {19, 19, fill, "inside, the lower right corner of the face"},
        }},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        face.resize(c.width, c.height);
        face.SetBevel(TAnalogueBevel::abNone);
        face.SetHandsShowing(0);
        face.HourMarkers()->Shape = TMarkerShape::msSquare;
        face.HourMarkers()->Size = c.size;
        ShowTime(face, 9, 0, 0);
        SCOPED_TRACE(c.what);
        ExpectPixels(Painted(face, none), c.pixels);
    }
}

// Settings are plain fields any host may fill; far-off points are clipped, not walked.
// Whether a pixel of the colour lies within one pixel of (x, y): lines are checked where
// they must pass, with room for the rounding of their ends.
bool Near(const QImage& image, int x, int y, QRgb colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.rect().contains(x + dx, y + dy) && At(image, x + dx, y + dy) == colour)
                return true;
    return false;
}

TEST(FacePaint, ExtremeSettingsPaintWhatTheirGeometryGives)
{
    // 10:10:37 on the clock window's face (centre 87, 73; radius 65): the second hand
    // points down-left (its tail up-right), the minute hand up-right, the hour hand
    // up-left (its tail down-right).
    constexpr QRgb Grey = 0x808080;
    using Setting = std::function<void(TAnalogueClock&)>;
    using Check = std::function<void(const QImage& image, const QImage& plain)>;
    const struct {
        const char* what;
        Setting set;
        Check check;
        QRgb background = White; // the second hand shows red over white
    } cases[] = {
        {"second hand tail", [](TAnalogueClock& f) { f.SecHand()->BackLength = INT32_MAX; },
         [](const QImage& image, const QImage&) {
             // The tail runs from the centre out of the face, far past the usual 15.
             for (const QPoint p : {QPoint(114, 43), QPoint(127, 28), QPoint(141, 14), QPoint(147, 6)})
                 EXPECT_TRUE(Near(image, p.x(), p.y(), Red)) << p.x() << "," << p.y();
         }},
        {"one-pixel minute tail", [](TAnalogueClock& f) { f.MinuteHand()->Thickness = 1; f.MinuteHand()->BackLength = INT32_MIN; },
         [](const QImage& image, const QImage&) {
             // A back point far beyond the tip: the line runs from the tip out of the face,
             // and nothing lies between the centre and the tip.
             for (const QPoint p : {QPoint(148, 38), QPoint(156, 33)})
                 EXPECT_TRUE(Near(image, p.x(), p.y(), Black)) << p.x() << "," << p.y();
             for (const QPoint p : {QPoint(104, 63), QPoint(113, 58)})
                 EXPECT_FALSE(Near(image, p.x(), p.y(), Black)) << p.x() << "," << p.y();
         }},
        {"wide hour tail", [](TAnalogueClock& f) { f.HourHand()->BackLength = INT32_MAX; },
         [](const QImage& image, const QImage&) {
             for (const QPoint p : {QPoint(112, 90), QPoint(136, 107), QPoint(153, 119), QPoint(54, 50)})
                 EXPECT_EQ(At(image, p.x(), p.y()), Black) << p.x() << "," << p.y();
         }},
        {"huge markers", [](TAnalogueClock& f) { f.HourMarkers()->Size = INT32_MAX; },
         [](const QImage& image, const QImage& plain) {
             // Pushed back to the top left corner, each marker is a circle so large that
             // the whole face lies outside it: nothing of them shows.
             EXPECT_EQ(image, plain);
         }},
        {"inside-out markers", [](TAnalogueClock& f) { f.HourMarkers()->Size = -100; },
         [](const QImage& image, const QImage&) {
             // A negative half-size turns each marker into a circle of radius 259 round
             // its place: every one covers the whole face with the inner colour.
             for (const QPoint p : {QPoint(2, 2), QPoint(171, 2), QPoint(2, 143), QPoint(171, 143), QPoint(30, 100)})
                 EXPECT_EQ(At(image, p.x(), p.y()), White) << p.x() << "," << p.y();
             EXPECT_EQ(At(image, 54, 50), Black); // the hands above them
         },
         Grey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TAnalogueClock face;
        SetUpAsClockWindow(face);
        ShowTime(face, 10, 10, 37);
        const QImage plain = Painted(face, c.background); // no markers: their pen width is 0
        face.HourMarkers()->PenWidth = 1;
        c.set(face);
        const QImage image = Painted(face, c.background);
        EXPECT_EQ(face.Radius(), 65);
        c.check(image, plain);
    }
}

// ---- Paint: geometry, background and bevel ----------------------------------------------

TEST(FacePaint, RadiusIsTheSmallerHalfLessEightAndGoesNegativeOnSmallFaces)
{
    const struct {
        int width, height;
        int centreX, centreY, radius;
    } cases[] = {
        {174, 146, 87, 73, 65}, {146, 174, 73, 87, 65}, {16, 16, 8, 8, 0},
        {15, 100, 7, 50, -1},   {100, 12, 50, 6, -2},   {1, 1, 0, 0, -8},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        face.resize(c.width, c.height);
        Painted(face);
        EXPECT_EQ(face.CentreX(), c.centreX) << c.width << "x" << c.height;
        EXPECT_EQ(face.CentreY(), c.centreY) << c.width << "x" << c.height;
        EXPECT_EQ(face.Radius(), c.radius) << c.width << "x" << c.height;
    }
}

TEST(FacePaint, ANegativeRadiusTurnsTheHandsRound)
{
    // 12 x 10: centre (6,5), radius -3. At 3:00 the minute hand, length -270 div 100 = -2,
    // points down to (6,7); the hour hand, length -210 div 100 = -2, points left to (4,5).
    TAnalogueClock face;
    face.resize(12, 10);
    face.SetBevel(TAnalogueBevel::abNone);
    face.SetHandsShowing((1u << ahsHour) | (1u << ahsMinute));
    face.HourMarkers()->PenWidth = 0;
    face.MinuteHand()->Thickness = 1;
    face.HourHand()->Thickness = 1;
    ShowTime(face, 3, 0, 0);
    const QImage image = Painted(face);
    ASSERT_EQ(face.Radius(), -3);
    const QRgb hour = Rgb(clBlue), minute = Rgb(clRed);
    ExpectPixels(image, {
        {6, 5, hour, "centre, hour hand over minute hand"},
        {5, 5, hour, "hour hand"},
        {4, 5, White, "hour hand's end pixel"},
        {7, 5, White, "right of the centre"},
        {6, 6, minute, "minute hand"},
        {6, 7, White, "minute hand's end pixel"},
        {6, 4, White, "above the centre"},
    });
}

TEST(FacePaint, BevelDrawsAOnePixelEdgeInTheDesktopsThreeDColours)
{
    TAnalogueClock probe;
    const QRgb light = probe.palette().color(QPalette::Light).rgb() & 0xFFFFFF;
    const QRgb dark = probe.palette().color(QPalette::Dark).rgb() & 0xFFFFFF;
    const QRgb background = 0x405060;
    ASSERT_NE(light, dark);
    ASSERT_NE(light, background);
    ASSERT_NE(dark, background);

    const struct {
        TAnalogueBevel bevel;
        QRgb topLeft, bottomRight;
    } cases[] = {
        {TAnalogueBevel::abRaised, light, dark},
        {TAnalogueBevel::abSunken, dark, light},
        {TAnalogueBevel::abNone, background, background},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        face.resize(30, 20);
        face.SetHandsShowing(0);
        face.HourMarkers()->PenWidth = 0;
        face.SetBevel(c.bevel);
        SCOPED_TRACE(int(c.bevel));
        ExpectPixels(Painted(face, background), {
            {0, 0, c.topLeft, "top left corner"},
            {15, 0, c.topLeft, "top"},
            {0, 10, c.topLeft, "left"},
            {15, 19, c.bottomRight, "bottom"},
            {29, 10, c.bottomRight, "right"},
            {29, 0, c.bottomRight, "top right corner"},
            {0, 19, c.bottomRight, "bottom left corner"},
            {29, 19, c.bottomRight, "bottom right corner"},
            {1, 1, background, "inside"},
            {28, 18, background, "inside"},
        });
    }
}

TEST(FacePaint, OnlyAnOpaqueFaceFillsItselfWithItsColour)
{
    for (bool transparent : {true, false}) {
        TAnalogueClock face;
        SetUpAsClockWindow(face);
        face.SetColor(0x00E6F7FF);
        face.SetTransparent(transparent);
        ShowTime(face, 3, 0, 0);
        const QImage image = Painted(face, Black);
        const QRgb expected = transparent ? Black : 0xFFF7E6;
        EXPECT_EQ(At(image, 10, 10), expected) << transparent;
        EXPECT_EQ(At(image, 173, 145), expected) << transparent;
        EXPECT_EQ(At(image, 110, 73), Black) << "the hour hand over it";
    }
}

// A face that keeps the area each new time asks to repaint.
class AreaRecordingFace : public TAnalogueClock {
public:
    QRegion requested;

protected:
    void RequestRepaint() override { requested += RepaintArea(); }
};

QImage PaintedWhole(TAnalogueClock& face, const QImage& dial)
{
    QImage image = dial.copy();
    QPainter canvas(&image);
    face.Paint(canvas);
    return image;
}

TEST(FacePaint, RepaintingOnlyTheAreaANewTimeChangesLeavesTheWholeFacesPicture)
{
    using Setup = std::function<void(TAnalogueClock&)>;
    const struct {
        const char* what;
        Setup setup;
    } faces[] = {
        {"the clock window's face", [](TAnalogueClock& f) { SetUpAsClockWindow(f); }},
        {"markers with a PM colour, a bevel, wide hands and a long tail",
         [](TAnalogueClock& f) {
             SetUpAsClockWindow(f);
             f.SetBevel(TAnalogueBevel::abRaised);
             f.HourMarkers()->PenWidth = 2;
             f.HourMarkers()->Size = 2;
             f.SecHand()->Thickness = 4;
             f.SecHand()->BackLength = -1;
             f.HourHand()->BackLength = 12;
             f.MinuteHand()->Thickness = 8;
         }},
        {"an opaque face", [](TAnalogueClock& f) { SetUpAsClockWindow(f); f.SetTransparent(false); }},
        {"a face too small for its hands", [](TAnalogueClock& f) { SetUpAsClockWindow(f); f.resize(30, 14); }},
    };
    // Every second across a full hour at noon, then jumps of hours at once.
    std::vector<int> times;
    for (int t = 11 * 3600 + 59 * 60 + 40; t <= 12 * 3600 + 1 * 60 + 5; ++t)
        times.push_back(t);
    for (int t : {3 * 3600, 9 * 3600 + 37 * 60 + 12, 23 * 3600 + 59 * 60 + 59, 0, 6 * 3600 + 30 * 60 + 30})
        times.push_back(t);

    for (const auto& f : faces) {
        AreaRecordingFace face;
        f.setup(face);
        ShowTime(face, 11, 59, 39);
        const QImage dial = NoisyDial(face.size());
        QImage shown = PaintedWhole(face, dial);
        qint64 repainted = 0;
        for (int t : times) {
            face.requested = QRegion();
            ShowTime(face, t / 3600, t / 60 % 60, t % 60);
            const QRegion area = face.requested;
            {
                // As the window does it: the picture beneath, then the face, both clipped.
                QPainter canvas(&shown);
                canvas.setClipRegion(area);
                canvas.drawImage(0, 0, dial);
                face.Paint(canvas, area);
            }
            for (const QRect& r : area)
                repainted += qint64(r.width()) * r.height();
            ASSERT_EQ(shown, PaintedWhole(face, dial)) << f.what << " at " << t / 3600 << ":" << t / 60 % 60 << ":" << t % 60;
        }
        // The point of it: on a face of the clock window's size, far less than the whole
        // face each second.
        if (face.width() >= 100)
            EXPECT_LT(repainted, qint64(times.size()) * face.width() * face.height() / 2) << f.what;
    }
}

// The face painted on a canvas of `scale` times its pixels, as on a HiDPI screen.
QImage PaintedAtScale(TAnalogueClock& face, int scale, QRgb background = White)
{
    QImage image(face.size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(background);
    QPainter canvas(&image);
    face.Paint(canvas);
    return image;
}

// Whether every pixel of the colour lies in a whole square of scale x scale pixels of it,
// the squares at multiples of the scale: the picture of the ordinary scale enlarged.
bool InWholeSquares(const QImage& image, QRgb colour, int scale)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (At(image, x, y) != colour)
                continue;
            const int left = x / scale * scale, top = y / scale * scale;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    if (At(image, left + dx, top + dy) != colour)
                        return false;
        }
    return true;
}

// At twice the scale each hand is drawn in the canvas's own pixels, not as the ordinary
// scale's pixels enlarged to squares, and where the ordinary scale draws it: every pixel
// of it within one canvas pixel of the ordinary scale's hand enlarged.
TEST(FacePaint, AtTwiceTheScaleTheHandsAreDrawnInTheCanvassOwnPixels)
{
    const int scale = 2;
    const struct {
        const char* what;
        TAnalogueHandsShowing hands;
        QRgb colour; // over white
    } cases[] = {
        {"the second hand", 1u << ahsSecond, Red},
        {"the minute and hour hands", (1u << ahsMinute) | (1u << ahsHour), Black},
    };
    for (const auto& c : cases) {
        TAnalogueClock face;
        SetUpAsClockWindow(face);
        face.SetHandsShowing(c.hands);
        ShowTime(face, 4, 40, 37); // every hand at a slant
        const QImage ordinary = Painted(face);
        const QImage twice = PaintedAtScale(face, scale);
        ASSERT_EQ(twice.size(), ordinary.size() * scale);
        const int count = CountOf(twice, c.colour), ordinaryCount = CountOf(ordinary, c.colour);
        ASSERT_GT(ordinaryCount, 50) << c.what;
        EXPECT_GT(count, 2 * ordinaryCount) << c.what;
        EXPECT_FALSE(InWholeSquares(twice, c.colour, scale)) << c.what << ": the ordinary scale enlarged";
        int astray = 0;
        for (int y = 0; y < twice.height(); ++y)
            for (int x = 0; x < twice.width(); ++x) {
                if (At(twice, x, y) != c.colour)
                    continue;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) {
                        const int ox = (x + dx) / scale, oy = (y + dy) / scale;
                        near = ordinary.rect().contains(ox, oy) && At(ordinary, ox, oy) == c.colour;
                    }
                astray += !near;
            }
        EXPECT_EQ(astray, 0) << c.what << ": pixels away from the hand of the ordinary scale";
    }
}

} // namespace
