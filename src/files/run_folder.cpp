#include "files/run_folder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>

#include "console/console.h"
#include "files/checked_write.h"
#include "files/kept_lesson.h"
#include "files/safe_names.h"
#include "files/tree_removal.h"

namespace {

// Whether the file's last line has no line end: one cut off as it was written.
bool ends_mid_line(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) return false;
    char last = '\n';
    return file.seek(file.size() - 1) && file.getChar(&last) && last != '\n';
}

// Enough of a content id to recognise its lesson's cache folder by eye.
constexpr int kIdInFolderName = 40;
// Enough of the digest of a content id to tell lessons apart whose ids look alike there.
constexpr int kIdDigestDigits = 8;

// Removes what a QSaveFile of name in folder leaves when its writer is killed before the rename:
// regular files of name, a dot and six letters or digits, and nothing else.
void remove_save_file_temporaries(const QString& folder, const QString& name) {
    const QRegularExpression temporary(QStringLiteral("^") + QRegularExpression::escape(name) +
                                       QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const QFileInfoList found =
        QDir(folder).entryInfoList({name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : found) {
        if (!is_link(file) && temporary.match(file.fileName()).hasMatch()) {
            QFile::remove(file.filePath());
        }
    }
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

QString RunFolder::lesson_cache_folder(const QString& content_id, const QString& fingerprint,
                                       int spare) const {
    // The id as far as it makes a plain file name, and a digest of the whole id: ids may differ
    // only past that part or in characters it replaces.
    QString id;
    for (const QChar c : content_id.left(kIdInFolderName)) {
        id += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-')
                  ? c
                  : QLatin1Char('_');
    }
    const QString id_digest = QString::fromLatin1(
        QCryptographicHash::hash(content_id.toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(kIdDigestDigits));
    QString name = QStringLiteral("kalvora-lesson-%1-%2-%3").arg(id, id_digest, fingerprint);
    if (spare > 0) name += QStringLiteral("-%1").arg(spare + 1);
    return cache_folder() + QLatin1Char('/') + name;
}

QString RunFolder::lock_file() const { return path_ + QStringLiteral("/.kalvora-run.lock"); }

QString RunFolder::run_plan_file() const {
    return path_ + QStringLiteral("/kalvora-run-plan.json");
}

QString RunFolder::list_file() const { return path_ + QStringLiteral("/kalvora-list.json"); }

std::optional<QString> RunFolder::write_failure() const {
    QTemporaryFile probe(probe_template());
    if (probe.open()) return std::nullopt;
    return probe.errorString();
}

QString RunFolder::probe_template() const {
    return path_ + QStringLiteral("/.kalvora-probe-XXXXXX");
}

QString RunFolder::failure_line(const QString& content_id) {
    return content_id + QStringLiteral("：下载失败");
}

QStringList RunFolder::failure_fields(const QString& lesson_name, const QDateTime& when,
                                      const QString& phrase) {
    return {lesson_name, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), phrase};
}

std::optional<bool> RunFolder::is_recorded(const QString& content_id) const {
    return any_record_line(
        [&content_id](const QString& line) { return line.contains(content_id); });
}

std::optional<bool> RunFolder::is_recorded_as_a_word(const QString& content_id) const {
    const auto is_word_character = [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_'));
    };
    return any_record_line([&](const QString& line) {
        for (int at = line.indexOf(content_id); at >= 0; at = line.indexOf(content_id, at + 1)) {
            const int after = at + content_id.size();
            if ((at == 0 || !is_word_character(line.at(at - 1))) &&
                (after == line.size() || !is_word_character(line.at(after)))) {
                return true;
            }
        }
        return false;
    });
}

std::optional<bool> RunFolder::any_record_line(
    const std::function<bool(const QString&)>& matches) const {
    QFile record(record_file());
    if (!record.exists()) {
        if (!QDir().mkpath(path_) || !record.open(QIODevice::WriteOnly)) return std::nullopt;
        return false;
    }
    if (!record.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = record.readAll();
    if (record.error() != QFileDevice::NoError) return std::nullopt;
    // Every line this program writes ends in a line end, so a last line without one was cut off
    // as it was written and records nothing. Each line is read on its own, and bytes that are
    // not UTF-8 (a character cut off) spoil no more than their own line.
    const QList<QByteArray> lines = bytes.left(bytes.lastIndexOf('\n') + 1).split('\n');
    return std::any_of(lines.cbegin(), lines.cend(), [&matches](const QByteArray& line) {
        return matches(QString::fromUtf8(line));
    });
}

void RunFolder::remove_leftovers(int keep_days) const {
    remove_save_file_temporaries(path_, QFileInfo(run_plan_file()).fileName());
    remove_save_file_temporaries(path_, QFileInfo(list_file()).fileName());
    // "cache" is a common name: only the lesson folders this program makes are its own, and a
    // link, whatever its name, is somebody else's.
    const QDir cache(cache_folder());
    const QStringList lessons =
        is_link(QFileInfo(cache.path()))
            ? QStringList()
            : cache.entryList({QStringLiteral("kalvora-lesson-*")}, QDir::Dirs | QDir::NoSymLinks);
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-keep_days);
    for (const QString& lesson : lessons) {
        const QString folder = cache.filePath(lesson);
        const std::optional<QString> content_id = KeptLesson::content_id_of(folder);
        const QFileInfo list(QDir(folder).filePath(KeptLesson::kListName));
        // Records that cannot be read say nothing of the lesson: its files stay.
        const bool kept = content_id && !content_id->isEmpty() &&
                          list.lastModified().toUTC() >= oldest &&
                          is_recorded_as_a_word(*content_id) != std::optional<bool>(true);
        if (kept) {
            remove_save_file_temporaries(folder, KeptLesson::kListName);
        } else {
            remove_tree(folder);
        }
    }
    // Videos lie in the download folder itself (an empty grade text) or one grade folder below.
    const QStringList unfinished{QStringLiteral("*.mp4") + kUnfinishedSuffix};
    QDirIterator top(path_, unfinished, QDir::Files | QDir::Hidden);
    while (top.hasNext()) QFile::remove(top.next());
    const QStringList grades =
        QDir(path_).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& grade : grades) {
        QDirIterator videos(QDir(path_).filePath(grade), unfinished, QDir::Files | QDir::Hidden);
        while (videos.hasNext()) QFile::remove(videos.next());
    }
}

bool append_text_line(const QString& path, const QString& text, Failure* why) {
#ifdef Q_OS_WIN
    const QByteArray line_end("\r\n");
#else
    const QByteArray line_end("\n");
#endif
    // A line cut off before keeps its own line, and the new one stays whole.
    const QByteArray bytes =
        (ends_mid_line(path) ? line_end : QByteArray()) + text.toUtf8() + line_end;
    return append_whole(path, bytes, why);
}

QString line_with_fields(const QString& text, const QStringList& fields) {
    QString line = text;
    static const QRegularExpression breaks(QStringLiteral("[\t\r\n]"));
    for (const QString& field : fields) {
        line += QLatin1Char('\t') + QString(field).replace(breaks, QStringLiteral(" "));
    }
    return line;
}

bool write_record_line(const QString& path, const QString& text, Failure* why,
                       const QStringList& more_fields) {
    console_line(QStringLiteral("开始写入下载记录：\n") + text);
    if (append_text_line(path, line_with_fields(text, more_fields), why)) return true;
    console_line(QStringLiteral("写入失败：") + path);
    return false;
}
