#include "AnalogueClock.h"

#include "FaceDirections.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr std::uint16_t LargestValue[3] = {23, 59, 59}; // hour, minute, second
constexpr int MarkerCount = 12; // one at each hour, where the hour hand points on the hour
constexpr int SecondDiscHalfSize = 3;
constexpr std::int32_t MarkerSizeSteps = 25;  // marker size is given in 25ths of the radius
constexpr std::int32_t RadiusMargin = 8;      // room between the face's edge and the markers
constexpr std::int32_t MinuteHandPercent = 90;
constexpr std::int32_t HourHandPercent = 70;
constexpr std::int32_t SecondTailPercent = 30; // the second hand's tail when BackLength < 0
constexpr int LayerStripRows = 32;

std::int64_t R(long double v) { return RoundHalfEven(v); }

// A direction on the face: the cosine and sine of an angle, in extended precision.
// The hands and markers take theirs from the table built with the program; any other
// angle is worked out (sincosl reduces it once for both; the reduction dominates the
// cost), and the last few of those are kept.
struct Direction {
    long double cos, sin;
    explicit Direction(const FaceDirection& d) : cos(d.cos), sin(d.sin) {}
    explicit Direction(double theta)
    {
        struct Kept {
            double theta;
            long double cos, sin;
        };
        static Kept kept[8] = {};
        static bool filled[8] = {};
        static unsigned next = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (filled[i] && kept[i].theta == theta) {
                cos = kept[i].cos;
                sin = kept[i].sin;
                return;
            }
        }
        ::sincosl(static_cast<long double>(theta), &sin, &cos);
        kept[next] = {theta, cos, sin};
        filled[next] = true;
        next = (next + 1) % 8;
    }
};

// The minute and second hands at minute or second m.
Direction MinuteMark(int m) { return m >= 0 && m < 60 ? Direction(MinuteDirections[m]) : Direction(FaceAngle(m + 45, 60)); }

// The hour hand at h:m of the day.
Direction HourPlace(int h, int m)
{
    if (h >= 0 && h < 24 && m >= 0 && m < 60)
        return Direction(HourDirections[h * 60 + m]);
    return Direction(FaceAngle(h + 9 + m / 60.0L, 12));
}

// The point `length` pixels from the centre along the direction (+1) or against it (-1),
// in 32-bit machine arithmetic like every other coordinate of the face.
QPoint Along(QPoint centre, const Direction& d, std::int32_t length, int sign)
{
    return QPoint(std::int32_t(centre.x() + sign * R(d.cos * length)), std::int32_t(centre.y() + sign * R(d.sin * length)));
}

// Pens of width 0 and 1 are one pixel wide, and a line drawn with them leaves out its
// end pixel. Wider pens have round ends and joins and are centred on the figure's
// outline, so a wide line covers both of its end points.
bool IsWide(int width) { return width > 1; }

