// Arbitrary bytes as timeservers.txt: reading never fails on content, every line is free
// of line ends and Ctrl-Z, the lines fit in the bytes before the first Ctrl-Z, and a draw
// of any line gives that line.
#include "TimeServers.h"

#include <QList>
#include <algorithm>
#include <cstring>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype end = bytes.contains('\x1A') ? bytes.indexOf('\x1A') : bytes.size();

    std::size_t offset = 0;
    ServerListReader reader([&](char* into, qsizetype max) {
        const qsizetype n = std::min<qsizetype>(max, qsizetype(size - offset));
        std::memcpy(into, data + offset, size_t(n));
        offset += size_t(n);
        return n;
    });
    QList<QByteArray> lines;
    QByteArray line;
    qsizetype characters = 0;
    while (reader.next(&line)) {
        if (line.contains('\r') || line.contains('\n') || line.contains('\x1A'))
            std::abort();
        characters += line.size();
        lines.append(line);
    }
    if (characters + lines.size() - 1 > end && !(lines.isEmpty()))
        std::abort(); // every line but the last needs at least one byte of line end
    if (CountServerLines(bytes) != lines.size())
        std::abort();

    LineDraw draw;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t r = draw.draw(std::uint32_t(lines.size()));
        if (lines.isEmpty() ? r != 0 : r >= std::uint32_t(lines.size()))
            std::abort();
        if (!lines.isEmpty() && ServerLine(bytes, r) != lines[r])
            std::abort();
    }
    return 0;
}
