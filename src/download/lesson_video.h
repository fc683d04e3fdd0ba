#pragma once

#include <QString>
#include <functional>
#include <string_view>

#include "download/media_plan.h"

// What a lesson's video file holds.
enum class VideoContainer {
    Mp4,    // the segments' media remuxed into MP4, or joined when they cannot be
    Joined  // the segments' bytes as fetched, joined in playlist order
};

// The build's choice, VIDEO_CONTAINER.
constexpr VideoContainer kBuiltVideoContainer =
    std::string_view(VIDEO_CONTAINER) == "joined" ? VideoContainer::Joined : VideoContainer::Mp4;

// Writes the lesson's video at target from its fetched files, through target +
// kUnfinishedSuffix as join_files does. When the MP4 cannot be made from the segments, they
// are joined instead and one line on standard error, naming the lesson, says why. False when
// no video was written or keep_going turned false.
bool write_lesson_video(const MediaFiles& files, const QString& target, VideoContainer container,
                        const QString& lesson_name, const std::function<bool()>& keep_going);
