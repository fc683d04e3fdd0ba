#include "run/space_estimate.h"

QString free_space_text(qint64 bytes) {
    constexpr qint64 kMiB = 1024 * 1024;
    if (bytes < kMiB) return QStringLiteral("%1 KB").arg(bytes / 1024);
    if (bytes < 1024 * kMiB) return QStringLiteral("%1 MB").arg(bytes / kMiB);
    return QStringLiteral("%1 GB").arg(double(bytes) / double(1024 * kMiB), 0, 'f', 1);
}

std::optional<qint64> bytes_still_to_come(qint64 saved_bytes, int saved_lessons, int lessons_left) {
    if (saved_lessons <= 0 || lessons_left <= 0) return std::nullopt;
    return saved_bytes / saved_lessons * lessons_left;
}

QString space_warning(qint64 needed, qint64 free_bytes) {
    return QStringLiteral("预计还需约 %1，保存地址剩余 %2")
        .arg(free_space_text(needed), free_space_text(free_bytes));
}
