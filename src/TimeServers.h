#pragma once
// timeservers.txt: the hand-edited list of time servers, one host name or IP address per
// line, and the draw that picks one of its lines.
//
// A line ends at CR, at CR LF, or at LF alone, so a list saved by an editor of any
// system reads as its lines. Ctrl-Z ends the file; empty lines count as lines; the last
// line needs no line end, and a line end at the very end starts no further line. Lines
// have no length limit and are passed on unchanged.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// Reads the lines of a list one after another from a source of bytes.
class ServerListReader {
public:
    // Fills up to `max` bytes and returns how many; 0 at the end. Throws when it fails.
    using Source = std::function<qsizetype(char* into, qsizetype max)>;

    explicit ServerListReader(Source source);

    // The next line into *line (nullptr skips it); false at the end of the list.
    bool next(QByteArray* line);
    // Forgets what was read ahead, for a source that has gone back to its start.
    void restart();

private:
    int peek(); // the next byte, or -1 at the end of the list

    Source source_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool ended_ = false;
};

// Reads the lines of the file, which must exist, through ServerListReader.
// Throws platform::InOutError when it cannot be opened or read.
class ServerListFile {
public:
    explicit ServerListFile(const QString& fileName);
    ~ServerListFile();
    ServerListFile(const ServerListFile&) = delete;
    ServerListFile& operator=(const ServerListFile&) = delete;

    bool next(QByteArray* line) { return reader_.next(line); }
    // Back to the first line.
    void rewind();

private:
    std::string name_;
    int fd_;
    ServerListReader reader_;
};

// The list's lines, for callers that hold its bytes already.
qsizetype CountServerLines(const QByteArray& bytes);
QByteArray ServerLine(const QByteArray& bytes, qsizetype index); // empty past the end

// The pseudo-random draw of a line. Its state starts at 0 and is never seeded, so every
// run of the program draws the same sequence, and the first draw is always line 1.
class LineDraw {
public:
    // Steps the state and returns a line index below n (0 when n is 0).
    std::uint32_t draw(std::uint32_t n);
    std::uint32_t state() const { return state_; }

private:
    std::uint32_t state_ = 0;
};

// The one generator of the run, used by nothing but the choice of a time server.
LineDraw& ServerDraw();

// The list in force, the first of these that exists:
//  - UserSettingsFolder() + "timeservers.txt", a user's own list, which needs no write
//    access to the program's folder;
//  - AppFolder() + "timeservers.txt", the list beside the program, as in a build's folder
//    or an installation into ~/.local;
//  - SystemSettingsFolder() + "timeservers.txt", the administrator's list, where the
//    package puts it (/etc/brinlow/) so that an edit survives the package's upgrades.
// With none of them, the name beside the program (which does not exist: no list).
QString TimeServersFileName();
