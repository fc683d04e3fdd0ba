#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "failure/failure.h"
#include "run/run_plan.h"

class QThread;

// Keeps a run's plan file up to date from a thread of its own, so that the window waits for no
// write while the run goes on, however many lessons the plan holds. Plans are written one at a
// time in the order they are handed on; of those handed on while one is written, only the
// latest is written next (it holds all that an earlier one would). Each plan replaces the file
// whole or leaves the one before (RunPlan::save).
class PlanWriter : public QObject {
    Q_OBJECT

public:
    explicit PlanWriter(QString path, QObject* parent = nullptr);
    // Waits as wait() does, without a word of failures.
    ~PlanWriter() override;

    void write(const RunPlan& plan);
    // The plan file goes, once the write under way has ended; plans waiting are dropped.
    void remove();
    // Returns once all that was handed on is done: the last plan is in the file, or failed.
    void wait();

signals:
    // A plan could not be written; the file holds the one before.
    void failed(const Failure& why);

private:
    // A plan to write, or none to remove the file.
    using Step = std::optional<RunPlan>;
    struct Outcome {
        bool written = false;
        Failure why;
    };

    void start(Step step);
    // After the worker has ended: the next step starts, then a failure is told.
    void end_step();
    // Writes or removes; false with the system's reason in why when a plan could not be written.
    static bool carry_out(const Step& step, const QString& path, Failure* why);

    const QString path_;
    QThread* worker_ = nullptr;
    std::shared_ptr<Outcome> outcome_;  // the worker's
    std::optional<Step> waiting_;
};

// For tests: called on the thread that writes each plan, before it is written. Set only while no
// plan is being written; an empty function removes it.
void set_plan_write_observer(std::function<void()> observer);
