#include "SecondHandInPlace.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace {

// Rendering any widget first lays out every hidden widget of its window that is still to
// get its first size: the window's menu would measure its items, loading the fonts long
// before the menu is shown. Those hidden widgets keep their pending layout for when they
// are shown, as they would without the rendering.
class KeepHiddenLayoutsPending {
public:
    explicit KeepHiddenLayoutsPending(QWidget* top)
    {
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (w->isVisible())
                continue;
            const bool move = w->testAttribute(Qt::WA_PendingMoveEvent);
            const bool resize = w->testAttribute(Qt::WA_PendingResizeEvent);
            if (!move && !resize)
                continue;
            kept_.push_back({w, move, resize});
            w->setAttribute(Qt::WA_PendingMoveEvent, false);
            w->setAttribute(Qt::WA_PendingResizeEvent, false);
        }
    }
    ~KeepHiddenLayoutsPending()
    {
        for (const Kept& k : kept_) {
            if (!k.widget)
                continue;
            k.widget->setAttribute(Qt::WA_PendingMoveEvent, k.move);
            k.widget->setAttribute(Qt::WA_PendingResizeEvent, k.resize);
        }
    }
    KeepHiddenLayoutsPending(const KeepHiddenLayoutsPending&) = delete;
    KeepHiddenLayoutsPending& operator=(const KeepHiddenLayoutsPending&) = delete;

private:
    struct Kept {
        QPointer<QWidget> widget;
        bool move, resize;
    };
    std::vector<Kept> kept_;
};

// A logical rectangle of the face in the pixels of a window at a whole scale.
QRect Scaled(const QRect& r, int scale) { return QRect(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale); }

// The window's scale as a whole number of pixels to a logical pixel; 0 for a fractional one.
int WholeScale(qreal ratio)
{
    const int scale = qRound(ratio);
    return scale >= 1 && qFuzzyCompare(ratio, qreal(scale)) ? scale : 0;
}

// Whether the platform's backing store keeps the pixels a paint left in it until they
// are painted again. X11's and the offscreen one do; Wayland's hands the compositor its
// buffers and clears the region it is asked to paint, so on Wayland a second goes
// through the widgets' repaint.
bool BackingStoreKeepsPixels()
{
    static const bool keeps = [] {
        const QString name = QGuiApplication::platformName();
        return name == QLatin1String("xcb") || name == QLatin1String("offscreen");
    }();
    return keeps;
}

// The not-xor mix on an opaque 32-bit pixel, as the raster engine does it.
inline std::uint32_t NotXor(std::uint32_t source, std::uint32_t destination)
{
    return ~(source ^ destination) | 0xFF000000u;
}

// A widget over the face's rectangle that the window paints, with the part of it painted
// there and where that part lies on the face.
struct OverFace {
    QWidget* widget;
    QRect part; // in the widget's coordinates
    QPoint at;  // its top-left corner on the face
};

QWidget::RenderFlags FlagsOf(const QWidget* w)
{
    return w->autoFillBackground() ? QWidget::DrawChildren | QWidget::DrawWindowBackground : QWidget::DrawChildren;
}

} // namespace

void TSecondHandInPlace::FaceRepainted(std::span<const PixelRun> shown, int scale, const QRect& bounds, bool known)
{
    repaintPending_ = false;
    beneath_.valid = false;
    shown_.clear();
    for (const PixelRun& r : shown)
        shown_.push_back(r.rect);
    shownScale_ = scale;
    shownBounds_ = bounds;
    shownKnown_ = known;
}

bool TSecondHandInPlace::Move(const RunsAt& runsAt, const QRect& bounds, std::uint64_t slowHands, bool bevel)
{
    if (repaintPending_ || !shownKnown_ || !face_.isVisible())
        return false;
    QWidget* top = face_.window();
    QImage* target = Target(*top);
    if (!target)
        return false;
    // What was looked at: the image object itself may be made anew by beginPaint (Qt's
    // scaled backing store wraps the platform's pixels afresh each time).
    const uchar* const pixels = target->constBits();
    const QSize pixelSize = target->size();
    const QImage::Format format = target->format();
    const int scale = WholeScale(target->devicePixelRatio());
    if (scale != shownScale_ || !BeneathReady(scale, slowHands, bevel))
        return false;
    PixelRuns runs;
    runsAt(scale, runs);

    const QPoint at = face_.mapTo(top, QPoint(0, 0));
    const QRegion changed = QRegion(shownBounds_.translated(at)) | QRegion(bounds.translated(at));

    QBackingStore* store = top->backingStore();
    store->beginPaint(changed);
    target = dynamic_cast<QImage*>(store->paintDevice());
    if (!target || target->constBits() != pixels || target->size() != pixelSize || target->format() != format) {
        store->endPaint(); // the store made itself a new image: the widgets repaint it
        return false;
    }
    RestoreBeneath(*target, at, changed);
    InvertNewHand(*target, at * scale, runs);
    if (beneath_.drawnOver)
        DrawAboveAgain(*target, changed);
    store->endPaint();
    store->flush(changed, top->windowHandle());
    shownBounds_ = bounds;
    return true;
}

