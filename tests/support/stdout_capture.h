#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

// Redirects file descriptor 1 (or 2, to read diagnostics) into a temporary file while alive, so
// console lines can be read.
class StdoutCapture {
public:
    enum class Stream { Output, Errors };
    explicit StdoutCapture(Stream stream = Stream::Output);
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    QString text() const;       // everything written so far, as UTF-8
    QStringList lines() const;  // text() split at line feeds, without the last empty piece

private:
    int fd_;
    std::FILE* file_;
    int saved_fd_ = -1;
    QString path_;
};