QPen PenOf(TColor colour, std::int32_t width)
{
    QPen pen(ToQColor(colour));
    if (IsWide(width)) {
        pen.setWidth(width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    } else {
        pen.setWidth(0);
        pen.setCapStyle(Qt::FlatCap);
    }
    return pen;
}

// Qt fills the pixels whose centres lie inside a shape, and integer coordinates are
// pixel corners; a wide outline is centred on pixel centres, so its geometry moves by
// half a pixel. One-pixel pens are already drawn through pixel centres.
const QPointF PixelCentre(0.5, 0.5);

// A one-pixel line from `from` towards `to`, leaving out `to` whichever way it runs (Qt's
// own line always leaves out its right or lower end). The pixels follow Bresenham's rule
// stepping from `from`, a tie going away from it; only those inside `bounds` are drawn,
// as runs along the major axis, each pixel touched once. A thicker line (a one-pixel pen
// at a larger scale, in the screen's pixels) is the same runs, each as many pixels
// across, towards the greater minor coordinate.
void LineRuns(QPoint from, QPoint to, const QRect& bounds, QVarLengthArray<QRect, 80>& runs, int thickness = 1)
{
    const std::int64_t dx = std::int64_t(to.x()) - from.x(), dy = std::int64_t(to.y()) - from.y();
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const std::int64_t steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0)
        return;
    const std::int64_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const std::int64_t minorSpan = xMajor ? dy : dx;
    const std::int64_t majorFrom = xMajor ? from.x() : from.y(), minorFrom = xMajor ? from.y() : from.x();
    const std::int64_t majorLow = xMajor ? bounds.left() : bounds.top(), majorHigh = xMajor ? bounds.right() : bounds.bottom();
    const std::int64_t minorLow = xMajor ? bounds.top() : bounds.left(), minorHigh = xMajor ? bounds.bottom() : bounds.right();

    // Only the steps whose major coordinate falls inside the bounds are walked.
    std::int64_t first = majorStep > 0 ? majorLow - majorFrom : majorFrom - majorHigh;
    std::int64_t last = majorStep > 0 ? majorHigh - majorFrom : majorFrom - majorLow;
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, steps - 1);

    // 128 bits where a far-off end point (a huge BackLength) would overflow the product;
    // the face's own hands stay far below that and take the cheaper division.
    const bool small = steps < (std::int64_t(1) << 30) && std::abs(minorSpan) < (std::int64_t(1) << 30);
    auto minorAt = [&](std::int64_t i) {
        const std::int64_t offset = small ? (2 * i * std::abs(minorSpan) + steps) / (2 * steps)
                                          : std::int64_t((__int128(2) * i * std::abs(minorSpan) + steps) / (__int128(2) * steps));
        return minorFrom + (minorSpan < 0 ? -offset : offset);
    };
    for (std::int64_t i = first; i <= last;) {
        const std::int64_t minor = minorAt(i);
        std::int64_t end = i + 1;
        while (end <= last && minorAt(end) == minor)
            ++end;
        if (minorLow <= minor && minor <= minorHigh) {
            const std::int64_t a = majorFrom + majorStep * i, b = majorFrom + majorStep * (end - 1);
            const int low = int(std::min(a, b)), length = int(end - i);
            if (thickness == 1)
                runs.append(xMajor ? QRect(low, int(minor), length, 1) : QRect(int(minor), low, 1, length));
            else
                runs.append((xMajor ? QRect(low, int(minor), length, thickness) : QRect(int(minor), low, thickness, length))
                                & bounds);
        }
        i = end;
    }
}

void OnePixelLine(QPainter& canvas, QPoint from, QPoint to, const QRect& bounds)
{
    QVarLengthArray<QRect, 80> runs;
    LineRuns(from, to, bounds, runs);
    const QPen pen = canvas.pen();
    const QBrush brush = canvas.brush();
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(pen.color());
    canvas.drawRects(runs.constData(), int(runs.size()));
    canvas.setPen(pen);
    canvas.setBrush(brush);
}

void LineTo(QPainter& canvas, QPoint from, QPoint to, const QRect& bounds)
{
    if (IsWide(canvas.pen().width()))
        canvas.drawLine(QLineF(from + PixelCentre, to + PixelCentre));
    else
        OnePixelLine(canvas, from, to, bounds);
}

// A figure's box: the right and bottom coordinates lie just outside the figure.
struct Box {
    int left, top, right, bottom;
};

// An ellipse or rectangle in the box, outlined with the pen and filled with the brush.
void DrawFigure(QPainter& canvas, TMarkerShape shape, Box box)
{
    const int left = std::min(box.left, box.right), right = std::max(box.left, box.right);
    const int top = std::min(box.top, box.bottom), bottom = std::max(box.top, box.bottom);
    if (left == right || top == bottom)
        return;
    const bool circle = shape == TMarkerShape::msCircle;
    if (IsWide(canvas.pen().width())) {
        const QRectF outline(QPointF(left, top) + PixelCentre, QSizeF(right - left - 1, bottom - top - 1));
        circle ? canvas.drawEllipse(outline) : canvas.drawRect(outline);
    } else {
        const QRect outline(left, top, right - left - 1, bottom - top - 1);
        circle ? canvas.drawEllipse(outline) : canvas.drawRect(outline);
    }
}

