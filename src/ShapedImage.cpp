#include "ShapedImage.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <vector>

namespace {

constexpr int LengthWordSize = 4;
constexpr int StripRows = 32; // rows of the picture copied at a time: see paintEvent
constexpr int RegionHeaderSize = 32; // the region-data header: size, type, count, list size, bounds
constexpr std::uint32_t RectanglesType = 1;
constexpr int RectangleSize = 16;
// The window system's coordinate space: rectangles reaching beyond it are refused as
// region data, and so no width or height can overflow.
constexpr std::int32_t CoordinateLimit = 1 << 27;
// Bytes read from a stream at a time, so a length word never makes us allocate more
// than the stream really holds.
constexpr qint64 ReadChunk = 64 * 1024;

std::int32_t Int32At(const char* p) { return qFromLittleEndian<std::int32_t>(p); }
std::uint32_t UInt32At(const char* p) { return qFromLittleEndian<std::uint32_t>(p); }

void PutInt32(QByteArray& out, std::int32_t v)
{
    char bytes[4];
    qToLittleEndian<std::int32_t>(v, bytes);
    out.append(bytes, 4);
}

// Up to `count` bytes of the stream, fewer when it ends first.
QByteArray ReadUpTo(QIODevice& stream, qint64 count)
{
    QByteArray bytes;
    while (bytes.size() < count) {
        const QByteArray chunk = stream.read(std::min(ReadChunk, count - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes.append(chunk);
    }
    return bytes;
}

// Union of many rectangles, pairwise, so that any order of rectangles costs about
// n log n rather than n squared.
QRegion UnionOf(std::vector<QRegion> parts)
{
    if (parts.empty())
        return {};
    while (parts.size() > 1) {
        std::vector<QRegion> merged;
        merged.reserve((parts.size() + 1) / 2);
        for (size_t i = 0; i + 1 < parts.size(); i += 2)
            merged.push_back(parts[i].united(parts[i + 1]));
        if (parts.size() % 2)
            merged.push_back(parts.back());
        parts.swap(merged);
    }
    return parts.front();
}

bool IsForm(const QWidget* w) { return w && w->isWindow(); }

} // namespace

TShapedImage::TShapedImage(QWidget* owner) : QWidget(nullptr)
{
    mask_ = std::make_unique<TRegionType>();
    mask_->Surface = this;
    Draggable = true;
    if (owner)
        SetParent(owner);
}

TShapedImage::~TShapedImage()
{
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
}

void TShapedImage::SetParent(QWidget* parent)
{
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    setParent(parent);
    if (parent) {
        // Toggling the frame flag recreates a native window, so only when it changes.
        if (IsForm(parent) && !(parent->windowFlags() & Qt::FramelessWindowHint))
            parent->setWindowFlags(parent->windowFlags() | Qt::FramelessWindowHint);
        parent->installEventFilter(this);
        show();
    }
    Settop(0);
    Setleft(0);
    FollowParentSize();
    FollowOpacity();
}

void TShapedImage::SetAlignClient(bool on)
{
    alignClient_ = on;
    FollowParentSize();
}

void TShapedImage::FollowParentSize()
{
    if (alignClient_ && parentWidget())
        setGeometry(parentWidget()->rect());
}

bool TShapedImage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        FollowParentSize();
    return false;
}

void TShapedImage::Settop(std::int32_t) { move(x(), 0); }
void TShapedImage::Setleft(std::int32_t) { move(0, y()); }
void TShapedImage::Setwidth(std::int32_t value) { resize(value, height()); }
void TShapedImage::Setheight(std::int32_t value) { resize(width(), value); }

void TShapedImage::SetMask(TRegionType* holder)
{
    if (!holder)
        return;
    mask_.reset(holder);
    mask_->Surface = this;
}

void TShapedImage::SetPicture(const QImage& picture)
{
    picture_ = picture;
    PictureChanged();
}

void TShapedImage::PictureChanged()
{
    // On a window the picture is held as a plain bitmap, without alpha.
    if (parentWidget() && !picture_.isNull() && picture_.format() != QImage::Format_RGB32)
        picture_ = picture_.convertToFormat(QImage::Format_RGB32);
    FollowOpacity();
    // The mask belonged to the old picture. The window keeps the outline it has.
    ForgetRegion();
}

// An opaque picture is all that shows where it lies, so the window's background beneath
// it is not painted first (paintEvent fills the rest of the surface).
void TShapedImage::FollowOpacity()
{
    setAttribute(Qt::WA_OpaquePaintEvent, parentWidget() && !picture_.isNull() && !picture_.hasAlphaChannel());
}

void TShapedImage::ForgetRegion()
{
    mask_->RegionHandle.reset();
    mask_->HandedOver = false;
}

std::optional<QRegion> TShapedImage::RegionFromData(const QByteArray& data)
{
    if (data.size() < RegionHeaderSize)
        return {};
    const char* p = data.constData();
    const std::uint32_t headerSize = UInt32At(p);
    const std::uint32_t type = UInt32At(p + 4);
    const std::uint64_t count = UInt32At(p + 8);
    const std::uint64_t listSize = UInt32At(p + 12);
    if (headerSize != RegionHeaderSize || type != RectanglesType || listSize != count * RectangleSize)
        return {};
    if (RegionHeaderSize + count * RectangleSize > std::uint64_t(data.size()))
        return {};

    std::vector<QRegion> rects;
    rects.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const char* r = p + RegionHeaderSize + i * RectangleSize;
        const std::int32_t left = Int32At(r), top = Int32At(r + 4), right = Int32At(r + 8), bottom = Int32At(r + 12);
        if (right < left || bottom < top)
            return {};
        for (std::int32_t v : {left, top, right, bottom})
            if (v < -CoordinateLimit || v > CoordinateLimit)
                return {};
        if (right > left && bottom > top)
            rects.emplace_back(left, top, right - left, bottom - top);
    }
    return UnionOf(std::move(rects));
}

