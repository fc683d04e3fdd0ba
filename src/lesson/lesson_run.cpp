#include "lesson/lesson_run.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "console/console.h"
#include "failure/failure_phrase.h"
#include "failure/write_failure.h"
#include "fetch/fetch_queue.h"
#include "fetch/learned_connections.h"
#include "files/run_folder.h"
#include "files/safe_names.h"
#include "files/tree_removal.h"
#include "lesson/kept_files.h"
#include "net/web_address.h"
#include "schedule/play_answer.h"

namespace {

constexpr int kPlayAnswerTries = 3;
// Folders a lesson may take beside its own cache folder when that one holds another lesson's.
constexpr int kSpareCacheFolders = 4;

LessonOutcome outcome_of(const Failure& failure) {
    return failure.kind == FailureKind::Unreachable ? LessonOutcome::Unreachable
                                                    : LessonOutcome::Failed;
}

}  // namespace

LessonRun::LessonRun(net::Fetcher& fetcher, ConnectionPool& pool, ServerHolds& holds,
                     LessonRequest request, QObject* parent)
    : QObject(parent),
      fetcher_(fetcher),
      pool_(pool),
      holds_(holds),
      request_(std::move(request)),
      link_(request_.settings.backoff, request_.settings.outage_limit_ms()),
      console_(request_.console ? request_.console : std::make_shared<LessonConsole>()),
      folder_(request_.download_folder),
      key_(pool.new_lesson()) {}

LessonRun::~LessonRun() {
    *keep_working_ = false;
    kept_check_.reset();
    if (feed_) feed_->abandon();
    if (video_worker_) {
        video_worker_->wait();
        delete video_worker_;
        video_worker_ = nullptr;
    }
    wait_for_worker();
    // Transfers still running remove their own partial files once cancelled; what arrived
    // whole stays for the lesson's next download.
    delete queue_;
    if (!cache_folder_.isEmpty() && stage_ != Stage::Ended && kept_.holds_nothing()) {
        remove_tree(cache_folder_);
    }
}

void LessonRun::hold() {
    held_ = true;
    console_->hold();
}

void LessonRun::release() {
    held_ = false;
    console_->release();
    if (!held_step_) return;
    const std::function<void()> step = std::move(held_step_);
    held_step_ = nullptr;
    step();
}

void LessonRun::when_released(std::function<void()> step) {
    if (!held_) {
        step();
        return;
    }
    stage_ = Stage::Held;
    held_step_ = std::move(step);
}

void LessonRun::start() {
    stage_ = Stage::PlayAnswer;
    ask_play_answer();
}

void LessonRun::abort() {
    if (aborting_ || stage_ == Stage::Idle || stage_ == Stage::Ended) return;
    aborting_ = true;
    switch (stage_) {
        case Stage::PlayAnswer:
        case Stage::Playlist:
        case Stage::Fetching:
            queue_->abort();
            break;
        case Stage::Held:
            held_step_ = nullptr;
            keep_lesson_cache_then([this] { end(LessonOutcome::Stopped, {}); });
            break;
        case Stage::Checking:
            // on_kept_checked finishes the stop once the checks have given up.
        case Stage::Joining:
            // on_joined finishes the stop once the join thread has given up.
            *keep_working_ = false;
            break;
        case Stage::Cleaning:
            // The lesson's end is settled already; only files are being removed.
        case Stage::Idle:
        case Stage::Ended:
            break;
    }
}

void LessonRun::fetch_text(const QString& address, const net::HeaderFields& headers,
                           const QString& what, const QString& failure_text,
                           void (LessonRun::*then)(const net::FetchResult&)) {
    FetchJob job;
    job.address = address;
    job.headers = headers;
    job.text = true;
    run_queue(
        {job}, [this, then] { (this->*then)(queue_->result(0)); },
        [this, what, failure_text](int, const Failure& failure) {
            give_up(failure_text, failure.within(what));
        });
}

void LessonRun::ask_play_answer() {
    fetch_text(request_.play_answer_address, request_.settings.portal_headers,
               QStringLiteral("play answer"),
               QStringLiteral("获取播放信息失败：") + request_.lesson_name,
               &LessonRun::on_play_answer);
}

