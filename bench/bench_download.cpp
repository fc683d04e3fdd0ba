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
//
// With --stop-at K, the baselines give way to a resumed lesson: each round downloads the lesson
// into a fresh folder, stops it (DownloadEngine::abort, as a stop, a close or a signal do) once
// the simulator has been asked for its K-th segment, and downloads it again into the same folder;
// that second download is timed against a download of the lesson into a fresh folder of its own.
// The simulator's log gives the segment requests of both downloads; the segments the stopped one
// asked for but did not keep were in flight at the stop.
//
//   bench_download [segments=200] [segment_bytes=1048576] [rounds=3] [flag ...]
//
// segment_bytes is rounded down to whole 188-byte MPEG-TS packets (1 MiB gives 1048476 bytes).
//
//   --segments S, --segment-bytes B, --rounds R
//                     the same as the positional values
//   --lessons L       a run of L lessons of S segments each instead of one lesson (default 1)
//   --connections N   window.settings.connections and the parallel baseline's transfers at
//                     once, 1 to 16 (default: the build's SEGMENT_CONNECTIONS)
//   --delay-ms D      the simulator waits D ms before every response (one round trip)
//   --rate BYTES      the simulator sends every response body at no more than BYTES a second
//   --stall-ms MS     in each get_m3u8 run, the first request of the middle segment gets no
//                     answer for MS ms (more than the time-out: a stall until the time-out)
//   --timeout-ms MS   window.settings.timeout_ms (default: the build's FETCH_TIMEOUT_MS)
//   --no-baselines    time get_m3u8 alone, e.g. to see the peak RSS of a large lesson
//   --stop-at K       time a resumed lesson, stopped once its K-th segment (from 1) was asked for,
//                     against a fresh download (one lesson only; no baselines)
//
// Temporary files go to $TMPDIR (default /tmp): a lesson's size twice over, for a moment.

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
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
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/mywindow.h"
#include "files/kept_lesson.h"
#include "files/run_folder.h"
#include "portal_sim/portal_sim.h"
#include "process_usage.h"
#include "run/lesson_batch.h"

namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;
constexpr auto kProbePeriod = std::chrono::milliseconds(5);
// The build setting's range; the simulator's workers serve both clients' connections at once.
constexpr int kMaxConnections = 16;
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
    long long delay_ms = 0;
    long long rate = 0;
    long long stall_ms = 0;
    long long timeout_ms = build_settings({}).timeout_ms;
    long long stop_at = 0;  // 0: no resumed lesson
    bool baselines = true;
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
        {"--lessons", &options.lessons},
        {"--delay-ms", &options.delay_ms},
        {"--rate", &options.rate},
        {"--stall-ms", &options.stall_ms},
        {"--timeout-ms", &options.timeout_ms},
        {"--stop-at", &options.stop_at},
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--no-baselines") == 0) {
            options.baselines = false;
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
        options.delay_ms > kMaxInt || options.stall_ms > kMaxInt || options.timeout_ms < 1 ||
        options.timeout_ms > kMaxInt || options.segments > kMaxInt ||
        options.stop_at > options.segments || (options.stop_at > 0 && options.lessons > 1)) {
        return std::nullopt;
    }
    if (options.stop_at > 0) options.baselines = false;
    return options;
}

