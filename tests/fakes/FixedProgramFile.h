#pragma once
// The running program's file at a path a test, benchmark or fuzz target chooses, so that
// the program's folder (and the options file in it) is one of its own; and a system
// settings folder of its own, so that nothing of this machine's /etc/brinlow/ is read.
#include "platform/ProgramFile.h"

#include <QString>
#include <utility>

class FixedProgramFile final : public platform::ProgramFile {
public:
    // Without a system folder, one beside the program that does not exist.
    explicit FixedProgramFile(QString path, QString systemFolder = {})
        : path_(std::move(path)),
          systemFolder_(systemFolder.isEmpty() ? path_ + QStringLiteral(".no-system-settings/") : std::move(systemFolder))
    {
    }
    QString path() override { return path_; }
    QString systemSettingsFolder() override { return systemFolder_; }

private:
    QString path_;
    QString systemFolder_;
};
