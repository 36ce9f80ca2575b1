// The clock's place stored in device pixels: the same spot on the screen at every scale,
// on a desktop of screens of different scales, and back in the logical pixels of a run.
#include "platform/DevicePixels.h"

#include <gtest/gtest.h>

namespace {

using platform::ScaledScreen;

// A 2560 x 1600 screen at scale 2 (1280 x 800 logical) with a 1920 x 1080 one at scale 1
// to its right: Qt keeps the second one's corner at device pixel 2560.
const ScaledScreen Scaled{QRect(0, 0, 1280, 800), 2.0};
const ScaledScreen Plain{QRect(2560, 0, 1920, 1080), 1.0};
const ScaledScreen Single{QRect(0, 0, 1280, 800), 1.0};

TEST(DevicePixels, TheDesktopSpansEveryScreenInDevicePixels)
{
    EXPECT_EQ(platform::deviceGeometry(Scaled), QRect(0, 0, 2560, 1600));
    EXPECT_EQ(platform::deviceDesktop({Scaled, Plain}), QRect(0, 0, 4480, 1600));
    EXPECT_EQ(platform::deviceDesktop({ScaledScreen{QRect(0, 0, 1280, 800), 1.5}}), QRect(0, 0, 1920, 1200));
    EXPECT_TRUE(platform::deviceDesktop({}).isEmpty());
}

TEST(DevicePixels, APlaceMeansTheSameSpotAtEveryScale)
{
    struct Case {
        QPoint logical;
        ScaledScreen screen;
        QPoint device;
    };
    const Case cases[] = {
        {{1033, 15}, Scaled, {2066, 30}},
        {{1033, 15}, Single, {1033, 15}},
        {{3000, 200}, Plain, {3000, 200}},       // on the unscaled screen beside a scaled one
        {{-10, 7}, Scaled, {-20, 14}},           // partly off the screen's left edge
        {{101, 51}, ScaledScreen{QRect(0, 0, 1280, 800), 1.5}, {152, 77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logical.x() << "," << c.logical.y() << " at " << c.screen.scale);
        const QPoint device = platform::toDevicePixels(c.logical, c.screen);
        EXPECT_EQ(device, c.device);
        EXPECT_EQ(platform::toLogicalPixels(device, {c.screen}), c.logical);
    }
}

TEST(DevicePixels, AStoredPlaceIsReadThroughTheScreenItIsOnOrTheNearestOne)
{
    const QList<ScaledScreen> desktop{Scaled, Plain};
    struct Case {
        QPoint device, logical;
    };
    const Case cases[] = {
        {{2066, 30}, {1033, 15}},    // on the scaled screen
        {{2559, 1599}, {1279, 799}}, // its last device pixel
        {{2560, 0}, {2560, 0}},      // the plain screen's corner
        {{4000, 900}, {4000, 900}},
        {{2067, 31}, {1033, 15}},    // between two logical pixels: the one it lies in
        {{-40, 100}, {-20, 50}},     // left of the scaled screen: on its scale
        {{3000, 1500}, {3000, 1500}}, // below the plain screen, nearest to it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.device.x() << "," << c.device.y());
        EXPECT_EQ(platform::toLogicalPixels(c.device, desktop), c.logical);
    }
    EXPECT_EQ(platform::toLogicalPixels({5, 6}, {}), QPoint(5, 6));
}

} // namespace
