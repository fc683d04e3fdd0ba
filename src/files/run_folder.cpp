#include "files/run_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTextCodec>

#include "console/console.h"
#include "files/safe_names.h"

namespace {

std::optional<QString> read_utf8(const QByteArray& bytes) {
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) return std::nullopt;
    return text;
}

}  // namespace

QString RunFolder::record_file() const { return path_ + QStringLiteral("/ydown.txt"); }

QString RunFolder::grade_folder(const QString& grade_text) const {
    const QString grade_name = grade_folder_name(grade_text);
    return grade_name.isEmpty() ? path_ : path_ + QLatin1Char('/') + grade_name;
}

QString RunFolder::log_file(const QString& grade_text) const {
    return grade_folder(grade_text) + QStringLiteral("/log.txt");
}

QString RunFolder::video_file(const QString& grade_text, const QString& lesson_name) const {
    return grade_folder(grade_text) + QLatin1Char('/') + video_file_name(lesson_name);
}

QString RunFolder::cache_folder() const { return path_ + QStringLiteral("/cache"); }

QString RunFolder::lesson_cache_template() const {
    return cache_folder() + QStringLiteral("/kalvora-lesson-XXXXXX");
}

QString RunFolder::lock_file() const { return path_ + QStringLiteral("/.kalvora-run.lock"); }

QString RunFolder::probe_template() const {
    return path_ + QStringLiteral("/.kalvora-probe-XXXXXX");
}

QString RunFolder::failure_line(const QString& content_id) {
    return content_id + QStringLiteral("：下载失败");
}

std::optional<bool> RunFolder::is_recorded(const QString& content_id) const {
    QFile record(record_file());
    if (!record.exists()) {
        if (!QDir().mkpath(path_) || !record.open(QIODevice::WriteOnly)) return std::nullopt;
        return false;
    }
    if (!record.open(QIODevice::ReadOnly)) return std::nullopt;
    const std::optional<QString> text = read_utf8(record.readAll());
    if (!text || record.error() != QFileDevice::NoError) return std::nullopt;
    return text->contains(content_id);
}

void RunFolder::remove_leftovers() const {
    // "cache" is a common name: only the lesson folders this program makes are its own.
    const QDir cache(cache_folder());
    const QStringList lessons =
        cache.entryList({QStringLiteral("kalvora-lesson-*")}, QDir::Dirs | QDir::NoSymLinks);
    for (const QString& lesson : lessons) QDir(cache.filePath(lesson)).removeRecursively();
    // Videos lie in the download folder itself (an empty grade text) or one grade folder below.
    const QStringList unfinished{QStringLiteral("*.mp4") + kUnfinishedSuffix};
    QDirIterator top(path_, unfinished, QDir::Files | QDir::Hidden);
    while (top.hasNext()) QFile::remove(top.next());
    for (const QString& grade : QDir(path_).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDirIterator videos(QDir(path_).filePath(grade), unfinished, QDir::Files | QDir::Hidden);
        while (videos.hasNext()) QFile::remove(videos.next());
    }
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

void write_record_line(const QString& path, const QString& text) {
    console_line(QStringLiteral("开始写入下载记录：\n") + text);
    if (!append_text_line(path, text)) console_line(QStringLiteral("写入失败：") + path);
}
