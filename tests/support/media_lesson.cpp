#include "support/media_lesson.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include "portal_sim/portal_sim.h"
#include "support/aes_fixture.h"
#include "support/files.h"
#include "support/media_tools.h"

namespace {

const QByteArray kKey = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QByteArray kIv = QByteArray::fromHex("0f0e0d0c0b0a09080706050403020100");

// MPEG-TS packets that carry no program: taken as fetched, yet no media to remux.
QByteArray synthetic(unsigned seed, int packets) {
    return QByteArray::fromStdString(portal_sim::make_ts_segment(seed, packets));
}

// MPEG-TS timestamps count 90 kHz ticks in 33 bits: they wrap after this many seconds.
constexpr double kWrapSeconds = 8589934592.0 / 90000;

// Each source is three seconds, cut into one-second segments at its key frames; its timestamps
// start offset seconds in.
QStringList source_arguments(bool video, bool audio, int variant, double offset = 0) {
    QStringList arguments;
    if (video) {
        arguments << "-f"
                  << "lavfi"
                  << "-i"
                  << QStringLiteral("%1=size=160x120:rate=10:duration=3")
                         .arg(variant == 0 ? "testsrc" : "testsrc2");
    }
    if (audio) {
        arguments << "-f"
                  << "lavfi"
                  << "-i"
                  << QStringLiteral("sine=frequency=%1:sample_rate=22050:duration=3")
                         .arg(variant == 0 ? 440 : 880);
    }
    if (video)
        arguments << "-c:v"
                  << "libx264"
                  << "-preset"
                  << "ultrafast"
                  << "-g"
                  << "10";
    if (audio)
        arguments << "-c:a"
                  << "aac"
                  << "-b:a"
                  << "32k";
    if (offset != 0) arguments << "-output_ts_offset" << QString::number(offset, 'f', 3);
    return arguments << "-f"
                     << "hls"
                     << "-hls_time"
                     << "1"
                     << "-hls_list_size"
                     << "0";
}

// ffmpeg's HLS output in folder (arguments name the files there): its playlist, and every
// file beside it, under prefix.
bool make_hls(const QString& folder, const QStringList& arguments, QString& playlist,
              QMap<QString, QByteArray>& files, const QString& prefix) {
    if (!QDir().mkpath(folder) || !run_ffmpeg(arguments)) return false;
    playlist = QString::fromUtf8(read_file(folder + "/index.m3u8"));
    if (playlist.isEmpty()) return false;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (name != "index.m3u8") files.insert(prefix + name, read_file(folder + "/" + name));
    }
    return true;
}

QStringList segments_into(const QString& folder, const QString& extension) {
    return {"-hls_segment_filename", folder + "/s%d." + extension, folder + "/index.m3u8"};
}

QString with_prefix(const QString& playlist, const QString& prefix) {
    QStringList lines = playlist.split('\n');
    for (QString& line : lines) {
        if (!line.isEmpty() && !line.startsWith('#')) line.prepend(prefix);
        line.replace("URI=\"", "URI=\"" + prefix);
    }
    return lines.join('\n');
}

// The segment lines of a playlist, without its head and end.
QString body_of(const QString& playlist) {
    const int first = playlist.indexOf("#EXTINF");
    return playlist.mid(first).remove("#EXT-X-ENDLIST\n");
}

// The bytes a byte-for-byte join of the playlist's plain files gives, and its EXTINF sum.
void read_join(MediaLesson& lesson) {
    static const QRegularExpression map_uri(QStringLiteral("#EXT-X-MAP:URI=\"([^\"]+)\""));
    QString pending_range;
    for (const QString& line : lesson.playlist.split('\n')) {
        if (line.startsWith("#EXTINF:")) {
            lesson.extinf_seconds += line.mid(8).section(',', 0, 0).toDouble();
        } else if (line.startsWith("#EXT-X-BYTERANGE:")) {
            pending_range = line.mid(17);
        } else if (const auto map = map_uri.match(line); map.hasMatch()) {
            lesson.join += lesson.files.value(map.captured(1));
        } else if (!line.isEmpty() && !line.startsWith('#')) {
            const QByteArray whole = lesson.files.value(line);
            if (pending_range.isEmpty()) {
                lesson.join += whole;
            } else {
                const int length = pending_range.section('@', 0, 0).toInt();
                const int offset = pending_range.section('@', 1, 1).toInt();
                lesson.join += whole.mid(offset, length);
            }
            pending_range.clear();
        }
    }
}

void encrypt_segments(MediaLesson& lesson) {
    for (auto it = lesson.files.begin(); it != lesson.files.end(); ++it) {
        it.value() = aes128_cbc_encrypt(it.value(), kKey, kIv);
    }
    lesson.files.insert("key.bin", kKey);
    const int first = lesson.playlist.indexOf("#EXTINF");
    lesson.playlist.insert(
        first, "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x" + QString(kIv.toHex()) + "\n");
}

// Sources of audio and video one after the other, untagged, their timestamps starting at
// offsets (seconds): sources s0, s1, ... in folders of their own.
bool make_offset_sources(const QString& work, const QList<double>& offsets, QString& playlist,
                         QMap<QString, QByteArray>& files) {
    for (int n = 0; n < offsets.size(); ++n) {
        const QString folder = work + QStringLiteral("/s%1").arg(n);
        const QString prefix = QStringLiteral("s%1/").arg(n);
        QString source;
        if (!make_hls(
                folder,
                source_arguments(true, true, n % 2, offsets.at(n)) + segments_into(folder, "ts"),
                source, files, prefix)) {
            return false;
        }
        source = with_prefix(source, prefix);
        playlist = n == 0 ? source.remove("#EXT-X-ENDLIST\n") : playlist + body_of(source);
    }
    playlist += "#EXT-X-ENDLIST\n";
    return true;
}

