#pragma once

#include <QString>

#include "app/build_settings.h"
#include "lesson/download_engine.h"
#include "settings/run_settings.h"

// The core without the window: downloads lessons into download_path with settings, as the
// window's get_m3u8 does, for tests of what the core does with a lesson.
class LessonDriver {
public:
    // The build's settings; tests point portal_base at their portal and shorten the waits.
    RunSettings settings = build_settings({});
    QString download_path;

    DownloadEngine& engine() { return engine_; }

    // Downloads one lesson and waits for its end; its outcome.
    LessonOutcome get_m3u8(const QString& content_id, const QString& title, const QString& grade);

private:
    DownloadEngine engine_;
};
