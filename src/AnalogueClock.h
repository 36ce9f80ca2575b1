#pragma once
// TAnalogueClock: an analogue clock face with twelve hour markers, three hands and an
// optional bevel. It shows the time it was last given and has no timer of its own. The
// face paints no background of its own unless Transparent is false, so the picture
// beneath it shows between the hands.

#include "SecondHandInPlace.h"
#include "platform/DateTime.h"

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <memory>

class QPainter;

// 0x00BBGGRR, red in the lowest byte.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x00000000;
constexpr TColor clRed = 0x000000FF;
constexpr TColor clBlue = 0x00FF0000;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clYellow = 0x0000FFFF;
constexpr TColor clNavy = 0x00800000;
QColor ToQColor(TColor colour);
TColor FromQColor(const QColor& colour);

// The face's rounding of a length along an angle: to the nearest integer, a value exactly
// halfway going to the even neighbour.
std::int64_t RoundHalfEven(long double v);

// Plain settings objects: a fresh one is all zeros; the face gives its own their values.
class TAnalogueHand {
public:
    TColor Colour = clBlack;     // pen colour; the second hand fills its disc with it too
    std::int32_t BackLength = 0; // past the centre, away from the tip; second hand: < 0 is 30 % of the radius
    std::int32_t Thickness = 0;  // pen width; 0 and 1 are both one pixel
};

enum class TMarkerShape : std::uint8_t { msCircle = 0, msSquare = 1 };
enum class TAnalogueBevel : std::uint8_t { abNone = 0, abRaised = 1, abSunken = 2 };
enum TAnalogueHandShowing : std::uint8_t { ahsHour = 0, ahsMinute = 1, ahsSecond = 2 };
using TAnalogueHandsShowing = std::uint8_t; // bit n set: hand n is drawn
constexpr TAnalogueHandsShowing AllHands = (1u << ahsHour) | (1u << ahsMinute) | (1u << ahsSecond);
constexpr bool Shows(TAnalogueHandsShowing set, TAnalogueHandShowing hand) { return (set >> hand) & 1u; }

class TAnalogueMarker {
public:
    TMarkerShape Shape = TMarkerShape::msCircle;
    TColor BorderColour = clBlack;
    TColor InnerColour = clBlack;
    TColor InnerColourPM = clBlack; // fill while Hour >= 12, if UsePMColour
    bool UsePMColour = false;
    std::int32_t Size = 0;     // half-size in 25ths of the radius, plus one pixel
    std::int32_t PenWidth = 0; // 0 or less hides all twelve markers
};

class TAnalogueClock : public QWidget {
    Q_OBJECT
public:
    explicit TAnalogueClock(QWidget* parent = nullptr);
    ~TAnalogueClock() override;

    enum TimeField { HourField = 0, MinuteField = 1, SecondField = 2 };
    std::uint16_t Hour() const { return time_[HourField]; }
    std::uint16_t Minute() const { return time_[MinuteField]; }
    std::uint16_t Second() const { return time_[SecondField]; }
    void SetHour(std::uint16_t value) { SetTimeField(HourField, value); }     // above 23 stores 23
    void SetMinute(std::uint16_t value) { SetTimeField(MinuteField, value); } // above 59 stores 59
    void SetSecond(std::uint16_t value) { SetTimeField(SecondField, value); } // above 59 stores 59

    // Shows the time of day of a date-time, rounded to the millisecond; the date and the
    // milliseconds are dropped. Always requests a repaint.
    void SetTime(platform::TDateTime value);

    // The face owns its hands and markers. An object assigned becomes the face's own and
    // the one it replaces is freed; assigning the current object again keeps it.
    TAnalogueHand* HourHand() const { return hands_[ahsHour].get(); }
    TAnalogueHand* MinuteHand() const { return hands_[ahsMinute].get(); }
    TAnalogueHand* SecHand() const { return hands_[ahsSecond].get(); }
    TAnalogueMarker* HourMarkers() const { return markers_.get(); }
    void SetHourHand(TAnalogueHand* hand) { SetHand(ahsHour, hand); }
    void SetMinuteHand(TAnalogueHand* hand) { SetHand(ahsMinute, hand); }
    void SetSecHand(TAnalogueHand* hand) { SetHand(ahsSecond, hand); }
    void SetHourMarkers(TAnalogueMarker* markers);

