#include "download/run_lock.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryFile>

#include "download/safe_names.h"

RunLock::RunLock(const QString& download_folder)
    : folder_(download_folder), lock_(download_folder + QStringLiteral("/.kalvora-run.lock")) {
    // A run lasts hours: only a dead holder makes the lock stale, never its age.
    lock_.setStaleLockTime(0);
}

namespace {

// The system's reason why no file can be created in folder (read-only, no permission, a drive
// that is not there), found by trying to.
QString cannot_write_reason(const QString& folder) {
    QTemporaryFile probe(folder + QStringLiteral("/.kalvora-probe-XXXXXX"));
    if (probe.open()) return QStringLiteral("无法创建锁文件");
    return probe.errorString();
}

}  // namespace

bool RunLock::try_lock() {
    failure_.clear();
    if (QDir().mkpath(folder_) && lock_.tryLock(0)) return true;
    if (lock_.error() != QLockFile::LockFailedError) failure_ = cannot_write_reason(folder_);
    return false;
}

void RunLock::remove_leftovers() const {
    const QDir cache(folder_ + QStringLiteral("/cache"));
    for (const QString& lesson : cache.entryList({QStringLiteral("lesson-*")}, QDir::Dirs)) {
        QDir(cache.filePath(lesson)).removeRecursively();
    }
    // Videos lie in the download folder itself (an empty grade text) or one grade folder below.
    const QStringList unfinished{QStringLiteral("*.mp4") + kUnfinishedSuffix};
    QDirIterator top(folder_, unfinished, QDir::Files);
    while (top.hasNext()) QFile::remove(top.next());
    for (const QString& grade : QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDirIterator videos(QDir(folder_).filePath(grade), unfinished, QDir::Files);
        while (videos.hasNext()) QFile::remove(videos.next());
    }
}
