#include "lesson/lesson_video.h"

#include "console/console.h"
#include "media/file_join.h"
#include "media/mp4_remux.h"

namespace {

void write_notes(const QStringList& notes, const QString& lesson_name) {
    for (const QString& note : notes) {
        diagnostic_line(QStringLiteral("%1: %2").arg(lesson_name, note));
    }
}

}  // namespace

bool write_lesson_video(const MediaFiles& files, const QString& target, VideoContainer container,
                        const QString& lesson_name, const std::function<bool()>& keep_going,
                        Failure* why) {
    if (container == VideoContainer::Mp4) {
        QStringList notes;
        const QString problem = remux_to_mp4(files.media_runs, target, keep_going, &notes);
        if (problem.isEmpty()) {
            write_notes(notes, lesson_name);
            return true;
        }
        if (keep_going && !keep_going()) return false;
        diagnostic_line(
            QStringLiteral("%1: not remuxed into MP4, the segments are joined as fetched: %2")
                .arg(lesson_name, problem));
    }
    return join_files(files.join_order, target, keep_going, why);
}

GrownVideo grow_lesson_video(const MediaFiles& files, const QString& target,
                             VideoContainer container, const QString& lesson_name, RemuxFeed& feed,
                             const std::function<bool()>& keep_going, Failure* why) {
    const auto join = [&] {
        if (join_files_as_they_arrive(files.join_order, target, feed, keep_going, why))
            return GrownVideo::Placed;
        return keep_going() ? GrownVideo::Failed : GrownVideo::Stopped;
    };
    if (container == VideoContainer::Joined) return join();
    QStringList notes;
    bool outgrown = false;
    const QString problem = remux_to_mp4_as_it_arrives(files.media_runs, target, files.seconds,
                                                       feed, keep_going, &notes, &outgrown);
    if (problem.isEmpty()) {
        write_notes(notes, lesson_name);
        return GrownVideo::Placed;
    }
    if (!keep_going()) return GrownVideo::Stopped;
    if (outgrown) {
        diagnostic_line(QStringLiteral("%1: the MP4's index outgrew the room kept for it, as the "
                                       "playlist's durations gave it: the video is made again "
                                       "from the segments")
                            .arg(lesson_name));
        return GrownVideo::Failed;
    }
    diagnostic_line(
        QStringLiteral("%1: not remuxed into MP4, the segments are joined as fetched: %2")
            .arg(lesson_name, problem));
    return join();
}
