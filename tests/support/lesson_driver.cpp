#include "support/lesson_driver.h"

#include <QEventLoop>

#include "files/run_folder.h"

LessonOutcome LessonDriver::get_m3u8(const QString& content_id, const QString& title,
                                     const QString& grade) {
    LessonOutcome outcome = LessonOutcome::Stopped;
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&engine_, &DownloadEngine::lesson_finished, &loop,
                     [&](const QString&, const QString&, LessonOutcome ended, const Failure&) {
                         outcome = ended;
                         finished = true;
                         loop.quit();
                     });
    const LessonRequest request =
        make_lesson_request(settings, download_path, {content_id, title, grade});
    if (engine_.start(request) && !finished) loop.exec();
    return outcome;
}

std::unique_ptr<LessonBatch> LessonDriver::make_batch(const QList<BatchLesson>& lessons) {
    auto batch = std::make_unique<LessonBatch>(engine_, settings, download_path);
    if (batch->take_folder() != LessonBatch::FolderState::Taken) return nullptr;
    batch->append(lessons);
    batch->set_record_check(
        answering([](const QString& folder, const BatchLesson& lesson, LessonConsole& console) {
            const std::optional<bool> recorded = RunFolder(folder).is_recorded(lesson.content_id);
            if (!recorded) return LessonBatch::RecordAnswer::Unreadable;
            if (!*recorded) return LessonBatch::RecordAnswer::Download;
            console.line(QStringLiteral("跳过已下载：") + lesson.content_id);
            return LessonBatch::RecordAnswer::Skip;
        }));
    return batch;
}

LessonBatch::RecordCheck answering(
    std::function<LessonBatch::RecordAnswer(const QString&, const BatchLesson&, LessonConsole&)>
        check) {
    return [check = std::move(check)](const QString& folder, const BatchLesson& lesson,
                                      const std::shared_ptr<LessonConsole>& console,
                                      const LessonBatch::RecordReply& reply) {
        reply(check(folder, lesson, *console));
    };
}
