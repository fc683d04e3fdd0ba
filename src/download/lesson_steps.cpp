#include "download/lesson_steps.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <QUrl>
#include <vector>

#include "app/console.h"

namespace {

// Large enough that joining is bound by the disk, not by calls; allocated once per join.
constexpr qint64 kJoinBufferSize = 1 << 20;

constexpr int kMaxRetries = 5;

}  // namespace

std::optional<QString> play_url_from_answer(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return std::nullopt;
    const QJsonValue url = document.object().value(QLatin1String("info"))[QLatin1String("playurl")];
    if (!url.isString()) return std::nullopt;
    return url.toString();
}

bool is_web_address(const QString& address) {
    const QUrl url(address);
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

int fetch_with_retries(net::HttpClient& http, const QString& url, const QString& path) {
    int tries = 1;
    net::FetchStatus status = http.fetch_to_file(url, path).status;
    while (status == net::FetchStatus::TimedOut && tries <= kMaxRetries) {
        status = http.fetch_to_file(url, path).status;
        if (status == net::FetchStatus::TimedOut) {
            console_line(QString::asprintf(
                tries == 1 ? "Reloading for %d time" : "Reloading for %d times", tries));
            ++tries;
        }
    }
    if (status == net::FetchStatus::Ok) return tries;
    QFile::remove(path);
    return status == net::FetchStatus::TimedOut ? tries : kSegmentFetchFailed;
}

bool append_text_line(const QString& path, const QString& text) {
#ifdef Q_OS_WIN
    const QByteArray line_end("\r\n");
#else
    const QByteArray line_end("\n");
#endif
    const QByteArray bytes = text.toUtf8() + line_end;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

bool join_files(const QStringList& parts, const QString& target,
                const std::function<void()>& after_each) {
    // QSaveFile writes beside target and renames on commit(); without a commit the temporary
    // file is removed and an earlier video stays whole.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return false;
    std::vector<char> buffer(static_cast<size_t>(kJoinBufferSize));
    for (const QString& part : parts) {
        QFile in(part);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            out.cancelWriting();
            return false;
        }
        for (;;) {
            const qint64 got = in.read(buffer.data(), kJoinBufferSize);
            if (got == 0) break;
            if (got < 0 || out.write(buffer.data(), got) != got) {
                out.cancelWriting();
                return false;
            }
        }
        in.close();
        if (after_each) after_each();
    }
    return out.commit();
}

void remove_files(const QStringList& paths) {
    for (const QString& path : paths) QFile::remove(path);
}
