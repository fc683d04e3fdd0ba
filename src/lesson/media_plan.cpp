#include "lesson/media_plan.h"

#include <QCryptographicHash>
#include <QPair>
#include <QRegularExpression>
#include <QSet>

#include "files/safe_names.h"
#include "hls/aes128_decryptor.h"
#include "net/web_address.h"

namespace {

constexpr int kKeyBytes = 16;

// Decrypts a body as it arrives; a decryptor that could not be made fails the body rather than
// letting ciphertext through.
class DecryptingFilter : public net::BodyFilter {
public:
    explicit DecryptingFilter(std::optional<Aes128Decryptor> decryptor)
        : decryptor_(std::move(decryptor)) {}

    std::optional<QByteArray> update(const char* data, std::size_t size) override {
        return decryptor_ ? decryptor_->update(data, size) : std::nullopt;
    }
    std::optional<QByteArray> finish() override {
        return decryptor_ ? decryptor_->finish() : std::nullopt;
    }

private:
    std::optional<Aes128Decryptor> decryptor_;
};

std::function<std::unique_ptr<net::BodyFilter>()> decryption(const QByteArray& key,
                                                             const QByteArray& iv) {
    return
        [key, iv] { return std::make_unique<DecryptingFilter>(Aes128Decryptor::create(key, iv)); };
}

QString range_text(const std::optional<net::ByteRange>& range) {
    return range ? QStringLiteral("%1@%2").arg(range->length).arg(range->offset) : QString();
}

// The address without its query and fragment.
QString without_query_part(const QString& address) {
    static const QRegularExpression query_start(QStringLiteral("[?#]"));
    const int end = address.indexOf(query_start);
    return end < 0 ? address : address.left(end);
}

}  // namespace

QString media_problem(const MediaPlaylist& playlist) {
    if (playlist.segments.isEmpty()) return QStringLiteral("the playlist has no media segments");
    for (int i = 0; i < playlist.keys.size(); ++i) {
        const EncryptionKey& key = playlist.keys.at(i);
        const QString which = QStringLiteral("key %1: ").arg(i + 1);
        if (!key.error.isEmpty()) return which + key.error;
        if (key.method != QLatin1String("AES-128")) {
            return which + QStringLiteral("encryption method %1 is not supported").arg(key.method);
        }
        if (key.keyformat != QLatin1String("identity")) {
            return which + QStringLiteral("key format %1 is not supported").arg(key.keyformat);
        }
        if (!is_web_address(key.address)) {
            return which + QStringLiteral("not an http or https address: ") + key.address;
        }
    }
    for (int i = 0; i < playlist.init_sections.size(); ++i) {
        const std::optional<int> key = playlist.init_sections.at(i).key;
        if (key && !playlist.keys.at(*key).iv) {
            return QStringLiteral("init section %1: encrypted without an IV").arg(i + 1);
        }
    }
    return QString();
}

QList<FetchJob> key_jobs(const MediaPlaylist& playlist) {
    QList<FetchJob> jobs;
    for (const EncryptionKey& key : playlist.keys) {
        FetchJob job;
        job.address = key.address;
        job.max_bytes = kKeyBytes;
        jobs.append(job);
    }
    return jobs;
}

MediaFiles media_files(const MediaPlaylist& playlist, const QList<QByteArray>& keys,
                       const QString& cache_folder, const QString& content_id, qint64 max_bytes) {
    MediaFiles files;
    QStringList uris;
    for (const MediaSegment& segment : playlist.segments) uris.append(segment.uri);
    const QStringList names = segment_file_names(uris, content_id);
    const QSet<QString> taken(names.cbegin(), names.cend());

    const QString stem = strip_separators(content_id);
    for (int i = 0; i < playlist.init_sections.size(); ++i) {
        const InitSection& section = playlist.init_sections.at(i);
        QString name = QStringLiteral("%1-init-%2.mp4").arg(stem, QString::number(i + 1));
        while (taken.contains(name)) name.prepend(QLatin1Char('_'));
        FetchJob job;
        job.address = section.address;
        job.file = cache_folder + QLatin1Char('/') + name;
        job.range = section.range;
        job.max_bytes = max_bytes;
        job.media = net::MediaCheck::IsoBmff;
        if (section.key)
            job.make_filter = decryption(keys.at(*section.key), *playlist.keys.at(*section.key).iv);
        files.init_sections.append(job);
    }

    QSet<int> joined_sections;
    for (int i = 0; i < playlist.segments.size(); ++i) {
        const MediaSegment& segment = playlist.segments.at(i);
        FetchJob job;
        job.address = segment.address;
        job.file = cache_folder + QLatin1Char('/') + names.at(i);
        job.range = segment.range;
        job.max_bytes = max_bytes;
        // Without an init section a segment is MPEG-TS; with one, fragmented MP4.
        job.media = segment.init_section ? net::MediaCheck::Any : net::MediaCheck::MpegTs;
        if (segment.key) {
            const EncryptionKey& key = playlist.keys.at(*segment.key);
            job.make_filter = decryption(keys.at(*segment.key),
                                         key.iv ? *key.iv : sequence_number_iv(segment.sequence));
        }
        files.segments.append(job);
        files.seconds += segment.duration;
        if (segment.init_section && !joined_sections.contains(*segment.init_section)) {
            joined_sections.insert(*segment.init_section);
            files.join_order.append(files.init_sections.at(*segment.init_section).file);
        }
        files.join_order.append(job.file);

        const bool same_run = i > 0 && !segment.discontinuity &&
                              segment.init_section == playlist.segments.at(i - 1).init_section;
        if (!same_run) {
            files.media_runs.append(QStringList());
            if (segment.init_section) {
                files.media_runs.last().append(files.init_sections.at(*segment.init_section).file);
            }
        }
        files.media_runs.last().append(job.file);
    }
    return files;
}

QString playlist_fingerprint(const MediaPlaylist& playlist) {
    constexpr int kDigits = 12;
    QList<QPair<QString, QString>> fetches;  // address, range
    for (const InitSection& section : playlist.init_sections) {
        fetches.append({section.address, range_text(section.range)});
    }
    for (const MediaSegment& segment : playlist.segments) {
        fetches.append({segment.address, range_text(segment.range)});
    }
    // Signed addresses carry a token in their query that changes from day to day: when the
    // fetches are told apart without their queries, the queries are left out.
    QSet<QPair<QString, QString>> distinct;
    QSet<QPair<QString, QString>> without_query;
    for (const auto& fetch : qAsConst(fetches)) {
        distinct.insert(fetch);
        without_query.insert({without_query_part(fetch.first), fetch.second});
    }
    const bool queries_name_fetches = without_query.size() != distinct.size();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& fetch : qAsConst(fetches)) {
        const QString address =
            queries_name_fetches ? fetch.first : without_query_part(fetch.first);
        hash.addData((address + QLatin1Char('\t') + fetch.second + QLatin1Char('\n')).toUtf8());
    }
    return QString::fromLatin1(hash.result().toHex().left(kDigits));
}
