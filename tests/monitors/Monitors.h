#pragma once
// The two monitors of the desktop the tests in this folder run on.
#include <QRect>

namespace Monitors {
constexpr QRect Primary(1024, 100, 1280, 800);
constexpr QRect Left(0, 0, 1024, 768);
} // namespace Monitors
