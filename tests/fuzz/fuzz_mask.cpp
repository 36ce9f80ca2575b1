// Arbitrary bytes as clock.msk: loading never crashes, never reads or allocates past what
// the file holds, and answers exactly as the file's length word says: false for a file
// too short for it or a negative one, true otherwise, with a region applied only when the
// data is a valid rectangle list.
#include "ShapedImage.h"
#include "ScratchFolder.h"

#include <QApplication>
#include <QFile>
#include <QtEndian>
#include <cstdint>
#include <cstdlib>

static QString maskFile()
{
    static const QString path = scratchFolder("brinlow-fuzz-mask") + QStringLiteral("clock.msk");
    return path;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static int argc = 1;
    static char arg0[] = "fuzz_mask";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;

    {
        QFile f(maskFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QRegion before(1, 1, 5, 5);
    QWidget window;
    window.setMask(before);
    TShapedImage surface(&window);
    const bool loaded = surface.LoadMaskFromFile(maskFile());

    const std::int64_t length = size >= 4 ? qFromLittleEndian<std::int32_t>(data) : -1;
    const bool complete = length >= 0 && std::int64_t(size) - 4 >= length;
    if (loaded != complete)
        std::abort();
    if (!loaded) {
        if (window.mask() != before || surface.Mask()->RegionHandle)
            std::abort();
        return 0;
    }
    if (surface.MaskSize() != length || surface.MaskData().size() != (length ? length : 0))
        std::abort();
    const QByteArray body(reinterpret_cast<const char*>(data) + 4, int(length));
    const auto region = TShapedImage::RegionFromData(body);
    if (length == 0 || !region) {
        if (window.mask() != before)
            std::abort();
    } else if (!region->isEmpty() && window.mask() != *region) {
        std::abort();
    }
    return 0;
}
