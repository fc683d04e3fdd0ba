#include "net/fetch_types.h"

namespace net {

QByteArray encode_address(const QString& address) {
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = address.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Only what can never stand in an address is escaped; the portal's addresses carry
        // their own escapes ("%20") and reserved characters that must reach it unchanged.
        if (byte <= 0x20 || byte >= 0x7F) {
            out.append('%');
            out.append(kHex[byte >> 4]);
            out.append(kHex[byte & 0x0F]);
        } else {
            out.append(c);
        }
    }
    return out;
}

}  // namespace net
