// Feeds arbitrary bytes to the HLS media playlist reader as a playlist body.
#include <QString>
#include <QUrl>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "files/safe_names.h"
#include "fuzz_check.h"
#include "hls/hls_playlist.h"
#include "name_checks.h"

namespace {

// A fully encoded address is printable ASCII without blanks.
void check_address(const QString& address) {
    for (const QChar c : address) FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7F);
}

void check_range(const std::optional<ByteRange>& range) {
    if (!range) return;
    FUZZ_CHECK(range->offset >= 0 && range->length > 0);
    FUZZ_CHECK(range->length <= std::numeric_limits<qint64>::max() - range->offset);
}

bool is_index(const std::optional<int>& index, int size) {
    return !index || (*index >= 0 && *index < size);
}

}  // namespace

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
        const int keys = playlist->keys.size();
        const int init_sections = playlist->init_sections.size();
        for (int i = 0; i < playlist->segments.size(); ++i) {
            const MediaSegment& segment = playlist->segments[i];
            // A segment is a URI line: never blank, never a tag or comment, no stray blanks.
            FUZZ_CHECK(!segment.uri.isEmpty());
            FUZZ_CHECK(!segment.uri.startsWith(QLatin1Char('#')));
            FUZZ_CHECK(segment.uri == segment.uri.trimmed());
            check_address(segment.address);
            check_file_name(segment_file_name(segment.uri), true);
            check_range(segment.range);
            FUZZ_CHECK(is_index(segment.key, keys));
            FUZZ_CHECK(is_index(segment.init_section, init_sections));
            if (i > 0) FUZZ_CHECK(segment.sequence == playlist->segments[i - 1].sequence + 1);
        }
        for (const EncryptionKey& key : playlist->keys) {
            check_address(key.address);
            FUZZ_CHECK(!key.iv || key.iv->size() == 16);
            // METHOD=NONE ends keys; it is never one.
            FUZZ_CHECK(key.method != QLatin1String("NONE"));
        }
        for (const InitSection& section : playlist->init_sections) {
            check_address(section.address);
            check_range(section.range);
            FUZZ_CHECK(is_index(section.key, keys));
        }
        quint64 highest = 0;
        for (const VariantStream& variant : playlist->variants) {
            check_address(variant.address);
            highest = std::max(highest, variant.bandwidth);
        }
        const std::optional<VariantStream> best = highest_bandwidth_variant(playlist->variants);
        FUZZ_CHECK(best.has_value() == !playlist->variants.isEmpty());
        FUZZ_CHECK(!best || best->bandwidth == highest);
    }
    return 0;
}
