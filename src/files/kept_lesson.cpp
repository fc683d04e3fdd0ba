#include "files/kept_lesson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "files/run_folder.h"

namespace {

const QString kHeader = QStringLiteral("kalvora kept lesson ");

}  // namespace

const QString KeptLesson::kListName = QStringLiteral("kalvora-kept.txt");

bool KeptLesson::open(const QString& folder, const QString& content_id, QString* why) {
    list_ = QDir(folder).filePath(kListName);
    arrived_.clear();
    QFile list(list_);
    if (!list.exists()) return append_text_line(list_, kHeader + content_id, why);
    if (!list.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> lines = list.readAll().split('\n');
    if (lines.isEmpty() || QString::fromUtf8(lines.first()).trimmed() != kHeader + content_id) {
        return false;
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).trimmed().split('\t');
        if (fields.size() != 2) continue;
        bool number = false;
        const qint64 size = fields.at(1).toLongLong(&number);
        if (number) arrived_.insert(QString::fromUtf8(fields.at(0)), size);
    }
    return true;
}

bool KeptLesson::has(const QString& file) const {
    const QFileInfo info(file);
    const auto it = arrived_.constFind(info.fileName());
    return it != arrived_.cend() && info.isFile() && info.size() == it.value();
}

void KeptLesson::note_arrived(const QString& file) {
    const QFileInfo info(file);
    if (!info.isFile()) return;
    if (append_text_line(list_,
                         info.fileName() + QLatin1Char('\t') + QString::number(info.size()))) {
        arrived_.insert(info.fileName(), info.size());
    }
}

std::optional<QString> KeptLesson::content_id_of(const QString& folder) {
    QFile list(QDir(folder).filePath(kListName));
    if (!list.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString first = QString::fromUtf8(list.readLine()).trimmed();
    if (!first.startsWith(kHeader)) return std::nullopt;
    return first.mid(kHeader.size());
}
