// Times a whole lesson download (get_m3u8) against two raw baselines in the same run, all of
// them fetching from the portal simulator on 127.0.0.1:
//   sequential  a bare libcurl loop on one reused handle fetches the segments one after another
//               into files, which are joined with plain buffered I/O and then deleted;
//   parallel    the same, but a bare libcurl multi loop keeps N transfers in flight on
//               kept-alive connections.
// The baselines fetch only the segments; get_m3u8 also fetches the play answer and the
// playlist. With --lessons L, the download is a run of L such lessons (LessonBatch, as the start
// button runs them) and the baselines fetch all their segments in one loop. While get_m3u8 runs, a
// probe thread posts an event to the window's thread every 5 ms, and the window's thread records
// how long each waited before it was handled; the longest wait is that of all rounds, the counts of
// long waits are those of a median round. Peak RSS is that of the whole process (simulator
// included) during each phase. Times are medians over the rounds; the order of the phases rotates
// from round to round. The last line sums it all up as key=value pairs for scripts (scripts/bench).
// For one lesson, it also gives the time from its last segment's arrival to its record line: what
// making the video still takes once the segments are in.
//
// get_m3u8 starts a lesson from a server it has not met with N segment connections and may grow
// to M while each added one speeds it up; a lesson from a server met before starts at the count
// that server settled at. The bench is one session of the program (its settings kept in its
// temporary folder, so that its first download meets the simulator as new): the first round
// starts at N, later rounds at what the rounds before them settled at. The summary gives the
// counts of the round whose time is the median: where it started, the most it reached, the most
// after its first step down (as after a server's 429) and the count at the end, and says which
// rounds started at a learned count.
//
// With --stop-at K, the baselines give way to a resumed lesson: each round downloads the lesson
// into a fresh folder, stops it (DownloadEngine::abort, as a stop, a close or a signal do) once
// the simulator has been asked for its K-th segment, and downloads it again into the same folder;
// that second download is timed against a download of the lesson into a fresh folder of its own.
// The simulator's log gives the segment requests of both downloads; the segments the stopped one
// asked for but did not keep were in flight at the stop.
//
// With --peers, two general downloaders fetch the same lesson from the same simulator in every
// round, as child processes, without a proxy:
//   aria2c      aria2c -j8 -x1 -s1 on an input file of the segments' addresses, into a folder
//               of its own; it only fetches: it joins nothing;
//   ffmpeg      ffmpeg -i PLAYLIST -c copy -movflags +faststart OUT.mp4: it fetches the segments
//               in order (a second connection opens the next while one is read) and remuxes
//               them into MP4, as get_m3u8 does. The generated segments are no video (no
//               program tables: "could not find codec parameters"), so ffmpeg runs with --media
//               only.
// Their processor time adds the simulator's (in this process) to the child's; their peak RSS is
// the child's alone.
//
// With --cdn, the playlist and the segments come from a CDN's edge instead of the simulator,
// which still gives the play answer: Debian's nginx over TLS on 127.0.0.1 (the tests' certificate
// authority), offering HTTP/2 or HTTP/1.1 alone, serving the lesson's files. Its log gives the
// TCP connections it saw from each of get_m3u8, aria2c and ffmpeg. aria2c and ffmpeg speak
// HTTP/1.1 alone. Nothing here caps a connection: scripts/bench runs this in a network namespace
// whose loopback caps each of the client's ports.
//
//   bench_download [segments=200] [segment_bytes=1048576] [rounds=3] [flag ...]
//
// segment_bytes is rounded down to whole 188-byte MPEG-TS packets (1 MiB gives 1048476 bytes).
//
//   --segments S, --segment-bytes B, --rounds R
//                     the same as the positional values
//   --lessons L       a run of L lessons of S segments each instead of one lesson (default 1)
//   --connections N   window.settings.connections, the count a lesson from a server not met
//                     before starts with, and the parallel baseline's transfers at once, 1 to 16
//                     (default: the build's SEGMENT_CONNECTIONS)
//   --connections-max M
//                     window.settings.connections_max, 0 to 32; 0 or no more than N keeps the
//                     count fixed (default: the build's SEGMENT_CONNECTIONS_MAX)
//   --delay-ms D      the simulator waits D ms before every response (one round trip)
//   --rate BYTES      the simulator sends every response body at no more than BYTES a second
//   --speed-limit BYTES
//                     the program's speed limit for all its transfers together, as the settings
//                     dialog sets it; the report then gives the rate received against it
//   --max-in-flight K the simulator answers 429 (Retry-After: 1) to a request that arrives while
//                     K responses are being sent; a lesson that then fails counts as not saved
//                     instead of ending the bench
//   --stall-ms MS     in each get_m3u8 run, the first request of the middle segment gets no
//                     answer for MS ms (more than the time-out: a stall until the time-out)
//   --timeout-ms MS   window.settings.timeout_ms (default: the build's FETCH_TIMEOUT_MS)
//   --no-baselines    time get_m3u8 alone, e.g. to see the peak RSS of a large lesson
//   --stop-at K       time a resumed lesson, stopped once its K-th segment (from 1) was asked for,
//                     against a fresh download (one lesson only; no baselines)
//   --media DIR       the lesson is real video: the first S MPEG-TS segments that DIR/index.m3u8
//                     names (as ffmpeg's HLS muxer writes it), with their durations, held in
//                     memory (and in the peak RSS); their sizes replace segment_bytes, and
//                     get_m3u8 remuxes them into MP4 (one lesson only)
//   --peers           also time aria2c and, with --media, ffmpeg (one lesson only)
//   --sequential-rounds R
//                     the phases that fetch one segment at a time (the sequential baseline and
//                     ffmpeg) run in the first R rounds only: at a rate cap they take long and
//                     vary little (default: every round)
//   --cdn http2|http1.1
//                     the lesson's files come from nginx over TLS, offering HTTP/2 or HTTP/1.1
//                     alone (with --media; no baselines)
//   --cdn-port P      the port nginx listens on at 127.0.0.1 (default 8443)
//
// Temporary files go to $TMPDIR (default /tmp): a lesson's size twice over, for a moment.

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/mywindow.h"
#include "cdn_edge.h"
#include "fetch/fetch_queue.h"
#include "files/kept_lesson.h"
#include "files/run_folder.h"
#include "lesson/download_engine.h"
#include "portal_sim/portal_sim.h"
#include "process_usage.h"
#include "run/lesson_batch.h"

namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;
constexpr auto kProbePeriod = std::chrono::milliseconds(5);
// The build settings' ranges; the simulator's workers serve all clients' connections at once.
constexpr int kMaxConnections = 16;
constexpr int kMaxConnectionsMax = 32;
// aria2c's downloads at once (-j), as a plain fast downloader is run.
constexpr int kAria2Downloads = 8;
constexpr long long kMaxInt = std::numeric_limits<int>::max();
constexpr long long kTsPacketBytes = 188;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Options {
    long long segments = 200;
    long long lessons = 1;
    long long segment_bytes = 1LL << 20;
    long long rounds = 3;
    long long connections = build_settings({}).connections;
    long long connections_max = build_settings({}).connections_max;
    long long delay_ms = 0;
    long long rate = 0;
    long long max_in_flight = 0;
    long long stall_ms = 0;
    long long timeout_ms = build_settings({}).timeout_ms;
    long long stop_at = 0;  // 0: no resumed lesson
    long long sequential_rounds = std::numeric_limits<long long>::max();
    long long cdn_port = 8443;
    long long speed_limit = 0;  // bytes a second for all the run's transfers; 0: none
    bool baselines = true;
    bool peers = false;
    std::string media;  // empty: generated segments
    std::string cdn;    // empty: the simulator serves the files; "http2" or "http1.1": nginx does
};

std::optional<long long> parse_count(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 0) return std::nullopt;
    return value;
}

std::optional<Options> parse_options(int argc, char* argv[]) {
    Options options;
    long long* const positional[] = {&options.segments, &options.segment_bytes, &options.rounds};
    std::size_t positional_seen = 0;
    const std::pair<const char*, long long*> flags[] = {
        {"--segments", &options.segments},
        {"--segment-bytes", &options.segment_bytes},
        {"--rounds", &options.rounds},
        {"--connections", &options.connections},
        {"--connections-max", &options.connections_max},
        {"--max-in-flight", &options.max_in_flight},
        {"--sequential-rounds", &options.sequential_rounds},
        {"--lessons", &options.lessons},
        {"--delay-ms", &options.delay_ms},
        {"--rate", &options.rate},
        {"--stall-ms", &options.stall_ms},
        {"--timeout-ms", &options.timeout_ms},
        {"--stop-at", &options.stop_at},
        {"--cdn-port", &options.cdn_port},
        {"--speed-limit", &options.speed_limit},
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--no-baselines") == 0) {
            options.baselines = false;
            continue;
        }
        if (std::strcmp(arg, "--peers") == 0) {
            options.peers = true;
            continue;
        }
        if (std::strcmp(arg, "--media") == 0) {
            if (++i == argc || argv[i][0] == '\0') return std::nullopt;
            options.media = argv[i];
            continue;
        }
        if (std::strcmp(arg, "--cdn") == 0) {
            if (++i == argc) return std::nullopt;
            options.cdn = argv[i];
            if (options.cdn != "http2" && options.cdn != "http1.1") return std::nullopt;
            continue;
        }
        long long* target = nullptr;
        if (std::strncmp(arg, "--", 2) != 0) {
            if (positional_seen == std::size(positional)) return std::nullopt;
            target = positional[positional_seen++];
        } else {
            for (const auto& [name, field] : flags) {
                if (std::strcmp(arg, name) == 0) target = field;
            }
            if (!target || ++i == argc) return std::nullopt;
            arg = argv[i];
        }
        const std::optional<long long> value = parse_count(arg);
        if (!value) return std::nullopt;
        *target = *value;
    }
    // Segments are MPEG-TS, whose bodies are whole packets: the download takes no other.
    options.segment_bytes -= options.segment_bytes % kTsPacketBytes;
    if (options.segments < 1 || options.lessons < 1 || options.segments > kMaxInt ||
        options.lessons > kMaxInt || options.segment_bytes < 1 || options.rounds < 1 ||
        options.connections < 1 || options.connections > kMaxConnections ||
        options.connections_max > kMaxConnectionsMax || options.delay_ms > kMaxInt ||
        options.max_in_flight > kMaxInt || options.stall_ms > kMaxInt || options.timeout_ms < 1 ||
        options.timeout_ms > kMaxInt || options.segments > kMaxInt ||
        options.stop_at > options.segments || (options.stop_at > 0 && options.lessons > 1) ||
        ((!options.media.empty() || options.peers) && options.lessons > 1) ||
        (options.peers && options.stop_at > 0) || options.sequential_rounds < 1 ||
        (!options.cdn.empty() && (options.media.empty() || options.stop_at > 0)) ||
        options.cdn_port < 1 || options.cdn_port > 65535) {
        return std::nullopt;
    }
    if (options.stop_at > 0 || !options.cdn.empty()) options.baselines = false;
    return options;
}

size_t write_to_file(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

struct Phase {
    double seconds = 0;
    long peak_kib = 0;
    double cpu = 0;
    double last_segment_to_record_s = -1;  // of one lesson of ours; -1: not measured
};

// Times fetch and then the join and deletion of what it fetched, as a phase of its own.
Phase time_baseline(const QString& folder, std::size_t segments,
                    const std::function<void(const std::vector<std::string>&)>& fetch) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < segments; ++i) {
        parts.push_back(
            QFile::encodeName(folder + QStringLiteral("/seg-%1.ts").arg(i)).toStdString());
    }
    const std::string joined = QFile::encodeName(folder + "/joined.mp4").toStdString();

    reset_peak_rss();
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    fetch(parts);
    std::FILE* out = std::fopen(joined.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", joined.c_str());
        std::exit(1);
    }
    std::vector<char> buffer(kCopyBuffer);
    for (const std::string& part : parts) {
        std::FILE* in = std::fopen(part.c_str(), "rb");
        size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
            std::fwrite(buffer.data(), 1, got, out);
        }
        std::fclose(in);
    }
    std::fclose(out);
    for (const std::string& part : parts) std::remove(part.c_str());
    Phase phase{seconds_since(start), peak_rss_kib(), cpu_seconds() - cpu_start};
    std::remove(joined.c_str());
    return phase;
}

std::FILE* open_part(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return file;
}

CURL* baseline_handle() {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    return curl;
}

void check_fetched(CURL* curl, CURLcode result, const std::string& url) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || status != 200) {
        std::fprintf(stderr, "baseline fetch of %s failed: %s, status %ld\n", url.c_str(),
                     curl_easy_strerror(result), status);
        std::exit(1);
    }
}

void fetch_sequentially(const std::vector<std::string>& urls,
                        const std::vector<std::string>& parts) {
    CURL* curl = baseline_handle();
    for (std::size_t i = 0; i < urls.size(); ++i) {
        std::FILE* file = open_part(parts[i]);
        curl_easy_setopt(curl, CURLOPT_URL, urls[i].c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        const CURLcode result = curl_easy_perform(curl);
        std::fclose(file);
        check_fetched(curl, result, urls[i]);
    }
    curl_easy_cleanup(curl);
}

// One handle per transfer in flight; each takes the next segment as soon as its last one is done.
void fetch_in_parallel(const std::vector<std::string>& urls, const std::vector<std::string>& parts,
                       int connections) {
    struct Transfer {
        CURL* curl = nullptr;
        std::FILE* file = nullptr;
        std::size_t segment = 0;
    };
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(connections));
    std::vector<Transfer> transfers(std::min<std::size_t>(connections, urls.size()));
    std::size_t next = 0;
    int in_flight = 0;
    const auto start_next = [&](Transfer& transfer) {
        transfer.segment = next++;
        transfer.file = open_part(parts[transfer.segment]);
        curl_easy_setopt(transfer.curl, CURLOPT_URL, urls[transfer.segment].c_str());
        curl_easy_setopt(transfer.curl, CURLOPT_WRITEDATA, transfer.file);
        curl_multi_add_handle(multi, transfer.curl);
        ++in_flight;
    };
    for (Transfer& transfer : transfers) {
        transfer.curl = baseline_handle();
        curl_easy_setopt(transfer.curl, CURLOPT_PRIVATE, &transfer);
        start_next(transfer);
    }
    while (in_flight > 0) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(multi, transfer->curl);
            --in_flight;
            std::fclose(transfer->file);
            check_fetched(transfer->curl, result, urls[transfer->segment]);
            if (next < urls.size()) start_next(*transfer);
        }
        if (in_flight > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (Transfer& transfer : transfers) curl_easy_cleanup(transfer.curl);
    curl_multi_cleanup(multi);
}

