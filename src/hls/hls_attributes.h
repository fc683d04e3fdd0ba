#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QStringView>
#include <QtGlobal>
#include <optional>
#include <vector>

// The value types of RFC 8216 section 4.2, as the playlist reader needs them.

struct HlsAttribute {
    QStringView name;
    QStringView value;  // a quoted string without its quotes
    bool quoted = false;
};

// An attribute list: NAME=value pairs split by commas, names of [A-Z0-9-], each value either a
// quoted string (which may hold commas) or a run without quotes, commas or blanks. Its views
// point into the text it was read from.
class HlsAttributeList {
public:
    // Nothing when the text breaks that form, or names one attribute twice (RFC 8216 asks
    // clients to refuse that rather than guess which one counts). An empty text is an empty list.
    static std::optional<HlsAttributeList> parse(QStringView text);

    // The attribute of that name, or null.
    const HlsAttribute* find(QLatin1String name) const;

private:
    std::vector<HlsAttribute> attributes_;
};

// A decimal-integer: 1 to 20 digits, at most 2^64 - 1; nothing otherwise.
std::optional<quint64> parse_decimal_integer(QStringView text);

// A hexadecimal-sequence (0x or 0X, then hex digits in either case) read as an unsigned integer
// of `bytes` bytes, big-endian, zero-filled on the left; nothing when it is not one or has more
// digits than fit.
std::optional<QByteArray> parse_hexadecimal_sequence(QStringView text, int bytes);
