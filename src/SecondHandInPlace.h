#pragma once
// TSecondHandInPlace: moves a face's second hand straight in its window's backing store
// and sends those pixels to the screen, the same pixels a repaint of the window would
// leave, without going through the widgets' repaint. It holds the window as it is
// beneath the second hand (the image beneath), which pixels the widgets above the face
// cover, the runs of the hand on the screen, and the flush of the two boxes that changed.
//
// It knows nothing of the face's look: the face tells it, at each of its repaints, where
// its second hand now lies, and hands it the runs of the new hand at each second. It
// renders the face, as every other widget over it, into the image beneath; the face
// leaves its second hand out of that paint (PaintingBeneath).

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QVarLengthArray>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class QWidget;

// A run of pixels a figure lays down in one colour, each pixel in one run only; in the
// face's own pixels at the window's scale (its logical pixels at scale 1).
struct PixelRun {
    QRect rect;
    QRgb colour;
};
using PixelRuns = QVarLengthArray<PixelRun, 96>;

class TSecondHandInPlace {
public:
    explicit TSecondHandInPlace(QWidget& face) : face_(face) {}

    // The face was repainted: whatever made it repaint may have changed what lies beneath
    // or above it. `shown`: the runs of the second hand it painted at `scale`, inverting
    // what lies beneath them, and `bounds` their box with margin (logical); `known` false
    // where its hand is not made of such runs (a wide pen), and then no second is moved
    // in place until the next repaint. A face without a second hand shows no runs and no
    // bounds.
    void FaceRepainted(std::span<const PixelRun> shown, int scale, const QRect& bounds, bool known);
    // A repaint of the face was requested: until it has come, seconds go through repaints.
    void RepaintRequested() { repaintPending_ = true; }
    // True while the face is rendered into the image beneath: it paints no second hand.
    bool PaintingBeneath() const { return paintingBeneath_; }

    // Moves the second hand to the new runs in the backing store and flushes the change;
    // false, with nothing changed, where that cannot be done here, and then a repaint is
    // to be requested. `runsAt` lays the new hand's runs at the window's scale, `bounds`
    // is their box with margin (logical). `slowHands` names the minute and hour hands the
    // face shows (a new value whenever the face draws them anew), so an image beneath
    // taken with others is taken again; `bevel`: the face's bevel lies over its edge,
    // above the hands.
    using RunsAt = std::function<void(int scale, PixelRuns& runs)>;
    bool Move(const RunsAt& runsAt, const QRect& bounds, std::uint64_t slowHands, bool bevel);

private:
    QImage* Target(QWidget& top) const;
    bool BeneathReady(int scale, std::uint64_t slowHands, bool bevel);
    void TakeBeneath(int scale, bool bevel);
    QImage PaintBeneath(QWidget& parent, int scale, bool withAbove);
    bool MarkCovered(const QImage& above);
    void MarkBevelCovered();
    void RestoreBeneath(QImage& target, QPoint face, const QRegion& changed) const;
    void InvertNewHand(QImage& target, QPoint at, const PixelRuns& runs);
    void DrawAboveAgain(QImage& target, const QRegion& changed);

    QWidget& face_;

    // The window beneath the second hand, as a repaint without it would leave the face's
    // rectangle, and which of its pixels something above the face covers, in the window's
    // pixels. Taken afresh at the first second moved in place after a repaint of the face.
    struct Beneath {
        bool valid = false;  // taken since the face's last repaint
        bool usable = false; // every pixel is either covered or not: nothing half see-through
        int scale = 1;       // window pixels to a logical pixel
        std::uint64_t slowHands = 0; // the slow hands it holds
        QImage image;        // Format_RGB32, the face's size at the scale
        QImage covered;      // Format_Alpha8: 255 where something above the face shows
        QRect aboveArea;     // the part of the face the widgets above it lie on, logical
        std::vector<QPointer<QWidget>> above; // those widgets, bottom up
        bool drawnOver = false; // one of them is partly see-through: the image is the window
                                // beneath them, and they are drawn again over each change
    };
    Beneath beneath_;
    bool paintingBeneath_ = false;   // the face is painting into the image beneath
    bool repaintPending_ = false;    // a repaint of the face was requested and has not come yet
    std::vector<QRect> shown_;       // the runs of the second hand on the screen, face coordinates at shownScale_
    int shownScale_ = 1;
    QRect shownBounds_;              // their box with margin, logical
    bool shownKnown_ = false;
};