// Posts a call stamped with its time to the thread of receiver every kProbePeriod, from a
// thread of its own, and records on the receiver's thread how long each call waited.
class WaitProbe {
public:
    explicit WaitProbe(QObject* receiver) : receiver_(receiver), thread_([this] { post(); }) {}

    // Also handles the calls still queued, so that every wait is counted.
    std::vector<double> stop() {
        running_ = false;
        thread_.join();
        QCoreApplication::sendPostedEvents(receiver_, QEvent::MetaCall);
        return std::move(waits_ms_);
    }

private:
    void post() {
        auto next = Clock::now();
        while (running_) {
            const auto posted = Clock::now();
            QMetaObject::invokeMethod(
                receiver_,
                [this, posted] {
                    waits_ms_.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
                },
                Qt::QueuedConnection);
            next += kProbePeriod;
            std::this_thread::sleep_until(next);
        }
    }

    QObject* receiver_;
    std::vector<double> waits_ms_;  // the receiver's thread only
    std::atomic<bool> running_{true};
    std::thread thread_;
};

struct Waits {
    double longest_ms = 0;
    long over_50ms = 0;
    long over_100ms = 0;
    long events = 0;
};

Waits summarize_waits(const std::vector<double>& waits_ms) {
    Waits w;
    w.events = static_cast<long>(waits_ms.size());
    for (double ms : waits_ms) {
        w.longest_ms = std::max(w.longest_ms, ms);
        w.over_50ms += ms > 50;
        w.over_100ms += ms > 100;
    }
    return w;
}

// The lesson names of a run of `lessons`: one lesson is get_m3u8's, more are a LessonBatch's.
QString lesson_id(int lesson) { return QStringLiteral("bench%1").arg(lesson); }

void download(MyWindow& window, int lessons) {
    if (lessons == 1) {
        // A run sets its limit as it starts; get_m3u8 alone takes the engine as it is.
        window.engine().set_speed_limit(window.settings.speed_limit);
        window.get_m3u8(lesson_id(0), lesson_id(0), QStringLiteral("grade"));
        return;
    }
    LessonBatch batch(window.engine(), window.settings, window.download_folder());
    if (batch.take_folder() != LessonBatch::FolderState::Taken) {
        std::fprintf(stderr, "cannot take the download folder\n");
        std::exit(1);
    }
    QList<BatchLesson> run;
    for (int i = 0; i < lessons; ++i) run.append({lesson_id(i), lesson_id(i), "grade"});
    batch.append(run);
    QEventLoop loop;
    QObject::connect(&batch, &LessonBatch::finished, &loop, &QEventLoop::quit);
    batch.start();
    loop.exec();
}

// Sends the download's console lines to /dev/null while it lives.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

// What a saved lesson's video is: the segments joined as fetched (generated segments, which
// the remux refuses, or a build that joins), or an MP4 remuxed from real video.
struct ExpectedVideo {
    qint64 joined_bytes = 0;
    bool remuxed = false;
};

bool starts_as_mp4(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(8);
    return head.size() == 8 && head.mid(4) == "ftyp";
}

// Why the video is not what a saved lesson leaves; empty when it is.
QString video_problem(const QString& video, const ExpectedVideo& expected) {
    const qint64 size = QFileInfo(video).size();
    if (expected.remuxed) {
        if (size > 0 && starts_as_mp4(video)) return QString();
        return QStringLiteral("%1 (%2 bytes) is no MP4").arg(video).arg(size);
    }
    if (size == expected.joined_bytes) return QString();
    return QStringLiteral("%1 has %2 bytes, expected %3")
        .arg(video)
        .arg(size)
        .arg(expected.joined_bytes);
}

// The time from a lesson's last segment arriving (its queue's segment_arrived for it) to its
// record line (ydown.txt appearing in the download folder): what the video still takes then.
class LastSegmentToRecord {
public:
    LastSegmentToRecord(DownloadEngine& engine, const QString& folder)
        : record_(folder + "/ydown.txt") {
        // A folder is watched only once it exists; the download would make it anyway.
        QDir().mkpath(folder);
        watcher_.addPath(folder);
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, [this] {
            if (!recorded_ && QFile::exists(record_)) recorded_ = Clock::now();
        });
        // The segments' queue is made right after the lesson says it has started.
        QObject::connect(&engine, &DownloadEngine::lesson_started, &watcher_,
                         [this, &engine](const QString&, const QString&, int segments) {
                             QTimer::singleShot(0, &watcher_, [this, &engine, segments] {
                                 for (FetchQueue* queue : engine.findChildren<FetchQueue*>())
                                     watch(queue, segments);
                             });
                         });
    }
    double seconds() const {
        if (!arrived_ || !recorded_) return -1;
        return std::chrono::duration<double>(*recorded_ - *arrived_).count();
    }

private:
    void watch(FetchQueue* queue, int segments) {
        QObject::connect(queue, &FetchQueue::segment_arrived, &watcher_,
                         [this, segments](int number) {
                             if (number == segments) arrived_ = Clock::now();
                         });
    }

    const QString record_;
    QFileSystemWatcher watcher_;
    std::optional<Clock::time_point> arrived_;
    std::optional<Clock::time_point> recorded_;
};

// saved: null ends the bench when a lesson is not saved; otherwise it tells.
Phase time_download(MyWindow& window, int lessons, const ExpectedVideo& expected, Waits& waits,
                    bool* saved = nullptr) {
    std::optional<QuietStdout> quiet(std::in_place);
    QObject receiver;
    reset_peak_rss();
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    WaitProbe probe(&receiver);
    std::optional<LastSegmentToRecord> last_segment;
    if (lessons == 1) last_segment.emplace(window.engine(), window.download_folder());
    download(window, lessons);
    const std::vector<double> waits_ms = probe.stop();
    Phase phase{seconds_since(start), peak_rss_kib(), cpu_seconds() - cpu_start};
    if (last_segment) phase.last_segment_to_record_s = last_segment->seconds();
    waits = summarize_waits(waits_ms);

    quiet.reset();
    if (saved) *saved = true;
    for (int i = 0; i < lessons; ++i) {
        const QString video = window.download_folder() + "/grade/" + lesson_id(i) + ".mp4";
        const QString problem = video_problem(video, expected);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(problem));
            if (!saved) std::exit(1);
            *saved = false;
        }
        QFile::remove(video);
    }
    QFile::remove(window.download_folder() + "/ydown.txt");
    return phase;
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Summary {
    double median_s, best_s, cpu_s;
    long peak_kib;
};

