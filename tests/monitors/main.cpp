// The window tests that need a desktop of two monitors: Qt's offscreen platform, given
// a configuration of two screens, the primary one to the right of the other and lower
// than it, so that nothing of the primary monitor lies at (0, 0).
#include "Monitors.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    auto screen = [](const char* name, const QRect& at) {
        return QStringLiteral(R"({"name": "%1", "x": %2, "y": %3, "width": %4, "height": %5,
                                  "logicalDpi": 96, "logicalBpi": 96, "dpr": 1})")
            .arg(QLatin1String(name)).arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
    };
    // The platform makes the screen whose name sorts first the primary one.
    file.write(QStringLiteral(R"({"screens": [%1, %2]})")
                   .arg(screen("a-primary", Monitors::Primary), screen("b-left", Monitors::Left))
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
