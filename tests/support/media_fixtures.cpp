// The Linux half of the Windows build's remux test (tst_prepared_media), for what Wine cannot
// run: ffmpeg makes the lessons before the test, and ffmpeg and ffprobe look into the videos
// the test leaves, as tst_mp4_video does on Linux.
//
//   media_fixtures make LESSONS          one folder per prepared lesson below LESSONS
//   media_fixtures check LESSONS VIDEOS  VIDEOS/<name>.mp4 of each: an MP4 of the lesson's
//                                        length whose decoded picture and sound are its
//                                        segments'
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>

#include "support/media_lesson.h"
#include "support/media_tools.h"
#include "support/prepared_media.h"

namespace {

// As tst_mp4_video allows: MP4's and MPEG-TS's durations count a frame's length differently.
constexpr double kDurationTolerance = 0.3;

QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

bool make(const QString& lessons) {
    QTemporaryDir work;
    if (!work.isValid()) return false;
    for (const PreparedLesson& prepared : prepared_lessons()) {
        const std::optional<MediaLesson> lesson =
            make_media_lesson(prepared.form, work.filePath(prepared.name));
        if (!lesson || !write_prepared_lesson(*lesson, lessons + "/" + prepared.name)) {
            err() << "media_fixtures: could not make " << prepared.name << " in " << lessons
                  << Qt::endl;
            return false;
        }
    }
    return true;
}

// What is wrong with the video of the lesson; empty when nothing is.
QStringList faults(const MediaLesson& lesson, const QString& video, const QString& join) {
    if (!QFileInfo(video).isFile()) return {"no video (the Windows test did not write it)"};
    QStringList found;
    const std::optional<ProbedFormat> format = probe_format(video);
    if (!format || !format->name.split(',').contains("mp4")) {
        found << "ffprobe reads no MP4";
    } else if (std::abs(format->duration - lesson.extinf_seconds) > kDurationTolerance) {
        found << QStringLiteral("%1 s for %2 s of segments")
                     .arg(format->duration)
                     .arg(lesson.extinf_seconds);
    }
    for (const QString& kind : {QStringLiteral("v"), QStringLiteral("a")}) {
        const bool present = kind == "v" ? lesson.has_video : lesson.has_audio;
        const QByteArray expected = decoded_md5(join, kind);
        const QString what = kind == "v" ? "picture" : "sound";
        if (expected.isEmpty() == present) {
            found << "the segments' " + what + " does not decode as the lesson says";
        } else if (decoded_md5(video, kind) != expected) {
            found << "its " + what + " decodes otherwise than the segments'";
        }
    }
    return found;
}

bool check(const QString& lessons, const QString& videos) {
    bool all_sound = true;
    for (const PreparedLesson& prepared : prepared_lessons()) {
        const QString folder = lessons + "/" + prepared.name;
        const std::optional<MediaLesson> lesson = read_prepared_lesson(folder);
        const QStringList found =
            lesson ? faults(*lesson, videos + "/" + prepared.name + ".mp4", folder + "/join")
                   : QStringList{"no lesson in " + folder};
        if (found.isEmpty()) {
            QTextStream(stdout) << "media_fixtures: " << prepared.name
                                << ".mp4 holds the segments' media" << Qt::endl;
        } else {
            err() << "media_fixtures: " << prepared.name << ".mp4: " << found.join("; ")
                  << Qt::endl;
            all_sound = false;
        }
    }
    return all_sound;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 2 && arguments.first() == "make") return make(arguments.at(1)) ? 0 : 1;
    if (arguments.size() == 3 && arguments.first() == "check")
        return check(arguments.at(1), arguments.at(2)) ? 0 : 1;
    err() << "usage: media_fixtures make LESSONS | media_fixtures check LESSONS VIDEOS"
          << Qt::endl;
    return 2;
}
