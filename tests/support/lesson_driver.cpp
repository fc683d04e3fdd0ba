#include "support/lesson_driver.h"

#include <QEventLoop>

#include "run/lesson_batch.h"

LessonOutcome LessonDriver::get_m3u8(const QString& content_id, const QString& title,
                                     const QString& grade) {
    LessonOutcome outcome = LessonOutcome::Stopped;
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&engine_, &DownloadEngine::lesson_finished, &loop,
                     [&](LessonOutcome ended, const QString&) {
                         outcome = ended;
                         finished = true;
                         loop.quit();
                     });
    const LessonRequest request =
        make_lesson_request(settings, download_path, {content_id, title, grade});
    if (engine_.start(request) && !finished) loop.exec();
    return outcome;
}
