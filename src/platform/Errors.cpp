/*
 * Turns a failed file operation into an InOutError whose text joins the error number, reason and
 * file name.
 */
#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

namespace platform {

static std::string describe(int code, const std::string& file, const std::string& reason)
{
    return "I/O error " + std::to_string(code) + ": " + reason + " (" + file + ")";
}

InOutError::InOutError(int code, const std::string& file)
    : PlatformError(describe(code, file, std::strerror(code))), code_(code)
{
}

InOutError::InOutError(int code, const std::string& file, const std::string& reason)
    : PlatformError(describe(code, file, reason)), code_(code)
{
}

void checkIo(bool ok, const std::string& file)
{
    // errno is read only here, so call this straight after the operation; if it is 0, EIO is
    // reported.
    if (!ok)
        throw InOutError(errno ? errno : EIO, file);
}

} // namespace platform
