// Times the remux of a lesson's segments into an MP4 against their byte join, the two ways a
// lesson's video is written, on the same files:
//
//   bench_remux FOLDER [rounds=3] [--to-disk]
//
// FOLDER holds index.m3u8 and the MPEG-TS segments it names, as ffmpeg's HLS muxer writes
// them (scripts/bench makes a 1 GiB lesson there). The video is written into FOLDER and
// removed after each phase; the order of the phases alternates from round to round. Times are
// medians; peak RSS is that of the process during each phase (VmHWM, reset between phases).
// With --to-disk, each phase starts with the page cache dropped (the segments read from the disk,
// as those of a lesson fetched long ago) and ends once the video is on the disk; dropping the
// cache needs root. The last line sums it up as key=value pairs for scripts (scripts/bench).

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/file_join.h"
#include "media/mp4_remux.h"
#include "process_usage.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Phase {
    std::vector<double> seconds;
    std::vector<double> cpu;
    long peak_kib = 0;
};

bool drop_page_cache() {
    sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3";
    drop.close();
    if (!drop) std::fprintf(stderr, "cannot drop the page cache (root only)\n");
    return bool(drop);
}

// Runs write once, timing it and keeping the largest peak; false when it failed.
template <typename Write>
bool measure(Phase& phase, const QString& video, bool to_disk, Write write) {
    reset_peak_rss();
    if (to_disk && !drop_page_cache()) return false;
    const Clock::time_point start = Clock::now();
    const double cpu_start = cpu_seconds();
    const bool written = write();
    if (to_disk) sync();
    phase.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    phase.cpu.push_back(cpu_seconds() - cpu_start);
    phase.peak_kib = std::max(phase.peak_kib, peak_rss_kib());
    QFile::remove(video);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_remux FOLDER [rounds] [--to-disk]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const bool to_disk = argc > 3 && std::strcmp(argv[3], "--to-disk") == 0;

    QFile playlist(folder + "/index.m3u8");
    if (!playlist.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s/index.m3u8\n", argv[1]);
        return 1;
    }
    QStringList segments;
    qint64 bytes = 0;
    for (const QByteArray& line : playlist.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        segments << folder + "/" + QString::fromUtf8(line.trimmed());
        bytes += QFileInfo(segments.last()).size();
    }
    const QString video = folder + "/video.mp4";

    Phase join;
    Phase remux;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool join_turn = (turn == 0) == (round % 2 == 0);
            const bool written =
                join_turn
                    ? measure(join, video, to_disk, [&] { return join_files(segments, video, {}); })
                    : measure(remux, video, to_disk, [&] {
                          const QString problem = remux_to_mp4({segments}, video, {});
                          if (!problem.isEmpty()) {
                              std::fprintf(stderr, "remux failed: %s\n", qPrintable(problem));
                          }
                          return problem.isEmpty();
                      });
            if (!written) return 1;
        }
    }
    const double join_s = median(join.seconds);
    const double remux_s = median(remux.seconds);
    std::printf("%d segments, %.1f MiB; %d rounds\n", int(segments.size()), bytes / 1048576.0,
                rounds);
    const auto report = [bytes](const char* name, const Phase& phase) {
        const double seconds = median(phase.seconds);
        std::printf("%-10s %.2f s (%.0f MiB/s), processor %.2f s, peak RSS %.1f MiB\n", name,
                    seconds, bytes / 1048576.0 / seconds, median(phase.cpu),
                    phase.peak_kib / 1024.0);
    };
    report("byte join", join);
    report("MP4 remux", remux);
    std::printf(
        "summary join_s=%.2f remux_s=%.2f ratio=%.2f join_cpu_s=%.2f remux_cpu_s=%.2f "
        "peak_join_mib=%.1f peak_remux_mib=%.1f\n",
        join_s, remux_s, remux_s / join_s, median(join.cpu), median(remux.cpu),
        join.peak_kib / 1024.0, remux.peak_kib / 1024.0);
    return 0;
}
