#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "failure/failure.h"

class QThread;

// Keeps one file up to date from a thread of its own, so that the window waits for no write
// however large the file grows. Writes run one at a time in the order they are handed on; of
// those handed on while one runs, only the latest runs next (it holds all that an earlier one
// would).
class LatestWriter : public QObject {
    Q_OBJECT

public:
    // Writes the file at path, from what it was handed when made; false with why when it
    // could not. Runs on the writer's thread.
    using Job = std::function<bool(const QString& path, Failure* why)>;

    explicit LatestWriter(QString path, QObject* parent = nullptr);
    // Waits as wait() does, without a word of failures.
    ~LatestWriter() override;

    const QString& path() const { return path_; }
    void write(Job job);
    // The file goes, once the write under way has ended; writes waiting are dropped.
    void remove();
    // Returns once all that was handed on is done: the last write is in the file, or failed.
    void wait();

signals:
    // A write failed; the file holds what it held before.
    void failed(const Failure& why);

private:
    // A write, or none to remove the file.
    using Step = std::optional<Job>;
    struct Outcome {
        bool written = false;
        Failure why;
    };

    void start(Step step);
    // After the worker has ended: the next step starts, then a failure is told.
    void end_step();
    static bool carry_out(const Step& step, const QString& path, Failure* why);

    const QString path_;
    QThread* worker_ = nullptr;
    std::shared_ptr<Outcome> outcome_;  // the worker's
    std::optional<Step> waiting_;
};
