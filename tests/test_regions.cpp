/*
 * Checks the region built for a box with rounded corners through its bounds, chosen points and its
 * pixel count, which is summed from the region's own rectangles.
 */
#include "platform/Regions.h"

#include <gtest/gtest.h>

namespace {

int area(const QRegion& region)
{
    int total = 0;
    // The rectangles of a QRegion never overlap, so each pixel is counted once.
    for (const QRect& r : region)
        total += r.width() * r.height();
    return total;
}

TEST(RoundRectRegion, CoversTheBoxLessItsRoundedCorners)
{
    // Right and bottom are exclusive: 11 - 1 gives width 10 and 21 - 1 gives height 20, hence 200
    // pixels.
    const QRegion square = platform::RoundRectRegion(1, 1, 11, 21, 0, 0);
    EXPECT_EQ(square.boundingRect(), QRect(1, 1, 10, 20));
    EXPECT_EQ(area(square), 200);

    const QRegion rounded = platform::RoundRectRegion(1, 1, 246, 225, 25, 25);
    EXPECT_EQ(rounded.boundingRect(), QRect(1, 1, 245, 224));
    EXPECT_FALSE(rounded.contains(QPoint(1, 1)));     // corner cut away
    EXPECT_FALSE(rounded.contains(QPoint(0, 100)));   // first column outside
    EXPECT_TRUE(rounded.contains(QPoint(1, 100)));    // edge inside
    EXPECT_TRUE(rounded.contains(QPoint(123, 1)));
    EXPECT_FALSE(rounded.contains(QPoint(245, 224)));
    EXPECT_TRUE(rounded.contains(QPoint(240, 112)));
    const int cut = 245 * 224 - area(rounded);
    // Four corners of a 25 x 25 ellipse cut about (1 - pi/4) * 25 * 25 pixels together.
    EXPECT_NEAR(cut, (1 - 3.14159 / 4) * 625, 40);

    // Left equals right, so the box has no width.
    EXPECT_TRUE(platform::RoundRectRegion(5, 5, 5, 10, 3, 3).isEmpty());
}

} // namespace
