#include "hls/hls_playlist.h"

#include <QStringView>
#include <QUrl>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "hls/hls_attributes.h"

namespace {

const QString kIdentity = QStringLiteral("identity");

// The tag name of a tag line, "EXTINF" for "#EXTINF:10,".
QStringView tag_name(QStringView line) {
    const QStringView body = line.mid(1);
    const int colon = body.indexOf(QLatin1Char(':'));
    return colon < 0 ? body : body.left(colon);
}

// What follows the colon of a tag line; empty when there is no colon.
QStringView tag_value(QStringView line) {
    const int colon = line.indexOf(QLatin1Char(':'));
    return colon < 0 ? QStringView() : line.mid(colon + 1);
}

// "<n>[@<o>]", the form of EXT-X-BYTERANGE and of EXT-X-MAP's BYTERANGE.
struct RangeText {
    quint64 length = 0;
    std::optional<quint64> offset;
};

std::optional<RangeText> parse_range_text(QStringView text) {
    const int at = text.indexOf(QLatin1Char('@'));
    const std::optional<quint64> length = parse_decimal_integer(at < 0 ? text : text.left(at));
    if (!length) return std::nullopt;
    if (at < 0) return RangeText{*length, std::nullopt};
    const std::optional<quint64> offset = parse_decimal_integer(text.mid(at + 1));
    if (!offset) return std::nullopt;
    return RangeText{*length, *offset};
}

// An empty range cannot be asked for with a Range header, and one past qint64 cannot be
// addressed in a file.
std::optional<ByteRange> make_range(quint64 offset, quint64 length) {
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    if (length == 0 || offset > kMax || length > kMax - offset) return std::nullopt;
    return ByteRange{qint64(offset), qint64(length)};
}

auto identity_of(const EncryptionKey& k) {
    return std::make_tuple(k.method, k.uri, k.address, k.iv, k.keyformat, k.error);
}

auto identity_of(const InitSection& s) {
    return std::make_tuple(s.uri, s.address, s.range.has_value(), s.range ? s.range->offset : 0,
                           s.range ? s.range->length : 0, s.key.value_or(-1));
}

class PlaylistReader {
public:
    explicit PlaylistReader(const QString& playlist_address) : base_(playlist_address) {}

    // False when the line makes the playlist invalid.
    bool read_line(QStringView line);
    MediaPlaylist take() { return std::move(playlist_); }

private:
    enum class Next { Nothing, Segment, Variant };
    struct MapInForce {
        InitSection section;
        std::optional<EncryptionKey> key;
    };

    bool read_tag(QStringView name, QStringView value);
    void read_key(QStringView value);
    bool read_map(QStringView value);
    bool add_segment(const QString& uri);
    std::optional<EncryptionKey> segment_key() const;
    int key_index(const EncryptionKey& key);
    int init_section_index(const InitSection& section);
    QString resolve(const QString& uri) const {
        return base_.resolved(QUrl(uri)).toString(QUrl::FullyEncoded);
    }

