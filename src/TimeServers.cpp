/*
 * Splits bytes into lines whatever line end they use, and draws a line index from a small
 * generator. The reader pulls its bytes through a callback, so one splitter serves both an open
 * file and an array in memory. Choosing a line from a file takes two passes: count, draw below the
 * count, rewind, then read up to the index. The rewind is essential, because a reader that has
 * reached its end stays there until restarted.
 */
#include "TimeServers.h"

#include "common_unit.h"
#include "platform/Errors.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char EndOfFile = '\x1A'; // Ctrl-Z
constexpr qsizetype ChunkSize = 4096; // lists are small; longer lines take several chunks

ServerListReader::Source MemorySource(const QByteArray& bytes)
{
    return [bytes, at = qsizetype(0)](char* into, qsizetype max) mutable {
        const qsizetype n = std::min(max, bytes.size() - at);
        std::memcpy(into, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    };
}

} // namespace

ServerListReader::ServerListReader(Source source) : source_(std::move(source)) {}

void ServerListReader::restart()
{
    buffer_.clear();
    pos_ = 0;
    ended_ = false;
}

int ServerListReader::peek()
{
    if (ended_)
        return -1;
    if (pos_ >= buffer_.size()) {
        buffer_.resize(ChunkSize);
        const qsizetype n = source_(buffer_.data(), ChunkSize);
        buffer_.resize(n);
        pos_ = 0;
        if (n == 0) {
            ended_ = true;
            return -1;
        }
    }
    const char c = buffer_[pos_];
    // The position stays on Ctrl-Z and the flag is set, so bytes after it are never delivered.
    if (c == EndOfFile) {
        ended_ = true;
        return -1;
    }
    return static_cast<unsigned char>(c);
}

bool ServerListReader::next(QByteArray* line)
{
    if (line)
        line->clear();
    // Tells the end of the list from an empty line: a lone LF yields one empty line, then false.
    if (peek() < 0)
        return false;
    for (;;) {
        if (peek() < 0)
            return true; // the last line needs no line end
        // The rest of the line within this chunk goes in one piece.
        qsizetype end = pos_;
        while (end < buffer_.size() && buffer_[end] != CarriageReturn && buffer_[end] != LineFeed
               && buffer_[end] != EndOfFile)
            ++end;
        if (line)
            line->append(buffer_.constData() + pos_, end - pos_);
        pos_ = end;
        const int c = peek();
        if (c == CarriageReturn) {
            ++pos_;
            // This peek may load the next chunk and reset the position to 0, so a CR LF split
            // across two chunks still counts as one line end.
            if (peek() == LineFeed)
                ++pos_;
            return true;
        }
        if (c == LineFeed) {
            ++pos_;
            return true;
        }
    }
}

ServerListFile::ServerListFile(const QString& fileName)
    : name_(QFile::encodeName(fileName).toStdString()),
      fd_(::open(name_.c_str(), O_RDONLY | O_CLOEXEC)),
      reader_([this](char* into, qsizetype max) {
          for (;;) {
              const ssize_t n = ::read(fd_, into, size_t(max));
              if (n < 0 && errno == EINTR)
                  continue;
              platform::checkIo(n >= 0, name_);
              return qsizetype(n);
          }
      })
{
    platform::checkIo(fd_ >= 0, name_);
}

void ServerListFile::rewind()
{
    // Seeks first: if that throws, the reader still matches the file's position.
    platform::checkIo(::lseek(fd_, 0, SEEK_SET) == 0, name_);
    reader_.restart();
}

ServerListFile::~ServerListFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

qsizetype CountServerLines(const QByteArray& bytes)
{
    ServerListReader reader(MemorySource(bytes));
    qsizetype n = 0;
    while (reader.next(nullptr))
        ++n;
    return n;
}

QByteArray ServerLine(const QByteArray& bytes, qsizetype index)
{
    ServerListReader reader(MemorySource(bytes));
    QByteArray line;
    // Index 2 reads three lines, each replacing the one before; a negative index reads none and
    // gives an empty line.
    for (qsizetype i = 0; i <= index; ++i)
        if (!reader.next(&line))
            return {};
    return line;
}

std::uint32_t LineDraw::draw(std::uint32_t n)
{
    state_ = state_ * 134775813u + 1u; // modulo 2^32 by unsigned wrap-around
    // Scales the state to 0..n-1 by taking the product's high half. With n = 100, the second
    // state, 134775814, gives 13477581400 / 2^32, so index 3.
    return std::uint32_t((std::uint64_t(n) * state_) >> 32);
}

LineDraw& ServerDraw()
{
    static LineDraw generator;
    return generator;
}

QString TimeServersFileName()
{
    const QString name = QStringLiteral("timeservers.txt");
    const QString beside = AppFolder() + name;
    for (const QString& list : {UserSettingsFolder() + name, beside, SystemSettingsFolder() + name})
        if (QFile::exists(list))
            return list;
    return beside;
}
