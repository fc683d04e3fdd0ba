#pragma once

// What a lesson's video file holds.
enum class VideoContainer {
    Mp4,    // the segments' media remuxed into MP4, or joined when they cannot be
    Joined  // the segments' bytes as fetched, joined in playlist order
};
