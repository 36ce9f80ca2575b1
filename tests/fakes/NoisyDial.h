#pragma once
// A picture for beneath the face with no two neighbouring pixels alike, so a part left
// unrepainted, a pixel restored from the wrong place, or one the second hand's not-xor
// touched twice, shows.

#include <QImage>
#include <QSize>

inline QImage NoisyDial(QSize size)
{
    QImage dial(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            dial.setPixel(x, y, qRgb((x * 7 + y * 3) & 0xFF, (x * 5 + y * 11) & 0xFF, (x * y) & 0xFF));
    return dial;
}