// The window's backing store image, where a hand may be moved in it: a platform that
// keeps the pixels, an exposed opaque window, a 32-bit image of its own pixels at a whole
// scale that holds the face. Looked at before anything is painted.
QImage* TSecondHandInPlace::Target(QWidget& top) const
{
    QWindow* handle = top.windowHandle();
    QBackingStore* store = top.backingStore();
    if (!BackingStoreKeepsPixels() || !handle || !handle->isExposed() || !store || handle->format().hasAlpha()
        || top.testAttribute(Qt::WA_TranslucentBackground))
        return nullptr;
    auto* image = dynamic_cast<QImage*>(store->paintDevice());
    if (!image || image->isNull())
        return nullptr;
    const int scale = WholeScale(image->devicePixelRatio());
    if (scale == 0
        || (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        || !image->rect().contains(Scaled(QRect(face_.mapTo(&top, QPoint(0, 0)), face_.size()), scale)))
        return nullptr;
    return image;
}

// The image beneath for the slow hands shown, at the window's scale, taken if it is not yet.
bool TSecondHandInPlace::BeneathReady(int scale, std::uint64_t slowHands, bool bevel)
{
    if (!beneath_.valid || beneath_.slowHands != slowHands || beneath_.scale != scale) {
        TakeBeneath(scale, bevel);
        beneath_.slowHands = slowHands;
    }
    return beneath_.usable;
}

// What the window shows of the face's rectangle without the second hand, painted by the
// widgets themselves, so its pixels are theirs; and which pixels the widgets above the
// face cover. Both in the window's pixels at its scale.
void TSecondHandInPlace::TakeBeneath(int scale, bool bevel)
{
    beneath_.valid = true;
    beneath_.usable = false;
    beneath_.scale = scale;
    QWidget* parent = face_.parentWidget();
    if (!parent)
        return;
    const KeepHiddenLayoutsPending keep(face_.window());
    paintingBeneath_ = true;
    const QImage above = PaintBeneath(*parent, scale, true);
    beneath_.drawnOver = !MarkCovered(above);
    if (beneath_.drawnOver) {
        // Something above the face is partly see-through (a picture scaled smoothly at a
        // larger scale, a translucent hub): the hand would show through it. The image is
        // then the window beneath those widgets, and they are drawn over each change.
        PaintBeneath(*parent, scale, false);
        beneath_.covered.fill(0);
    }
    paintingBeneath_ = false;
    if (bevel)
        MarkBevelCovered();
    beneath_.usable = true;
}

// The parent's background, then every widget over the face's rectangle from the bottom
// up, each rendered on its own into the image beneath; without those above the face
// unless `withAbove`. Those above the face are rendered once more, alone, onto a
// transparent image of just the part of the face they cover, where they leave their
// cover; that image is returned, its place on the face in aboveArea.
QImage TSecondHandInPlace::PaintBeneath(QWidget& parent, int scale, bool withAbove)
{
    const QRect faceGeometry = face_.geometry();
    beneath_.image = QImage(face_.size() * scale, QImage::Format_RGB32);
    beneath_.image.setDevicePixelRatio(scale);
    {
        QPainter background(&beneath_.image);
        background.fillRect(QRect(QPoint(0, 0), face_.size()), parent.palette().brush(parent.backgroundRole()));
    }
    const QObjectList& siblings = parent.children();
    const qsizetype self = siblings.indexOf(&face_);
    const auto overFace = [&faceGeometry](QObject* o) -> std::optional<OverFace> {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || !w->isVisible() || !w->geometry().intersects(faceGeometry))
            return std::nullopt;
        const QRect part = faceGeometry.translated(-w->pos()) & w->rect();
        return OverFace{w, part, w->pos() + part.topLeft() - faceGeometry.topLeft()};
    };
    beneath_.aboveArea = QRect();
    beneath_.above.clear();
    for (qsizetype i = 0; i < siblings.size(); ++i) {
        if (const auto o = overFace(siblings[i])) {
            if (i > self) {
                beneath_.aboveArea |= QRect(o->at, o->part.size());
                beneath_.above.push_back(o->widget);
                if (!withAbove)
                    continue;
            }
            o->widget->render(&beneath_.image, o->at, QRegion(o->part), FlagsOf(o->widget));
        }
    }
    if (beneath_.aboveArea.isEmpty() || !withAbove)
        return {};
    QImage above(beneath_.aboveArea.size() * scale, QImage::Format_ARGB32_Premultiplied);
    above.setDevicePixelRatio(scale);
    above.fill(Qt::transparent);
    for (qsizetype i = self + 1; i < siblings.size(); ++i)
        if (const auto o = overFace(siblings[i]))
            o->widget->render(&above, o->at - beneath_.aboveArea.topLeft(), QRegion(o->part), QWidget::DrawChildren);
    return above;
}