// Under not-xor a pixel touched twice shows unchanged, so a figure's outline and fill
// must reach the canvas as one set of pixels, each touched once. Qt draws the fill and
// then the outline over it; the figure is therefore first drawn plainly into a mask, and
// each run of equal mask pixels is then laid onto the canvas once, in the canvas's mix.
//
// The second hand's disc is the same figure every second, only elsewhere: the runs of the
// last small figure are kept, relative to its box, and laid down again where it now is.
struct FigureRun {
    int x, y, length; // from the top-left corner of the figure's box with its margin
    QRgb colour;
};

struct FigureRuns {
    TMarkerShape shape;
    int penWidth;
    Qt::PenCapStyle cap;
    QRgb pen, brush;
    QSize size;
    std::vector<FigureRun> runs;

    bool Fits(const FigureRuns& o) const
    {
        return shape == o.shape && penWidth == o.penWidth && cap == o.cap && pen == o.pen && brush == o.brush
               && size == o.size;
    }
};

constexpr int KeptFigureArea = 64 * 64; // larger figures are drawn afresh, clipped

// The runs of equal, not fully transparent pixels in each row of the figure, drawn into
// a mask that covers `place` (in the figure's coordinates); runs count from its corner.
std::vector<FigureRun> RunsOf(const QPen& pen, const QBrush& brush, TMarkerShape shape, Box box, const QRect& place)
{
    QImage mask(place.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter plain(&mask);
        plain.setPen(pen);
        plain.setBrush(brush);
        plain.translate(-place.topLeft());
        DrawFigure(plain, shape, box);
    }
    std::vector<FigureRun> runs;
    for (int y = 0; y < mask.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < mask.width();) {
            const QRgb pixel = row[x];
            int end = x + 1;
            while (end < mask.width() && row[end] == pixel)
                ++end;
            if (qAlpha(pixel) != 0)
                runs.push_back({x, y, end - x, pixel});
            x = end;
        }
    }
    return runs;
}

// The runs a figure lays down, clipped to `bounds`, each pixel in one run only.
using SolidRun = PixelRun;
using SolidRuns = QVarLengthArray<SolidRun, 96>;

void FigureOnceRuns(const QPen& pen, const QBrush& brush, TMarkerShape shape, Box box, const QRect& bounds, SolidRuns& out)
{
    const int margin = std::max(pen.width(), 1) + 1;
    const QRect whole = QRect(QPoint(std::min(box.left, box.right), std::min(box.top, box.bottom)),
                              QPoint(std::max(box.left, box.right), std::max(box.top, box.bottom)))
                            .adjusted(-margin, -margin, margin, margin);
    const QRect area = whole.intersected(bounds);
    if (area.isEmpty())
        return;
    if (qint64(whole.width()) * whole.height() > KeptFigureArea) {
        for (const FigureRun& r : RunsOf(pen, brush, shape, box, area))
            out.append({QRect(area.left() + r.x, area.top() + r.y, r.length, 1), r.colour});
        return;
    }
    static FigureRuns kept{};
    const FigureRuns wanted{shape, pen.width(), pen.capStyle(), pen.color().rgba(), brush.color().rgba(), whole.size(), {}};
    if (!kept.Fits(wanted)) {
        kept = wanted;
        // Drawn with its box at the origin: the same pixels, moved by whole pixels.
        const QPoint shift = -whole.topLeft();
        const Box atOrigin{box.left + shift.x(), box.top + shift.y(), box.right + shift.x(), box.bottom + shift.y()};
        kept.runs = RunsOf(pen, brush, shape, atOrigin, QRect(QPoint(0, 0), whole.size()));
    }
    for (const FigureRun& r : kept.runs) {
        const int y = whole.top() + r.y;
        const int left = std::max(whole.left() + r.x, area.left());
        const int right = std::min(whole.left() + r.x + r.length - 1, area.right());
        if (y >= area.top() && y <= area.bottom() && left <= right)
            out.append({QRect(left, y, right - left + 1, 1), r.colour});
    }
}

