#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "settings/build_settings.h"
#include "lesson/download_engine.h"
#include "run/lesson_batch.h"
#include "schedule/portal_headers.h"
#include "settings/run_settings.h"

// The core without the window: downloads lessons into download_path with settings, as the
// window's get_m3u8 does, for tests of what the core does with a lesson.
class LessonDriver {
public:
    // The program's settings (the build's, with the portal's header set); tests point
    // portal_base at their portal and shorten the waits.
    RunSettings settings = build_settings(portal_headers());
    QString download_path;

    DownloadEngine& engine() { return engine_; }

    // Downloads one lesson and waits for its end; its outcome.
    LessonOutcome get_m3u8(const QString& content_id, const QString& title, const QString& grade);

    // A run of lessons into download_path, its folder taken, that skips a lesson already
    // recorded as the answer 是 does; not started.
    std::unique_ptr<LessonBatch> make_batch(const QList<BatchLesson>& lessons);

private:
    DownloadEngine engine_;
};
