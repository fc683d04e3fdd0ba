#pragma once

#include <QList>
#include <QString>
#include <optional>

// One media segment of an HLS media playlist.
struct MediaSegment {
    QString uri;      // as written in the playlist
    QString address;  // the URI resolved against the playlist's address, fully encoded
};

struct MediaPlaylist {
    QList<MediaSegment> segments;  // in playlist order
};

// Reads an HLS playlist (RFC 8216 section 4) as far as the download needs it: the media segments,
// in order. A text that does not begin with #EXTM3U is no playlist and gives nothing. Variant
// streams of a master playlist are not media segments, so a master playlist gives none.
std::optional<MediaPlaylist> parse_media_playlist(const QString& text,
                                                  const QString& playlist_address);
