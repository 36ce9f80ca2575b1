#pragma once
// Installs itself as the shell and keeps what it was asked to open, starting nothing.
// Restores the desktop's shell when it goes.

#include "platform/Shell.h"

#include <QStringList>
#include <memory>

class RecordingShell {
public:
    struct Opened {
        QString target, parameters;
    };
    RecordingShell()
    {
        auto shell = std::make_unique<Shell>();
        shell_ = shell.get();
        platform::setShell(std::move(shell));
    }
    ~RecordingShell() { platform::setShell(nullptr); }
    RecordingShell(const RecordingShell&) = delete;
    RecordingShell& operator=(const RecordingShell&) = delete;

    const QList<Opened>& opened() const { return shell_->opened; }

private:
    struct Shell final : platform::Shell {
        void open(const QString& target, const QString& parameters) override { opened.append({target, parameters}); }
        QList<Opened> opened;
    };
    Shell* shell_;
};
