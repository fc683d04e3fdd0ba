#include "download/hls_playlist.h"

#include <QStringView>
#include <QUrl>

namespace {

// The tag name of a tag line, "EXTINF" for "#EXTINF:10,".
QStringView tag_name(QStringView line) {
    const QStringView body = line.mid(1);
    const int colon = body.indexOf(QLatin1Char(':'));
    return colon < 0 ? body : body.left(colon);
}

}  // namespace

std::optional<MediaPlaylist> parse_media_playlist(const QString& text,
                                                  const QString& playlist_address) {
    // A playlist never holds a NUL (RFC 8216 4.1); one that does is damaged, and reading on
    // around it could silently lose segments.
    if (text.contains(QChar(0))) return std::nullopt;
    QStringView rest(text);
    if (rest.startsWith(QChar(0xFEFF))) rest = rest.mid(1);

    const auto lines = rest.split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.front().trimmed() != QLatin1String("#EXTM3U")) {
        return std::nullopt;
    }

    enum class Next { Nothing, Segment, Variant };
    Next next = Next::Nothing;
    const QUrl base(playlist_address);
    MediaPlaylist playlist;
    for (int i = 1; i < lines.size(); ++i) {
        // trimmed() also drops the carriage return of a CRLF line end.
        const QStringView line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith(QLatin1Char('#'))) {
            if (!line.startsWith(QLatin1String("#EXT"))) continue;  // a comment
            const QStringView name = tag_name(line);
            if (name == QLatin1String("EXTINF")) {
                next = Next::Segment;
            } else if (name == QLatin1String("EXT-X-STREAM-INF")) {
                next = Next::Variant;
            }
            continue;
        }
        if (next == Next::Segment) {
            const QString uri = line.toString();
            const QUrl address = base.resolved(QUrl(uri));
            playlist.segments.append({uri, address.toString(QUrl::FullyEncoded)});
        }
        // A URI line closes its segment or variant; one without a tag before it is not a segment.
        next = Next::Nothing;
    }
    return playlist;
}
