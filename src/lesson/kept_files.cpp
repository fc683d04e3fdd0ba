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

}  // namespace

void mark_kept_files(QList<FetchJob>& jobs, KeptLesson& kept,
                     const std::function<bool()>& keep_going) {
    struct Candidate {
        FetchJob* job;
        KeptLesson::Listed listed;
    };
    std::vector<Candidate> candidates;
    for (FetchJob& job : jobs) {
        // A link in the lesson's folder is none of its files: a fetch would write through it.
        if (is_link(QFileInfo(job.file))) remove_tree(job.file);
        const std::optional<KeptLesson::Listed> listed = kept.listed(job.file);
        if (listed) candidates.push_back({&job, *listed});
    }
    // Hashing takes most of the time, and the files are separate: several threads read them.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> given_up{false};
    std::mutex asking;
    const auto check_some = [&] {
        for (std::size_t i = next++; i < candidates.size(); i = next++) {
            if (given_up) return;
            Candidate& candidate = candidates[i];
            // Asked from one thread at a time.
            const auto still_going = [&] {
                if (given_up) return false;
                std::lock_guard<std::mutex> lock(asking);
                if (keep_going && !keep_going()) given_up = true;
                return !given_up.load();
            };
            candidate.job->kept = is_still_kept(*candidate.job, candidate.listed, still_going);
        }
    };
    const int helpers =
        static_cast<int>(std::min<std::size_t>(candidates.size(), kCheckThreads)) - 1;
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
    if (given_up) {
        for (Candidate& candidate : candidates) candidate.job->kept = false;
        return;
    }
    for (const Candidate& candidate : candidates) {
        if (!candidate.job->kept) kept.forget(candidate.job->file);
    }
}

QByteArray kept_digest(const KeptLesson& kept, const QString& file) {
    const std::optional<KeptLesson::Listed> listed = kept.listed(file);
    return listed ? listed->sha256 : QByteArray();
}