QByteArray TShapedImage::DataFromRegion(const QRegion& region)
{
    QByteArray data;
    const int count = region.rectCount();
    const QRect bounds = region.boundingRect();
    PutInt32(data, RegionHeaderSize);
    PutInt32(data, RectanglesType);
    PutInt32(data, count);
    PutInt32(data, count * RectangleSize);
    for (std::int32_t v : {bounds.left(), bounds.top(), bounds.left() + bounds.width(), bounds.top() + bounds.height()})
        PutInt32(data, v);
    for (const QRect& r : region) // Qt keeps its regions in bands, top to bottom, left to right
        for (std::int32_t v : {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()})
            PutInt32(data, v);
    return data;
}

void TShapedImage::ApplyMask(const QByteArray& data)
{
    maskData_ = data;
    ForgetRegion();
    mask_->RegionHandle = RegionFromData(data);
    if (!mask_->RegionHandle || !parentWidget())
        return;
    QRegion region = *mask_->RegionHandle;
    // An empty mask hides the whole window; Qt reads an empty region as "no mask", so
    // the window gets a region that lies entirely outside it instead.
    if (region.isEmpty())
        region = QRegion(-1, -1, 1, 1);
    parentWidget()->setMask(region);
    mask_->HandedOver = true;
}

void TShapedImage::ReadMask(QIODevice& stream)
{
    const QByteArray word = ReadUpTo(stream, LengthWordSize);
    char bytes[LengthWordSize] = {};
    std::copy(word.begin(), word.end(), bytes);
    maskSize_ = Int32At(bytes);
    if (maskSize_ == 0) {
        mask_->RegionHandle.reset();
        mask_->HandedOver = false;
        return;
    }
    if (maskSize_ < 0)
        return;
    ApplyMask(ReadUpTo(stream, maskSize_));
}

void TShapedImage::WriteMask(QIODevice& stream) const
{
    QByteArray out;
    if (mask_->RegionHandle) {
        const QByteArray data = mask_->HandedOver ? maskData_ : DataFromRegion(*mask_->RegionHandle);
        PutInt32(out, std::int32_t(data.size()));
        out.append(data);
    } else {
        PutInt32(out, 0);
    }
    stream.write(out);
}

bool TShapedImage::LoadMaskFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray word = file.read(LengthWordSize);
    if (word.size() != LengthWordSize)
        return false;
    const std::int32_t length = Int32At(word.constData());
    if (length < 0 || file.size() - LengthWordSize < length)
        return false;
    const QByteArray data = ReadUpTo(file, length);
    if (data.size() != length)
        return false;
    maskSize_ = length;
    if (length == 0) {
        mask_->RegionHandle.reset();
        mask_->HandedOver = false;
        return true;
    }
    ApplyMask(data);
    return true;
}

void TShapedImage::paintEvent(QPaintEvent* event)
{
    if (picture_.isNull())
        return;
    // Only the damaged part: every second that is the area of the face's hands.
    QPainter painter(this);
    // A picture drawn for a larger scale covers its size in logical pixels; on a screen
    // at that scale its pixels are the screen's, one for one.
    const QRect pictureRect(QPoint(0, 0), picture_.deviceIndependentSize().toSize());
    const qreal scale = picture_.devicePixelRatio();
    if (testAttribute(Qt::WA_OpaquePaintEvent) && parentWidget()) {
        // Where the surface reaches past its picture the window's background shows, as
        // the window itself would have painted it.
        const QRegion beyond = event->region() - pictureRect;
        for (const QRect& r : beyond)
            painter.fillRect(r, parentWidget()->palette().brush(parentWidget()->backgroundRole()));
    }
    // In strips: under a clip that is not one rectangle (the window's outline cuts the
    // face's corners) Qt's raster engine hands a copy of 96 rows or more to its thread
    // pool, waking two threads every second for a copy that takes microseconds here.
    for (const QRect& part : event->region()) {
        const QRect damaged = part & pictureRect;
        for (int top = damaged.top(); top <= damaged.bottom(); top += StripRows) {
            const QRect strip(damaged.left(), top, damaged.width(), std::min(StripRows, damaged.bottom() + 1 - top));
            if (scale == 1)
                painter.drawImage(strip.topLeft(), picture_, strip);
            else
                painter.drawImage(QRectF(strip), picture_,
                                  QRectF(strip.x() * scale, strip.y() * scale, strip.width() * scale, strip.height() * scale));
        }
    }
}

void TShapedImage::mousePressEvent(QMouseEvent* event)
{
    // Every press stays with the picture; none reaches the window beneath.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (!Draggable) {
        clickPending_ = true;
        return;
    }
    // The window's own move: from here the window follows the pointer until the button
    // is released, so the pointer keeps its place in the window.
    moving_ = true;
    grabInWindow_ = mapTo(window(), event->position().toPoint());
}

void TShapedImage::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (moving_)
        window()->move(event->globalPosition().toPoint() - grabInWindow_);
}

void TShapedImage::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (moving_) {
        window()->move(event->globalPosition().toPoint() - grabInWindow_);
        moving_ = false;
        return;
    }
    if (clickPending_) {
        clickPending_ = false;
        if (rect().contains(event->position().toPoint()) && OnClick)
            OnClick();
    }
}

void TShapedImage::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }
