// The test program: window tests run on Qt's offscreen platform, so no display is needed
// (gtest_discover_tests also runs this binary at build time).
#include <QApplication>
#include <gtest/gtest.h>

// The leak checker's suppressions name only other projects' libraries.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" BRINLOW_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // RapidCheck's sequences from one fixed seed, so a failure can be repeated; a caller's
    // own parameters (bench/alarm-sequences: random seeds, many more) win.
    if (!qEnvironmentVariableIsSet("RC_PARAMS"))
        qputenv("RC_PARAMS", BRINLOW_RC_PARAMS);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Brinlow"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