void DrawFigureOnce(QPainter& canvas, TMarkerShape shape, Box box, const QRect& bounds)
{
    SolidRuns runs;
    FigureOnceRuns(canvas.pen(), canvas.brush(), shape, box, bounds, runs);
    for (const SolidRun& r : runs)
        canvas.fillRect(r.rect, QColor::fromRgb(r.colour));
}

// A logical rectangle of the face in its pixels at a whole scale.
QRect Scaled(const QRect& r, int scale) { return QRect(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale); }

// The second hand's disc and then its line, as the paint lays them down with its one-pixel
// pen, in the order it lays them: a pixel in both is inverted twice. At a larger scale
// they are drawn in the screen's own pixels (`bounds` stays logical, the runs are the
// scale's): the disc's box and the line's ends are the scale's multiples of the logical
// ones, the line as many pixels across as the scale, stepping pixel by pixel.
void SecondHandRuns(const QPen& pen, QPoint back, QPoint tip, int discHalfSize, const QRect& bounds, int scale,
                    SolidRuns& out)
{
    const int h = discHalfSize * scale;
    back *= scale;
    tip *= scale;
    const QRect area = scale == 1 ? bounds : Scaled(bounds, scale);
    FigureOnceRuns(pen, QBrush(pen.color()), TMarkerShape::msCircle,
                   Box{back.x() - h, back.y() - h, back.x() + h, back.y() + h}, area, out);
    QVarLengthArray<QRect, 80> line;
    LineRuns(back, tip, area, line, scale);
    const QRgb colour = pen.color().rgba();
    for (const QRect& r : line)
        out.append({r, colour});
}

} // namespace

// The default rounding mode is to the nearest, ties to even.
std::int64_t RoundHalfEven(long double v) { return std::llrintl(v); }

