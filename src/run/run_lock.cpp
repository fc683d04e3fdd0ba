#include "run/run_lock.h"

#include <QDir>
#include <QFileInfo>

RunLock::RunLock(const QString& download_folder)
    : folder_(download_folder), lock_(folder_.lock_file()) {
    // A run lasts hours: only a dead holder makes the lock stale, never its age.
    lock_.setStaleLockTime(0);
}

namespace {

// The system's reason why no file can be created in folder (read-only, no permission, a drive
// that is not there), found by trying to.
QString cannot_write_reason(const RunFolder& folder) {
    return folder.write_failure().value_or(QStringLiteral("无法创建锁文件"));
}

}  // namespace

bool RunLock::try_lock() {
    failure_.clear();
    if (!QDir().mkpath(folder_.path())) {
        failure_ = cannot_write_reason(folder_);
        return false;
    }
    if (lock_.tryLock(0)) return true;
    // QLockFile takes a lock naming a dead process on this host for stale, but with no stale
    // time it keeps one that names no process at all for good.
    if (lock_.error() == QLockFile::LockFailedError && remove_lock_without_holder() &&
        lock_.tryLock(0)) {
        return true;
    }
    if (lock_.error() != QLockFile::LockFailedError) failure_ = cannot_write_reason(folder_);
    return false;
}

bool RunLock::remove_lock_without_holder() {
    // Only the folder's own lock file, as a run writes it: a plain file.
    const QFileInfo file(folder_.lock_file());
    if (!file.isFile() || file.isSymLink()) return false;
    qint64 pid = 0;
    QString host;
    QString program;
    if (lock_.getLockInfo(&pid, &host, &program)) return false;
    // Empty, cut short or garbage: no run can be shown alive behind it. The removal still fails
    // while a process holds the file open as its lock (a run between creating its lock file and
    // writing it), on Windows as on other systems.
    return lock_.removeStaleLockFile();
}
