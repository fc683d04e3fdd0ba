#pragma once

#include <QList>
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>

#include "fetch/fetch_job.h"
#include "files/kept_lesson.h"

// Checks the files an earlier download kept while the lesson fetches the ones it lacks, on
// threads of its own: each file's end is told by checked(), in no particular order, and
// finished() follows the last. Destroyed, it gives up the checks and waits for its threads.
class KeptCheck : public QObject {
    Q_OBJECT

public:
    struct File {
        int number = 0;  // what checked() names it by
        FetchJob job;
        KeptLesson::Listed listed;
    };

    explicit KeptCheck(QList<File> files, QObject* parent = nullptr);
    ~KeptCheck() override;

    void start();
    // Gives up the checks that have not ended; finished() follows, unless it has already.
    void stop();
    bool running() const { return thread_ != nullptr; }

signals:
    void checked(int number, bool whole);
    void finished();

private:
    QList<File> files_;
    std::shared_ptr<std::atomic<bool>> keep_going_ = std::make_shared<std::atomic<bool>>(true);
    QThread* thread_ = nullptr;
};
