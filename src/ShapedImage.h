#pragma once
// TShapedImage: a picture that fills the window it sits on and turns that window into a
// shaped, borderless one. The shape is a region mask, a list of rectangles read from a
// MaskStream (the outline the window is built with or a mask file such as clock.msk).
// A left press on the picture drags the whole window.
//
// MaskStream, all integers little-endian:
//   0   4       L, signed: count of the bytes that follow; 0 means no region
//   4   4       region-data header size: 32
//   8   4       region type: 1 (rectangles)
//   12  4       N: number of rectangles
//   16  4       byte count of the rectangle list: N x 16
//   20  16      bounding rectangle: left, top, right, bottom
//   36  N x 16  the rectangles (left, top, right, bottom; right and bottom exclusive),
//               in bands from top to bottom, left to right within a band

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class TShapedImage;

// The surface's mask holder. A region the surface has built is its own until it is
// applied to the window; from then on the window holds it, and the surface only
// remembers that it had one (HandedOver), never using it again but to forget it.
class TRegionType {
public:
    std::optional<QRegion> RegionHandle; // the mask region; empty for none
    bool HandedOver = false;             // RegionHandle has been applied to the window
    TShapedImage* Surface = nullptr;     // back-link, not owning
};

class TShapedImage : public QWidget {
    Q_OBJECT
public:
    explicit TShapedImage(QWidget* owner = nullptr);
    ~TShapedImage() override;

    // Placing the surface on a window makes that window borderless and puts the surface
    // at the parent's top-left corner.
    void SetParent(QWidget* parent);

    // The picture, drawn unscaled at the surface's top-left corner: one drawn for a larger
    // scale (its device pixel ratio) covers its size in logical pixels, one for one with a
    // screen at that scale.
    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& picture);

    // Fills the parent's client area (the surface follows the parent's size).
    void SetAlignClient(bool on);

    TRegionType* Mask() const { return mask_.get(); }
    void SetMask(TRegionType* holder); // a holder given becomes the surface's own; null is ignored

    bool Draggable = true; // false leaves left presses to the picture's own click

    // Position properties: top and left always stay 0, width and height are taken.
    // (width() and height() are the widget's own.)
    std::int32_t top() const { return y(); }
    std::int32_t left() const { return x(); }
    virtual void Settop(std::int32_t value);
    virtual void Setleft(std::int32_t value);
    virtual void Setwidth(std::int32_t value);
    virtual void Setheight(std::int32_t value);

    // Raised by a left click on the picture that did not start a drag (only when
    // Draggable is false: otherwise the press belongs to the move).
    std::function<void()> OnClick;

    // The region data last read (the bytes after the length word) and its length word.
    const QByteArray& MaskData() const { return maskData_; }
    std::int32_t MaskSize() const { return maskSize_; }

    // Reads a MaskStream and applies its region to the parent window. A stream that ends
    // early reads as far as it goes.
    void ReadMask(QIODevice& stream);
    // Writes the mask in force as a MaskStream (a 4-byte 0 when there is none).
    void WriteMask(QIODevice& stream) const;
    // Reads a mask file as ReadMask does. False, with nothing applied, when the file
    // cannot be read, its length word is negative, or it holds fewer bytes than its
    // length word announces. Region data that is not a valid rectangle list applies
    // nothing but still returns true.
    bool LoadMaskFromFile(const QString& fileName);

    // Parses region data (the bytes after the length word); nothing for data that is not
    // a valid rectangle list.
    static std::optional<QRegion> RegionFromData(const QByteArray& data);
    // The region data of a region, in bands from top to bottom.
    static QByteArray DataFromRegion(const QRegion& region);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PictureChanged();
    void FollowOpacity();
    void ForgetRegion();
    void ApplyMask(const QByteArray& data);
    void FollowParentSize();

    std::unique_ptr<TRegionType> mask_;
    QByteArray maskData_;
    std::int32_t maskSize_ = 0;
    QImage picture_;
    bool alignClient_ = true;

    // The move loop: while the left button is down the window follows the pointer, which
    // keeps its place in the window.
    bool moving_ = false;
    QPoint grabInWindow_;
    bool clickPending_ = false;
};