Summary summarize(const std::vector<Phase>& phases) {
    std::vector<double> wall;
    std::vector<double> cpu;
    long peak = 0;
    for (const Phase& p : phases) {
        wall.push_back(p.seconds);
        cpu.push_back(p.cpu);
        peak = std::max(peak, p.peak_kib);
    }
    return Summary{median(wall), *std::min_element(wall.begin(), wall.end()), median(cpu), peak};
}

std::string segment_target(int lesson, int index) {
    char uri[64];
    std::snprintf(uri, sizeof uri, "/vod/bench%d/0a1b/seg-%06d.ts", lesson, index);
    return uri;
}

// The first lesson's segment requests in the simulator's log, and the segments they asked for.
struct SegmentRequests {
    long count = 0;
    std::set<std::string> segments;
};

SegmentRequests segment_requests(const portal_sim::PortalSim& sim) {
    const std::string prefix = "/vod/bench0/0a1b/";
    SegmentRequests found;
    for (const portal_sim::LoggedRequest& request : sim.requests()) {
        if (request.target.compare(0, prefix.size(), prefix) != 0) continue;
        ++found.count;
        found.segments.insert(request.target);
    }
    return found;
}

// The files that the lists of the download folder's kept lessons name.
long kept_files(const QString& download_folder) {
    const QDir cache(RunFolder(download_folder).cache_folder());
    long kept = 0;
    for (const QString& lesson : cache.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(QDir(cache.filePath(lesson)).filePath(KeptLesson::kListName));
        if (!list.open(QIODevice::ReadOnly)) continue;
        // A header line, then one line per file: its name, size and digest, split by tabs.
        for (const QByteArray& line : list.readAll().split('\n')) kept += line.contains('\t');
    }
    return kept;
}

bool has_cache_folders(const QString& download_folder) {
    return !QDir(RunFolder(download_folder).cache_folder())
                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                .isEmpty();
}

// One round's stop and resumption. The stopped download asked for the segments it kept and for
// those in flight at the stop; the resumed one should ask only for those, the ones not asked for
// yet, and one kept segment again, to see that the server still has what was kept.
struct Resumption {
    long stopped_requests = 0;
    long kept = 0;
    long in_flight = 0;
    long resumed_requests = 0;
    long segments = 0;

    long asked_again() const { return kept > 0 ? 1 : 0; }
    long bound_resumed() const { return segments - kept + asked_again(); }
    long both() const { return stopped_requests + resumed_requests; }
    long bound_both() const { return segments + in_flight + asked_again(); }
    long excess() const {
        return std::max(resumed_requests - bound_resumed(), both() - bound_both());
    }
};

// Downloads the first lesson and stops it once the simulator has been asked for stop_target;
// false when it ended otherwise than stopped.
bool download_and_stop(MyWindow& window, const portal_sim::PortalSim& sim,
                       const std::string& stop_target) {
    std::optional<LessonOutcome> outcome;
    const QMetaObject::Connection finished = QObject::connect(
        &window.engine(), &DownloadEngine::lesson_finished,
        [&outcome](const QString&, const QString&, LessonOutcome ended) { outcome = ended; });
    // The simulator tells of no request as it arrives: its log is read every millisecond.
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sim.requests_for(stop_target).empty()) return;
        watch.stop();
        window.engine().abort();
    });
    watch.start(1);
    {
        QuietStdout quiet;
        window.get_m3u8(lesson_id(0), lesson_id(0), QStringLiteral("grade"));
    }
    watch.stop();
    QObject::disconnect(finished);
    while (window.engine().is_running()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return outcome == LessonOutcome::Stopped;
}

// A segment of real video, as ffmpeg's HLS muxer wrote it.
struct VideoSegment {
    std::string extinf;  // its #EXTINF line
    std::shared_ptr<const std::string> body;
};

struct RealVideo {
    std::string target_duration = "#EXT-X-TARGETDURATION:10";
    std::vector<VideoSegment> segments;
};

std::optional<std::string> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

// The first `most` segments that folder/index.m3u8 names; ends the bench when they cannot be read.
RealVideo load_media(const std::string& folder, std::size_t most) {
    const std::optional<std::string> playlist = read_whole(folder + "/index.m3u8");
    if (!playlist) {
        std::fprintf(stderr, "cannot read %s/index.m3u8\n", folder.c_str());
        std::exit(1);
    }
    RealVideo media;
    std::string extinf;
    std::size_t from = 0;
    while (from < playlist->size() && media.segments.size() < most) {
        std::size_t to = playlist->find('\n', from);
        if (to == std::string::npos) to = playlist->size();
        std::string line = playlist->substr(from, to - from);
        from = to + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("#EXT-X-TARGETDURATION:", 0) == 0) media.target_duration = line;
        if (line.rfind("#EXTINF:", 0) == 0) extinf = line;
        if (line.empty() || line[0] == '#') continue;
        std::optional<std::string> body = read_whole(folder + "/" + line);
        if (!body || body->empty() || extinf.empty()) {
            std::fprintf(stderr, "cannot read the segment %s/%s\n", folder.c_str(), line.c_str());
            std::exit(1);
        }
        media.segments.push_back({extinf, std::make_shared<const std::string>(std::move(*body))});
        extinf.clear();
    }
    if (media.segments.empty()) {
        std::fprintf(stderr, "%s/index.m3u8 names no segment\n", folder.c_str());
        std::exit(1);
    }
    return media;
}

bool is_proxy_variable(const char* entry) {
    static const char* const names[] = {"http_proxy", "https_proxy", "all_proxy", "no_proxy"};
    for (const char* name : names) {
        const std::size_t length = std::strlen(name);
        if (strncasecmp(entry, name, length) == 0 && entry[length] == '=') return true;
    }
    return false;
}

// Follows the peak resident memory of a child process from a thread of its own. A child
// started from this process inherits this process's peak in its own accounting (the kernel
// carries it over at exec), so the peak is read from the child's /proc entry as it runs.
class ChildPeak {
public:
    explicit ChildPeak(pid_t pid) {
        const std::string path = "/proc/" + std::to_string(pid);
        // Through the entry's folder: once the child is gone, no other process can answer.
        folder_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        thread_ = std::thread([this] { follow(); });
    }
    ~ChildPeak() { stop(); }
    ChildPeak(const ChildPeak&) = delete;
    ChildPeak& operator=(const ChildPeak&) = delete;

