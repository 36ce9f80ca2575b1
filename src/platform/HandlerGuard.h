#pragma once
// The standard error report. Qt must never see an exception, so every event handler
// runs through guarded(): an error that escapes the handler is reported with its text,
// and only that handler is abandoned; the event loop carries on. The report never waits
// for the person reading it: the clock's duties go on while it is open.

#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

// Where error reports go. The program shows a box that does not block (one per distinct
// text while it is open); tests install a recorder.
class ErrorReport {
public:
    virtual ~ErrorReport() = default;
    virtual void show(const QString& text) = 0;
};

ErrorReport& errorReport();
// nullptr restores the message box.
void setErrorReport(std::unique_ptr<ErrorReport> replacement);
// errorReport().show(text); a report that fails is dropped.
void reportError(const QString& text);

// Runs f; returns the text of the error that abandoned it, or nothing when it ran through.
template <class F>
std::optional<QString> errorOf(F&& f) noexcept
{
    try {
        std::forward<F>(f)();
        return std::nullopt;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Runs f; returns false when it was abandoned by an error (which has then been reported).
template <class F>
bool guarded(F&& f) noexcept
{
    if (const std::optional<QString> error = errorOf(std::forward<F>(f))) {
        reportError(*error);
        return false;
    }
    return true;
}

} // namespace platform
