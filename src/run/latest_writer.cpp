#include "run/latest_writer.h"

#include <QFile>
#include <QThread>
#include <utility>

LatestWriter::LatestWriter(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)) {}

LatestWriter::~LatestWriter() {
    if (worker_) {
        worker_->wait();
        delete worker_;
    }
    if (waiting_) carry_out(*waiting_, path_, nullptr);
}

void LatestWriter::write(Job job) {
    if (worker_) {
        waiting_ = Step(std::move(job));
        return;
    }
    start(Step(std::move(job)));
}

void LatestWriter::remove() {
    if (worker_) {
        waiting_ = Step();
        return;
    }
    start(Step());
}

void LatestWriter::wait() {
    while (worker_) {
        worker_->wait();
        end_step();
    }
}

void LatestWriter::start(Step step) {
    auto outcome = std::make_shared<Outcome>();
    outcome_ = outcome;
    worker_ = QThread::create([step = std::move(step), path = path_, outcome] {
        outcome->written = carry_out(step, path, &outcome->why);
    });
    connect(worker_, &QThread::finished, this, [this, outcome] {
        // A step that wait() has seen to is over already.
        if (outcome == outcome_) end_step();
    });
    worker_->start();
}

void LatestWriter::end_step() {
    const std::shared_ptr<Outcome> outcome = std::move(outcome_);
    worker_->deleteLater();
    worker_ = nullptr;
    // The next step first: whoever hears of the failure may hand on a write of its own.
    if (waiting_) {
        Step next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
    }
    if (!outcome->written) emit failed(outcome->why);
}

bool LatestWriter::carry_out(const Step& step, const QString& path, Failure* why) {
    if (!step) {
        QFile::remove(path);
        return true;
    }
    return (*step)(path, why);
}
