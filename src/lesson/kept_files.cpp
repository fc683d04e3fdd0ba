#include "lesson/kept_files.h"

#include <QFile>
#include <QFileInfo>

#include "files/tree_removal.h"
#include "net/media_check.h"
#include "net/sha256.h"

namespace {

constexpr qint64 kReadBlock = 1024 * 1024;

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
    for (FetchJob& job : jobs) {
        // A link in the lesson's folder is none of its files: a fetch would write through it.
        if (is_link(QFileInfo(job.file))) remove_tree(job.file);
        const std::optional<KeptLesson::Listed> listed = kept.listed(job.file);
        if (!listed) continue;
        job.kept = is_still_kept(job, *listed, keep_going);
        if (keep_going && !keep_going()) return;
        if (!job.kept) kept.forget(job.file);
    }
}

QByteArray kept_digest(const KeptLesson& kept, const QString& file) {
    const std::optional<KeptLesson::Listed> listed = kept.listed(file);
    return listed ? listed->sha256 : QByteArray();
}
