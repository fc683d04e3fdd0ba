#include "net/media_check.h"

#include <algorithm>

namespace net {

namespace {

constexpr qint64 kTsPacket = 188;
constexpr char kTsSync = 0x47;
// An ISO BMFF box starts with its 32-bit size and its four-character type.
constexpr int kBoxHeader = 8;
static_assert(kBoxHeader <= kMediaHeadBytes, "the head holds a box header");

bool is_box_type_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

}  // namespace

bool can_begin_media(MediaCheck check, const QByteArray& head) {
    switch (check) {
        case MediaCheck::MpegTs:
            return head.isEmpty() || head.at(0) == kTsSync;
        case MediaCheck::IsoBmff: {
            if (head.size() < kBoxHeader) return true;
            const quint32 size = (quint32(quint8(head.at(0))) << 24) |
                                 (quint32(quint8(head.at(1))) << 16) |
                                 (quint32(quint8(head.at(2))) << 8) | quint32(quint8(head.at(3)));
            // 0: to the end of the file; 1: a 64-bit size follows.
            const bool size_ok = size == 0 || size == 1 || size >= kBoxHeader;
            return size_ok &&
                   std::all_of(head.begin() + 4, head.begin() + kBoxHeader, is_box_type_char);
        }
        case MediaCheck::None:
        case MediaCheck::Any:
            return true;
    }
    return true;
}

QString whole_media_problem(MediaCheck check, const QByteArray& head, qint64 size) {
    if (!can_begin_media(check, head)) return QStringLiteral("body does not start as media");
    switch (check) {
        case MediaCheck::MpegTs:
            if (size == 0 || size % kTsPacket != 0) {
                return QStringLiteral("%1 bytes are not whole MPEG-TS packets").arg(size);
            }
            break;
        case MediaCheck::IsoBmff:
            if (head.size() < kBoxHeader) {
                return QStringLiteral("%1 bytes hold no ISO BMFF box").arg(size);
            }
            break;
        case MediaCheck::None:
        case MediaCheck::Any:
            break;
    }
    return QString();
}

}  // namespace net