void LessonRun::on_play_answer(const net::FetchResult& answer) {
    const QString& name = request_.lesson_name;
    const std::optional<QString> url = play_url_from_answer(answer.body);
    if (!url) {
        give_up(
            QStringLiteral("播放信息无效：") + name,
            make_failure(FailureKind::NoPlayAddress,
                         QStringLiteral("play answer: %1: no info.playurl").arg(answer.final_url)));
        return;
    }
    if (!url->contains(QLatin1String(".mp4.m3u8"))) {
        if (++play_answer_failures_ == kPlayAnswerTries) {
            // The portal has no video for the lesson: no failure line, as nothing failed here.
            when_released([this] {
                console_->line(QStringLiteral("抱歉无法下载。"));
                end(LessonOutcome::Failed,
                    make_failure(FailureKind::NoPlayAddress,
                                 QStringLiteral("no .mp4.m3u8 playlist address in %1 play answers")
                                     .arg(kPlayAnswerTries)));
            });
        } else {
            ask_play_answer();
        }
        return;
    }
    if (!is_web_address(*url)) {
        give_up(QStringLiteral("播放列表地址无效：") + name,
                make_failure(FailureKind::NoPlayAddress,
                             QStringLiteral("playlist address is not http or https: ") + *url));
        return;
    }
    stage_ = Stage::Playlist;
    fetch_playlist(*url);
}

void LessonRun::fetch_playlist(const QString& address) {
    // Playlists come from the video servers: the portal's header set is not theirs.
    fetch_text(address, {}, QStringLiteral("playlist"),
               QStringLiteral("获取播放列表失败：") + request_.lesson_name,
               &LessonRun::on_playlist);
}

void LessonRun::on_playlist(const net::FetchResult& listing) {
    const QString& name = request_.lesson_name;
    if (listing.http_status >= 400) {
        give_up(QStringLiteral("获取播放列表失败：") + name,
                {listing.http_status >= 500 ? FailureKind::ServerError : FailureKind::ServerRefused,
                 listing.http_status,
                 QStringLiteral("playlist: %1: HTTP status %2")
                     .arg(listing.final_url, QString::number(listing.http_status))});
        return;
    }
    // The whole body: fromUtf8(QByteArray) would stop at a NUL and drop what follows. Relative
    // URIs are relative to where the playlist was finally found, after any redirect.
    const std::optional<MediaPlaylist> playlist = parse_media_playlist(
        QString::fromUtf8(listing.body.constData(), listing.body.size()), listing.final_url);
    if (!playlist) {
        give_up(
            QStringLiteral("播放列表无效：") + name,
            make_failure(FailureKind::NotVideo,
                         QStringLiteral("playlist: %1: not a playlist").arg(listing.final_url)));
        return;
    }
    // A master playlist: its richest variant is the lesson's media playlist.
    if (playlist->segments.isEmpty() && !playlist->variants.isEmpty() && !variant_followed_) {
        variant_followed_ = true;
        fetch_playlist(highest_bandwidth_variant(playlist->variants)->address);
        return;
    }
    if (!make_folders(*playlist)) return;
    console_->line(QStringLiteral("开始下载:\n") + name);
    if (!playlist->variants.isEmpty() && playlist->segments.isEmpty()) {
        fail_lesson(make_failure(FailureKind::NotVideo,
                                 QStringLiteral("the variant stream is itself a master playlist")));
        return;
    }
    const QString problem = media_problem(*playlist);
    if (!problem.isEmpty()) {
        fail_lesson(make_failure(FailureKind::Other, problem));
        return;
    }
    playlist_ = *playlist;
    stage_ = Stage::Fetching;
    fetch_keys();
}

