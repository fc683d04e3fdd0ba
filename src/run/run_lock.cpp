#include "run/run_lock.h"

#include <QDir>
#include <QTemporaryFile>

RunLock::RunLock(const QString& download_folder)
    : folder_(download_folder), lock_(folder_.lock_file()) {
    // A run lasts hours: only a dead holder makes the lock stale, never its age.
    lock_.setStaleLockTime(0);
}

namespace {

// The system's reason why no file can be created in folder (read-only, no permission, a drive
// that is not there), found by trying to.
QString cannot_write_reason(const RunFolder& folder) {
    QTemporaryFile probe(folder.probe_template());
    if (probe.open()) return QStringLiteral("无法创建锁文件");
    return probe.errorString();
}

}  // namespace

bool RunLock::try_lock() {
    failure_.clear();
    if (QDir().mkpath(folder_.path()) && lock_.tryLock(0)) return true;
    if (lock_.error() != QLockFile::LockFailedError) failure_ = cannot_write_reason(folder_);
    return false;
}
