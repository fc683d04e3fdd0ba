#pragma once

#include <QString>
#include <functional>

#include "lesson/media_plan.h"
#include "media/video_container.h"

// Writes the lesson's video at target from its fetched files, through target +
// kUnfinishedSuffix as join_files does. When the MP4 cannot be made from the segments, they
// are joined instead and one line on standard error, naming the lesson, says why. False when
// no video was written or keep_going turned false; why (if given) then says why the join failed.
bool write_lesson_video(const MediaFiles& files, const QString& target, VideoContainer container,
                        const QString& lesson_name, const std::function<bool()>& keep_going,
                        QString* why = nullptr);
