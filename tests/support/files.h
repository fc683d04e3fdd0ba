#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How ydown.txt and log.txt end their lines: CR LF on Windows, LF elsewhere.
extern const QByteArray kLineEnd;

// The whole file, or nothing when it cannot be read.
QByteArray read_file(const QString& path);

// A log.txt's content with each line's time (the third field) written as "<time>", so that it
// compares with log_line()s.
QByteArray log_without_times(const QByteArray& log);
// A log.txt's content with each line cut to its first field, the content id and "：下载失败".
QByteArray log_first_fields(const QByteArray& log);
// The log.txt line of a lesson that failed, its time as log_without_times() writes it.
QByteArray log_line(const QString& content_id, const QString& lesson_name, const QString& phrase);

// Replaces the file's content; false when it could not be written whole.
bool write_file(const QString& path, const QByteArray& content);

// Every file below root, hidden ones too, as paths relative to root, sorted: what a download
// wrote and where. Lessons' cache folders (cache/kalvora-lesson-*), a run's plan
// (kalvora-run-plan.json) and the download list (kalvora-list.json) are left out: an unfinished
// lesson or run keeps them to be continued, the window its rows, and only tests of that look at
// them.
QStringList files_under(const QString& root);
// The same with the lessons' cache folders.
QStringList all_files_under(const QString& root);

// Makes link a symbolic link to target (a file or a folder); false where the system makes none
// (Windows without the right to).
bool make_link(const QString& target, const QString& link);
