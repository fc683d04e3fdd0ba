#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "fetch/fetch_job.h"
#include "hls/hls_playlist.h"

// What a media playlist takes to become one playable file: its keys, its init sections and its
// segments, fetched in that order, and the order in which the join takes their files.

// Why the playlist cannot give a playable video as this program fetches it, for the lesson's
// failure; empty when it can.
QString media_problem(const MediaPlaylist& playlist);

// One fetch per distinct key, into memory: a key is 16 bytes, never written to disk.
QList<FetchJob> key_jobs(const MediaPlaylist& playlist);

struct MediaFiles {
    QList<FetchJob> init_sections;
    QList<FetchJob> segments;
    // Each init section before the first segment that follows it, once; then the segments.
    QStringList join_order;
    // The same files cut into runs that each read as one continuous stream: a run ends before
    // a discontinuity and where the init section changes, and each starts with its segments'
    // init section, if any.
    QList<QStringList> media_runs;
    double seconds = 0;  // the media's length, as the playlist's durations add up
};

// The fetches of the init sections and segments into cache_folder, each decrypted as it arrives
// when its key says so (keys: the bytes of key_jobs, in order). Segment files keep the names
// segment_file_names gives; init sections take names of their own that no segment has.
// Segments and init sections above max_bytes fail, and so do bodies that are not media: a text
// answer, a segment without an init section that is not MPEG-TS, an init section that does not
// start with an ISO BMFF box.
MediaFiles media_files(const MediaPlaylist& playlist, const QList<QByteArray>& keys,
                       const QString& cache_folder, const QString& content_id, qint64 max_bytes);

// Tells a lesson's playlists apart by what they fetch (segment and init section addresses and
// ranges): twelve hex digits, the same for the same segments. Addresses count without their
// queries where those do not tell the fetches apart, so that signed addresses whose tokens
// change give the same digits.
QString playlist_fingerprint(const MediaPlaylist& playlist);