    long stop() {
        if (thread_.joinable()) {
            running_ = false;
            thread_.join();
        }
        if (folder_ >= 0) ::close(folder_);
        folder_ = -1;
        return peak_kib_;
    }

private:
    void follow() {
        while (running_) {
            read_peak();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void read_peak() {
        if (folder_ < 0) return;
        const int status = ::openat(folder_, "status", O_RDONLY);
        if (status < 0) return;
        char text[4096];
        const ssize_t got = ::read(status, text, sizeof text - 1);
        ::close(status);
        if (got <= 0) return;
        text[got] = '\0';
        if (const char* line = std::strstr(text, "VmHWM:")) {
            peak_kib_ = std::max(peak_kib_, std::strtol(line + 6, nullptr, 10));
        }
    }

    int folder_ = -1;
    long peak_kib_ = 0;  // the thread's until it is joined
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Runs a peer to its end with its output in log_path; ends the bench when it fails. The time
// is from its start to its exit; its processor time adds the simulator's to the child's.
Phase run_peer(const std::vector<std::string>& args, const std::string& log_path) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Straight to the simulator, as get_m3u8 and the baselines go.
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        if (!is_proxy_variable(*entry)) envp.push_back(*entry);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(error));
        std::exit(1);
    }
    // posix_spawn returns once the child has started its program.
    ChildPeak peak(pid);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "cannot wait for %s: %s\n", argv[0], std::strerror(errno));
            std::exit(1);
        }
    }
    const double seconds = seconds_since(start);
    const long peak_kib = peak.stop();
    const auto sec = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    const double child_cpu = sec(usage.ru_utime) + sec(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (wait status %d); its output:\n", argv[0], status);
        if (const std::optional<std::string> output = read_whole(log_path)) {
            std::fwrite(output->data(), 1, output->size(), stderr);
        }
        std::exit(1);
    }
    return Phase{seconds, peak_kib, child_cpu + cpu_seconds() - cpu_start};
}

std::string file_name_of(const std::string& url) { return url.substr(url.rfind('/') + 1); }

// aria2c fetches every segment into a fresh folder, which is checked and removed afterwards;
// ca_file, when given, is the authority it trusts for https.
Phase time_aria2c(const QString& folder, const std::string& input, const std::string& log,
                  const std::vector<std::string>& urls, const std::vector<qint64>& sizes,
                  const QString& ca_file) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const std::string into = QFile::encodeName(folder).toStdString();
    std::vector<std::string> args{"aria2c",
                                  "--no-conf",
                                  "-j" + std::to_string(kAria2Downloads),
                                  "-x1",
                                  "-s1",
                                  "--file-allocation=none",
                                  "--allow-overwrite=true",
                                  "--console-log-level=warn",
                                  "--summary-interval=0",
                                  "-d",
                                  into,
                                  "-i",
                                  input};
    if (!ca_file.isEmpty()) {
        args.push_back("--ca-certificate=" + QFile::encodeName(ca_file).toStdString());
    }
    const Phase phase = run_peer(args, log);
    const QDir dir(folder);
    const QStringList left = dir.entryList(QDir::Files);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const QString name = QString::fromStdString(file_name_of(urls[i]));
        if (QFileInfo(dir.filePath(name)).size() != sizes[i]) {
            std::fprintf(stderr, "aria2c left %s with %lld bytes, expected %lld\n",
                         qPrintable(dir.filePath(name)),
                         static_cast<long long>(QFileInfo(dir.filePath(name)).size()),
                         static_cast<long long>(sizes[i]));
            std::exit(1);
        }
    }
    if (left.size() != static_cast<int>(urls.size())) {
        std::fprintf(stderr, "aria2c left %d files for %zu segments (control files?)\n",
                     static_cast<int>(left.size()), urls.size());
        std::exit(1);
    }
    QDir(folder).removeRecursively();
    return phase;
}

// ffmpeg remuxes the lesson from its playlist into MP4, which is checked and removed afterwards.
Phase time_ffmpeg(const QString& folder, const std::string& playlist_url, const std::string& log) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString video = folder + "/lesson.mp4";
    const Phase phase =
        run_peer({"ffmpeg", "-nostdin", "-v", "error", "-i", playlist_url, "-c", "copy",
                  "-movflags", "+faststart", QFile::encodeName(video).toStdString()},
                 log);
    if (!starts_as_mp4(video)) {
        std::fprintf(stderr, "ffmpeg made no MP4 at %s\n", qPrintable(video));
        std::exit(1);
    }
    QDir(folder).removeRecursively();
    return phase;
}

int median_connections(const std::vector<CdnEdge::Use>& uses) {
    std::vector<int> counts;
    for (const CdnEdge::Use& use : uses) counts.push_back(use.connections);
    return median(counts);
}

