// One paint of the clock window's face, as the one-second tick causes it, with the
// markers switched on so that every part of the paint runs.
#include "AnalogueClock.h"
#include "platform/DateTime.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <benchmark/benchmark.h>

namespace {

void SetUpFace(TAnalogueClock& face)
{
    face.resize(174, 146);
    face.SetBevel(TAnalogueBevel::abRaised);
    face.MinuteHand()->Thickness = 3;
    face.MinuteHand()->Colour = clBlack;
    face.SecHand()->Colour = clRed;
    face.HourHand()->Colour = clBlack;
    face.HourHand()->Thickness = 5;
    face.HourMarkers()->Size = 1;
    face.HourMarkers()->PenWidth = 1;
    face.SecHand()->BackLength = 15;
}

void BM_PaintFace(benchmark::State& state)
{
    TAnalogueClock face;
    SetUpFace(face);
    face.SetTime(platform::EncodeTime(10, 10, 37, 0));
    QImage image(face.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    for (auto _ : state) {
        QPainter canvas(&image);
        face.Paint(canvas);
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_PaintFace);

// A new time before every paint, so the hands sweep through every angle of a day.
void BM_PaintFaceEachSecond(benchmark::State& state)
{
    TAnalogueClock face;
    SetUpFace(face);
    QImage image(face.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    int second = 0;
    for (auto _ : state) {
        face.SetTime(second / platform::SecsPerDay);
        second = (second + 61) % 86400;
        QPainter canvas(&image);
        face.Paint(canvas);
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_PaintFaceEachSecond);

// What the clock window paints of the face each second: only the area the hands covered
// and now cover, the canvas clipped to it.
void BM_PaintFacePartial(benchmark::State& state)
{
    TAnalogueClock face;
    SetUpFace(face);
    QImage image(face.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    int second = 10 * 3600;
    for (auto _ : state) {
        QRegion area = face.HandsArea();
        face.SetTime(second / platform::SecsPerDay);
        second = (second + 1) % 86400;
        area += face.HandsArea();
        QPainter canvas(&image);
        canvas.setClipRegion(area);
        face.Paint(canvas, area);
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_PaintFacePartial);

} // namespace
