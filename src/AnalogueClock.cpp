#include "AnalogueClock.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <cmath>
#include <numbers>

namespace {

// Products with a length are formed in extended precision, then rounded half to even.
std::int32_t R(long double v) { return std::int32_t(std::nearbyintl(v)); }

constexpr double TwoPi = 2.0 * std::numbers::pi;

// Lines leave out their end pixel; thick pens have round ends.
QPen PenOf(TColor colour, std::int32_t width)
{
    QPen pen(ToQColor(colour));
    pen.setWidth(width > 1 ? width : 0);
    pen.setCapStyle(width > 1 ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A figure in the box (left, top) - (right, bottom), right and bottom just outside it.
QRect OutlineBox(int left, int top, int right, int bottom) { return QRect(left, top, right - left - 1, bottom - top - 1); }

} // namespace

QColor ToQColor(TColor colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

TColor FromQColor(const QColor& colour)
{
    return TColor(colour.red()) | (TColor(colour.green()) << 8) | (TColor(colour.blue()) << 16);
}

TAnalogueClock::TAnalogueClock(QWidget* parent) : QWidget(parent)
{
    resize(70, 70);
    markers_ = std::make_unique<TAnalogueMarker>();
    hands_[ahsHour].reset(new TAnalogueHand{clBlue, 0, 2});
    hands_[ahsMinute].reset(new TAnalogueHand{clRed, 0, 2});
    hands_[ahsSecond].reset(new TAnalogueHand{clRed, -1, 1});
    color_ = FromQColor(palette().color(QPalette::Base)); // the desktop's window colour
    const QTime now = QTime::currentTime();
    hour_ = std::uint16_t(now.hour());
    minute_ = std::uint16_t(now.minute());
    second_ = std::uint16_t(now.second());
}

TAnalogueClock::~TAnalogueClock()
{
    // Second, minute and hour hand, then the markers.
    hands_[ahsSecond].reset();
    hands_[ahsMinute].reset();
    hands_[ahsHour].reset();
    markers_.reset();
}

void TAnalogueClock::RequestRepaint() { update(); }

void TAnalogueClock::SetHour(std::uint16_t value)
{
    value = std::min<std::uint16_t>(value, 23);
    if (value != hour_) {
        hour_ = value;
        RequestRepaint();
    }
}

void TAnalogueClock::SetMinute(std::uint16_t value)
{
    value = std::min<std::uint16_t>(value, 59);
    if (value != minute_) {
        minute_ = value;
        RequestRepaint();
    }
}

void TAnalogueClock::SetSecond(std::uint16_t value)
{
    value = std::min<std::uint16_t>(value, 59);
    if (value != second_) {
        second_ = value;
        RequestRepaint();
    }
}

void TAnalogueClock::SetTime(platform::TDateTime value)
{
    const platform::TimeParts t = platform::SplitTimeOfDay(value);
    hour_ = std::uint16_t(t.hour);
    minute_ = std::uint16_t(t.minute);
    second_ = std::uint16_t(t.second);
    RequestRepaint();
}

void TAnalogueClock::SetHand(TAnalogueHandShowing which, TAnalogueHand* hand)
{
    if (hand != hands_[which].get())
        hands_[which].reset(hand);
    RequestRepaint();
}

void TAnalogueClock::SetHourMarkers(TAnalogueMarker* markers)
{
    if (markers != markers_.get())
        markers_.reset(markers);
    RequestRepaint();
}

void TAnalogueClock::SetHandsShowing(TAnalogueHandsShowing value)
{
    if (value != handsShowing_) {
        handsShowing_ = value;
        RequestRepaint();
    }
}

void TAnalogueClock::SetTransparent(bool value)
{
    if (value != transparent_) {
        transparent_ = value;
        RequestRepaint();
    }
}

void TAnalogueClock::SetBevel(TAnalogueBevel value)
{
    if (value != bevel_) {
        bevel_ = value;
        RequestRepaint();
    }
}

void TAnalogueClock::SetColor(TColor value)
{
    if (value != color_) {
        color_ = value;
        RequestRepaint();
    }
}

void TAnalogueClock::paintEvent(QPaintEvent*)
{
    QPainter canvas(this);
    Paint(canvas);
}

void TAnalogueClock::Paint(QPainter& canvas)
{
    const std::int32_t W = width();
    const std::int32_t H = height();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // 1. Background.
    if (!transparent_)
        canvas.fillRect(QRect(0, 0, W, H), ToQColor(color_));

    // 2, 3. Geometry.
    centreX_ = W / 2;
    centreY_ = H / 2;
    radius_ = std::min(centreY_, centreX_) - 8;

    // 4, 5. Markers.
    const TAnalogueMarker& m = *markers_;
    const std::int32_t P = m.PenWidth;
    const TColor fill = m.UsePMColour && hour_ > 11 ? m.InnerColourPM : m.InnerColour;
    const std::int32_t s = (m.Size * radius_) / 25 + 1;
    if (P > 0) {
        canvas.setPen(PenOf(m.BorderColour, P));
        canvas.setBrush(ToQColor(fill));
        for (int i = 0; i < 12; ++i) {
            const double theta = (i + 9) * TwoPi / 12;
            std::int32_t x = centreX_ - R(std::cos((long double)theta) * radius_);
            std::int32_t y = centreY_ - R(std::sin((long double)theta) * radius_);
            if (x + s + P > W)
                x = W - s - P;
            if (x - s - P < 0)
                x = P + s;
            if (y + s + P > H)
                y = H - s - P;
            if (y - s - P < 0)
                y = P + s;
            const QRect box = OutlineBox(x - s, y - s, x + s, y + s);
            if (m.Shape == TMarkerShape::msCircle)
                canvas.drawEllipse(box);
            else
                canvas.drawRect(box);
        }
    }

    // 7. Minute hand, whole minutes.
    if (Shows(handsShowing_, ahsMinute)) {
        const TAnalogueHand& h = *MinuteHand();
        canvas.setPen(PenOf(h.Colour, h.Thickness));
        DrawHand(canvas, (minute_ + 45) * TwoPi / 60, h.BackLength, (radius_ * 90) / 100);
    }
    // 8. Hour hand, advancing with every minute.
    if (Shows(handsShowing_, ahsHour)) {
        const TAnalogueHand& h = *HourHand();
        canvas.setPen(PenOf(h.Colour, h.Thickness));
        DrawHand(canvas, (hour_ + 9 + minute_ / 60.0) * TwoPi / 12, h.BackLength, (radius_ * 70) / 100);
    }
    // 9. Second hand, not-xor, so it shows over light and dark alike.
    if (Shows(handsShowing_, ahsSecond)) {
        const TAnalogueHand& h = *SecHand();
        canvas.setPen(PenOf(h.Colour, h.Thickness));
        canvas.setBrush(ToQColor(h.Colour));
        canvas.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        const std::int32_t back = h.BackLength >= 0 ? h.BackLength : (radius_ * 30) / 100;
        DrawSecondHand(canvas, (second_ + 45) * TwoPi / 60, back, radius_);
        canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    // 10. Bevel: one-pixel edge in the desktop's 3-D colours.
    if (bevel_ != TAnalogueBevel::abNone && W > 0 && H > 0) {
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor topLeft = bevel_ == TAnalogueBevel::abRaised ? light : dark;
        const QColor bottomRight = bevel_ == TAnalogueBevel::abRaised ? dark : light;
        canvas.fillRect(QRect(0, 0, W, 1), topLeft);
        canvas.fillRect(QRect(0, 0, 1, H), topLeft);
        canvas.fillRect(QRect(0, H - 1, W, 1), bottomRight);
        canvas.fillRect(QRect(W - 1, 0, 1, H), bottomRight);
    }
}

void TAnalogueClock::DrawHand(QPainter& canvas, double theta, std::int32_t back, std::int32_t length)
{
    const long double c = std::cos((long double)theta);
    const long double s = std::sin((long double)theta);
    const QPoint b(centreX_ - R(c * back), centreY_ - R(s * back));
    const QPoint t(centreX_ + R(c * length), centreY_ + R(s * length));
    canvas.drawLine(b, t);
}

void TAnalogueClock::DrawSecondHand(QPainter& canvas, double theta, std::int32_t back, std::int32_t length)
{
    const long double c = std::cos((long double)theta);
    const long double s = std::sin((long double)theta);
    const QPoint b(centreX_ - R(c * back), centreY_ - R(s * back));
    const QPoint t(centreX_ + R(c * length), centreY_ + R(s * length));
    // The disc is one figure in pen and brush colour alike; a separate outline would
    // cross its fill and cancel itself under not-xor.
    const QPen pen = canvas.pen();
    canvas.setPen(Qt::NoPen);
    canvas.drawEllipse(QRect(b.x() - 3, b.y() - 3, 6, 6));
    canvas.setPen(pen);
    canvas.drawLine(b, t);
}
