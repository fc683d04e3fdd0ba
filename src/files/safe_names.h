#pragma once

#include <QString>
#include <QStringList>

// Names that come from the portal or a playlist pass through these before they name a file or a
// folder, so that nothing is ever written outside the download folder.

// The longest name of one file or folder that common file systems take: in bytes, and on Windows
// in UTF-16 units.
constexpr int kMaxNameBytes = 255;

// Marks a video still being joined; a run that finds one knows it as a killed run's leftover.
// Browsers and other programs write ".part" files into the same folders, so the name is this
// program's own: only what it made is ever removed.
inline const QString kUnfinishedSuffix = QStringLiteral(".kalvora-part");

// The name as it stands when it takes at most max_bytes of the file system's limit; otherwise
// shortened in the middle: its start and its last keep_end characters, joined by "…".
QString fit_name(const QString& name, int max_bytes, int keep_end);

// The text with "/", "\" and NUL removed.
QString strip_separators(const QString& text);

// The name as Windows can create it and keeps it: without the characters it forbids (<>:"/\|?*
// and control characters) and the trailing dots and spaces it would drop, and with "_" before a
// device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, alone or with an extension). On
// Windows every name below passes through it.
QString windows_safe_name(const QString& name);

// The cache file name of a segment: the second "/"-separated piece of its URI, cut at the first
// "?", with separators removed. Empty when the URI gives no usable name (no "/", or a piece that
// is empty, "." or "..").
QString segment_file_name(const QString& uri);

// The cache file names of a lesson's segments, one per URI, in order: segment_file_name's name
// where it is usable and not yet taken within the lesson, otherwise one made of the content id
// and the segment's number, so that the shape of a URI never fails a valid playlist.
QStringList segment_file_names(const QStringList& uris, const QString& content_id);

// The grade folder's name below the download folder; empty (the download folder itself) when the
// grade text is empty, "." or ".." once separators are removed. Fitted to kMaxNameBytes.
QString grade_folder_name(const QString& grade_text);

// The video file's name: the lesson name without separators, and ".mp4"; fitted so that the
// unfinished file's name fits too, keeping the content id at the end (after the last "-"), so
// that two lessons never share a name.
QString video_file_name(const QString& lesson_name);
