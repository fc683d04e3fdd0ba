#pragma once

#include <QString>
#include <QStringList>

// Redirects file descriptor 1 into a temporary file while alive, so console lines can be read.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    QString text() const;       // everything written so far, as UTF-8
    QStringList lines() const;  // text() split at line feeds, without the last empty piece

private:
    int saved_fd_ = -1;
    QString path_;
};
