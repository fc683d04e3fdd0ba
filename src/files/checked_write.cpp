#include "files/checked_write.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QThread>
#include <cerrno>
#include <cstring>

#include "failure/write_failure.h"

namespace {

// A second, in all, for a reader to let go of the file being replaced.
constexpr int kReplaceAttempts = 10;
constexpr unsigned long kReplaceRetryMs = 100;

bool failed(Failure* why, const Failure& failure) {
    if (why) *why = failure;
    return false;
}

}  // namespace

bool replace_whole(const QString& path, const QByteArray& bytes, Failure* why) {
    for (int attempt = 1;; ++attempt) {
        QSaveFile file(path);
        clear_last_write_error();
        if (!file.open(QIODevice::WriteOnly)) return failed(why, failed_write(file));
        clear_last_write_error();
        // QSaveFile::commit() flushes too, but takes a failed flush for success: the flush is
        // checked here, before anything is renamed into place.
        if (file.write(bytes) != bytes.size() || !file.flush() ||
            file.error() != QFileDevice::NoError) {
            const Failure failure = failed_write(file);
            file.cancelWriting();
            return failed(why, failure);
        }
        clear_last_write_error();
        if (file.commit()) return true;
        // Windows refuses to rename over a file that another reader (an indexer, a virus
        // scanner, another window) holds open for a moment: the whole write is tried again
        // before the folder counts as refusing it.
        const Failure failure = failed_write(file);
        if (attempt == kReplaceAttempts || failure.kind == FailureKind::DiskFull) {
            return failed(why, failure);
        }
        QThread::msleep(kReplaceRetryMs);
    }
}

bool append_whole(const QString& path, const QByteArray& bytes, Failure* why) {
    const QFileInfo info(path);
    // What surely does not fit is not begun: a write cut short leaves a cut line until it is
    // taken back.
    const QStorageInfo disk(info.absolutePath());
    if (disk.isValid() && disk.isReady() && disk.bytesAvailable() >= 0 &&
        disk.bytesAvailable() < bytes.size()) {
        return failed(why, write_failure(true, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    }
    const bool existed = info.exists();
    QFile file(path);
    clear_last_write_error();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        return failed(why, failed_write(file));
    }
    const qint64 start = file.size();
    clear_last_write_error();
    if (file.write(bytes) == bytes.size()) {
        file.close();
        if (file.error() == QFileDevice::NoError) return true;
        return failed(why, failed_write(file));
    }
    const Failure failure = failed_write(file);
    if (existed) {
        file.resize(start);
    } else {
        file.close();
        file.remove();
    }
    return failed(why, failure);
}
