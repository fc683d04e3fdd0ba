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
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include "support/media_lesson.h"
#include "support/media_tools.h"
#include "support/prepared_media.h"

namespace {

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

bool check(const QString& lessons, const QString& videos) {
    bool all_sound = true;
    for (const PreparedLesson& prepared : prepared_lessons()) {
        const QString folder = lessons + "/" + prepared.name;
        const std::optional<MediaLesson> lesson = read_prepared_lesson(folder);
        const QStringList found =
            lesson ? remux_faults(*lesson, videos + "/" + prepared.name + ".mp4", folder + "/join")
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
    err() << "usage: media_fixtures make LESSONS | media_fixtures check LESSONS VIDEOS" << Qt::endl;
    return 2;
}
