#pragma once
// Window outlines. A rounded rectangle from (left, top) to (right, bottom), right and
// bottom just outside it, with corner ellipses of the given size: the outline of every
// borderless window and dialog of the program.

#include <QRegion>

namespace platform {

QRegion RoundRectRegion(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);

} // namespace platform