bool LessonRun::make_folders(const MediaPlaylist& playlist) {
    const QString grade = folder_.grade_folder(request_.grade_text);
    if (!make_folder(grade)) return false;
    // One download of a lesson at a time uses its folder: the folder's lock keeps other runs
    // out, and a run never fetches the same lesson twice at once. A folder that holds another
    // lesson's list is left to it, and a spare beside it serves.
    const QString fingerprint = playlist_fingerprint(playlist);
    for (int spare = 0; spare < kSpareCacheFolders; ++spare) {
        const QString cache = folder_.lesson_cache_folder(request_.content_id, fingerprint, spare);
        // Nothing is fetched into, or removed from, a folder a link points to; nor is a file
        // of that name touched.
        const QFileInfo taken(cache);
        if (is_link(taken) || (taken.exists() && !taken.isDir())) continue;
        if (!make_folder(cache)) return false;
        Failure why;
        switch (kept_.open(cache, request_.content_id, &why)) {
            case KeptLesson::Opening::Opened:
                cache_folder_ = cache;
                video_ = folder_.video_file(request_.grade_text, request_.lesson_name);
                return true;
            case KeptLesson::Opening::OtherLesson:
                continue;
            case KeptLesson::Opening::Unwritable:
                give_up(
                    QStringLiteral("无法创建文件夹：") + cache,
                    why.within(QStringLiteral("cannot write the list of kept files in ") + cache));
                return false;
        }
    }
    const QString cache = folder_.lesson_cache_folder(request_.content_id, fingerprint);
    give_up(QStringLiteral("无法创建文件夹：") + cache,
            make_failure(FailureKind::Other,
                         QStringLiteral("the cache folder and its spares hold other lessons' "
                                        "files, links or files: ") +
                             cache));
    return false;
}

bool LessonRun::make_folder(const QString& path) {
    clear_last_write_error();
    if (QDir().mkpath(path) && QFileInfo(path).isDir()) return true;
    give_up(QStringLiteral("无法创建文件夹：") + path,
            write_failure(last_write_was_out_of_space(),
                          QStringLiteral("cannot create the folder ") + path));
    return false;
}

void LessonRun::check_kept_files() {
    stage_ = Stage::Checking;
    // Nothing else touches the jobs or the list until the checks end.
    off_thread(
        [this, keep = keep_working_] {
            const std::function<bool()> keep_going = [keep] { return keep->load(); };
            mark_kept_files(files_.init_sections, kept_, keep_going);
            // The segments are checked while the ones the lesson lacks are fetched.
            mark_listed_files(files_.segments, kept_);
        },
        [this] { on_kept_checked(); });
}

void LessonRun::on_kept_checked() {
    if (aborting_) {
        keep_lesson_cache_then([this] { end(LessonOutcome::Stopped, {}); });
        return;
    }
    stage_ = Stage::Fetching;
    ask_for_a_kept_file();
}

void LessonRun::ask_for_a_kept_file() {
    // A segment tells a new encode best; an init section, where no segment is kept. What the
    // list says is enough: the server's copy is compared with its listed digest.
    const auto is_kept = [](const FetchJob& job) { return job.kept || job.checking; };
    QString what = QStringLiteral("segment");
    QList<FetchJob>* jobs = &files_.segments;
    auto kept = std::find_if(jobs->begin(), jobs->end(), is_kept);
    if (kept != jobs->end() &&
        std::none_of(files_.init_sections.begin(), files_.init_sections.end(), is_kept)) {
        // It goes first in the segments' queue, beside the segments the lesson lacks; the kept
        // ones count once it has matched.
        segment_fetched_again_ = static_cast<int>(kept - jobs->begin()) + 1;
        fetched_again_digest_ = kept_digest(kept_, kept->file);
        fetch_init_sections();
        return;
    }
    if (kept == jobs->end()) {
        what = QStringLiteral("init section");
        jobs = &files_.init_sections;
        kept = std::find_if(jobs->begin(), jobs->end(), is_kept);
        if (kept == jobs->end()) {
            fetch_init_sections();
            return;
        }
    }
    const int number = static_cast<int>(kept - jobs->begin()) + 1;
    const QString file = kept->file;
    run_queue(
        {fetched_again(*kept)},
        [this, file, what, number] { on_kept_file_again(file, what, number); },
        [this, what, number](int, const Failure& failure) {
            fail_lesson(failure.within(what + QLatin1Char(' ') + QString::number(number)));
        });
}

