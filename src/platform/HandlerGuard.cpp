#include "platform/HandlerGuard.h"
#include "platform/ServiceSlot.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace platform {

namespace {

class MessageBoxReport final : public ErrorReport {
public:
    void show(const QString& text) override
    {
        QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
        box.exec();
    }
};

ServiceSlot<ErrorReport, MessageBoxReport> slot;

} // namespace

ErrorReport& errorReport() { return slot.get(); }

void setErrorReport(std::unique_ptr<ErrorReport> replacement) { slot.set(std::move(replacement)); }

void reportError(const QString& text)
{
    // The same words go to the standard error output as well, so the session's log keeps
    // what a box may have shown only for a moment.
    std::fprintf(stderr, "brinlow: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    try {
        errorReport().show(text);
    } catch (...) {
        // A report that fails has nowhere left to go; the event loop must survive it.
    }
}

} // namespace platform
