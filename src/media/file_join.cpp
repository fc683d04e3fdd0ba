#include "media/file_join.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "failure/write_failure.h"
#include "files/safe_names.h"
#include "media/remux_feed.h"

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

// join_files, and with a feed join_files_as_they_arrive.
bool join_parts(const QStringList& parts, const QString& target, RemuxFeed* feed,
                const std::function<bool()>& keep_going, Failure* why) {
    const auto failed = [why](const Failure& failure) {
        if (why) *why = failure;
        return false;
    };
    // The video grows in a file of its own beside target and replaces it only when whole, so a
    // failed join leaves no partial video and an earlier one intact. Unlike QSaveFile this does
    // not sync to disk: a lesson is cheap to fetch again, and a sync of every video would cost
    // as much as the join itself.
    QFile out(target + kUnfinishedSuffix);
    clear_last_write_error();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        return failed(failed_write(out));
    }

    const auto give_up = [&out, &failed](const Failure& failure) {
        out.close();
        out.remove();
        return failed(failure);
    };
    const Failure stopped = make_failure(FailureKind::Other, QStringLiteral("stopped"));
    std::vector<char> buffer(static_cast<size_t>(kJoinBufferSize));
    for (const QString& part : parts) {
        if (feed && !feed->wait_for(part)) return give_up(stopped);
        QFile in(part);
        const auto unreadable = [&in, &part] {
            return make_failure(FailureKind::CannotMakeVideo,
                                part + QStringLiteral(": ") + in.errorString());
        };
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return give_up(unreadable());
        for (;;) {
            if (keep_going && !keep_going()) return give_up(stopped);
            const qint64 got = in.read(buffer.data(), kJoinBufferSize);
            if (got == 0) break;
            if (got < 0) return give_up(unreadable());
            clear_last_write_error();
            if (out.write(buffer.data(), got) != got) return give_up(failed_write(out));
        }
        in.close();
    }
    clear_last_write_error();
    out.close();
    if (out.error() != QFileDevice::NoError) return give_up(failed_write(out));
    if (feed && !feed->wait_to_place()) return give_up(stopped);
    if (!put_in_place(out.fileName(), target, keep_going)) {
        return failed(keep_going && !keep_going()
                          ? stopped
                          : make_failure(FailureKind::FolderUnwritable,
                                         QStringLiteral("cannot rename it into place")));
    }
    return true;
}

}  // namespace

bool join_files(const QStringList& parts, const QString& target,
                const std::function<bool()>& keep_going, Failure* why) {
    return join_parts(parts, target, nullptr, keep_going, why);
}

bool join_files_as_they_arrive(const QStringList& parts, const QString& target, RemuxFeed& feed,
                               const std::function<bool()>& keep_going, Failure* why) {
    return join_parts(parts, target, &feed, keep_going, why);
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
