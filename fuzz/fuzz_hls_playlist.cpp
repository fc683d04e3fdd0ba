// Feeds arbitrary bytes to the HLS media playlist reader as a playlist body.
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

#include "download/hls_playlist.h"
#include "download/safe_names.h"
#include "fuzz_check.h"
#include "name_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Taken the way the download takes a playlist body: every byte, NULs included.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    static const QString kAddresses[] = {
        QStringLiteral("http://127.0.0.1:8765/hls/907/index.mp4.m3u8"),
        QStringLiteral("https://cdn.example/a/b/c.mp4.m3u8?token=x&y=%20"),
    };
    for (const QString& address : kAddresses) {
        const std::optional<MediaPlaylist> playlist = parse_media_playlist(text, address);
        if (!playlist) continue;
        for (const MediaSegment& segment : playlist->segments) {
            // A segment is a URI line: never blank, never a tag or comment, no stray blanks.
            FUZZ_CHECK(!segment.uri.isEmpty());
            FUZZ_CHECK(!segment.uri.startsWith(QLatin1Char('#')));
            FUZZ_CHECK(segment.uri == segment.uri.trimmed());
            // A fully encoded address is printable ASCII without blanks.
            for (const QChar c : segment.address)
                FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7F);
            check_file_name(segment_file_name(segment.uri), true);
        }
    }
    return 0;
}
