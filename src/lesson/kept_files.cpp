#include "lesson/kept_files.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "files/tree_removal.h"
#include "net/media_check.h"
#include "net/sha256.h"

namespace {

constexpr qint64 kReadBlock = 1024 * 1024;
// Threads that read and hash kept files at once.
constexpr std::size_t kCheckThreads = 4;

// The listed files among jobs; a link in the lesson's folder is none of its files (a fetch
// would write through it), and goes.
std::vector<std::pair<FetchJob*, KeptLesson::Listed>> listed_files(QList<FetchJob>& jobs,
                                                                   const KeptLesson& kept) {
    std::vector<std::pair<FetchJob*, KeptLesson::Listed>> listed;
    for (FetchJob& job : jobs) {
        if (is_link(QFileInfo(job.file))) remove_tree(job.file);
        if (const std::optional<KeptLesson::Listed> entry = kept.listed(job.file))
            listed.emplace_back(&job, *entry);
    }
    return listed;
}

}  // namespace

bool is_still_kept(const FetchJob& job, const KeptLesson::Listed& listed,
                   const std::function<bool()>& keep_going) {
    QFile file(job.file);
    if (!file.open(QIODevice::ReadOnly)) return false;
    net::Sha256 digest;
    QByteArray head;
    qint64 size = 0;
    while (!file.atEnd()) {
        if (keep_going && !keep_going()) return false;
        const QByteArray block = file.read(kReadBlock);
        if (block.isEmpty()) return false;
        if (head.size() < net::kMediaHeadBytes)
            head += block.left(net::kMediaHeadBytes - head.size());
        digest.add(block.constData(), block.size());
        size += block.size();
    }
    return size == listed.size && digest.hex() == listed.sha256 &&
           net::whole_media_problem(job.media, head, size).isEmpty();
}

bool check_on_threads(std::size_t count, const std::function<void(std::size_t)>& check,
                      const std::function<bool()>& keep_going) {
    // Hashing takes most of the time, and the files are separate: several threads read them.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> given_up{false};
    std::mutex asking;
    const auto still_going = [&] {
        if (given_up) return false;
        std::lock_guard<std::mutex> lock(asking);
        if (keep_going && !keep_going()) given_up = true;
        return !given_up.load();
    };
    const auto check_some = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            if (!still_going()) return;
            check(i);
        }
    };
    const int helpers = static_cast<int>(std::min(count, kCheckThreads)) - 1;
    std::vector<std::thread> threads;
    for (int i = 0; i < helpers; ++i) {
        // Without a helper, the threads there are check the rest.
        try {
            threads.emplace_back(check_some);
        } catch (const std::system_error&) {
            break;
        }
    }
    check_some();
    for (std::thread& thread : threads) thread.join();
    return !given_up;
}

void mark_kept_files(QList<FetchJob>& jobs, KeptLesson& kept,
                     const std::function<bool()>& keep_going) {
    const auto candidates = listed_files(jobs, kept);
    std::mutex asking;
    // Asked from one thread at a time.
    const std::function<bool()> serialised = [&] {
        std::lock_guard<std::mutex> lock(asking);
        return !keep_going || keep_going();
    };
    const bool checked = check_on_threads(
        candidates.size(),
        [&](std::size_t i) {
            FetchJob& job = *candidates[i].first;
            job.kept = is_still_kept(job, candidates[i].second, serialised);
        },
        serialised);
    if (!checked) {
        for (const auto& candidate : candidates) candidate.first->kept = false;
        return;
    }
    for (const auto& candidate : candidates) {
        if (!candidate.first->kept) kept.forget(candidate.first->file);
    }
}

void mark_listed_files(QList<FetchJob>& jobs, const KeptLesson& kept) {
    for (const auto& candidate : listed_files(jobs, kept)) candidate.first->checking = true;
}

QByteArray kept_digest(const KeptLesson& kept, const QString& file) {
    const std::optional<KeptLesson::Listed> listed = kept.listed(file);
    return listed ? listed->sha256 : QByteArray();
}
