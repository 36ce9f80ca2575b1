#pragma once
// The error types that the program's units raise. Every event handler runs through
// the handler guard (HandlerGuard.h), which turns an escaped error into the standard
// error report and abandons only that handler.

#include <stdexcept>
#include <string>

namespace platform {

class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checked file input/output failed. Carries the system's error number.
class InOutError : public PlatformError {
public:
    InOutError(int code, const std::string& file);
    // With the reason in words where the system's text for `code` would not say it.
    InOutError(int code, const std::string& file, const std::string& reason);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// The media player could not open or play a sound.
class PlayerError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// The sound file itself cannot be played: missing, unreadable, or no sound.
class UnplayableFile : public PlayerError {
public:
    using PlayerError::PlayerError;
};

// The socket layer could not resolve, open or send.
class SocketError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// Throws InOutError for errno when `ok` is false.
void checkIo(bool ok, const std::string& file);

} // namespace platform
