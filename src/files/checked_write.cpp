#include "files/checked_write.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <cerrno>
#include <cstring>

namespace {

bool failed(QString* why, const QString& reason) {
    if (why) *why = reason;
    return false;
}

// Why a write to file fell short. QFile says only "Unknown error" for a write a full disk cut
// short; the system's words say why. errno must be cleared before the write.
QString write_failure(const QFileDevice& file) {
    return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
}

}  // namespace

bool replace_whole(const QString& path, const QByteArray& bytes, QString* why) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return failed(why, file.errorString());
    errno = 0;
    // QSaveFile::commit() flushes too, but takes a failed flush for success: the flush is
    // checked here, before anything is renamed into place.
    if (file.write(bytes) != bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        const QString reason = write_failure(file);
        file.cancelWriting();
        return failed(why, reason);
    }
    if (!file.commit()) return failed(why, file.errorString());
    return true;
}

bool append_whole(const QString& path, const QByteArray& bytes, QString* why) {
    const QFileInfo info(path);
    // What surely does not fit is not begun: a write cut short leaves a cut line until it is
    // taken back.
    const QStorageInfo disk(info.absolutePath());
    if (disk.isValid() && disk.isReady() && disk.bytesAvailable() >= 0 &&
        disk.bytesAvailable() < bytes.size()) {
        return failed(why, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    }
    const bool existed = info.exists();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        return failed(why, file.errorString());
    }
    const qint64 start = file.size();
    errno = 0;
    if (file.write(bytes) == bytes.size()) {
        file.close();
        if (file.error() == QFileDevice::NoError) return true;
        return failed(why, file.errorString());
    }
    const QString reason = write_failure(file);
    if (existed) {
        file.resize(start);
    } else {
        file.close();
        file.remove();
    }
    return failed(why, reason);
}