// A download's segment connections: the count learned for the server that it started at (0: it
// started at N), the most it reached, the most from its first step down on (the reached count
// when it never went down) and the count at its end.
struct ConnectionCounts {
    int learned_start = 0;
    int reached = 0;
    int settled = 0;
    int end = 0;
    bool stepped_down = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    const std::optional<Options> parsed = parse_options(argc, argv);
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: %s [segments] [segment_bytes] [rounds] [--segments S] "
                     "[--segment-bytes B] [--rounds R] [--lessons L] [--connections N (1-16)] "
                     "[--connections-max M (0-32)] [--delay-ms D] "
                     "[--rate BYTES_PER_SECOND] [--max-in-flight K] [--stall-ms MS] "
                     "[--timeout-ms MS] [--no-baselines] [--stop-at K] [--media DIR] [--peers] "
                     "[--sequential-rounds R] [--cdn http2|http1.1] [--cdn-port P]\n",
                     argv[0]);
        return 2;
    }
    const Options& options = *parsed;
    const int connections = static_cast<int>(options.connections);
    const int connections_max = static_cast<int>(options.connections_max);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::optional<RealVideo> media;
    if (!options.media.empty()) {
        media = load_media(options.media, static_cast<std::size_t>(options.segments));
    }
    const int segments =
        media ? static_cast<int>(media->segments.size()) : static_cast<int>(options.segments);

    QTemporaryDir root;
    const QString raw_folder = root.path() + "/raw";
    if (!root.isValid() || !QDir().mkpath(raw_folder)) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    std::optional<CdnEdge> cdn;
    if (!options.cdn.empty()) {
        const QString folder = root.path() + "/cdn";
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
            return 1;
        }
        cdn.emplace(folder, options.cdn == "http2", static_cast<int>(options.cdn_port));
    }

    portal_sim::PortalSim sim;
    const std::string base = sim.base_url();
    // Where the playlist and the segments are.
    const std::string files_base = cdn ? cdn->base_url() : base;
    const int lessons = static_cast<int>(options.lessons);
    std::vector<std::string> urls;
    std::vector<qint64> sizes;
    for (int lesson = 0; lesson < lessons; ++lesson) {
        const std::string folder = "/vod/bench" + std::to_string(lesson) + "/";
        std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n" +
                               (media ? media->target_duration : "#EXT-X-TARGETDURATION:10") + "\n";
        for (int i = 0; i < segments; ++i) {
            const std::string target = segment_target(lesson, i);
            if (media) {
                const VideoSegment& segment = media->segments[i];
                playlist += segment.extinf + "\n";
                if (cdn) {
                    cdn->add(target, *segment.body);
                } else {
                    sim.serve_shared(target, segment.body, "video/mp2t");
                }
                sizes.push_back(static_cast<qint64>(segment.body->size()));
            } else {
                playlist += "#EXTINF:10.0,\n";
                sim.serve_generated(target, static_cast<size_t>(options.segment_bytes),
                                    static_cast<unsigned>(lesson * segments + i));
                sizes.push_back(options.segment_bytes);
            }
            playlist += target.substr(folder.size()) + "\n";
            urls.push_back(files_base + target);
        }
        playlist += "#EXT-X-ENDLIST\n";
        if (cdn) {
            cdn->add(folder + "index.mp4.m3u8", playlist);
        } else {
            sim.serve(folder + "index.mp4.m3u8", playlist, "application/vnd.apple.mpegurl");
        }
        sim.serve_play_answer(
            lesson_id(lesson).toStdString(),
            "{\"info\":{\"playurl\":\"" + files_base + folder + "index.mp4.m3u8\"}}");
    }
    if (cdn && !cdn->start()) {
        std::fprintf(stderr, "no CDN: %s\n", qPrintable(cdn->error()));
        return 1;
    }
    const std::string playlist_url = files_base + "/vod/bench0/index.mp4.m3u8";
    portal_sim::Shaping shaping;
    shaping.delay_ms = static_cast<int>(options.delay_ms);
    shaping.bytes_per_second = static_cast<std::size_t>(options.rate);
    shaping.max_in_flight = static_cast<int>(options.max_in_flight);
    sim.set_shaping(shaping);
    portal_sim::Fault stall;
    stall.kind = portal_sim::Fault::Kind::Stall;
    stall.delay_ms = static_cast<int>(options.stall_ms);
    stall.times = 1;
    const std::string stalled_target = segment_target(0, segments / 2);

    // The window keeps the counts it learns with the program's settings: here, not the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.path() + "/settings");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root.path() + "/settings");
    MyWindow window;
    window.settings.portal_base = QString::fromStdString(base);
    window.download_path = root.path() + "/dl";
    int folders_made = 0;
    const auto fresh_folder = [&] {
        window.download_path = root.path() + QStringLiteral("/dl-%1").arg(++folders_made);
        return window.download_folder();
    };
    window.settings.connections = connections;
    window.settings.connections_max = connections_max;
    window.settings.timeout_ms = static_cast<int>(options.timeout_ms);
    window.settings.speed_limit = options.speed_limit;
    if (cdn) window.engine().fetcher().set_ca_file(cdn->ca_file());
    qint64 lesson_bytes = 0;
    for (int i = 0; i < segments; ++i) lesson_bytes += sizes[i];
    const qint64 total = lesson_bytes * lessons;
    ExpectedVideo expected;
    expected.joined_bytes = lesson_bytes;
    expected.remuxed = media && window.settings.video_container == VideoContainer::Mp4;
    const bool run_ffmpeg_peer = options.peers && media;

    // The peers' files: aria2c's list of the segments' addresses, and their output.
    const QString aria2_folder = root.path() + "/aria2c";
    const QString ffmpeg_folder = root.path() + "/ffmpeg";
    const std::string aria2_input = QFile::encodeName(root.path() + "/aria2c-input").toStdString();
    const std::string aria2_log = QFile::encodeName(root.path() + "/aria2c.log").toStdString();
    const std::string ffmpeg_log = QFile::encodeName(root.path() + "/ffmpeg.log").toStdString();
    if (options.peers) {
        std::ofstream input(aria2_input);
        for (const std::string& url : urls) input << url << '\n';
        if (!input.flush()) {
            std::fprintf(stderr, "cannot write %s\n", aria2_input.c_str());
            return 1;
        }
    }

    // The connection counts of the download under way, from the engine's signal.
    ConnectionCounts counting;
    int count_now = 0;
    QObject::connect(&window.engine(), &DownloadEngine::connections_changed, [&](int count) {
        if (count < count_now && !counting.stepped_down) {
            counting.stepped_down = true;
            counting.settled = count;
        }
        if (counting.stepped_down) counting.settled = std::max(counting.settled, count);
        count_now = count;
    });

    std::vector<Phase> sequential;
    std::vector<Phase> parallel;
    std::vector<Phase> ours;
    std::vector<Waits> waits;
    std::vector<ConnectionCounts> counts;  // of ours, round by round
    std::vector<int> server_most;          // of ours, round by round
    std::vector<long> asked_again;         // of ours: segment requests past one per segment
    long saved_rounds = 0;
    std::vector<Phase> fresh;
    std::vector<Resumption> resumptions;
    std::vector<Phase> aria2c;
    std::vector<Phase> ffmpeg;
    // What the CDN's edge saw of each phase, round by round.
    std::vector<CdnEdge::Use> cdn_ours;
    std::vector<CdnEdge::Use> cdn_aria2c;
    std::vector<CdnEdge::Use> cdn_ffmpeg;
    const auto through_cdn = [&](std::vector<CdnEdge::Use>& uses,
                                 const std::function<void()>& phase) {
        if (!cdn) return phase();
        cdn->mark();
        phase();
        uses.push_back(cdn->since_mark(segments));
    };
    // A download of ours, with its counts; a lesson that fails under a limit of connections
    // counts as not saved, and the next round starts in a fresh folder, without its leftovers.
    const auto timed_download = [&] {
        counting = ConnectionCounts{};
        count_now = connections;
        waits.emplace_back();
        bool saved = false;
        ours.push_back(time_download(window, lessons, expected, waits.back(),
                                     options.max_in_flight > 0 ? &saved : nullptr));
        if (options.max_in_flight == 0) saved = true;
        saved_rounds += saved;
        if (!saved) fresh_folder();
        counting.learned_start = window.engine().learned_start();
        counting.reached = window.engine().most_connections();
        counting.end = window.engine().connections();
        if (!counting.stepped_down) counting.settled = counting.reached;
        counts.push_back(counting);
        server_most.push_back(sim.most_in_flight());
        asked_again.push_back(segment_requests(sim).count - segments);
    };
    const std::function<void()> run_sequential = [&] {
        sequential.push_back(time_baseline(
            raw_folder, urls.size(), [&](const auto& parts) { fetch_sequentially(urls, parts); }));
    };
    const std::function<void()> run_parallel = [&] {
        parallel.push_back(time_baseline(raw_folder, urls.size(), [&](const auto& parts) {
            fetch_in_parallel(urls, parts, connections);
        }));
    };
    const std::function<void()> run_ours = [&] {
        if (options.stall_ms > 0) sim.set_fault(stalled_target, stall);
        sim.clear_log();
        through_cdn(cdn_ours, timed_download);
        sim.clear_fault(stalled_target);
    };
    const std::function<void()> run_fresh = [&] {
        const QString folder = fresh_folder();
        Waits unused;
        fresh.push_back(time_download(window, 1, expected, unused));
        QDir(folder).removeRecursively();
    };
    const std::string stop_target = segment_target(0, static_cast<int>(options.stop_at) - 1);
    const std::function<void()> run_resumed = [&] {
        const QString folder = fresh_folder();
        sim.clear_log();
        if (!download_and_stop(window, sim, stop_target)) {
            std::fprintf(stderr, "the download to stop ended before it was stopped\n");
            std::exit(1);
        }
        Resumption r;
        r.segments = segments;
        const SegmentRequests stopped = segment_requests(sim);
        r.stopped_requests = stopped.count;
        r.kept = kept_files(folder);
        r.in_flight = static_cast<long>(stopped.segments.size()) - r.kept;
        sim.clear_log();
        timed_download();
        r.resumed_requests = segment_requests(sim).count;
        resumptions.push_back(r);
        // A saved lesson keeps nothing.
        if (has_cache_folders(folder)) {
            std::fprintf(stderr, "the resumed lesson left its cache folder behind\n");
            std::exit(1);
        }
        QDir(folder).removeRecursively();
    };
    const QString ca_file = cdn ? cdn->ca_file() : QString();
    const std::function<void()> run_aria2c = [&] {
        through_cdn(cdn_aria2c, [&] {
            aria2c.push_back(
                time_aria2c(aria2_folder, aria2_input, aria2_log, urls, sizes, ca_file));
        });
    };
    const std::function<void()> run_ffmpeg = [&] {
        through_cdn(cdn_ffmpeg, [&] {
            ffmpeg.push_back(time_ffmpeg(ffmpeg_folder, playlist_url, ffmpeg_log));
        });
    };
    // slow: fetches one segment at a time, in the first sequential_rounds rounds only.
    struct PhaseRun {
        std::function<void()> run;
        bool slow = false;
    };
    std::vector<PhaseRun> phases{{run_ours}};
    if (options.stop_at > 0) {
        phases = {{run_fresh}, {run_resumed}};
    } else if (options.baselines) {
        phases = {{run_sequential, true}, {run_parallel}, {run_ours}};
    }
    if (options.peers) phases.push_back({run_aria2c});
    if (run_ffmpeg_peer) phases.push_back({run_ffmpeg, true});
    // Rotating the order keeps page-cache write-back of one phase from always landing on the
    // same other phase.
    for (long long round = 0; round < options.rounds; ++round) {
        for (std::size_t i = 0; i < phases.size(); ++i) {
            const PhaseRun& phase = phases[(round + i) % phases.size()];
            if (!phase.slow || round < options.sequential_rounds) phase.run();
        }
    }

    const double mib = static_cast<double>(total) / (1 << 20);
    if (media) {
        std::printf("1 lesson of %d segments of real video from %s = %.1f MiB, %lld rounds",
                    segments, options.media.c_str(), mib, options.rounds);
    } else {
        std::printf("%d lesson(s) of %d segments x %lld bytes = %.1f MiB, %lld rounds", lessons,
                    segments, options.segment_bytes, mib, options.rounds);
    }
    const bool adapting = connections_max > connections;
    if (adapting) {
        std::printf(", N = %d adapting up to %d", connections, connections_max);
    } else {
        std::printf(", N = %d (fixed)", connections);
    }
    if (options.delay_ms > 0) std::printf(", %lld ms before each response", options.delay_ms);
    if (options.rate > 0) std::printf(", %lld bytes/s per connection", options.rate);
    if (cdn) {
        std::printf(", the files from nginx over TLS at %s, %s", cdn->base_url().c_str(),
                    cdn->http2() ? "HTTP/2 offered" : "HTTP/1.1 alone");
    }
    if (options.max_in_flight > 0) {
        std::printf(", 429 while %lld responses are being sent", options.max_in_flight);
    }
    if (options.stall_ms > 0) {
        std::printf(", segment %d stalls %lld ms once (time-out %lld ms)", segments / 2 + 1,
                    options.stall_ms, options.timeout_ms);
    }
    if (options.stop_at > 0) {
        std::printf(", stopped once segment %lld was asked for, then resumed", options.stop_at);
    }
    if (options.sequential_rounds < options.rounds && (options.baselines || run_ffmpeg_peer)) {
        std::printf(", the sequential baseline and ffmpeg in %lld round(s)",
                    options.sequential_rounds);
    }
    std::printf("\n%-10s %10s %10s %10s %10s %12s\n", "", "median s", "best s", "MiB/s", "cpu s",
                "peak RSS MiB");
    const auto row = [mib](const char* name, const Summary& s) {
        std::printf("%-10s %10.3f %10.3f %10.1f %10.3f %12.1f\n", name, s.median_s, s.best_s,
                    mib / s.median_s, s.cpu_s, s.peak_kib / 1024.0);
    };
    const Summary o = summarize(ours);
    std::optional<Summary> s;
    std::optional<Summary> p;
    if (options.baselines) {
        s = summarize(sequential);
        p = summarize(parallel);
        row("sequential", *s);
        row("parallel", *p);
    }
    std::optional<Summary> f;
    if (options.stop_at > 0) {
        f = summarize(fresh);
        row("fresh", *f);
        row("resumed", o);
    } else {
        row("get_m3u8", o);
    }
    std::optional<Summary> a;
    std::optional<Summary> m;
    if (options.peers) {
        a = summarize(aria2c);
        row("aria2c", *a);
    }
    if (run_ffmpeg_peer) {
        m = summarize(ffmpeg);
        row("ffmpeg", *m);
    } else if (options.peers) {
        std::printf(
            "ffmpeg     not run: the generated segments are no video it can read "
            "(--media gives real video)\n");
    }
    if (options.peers) {
        std::printf(
            "(the peers' peak RSS is the child's alone; aria2c only fetches, ffmpeg "
            "fetches and remuxes)\n");
    }
    const auto ratio = [&o](const char* name, const Summary& b) {
        std::printf("get_m3u8 / %-10s median %.3f, best %.3f, cpu %.3f\n", name,
                    o.median_s / b.median_s, o.best_s / b.best_s, o.cpu_s / b.cpu_s);
    };
    if (options.baselines) {
        ratio("sequential", *s);
        ratio("parallel", *p);
    }
    if (a) ratio("aria2c", *a);
    if (m) ratio("ffmpeg", *m);
    // The round that came closest to its bounds, or went furthest past them.
    const Resumption* worst = nullptr;
    if (f) {
        std::printf("resumed / fresh     median %.3f, best %.3f, cpu %.3f\n",
                    o.median_s / f->median_s, o.best_s / f->best_s, o.cpu_s / f->cpu_s);
        for (const Resumption& r : resumptions) {
            std::printf(
                "segment requests: stopped %ld (kept %ld, in flight at the stop %ld of N = %d), "
                "resumed %ld (bound %ld), both %ld (bound %ld)\n",
                r.stopped_requests, r.kept, r.in_flight, connections, r.resumed_requests,
                r.bound_resumed(), r.both(), r.bound_both());
            if (!worst || r.excess() > worst->excess()) worst = &r;
        }
    }

    // The counts of the round whose time is the median.
    std::vector<std::size_t> by_time(ours.size());
    for (std::size_t i = 0; i < by_time.size(); ++i) by_time[i] = i;
    std::sort(by_time.begin(), by_time.end(),
              [&](std::size_t x, std::size_t y) { return ours[x].seconds < ours[y].seconds; });
    const std::size_t median_round = by_time[by_time.size() / 2];
    const ConnectionCounts& c = counts[median_round];
    const int start = c.learned_start > 0 ? c.learned_start : connections;
    std::printf("segment connections (median round): %d at the start%s, at most %d", start,
                c.learned_start > 0 ? " (learned)" : "", c.reached);
    if (c.stepped_down) std::printf(", at most %d from its first step down on", c.settled);
    std::printf(", %d at the end; rounds:", c.end);
    for (const ConnectionCounts& r : counts) {
        std::printf(" %d%s→%d/%d/%d", r.learned_start > 0 ? r.learned_start : connections,
                    r.learned_start > 0 ? "*" : "", r.reached,
                    r.stepped_down ? r.settled : r.reached, r.end);
    }
    std::printf(
        " (start → most / most after a step down / end; *: learned from the rounds before)\n");
    std::vector<std::size_t> learned_rounds;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i].learned_start > 0) learned_rounds.push_back(i + 1);
    }
    std::printf("rounds that started at a learned count:");
    if (learned_rounds.empty()) std::printf(" none");
    for (std::size_t round : learned_rounds) std::printf(" %zu", round);
    std::printf(" of %zu\n", counts.size());
    if (cdn) {
        const auto uses = [](const char* name, const std::vector<CdnEdge::Use>& of) {
            if (of.empty()) return;
            std::printf("the CDN's edge saw from %s, round by round:", name);
            for (const CdnEdge::Use& use : of) {
                std::printf(" %d connections (%d requests, %s)", use.connections, use.requests,
                            qPrintable(use.protocols));
            }
            std::printf("\n");
        };
        uses("get_m3u8", cdn_ours);
        uses("aria2c", cdn_aria2c);
        uses("ffmpeg", cdn_ffmpeg);
    }
    if (options.max_in_flight > 0) {
        std::printf("segments asked for again, round by round:");
        for (long again : asked_again) std::printf(" %ld", again);
        std::printf("\n");
    }
    const int most_in_flight = *std::max_element(server_most.begin(), server_most.end());
    if (options.max_in_flight > 0) {
        std::printf(
            "the simulator sent at most %d responses at once (429 from %lld); %ld of %zu "
            "downloads saved; the median round made %ld segment requests past one per segment\n",
            most_in_flight, options.max_in_flight, saved_rounds, ours.size(),
            asked_again[median_round]);
    }

    Waits overall;
    std::vector<long> over_50;
    std::vector<long> over_100;
    std::vector<long> events;
    for (const Waits& w : waits) {
        overall.longest_ms = std::max(overall.longest_ms, w.longest_ms);
        over_50.push_back(w.over_50ms);
        over_100.push_back(w.over_100ms);
        events.push_back(w.events);
    }
    overall.over_50ms = median(over_50);
    overall.over_100ms = median(over_100);
    overall.events = median(events);
    std::vector<double> to_record;
    for (const Phase& phase : ours) {
        if (phase.last_segment_to_record_s >= 0)
            to_record.push_back(phase.last_segment_to_record_s);
    }
    const double to_record_ms = to_record.empty() ? -1 : median(to_record) * 1000;
    if (!to_record.empty()) {
        std::printf(
            "get_m3u8: last segment's arrival to the record line: median %.1f ms, at most "
            "%.1f ms\n",
            to_record_ms, *std::max_element(to_record.begin(), to_record.end()) * 1000);
    }
    if (options.speed_limit > 0) {
        const double rate = double(total) / o.median_s;
        std::printf("get_m3u8 under a limit of %.2f MiB/s: received %.2f MiB/s (%.1f %% of it)\n",
                    options.speed_limit / 1048576.0, rate / 1048576.0,
                    100.0 * rate / double(options.speed_limit));
    }
    std::printf(
        "window's thread during get_m3u8: longest wait %.1f ms; in a run (median) %ld of %ld "
        "events waited over 50 ms, %ld over 100 ms\n",
        overall.longest_ms, overall.over_50ms, overall.events, overall.over_100ms);

    std::printf("summary get_m3u8_s=%.4f peak_get_m3u8_mib=%.1f payload_bytes=%lld", o.median_s,
                o.peak_kib / 1024.0, static_cast<long long>(total));
    std::printf(
        " connections_start=%d connections_max=%d connections_reached=%d "
        "connections_stepped_down=%d connections_settled=%d connections_end=%d "
        "connections_learned_start=%d learned_rounds=%zu rounds_timed=%zu",
        connections, adapting ? connections_max : connections, c.reached, c.stepped_down ? 1 : 0,
        c.settled, c.end, c.learned_start, learned_rounds.size(), counts.size());
    if (options.max_in_flight > 0) {
        std::printf(
            " max_in_flight=%lld server_most_in_flight=%d saved_rounds=%ld rounds_run=%zu "
            "asked_again=%ld",
            options.max_in_flight, most_in_flight, saved_rounds, ours.size(),
            asked_again[median_round]);
    }
    if (options.baselines) {
        std::printf(
            " sequential_s=%.4f parallel_s=%.4f peak_sequential_mib=%.1f "
            "peak_parallel_mib=%.1f",
            s->median_s, p->median_s, s->peak_kib / 1024.0, p->peak_kib / 1024.0);
    }
    if (a) std::printf(" aria2c_s=%.4f peak_aria2c_mib=%.1f", a->median_s, a->peak_kib / 1024.0);
    if (m) std::printf(" ffmpeg_s=%.4f peak_ffmpeg_mib=%.1f", m->median_s, m->peak_kib / 1024.0);
    if (worst) {
        std::printf(
            " fresh_s=%.4f resumed_ratio=%.4f peak_fresh_mib=%.1f requests_resumed=%ld "
            "bound_resumed=%ld requests_both=%ld bound_both=%ld kept=%ld in_flight=%ld "
            "within_bound=%d",
            f->median_s, o.median_s / f->median_s, f->peak_kib / 1024.0, worst->resumed_requests,
            worst->bound_resumed(), worst->both(), worst->bound_both(), worst->kept,
            worst->in_flight, worst->excess() <= 0 ? 1 : 0);
    }
    if (to_record_ms >= 0) std::printf(" last_segment_to_record_ms=%.1f", to_record_ms);
    if (cdn) {
        std::printf(
            " cdn_http2=%d cdn_connections_get_m3u8=%d cdn_requests_get_m3u8=%d "
            "cdn_protocol_get_m3u8=%s",
            cdn->http2() ? 1 : 0, cdn_ours[median_round].connections,
            cdn_ours[median_round].requests, qPrintable(cdn_ours[median_round].protocols));
        if (!cdn_aria2c.empty()) {
            std::printf(" cdn_connections_aria2c=%d", median_connections(cdn_aria2c));
        }
        if (!cdn_ffmpeg.empty()) {
            std::printf(" cdn_connections_ffmpeg=%d", median_connections(cdn_ffmpeg));
        }
    }
    std::printf(" longest_wait_ms=%.1f waits_over_50ms=%ld waits_over_100ms=%ld\n",
                overall.longest_ms, overall.over_50ms, overall.over_100ms);
    curl_global_cleanup();
    return 0;
}
