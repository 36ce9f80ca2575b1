// Draws the pictures of the clock window and writes its outline:
//   clock.png     246 x 224, the brass ship's clock the window shows (24-bit, no alpha)
//   clock@2x.png  492 x 448, the same drawn at twice the scale, for HiDPI screens
//   hub.png       10 x 10, the round hub over the hands' pivot, white corners
//   hub@2x.png    20 x 20, the same drawn at twice the scale
//   trayicon.png  32 x 32, the tray icon (with alpha)
//   trayicon64.png  64 x 64, the same for trays that show it larger or at twice the scale
//   Mask2.msk     the outline the window is built with (compiled into the program)
//   clock.msk     the same outline, installed beside the program
// Usage: make_clock_pictures <picture-dir> <app-dir>
//
// The outline is taken from the picture itself: every pixel the clock covers at least
// half is inside, written as rectangles in bands from top to bottom, left to right. The
// pictures at twice the scale are drawn from the same figures, not enlarged: a window
// at scale 2 scales the outline to blocks of 2 x 2 pixels, and the larger picture's
// edge, blended onto the case's darkest brass as the smaller one's is, fills them.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <QtMath>
#include <cstdio>
#include <vector>

namespace {

constexpr int PictureWidth = 246;
constexpr int PictureHeight = 224;
const QPointF Centre(123.5, 112.5); // the face's pivot is the pixel (123, 112)

// Radii of the case, from the outside in.
constexpr double FlangeRadius = 106; // the mounting flange screwed to the bulkhead
constexpr double BezelOuter = 92;    // the polished bezel ring that holds the glass
constexpr double BezelInner = 78;
constexpr double DialRadius = 77;

const QColor BrassLight(0xfb, 0xe3, 0x9a);
const QColor Brass(0xd2, 0xa8, 0x46);
const QColor BrassMid(0xae, 0x82, 0x2c);
const QColor BrassDark(0x6e, 0x4e, 0x14);
const QColor BrassDeep(0x3e, 0x2a, 0x08);
const QColor Enamel(0xf7, 0xf1, 0xdf);
const QColor EnamelShade(0xe2, 0xd6, 0xb4);
const QColor Ink(0x1c, 0x1a, 0x18);

QPointF Polar(double radius, double degreesFromTwelve)
{
    const double a = qDegreesToRadians(degreesFromTwelve);
    return Centre + QPointF(radius * std::sin(a), -radius * std::cos(a));
}

QRectF Circle(double radius) { return QRectF(Centre.x() - radius, Centre.y() - radius, 2 * radius, 2 * radius); }
QRectF CircleAt(QPointF c, double radius) { return QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius); }

// Polished metal: light from the upper left, a conical sheen as on a turned surface.
QBrush TurnedBrass(double radius)
{
    QConicalGradient sheen(Centre, 135);
    sheen.setColorAt(0.00, BrassLight);
    sheen.setColorAt(0.12, Brass);
    sheen.setColorAt(0.30, BrassMid);
    sheen.setColorAt(0.50, BrassDark);
    sheen.setColorAt(0.70, BrassMid);
    sheen.setColorAt(0.88, Brass);
    sheen.setColorAt(1.00, BrassLight);
    (void)radius;
    return QBrush(sheen);
}

QBrush Dome(double radius, QColor light, QColor mid, QColor dark)
{
    QRadialGradient g(Centre, radius, Centre + QPointF(-radius * 0.45, -radius * 0.5));
    g.setColorAt(0.0, light);
    g.setColorAt(0.55, mid);
    g.setColorAt(1.0, dark);
    return QBrush(g);
}

