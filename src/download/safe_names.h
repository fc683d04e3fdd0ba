#pragma once

#include <QString>
#include <QStringList>

// Names that come from the portal or a playlist pass through these before they name a file or a
// folder, so that nothing is ever written outside the download folder.

// The text with "/", "\" and NUL removed.
QString strip_separators(const QString& text);

// The cache file name of a segment: the second "/"-separated piece of its URI, cut at the first
// "?", with separators removed. Empty when the URI gives no usable name (no "/", or a piece that
// is empty, "." or "..").
QString segment_file_name(const QString& uri);

// The cache file names of a lesson's segments, one per URI, in order: segment_file_name's name
// where it is usable and not yet taken within the lesson, otherwise one made of the content id
// and the segment's number, so that the shape of a URI never fails a valid playlist.
QStringList segment_file_names(const QStringList& uris, const QString& content_id);

// The grade folder's name below the download folder; empty (the download folder itself) when the
// grade text is empty, "." or ".." once separators are removed.
QString grade_folder_name(const QString& grade_text);

// The video file's name: the lesson name without separators, and ".mp4".
QString video_file_name(const QString& lesson_name);
