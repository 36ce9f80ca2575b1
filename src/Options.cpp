#include "Options.h"

#include "common_unit.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Closes a descriptor on every path out of a function.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void writeAll(int fd, const unsigned char* data, size_t size, const std::string& name)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw platform::InOutError(n < 0 ? errno : ENOSPC, name);
        data += n;
        size -= size_t(n);
    }
}

// The record is a file of 240 bytes. Anything else at its place (a named pipe, a device,
// a folder) is never read, which could wait for ever on a pipe, nor replaced.
[[noreturn]] void refuseNotAFile(const std::string& name)
{
    throw platform::InOutError(EINVAL, name, "not a regular file");
}

// A file with no write bit at all counts as read-only even for an account that the
// system would let write it anyway; the user marked it so.
void refuseReadOnly(const std::string& name)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return;
        throw platform::InOutError(errno, name);
    }
    if (!S_ISREG(st.st_mode))
        refuseNotAFile(name);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(name.c_str(), W_OK) != 0)
        throw platform::InOutError(EACCES, name);
}

// A save writes the new record to a hidden file beside the record, named so that no file
// of a user's is taken for one (a "clockopts.fil.backup" is the user's own). The save
// holds an exclusive lock on it from its making until it has been renamed over the
// record, so a clean-up, by this clock or by another one sharing the folder, can tell a
// save in flight from one a killed program left behind.
const QString SavePrefix = QStringLiteral(".clockopts.fil.saving.");
constexpr int SaveNameTries = 10;

// Makes and locks a save's temporary file for the record `name`; its name goes to `temp`.
int makeLockedTemporary(const std::string& name, std::string& temp)
{
    const std::string folder = nativePath(FolderOfPath(QFile::decodeName(name.c_str())));
    for (int attempt = 0; attempt < SaveNameTries; ++attempt) {
        temp = folder + nativePath(SavePrefix) + "XXXXXX";
        Fd fd(::mkstemp(temp.data()));
        platform::checkIo(fd.get() >= 0, name);
        // A clean-up may have found the new file in the moment before it was locked and
        // removed it: then another name is made.
        struct stat st {};
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &st) == 0 && st.st_nlink > 0)
            return fd.release();
    }
    throw platform::InOutError(EAGAIN, name);
}

} // namespace

OptionsRecord DefaultOptions()
{
    OptionsRecord record;
    std::memset(&record, 0, sizeof record);
    // Someone who never chose a sound hears the default one: the record that stands in
    // for a missing file names it, so the first save keeps it. An empty name still means
    // what the user chose with "No Sound".
    SetAlarmSoundFile(record, DefaultAlarmSoundFile());
    return record;
}

QString DefaultAlarmSoundFile() { return AppFolder() + QStringLiteral("BigBellALARM.wav"); }

QString OptionsFileName()
{
    return (AppFolderWritable() ? AppFolder() : UserSettingsFolder()) + QStringLiteral("clockopts.fil");
}

void LoadOptions(OptionsRecord& record)
{
    const std::string name = nativePath(OptionsFileName());
    record = DefaultOptions();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return;
        throw platform::InOutError(errno, name);
    }
    // Without waiting: opening a named pipe for reading waits for a writer.
    Fd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    platform::checkIo(fd.get() >= 0, name);
    struct stat opened {};
    platform::checkIo(::fstat(fd.get(), &opened) == 0, name);
    if (!S_ISREG(opened.st_mode))
        refuseNotAFile(name);

    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    size_t got = 0;
    while (got < sizeof record) {
        const ssize_t n = ::read(fd.get(), bytes + got, sizeof record - got);
        if (n < 0 && errno == EINTR)
            continue;
        platform::checkIo(n >= 0, name);
        if (n == 0)
            break; // a short file: the rest stays as the default record has it
        got += size_t(n);
    }
    platform::checkIo(::close(fd.release()) == 0, name);
}

void SaveOptions(const OptionsRecord& record)
{
    const OptionsRecord copy = record;
    const QString fileName = OptionsFileName();
    const std::string name = nativePath(fileName);
    const QString folderName = FolderOfPath(fileName);
    if (!QFileInfo::exists(folderName)) {
        // The user's settings folder, made on the first save; private, as XDG folders are.
        const std::string folder = nativePath(folderName);
        platform::checkIo(QDir().mkpath(folderName), folder);
        ::chmod(folder.c_str(), 0700);
    }
    refuseReadOnly(name);

    std::string temp;
    // The lock lasts as long as this descriptor, which is closed only after the rename.
    Fd fd(makeLockedTemporary(name, temp));
    try {
        struct stat old {};
        const mode_t mode = ::stat(name.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
        ::fchmod(fd.get(), mode);
        writeAll(fd.get(), reinterpret_cast<const unsigned char*>(&copy), sizeof copy, name);
        platform::checkIo(::fsync(fd.get()) == 0, name);
        platform::checkIo(::rename(temp.c_str(), name.c_str()) == 0, name);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    platform::checkIo(::close(fd.release()) == 0, name);
    // Make the rename itself durable.
    const std::string folder = nativePath(folderName);
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

namespace {

// "clockopts.fil." and six letters or digits: the temporary file of a save (mkstemp's
// names). Matched by hand: a name filter or regular expression would bring up the
// regular-expression engine, a few hundred kilobytes, for this one look at start.
bool IsLeftoverSave(const QString& name)
{
    const QString& prefix = SavePrefix;
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

} // namespace

void RemoveLeftoverSaves()
{
    const QString fileName = OptionsFileName();
    const QDir folder(FolderOfPath(fileName));
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        if (!IsLeftoverSave(name))
            continue;
        const std::string path = nativePath(folder.filePath(name));
        // Only a file no save holds: a running save keeps its file locked until it is
        // renamed over the record. The lock is kept while the file is removed.
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
    }
}

QString AlarmSoundFileOf(const OptionsRecord& record)
{
    const int length = std::min<int>(record.AlarmSoundFile[0], MaxAlarmSoundFileLength);
    return QString::fromLocal8Bit(reinterpret_cast<const char*>(record.AlarmSoundFile + 1), length);
}

void SetAlarmSoundFile(OptionsRecord& record, const QString& path)
{
    QByteArray bytes = path.left(MaxAlarmSoundFileLength).toLocal8Bit();
    // A path with characters beyond one byte each is cut on a character boundary.
    QString cut = path.left(MaxAlarmSoundFileLength);
    while (bytes.size() > MaxAlarmSoundFileLength) {
        cut.chop(1);
        bytes = cut.toLocal8Bit();
    }
    record.AlarmSoundFile[0] = std::uint8_t(bytes.size());
    std::memcpy(record.AlarmSoundFile + 1, bytes.constData(), size_t(bytes.size()));
}
