#pragma once
// The running program's file at a path a test, benchmark or fuzz target chooses, so that
// the program's folder (and the options file in it) is one of its own.
#include "platform/ProgramFile.h"

#include <QString>
#include <utility>

class FixedProgramFile final : public platform::ProgramFile {
public:
    explicit FixedProgramFile(QString path) : path_(std::move(path)) {}
    QString path() override { return path_; }

private:
    QString path_;
};