// The init section with bytes of its first track (the video) overwritten: `length` bytes at
// `offset` past the first box of that type.
QByteArray damage_first_track(QByteArray init, const char* box, int offset,
                              const QByteArray& bytes) {
    const int at = init.indexOf(box);
    if (at >= 0) init.replace(at + offset, bytes.size(), bytes);
    return init;
}

// The init section without its first track's box (the video's trak), its movie box shortened
// to match; the track's entry among the fragments' defaults (trex) stays.
QByteArray without_first_track(QByteArray init) {
    const auto size_at = [&init](int box) {
        return qFromBigEndian<quint32>(init.constData() + box - 4);
    };
    const int moov = init.indexOf("moov");
    const int trak = init.indexOf("trak");
    if (moov < 4 || trak < moov) return init;
    const quint32 removed = size_at(trak);
    init.remove(trak - 4, int(removed));
    qToBigEndian<quint32>(size_at(moov) - removed, init.data() + moov - 4);
    return init;
}

}  // namespace

std::optional<MediaLesson> make_media_lesson(MediaForm form, const QString& work) {
    MediaLesson lesson;
    lesson.has_video = form != MediaForm::AudioOnly && form != MediaForm::UnfitCodec &&
                       form != MediaForm::NotMedia;
    lesson.has_audio = form != MediaForm::VideoOnly && form != MediaForm::NotMedia;
    const QStringList sources =
        source_arguments(form != MediaForm::AudioOnly, form != MediaForm::VideoOnly, 0);
    QString playlist;
    bool made = false;
    switch (form) {
        case MediaForm::Fmp4:
        case MediaForm::Fmp4TrackLost:
        case MediaForm::Fmp4TrackUnknown:
        case MediaForm::Fmp4TrackRemoved:
            made = make_hls(work,
                            sources +
                                QStringList{"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename",
                                            "init.mp4"} +
                                segments_into(work, "m4s"),
                            playlist, lesson.files, QString());
            if (form == MediaForm::Fmp4TrackLost) {
                // The track id follows the box type, version and flags, and two times.
                lesson.files["init.mp4"] = damage_first_track(lesson.files["init.mp4"], "tkhd", 16,
                                                              QByteArray::fromHex("00000007"));
            } else if (form == MediaForm::Fmp4TrackUnknown) {
                lesson.files["init.mp4"] =
                    damage_first_track(lesson.files["init.mp4"], "mdia", 0, "junk");
            } else if (form == MediaForm::Fmp4TrackRemoved) {
                lesson.files["init.mp4"] = without_first_track(lesson.files["init.mp4"]);
            }
            break;
        case MediaForm::ByteRanges:
            made = make_hls(
                work, sources + QStringList{"-hls_flags", "single_file", work + "/index.m3u8"},
                playlist, lesson.files, QString());
            break;
        case MediaForm::Discontinuity:
        case MediaForm::UnmarkedJump:
        case MediaForm::StreamsChange: {
            QString second;
            const bool first_audio = form != MediaForm::StreamsChange;
            const QString cut = form == MediaForm::UnmarkedJump ? "" : "#EXT-X-DISCONTINUITY\n";
            made =
                make_hls(work + "/a",
                         source_arguments(true, first_audio, 0) + segments_into(work + "/a", "ts"),
                         playlist, lesson.files, "a/") &&
                make_hls(work + "/b",
                         source_arguments(true, true, 1) + segments_into(work + "/b", "ts"), second,
                         lesson.files, "b/");
            playlist = with_prefix(playlist, "a/").remove("#EXT-X-ENDLIST\n") + cut +
                       body_of(with_prefix(second, "b/")) + "#EXT-X-ENDLIST\n";
            break;
        }
        case MediaForm::JumpBack:
            made = make_offset_sources(work, {100, 0}, playlist, lesson.files);
            break;
        case MediaForm::WildJumps:
            made = make_offset_sources(work, {0, 50000, 3, 90000}, playlist, lesson.files);
            break;
        case MediaForm::Wrap:
            made = make_offset_sources(work, {kWrapSeconds - 1.5}, playlist, lesson.files);
            break;
        case MediaForm::UnfitCodec:
            made = make_hls(
                work,
                QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
                            "-ac", "2", "-c:a", "s302m", "-strict", "-2", "-f", "hls", "-hls_time",
                            "1", "-hls_list_size", "0"} +
                    segments_into(work, "ts"),
                playlist, lesson.files, QString());
            break;
        case MediaForm::NotMedia:
            lesson.files = {{"s1.ts", synthetic(1, 27)}, {"s2.ts", synthetic(2, 16)}};
            playlist =
                "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\ns1.ts\n#EXTINF:10,\n"
                "s2.ts\n#EXT-X-ENDLIST\n";
            made = true;
            break;
        default:
            made = make_hls(work, sources + segments_into(work, "ts"), playlist, lesson.files,
                            QString());
            break;
    }
    if (!made) return std::nullopt;
    if (form == MediaForm::DamagedMiddle) {
        QByteArray& middle = lesson.files["s1.ts"];
        middle = synthetic(7, middle.size() / 188);
    }
    lesson.playlist = playlist;
    read_join(lesson);
    if (form == MediaForm::Aes128) encrypt_segments(lesson);
    return lesson;
}
