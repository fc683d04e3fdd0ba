#include "run/plan_writer.h"

#include <QFile>
#include <QThread>
#include <utility>

namespace {

std::function<void()> plan_write_observer;

}  // namespace

void set_plan_write_observer(std::function<void()> observer) {
    plan_write_observer = std::move(observer);
}

PlanWriter::PlanWriter(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

PlanWriter::~PlanWriter() {
    if (worker_) {
        worker_->wait();
        delete worker_;
    }
    if (waiting_) carry_out(*waiting_, path_, nullptr);
}

void PlanWriter::write(const RunPlan& plan) {
    if (worker_) {
        waiting_ = Step(plan);
        return;
    }
    start(Step(plan));
}

void PlanWriter::remove() {
    if (worker_) {
        waiting_ = Step();
        return;
    }
    start(Step());
}

void PlanWriter::wait() {
    while (worker_) {
        worker_->wait();
        end_step();
    }
}

void PlanWriter::start(Step step) {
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

void PlanWriter::end_step() {
    const std::shared_ptr<Outcome> outcome = std::move(outcome_);
    worker_->deleteLater();
    worker_ = nullptr;
    // The next step first: whoever hears of the failure may hand on a plan of its own.
    if (waiting_) {
        Step next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
    }
    if (!outcome->written) emit failed(outcome->why);
}

bool PlanWriter::carry_out(const Step& step, const QString& path, Failure* why) {
    if (!step) {
        QFile::remove(path);
        return true;
    }
    if (plan_write_observer) plan_write_observer();
    return step->save(path, why);
}
