#pragma once
// A temporary program folder: AppFolder() points into it for the fixture's lifetime. The
// user's settings folder ($XDG_CONFIG_HOME/brinlow/) lies in a temporary folder of its own
// for the same time, so no test reads or writes the real one.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    QString path() const;                 // ends in '/'
    QString file(const QString& name) const;
    void write(const QString& name, const QByteArray& bytes) const;
    QByteArray read(const QString& name) const;
    bool exists(const QString& name) const;

    QString userPath() const; // the user's settings folder, ends in '/'; not created
    QString userFile(const QString& name) const;
    QString systemPath() const; // the administrator's settings folder (/etc/brinlow/), ends in '/'
    QString systemFile(const QString& name) const;
    // Takes every write bit off the program folder (on again when the fixture ends).
    void makeReadOnly() const;

private:
    QTemporaryDir dir_;
    QTemporaryDir config_;
    QTemporaryDir system_;
    QByteArray oldConfigHome_;
    bool hadConfigHome_;
};
