#include "media/fragment_tracks.h"

#include <QFile>
#include <QtEndian>

namespace {

constexpr qint64 kBoxHeader = 8;
constexpr qint64 kLargeSize = 8;
// version and flags, before the track id
constexpr qint64 kFullBoxHeader = 4;

struct Box {
    QByteArray type;
    qint64 body = 0;  // where its content starts
    qint64 end = 0;
};

// The box at position, read no further than end; nothing when its header does not fit.
bool read_box(QFile& file, qint64 position, qint64 end, Box& box) {
    if (end - position < kBoxHeader || !file.seek(position)) return false;
    const QByteArray header = file.read(kBoxHeader);
    if (header.size() != kBoxHeader) return false;
    quint64 size = qFromBigEndian<quint32>(header.constData());
    box.type = header.mid(4, 4);
    box.body = position + kBoxHeader;
    if (size == 1) {
        const QByteArray large = file.read(kLargeSize);
        if (large.size() != kLargeSize) return false;
        size = qFromBigEndian<quint64>(large.constData());
        box.body += kLargeSize;
    } else if (size == 0) {
        size = quint64(end - position);  // to the end of its container
    }
    if (size < quint64(box.body - position) || size > quint64(end - position)) return false;
    box.end = position + qint64(size);
    return true;
}

// Each box directly inside [from, end) of the given type, in order.
template <typename Visit>
void each_box(QFile& file, qint64 from, qint64 end, const char* type, Visit visit) {
    Box box;
    for (qint64 at = from; read_box(file, at, end, box); at = box.end) {
        if (box.type == type) visit(box);
    }
}

}  // namespace

QSet<quint32> fragment_track_ids(const QString& path) {
    QSet<quint32> ids;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return ids;
    each_box(file, 0, file.size(), "moof", [&](const Box& moof) {
        each_box(file, moof.body, moof.end, "traf", [&](const Box& traf) {
            each_box(file, traf.body, traf.end, "tfhd", [&](const Box& tfhd) {
                if (tfhd.end - tfhd.body < kFullBoxHeader + 4 ||
                    !file.seek(tfhd.body + kFullBoxHeader)) {
                    return;
                }
                const QByteArray id = file.read(4);
                if (id.size() == 4) ids.insert(qFromBigEndian<quint32>(id.constData()));
            });
        });
    });
    return ids;
}