void LessonRun::on_kept_file_again(const QString& file, const QString& what, int number) {
    if (queue_->result(0).sha256 == kept_digest(kept_, file)) {
        fetch_init_sections();
        return;
    }
    // The lesson has changed on its server since its files were kept: none of them is its.
    diagnostic_line(request_.lesson_name + QStringLiteral(": ") + what + QLatin1Char(' ') +
                    QString::number(number) +
                    QStringLiteral(" is not the one kept any more: the lesson starts over"));
    for (FetchJob& job : files_.init_sections) job.kept = false;
    for (FetchJob& job : files_.segments) job.kept = job.checking = false;
    Failure unwritten;
    if (!kept_.start_over(&unwritten)) {
        fail_lesson(unwritten.within(QStringLiteral("cannot write the list of kept files in ") +
                                     cache_folder_));
        return;
    }
    fetch_init_sections();
}

FetchJob LessonRun::fetched_again(const FetchJob& kept) {
    FetchJob again = kept;
    again.file.clear();
    again.kept = false;
    again.checking = false;
    return again;
}

void LessonRun::on_segment_again(FetchQueue* queue) {
    const int number = segment_fetched_again_;
    segment_fetched_again_ = 0;
    if (queue->result(0).sha256 == fetched_again_digest_) {
        arrived_unconfirmed_.clear();
        return;
    }
    diagnostic_line(request_.lesson_name + QStringLiteral(": segment ") + QString::number(number) +
                    QStringLiteral(" is not the one kept any more: the lesson starts over"));
    for (FetchJob& job : files_.segments) job.kept = job.checking = false;
    if (kept_check_) kept_check_->stop();
    queue->fetch_kept_again();
    if (!kept_.start_over(&list_unwritten_)) return;
    // What arrived meanwhile came from the server as it is now.
    for (const auto& [arrived, digest] : qAsConst(arrived_unconfirmed_))
        kept_.note_arrived(arrived, digest);
    arrived_unconfirmed_.clear();
}

void LessonRun::note_arrived(FetchQueue* queue, const QList<FetchJob>& jobs) {
    connect(queue, &FetchQueue::job_arrived, this, [this, queue, jobs](int number) {
        const QString& file = jobs.at(number - 1).file;
        if (file.isEmpty()) return;
        const QByteArray& digest = queue->result(number - 1).sha256;
        kept_.note_arrived(file, digest);
        if (segment_fetched_again_ > 0) arrived_unconfirmed_.append({file, digest});
    });
}

void LessonRun::fetch_keys() {
    run_queue(
        key_jobs(playlist_),
        [this] {
            for (int i = 0; i < playlist_.keys.size(); ++i) {
                keys_.append(queue_->result(i).body);
                if (keys_.last().size() != 16) {
                    fail_lesson(
                        make_failure(FailureKind::BadKey, QStringLiteral("key %1: %2 bytes, not 16")
                                                              .arg(i + 1)
                                                              .arg(keys_.last().size())));
                    return;
                }
            }
            files_ = media_files(playlist_, keys_, cache_folder_, request_.content_id,
                                 request_.settings.segment_max_bytes);
            check_kept_files();
        },
        media_failure(QStringLiteral("key")));
}

void LessonRun::fetch_init_sections() {
    FetchQueue* queue = run_queue(
        files_.init_sections, [this] { fetch_segments(); },
        media_failure(QStringLiteral("init section")));
    note_arrived(queue, files_.init_sections);
}

QString LessonRun::segment_server() const {
    if (files_.segments.isEmpty()) return QString();
    return LearnedConnections::server_of(files_.segments.first().address);
}

