// The test program: window tests run on Qt's offscreen platform, so no display is needed
// (gtest_discover_tests also runs this binary at build time).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Brinlow"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
