#include "support/stdout_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cstdio>

namespace {

// The lines are kept as written: no CR LF translation where a C library would make one.
#ifdef O_BINARY
constexpr int kBinaryMode = O_BINARY;
#else
constexpr int kBinaryMode = 0;
#endif

}  // namespace

StdoutCapture::StdoutCapture(Stream stream)
    : fd_(stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO),
      file_(stream == Stream::Output ? stdout : stderr),
      path_(QDir::temp().filePath(
          QStringLiteral("stdout-%1.txt").arg(QUuid::createUuid().toString(QUuid::Id128)))) {
    std::fflush(file_);
    saved_fd_ = ::dup(fd_);
    const int fd = ::open(QFile::encodeName(path_).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | kBinaryMode, 0600);
    ::dup2(fd, fd_);
    ::close(fd);
}

StdoutCapture::~StdoutCapture() {
    // The test framework reports to standard output too: replay everything to standard error,
    // so that a failure inside a capture is not lost.
    const QByteArray captured = text().toUtf8();
    std::fflush(file_);
    ::dup2(saved_fd_, fd_);
    ::close(saved_fd_);
    std::fwrite(captured.constData(), 1, static_cast<size_t>(captured.size()), stderr);
    QFile::remove(path_);
}

QString StdoutCapture::text() const {
    std::fflush(file_);
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QStringList StdoutCapture::lines() const {
    QStringList lines = text().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}
