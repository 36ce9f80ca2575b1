#pragma once
// Installs itself as the standard error report for its lifetime and keeps every text
// shown; `whileShown`, when set, runs as each report is shown.

#include "platform/HandlerGuard.h"

#include <QStringList>
#include <functional>
#include <memory>

class RecordingErrorReport {
public:
    RecordingErrorReport() { platform::setErrorReport(std::make_unique<Backend>(*this)); }
    ~RecordingErrorReport() { platform::setErrorReport(nullptr); }
    RecordingErrorReport(const RecordingErrorReport&) = delete;
    RecordingErrorReport& operator=(const RecordingErrorReport&) = delete;

    QStringList texts;
    std::function<void()> whileShown;

private:
    class Backend final : public platform::ErrorReport {
    public:
        explicit Backend(RecordingErrorReport& recorder) : recorder_(recorder) {}
        void show(const QString& text) override
        {
            recorder_.texts << text;
            if (recorder_.whileShown)
                recorder_.whileShown();
        }

    private:
        RecordingErrorReport& recorder_;
    };
};
