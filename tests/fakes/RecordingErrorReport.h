#pragma once
// Installs itself as the standard error report and keeps every text shown.

#include "platform/HandlerGuard.h"

#include <QStringList>

class RecordingErrorReport : public platform::ErrorReport {
public:
    RecordingErrorReport() { platform::setErrorReport(this); }
    ~RecordingErrorReport() override { platform::setErrorReport(nullptr); }
    void show(const QString& text) override { texts << text; }

    QStringList texts;
};
