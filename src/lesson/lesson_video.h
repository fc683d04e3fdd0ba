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

// How the video made while the segments arrive ended.
enum class GrownVideo {
    Placed,   // the video is in place
    Stopped,  // keep_going turned false or the feed was abandoned: nothing was written
    // No video was written. With why set, the join failed, and so would a second one; otherwise
    // write_lesson_video makes it from the segments.
    Failed
};

// Writes the lesson's video at target while its segments arrive (as the feed tells), as
// write_lesson_video would, on the caller's thread, which it blocks meanwhile: the MP4, or the
// join when the container is Joined or the media cannot be remuxed (one line on standard error,
// naming the lesson, says why). When the room kept for the MP4's index falls short, one line on
// standard error says so, and the video is left to write_lesson_video.
GrownVideo grow_lesson_video(const MediaFiles& files, const QString& target,
                             VideoContainer container, const QString& lesson_name, RemuxFeed& feed,
                             const std::function<bool()>& keep_going, Failure* why);
