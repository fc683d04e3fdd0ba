#include "download/safe_names.h"

#include <QSet>

namespace {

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
    return is_dot_name(name) ? QString() : name;
}

QString video_file_name(const QString& lesson_name) {
    return strip_separators(lesson_name) + QStringLiteral(".mp4");
}