QColor ToQColor(TColor colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

TColor FromQColor(const QColor& colour)
{
    return TColor(colour.red()) | (TColor(colour.green()) << 8) | (TColor(colour.blue()) << 16);
}

TAnalogueClock::TAnalogueClock(QWidget* parent) : QWidget(parent)
{
    resize(70, 70);
    markers_ = std::make_unique<TAnalogueMarker>();
    *markers_ = {TMarkerShape::msCircle, clBlue, clWhite, clYellow, true, 1, 1};
    hands_[ahsHour].reset(new TAnalogueHand{clBlue, 0, 2});
    hands_[ahsMinute].reset(new TAnalogueHand{clRed, 0, 2});
    hands_[ahsSecond].reset(new TAnalogueHand{clRed, -1, 1});
    color_ = FromQColor(palette().color(QPalette::Base)); // the desktop's window colour
    const QTime now = QTime::currentTime();
    time_[HourField] = std::uint16_t(now.hour());
    time_[MinuteField] = std::uint16_t(now.minute());
    time_[SecondField] = std::uint16_t(now.second());
}

TAnalogueClock::~TAnalogueClock()
{
    hands_[ahsSecond].reset();
    hands_[ahsMinute].reset();
    hands_[ahsHour].reset();
    markers_.reset();
}

void TAnalogueClock::RequestRepaint()
{
    if (handsOnlyChanged_ && MoveSecondHandInPlace())
        return;
    inPlace_.RepaintRequested();
    update(RepaintArea());
}

void TAnalogueClock::RepaintAll()
{
    handsOnlyChanged_ = false;
    RequestRepaint();
}

void TAnalogueClock::SetTimeField(TimeField index, std::uint16_t value)
{
    value = std::min(value, LargestValue[index]);
    if (value != time_[index]) {
        time_[index] = value;
        RepaintAll();
    }
}

void TAnalogueClock::SetTime(platform::TDateTime value)
{
    const platform::TimeParts t = platform::SplitTimeOfDay(value);
    time_[HourField] = std::uint16_t(t.hour);
    time_[MinuteField] = std::uint16_t(t.minute);
    time_[SecondField] = std::uint16_t(t.second);
    // Only the hands move, unless the markers change their fill at noon or midnight.
    if (markers_->PenWidth > 0 && MarkersShowPM() != paintedPM_) {
        RepaintAll();
        return;
    }
    handsOnlyChanged_ = true;
    RequestRepaint();
}

void TAnalogueClock::SetHand(TAnalogueHandShowing index, TAnalogueHand* hand)
{
    if (hand != hands_[index].get())
        hands_[index].reset(hand);
    RepaintAll();
}

void TAnalogueClock::SetHourMarkers(TAnalogueMarker* markers)
{
    if (markers != markers_.get())
        markers_.reset(markers);
    RepaintAll();
}

void TAnalogueClock::SetHandsShowing(TAnalogueHandsShowing value)
{
    if (value != handsShowing_) {
        handsShowing_ = value;
        RepaintAll();
    }
}

void TAnalogueClock::SetTransparent(bool value)
{
    if (value != transparent_) {
        transparent_ = value;
        RepaintAll();
    }
}

void TAnalogueClock::SetBevel(TAnalogueBevel value)
{
    if (value != bevel_) {
        bevel_ = value;
        RepaintAll();
    }
}

void TAnalogueClock::SetColor(TColor value)
{
    if (value != color_) {
        color_ = value;
        RepaintAll();
    }
}

void TAnalogueClock::paintEvent(QPaintEvent* event)
{
    QPainter canvas(this);
    Paint(canvas, event->region());
    if (inPlace_.PaintingBeneath())
        return;
    // Where the second hand now lies, for the seconds moved in place after this repaint.
    if (!Shows(handsShowing_, ahsSecond)) {
        inPlace_.FaceRepainted({}, paintedScale_, QRect(), true);
    } else if (!IsWide(SecHand()->Thickness)) {
        const HandLine line = SecondLine(FaceGeometry());
        SolidRuns runs;
        SecondHandRuns(PenOf(SecHand()->Colour, SecHand()->Thickness), line.back, line.tip, SecondDiscHalfSize, rect(),
                       paintedScale_, runs);
        inPlace_.FaceRepainted(runs, paintedScale_, Bounds(line), true);
    } else {
        inPlace_.FaceRepainted({}, paintedScale_, QRect(), false); // a wide hand is not made of the runs
    }
}

bool TAnalogueClock::MoveSecondHandInPlace()
{
    if (!OnlySecondHandMoves())
        return false;
    const Geometry g = FaceGeometry();
    const HandLine line = SecondLine(g);
    const QRect bounds = Bounds(line);
    const auto runsAt = [this, &line](int scale, SolidRuns& runs) {
        SecondHandRuns(PenOf(SecHand()->Colour, SecHand()->Thickness), line.back, line.tip, SecondDiscHalfSize, rect(),
                       scale, runs);
    };
    if (!inPlace_.Move(runsAt, bounds, slowHands_.drawn, bevel_ != TAnalogueBevel::abNone))
        return false;
    NoteHandsShown(g, bounds);
    return true;
}

// Whether this new time moves only the second hand, drawn in one-pixel runs, with the
// slow hands those the face shows; a new minute goes through a repaint.
bool TAnalogueClock::OnlySecondHandMoves() const
{
    if (!Shows(handsShowing_, ahsSecond) || IsWide(SecHand()->Thickness) || width() <= 0 || height() <= 0)
        return false;
    return SlowHandsNow() == slowHands_.key;
}

// At the scale of the last paint: a new scale repaints the whole window.
TAnalogueClock::SlowHandsKey TAnalogueClock::SlowHandsNow() const
{
    return {size(), slowHands_.key.scale, Minute(), Hour(), Shows(handsShowing_, ahsMinute), Shows(handsShowing_, ahsHour),
            *MinuteHand(), *HourHand()};
}

// What a paint would have noted: the geometry and where the hands now lie.
void TAnalogueClock::NoteHandsShown(const Geometry& g, const QRect& secondBounds)
{
    centreX_ = g.centreX;
    centreY_ = g.centreY;
    radius_ = g.radius;
    paintedHands_ = QRegion(slowHands_.place) + secondBounds;
    handsOnlyChanged_ = false;
}


void TAnalogueClock::Paint(QPainter& canvas) { Paint(canvas, QRegion(rect())); }

void TAnalogueClock::Paint(QPainter& canvas, const QRegion& area)
{
    const std::int32_t W = width();
    const std::int32_t H = height();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setCompositionMode(QPainter::CompositionMode_Source);

    if (!transparent_)
        canvas.fillRect(QRect(0, 0, W, H), ToQColor(color_));
    // The hands are drawn in the pixels of the canvas: at a larger scale, the screen's.
    paintedScale_ = std::max(1, qRound(canvas.device()->devicePixelRatio()));

    const Geometry g = FaceGeometry();
    centreX_ = g.centreX;
    centreY_ = g.centreY;
    radius_ = g.radius;

    PaintMarkers(canvas, area);
    paintedPM_ = MarkersShowPM();
    paintedHands_ = QRegion();

    // The minute hand moves in whole minutes, the hour hand with every minute, the hour
    // hand over the minute hand.
    const QRect slowHands = PaintSlowHands(canvas, area, g);
    paintedHands_ += slowHands;
    // Not-xor keeps the second hand visible over light and dark parts of the dial alike.
    if (Shows(handsShowing_, ahsSecond)) {
        const TAnalogueHand& hand = *SecHand();
        canvas.setPen(PenOf(hand.Colour, hand.Thickness));
        canvas.setBrush(ToQColor(hand.Colour));
        canvas.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        const HandLine line = SecondLine(g);
        const QRect bounds = Bounds(line);
        paintedHands_ += bounds;
        if (area.intersects(bounds) && !inPlace_.PaintingBeneath())
            DrawSecondHand(canvas, line, paintedScale_);
    }

    PaintBevel(canvas);
}

// The minute and hour hands change once a minute, yet the second hand's area crosses
// them every second: they are drawn once a minute into a layer of their own, in the
// face's copy mix with opaque pens, so each pixel of the layer is either a hand's colour
// or untouched (transparent), and laid from there over whatever the area needs of them.
// The layer has the canvas's pixels: at a larger scale the hands are drawn in the
// screen's own pixels, not enlarged.
QRect TAnalogueClock::PaintSlowHands(QPainter& canvas, const QRegion& area, const Geometry& g)
{
    const bool minute = Shows(handsShowing_, ahsMinute), hour = Shows(handsShowing_, ahsHour);
    const int scale = paintedScale_;
    const SlowHandsKey key{size(), scale, Minute(), Hour(), minute, hour, *MinuteHand(), *HourHand()};
    if (!(slowHands_.key == key)) {
        slowHands_.key = key;
        ++slowHands_.drawn;
        const HandLine minuteLine = MinuteLine(g), hourLine = HourLine(g);
        slowHands_.place = (minute ? Bounds(minuteLine) : QRect()) | (hour ? Bounds(hourLine) : QRect());
        slowHands_.image = QImage();
        if (!slowHands_.place.isEmpty()) {
            slowHands_.image = QImage(slowHands_.place.size() * scale, QImage::Format_ARGB32_Premultiplied);
            slowHands_.image.setDevicePixelRatio(scale);
            slowHands_.image.fill(Qt::transparent);
            QPainter layer(&slowHands_.image);
            layer.setRenderHint(QPainter::Antialiasing, false);
            layer.setCompositionMode(QPainter::CompositionMode_Source);
            layer.translate(-slowHands_.place.topLeft());
            if (minute) {
                layer.setPen(PenOf(MinuteHand()->Colour, MinuteHand()->Thickness));
                DrawHand(layer, minuteLine);
            }
            if (hour) {
                layer.setPen(PenOf(HourHand()->Colour, HourHand()->Thickness));
                DrawHand(layer, hourLine);
            }
        }
    }
    if (slowHands_.place.isEmpty())
        return {};
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const QRect& part : area) {
        const QRect target = part & slowHands_.place;
        // In strips, as the picture beneath is: a copy of many rows under a clip that is
        // not one rectangle goes to Qt's thread pool.
        for (int top = target.top(); top <= target.bottom(); top += LayerStripRows) {
            const QRect strip(target.left(), top, target.width(), std::min(LayerStripRows, target.bottom() + 1 - top));
            const QRect from = strip.translated(-slowHands_.place.topLeft());
            if (scale == 1)
                canvas.drawImage(strip.topLeft(), slowHands_.image, from);
            else
                canvas.drawImage(QRectF(strip), slowHands_.image, QRectF(Scaled(from, scale)));
        }
    }
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    return slowHands_.place;
}

