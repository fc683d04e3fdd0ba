#include "support/media_tools.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <cmath>

namespace {

std::optional<QByteArray> output_of(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

}  // namespace

bool run_ffmpeg(const QStringList& arguments) {
    return output_of(QStringLiteral("ffmpeg"),
                     QStringList{"-nostdin", "-v", "error", "-y"} + arguments)
        .has_value();
}

QByteArray decoded_md5(const QString& path, const QString& kind) {
    const std::optional<QByteArray> out = output_of(
        QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-map", "0:" + kind,
                                   "-fps_mode", "passthrough", "-f", "md5", "-"});
    return out ? out->trimmed() : QByteArray();
}

std::optional<ProbedFormat> probe_format(const QString& path) {
    const std::optional<QByteArray> out = output_of(
        QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=format_name,duration",
                                    "-of", "default=noprint_wrappers=1", path});
    if (!out) return std::nullopt;
    ProbedFormat format;
    bool has_duration = false;
    for (const QByteArray& line : out->split('\n')) {
        if (line.startsWith("format_name=")) format.name = QString::fromUtf8(line.mid(12));
        if (line.startsWith("duration=")) format.duration = line.mid(9).toDouble(&has_duration);
    }
    if (format.name.isEmpty() || !has_duration) return std::nullopt;
    return format;
}

QStringList top_level_boxes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList boxes;
    while (!file.atEnd()) {
        const qint64 start = file.pos();
        const QByteArray header = file.read(16);
        if (header.size() < 8) return boxes << QStringLiteral("(cut)");
        quint64 size = qFromBigEndian<quint32>(header.constData());
        if (size == 1 && header.size() == 16)
            size = qFromBigEndian<quint64>(header.constData() + 8);
        if (size == 0) size = quint64(file.size() - start);
        boxes << QString::fromLatin1(header.mid(4, 4));
        if (size < 8 || !file.seek(start + qint64(size))) return boxes << QStringLiteral("(bad)");
    }
    return boxes;
}

QStringList remux_faults(const MediaLesson& lesson, const QString& video,
                         const QString& join_file) {
    // MP4's and MPEG-TS's durations count a frame's length differently.
    constexpr double kDurationTolerance = 0.3;
    if (!QFileInfo(video).isFile()) return {QStringLiteral("no video")};
    QStringList found;
    const std::optional<ProbedFormat> format = probe_format(video);
    if (!format || !format->name.split(',').contains("mp4")) {
        found << QStringLiteral("ffprobe reads no MP4");
    } else if (std::abs(format->duration - lesson.extinf_seconds) > kDurationTolerance) {
        found << QStringLiteral("%1 s for %2 s of segments")
                     .arg(format->duration)
                     .arg(lesson.extinf_seconds);
    }
    for (const QString& kind : {QStringLiteral("v"), QStringLiteral("a")}) {
        const bool present = kind == "v" ? lesson.has_video : lesson.has_audio;
        const QByteArray expected = decoded_md5(join_file, kind);
        const QString what = kind == "v" ? QStringLiteral("picture") : QStringLiteral("sound");
        if (expected.isEmpty() == present) {
            found << "the segments' " + what + " does not decode as the lesson says";
        } else if (decoded_md5(video, kind) != expected) {
            found << "its " + what + " decodes otherwise than the segments'";
        }
    }
    return found;
}
