#include "files/safe_names.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "files/kept_lesson.h"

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

// What a name takes of the file system's limit: UTF-16 units on Windows, bytes elsewhere.
int name_length(const QString& name) {
#ifdef Q_OS_WIN
    return static_cast<int>(name.size());
#else
    return static_cast<int>(QFile::encodeName(name).size());
#endif
}

// A name taken from outside, as this system can hold it: without separators, and on Windows
// also made safe for its rules.
QString local_name(const QString& text) {
#ifdef Q_OS_WIN
    return windows_safe_name(strip_separators(text));
#else
    return strip_separators(text);
#endif
}

}  // namespace

QString fit_name(const QString& name, int max_bytes, int keep_end) {
    if (name_length(name) <= max_bytes) return name;
    const QString mark = QStringLiteral("…");
    // The kept end may take at most half the room.
    QString end = name.right(std::clamp(keep_end, 0, static_cast<int>(name.size())));
    while (!end.isEmpty() && name_length(mark + end) > max_bytes / 2) end.remove(0, 1);
    if (!end.isEmpty() && QChar(end.front()).isLowSurrogate()) end.remove(0, 1);
    QString start = name.left(name.size() - end.size());
    while (!start.isEmpty() && name_length(start + mark + end) > max_bytes) start.chop(1);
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

QString windows_safe_name(const QString& name) {
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString safe;
    for (const QChar c : name) {
        if (c.unicode() >= 0x20 && !forbidden.contains(c)) safe.append(c);
    }
    while (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' '))) safe.chop(1);
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9]) *(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (device.match(safe).hasMatch()) safe.prepend(QLatin1Char('_'));
    return safe;
}

QString segment_file_name(const QString& uri) {
    const QStringList pieces = uri.split(QLatin1Char('/'));
    if (pieces.size() < 2) return {};
    QString name = pieces.at(1);
    const int query = name.indexOf(QLatin1Char('?'));
    if (query >= 0) name.truncate(query);
    name = local_name(name);
    if (name.isEmpty() || is_dot_name(name)) return {};
    return name;
}

QStringList segment_file_names(const QStringList& uris, const QString& content_id) {
    QString stem = local_name(content_id);
    if (stem.isEmpty() || is_dot_name(stem)) stem = QStringLiteral("segment");
    // The lesson's list of kept files lies beside its segments.
    QSet<QString> taken{name_key(KeptLesson::kListName)};
    QStringList names;
    for (int i = 0; i < uris.size(); ++i) {
        QString name = segment_file_name(uris.at(i));
        for (int extra = 1; name.isEmpty() || taken.contains(name_key(name)); ++extra) {
            const QString number = QString::number(i + 1);
            name = extra == 1
                       ? QStringLiteral("%1-%2.ts").arg(stem, number)
                       : QStringLiteral("%1-%2-%3.ts").arg(stem, number, QString::number(extra));
        }
        taken.insert(name_key(name));
        names.append(name);
    }
    return names;
}

QString grade_folder_name(const QString& grade_text) {
    const QString name = local_name(grade_text);
    return is_dot_name(name) ? QString() : fit_name(name, kMaxNameBytes, kGradeEndKept);
}

QString video_file_name(const QString& lesson_name) {
    const QString extension = QStringLiteral(".mp4");
    const QString name = local_name(lesson_name);
    const int content_id = static_cast<int>(name.size() - name.lastIndexOf(QLatin1Char('-')));
    const int room = kMaxNameBytes - name_length(extension + kUnfinishedSuffix);
    return fit_name(name, room, name.contains(QLatin1Char('-')) ? content_id : 0) + extension;
}
