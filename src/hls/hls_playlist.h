#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "net/fetch_types.h"

using net::ByteRange;

// An EXT-X-KEY tag that is in force for a segment or an init section.
struct EncryptionKey {
    QString method;   // as written: "AES-128", "SAMPLE-AES" or any other text
    QString uri;      // as written; empty when the tag gives none
    QString address;  // uri resolved against the playlist's address, fully encoded; its scheme is
                      // kept whatever it is, for the caller to refuse
    std::optional<QByteArray> iv;  // 16 bytes; none: the IV comes from the media sequence number
    QString keyformat;             // "identity" when the tag names none
    QString error;                 // why the tag cannot be used as written; empty when it can
};

// An EXT-X-MAP tag: the media initialization section of the segments after it.
struct InitSection {
    QString uri;
    QString address;
    std::optional<ByteRange> range;  // none: the whole resource
    std::optional<int> key;          // index in MediaPlaylist::keys of the key in force at the
                                     // tag; RFC 8216 gives an encrypted init section no IV of
                                     // its own, so such a key must carry one
};

// A variant stream of a master playlist (EXT-X-STREAM-INF and its URI line).
struct VariantStream {
    QString uri;
    QString address;
    quint64 bandwidth = 0;  // 0 when the tag has no BANDWIDTH that reads as a decimal integer
};

// One media segment of an HLS media playlist.
struct MediaSegment {
    QString uri;           // as written in the playlist
    QString address;       // the URI resolved against the playlist's address, fully encoded
    quint64 sequence = 0;  // its media sequence number
    std::optional<ByteRange> range;   // none: the whole resource
    std::optional<int> key;           // index in MediaPlaylist::keys; none: not encrypted
    std::optional<int> init_section;  // index in MediaPlaylist::init_sections
    bool discontinuity = false;       // an EXT-X-DISCONTINUITY comes before it: its timestamps
                                      // and encoding may start afresh
    double duration = 0;              // seconds, as its EXTINF says; 0 when it says none
};

struct MediaPlaylist {
    QList<MediaSegment> segments;  // in playlist order
    // Only what some segment uses, each distinct entry once, in order of first use. A key or an
    // init section that no segment follows cannot fail a download.
    QList<EncryptionKey> keys;
    QList<InitSection> init_sections;
    QList<VariantStream> variants;  // in playlist order
};

// Reads an HLS playlist (RFC 8216 section 4) as far as the download needs it. A text that does
// not begin with #EXTM3U is no playlist and gives nothing. Variant streams of a master playlist
// are not media segments, so a master playlist gives none; it gives variants instead.
//
// Whatever would decide which bytes a segment is (its range, its init section, its media
// sequence number, from which IVs derive) must read cleanly, or the playlist gives nothing, so
// that a guess never passes for the video: an EXT-X-BYTERANGE that does not read, or that has no
// offset while the previous segment is not a sub-range of the same resource; an EXT-X-MAP without
// a quoted URI or with a BYTERANGE that does not read; an EXT-X-MEDIA-SEQUENCE that does not read,
// comes twice or comes after a segment.
//
// An EXT-X-KEY that does not read still counts as the key in force, with its error set, so the
// lesson fails with that cause. METHOD=NONE ends every key in force. Keys of several KEYFORMATs
// may be in force at once (RFC 8216 lets them give the same key); a segment then takes the
// "identity" one, or else the one declared last.
std::optional<MediaPlaylist> parse_media_playlist(const QString& text,
                                                  const QString& playlist_address);

// The variant with the highest bandwidth, the first of those on a tie; nothing when there is
// none.
std::optional<VariantStream> highest_bandwidth_variant(const QList<VariantStream>& variants);