bool TAnalogueClock::MarkersShowPM() const { return markers_->UsePMColour && Hour() > 11; }

TAnalogueClock::Geometry TAnalogueClock::FaceGeometry() const
{
    const std::int32_t cx = width() / 2, cy = height() / 2;
    return {cx, cy, std::min(cy, cx) - RadiusMargin};
}

namespace {

// Room around a line for a pen of the width: a wide pen's round ends and its half-pixel
// shift, with a pixel to spare.
std::int64_t PenMargin(std::int32_t width) { return IsWide(width) ? std::int64_t(width) / 2 + 2 : 1; }

} // namespace

TAnalogueClock::HandLine TAnalogueClock::MinuteLine(const Geometry& g) const
{
    const TAnalogueHand& hand = *MinuteHand();
    const QPoint centre(g.centreX, g.centreY);
    const Direction d = MinuteMark(Minute());
    return {Along(centre, d, hand.BackLength, -1), Along(centre, d, g.radius * MinuteHandPercent / 100, +1),
            PenMargin(hand.Thickness)};
}

TAnalogueClock::HandLine TAnalogueClock::HourLine(const Geometry& g) const
{
    const TAnalogueHand& hand = *HourHand();
    const QPoint centre(g.centreX, g.centreY);
    const Direction d = HourPlace(Hour(), Minute());
    return {Along(centre, d, hand.BackLength, -1), Along(centre, d, g.radius * HourHandPercent / 100, +1),
            PenMargin(hand.Thickness)};
}