void Screw(QPainter& p, QPointF at, double radius, double slotAngle)
{
    QRadialGradient head(at, radius, at + QPointF(-radius * 0.4, -radius * 0.4));
    head.setColorAt(0.0, BrassLight);
    head.setColorAt(0.6, BrassMid);
    head.setColorAt(1.0, BrassDeep);
    p.setPen(QPen(BrassDeep, 0.8));
    p.setBrush(head);
    p.drawEllipse(CircleAt(at, radius));
    const double a = qDegreesToRadians(slotAngle);
    const QPointF d(std::cos(a) * radius * 0.8, std::sin(a) * radius * 0.8);
    p.setPen(QPen(BrassDeep, 1.3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at - d, at + d);
}

void DrawCase(QPainter& p)
{
    // The hinge on the left and the latch on the right, behind the flange.
    p.setPen(QPen(BrassDeep, 1));
    QLinearGradient hinge(0, Centre.y() - 14, 0, Centre.y() + 14);
    hinge.setColorAt(0, BrassLight);
    hinge.setColorAt(0.45, Brass);
    hinge.setColorAt(1, BrassDark);
    p.setBrush(hinge);
    p.drawRoundedRect(QRectF(4, Centre.y() - 14, 22, 28), 4, 4);
    p.setPen(QPen(BrassDeep, 0.8));
    for (double y : {Centre.y() - 5, Centre.y() + 5})
        p.drawLine(QPointF(5, y), QPointF(25, y));
    p.setBrush(hinge);
    p.setPen(QPen(BrassDeep, 1));
    p.drawRoundedRect(QRectF(PictureWidth - 22, Centre.y() - 8, 17, 16), 3, 3);
    Screw(p, QPointF(PictureWidth - 11.5, Centre.y()), 5, 20);

    // The flange, with its shadowed edge and six screws into the bulkhead.
    p.setPen(QPen(BrassDeep, 1.2));
    p.setBrush(Dome(FlangeRadius, BrassLight, Brass, BrassDark));
    p.drawEllipse(Circle(FlangeRadius));
    p.setPen(Qt::NoPen);
    p.setBrush(TurnedBrass(FlangeRadius - 4));
    p.setOpacity(0.45);
    p.drawEllipse(Circle(FlangeRadius - 4));
    p.setOpacity(1);
    for (int i = 0; i < 6; ++i)
        Screw(p, Polar(FlangeRadius - 7.5, 30 + i * 60), 4.2, 35 + i * 47);

    // The bezel stands proud of the flange: its shadow falls to the lower right.
    QRadialGradient cast(Centre + QPointF(2.5, 3.5), BezelOuter + 7);
    cast.setColorAt((BezelOuter - 4) / (BezelOuter + 7), QColor(30, 18, 0, 150));
    cast.setColorAt(1.0, QColor(30, 18, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(cast);
    p.drawEllipse(CircleAt(Centre + QPointF(2.5, 3.5), BezelOuter + 7));

    // The bezel: a rounded ring, bright where it faces the light, with a dark groove
    // where it meets the flange.
    p.setPen(QPen(BrassDeep, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(Circle(BezelOuter + 1));
    QPainterPath ring;
    ring.addEllipse(Circle(BezelOuter));
    ring.addEllipse(Circle(BezelInner));
    QRadialGradient torus(Centre, BezelOuter);
    const double inner = BezelInner / BezelOuter;
    torus.setColorAt(inner, BrassDark);
    torus.setColorAt(inner + (1 - inner) * 0.35, BrassLight);
    torus.setColorAt(inner + (1 - inner) * 0.7, Brass);
    torus.setColorAt(1.0, BrassDark);
    p.setPen(Qt::NoPen);
    p.setBrush(torus);
    p.drawPath(ring);
    // Light from the upper left: lighten that side, darken the other.
    QLinearGradient light(Centre + QPointF(-BezelOuter, -BezelOuter), Centre + QPointF(BezelOuter, BezelOuter));
    light.setColorAt(0, QColor(255, 250, 220, 110));
    light.setColorAt(0.5, QColor(255, 255, 255, 0));
    light.setColorAt(1, QColor(40, 20, 0, 120));
    p.setBrush(light);
    p.drawPath(ring);
    p.setPen(QPen(BrassDeep, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(Circle(BezelInner));
}

void DrawDial(QPainter& p)
{
    QRadialGradient enamel(Centre, DialRadius, Centre + QPointF(-20, -25));
    enamel.setColorAt(0, QColor(0xff, 0xfc, 0xf2));
    enamel.setColorAt(0.7, Enamel);
    enamel.setColorAt(1, EnamelShade);
    p.setPen(Qt::NoPen);
    p.setBrush(enamel);
    p.drawEllipse(Circle(DialRadius));
    // The bezel's shadow on the dial, heaviest at the top left.
    QRadialGradient shadow(Centre + QPointF(3, 3), DialRadius);
    shadow.setColorAt(0.86, QColor(0, 0, 0, 0));
    shadow.setColorAt(1.0, QColor(60, 40, 10, 110));
    p.setBrush(shadow);
    p.drawEllipse(Circle(DialRadius));

    // Minute track: two fine circles, a tick per minute, heavier ticks at the hours.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Ink, 0.7));
    p.drawEllipse(Circle(72.5));
    p.drawEllipse(Circle(66.5));
    for (int m = 0; m < 60; ++m) {
        const bool hour = m % 5 == 0;
        p.setPen(QPen(Ink, hour ? 2.2 : 0.9, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(Polar(hour ? 64 : 66.5, m * 6), Polar(72.5, m * 6));
    }

    // Hour numerals, upright.
    QFont numerals(QStringLiteral("C059"));
    numerals.setStyleHint(QFont::Serif, QFont::PreferAntialias);
    numerals.setPixelSize(15);
    numerals.setBold(true);
    p.setFont(numerals);
    p.setPen(Ink);
    for (int h = 1; h <= 12; ++h) {
        const QPointF at = Polar(h >= 10 ? 53 : 54.5, h * 30);
        p.drawText(QRectF(at.x() - 14, at.y() - 10, 28, 20), Qt::AlignCenter, QString::number(h));
    }

    // The maker's line and the watch marks.
    QFont small(QStringLiteral("C059"));
    small.setStyleHint(QFont::Serif, QFont::PreferAntialias);
    small.setPixelSize(8);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    p.setFont(small);
    p.setPen(QColor(0x5a, 0x40, 0x18));
    p.drawText(QRectF(Centre.x() - 40, Centre.y() - 31, 80, 12), Qt::AlignCenter, QStringLiteral("BRINLOW"));
    small.setPixelSize(6);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    p.setFont(small);
    p.drawText(QRectF(Centre.x() - 40, Centre.y() + 20, 80, 10), Qt::AlignCenter, QStringLiteral("SHIP'S BELL"));
    // A small anchor below the centre.
    p.setPen(QPen(QColor(0x5a, 0x40, 0x18), 1.1, Qt::SolidLine, Qt::RoundCap));
    const QPointF a = Centre + QPointF(0, 34);
    p.drawLine(a, a + QPointF(0, 11));
    p.drawLine(a + QPointF(-3.5, 2.5), a + QPointF(3.5, 2.5));
    p.drawArc(QRectF(a.x() - 6, a.y() + 3, 12, 9), 200 * 16, 140 * 16);
    p.drawEllipse(CircleAt(a - QPointF(0, 1.5), 1.5));
}

void DrawGlass(QPainter& p)
{
    // The glass over the dial catches the light at the upper left.
    QPainterPath glint;
    glint.addEllipse(Circle(DialRadius - 3));
    QPainterPath cut;
    cut.addEllipse(CircleAt(Centre + QPointF(14, 16), DialRadius - 2));
    QLinearGradient g(Centre + QPointF(-60, -60), Centre + QPointF(-10, -10));
    g.setColorAt(0, QColor(255, 255, 255, 120));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(glint.subtracted(cut));
}

QImage DrawClock(int scale)
{
    QImage clock(PictureWidth * scale, PictureHeight * scale, QImage::Format_ARGB32_Premultiplied);
    clock.fill(Qt::transparent);
    QPainter p(&clock);
    p.scale(scale, scale);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    DrawCase(p);
    DrawDial(p);
    DrawGlass(p);
    return clock;
}

// The pixels the clock covers at least half, as rectangles in bands: each band is a run
// of rows with the same spans, top to bottom, and its spans go left to right.
struct Rect { std::int32_t left, top, right, bottom; };

std::vector<Rect> Outline(const QImage& clock)
{
    std::vector<std::vector<std::pair<int, int>>> rows(clock.height());
    for (int y = 0; y < clock.height(); ++y) {
        int start = -1;
        for (int x = 0; x <= clock.width(); ++x) {
            const bool inside = x < clock.width() && qAlpha(clock.pixel(x, y)) >= 128;
            if (inside && start < 0)
                start = x;
            if (!inside && start >= 0) {
                rows[y].push_back({start, x});
                start = -1;
            }
        }
    }
    std::vector<Rect> rects;
    for (int y = 0; y < clock.height();) {
        int end = y + 1;
        while (end < clock.height() && rows[end] == rows[y])
            ++end;
        for (const auto& [l, r] : rows[y])
            rects.push_back({l, y, r, end});
        y = end;
    }
    return rects;
}

QByteArray MaskStream(const std::vector<Rect>& rects)
{
    QByteArray out;
    auto put = [&out](std::int32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    Rect bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const Rect& r : rects) {
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
    }
    const std::int32_t n = std::int32_t(rects.size());
    put(32 + 16 * n); // L
    put(32);          // header size
    put(1);           // rectangles
    put(n);
    put(16 * n);
    for (std::int32_t v : {bounds.left, bounds.top, bounds.right, bounds.bottom})
        put(v);
    for (const Rect& r : rects)
        for (std::int32_t v : {r.left, r.top, r.right, r.bottom})
            put(v);
    return out;
}

// The window shows the picture without alpha: pixels on the outline's edge are blended
// onto the case's own darkest brass, so the edge reads as a fine dark rim.
QImage Flattened(const QImage& clock)
{
    QImage flat(clock.size(), QImage::Format_RGB32);
    flat.fill(BrassDeep);
    QPainter p(&flat);
    p.drawImage(0, 0, clock);
    p.end();
    return flat.convertToFormat(QImage::Format_RGB888);
}

QImage DrawHub(int scale)
{
    // White corners show the window's picture through; the disc sits on the pixel
    // (5, 6), which lies over the hands' pivot. Drawn without smoothing, so that each
    // pixel is the disc's or white, at either scale.
    QImage hub(10 * scale, 10 * scale, QImage::Format_RGB32);
    hub.fill(Qt::white);
    QPainter p(&hub);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPointF c(5.5, 6.5);
    QRadialGradient g(c, 3.6, c - QPointF(1.2, 1.2));
    g.setColorAt(0, BrassLight);
    g.setColorAt(0.6, BrassMid);
    g.setColorAt(1, BrassDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(CircleAt(c, 3.6));
    return hub;
}

QImage DrawTrayIcon(const QImage& clock, int size)
{
    // The clock case itself, small: it reads as the same object as the window.
    const QImage square = clock.copy(QRect(int(Centre.x()) - 108, int(Centre.y()) - 108, 217, 217));
    return square.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool Save(const QImage& image, const QString& path)
{
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool Write(const QByteArray& bytes, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts need the application
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_clock_pictures <picture-dir> <app-dir>\n");
        return 2;
    }
    const QDir pictures(QString::fromLocal8Bit(argv[1])), appDir(QString::fromLocal8Bit(argv[2]));
    const QImage clock = DrawClock(1);
    const QByteArray outline = MaskStream(Outline(clock));
    const bool ok = Save(Flattened(clock), pictures.filePath(QStringLiteral("clock.png"))) &&
                    Save(Flattened(DrawClock(2)), pictures.filePath(QStringLiteral("clock@2x.png"))) &&
                    Save(DrawHub(1), pictures.filePath(QStringLiteral("hub.png"))) &&
                    Save(DrawHub(2), pictures.filePath(QStringLiteral("hub@2x.png"))) &&
                    Save(DrawTrayIcon(clock, 32), pictures.filePath(QStringLiteral("trayicon.png"))) &&
                    Save(DrawTrayIcon(clock, 64), pictures.filePath(QStringLiteral("trayicon64.png"))) &&
                    Write(outline, pictures.filePath(QStringLiteral("Mask2.msk"))) &&
                    Write(outline, appDir.filePath(QStringLiteral("clock.msk")));
    return ok ? 0 : 1;
}
