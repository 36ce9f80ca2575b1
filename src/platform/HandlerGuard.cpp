#include "platform/HandlerGuard.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {
ErrorReport* installed = nullptr;

void showMessageBox(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    box.exec();
}
} // namespace

void setErrorReport(ErrorReport* report) { installed = report; }

void reportError(const QString& text)
{
    try {
        if (installed)
            installed->show(text);
        else
            showMessageBox(text);
    } catch (...) {
        // A report that fails has nowhere left to go; the event loop must survive it.
    }
}

} // namespace platform
