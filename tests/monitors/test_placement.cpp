// Where the clock window opens on a desktop of two monitors whose primary one is not at
// (0, 0): at that monitor's top right; and which stored positions it takes back.
#include "ClockUnit.h"
#include "Monitors.h"
#include "Options.h"
#include "fakes/ProgramFolder.h"
#include "fakes/RecordingErrorReport.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(TwoMonitors, TheDesktopIsAsConfigured)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), Monitors::Primary);
}

class Placement : public ::testing::Test {
protected:
    static std::unique_ptr<TClockForm> open() { return std::make_unique<TClockForm>(); }
    void store(std::int32_t left, std::int32_t top)
    {
        OptionsRecord r = DefaultOptions();
        r.WindowLeft = left;
        r.WindowTop = top;
        folder.write(QStringLiteral("clockopts.fil"), QByteArray(reinterpret_cast<const char*>(&r), sizeof r));
    }

    ProgramFolder folder;
    RecordingErrorReport errors;
};

TEST_F(Placement, WithoutStoredPlaceTheClockOpensAtThePrimaryMonitorsTopRight)
{
    const auto form = open();
    EXPECT_EQ(form->pos(), QPoint(Monitors::Primary.x() + Monitors::Primary.width() - 247, Monitors::Primary.y() + 1));
    EXPECT_TRUE(errors.texts.isEmpty());
}

TEST_F(Placement, AStoredPlaceAnywhereOnTheDesktopIsTakenBack)
{
    // The desktop spans both monitors: x 0 to 2304, y 0 to 900.
    const QPoint start(Monitors::Primary.x() + Monitors::Primary.width() - 247, Monitors::Primary.y() + 1);
    struct Case { std::int32_t left, top; QPoint expected; };
    const Case cases[] = {
        {100, 200, {100, 200}},                // on the left monitor
        {2000, 600, {2000, 600}},              // on the primary one
        {2283, 879, {2283, 879}},              // 21 pixels inside the desktop's far edges
        {2284, 880, start},                    // 20 pixels inside: not taken
        {0, 0, start},                         // a stored 0 is never taken
        {-300, 50, {start.x(), 50}},           // each coordinate on its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.left << ", " << c.top);
        store(c.left, c.top);
        EXPECT_EQ(open()->pos(), c.expected);
    }
}

} // namespace
