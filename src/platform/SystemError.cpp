/*
 * Copies strerror's text into a QString before a later call can overwrite it.
 */
#include "platform/SystemError.h"

#include <cstring>

namespace platform {

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

} // namespace platform
