#pragma once

#include <QLockFile>
#include <QString>

#include "files/run_folder.h"

// One run at a time in a download folder, whichever process runs it: a lock file in the folder,
// held for the length of the run. A process that died holding it does not keep it, nor does a
// lock file that names no process.
class RunLock {
public:
    explicit RunLock(const QString& download_folder);
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // False while another running process holds the folder, or when the folder cannot be
    // made or written to; failure() then tells the two apart.
    bool try_lock();
    // Why the last try_lock() could not use the folder, in the system's words; empty when it
    // succeeded or another process holds the lock.
    QString failure() const { return failure_; }

    // The folder's leftovers of killed runs (RunFolder::remove_leftovers), which only the holder
    // may remove.
    void remove_leftovers(int keep_days) const { folder_.remove_leftovers(keep_days); }

private:
    // Removes the lock file when it names no holder and no process holds it; true if it did.
    bool remove_lock_without_holder();

    RunFolder folder_;
    QLockFile lock_;
    QString failure_;
};
