#pragma once
// The system's own words for an error number (errno), in the locale's encoding, for the
// texts of the errors the platform layer reports.

#include <QString>

namespace platform {

QString systemError(int code);

} // namespace platform
