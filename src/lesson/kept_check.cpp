#include "lesson/kept_check.h"

#include "lesson/kept_files.h"

KeptCheck::KeptCheck(QList<File> files, QObject* parent)
    : QObject(parent), files_(std::move(files)) {}

KeptCheck::~KeptCheck() {
    *keep_going_ = false;
    if (!thread_) return;
    thread_->wait();
    delete thread_;
}

void KeptCheck::start() {
    thread_ = QThread::create([this, files = files_, keep = keep_going_] {
        const std::function<bool()> keep_going = [keep] { return keep->load(); };
        check_on_threads(
            static_cast<std::size_t>(files.size()),
            [&](std::size_t i) {
                const File& file = files.at(static_cast<int>(i));
                const bool whole = is_still_kept(file.job, file.listed, keep_going);
                // A check given up says nothing of its file.
                if (keep->load()) emit checked(file.number, whole);
            },
            keep_going);
    });
    connect(thread_, &QThread::finished, this, [this] {
        thread_->deleteLater();
        thread_ = nullptr;
        emit finished();
    });
    thread_->start();
}

void KeptCheck::stop() { *keep_going_ = false; }
