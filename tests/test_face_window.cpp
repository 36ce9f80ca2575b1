// The face on a window, as the clock window has it: a picture beneath, a hub above. Each
// new second moves the second hand in place in the window's backing store; what the
// backing store then holds must be exactly what the widgets paint for that time, and a
// second must not go through the window's repaint. At every whole scale of the window:
// Qt's scale is fixed when the application starts, so the scales this process was not
// started with are checked by the test program run again with QT_SCALE_FACTOR.

#include "AnalogueClock.h"
#include "ShapedImage.h"
#include "platform/DateTime.h"

#include "fakes/NoisyDial.h"

#include <QApplication>
#include <QBackingStore>
#include <QBitmap>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QProcess>
#include <QPainter>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// The hub: opaque pixels in a disc and nothing around it, or the same disc half
// see-through; drawn at a scale, as the clock's own hub is drawn for a screen at that
// scale, or at the ordinary one.
QPixmap Hub(bool halfSeeThrough, int drawnAt = 1)
{
    QImage hub(QSize(18, 16) * drawnAt, QImage::Format_ARGB32_Premultiplied);
    hub.setDevicePixelRatio(drawnAt);
    hub.fill(Qt::transparent);
    QPainter p(&hub);
    p.setPen(Qt::NoPen);
    p.setBrush(halfSeeThrough ? QColor(20, 40, 200, 128) : QColor(20, 40, 200));
    p.drawEllipse(QRect(1, 1, 15, 13));
    p.end();
    if (halfSeeThrough)
        return QPixmap::fromImage(hub);
    QPixmap masked = QPixmap::fromImage(hub.convertToFormat(QImage::Format_RGB32));
    masked.setMask(QBitmap::fromImage(hub.createAlphaMask()));
    return masked;
}

class UpdateCounter : public QObject {
public:
    int requests = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++requests;
        return false;
    }
};

// The face's pixels in the window's backing store, at the window's scale.
QImage Shown(QWidget& window, const QRect& r)
{
    auto* image = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
    if (!image)
        return QImage();
    const int scale = qRound(image->devicePixelRatio());
    const QImage part = image->copy(QRect(r.topLeft() * scale, r.size() * scale)).convertToFormat(QImage::Format_RGB32);
    return QImage(part.constBits(), part.width(), part.height(), part.bytesPerLine(), part.format()).copy();
}

// The same pixels as the widgets paint them afresh.
QImage Painted(QWidget& window, const QRect& r)
{
    const QImage grabbed = window.grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    return QImage(grabbed.constBits(), grabbed.width(), grabbed.height(), grabbed.bytesPerLine(), grabbed.format()).copy();
}

// The scale this process runs at, as the tests ask for it.
int ThisScale() { return qRound(qApp->devicePixelRatio()); }

constexpr const char* ScaleVariable = "BRINLOW_TEST_FACE_SCALE"; // set in a run at another scale

int DifferingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

TEST(FaceOnWindow, EachSecondLeavesTheWindowAsAWholeRepaintPaintsIt)
{
    const struct {
        const char* what;
        int scale;
        bool halfSeeThroughHub; // the hand shows through it: the hub is drawn again over each change
        int hubDrawnAt;
    } cases[] = {
        {"a hub with opaque pixels", 1, false, 1},
        {"a half see-through hub", 1, true, 1},
        // A picture scaled up smoothly has see-through pixels along its edge.
        {"a hub with opaque pixels, scale 2", 2, false, 1},
        {"a half see-through hub, scale 2", 2, true, 1},
        // Drawn for the scale, its pixels stay opaque or clear: the hand is only kept
        // from the pixels it covers.
        {"a hub with opaque pixels drawn at scale 2, scale 2", 2, false, 2},
    };
    // A run for another scale checks that scale's cases, and is at that scale.
    const bool otherRun = qEnvironmentVariableIsSet(ScaleVariable);
    if (otherRun) {
        ASSERT_EQ(ThisScale(), qEnvironmentVariableIntValue(ScaleVariable));
    }
    std::vector<int> otherScales;
    const QRect faceGeometry(36, 39, 174, 146);
    for (const auto& c : cases) {
        if (c.scale != ThisScale()) {
            if (!otherRun && std::find(otherScales.begin(), otherScales.end(), c.scale) == otherScales.end())
                otherScales.push_back(c.scale);
            continue;
        }
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.resize(246, 225);
        auto* picture = new TShapedImage(&window);
        picture->SetPicture(NoisyDial(window.size()));
        auto* face = new TAnalogueClock(&window);
        face->setGeometry(faceGeometry);
        face->SetBevel(TAnalogueBevel::abNone);
        face->MinuteHand()->Thickness = 3;
        face->MinuteHand()->Colour = clBlack;
        face->SecHand()->Colour = clRed;
        face->HourHand()->Colour = clBlack;
        face->HourHand()->Thickness = 5;
        face->HourMarkers()->PenWidth = 0;
        face->SecHand()->BackLength = 15;
        auto* hub = new QLabel(&window);
        hub->setGeometry(118, 106, 18, 16);
        hub->setPixmap(Hub(c.halfSeeThroughHub, c.hubDrawnAt));
        window.show();
        QElapsedTimer waited;
        waited.start();
        while (!(window.windowHandle() && window.windowHandle()->isExposed()) && waited.elapsed() < 5000)
            QApplication::processEvents();
        ASSERT_TRUE(window.windowHandle()->isExposed()) << c.what;
        QApplication::processEvents();

        UpdateCounter counter;
        window.installEventFilter(&counter);
        // Across a change of minute, noon (the hour hand's layer anew) and a second change
        // of minute; the picture is read back every few seconds, the seconds between
        // moving on from the hand the last one left.
        int seconds = 0;
        for (int t = 11 * 3600 + 59 * 60 + 20; t <= 12 * 3600 + 1 * 60 + 10; ++t, ++seconds) {
            face->SetTime(platform::EncodeTime(t / 3600, t / 60 % 60, t % 60, 0));
            QApplication::processEvents();
            if (t % 7 == 0 || t % 60 == 0 || t % 60 == 1) {
                const QImage shown = Shown(window, faceGeometry);
                ASSERT_FALSE(shown.isNull()) << c.what;
                const QImage painted = Painted(window, faceGeometry);
                ASSERT_EQ(shown, painted) << c.what << ": " << DifferingPixels(shown, painted) << " pixels differ at " << t / 3600 << ":" << t / 60 % 60 << ":" << t % 60;
            }
        }
        window.removeEventFilter(&counter);
        // The seconds move the hand in place, without the window's repaint.
        EXPECT_LE(counter.requests, 4) << c.what << ": " << seconds << " seconds";
    }
    for (const int scale : otherScales) {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        env.insert(QString::fromLatin1(ScaleVariable), QString::number(scale));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=FaceOnWindow.EachSecondLeavesTheWindowAsAWholeRepaintPaintsIt")});
        ASSERT_TRUE(run.waitForFinished(100000)) << "scale " << scale;
        const QByteArray output = run.readAll();
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output.constData();
        EXPECT_EQ(run.exitCode(), 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    }
}

} // namespace
