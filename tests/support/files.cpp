#include "support/files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <filesystem>

#ifdef Q_OS_WIN
const QByteArray kLineEnd("\r\n");
#else
const QByteArray kLineEnd("\n");
#endif

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QStringList all_files_under(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

QStringList files_under(const QString& root) {
    static const QRegularExpression kept(QStringLiteral(
        "(^|/)kalvora-lesson-[^/]+/|(^|/)kalvora-run-plan\\.json$|(^|/)kalvora-list\\.json$"));
    QStringList files = all_files_under(root);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const QString& file) { return kept.match(file).hasMatch(); }),
                files.end());
    return files;
}

namespace {

std::filesystem::path native_path(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace

bool make_link(const QString& target, const QString& link) {
    const std::filesystem::path to = native_path(target);
    const std::filesystem::path name = native_path(link);
    std::error_code error;
    if (QFileInfo(target).isDir()) {
        std::filesystem::create_directory_symlink(to, name, error);
    } else {
        std::filesystem::create_symlink(to, name, error);
    }
    return !error;
}

QByteArray log_without_times(const QByteArray& log) {
    static const QRegularExpression time(
        QStringLiteral("\\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\t"));
    return QString::fromUtf8(log).replace(time, QStringLiteral("\t<time>\t")).toUtf8();
}

QByteArray log_line(const QString& content_id, const QString& lesson_name, const QString& phrase) {
    return (content_id + QStringLiteral("：下载失败\t") + lesson_name +
            QStringLiteral("\t<time>\t") + phrase)
               .toUtf8() +
           kLineEnd;
}

QByteArray log_first_fields(const QByteArray& log) {
    static const QRegularExpression fields(QStringLiteral("\\t[^\\r\\n]*"));
    return QString::fromUtf8(log).remove(fields).toUtf8();
}
