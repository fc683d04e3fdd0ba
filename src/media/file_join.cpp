#include "media/file_join.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "files/safe_names.h"

namespace {

// Large enough that joining is bound by the disk, not by calls; allocated once per join.
constexpr qint64 kJoinBufferSize = 1 << 20;

std::function<void(bool)> put_in_place_observer;

std::filesystem::path native_path(const QString& path) {
#ifdef Q_OS_WIN
    // The long form, which lifts the limit of 260 characters a path; it takes only whole paths.
    const QString whole =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString long_form = whole.startsWith(QLatin1String("\\\\"))
                                  ? QStringLiteral("\\\\?\\UNC\\") + whole.mid(2)
                                  : QStringLiteral("\\\\?\\") + whole;
    return std::filesystem::path(long_form.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace

bool join_files(const QStringList& parts, const QString& target,
                const std::function<bool()>& keep_going, QString* why) {
    const auto failed = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    // The video grows in a file of its own beside target and replaces it only when whole, so a
    // failed join leaves no partial video and an earlier one intact. Unlike QSaveFile this does
    // not sync to disk: a lesson is cheap to fetch again, and a sync of every video would cost
    // as much as the join itself.
    QFile out(target + kUnfinishedSuffix);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        return failed(out.errorString());
    }

    const auto give_up = [&out, &failed](const QString& reason) {
        out.close();
        out.remove();
        return failed(reason);
    };
    std::vector<char> buffer(static_cast<size_t>(kJoinBufferSize));
    for (const QString& part : parts) {
        QFile in(part);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            return give_up(part + QStringLiteral(": ") + in.errorString());
        }
        for (;;) {
            if (keep_going && !keep_going()) return give_up(QStringLiteral("stopped"));
            const qint64 got = in.read(buffer.data(), kJoinBufferSize);
            if (got == 0) break;
            if (got < 0) return give_up(part + QStringLiteral(": ") + in.errorString());
            errno = 0;
            if (out.write(buffer.data(), got) != got) {
                // QFile says only "Unknown error" for a full disk; the system's words say why.
                return give_up(errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                          : out.errorString());
            }
        }
        in.close();
    }
    out.close();
    if (out.error() != QFileDevice::NoError) return give_up(out.errorString());
    if (!put_in_place(out.fileName(), target, keep_going)) {
        return failed(keep_going && !keep_going() ? QStringLiteral("stopped")
                                                  : QStringLiteral("cannot rename it into place"));
    }
    return true;
}

bool put_in_place(const QString& unfinished, const QString& target,
                  const std::function<bool()>& keep_going) {
    if (put_in_place_observer) put_in_place_observer(false);
    // The last moment a stop can still keep the earlier video: after the rename it is gone.
    if ((keep_going && !keep_going()) || !rename_over(unfinished, target)) {
        QFile::remove(unfinished);
        return false;
    }
    if (put_in_place_observer) put_in_place_observer(true);
    return true;
}

void set_put_in_place_observer(std::function<void(bool renamed)> observer) {
    put_in_place_observer = std::move(observer);
}

bool rename_over(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(native_path(from), native_path(to), error);
    return !error;
}
