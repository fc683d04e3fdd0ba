// Times a whole lesson download (get_m3u8) against a raw baseline in the same run: the same
// segments fetched by a bare libcurl loop on one reused handle into files, joined with plain
// buffered I/O, then deleted. Both talk to the portal simulator on 127.0.0.1.
//
//   bench_download [segments=200] [segment_bytes=1048576] [rounds=3]

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/mywindow.h"
#include "portal_sim/portal_sim.h"

namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Peak resident memory of the process since the last reset, in KiB (VmHWM).
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Lets the next phase's peak be measured on its own.
void reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

size_t write_to_file(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// Processor time of the whole process (client, file work and the simulator's threads).
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto sec = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

struct Phase {
    double seconds = 0;
    long peak_kib = 0;
    double cpu = 0;
};

Phase run_baseline(const std::vector<std::string>& urls, const QString& folder) {
    reset_peak_rss();
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        parts.push_back(
            QFile::encodeName(folder + QStringLiteral("/seg-%1.ts").arg(i)).toStdString());
        std::FILE* file = std::fopen(parts.back().c_str(), "wb");
        curl_easy_setopt(curl, CURLOPT_URL, urls[i].c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        const CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        std::fclose(file);
        if (result != CURLE_OK || status != 200) {
            std::fprintf(stderr, "baseline fetch failed: %s\n", curl_easy_strerror(result));
            std::exit(1);
        }
    }
    curl_easy_cleanup(curl);

    const std::string joined = QFile::encodeName(folder + "/joined.mp4").toStdString();
    std::FILE* out = std::fopen(joined.c_str(), "wb");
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

Phase run_download(MyWindow& window, const QString& video, qint64 expected_size) {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);

    reset_peak_rss();
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    window.get_m3u8(QStringLiteral("bench"), QStringLiteral("bench-lesson"),
                    QStringLiteral("grade"));
    Phase phase{seconds_since(start), peak_rss_kib(), cpu_seconds() - cpu_start};

    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    if (QFileInfo(video).size() != expected_size) {
        std::fprintf(stderr, "download failed: %s has %lld bytes, expected %lld\n",
                     qPrintable(video), static_cast<long long>(QFileInfo(video).size()),
                     static_cast<long long>(expected_size));
        std::exit(1);
    }
    QFile::remove(video);
    return phase;
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    const int segments = argc > 1 ? std::atoi(argv[1]) : 200;
    const long long segment_bytes = argc > 2 ? std::atoll(argv[2]) : (1LL << 20);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    if (segments < 1 || segment_bytes < 1) {
        std::fprintf(stderr, "usage: %s [segments] [segment_bytes] [rounds]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    portal_sim::PortalSim sim;
    const std::string base = sim.base_url();
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n";
    std::vector<std::string> urls;
    for (int i = 0; i < segments; ++i) {
        char uri[64];
        std::snprintf(uri, sizeof uri, "0a1b/seg-%06d.ts", i);
        playlist += std::string("#EXTINF:10.0,\n") + uri + "\n";
        sim.serve_generated(std::string("/vod/bench/") + uri, static_cast<size_t>(segment_bytes),
                            static_cast<unsigned>(i));
        urls.push_back(base + "/vod/bench/" + uri);
    }
    playlist += "#EXT-X-ENDLIST\n";
    sim.serve("/vod/bench/index.mp4.m3u8", playlist, "application/vnd.apple.mpegurl");
    sim.serve_play_answer("bench",
                          "{\"info\":{\"playurl\":\"" + base + "/vod/bench/index.mp4.m3u8\"}}");

    QTemporaryDir root;
    if (!root.isValid() || !QDir().mkpath(root.path() + "/raw")) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    MyWindow window;
    window.portal_base = QString::fromStdString(base);
    window.download_path = root.path() + "/dl";
    const QString video = window.download_folder() + "/grade/bench-lesson.mp4";
    const qint64 total = static_cast<qint64>(segments) * segment_bytes;

    std::vector<Phase> raw;
    std::vector<Phase> ours;
    // Alternating the order keeps page-cache write-back of one phase from always landing on
    // the same other phase.
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) raw.push_back(run_baseline(urls, root.path() + "/raw"));
        ours.push_back(run_download(window, video, total));
        QFile::remove(window.download_folder() + "/ydown.txt");
        if (round % 2 == 1) raw.push_back(run_baseline(urls, root.path() + "/raw"));
    }

    struct Summary {
        double median_s, best_s, cpu_s;
        long peak_kib;
    };
    const auto summarize = [](const std::vector<Phase>& phases) {
        std::vector<double> wall;
        std::vector<double> cpu;
        long peak = 0;
        for (const Phase& p : phases) {
            wall.push_back(p.seconds);
            cpu.push_back(p.cpu);
            peak = std::max(peak, p.peak_kib);
        }
        return Summary{median(wall), *std::min_element(wall.begin(), wall.end()), median(cpu),
                       peak};
    };
    const double mib = static_cast<double>(total) / (1 << 20);
    const Summary r = summarize(raw);
    const Summary o = summarize(ours);
    std::printf("lesson: %d segments x %lld bytes = %.1f MiB, %d rounds\n", segments, segment_bytes,
                mib, rounds);
    std::printf("%-10s %10s %10s %10s %10s %12s\n", "", "median s", "best s", "MiB/s", "cpu s",
                "peak RSS MiB");
    const auto row = [mib](const char* name, const Summary& s) {
        std::printf("%-10s %10.3f %10.3f %10.1f %10.3f %12.1f\n", name, s.median_s, s.best_s,
                    mib / s.median_s, s.cpu_s, s.peak_kib / 1024.0);
    };
    row("baseline", r);
    row("get_m3u8", o);
    std::printf("ratio get_m3u8 / baseline: median %.3f, best %.3f, cpu %.3f\n",
                o.median_s / r.median_s, o.best_s / r.best_s, o.cpu_s / r.cpu_s);
    curl_global_cleanup();
    return 0;
}
