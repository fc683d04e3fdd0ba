#include "support/prepared_media.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/files.h"

namespace {

const QString kPlaylist = QStringLiteral("index.mp4.m3u8");

}  // namespace

const QList<PreparedLesson>& prepared_lessons() {
    static const QList<PreparedLesson> lessons = {
        {QStringLiteral("ts-h264-aac"), MediaForm::AudioVideo},
        {QStringLiteral("ts-aes-128"), MediaForm::Aes128},
        {QStringLiteral("fmp4"), MediaForm::Fmp4},
    };
    return lessons;
}

bool write_prepared_lesson(const MediaLesson& lesson, const QString& folder) {
    const QDir served(folder + "/served");
    if (!served.mkpath(".") || !write_file(served.filePath(kPlaylist), lesson.playlist.toUtf8()))
        return false;
    for (auto it = lesson.files.begin(); it != lesson.files.end(); ++it) {
        const QString path = served.filePath(it.key());
        if (!QDir().mkpath(QFileInfo(path).path()) || !write_file(path, it.value())) return false;
    }
    const QJsonObject facts{{"extinf_seconds", lesson.extinf_seconds},
                            {"has_video", lesson.has_video},
                            {"has_audio", lesson.has_audio}};
    return write_file(folder + "/join", lesson.join) &&
           write_file(folder + "/lesson.json", QJsonDocument(facts).toJson());
}

std::optional<MediaLesson> read_prepared_lesson(const QString& folder) {
    const QDir served(folder + "/served");
    MediaLesson lesson;
    lesson.playlist = QString::fromUtf8(read_file(served.filePath(kPlaylist)));
    lesson.join = read_file(folder + "/join");
    const QJsonObject facts = QJsonDocument::fromJson(read_file(folder + "/lesson.json")).object();
    if (lesson.playlist.isEmpty() || lesson.join.isEmpty() || facts.isEmpty()) return std::nullopt;
    lesson.extinf_seconds = facts.value("extinf_seconds").toDouble();
    lesson.has_video = facts.value("has_video").toBool();
    lesson.has_audio = facts.value("has_audio").toBool();
    QDirIterator it(served.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString key = served.relativeFilePath(path);
        if (key != kPlaylist) lesson.files.insert(key, read_file(path));
    }
    return lesson;
}
