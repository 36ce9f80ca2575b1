#include "platform/HandlerGuard.h"
#include "platform/ServiceSlot.h"

#include <QApplication>
#include <QMessageBox>
#include <QSet>

namespace platform {

namespace {

// A box that does not block: the handler that reports goes on at once, and the clock's
// duties run while the box is open. A text whose box is still open is not shown again,
// so an error that repeats does not pile boxes up.
class MessageBoxReport final : public ErrorReport {
public:
    void show(const QString& text) override
    {
        if (open_->contains(text))
            return;
        auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                                    QMessageBox::Ok);
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        open_->insert(text);
        // The set outlives this report (a test may replace it while a box is open).
        QObject::connect(box, &QObject::destroyed, [open = open_, text] { open->remove(text); });
        // A box still open when the program ends goes with it.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, [box] { delete box; });
        box->show();
    }

private:
    std::shared_ptr<QSet<QString>> open_ = std::make_shared<QSet<QString>>();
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