void LessonRun::fetch_segments() {
    segment_count_ = files_.segments.size();
    emit started(request_.lesson_name, segment_count_);
    grow_video();
    // Jobs ahead of the segments: the kept segment fetched again, when there is one.
    const int again = segment_fetched_again_;
    const int ahead = again > 0 ? 1 : 0;
    QList<FetchJob> jobs = files_.segments;
    if (ahead > 0) jobs.prepend(fetched_again(files_.segments.at(again - 1)));
    FetchQueue* queue = run_queue(
        jobs,
        [this] {
            if (list_unwritten_.kind != FailureKind::None) {
                fail_lesson(list_unwritten_.within(
                    QStringLiteral("cannot write the list of kept files in ") + cache_folder_));
                return;
            }
            console_->line(QStringLiteral("分段下载完成\n开始合并文件\n"));
            when_released([this] { join(); });
        },
        [this, ahead, again](int number, const Failure& failure) {
            const int segment = number > ahead ? number - ahead : again;
            fail_lesson(failure.within(QStringLiteral("segment ") + QString::number(segment)));
        },
        false);
    connect(queue, &FetchQueue::segment_turn, this, [this, ahead](int number) {
        if (number > ahead)
            console_->line(QStringLiteral("正在下载第%1个分段").arg(number - ahead));
    });
    connect(queue, &FetchQueue::retry_timed_out, this, [this, ahead](int number, int tries) {
        if (number > ahead) console_->retry_line(tries);
    });
    connect(queue, &FetchQueue::segment_arrived, this, [this, ahead](int number) {
        if (number <= ahead) return;
        ++segments_arrived_;
        if (feed_) feed_->arrived(files_.segments.at(number - ahead - 1).file);
    });
    if (ahead > 0) {
        connect(queue, &FetchQueue::job_arrived, this, [this, queue](int number) {
            if (number == 1) on_segment_again(queue);
        });
    }
    note_arrived(queue, jobs);
    check_kept_segments(queue, ahead);
}

void LessonRun::check_kept_segments(FetchQueue* queue, int ahead) {
    QList<KeptCheck::File> files;
    for (int i = 0; i < files_.segments.size(); ++i) {
        const FetchJob& job = files_.segments.at(i);
        if (!job.checking) continue;
        // The queue holds it until its check ends: a file gone or changed since it was marked
        // fails its check, and is fetched.
        files.append({i + 1 + ahead, job, kept_.listed(job.file).value_or(KeptLesson::Listed{})});
    }
    if (files.isEmpty()) return;
    kept_check_ = std::make_unique<KeptCheck>(files);
    connect(kept_check_.get(), &KeptCheck::checked, queue,
            [this, queue, ahead](int number, bool whole) {
                // A file that failed goes from the list before it is fetched again.
                if (!queue->kept_checked(number, whole) || whole) return;
                kept_.forget(files_.segments.at(number - ahead - 1).file);
            });
    kept_check_->start();
}

void LessonRun::stop_checking_then(std::function<void()> then) {
    if (!kept_check_ || !kept_check_->running()) {
        kept_check_.reset();
        then();
        return;
    }
    kept_check_->stop();
    connect(kept_check_.get(), &KeptCheck::finished, this, [this, then = std::move(then)] {
        // Not from inside the check's own signal.
        QMetaObject::invokeMethod(
            this,
            [this, then] {
                kept_check_.reset();
                then();
            },
            Qt::QueuedConnection);
    });
}

FetchQueue* LessonRun::run_queue(const QList<FetchJob>& jobs, std::function<void()> then,
                                 OnFailure failure, bool preparation) {
    if (queue_) queue_->deleteLater();
    QueueSettings settings = request_.settings.queue_settings();
    // The pool holds the lesson to the connections it has now.
    settings.connections =
        std::max(request_.settings.connections, request_.settings.connections_max);
    settings.pool = &pool_;
    settings.holds = &holds_;
    settings.lesson = key_;
    settings.preparation = preparation;
    queue_ = new FetchQueue(fetcher_, jobs, settings, link_, received_, this);
    connect(queue_, &FetchQueue::done, this, std::move(then));
    connect(queue_, &FetchQueue::failed, this,
            [failure = std::move(failure)](int number, SegmentFailure, int, const Failure& what) {
                failure(number, what);
            });
    connect(queue_, &FetchQueue::retry_waiting, this,
            [this](int, const RetryWait& wait) { emit retry_waiting(wait); });
    connect(queue_, &FetchQueue::stopped, this,
            [this] { keep_lesson_cache_then([this] { end(LessonOutcome::Stopped, {}); }); });
    // Started once the caller has connected what it reports.
    QMetaObject::invokeMethod(queue_, &FetchQueue::start, Qt::QueuedConnection);
    return queue_;
}

