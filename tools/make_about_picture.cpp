// Renders the About box's picture: a view over a ship's bow rail out to a calm sea
// under an evening sky, with film grain and a white vignette edge, like an old print.
// Written as a baseline JPEG, the form the program decodes at run time.
//
//   make_about_picture OUT.jpg

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <jpeglib.h>

namespace {

constexpr int Width = 251;
constexpr int Height = 250;
constexpr int Horizon = 118;       // the sea meets the sky on this row
constexpr int JpegQuality = 90;
constexpr unsigned GrainSeed = 1907; // fixed, so every build makes the same picture
constexpr double GrainStrength = 9.0;

void paintSky(QPainter& p)
{
    QLinearGradient sky(0, 0, 0, Horizon);
    sky.setColorAt(0.0, QColor(38, 62, 112));
    sky.setColorAt(0.6, QColor(120, 146, 180));
    sky.setColorAt(1.0, QColor(238, 206, 160));
    p.fillRect(0, 0, Width, Horizon, sky);

    // The low sun, a glow more than a disc.
    QRadialGradient sun(QPointF(170, Horizon - 14), 60);
    sun.setColorAt(0.0, QColor(255, 240, 200, 255));
    sun.setColorAt(0.12, QColor(255, 226, 170, 230));
    sun.setColorAt(1.0, QColor(255, 210, 150, 0));
    p.fillRect(0, 0, Width, Horizon, sun);

    // A few streaks of cloud.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        const double y = 22 + i * 15;
        QLinearGradient streak(0, y, Width, y);
        streak.setColorAt(0.0, QColor(255, 255, 255, 0));
        streak.setColorAt(0.5, QColor(255, 236, 220, 70 - i * 8));
        streak.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setBrush(streak);
        p.drawEllipse(QRectF(-40 + i * 23, y, 230 - i * 12, 6 + i));
    }
}

void paintSea(QPainter& p)
{
    QLinearGradient sea(0, Horizon, 0, Height);
    sea.setColorAt(0.0, QColor(70, 96, 128));
    sea.setColorAt(1.0, QColor(18, 40, 70));
    p.fillRect(0, Horizon, Width, Height - Horizon, sea);

    // The sun's path on the water: short bright dashes, thinning towards us.
    std::mt19937 rng(GrainSeed + 1);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    for (int row = Horizon + 2; row < Height; row += 3) {
        const double depth = double(row - Horizon) / (Height - Horizon);
        const double halfWidth = 6 + depth * 40;
        for (int k = 0; k < 4; ++k) {
            const double x = 170 + jitter(rng) * halfWidth;
            p.setPen(QPen(QColor(255, 226, 170, int(150 * (1.0 - depth))), 1));
            p.drawLine(QPointF(x, row), QPointF(x + 3 + 6 * depth, row));
        }
    }
}

void paintDeck(QPainter& p)
{
    // The bow rail and deck planking across the foreground, in perspective.
    QPainterPath deck;
    deck.moveTo(0, 196);
    deck.lineTo(Width, 182);
    deck.lineTo(Width, Height);
    deck.lineTo(0, Height);
    deck.closeSubpath();
    QLinearGradient wood(0, 182, 0, Height);
    wood.setColorAt(0.0, QColor(150, 104, 62));
    wood.setColorAt(1.0, QColor(92, 58, 30));
    p.fillPath(deck, wood);

    p.setPen(QPen(QColor(70, 44, 22), 1));
    for (int i = -6; i <= 12; ++i) // seams converge on a point beyond the rail
        p.drawLine(QPointF(125 + i * 4, 189), QPointF(125 + i * 40, Height));

    // The rail: a cap and its stanchions.
    p.setPen(QPen(QColor(60, 38, 20), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 160), QPointF(Width, 150));
    p.setPen(QPen(QColor(60, 38, 20), 3));
    for (int x = 14; x < Width; x += 46)
        p.drawLine(QPointF(x, 160 - x * 10.0 / Width), QPointF(x, 196 - x * 14.0 / Width));
    p.setPen(QPen(QColor(200, 160, 110, 160), 1));
    p.drawLine(QPointF(0, 158), QPointF(Width, 148)); // light on the rail's top
}

void addGrain(QImage& image)
{
    std::mt19937 rng(GrainSeed);
    std::normal_distribution<double> grain(0.0, GrainStrength);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double n = grain(rng); // the same grain in every channel, as in film
            auto add = [n](int c) { return std::clamp(int(std::lround(c + n)), 0, 255); };
            line[x] = qRgb(add(qRed(line[x])), add(qGreen(line[x])), add(qBlue(line[x])));
        }
    }
}

// Fades the picture to white towards its edge: untouched inside an ellipse, pure white
// from a margin before the border outwards.
void addVignette(QImage& image)
{
    const double cx = (image.width() - 1) / 2.0;
    const double cy = (image.height() - 1) / 2.0;
    constexpr double Inner = 0.70; // normalised radius where the fade starts
    constexpr double Outer = 0.97; // and where it is complete
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double dx = (x - cx) / cx, dy = (y - cy) / cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double t = std::clamp((r - Inner) / (Outer - Inner), 0.0, 1.0);
            const double w = t * t * (3 - 2 * t); // smooth step
            auto fade = [w](int c) { return int(std::lround(c + (255 - c) * w)); };
            line[x] = qRgb(fade(qRed(line[x])), fade(qGreen(line[x])), fade(qBlue(line[x])));
        }
    }
}

bool writeJpeg(const QImage& image, const char* path)
{
    std::FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::perror(path);
        return false;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err); // a failure here may end the tool: the build then stops
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, JpegQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* row = const_cast<JSAMPLE*>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.jpg\n", argv[0]);
        return 2;
    }
    QImage image(Width, Height, QImage::Format_RGB32);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paintSky(p);
        paintSea(p);
        paintDeck(p);
    }
    addGrain(image);
    addVignette(image);
    return writeJpeg(image, argv[1]) ? 0 : 1;
}