    TAnalogueHandsShowing HandsShowing() const { return handsShowing_; }
    void SetHandsShowing(TAnalogueHandsShowing value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    TAnalogueBevel Bevel() const { return bevel_; }
    void SetBevel(TAnalogueBevel value);
    TColor Color() const { return color_; }
    void SetColor(TColor value);

    // Geometry of the last paint.
    std::int32_t CentreX() const { return centreX_; }
    std::int32_t CentreY() const { return centreY_; }
    std::int32_t Radius() const { return radius_; }

    // Paints the face with its origin at the painter's origin, W x H being the face's
    // size. paintEvent() calls this; tests and benchmarks call it on a QImage.
    void Paint(QPainter& canvas);
    // The same for a canvas already clipped to `area`: a hand that lies wholly outside
    // the area is not drawn, as it would change none of its pixels.
    void Paint(QPainter& canvas, const QRegion& area);

    // The part of the face that the hands cover at the time shown, with room for their
    // pens: what a new time changes is this area before and after it.
    QRegion HandsArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Marks the face for repainting, the parent painting beneath it first: after a new
    // time only the area of the hands before and after it, else the face's rectangle.
    virtual void RequestRepaint();
    // The area RequestRepaint is to repaint now.
    QRegion RepaintArea() const { return handsOnlyChanged_ ? paintedHands_ | HandsArea() : QRegion(rect()); }
    // Where only the second hand moved, moves it straight in the window's backing store
    // and sends those pixels to the screen, the same pixels a repaint would give
    // (SecondHandInPlace.h); false when that cannot be done here, and then a repaint is
    // to be requested.
    bool MoveSecondHandInPlace();

private:
    void RepaintAll();
    void SetTimeField(TimeField index, std::uint16_t value);
    void SetHand(TAnalogueHandShowing index, TAnalogueHand* hand);
    void PaintMarkers(QPainter& canvas, const QRegion& area);
    void PaintBevel(QPainter& canvas);

    // Where each hand runs at the time shown, in the geometry of a paint.
    struct HandLine {
        QPoint back, tip;
        std::int64_t margin; // room for the pen (and the second hand's disc) around the line
    };
    struct Geometry {
        std::int32_t centreX, centreY, radius;
    };
    Geometry FaceGeometry() const;
    HandLine MinuteLine(const Geometry& g) const;
    HandLine HourLine(const Geometry& g) const;
    HandLine SecondLine(const Geometry& g) const;
    QRect Bounds(const HandLine& line) const;
    QRect WithinFace(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) const;
    void DrawHand(QPainter& canvas, const HandLine& line);
    void DrawSecondHand(QPainter& canvas, const HandLine& line, int scale);
    bool MarkersShowPM() const;
    struct SlowHandsKey;
    SlowHandsKey SlowHandsNow() const;
    bool OnlySecondHandMoves() const;
    void NoteHandsShown(const Geometry& g, const QRect& secondBounds);
    QRect PaintSlowHands(QPainter& canvas, const QRegion& area, const Geometry& g);

    // The minute and hour hands as last drawn into their layer, and what they were drawn for.
    struct SlowHandsKey {
        QSize size;
        int scale = 1; // the canvas's pixels to a logical pixel
        std::uint16_t minute = 0, hour = 0;
        bool minuteShown = false, hourShown = false;
        TAnalogueHand minuteHand, hourHand;
        bool operator==(const SlowHandsKey& o) const
        {
            auto same = [](const TAnalogueHand& a, const TAnalogueHand& b) {
                return a.Colour == b.Colour && a.BackLength == b.BackLength && a.Thickness == b.Thickness;
            };
            return size == o.size && scale == o.scale && minute == o.minute && hour == o.hour && minuteShown == o.minuteShown
                   && hourShown == o.hourShown && same(minuteHand, o.minuteHand) && same(hourHand, o.hourHand);
        }
    };
    struct SlowHands {
        SlowHandsKey key;
        QRect place; // where the layer lies on the face
        QImage image;
        std::uint64_t drawn = 0; // counts the times the layer was drawn anew
    };
    SlowHands slowHands_;

    std::uint16_t time_[3] = {0, 0, 0};
    std::int32_t centreX_ = 0, centreY_ = 0, radius_ = 0;
    std::unique_ptr<TAnalogueHand> hands_[3];
    TAnalogueHandsShowing handsShowing_ = AllHands;
    std::unique_ptr<TAnalogueMarker> markers_;
    bool transparent_ = true;
    TAnalogueBevel bevel_ = TAnalogueBevel::abRaised;
    TColor color_ = clWhite;
    bool handsOnlyChanged_ = false;      // the new time moves the hands and nothing else
    QRegion paintedHands_;               // the hands' area at the last paint
    bool paintedPM_ = false;             // the markers' fill at the last paint was the PM one
    int paintedScale_ = 1;               // the canvas's pixels to a logical pixel at the last paint
    TSecondHandInPlace inPlace_{*this};  // the seconds moved in the window's backing store
};
