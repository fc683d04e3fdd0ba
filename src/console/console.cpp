#include "console/console.h"

#include <cstdio>

namespace {

void write_line(std::FILE* stream, const QString& message) {
    const QByteArray bytes = message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

void console_line(const QString& message) { write_line(stdout, message); }

QString retry_line_text(int tries) {
    return QString::asprintf(tries == 1 ? "Reloading for %d time" : "Reloading for %d times",
                             tries);
}

void console_retry_line(int tries) { console_line(retry_line_text(tries)); }

void diagnostic_line(const QString& message) { write_line(stderr, message); }
