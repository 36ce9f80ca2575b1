/*
 * The installed backend appends each request to a list owned by the outer object, and nothing is
 * really opened. Tests read that list through a reference, which also shows later calls.
 */
#pragma once
// Installs itself as the shell for its lifetime and keeps every "open" it was asked for.

#include "platform/Shell.h"

#include <QList>
#include <QString>
#include <memory>

class RecordingShell {
public:
    struct Call {
        QString target;
        QString parameters;
        bool operator==(const Call&) const = default;
    };

    RecordingShell()
    {
        auto backend = std::make_unique<Backend>(calls_);
        platform::setShell(std::move(backend));
    }
    // Runs before calls_ is destroyed, so the shell is replaced while the backend's reference is
    // still good.
    ~RecordingShell() { platform::setShell(nullptr); }
    RecordingShell(const RecordingShell&) = delete;
    RecordingShell& operator=(const RecordingShell&) = delete;

    const QList<Call>& calls() const { return calls_; }

private:
    class Backend final : public platform::Shell {
    public:
        explicit Backend(QList<Call>& calls) : calls_(calls) {}
        void open(const QString& target, const QString& parameters) override { calls_.append({target, parameters}); }

    private:
        QList<Call>& calls_;
    };
    QList<Call> calls_;
};
