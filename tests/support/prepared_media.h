#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "support/media_lesson.h"

// Lessons of real media made on Linux for the Windows build's tests, which cannot run ffmpeg
// under Wine: tests/support/media_fixtures writes them into a folder, one folder each, and
// checks the videos the Windows test leaves.
struct PreparedLesson {
    QString name;  // its folder's name, and its video's (<name>.mp4)
    MediaForm form;
};

// The forms whose remux the Windows build is checked on.
const QList<PreparedLesson>& prepared_lessons();

// Writes the lesson into folder: served/ holds what the portal serves below the playlist's
// folder (index.mp4.m3u8 and the files), join the plain segments joined, lesson.json the rest.
bool write_prepared_lesson(const MediaLesson& lesson, const QString& folder);

// The lesson as write_prepared_lesson left it; nothing when a part is missing.
std::optional<MediaLesson> read_prepared_lesson(const QString& folder);
