#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

namespace platform {

static std::string describe(int code, const std::string& file)
{
    return "I/O error " + std::to_string(code) + ": " + std::strerror(code) + " (" + file + ")";
}

InOutError::InOutError(int code, const std::string& file) : PlatformError(describe(code, file)), code_(code) {}

void checkIo(bool ok, const std::string& file)
{
    if (!ok)
        throw InOutError(errno ? errno : EIO, file);
}

} // namespace platform
