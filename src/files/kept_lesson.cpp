#include "files/kept_lesson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "files/run_folder.h"

namespace {

const QString kHeader = QStringLiteral("kalvora kept lesson ");
constexpr int kDigestHexDigits = 64;

bool is_digest(const QByteArray& text) {
    if (text.size() != kDigestHexDigits) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

const QString KeptLesson::kListName = QStringLiteral("kalvora-kept.txt");

KeptLesson::Opening KeptLesson::open(const QString& folder, const QString& content_id,
                                     Failure* why) {
    list_ = QDir(folder).filePath(kListName);
    content_id_ = content_id;
    arrived_.clear();
    QFile list(list_);
    if (!list.exists()) {
        return append_text_line(list_, kHeader + content_id, why) ? Opening::Opened
                                                                  : Opening::Unwritable;
    }
    if (!list.open(QIODevice::ReadOnly)) return Opening::OtherLesson;
    const QList<QByteArray> lines = list.readAll().split('\n');
    if (lines.isEmpty() || QString::fromUtf8(lines.first()).trimmed() != kHeader + content_id) {
        return Opening::OtherLesson;
    }
    for (int i = 1; i < lines.size(); ++i) {
        // name, size, digest; a later line of the same name is the file's latest arrival.
        const QList<QByteArray> fields = lines.at(i).trimmed().split('\t');
        if (fields.size() != 3 || !is_digest(fields.at(2))) continue;
        bool number = false;
        const qint64 size = fields.at(1).toLongLong(&number);
        if (number && size >= 0)
            arrived_.insert(QString::fromUtf8(fields.at(0)), {size, fields.at(2)});
    }
    return Opening::Opened;
}

std::optional<KeptLesson::Listed> KeptLesson::listed(const QString& file) const {
    const QFileInfo info(file);
    const auto it = arrived_.constFind(info.fileName());
    if (it == arrived_.cend() || !info.isFile() || info.size() != it->size) return std::nullopt;
    return *it;
}

void KeptLesson::note_arrived(const QString& file, const QByteArray& sha256) {
    const QFileInfo info(file);
    if (!info.isFile() || !is_digest(sha256)) return;
    const QString size = QString::number(info.size());
    if (append_text_line(list_, info.fileName() + QLatin1Char('\t') + size + QLatin1Char('\t') +
                                    QString::fromLatin1(sha256))) {
        arrived_.insert(info.fileName(), {info.size(), sha256});
    }
}

void KeptLesson::forget(const QString& file) { arrived_.remove(QFileInfo(file).fileName()); }

bool KeptLesson::start_over(Failure* why) {
    arrived_.clear();
    QFile list(list_);
    if (list.exists() && !list.remove()) {
        if (why) *why = make_failure(FailureKind::FolderUnwritable, list.errorString());
        return false;
    }
    return append_text_line(list_, kHeader + content_id_, why);
}

std::optional<QString> KeptLesson::content_id_of(const QString& folder) {
    QFile list(QDir(folder).filePath(kListName));
    if (!list.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString first = QString::fromUtf8(list.readLine()).trimmed();
    if (!first.startsWith(kHeader)) return std::nullopt;
    return first.mid(kHeader.size());
}
