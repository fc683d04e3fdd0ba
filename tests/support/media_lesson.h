#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

// Lessons of real media, made by ffmpeg's HLS muxer from generated test pictures and tones.
enum class MediaForm {
    AudioVideo,     // MPEG-TS segments, H.264 and AAC
    VideoOnly,      // MPEG-TS segments, H.264
    AudioOnly,      // MPEG-TS segments, AAC
    Aes128,         // AudioVideo, each segment encrypted with AES-128
    Fmp4,           // fragmented MP4 segments after an EXT-X-MAP init section
    ByteRanges,     // AudioVideo as byte ranges of one file
    Discontinuity,  // two AudioVideo sources, the second after an EXT-X-DISCONTINUITY
    UnmarkedJump,   // the same without the tag: the timestamps just start over
    JumpBack,       // two sources, untagged, whose timestamps go from 100 s back to 0 s
    WildJumps,      // four sources, untagged, at 0 s, 50,000 s, 3 s and 90,000 s
    Wrap,           // one source whose 33-bit timestamps wrap around midway
    DamagedMiddle,  // AudioVideo whose second segment is MPEG-TS packets of no program
    // Forms that cannot become an MP4:
    NotMedia,       // segments of bytes that are no container
    UnfitCodec,     // MPEG-TS segments of SMPTE 302M audio, which MP4 cannot hold
    StreamsChange,  // AudioVideo, then a VideoOnly source after an EXT-X-DISCONTINUITY
    // Fmp4 with its init section's video track damaged, the fragments intact:
    Fmp4TrackLost,     // the track's id (tkhd) names none of the fragments' tracks
    Fmp4TrackUnknown,  // the track's media box (mdia) renamed, so its kind is unknown
    Fmp4TrackRemoved,  // the track's box (trak) taken out of the movie box (moov)
};

struct MediaLesson {
    QString playlist;                 // served at <folder>/index.mp4.m3u8
    QMap<QString, QByteArray> files;  // path below the playlist's folder: body served
    QByteArray join;                  // the plain segments joined in playlist order
    double extinf_seconds = 0;        // the sum of the playlist's EXTINF durations
    bool has_video = false;
    bool has_audio = false;
};

// Makes the lesson's media in work (a folder); nothing when ffmpeg failed.
std::optional<MediaLesson> make_media_lesson(MediaForm form, const QString& work);