LessonRun::OnFailure LessonRun::media_failure(const QString& what) {
    return [this, what](int number, const Failure& failure) {
        fail_lesson(failure.within(what + QLatin1Char(' ') + QString::number(number)));
    };
}

void LessonRun::grow_video() {
    feed_ = std::make_shared<RemuxFeed>();
    // Fetched before the segments.
    for (const FetchJob& job : qAsConst(files_.init_sections)) feed_->arrived(job.file);
    auto grown = std::make_shared<GrownVideo>(GrownVideo::Stopped);
    auto why = std::make_shared<Failure>();
    video_worker_ =
        QThread::create([files = files_, video = video_, feed = feed_,
                         container = request_.settings.video_container, keep = keep_working_,
                         name = request_.lesson_name, grown, why] {
            *grown = grow_lesson_video(
                files, video, container, name, *feed,
                [keep, feed] { return keep->load() && !feed->abandoned(); }, why.get());
        });
    connect(video_worker_, &QThread::finished, this, [this, grown, why] {
        video_worker_->deleteLater();
        video_worker_ = nullptr;
        grown_ = *grown;
        grown_failure_ = *why;
        if (!after_growing_) return;
        const std::function<void()> then = std::move(after_growing_);
        after_growing_ = nullptr;
        then();
    });
    video_worker_->start();
}

void LessonRun::when_video_grown(std::function<void()> then) {
    if (video_worker_) {
        after_growing_ = std::move(then);
    } else {
        then();
    }
}

void LessonRun::stop_growing_then(std::function<void()> then) {
    if (feed_) feed_->abandon();
    when_video_grown(std::move(then));
}

void LessonRun::join() {
    stage_ = Stage::Joining;
    if (!feed_) {
        write_video();
        return;
    }
    feed_->place();
    when_video_grown([this] { on_video_grown(); });
}

void LessonRun::on_video_grown() {
    switch (grown_) {
        case GrownVideo::Placed:
            on_joined(true, {});
            return;
        case GrownVideo::Stopped:
            on_joined(false, make_failure(FailureKind::Other, QStringLiteral("stopped")));
            return;
        case GrownVideo::Failed:
            // The segments are all kept still: the video is made from them as before, unless
            // their join failed already.
            if (aborting_) {
                on_joined(false, make_failure(FailureKind::Other, QStringLiteral("stopped")));
            } else if (grown_failure_.kind != FailureKind::None) {
                on_joined(false, grown_failure_);
            } else {
                write_video();
            }
            return;
    }
}

void LessonRun::write_video() {
    auto joined = std::make_shared<bool>(false);
    auto why = std::make_shared<Failure>();
    off_thread(
        [files = files_, video = video_, joined, why, keep = keep_working_,
         container = request_.settings.video_container, name = request_.lesson_name] {
            *joined = write_lesson_video(
                files, video, container, name, [keep] { return keep->load(); }, why.get());
        },
        [this, joined, why] { on_joined(*joined, *why); });
}

void LessonRun::on_joined(bool joined, const Failure& why) {
    // A video in place has replaced any earlier one, so a stop that came too late to keep it out
    // saves the lesson instead: removing it would lose both videos, and the record must list it.
    if (aborting_ && !joined) {
        keep_lesson_cache_then([this] { end(LessonOutcome::Stopped, {}); });
        return;
    }
    if (!joined) {
        Failure failure = why.within(QStringLiteral("cannot join the segments into ") + video_);
        // What is no write of the folder's is the segments in hand failing to make the video.
        if (failure.kind == FailureKind::Other) failure.kind = FailureKind::CannotMakeVideo;
        fail_lesson(failure);
        return;
    }
    console_->line(QStringLiteral("合并文件完毕..."));
    Failure unrecorded;
    if (!write_record_line(folder_.record_file(), request_.lesson_name, &unrecorded)) {
        // Not recorded, so not saved: the next run fetches the lesson again, from what its cache
        // keeps, and the video in place stays until then.
        fail_lesson(unrecorded.within(QStringLiteral("cannot write the record line to ") +
                                      folder_.record_file()));
        return;
    }
    console_->line(QStringLiteral("开始删除缓存TS文件..."));
    remove_lesson_cache_then([this] {
        console_->line(QStringLiteral("删除完成..."));
        end(LessonOutcome::Saved, {});
    });
}

