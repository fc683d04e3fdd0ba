#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "support/media_lesson.h"

// The ffmpeg and ffprobe programs, run as child processes to make media fixtures and to look
// into the videos a download wrote.

// Runs ffmpeg with the arguments (quiet, overwriting); false when it failed.
bool run_ffmpeg(const QStringList& arguments);

// The MD5 of the decoded frames of one kind of the file's streams ("v" or "a"), every frame
// kept as decoded; empty when the file has no such stream or cannot be decoded.
QByteArray decoded_md5(const QString& path, const QString& kind);

struct ProbedFormat {
    QString name;  // ffprobe's format_name
    double duration = 0;
};
std::optional<ProbedFormat> probe_format(const QString& path);

// The types of the file's top-level ISO BMFF boxes, in order ("ftyp", "moov", ...).
QStringList top_level_boxes(const QString& path);

// What is wrong with video as the MP4 of lesson, whose plain segments joined are in join_file:
// no MP4, another length than the playlist's, or decoded picture or sound other than the
// segments'. Empty when nothing is.
QStringList remux_faults(const MediaLesson& lesson, const QString& video, const QString& join_file);