    const QUrl base_;
    MediaPlaylist playlist_;
    Next next_ = Next::Nothing;
    std::optional<RangeText> next_range_;
    bool next_discontinuity_ = false;
    double next_duration_ = 0;
    quint64 next_bandwidth_ = 0;
    std::optional<quint64> first_sequence_;
    QList<EncryptionKey> keys_in_force_;  // one per KEYFORMAT, in order of declaration
    std::optional<MapInForce> map_in_force_;
    std::map<decltype(identity_of(EncryptionKey())), int> key_indexes_;
    std::map<decltype(identity_of(InitSection())), int> init_section_indexes_;
};

bool PlaylistReader::read_line(QStringView line) {
    if (line.startsWith(QLatin1Char('#'))) {
        if (!line.startsWith(QLatin1String("#EXT"))) return true;  // a comment
        return read_tag(tag_name(line), tag_value(line));
    }
    const QString uri = line.toString();
    bool valid = true;
    if (next_ == Next::Segment) {
        valid = add_segment(uri);
    } else if (next_ == Next::Variant) {
        playlist_.variants.append({uri, resolve(uri), next_bandwidth_});
    }
    // A URI line closes its segment or variant; one without a tag before it is not a segment.
    next_ = Next::Nothing;
    next_range_.reset();
    return valid;
}

bool PlaylistReader::read_tag(QStringView name, QStringView value) {
    if (name == QLatin1String("EXTINF")) {
        next_ = Next::Segment;
        // Only an estimate of the media's length: a duration that does not read counts as none.
        bool read = false;
        const double seconds = value.toString().section(QLatin1Char(','), 0, 0).toDouble(&read);
        next_duration_ = read && seconds > 0 ? seconds : 0;
    } else if (name == QLatin1String("EXT-X-STREAM-INF")) {
        next_ = Next::Variant;
        const std::optional<HlsAttributeList> attributes = HlsAttributeList::parse(value);
        const HlsAttribute* bandwidth =
            attributes ? attributes->find(QLatin1String("BANDWIDTH")) : nullptr;
        const std::optional<quint64> bits = bandwidth && !bandwidth->quoted
                                                ? parse_decimal_integer(bandwidth->value)
                                                : std::nullopt;
        next_bandwidth_ = bits.value_or(0);
    } else if (name == QLatin1String("EXT-X-DISCONTINUITY")) {
        next_discontinuity_ = true;
    } else if (name == QLatin1String("EXT-X-BYTERANGE")) {
        next_range_ = parse_range_text(value);
        return next_range_.has_value();
    } else if (name == QLatin1String("EXT-X-MEDIA-SEQUENCE")) {
        if (first_sequence_ || !playlist_.segments.isEmpty()) return false;
        first_sequence_ = parse_decimal_integer(value);
        return first_sequence_.has_value();
    } else if (name == QLatin1String("EXT-X-KEY")) {
        read_key(value);
    } else if (name == QLatin1String("EXT-X-MAP")) {
        return read_map(value);
    }
    return true;
}

void PlaylistReader::read_key(QStringView value) {
    EncryptionKey key;
    key.keyformat = kIdentity;
    const auto fail = [&key](const char* cause) {
        if (key.error.isEmpty()) key.error = QString::fromLatin1(cause);
    };
    const std::optional<HlsAttributeList> attributes = HlsAttributeList::parse(value);
    if (!attributes) {
        fail("EXT-X-KEY: the attribute list does not read");
    } else {
        const HlsAttribute* method = attributes->find(QLatin1String("METHOD"));
        if (!method || method->quoted) {
            fail("EXT-X-KEY: no METHOD");
        } else {
            key.method = method->value.toString();
            if (key.method == QLatin1String("NONE")) {
                keys_in_force_.clear();
                return;
            }
        }
        if (const HlsAttribute* keyformat = attributes->find(QLatin1String("KEYFORMAT"))) {
            if (keyformat->quoted) {
                key.keyformat = keyformat->value.toString();
            } else {
                fail("EXT-X-KEY: KEYFORMAT is not a quoted string");
            }
        }
        const HlsAttribute* uri = attributes->find(QLatin1String("URI"));
        if (!uri || !uri->quoted) {
            fail("EXT-X-KEY: no quoted URI");
        } else {
            key.uri = uri->value.toString();
            key.address = resolve(key.uri);
        }
        if (const HlsAttribute* iv = attributes->find(QLatin1String("IV"))) {
            key.iv = iv->quoted ? std::nullopt : parse_hexadecimal_sequence(iv->value, 16);
            if (!key.iv) fail("EXT-X-KEY: IV is not a 128-bit hexadecimal number");
        }
    }
    for (int i = 0; i < keys_in_force_.size(); ++i) {
        if (keys_in_force_[i].keyformat == key.keyformat) keys_in_force_.removeAt(i--);
    }
    keys_in_force_.append(key);
}

bool PlaylistReader::read_map(QStringView value) {
    const std::optional<HlsAttributeList> attributes = HlsAttributeList::parse(value);
    if (!attributes) return false;
    const HlsAttribute* uri = attributes->find(QLatin1String("URI"));
    if (!uri || !uri->quoted) return false;
    MapInForce map;
    map.section.uri = uri->value.toString();
    map.section.address = resolve(map.section.uri);
    if (const HlsAttribute* range = attributes->find(QLatin1String("BYTERANGE"))) {
        const std::optional<RangeText> text =
            range->quoted ? parse_range_text(range->value) : std::nullopt;
        if (!text) return false;
        // An init section has no previous sub-range to follow: without an offset it starts at 0.
        map.section.range = make_range(text->offset.value_or(0), text->length);
        if (!map.section.range) return false;
    }
    map.key = segment_key();
    map_in_force_ = std::move(map);
    return true;
}

bool PlaylistReader::add_segment(const QString& uri) {
    MediaSegment segment;
    segment.uri = uri;
    segment.address = resolve(uri);
    segment.discontinuity = std::exchange(next_discontinuity_, false);
    segment.duration = std::exchange(next_duration_, 0);
    if (playlist_.segments.isEmpty()) {
        segment.sequence = first_sequence_.value_or(0);
    } else {
        const quint64 previous = playlist_.segments.back().sequence;
        if (previous == std::numeric_limits<quint64>::max()) return false;
        segment.sequence = previous + 1;
    }
    if (next_range_) {
        quint64 offset = 0;
        if (next_range_->offset) {
            offset = *next_range_->offset;
        } else {
            // RFC 8216 4.3.2.2: the range then follows the previous segment's sub-range of the
            // same resource, and a playlist without one must not be read.
            if (playlist_.segments.isEmpty()) return false;
            const MediaSegment& previous = playlist_.segments.back();
            if (!previous.range || previous.address != segment.address) return false;
            offset = quint64(previous.range->offset) + quint64(previous.range->length);
        }
        segment.range = make_range(offset, next_range_->length);
        if (!segment.range) return false;
    }
    if (const std::optional<EncryptionKey> key = segment_key()) segment.key = key_index(*key);
    if (map_in_force_) {
        InitSection section = map_in_force_->section;
        if (map_in_force_->key) section.key = key_index(*map_in_force_->key);
        segment.init_section = init_section_index(section);
    }
    playlist_.segments.append(segment);
    return true;
}

std::optional<EncryptionKey> PlaylistReader::segment_key() const {
    if (keys_in_force_.isEmpty()) return std::nullopt;
    for (const EncryptionKey& key : keys_in_force_) {
        if (key.keyformat == kIdentity) return key;
    }
    return keys_in_force_.back();
}

int PlaylistReader::key_index(const EncryptionKey& key) {
    const auto [it, added] = key_indexes_.emplace(identity_of(key), playlist_.keys.size());
    if (added) playlist_.keys.append(key);
    return it->second;
}

int PlaylistReader::init_section_index(const InitSection& section) {
    const auto [it, added] =
        init_section_indexes_.emplace(identity_of(section), playlist_.init_sections.size());
    if (added) playlist_.init_sections.append(section);
    return it->second;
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

    PlaylistReader reader(playlist_address);
    for (int i = 1; i < lines.size(); ++i) {
        // trimmed() also drops the carriage return of a CRLF line end.
        const QStringView line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        if (!reader.read_line(line)) return std::nullopt;
    }
    return reader.take();
}

std::optional<VariantStream> highest_bandwidth_variant(const QList<VariantStream>& variants) {
    std::optional<VariantStream> best;
    for (const VariantStream& variant : variants) {
        if (!best || variant.bandwidth > best->bandwidth) best = variant;
    }
    return best;
}