void LessonRun::give_up(const QString& console_text, const Failure& failure) {
    when_released([this, console_text, failure] {
        console_->line(console_text);
        end_failed(with_failure_line(failure));
    });
}

void LessonRun::fail_lesson(const Failure& failure) {
    when_released([this, failure] {
        console_->line(QStringLiteral("下载失败\n开始删除已下载ts文件..."));
        // What arrived whole stays for the lesson's next download, which fetches the rest.
        keep_lesson_cache_then([this, failure] {
            const Failure told = with_failure_line(failure);
            console_->line(QStringLiteral("删除完成..."));
            end_failed(told);
        });
    });
}

Failure LessonRun::with_failure_line(const Failure& failure) {
    // A lesson may fail before its grade folder was made.
    QDir().mkpath(folder_.grade_folder(request_.grade_text));
    Failure unwritten;
    const QString log = folder_.log_file(request_.grade_text);
    const QStringList fields =
        RunFolder::failure_fields(request_.lesson_name, QDateTime::currentDateTime(),
                                  failure_phrase(failure, request_.settings.outage_limit_s));
    if (write_record_line(log, RunFolder::failure_line(request_.content_id), &unwritten, fields) ||
        stops_run(failure.kind) || !stops_run(unwritten.kind)) {
        return failure;
    }
    // The folder takes nothing more: that is what every later lesson would meet too.
    diagnostic_line(QStringLiteral("%1: %2").arg(request_.lesson_name, failure.detail));
    return unwritten.within(QStringLiteral("cannot write the failure line to ") + log);
}

void LessonRun::end_failed(const Failure& failure) { end(outcome_of(failure), failure); }

void LessonRun::end(LessonOutcome outcome, const Failure& failure) {
    stage_ = Stage::Ended;
    if (outcome == LessonOutcome::Failed || outcome == LessonOutcome::Unreachable) {
        diagnostic_line(QStringLiteral("%1: %2").arg(request_.lesson_name, failure.detail));
    }
    emit finished(outcome, failure);
}

void LessonRun::off_thread(std::function<void()> work, std::function<void()> then) {
    worker_ = QThread::create(std::move(work));
    connect(worker_, &QThread::finished, this, [this, then = std::move(then)] {
        worker_->deleteLater();
        worker_ = nullptr;
        then();
    });
    worker_->start();
}

void LessonRun::remove_lesson_cache_then(std::function<void()> then) {
    stage_ = Stage::Cleaning;
    // Nothing reads the files it removes.
    if (kept_check_) {
        stop_checking_then([this, then = std::move(then)] { remove_lesson_cache_then(then); });
        return;
    }
    // The MP4 that grew reads the segments until its end.
    if (video_worker_) {
        stop_growing_then([this, then = std::move(then)] { remove_lesson_cache_then(then); });
        return;
    }
    off_thread(
        [folder = cache_folder_] {
            if (!folder.isEmpty()) remove_tree(folder);
        },
        std::move(then));
}

void LessonRun::keep_lesson_cache_then(std::function<void()> then) {
    // A folder with nothing to resume from would only take room.
    if (kept_.holds_nothing()) {
        remove_lesson_cache_then(std::move(then));
        return;
    }
    stage_ = Stage::Cleaning;
    if (kept_check_) {
        stop_checking_then([this, then = std::move(then)] { keep_lesson_cache_then(then); });
        return;
    }
    // Its unfinished file goes before the lesson ends.
    if (video_worker_) {
        stop_growing_then([this, then = std::move(then)] { keep_lesson_cache_then(then); });
        return;
    }
    // Later, as a removal would end: never from inside the signal that ended the lesson.
    QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
}

void LessonRun::wait_for_worker() {
    if (!worker_) return;
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
}
