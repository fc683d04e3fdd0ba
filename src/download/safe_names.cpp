#include "download/safe_names.h"

#include <QFile>
#include <QSet>
#include <algorithm>

namespace {

// A grade text has no content id; its end is kept all the same, as names differ there too.
constexpr int kGradeEndKept = 16;

// Two names that differ only in case would share one file where names ignore case.
QString name_key(const QString& name) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return name.toCaseFolded();
#else
    return name;
#endif
}

bool is_dot_name(const QString& name) {
    return name == QLatin1String(".") || name == QLatin1String("..");
}

}  // namespace

QString fit_name(const QString& name, int max_bytes, int keep_end) {
    const auto bytes = [](const QString& text) { return QFile::encodeName(text).size(); };
    if (bytes(name) <= max_bytes) return name;
    const QString mark = QStringLiteral("…");
    // The kept end may take at most half the room.
    QString end = name.right(std::clamp(keep_end, 0, static_cast<int>(name.size())));
    while (!end.isEmpty() && bytes(mark + end) > max_bytes / 2) end.remove(0, 1);
    if (!end.isEmpty() && QChar(end.front()).isLowSurrogate()) end.remove(0, 1);
    QString start = name.left(name.size() - end.size());
    while (!start.isEmpty() && bytes(start + mark + end) > max_bytes) start.chop(1);
    if (!start.isEmpty() && QChar(start.back()).isHighSurrogate()) start.chop(1);
    return start + mark + end;
}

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

QStringList segment_file_names(const QStringList& uris, const QString& content_id) {
    QString stem = strip_separators(content_id);
    if (stem.isEmpty() || is_dot_name(stem)) stem = QStringLiteral("segment");
    QSet<QString> taken;
    QStringList names;
    for (int i = 0; i < uris.size(); ++i) {
        QString name = segment_file_name(uris.at(i));
        for (int extra = 1; name.isEmpty() || taken.contains(name_key(name)); ++extra) {
            name = extra == 1 ? QStringLiteral("%1-%2.ts").arg(stem).arg(i + 1)
                              : QStringLiteral("%1-%2-%3.ts").arg(stem).arg(i + 1).arg(extra);
        }
        taken.insert(name_key(name));
        names.append(name);
    }
    return names;
}

QString grade_folder_name(const QString& grade_text) {
    const QString name = strip_separators(grade_text);
    return is_dot_name(name) ? QString() : fit_name(name, kMaxNameBytes, kGradeEndKept);
}

QString video_file_name(const QString& lesson_name) {
    const QString extension = QStringLiteral(".mp4");
    const QString name = strip_separators(lesson_name);
    const int content_id = static_cast<int>(name.size() - name.lastIndexOf(QLatin1Char('-')));
    const int room =
        kMaxNameBytes - static_cast<int>(QFile::encodeName(extension + kUnfinishedSuffix).size());
    return fit_name(name, room, name.contains(QLatin1Char('-')) ? content_id : 0) + extension;
}