size_t write_to_file(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

struct Phase {
    double seconds = 0;
    long peak_kib = 0;
    double cpu = 0;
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

Phase time_download(MyWindow& window, int lessons, qint64 expected_size, Waits& waits) {
    std::optional<QuietStdout> quiet(std::in_place);
    QObject receiver;
    reset_peak_rss();
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    WaitProbe probe(&receiver);
    download(window, lessons);
    const std::vector<double> waits_ms = probe.stop();
    Phase phase{seconds_since(start), peak_rss_kib(), cpu_seconds() - cpu_start};
    waits = summarize_waits(waits_ms);

    quiet.reset();
    for (int i = 0; i < lessons; ++i) {
        const QString video = window.download_folder() + "/grade/" + lesson_id(i) + ".mp4";
        if (QFileInfo(video).size() != expected_size) {
            std::fprintf(stderr, "download failed: %s has %lld bytes, expected %lld\n",
                         qPrintable(video), static_cast<long long>(QFileInfo(video).size()),
                         static_cast<long long>(expected_size));
            std::exit(1);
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
        // A header line, then one line per file: its name and size, split by a tab.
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
// those in flight at the stop; the resumed one should ask only for those and the ones not asked
// for yet.
struct Resumption {
    long stopped_requests = 0;
    long kept = 0;
    long in_flight = 0;
    long resumed_requests = 0;
    long segments = 0;

    long bound_resumed() const { return segments - kept; }
    long both() const { return stopped_requests + resumed_requests; }
    long bound_both() const { return segments + in_flight; }
    long excess() const {
        return std::max(resumed_requests - bound_resumed(), both() - bound_both());
    }
};

// Downloads the first lesson and stops it once the simulator has been asked for stop_target;
// false when it ended otherwise than stopped.
bool download_and_stop(MyWindow& window, const portal_sim::PortalSim& sim,
                       const std::string& stop_target) {
    std::optional<LessonOutcome> outcome;
    const QMetaObject::Connection finished =
        QObject::connect(&window.engine(), &DownloadEngine::lesson_finished,
                         [&outcome](LessonOutcome ended, const QString&) { outcome = ended; });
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

}  // namespace

int main(int argc, char* argv[]) {
    const std::optional<Options> parsed = parse_options(argc, argv);
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: %s [segments] [segment_bytes] [rounds] [--segments S] "
                     "[--segment-bytes B] [--rounds R] [--lessons L] [--connections N (1-16)] "
                     "[--delay-ms D] "
                     "[--rate BYTES_PER_SECOND] [--stall-ms MS] [--timeout-ms MS] "
                     "[--no-baselines] [--stop-at K]\n",
                     argv[0]);
        return 2;
    }
    const Options& options = *parsed;
    const int segments = static_cast<int>(options.segments);
    const int connections = static_cast<int>(options.connections);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    portal_sim::PortalSim sim;
    const std::string base = sim.base_url();
    const int lessons = static_cast<int>(options.lessons);
    std::vector<std::string> urls;
    for (int lesson = 0; lesson < lessons; ++lesson) {
        const std::string folder = "/vod/bench" + std::to_string(lesson) + "/";
        std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n";
        for (int i = 0; i < segments; ++i) {
            const std::string target = segment_target(lesson, i);
            playlist += "#EXTINF:10.0,\n" + target.substr(folder.size()) + "\n";
            sim.serve_generated(target, static_cast<size_t>(options.segment_bytes),
                                static_cast<unsigned>(lesson * segments + i));
            urls.push_back(base + target);
        }
        playlist += "#EXT-X-ENDLIST\n";
        sim.serve(folder + "index.mp4.m3u8", playlist, "application/vnd.apple.mpegurl");
        sim.serve_play_answer(lesson_id(lesson).toStdString(),
                              "{\"info\":{\"playurl\":\"" + base + folder + "index.mp4.m3u8\"}}");
    }
    portal_sim::Shaping shaping;
    shaping.delay_ms = static_cast<int>(options.delay_ms);
    shaping.bytes_per_second = static_cast<std::size_t>(options.rate);
    sim.set_shaping(shaping);
    portal_sim::Fault stall;
    stall.kind = portal_sim::Fault::Kind::Stall;
    stall.delay_ms = static_cast<int>(options.stall_ms);
    stall.times = 1;
    const std::string stalled_target = segment_target(0, segments / 2);

    QTemporaryDir root;
    const QString raw_folder = root.path() + "/raw";
    if (!root.isValid() || !QDir().mkpath(raw_folder)) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    MyWindow window;
    window.settings.portal_base = QString::fromStdString(base);
    window.download_path = root.path() + "/dl";
    int folders_made = 0;
    const auto fresh_folder = [&] {
        window.download_path = root.path() + QStringLiteral("/dl-%1").arg(++folders_made);
        return window.download_folder();
    };
    window.settings.connections = connections;
    window.settings.timeout_ms = static_cast<int>(options.timeout_ms);
    const qint64 lesson_bytes = static_cast<qint64>(segments) * options.segment_bytes;
    const qint64 total = lesson_bytes * lessons;

    std::vector<Phase> sequential;
    std::vector<Phase> parallel;
    std::vector<Phase> ours;
    std::vector<Waits> waits;
    std::vector<Phase> fresh;
    std::vector<Resumption> resumptions;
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
        waits.emplace_back();
        ours.push_back(time_download(window, lessons, lesson_bytes, waits.back()));
        sim.clear_fault(stalled_target);
    };
    const std::function<void()> run_fresh = [&] {
        const QString folder = fresh_folder();
        Waits unused;
        fresh.push_back(time_download(window, 1, lesson_bytes, unused));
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
        waits.emplace_back();
        ours.push_back(time_download(window, 1, lesson_bytes, waits.back()));
        r.resumed_requests = segment_requests(sim).count;
        resumptions.push_back(r);
        // A saved lesson keeps nothing.
        if (has_cache_folders(folder)) {
            std::fprintf(stderr, "the resumed lesson left its cache folder behind\n");
            std::exit(1);
        }
        QDir(folder).removeRecursively();
    };
    std::vector<std::function<void()>> phases{run_ours};
    if (options.stop_at > 0) {
        phases = {run_fresh, run_resumed};
    } else if (options.baselines) {
        phases = {run_sequential, run_parallel, run_ours};
    }
    // Rotating the order keeps page-cache write-back of one phase from always landing on the
    // same other phase.
    for (long long round = 0; round < options.rounds; ++round) {
        for (std::size_t i = 0; i < phases.size(); ++i) {
            phases[(round + i) % phases.size()]();
        }
    }

    const double mib = static_cast<double>(total) / (1 << 20);
    std::printf("%d lesson(s) of %d segments x %lld bytes = %.1f MiB, %lld rounds, N = %d", lessons,
                segments, options.segment_bytes, mib, options.rounds, connections);
    if (options.delay_ms > 0) std::printf(", %lld ms before each response", options.delay_ms);
    if (options.rate > 0) std::printf(", %lld bytes/s per connection", options.rate);
    if (options.stall_ms > 0) {
        std::printf(", segment %d stalls %lld ms once (time-out %lld ms)", segments / 2 + 1,
                    options.stall_ms, options.timeout_ms);
    }
    if (options.stop_at > 0) {
        std::printf(", stopped once segment %lld was asked for, then resumed", options.stop_at);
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
    const auto ratio = [&o](const char* name, const Summary& b) {
        std::printf("get_m3u8 / %-10s median %.3f, best %.3f, cpu %.3f\n", name,
                    o.median_s / b.median_s, o.best_s / b.best_s, o.cpu_s / b.cpu_s);
    };
    if (options.baselines) {
        ratio("sequential", *s);
        ratio("parallel", *p);
    }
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
    std::printf(
        "window's thread during get_m3u8: longest wait %.1f ms; in a run (median) %ld of %ld "
        "events waited over 50 ms, %ld over 100 ms\n",
        overall.longest_ms, overall.over_50ms, overall.events, overall.over_100ms);

    std::printf("summary get_m3u8_s=%.4f peak_get_m3u8_mib=%.1f", o.median_s, o.peak_kib / 1024.0);
    if (options.baselines) {
        std::printf(
            " sequential_s=%.4f parallel_s=%.4f peak_sequential_mib=%.1f "
            "peak_parallel_mib=%.1f",
            s->median_s, p->median_s, s->peak_kib / 1024.0, p->peak_kib / 1024.0);
    }
    if (worst) {
        std::printf(
            " fresh_s=%.4f resumed_ratio=%.4f peak_fresh_mib=%.1f requests_resumed=%ld "
            "bound_resumed=%ld requests_both=%ld bound_both=%ld kept=%ld in_flight=%ld "
            "within_bound=%d",
            f->median_s, o.median_s / f->median_s, f->peak_kib / 1024.0, worst->resumed_requests,
            worst->bound_resumed(), worst->both(), worst->bound_both(), worst->kept,
            worst->in_flight, worst->excess() <= 0 ? 1 : 0);
    }
    std::printf(" longest_wait_ms=%.1f waits_over_50ms=%ld waits_over_100ms=%ld\n",
                overall.longest_ms, overall.over_50ms, overall.over_100ms);
    curl_global_cleanup();
    return 0;
}
