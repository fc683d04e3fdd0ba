#include "hls/hls_attributes.h"

#include <limits>

namespace {

bool is_name_character(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
}

int hex_digit_value(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<HlsAttributeList> HlsAttributeList::parse(QStringView text) {
    HlsAttributeList list;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const qsizetype name_start = i;
        while (i < size && is_name_character(text[i])) ++i;
        if (i == name_start || i == size || text[i] != QLatin1Char('=')) return std::nullopt;
        HlsAttribute attribute;
        attribute.name = text.mid(name_start, i - name_start);
        ++i;
        if (i < size && text[i] == QLatin1Char('"')) {
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0) return std::nullopt;
            attribute.value = text.mid(i + 1, close - i - 1);
            attribute.quoted = true;
            if (attribute.value.contains(QLatin1Char('\r'))) return std::nullopt;
            i = close + 1;
        } else {
            const qsizetype value_start = i;
            for (; i < size && text[i] != QLatin1Char(','); ++i) {
                if (text[i] == QLatin1Char('"') || text[i].isSpace()) return std::nullopt;
            }
            if (i == value_start) return std::nullopt;
            attribute.value = text.mid(value_start, i - value_start);
        }
        for (const HlsAttribute& earlier : list.attributes_) {
            if (earlier.name == attribute.name) return std::nullopt;
        }
        list.attributes_.push_back(attribute);
        if (i == size) break;
        // A comma must lead to another attribute: a trailing one breaks the form.
        if (text[i] != QLatin1Char(',') || ++i == size) return std::nullopt;
    }
    return list;
}

const HlsAttribute* HlsAttributeList::find(QLatin1String name) const {
    for (const HlsAttribute& attribute : attributes_) {
        if (attribute.name == name) return &attribute;
    }
    return nullptr;
}

std::optional<quint64> parse_decimal_integer(QStringView text) {
    constexpr quint64 kMax = std::numeric_limits<quint64>::max();
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        const quint64 digit = c.unicode() - '0';
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<QByteArray> parse_hexadecimal_sequence(QStringView text, int bytes) {
    if (text.size() < 3 || text[0] != QLatin1Char('0') ||
        (text[1] != QLatin1Char('x') && text[1] != QLatin1Char('X'))) {
        return std::nullopt;
    }
    const QStringView digits = text.mid(2);
    if (digits.size() > 2 * qsizetype(bytes)) return std::nullopt;
    QByteArray value(bytes, '\0');
    // From the last digit backwards, so a short sequence fills the low-order bytes.
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const int digit = hex_digit_value(digits[digits.size() - 1 - i]);
        if (digit < 0) return std::nullopt;
        char& byte = value.data()[bytes - 1 - int(i / 2)];
        byte = char(byte | (i % 2 == 0 ? digit : digit << 4));
    }
    return value;
}
