#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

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
