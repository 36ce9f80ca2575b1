#pragma once
// Installs a desktop whose date and time settings program is the one given (none when
// empty) for its lifetime, then restores the desktop's own.

#include "platform/DateTimeSettings.h"

#include <memory>

class FakeDateTimeSettings {
public:
    explicit FakeDateTimeSettings(platform::SettingsProgram program = {})
    {
        platform::setDateTimeSettings(std::make_unique<Backend>(std::move(program)));
    }
    ~FakeDateTimeSettings() { platform::setDateTimeSettings(nullptr); }
    FakeDateTimeSettings(const FakeDateTimeSettings&) = delete;
    FakeDateTimeSettings& operator=(const FakeDateTimeSettings&) = delete;

private:
    class Backend final : public platform::DateTimeSettings {
    public:
        explicit Backend(platform::SettingsProgram program) : program_(std::move(program)) {}
        platform::SettingsProgram program() override { return program_; }

    private:
        platform::SettingsProgram program_;
    };
};
