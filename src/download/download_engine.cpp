#include "download/download_engine.h"

namespace {

constexpr int kProgressIntervalMs = 250;

}  // namespace

DownloadEngine::DownloadEngine(QObject* parent) : QObject(parent) {
    progress_timer_.setInterval(kProgressIntervalMs);
    connect(&progress_timer_, &QTimer::timeout, this, &DownloadEngine::report_progress);
}

DownloadEngine::~DownloadEngine() {
    // Before the fetcher goes: the run forgets its fetches and removes its files.
    delete run_;
}

bool DownloadEngine::start(const LessonRequest& request) {
    if (run_) return false;
    run_ = new LessonRun(fetcher_, request, this);
    connect(run_, &LessonRun::started, this, [this](const QString& name, int segments) {
        emit lesson_started(name, segments);
        progress_timer_.start();
    });
    connect(run_, &LessonRun::network_lost, this, &DownloadEngine::network_lost);
    connect(run_, &LessonRun::network_restored, this, &DownloadEngine::network_restored);
    connect(run_, &LessonRun::finished, this, [this](LessonOutcome outcome, const QString& cause) {
        progress_timer_.stop();
        report_progress();
        // Gone before the signal, so that a receiver can start the next lesson at once.
        run_->deleteLater();
        run_ = nullptr;
        emit lesson_finished(outcome, cause);
    });
    run_->start();
    return true;
}

void DownloadEngine::abort() {
    if (run_) run_->abort();
}

void DownloadEngine::report_progress() {
    if (run_ && run_->segments() > 0) {
        emit progress(run_->segments_arrived(), run_->segments(), run_->bytes_received());
    }
}
