#include "lesson/lesson_video.h"

#include "console/console.h"
#include "media/file_join.h"
#include "media/mp4_remux.h"

bool write_lesson_video(const MediaFiles& files, const QString& target, VideoContainer container,
                        const QString& lesson_name, const std::function<bool()>& keep_going,
                        QString* why) {
    if (container == VideoContainer::Mp4) {
        QStringList notes;
        const QString problem = remux_to_mp4(files.media_runs, target, keep_going, &notes);
        if (problem.isEmpty()) {
            for (const QString& note : qAsConst(notes)) {
                diagnostic_line(QStringLiteral("%1: %2").arg(lesson_name, note));
            }
            return true;
        }
        if (keep_going && !keep_going()) return false;
        diagnostic_line(
            QStringLiteral("%1: not remuxed into MP4, the segments are joined as fetched: %2")
                .arg(lesson_name, problem));
    }
    return join_files(files.join_order, target, keep_going, why);
}
