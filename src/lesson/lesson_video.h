#pragma once

#include <QString>
#include <functional>

#include "failure/failure.h"
#include "lesson/media_plan.h"
#include "media/video_container.h"

class RemuxFeed;

// Writes the lesson's video at target from its fetched files, through target +
// kUnfinishedSuffix as join_files does. When the MP4 cannot be made from the segments, they
// are joined instead and one line on standard error, naming the lesson, says why. False when
// no video was written or keep_going turned false; why (if given) then says why the join failed.
bool write_lesson_video(const MediaFiles& files, const QString& target, VideoContainer container,
                        const QString& lesson_name, const std::function<bool()>& keep_going,
                        Failure* why = nullptr);

// How the MP4 made while the segments arrive ended.
enum class GrownVideo {
    Placed,   // the video is in place
    Stopped,  // keep_going turned false or the feed was abandoned: nothing was written
    Failed    // no video was written: write_lesson_video makes it from the segments
};

// Writes the lesson's MP4 at target while its segments arrive (as the feed tells), as
// write_lesson_video would, on the caller's thread, which it blocks meanwhile. When the room kept
// for the MP4's index falls short, one line on standard error, naming the lesson, says so.
GrownVideo grow_lesson_video(const MediaFiles& files, const QString& target,
                             const QString& lesson_name, RemuxFeed& feed,
                             const std::function<bool()>& keep_going);