TAnalogueClock::HandLine TAnalogueClock::SecondLine(const Geometry& g) const
{
    const TAnalogueHand& hand = *SecHand();
    const QPoint centre(g.centreX, g.centreY);
    const Direction d = MinuteMark(Second());
    const std::int32_t back = hand.BackLength >= 0 ? hand.BackLength : g.radius * SecondTailPercent / 100;
    // The disc at the back end reaches past the line by its half-size and the pen.
    return {Along(centre, d, back, -1), Along(centre, d, g.radius, +1),
            SecondDiscHalfSize + std::max<std::int64_t>(hand.Thickness, 1) + 2};
}

// The pixels from (left, top) to (right, bottom) that lie on the face: nothing outside
// the face is painted.
QRect TAnalogueClock::WithinFace(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) const
{
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, width() - 1);
    bottom = std::min<std::int64_t>(bottom, height() - 1);
    if (left > right || top > bottom)
        return {};
    return QRect(QPoint(int(left), int(top)), QPoint(int(right), int(bottom)));
}

// The line's box with its margin.
QRect TAnalogueClock::Bounds(const HandLine& line) const
{
    const std::int64_t m = line.margin;
    return WithinFace(std::int64_t(std::min(line.back.x(), line.tip.x())) - m,
                      std::int64_t(std::min(line.back.y(), line.tip.y())) - m,
                      std::int64_t(std::max(line.back.x(), line.tip.x())) + m,
                      std::int64_t(std::max(line.back.y(), line.tip.y())) + m);
}

