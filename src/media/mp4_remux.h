#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class RemuxFeed;

// Copies the media of the runs (each a list of files read as one MPEG-TS or fragmented MP4
// stream) into one progressive MP4 with its index before the media, without re-encoding. Each
// run's timestamps continue where the previous run's end, and so do those after a jump back
// within a run. The file grows at target + kUnfinishedSuffix and is put in place (put_in_place)
// only when whole. Empty when written; otherwise why not, with the unfinished file removed and
// target left as it was. keep_going is asked between packets and before the rename; false
// abandons the remux. notes (if given) gets what a good MP4 still lacks: segments that gave it no
// media (damaged), each a gap in the video.
QString remux_to_mp4(const QList<QStringList>& runs, const QString& target,
                     const std::function<bool()>& keep_going, QStringList* notes = nullptr);

// The same remux, made while the runs' files arrive as the feed tells, on the caller's thread,
// which it blocks meanwhile: the video is whole soon after the last file. Its index is not moved
// before the media once they are written: room for it is kept there, reckoned from seconds (the
// media's length, as the playlist says) and the first section's frame and sample rates. When
// that room falls short, outgrown (if given) turns true; the segments are then still there for
// remux_to_mp4. The video goes in place once the feed says so; an abandoned feed stops the remux.
QString remux_to_mp4_as_it_arrives(const QList<QStringList>& runs, const QString& target,
                                   double seconds, RemuxFeed& feed,
                                   const std::function<bool()>& keep_going,
                                   QStringList* notes = nullptr, bool* outgrown = nullptr);
