#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

// The tracks that the movie fragments of a fragmented MP4 segment fill: the track id of each
// track fragment's header (moof/traf/tfhd). The demuxer skips the fragments of a track that
// its init section does not declare, so a track missing there would vanish from the video
// without a word. A file that cannot be read, or whose boxes end early, gives what was found.
QSet<quint32> fragment_track_ids(const QString& file);
