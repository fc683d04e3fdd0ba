#include "download/safe_names.h"

#include <QStringList>

namespace {

bool is_dot_name(const QString& name) {
    return name == QLatin1String(".") || name == QLatin1String("..");
}

}  // namespace

QString strip_separators(const QString& text) {
    QString out = text;
    out.remove(QLatin1Char('/'));
    out.remove(QLatin1Char('\\'));
    out.remove(QChar(0));
    return out;
}

QString segment_file_name(const QString& uri) {
    const QStringList pieces = uri.split(QLatin1Char('/'));
    if (pieces.size() < 2) return {};
    QString name = pieces.at(1);
    const int query = name.indexOf(QLatin1Char('?'));
    if (query >= 0) name.truncate(query);
    name = strip_separators(name);
    if (name.isEmpty() || is_dot_name(name)) return {};
    return name;
}

QString grade_folder_name(const QString& grade_text) {
    const QString name = strip_separators(grade_text);
    return is_dot_name(name) ? QString() : name;
}

QString video_file_name(const QString& lesson_name) {
    return strip_separators(lesson_name) + QStringLiteral(".mp4");
}