// Marks the pixels the widgets above the face cover; false where one of them is half
// see-through, as the hand would show through it.
bool TSecondHandInPlace::MarkCovered(const QImage& above)
{
    beneath_.covered = QImage(beneath_.image.size(), QImage::Format_Alpha8);
    beneath_.covered.fill(0);
    const QPoint corner = beneath_.aboveArea.topLeft() * beneath_.scale;
    for (int y = 0; y < above.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(above.constScanLine(y));
        uchar* mark = beneath_.covered.scanLine(corner.y() + y) + corner.x();
        for (int x = 0; x < above.width(); ++x) {
            const int alpha = qAlpha(row[x]);
            if (alpha != 0 && alpha != 255)
                return false;
            mark[x] = uchar(alpha);
        }
    }
    return true;
}

// The bevel lies over the hands: one logical pixel around the face's edge.
void TSecondHandInPlace::MarkBevelCovered()
{
    QImage& covered = beneath_.covered;
    const int edge = beneath_.scale, w = covered.width(), h = covered.height();
    if (w <= 0 || h <= 0)
        return;
    for (int y = 0; y < h; ++y) {
        uchar* mark = covered.scanLine(y);
        if (y < edge || y >= h - edge) {
            std::fill(mark, mark + w, uchar(255));
        } else {
            std::fill(mark, mark + std::min(edge, w), uchar(255));
            std::fill(mark + std::max(w - edge, 0), mark + w, uchar(255));
        }
    }
}

// The old hand's pixels become the window beneath again; where the widgets above the
// face are drawn over each change, every pixel of the change, as they are drawn over
// all of it (`changed` in the window's coordinates, `face` the face's place there).
void TSecondHandInPlace::RestoreBeneath(QImage& target, QPoint face, const QRegion& changed) const
{
    const int scale = beneath_.scale;
    const QPoint at = face * scale;
    std::vector<QRect> whole;
    if (beneath_.drawnOver)
        for (const QRect& r : changed)
            whole.push_back(Scaled(r.translated(-face), scale));
    for (const QRect& r : beneath_.drawnOver ? whole : shown_) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QRgb* from = reinterpret_cast<const QRgb*>(beneath_.image.constScanLine(y)) + r.left();
            QRgb* to = reinterpret_cast<QRgb*>(target.scanLine(y + at.y())) + r.left() + at.x();
            std::copy(from, from + r.width(), to);
        }
    }
}

// The new hand inverts what lies beneath it, wherever nothing above the face covers it.
void TSecondHandInPlace::InvertNewHand(QImage& target, QPoint at, const PixelRuns& runs)
{
    shown_.clear();
    for (const PixelRun& run : runs) {
        shown_.push_back(run.rect);
        const QRect& r = run.rect;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const uchar* covered = beneath_.covered.constScanLine(y) + r.left();
            QRgb* to = reinterpret_cast<QRgb*>(target.scanLine(y + at.y())) + r.left() + at.x();
            for (int x = 0; x < r.width(); ++x)
                if (!covered[x])
                    to[x] = NotXor(run.colour, to[x]);
        }
    }
}

// The widgets above the face drawn again over the pixels that changed, as a repaint of
// the window draws them (`changed` in the window's coordinates).
void TSecondHandInPlace::DrawAboveAgain(QImage& target, const QRegion& changed)
{
    QWidget* top = face_.window();
    const KeepHiddenLayoutsPending keep(top);
    QPainter painter(&target);
    for (const QPointer<QWidget>& w : beneath_.above) {
        if (!w || !w->isVisible())
            continue;
        const QPoint at = w->mapTo(top, QPoint(0, 0));
        const QRegion part = changed.translated(-at) & w->rect();
        if (!part.isEmpty())
            w->render(&painter, at, part, FlagsOf(w));
    }
}