QRegion TAnalogueClock::HandsArea() const
{
    const Geometry g = FaceGeometry();
    QRegion area;
    if (Shows(handsShowing_, ahsMinute))
        area += Bounds(MinuteLine(g));
    if (Shows(handsShowing_, ahsHour))
        area += Bounds(HourLine(g));
    if (Shows(handsShowing_, ahsSecond))
        area += Bounds(SecondLine(g));
    return area;
}

void TAnalogueClock::PaintMarkers(QPainter& canvas, const QRegion& area)
{
    const TAnalogueMarker& markers = *markers_;
    canvas.setPen(PenOf(markers.BorderColour, markers.PenWidth));
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    canvas.setBrush(ToQColor(markers.UsePMColour && Hour() > 11 ? markers.InnerColourPM : markers.InnerColour));
    if (markers.PenWidth <= 0)
        return;

    const std::int64_t W = width(), H = height();
    const std::int64_t P = markers.PenWidth;
    const std::int64_t s = std::int32_t(std::int64_t(markers.Size) * radius_) / MarkerSizeSteps + 1;
    for (int i = 0; i < MarkerCount; ++i) {
        // Centre minus: the first marker stands at six o'clock, the rest follow clockwise.
        const QPoint at = Along(QPoint(centreX_, centreY_), HourPlace(i, 0), radius_, -1);
        std::int64_t x = at.x(), y = at.y();
        // A marker that would reach past an edge is pushed back inside; where the face is
        // too small for both, the left and top edges win.
        if (x + s + P > W)
            x = W - s - P;
        if (x - s - P < 0)
            x = P + s;
        if (y + s + P > H)
            y = H - s - P;
        if (y - s - P < 0)
            y = P + s;
        // A marker wholly outside the area to paint changes none of its pixels.
        const std::int64_t reach = std::abs(s) + std::abs(P) + 1;
        if (!area.intersects(WithinFace(x - reach, y - reach, x + reach, y + reach)))
            continue;
        DrawFigure(canvas, markers.Shape, Box{int(x - s), int(y - s), int(x + s), int(y + s)});
    }
}

void TAnalogueClock::DrawHand(QPainter& canvas, const HandLine& line) { LineTo(canvas, line.back, line.tip, rect()); }

void TAnalogueClock::DrawSecondHand(QPainter& canvas, const HandLine& line, int scale)
{
    if (scale != 1) {
        // In the canvas's own pixels, the runs the hand moved in place lays down too.
        SolidRuns runs;
        SecondHandRuns(canvas.pen(), line.back, line.tip, SecondDiscHalfSize, rect(), scale, runs);
        canvas.save();
        canvas.scale(1.0 / scale, 1.0 / scale);
        for (const SolidRun& r : runs)
            canvas.fillRect(r.rect, QColor::fromRgb(r.colour));
        canvas.restore();
        return;
    }
    const QPoint b = line.back;
    const int h = SecondDiscHalfSize;
    DrawFigureOnce(canvas, TMarkerShape::msCircle, Box{b.x() - h, b.y() - h, b.x() + h, b.y() + h}, rect());
    LineTo(canvas, b, line.tip, rect());
}

// A one-pixel edge in the desktop's 3-D colours: raised is highlight above and left,
// shadow below and right; sunken the other way round. The lower and right sides are
// drawn last, so they own the top-right and bottom-left corners.
void TAnalogueClock::PaintBevel(QPainter& canvas)
{
    const std::int32_t W = width(), H = height();
    if (bevel_ == TAnalogueBevel::abNone || W <= 0 || H <= 0)
        return;
    const QColor highlight = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    const bool raised = bevel_ == TAnalogueBevel::abRaised;
    canvas.setCompositionMode(QPainter::CompositionMode_Source);
    canvas.fillRect(QRect(0, 0, W, 1), raised ? highlight : shadow);
    canvas.fillRect(QRect(0, 0, 1, H), raised ? highlight : shadow);
    canvas.fillRect(QRect(0, H - 1, W, 1), raised ? shadow : highlight);
    canvas.fillRect(QRect(W - 1, 0, 1, H), raised ? shadow : highlight);
}
