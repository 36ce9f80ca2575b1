#pragma once
// The directions the face's hands and markers point at: the cosine and sine of each
// angle, in extended precision. Those of the sixty minute marks and of the hour hand's
// 1440 places are worked out when the program is built (tools/make_face_directions.cpp),
// by the same arithmetic and the same maths library as at run time, so the face draws
// the same pixels while a running clock never loads the library's extended-precision
// trigonometry.

#include <numbers>

// An angle of `step` steps out of `steps` in a full turn. It is worked out in extended
// precision and kept as a double; the cosine and sine of it are taken in extended
// precision again, so which pixel a product near a half lands on follows the same
// arithmetic every time.
inline double FaceAngle(long double step, int steps)
{
    return double(step * 2 * std::numbers::pi_v<long double> / steps);
}

struct FaceDirection {
    long double cos, sin;
};

// [m]: FaceAngle(m + 45, 60), the minute and second hands at minute or second m.
extern const FaceDirection MinuteDirections[60];
// [h * 60 + m]: FaceAngle(h + 9 + m / 60.0L, 12), the hour hand at h:m of the day.
extern const FaceDirection HourDirections[24 * 60];
