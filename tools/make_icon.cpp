// Renders the desktop icon: a brass ship's clock, its white dial and black hands at ten
// past ten, on a transparent ground. Drawn in a 256-unit square and scaled, so every
// size is the same picture.
//
//   make_icon SIZE OUT.png

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double Units = 256.0;
constexpr QPointF Centre(128, 136);
constexpr double CaseRadius = 108;
constexpr double DialRadius = 84;

void paintCase(QPainter& p)
{
    // The hanging ring on top, then the case: a brass rim lit from the upper left.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 110, 40), 10));
    p.drawEllipse(QPointF(128, 24), 16, 14);

    QRadialGradient brass(Centre - QPointF(40, 50), CaseRadius * 1.6);
    brass.setColorAt(0.0, QColor(255, 236, 160));
    brass.setColorAt(0.45, QColor(214, 166, 64));
    brass.setColorAt(1.0, QColor(120, 80, 20));
    p.setPen(QPen(QColor(90, 60, 15), 3));
    p.setBrush(brass);
    p.drawEllipse(Centre, CaseRadius, CaseRadius);

    // The bezel's inner edge in shadow.
    p.setPen(QPen(QColor(100, 70, 20), 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(Centre, DialRadius + 5, DialRadius + 5);
}

void paintDial(QPainter& p)
{
    QRadialGradient paper(Centre - QPointF(20, 25), DialRadius * 1.4);
    paper.setColorAt(0.0, QColor(255, 255, 250));
    paper.setColorAt(1.0, QColor(226, 222, 208));
    p.setPen(Qt::NoPen);
    p.setBrush(paper);
    p.drawEllipse(Centre, DialRadius, DialRadius);

    // Twelve hour strokes, the quarters longer.
    for (int hour = 0; hour < 12; ++hour) {
        const double a = hour * std::numbers::pi / 6;
        const double inner = hour % 3 == 0 ? DialRadius - 20 : DialRadius - 12;
        const QPointF dir(std::sin(a), -std::cos(a));
        p.setPen(QPen(QColor(30, 30, 30), hour % 3 == 0 ? 7 : 4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(Centre + dir * inner, Centre + dir * (DialRadius - 4));
    }
}

void paintHand(QPainter& p, double turns, double length, double width, const QColor& colour)
{
    const double a = turns * 2 * std::numbers::pi;
    const QPointF dir(std::sin(a), -std::cos(a));
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(Centre - dir * (length * 0.15), Centre + dir * length);
}

} // namespace

int main(int argc, char** argv)
{
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: %s SIZE OUT.png (SIZE 16 to 1024)\n", argv[0]);
        return 2;
    }
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / Units, size / Units);
        paintCase(p);
        paintDial(p);
        paintHand(p, (10 + 10 / 60.0) / 12, 48, 11, QColor(20, 20, 20)); // hour
        paintHand(p, 10 / 60.0, 72, 7, QColor(20, 20, 20));               // minute
        paintHand(p, 38 / 60.0, 76, 3, QColor(200, 20, 20));              // second
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 20, 20));
        p.drawEllipse(Centre, 8, 8);
    }
    if (!icon.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
