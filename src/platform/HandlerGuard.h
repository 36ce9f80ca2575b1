#pragma once
// The standard error report. Qt must never see an exception, so every event handler
// runs through guarded(): an error that escapes the handler is shown in a message box
// with its text, and only that handler is abandoned; the event loop carries on.

#include <QString>
#include <exception>
#include <memory>
#include <utility>

namespace platform {

// Where error reports go. The program shows a message box; tests install a recorder.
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

// Runs f; returns false when it was abandoned by an error (which has then been reported).
template <class F>
bool guarded(F&& f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (const std::exception& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reportError(QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace platform
