#include "failure/write_failure.h"

#include <QFileDevice>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>

namespace {

// Winerror.h's ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

}  // namespace
#endif

void clear_last_write_error() {
    errno = 0;
#ifdef Q_OS_WIN
    SetLastError(ERROR_SUCCESS);
#endif
}

bool last_write_was_out_of_space() {
    const int error_number = errno;
    if (error_number == ENOSPC) return true;
#ifdef EDQUOT
    if (error_number == EDQUOT) return true;
#endif
#ifdef Q_OS_WIN
    switch (GetLastError()) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kDiskQuotaExceeded:
            return true;
        default:
            break;
    }
#endif
    return false;
}

Failure write_failure(bool out_of_space, const QString& detail) {
    return make_failure(out_of_space ? FailureKind::DiskFull : FailureKind::FolderUnwritable,
                        detail);
}

Failure failed_write(const QFileDevice& file) {
    const int error_number = errno;
    const bool out_of_space = last_write_was_out_of_space();
    return write_failure(out_of_space, error_number != 0
                                           ? QString::fromLocal8Bit(std::strerror(error_number))
                                           : file.errorString());
}
