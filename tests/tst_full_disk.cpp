#include <sys/resource.h>

#include <QDir>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <functional>

#include "files/run_folder.h"
#include "media/file_join.h"
#include "portal_sim/portal_sim.h"
#include "run/run_plan.h"
#include "run/space_estimate.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/portal_fixture.h"
#include "support/small_disk.h"
#include "support/stdout_capture.h"

// A download folder on a full disk: the lesson fails, and still gets its failure line; a run
// stops there, as every later lesson would fail the same way. The run's plan and the record are
// written whole or not at all, however short the system cuts a write.

Q_DECLARE_METATYPE(VideoContainer)

// Writes into a folder what the test is about; false with why saying why.
using FolderWrite = std::function<bool(const QString& folder, Failure* why)>;
Q_DECLARE_METATYPE(FolderWrite)

namespace {

// Segments are taken only as whole 188-byte MPEG-TS packets, and tmpfs counts whole 4096-byte
// pages: a disk of a multiple of both can be filled exactly by one segment.
constexpr int kPacket = 188;
constexpr int kDiskBytes = 5 * 192512;  // 5 × lcm(188, 4096): 940 KiB
constexpr int kDiskPackets = kDiskBytes / kPacket;

// A small file system of its own, mounted for the test; unmounted when the test ends.
// Serves lesson id: its play answer, and a playlist of segments of the given numbers of packets,
// generated from seed on.
void serve_packets_lesson(portal_sim::PortalSim& portal, const std::string& id,
                          const QList<int>& segment_packets, unsigned seed) {
    const std::string playlist = "/hls/" + id + "/index.mp4.m3u8";
    portal.serve_play_answer(id,
                             "{\"info\":{\"playurl\":\"" + portal.base_url() + playlist + "\"}}");
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    for (int n = 1; n <= segment_packets.size(); ++n) {
        const std::string name = "f/seg-" + std::to_string(n) + ".ts";
        portal.serve_generated("/hls/" + id + "/" + name,
                               static_cast<std::size_t>(segment_packets.at(n - 1)) * kPacket,
                               seed + static_cast<unsigned>(n));
        text += "#EXTINF:10,\n" + name + "\n";
    }
    portal.serve(playlist, text + "#EXT-X-ENDLIST\n");
}

// Takes all the room left on the disk of folder, with a file of its own; true once none is left.
bool fill_disk(const QString& folder) {
    QFile filler(folder + "/filler");
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size()) {
    }
    return QStorageInfo(folder).bytesAvailable() == 0;
}

// Files of this process may not grow past `bytes` while it lives: a write that would cuts short
// as on a full disk, with the system's "File too large" instead of a signal that ends the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    bool set() const { return set_; }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
    bool set_ = false;
};

// Removes the observer of videos put in place when the test ends.
struct PutInPlaceObserver {
    explicit PutInPlaceObserver(std::function<void(bool)> observer) {
        set_put_in_place_observer(std::move(observer));
    }
    ~PutInPlaceObserver() { set_put_in_place_observer({}); }
};

// The files and folders in folder itself, hidden ones too.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

}  // namespace

class FullDiskTest : public QObject {
    Q_OBJECT

private slots:
    void a_full_disk_fails_the_lesson_and_keeps_its_failure_line_data();
    void a_full_disk_fails_the_lesson_and_keeps_its_failure_line();
    void the_failure_line_takes_the_room_the_lesson_frees();
    void a_full_disk_stops_the_run_data();
    void a_full_disk_stops_the_run();
    void a_plan_the_disk_has_no_room_for_leaves_the_one_before();
    void a_record_line_the_disk_has_no_room_for_is_not_begun();
    void a_write_cut_short_is_taken_back_data();
    void a_write_cut_short_is_taken_back();
    void the_run_says_beforehand_when_the_lessons_left_will_not_fit();
};

void FullDiskTest::a_full_disk_fails_the_lesson_and_keeps_its_failure_line_data() {
    QTest::addColumn<QList<int>>("segment_packets");
    QTest::addColumn<int>("connections");
    QTest::addColumn<VideoContainer>("container");
    // What the one line on standard error says after the lesson's name.
    QTest::addColumn<QString>("cause");
    const QString segment_cause = QStringLiteral("segment \\d+: .*");
    const VideoContainer mp4 = VideoContainer::Mp4;

    // Any two of the segments are more than the disk holds.
    QTest::newRow("segments at once, the disk fills mid-segment")
        << QList<int>{3200, 3200, 3200} << 6 << mp4 << segment_cause;
    // One at a time, the first segment leaves eight pages, and the second breaks off as its
    // body arrives: the disk's words, not libcurl's for the broken-off transfer, say why.
    QTest::newRow("one at a time, the second segment fills the disk mid-segment")
        << QList<int>{(kDiskBytes - 8 * 4096) / kPacket, 3200} << 1 << mp4 << segment_cause;
    // One at a time, the first segment takes the last byte of the disk and the second fails
    // without a byte written: only the lesson's other segments can make room for the line.
    QTest::newRow("the first segment fills the disk, the second fails at once")
        << QList<int>{kDiskPackets, 348} << 1 << mp4 << segment_cause;
    // The segments fit, their joined copy does not: the join says the disk's words too.
    QTest::newRow("the segments fit, their join does not")
        << QList<int>{1500, 1500} << 1 << VideoContainer::Joined
        << QStringLiteral("cannot join the segments into .*");
}

void FullDiskTest::a_full_disk_fails_the_lesson_and_keeps_its_failure_line() {
    QFETCH(QList<int>, segment_packets);
    QFETCH(int, connections);
    QFETCH(VideoContainer, container);
    QFETCH(QString, cause);
    SmallDisk disk(QString::number(kDiskBytes));
    if (!disk.mounted()) {
        QSKIP(qPrintable("mounting a small file system is not allowed here: " + disk.why()));
    }
    QCOMPARE(QStorageInfo(disk.path()).bytesAvailable(), qint64(kDiskBytes));
    portal_sim::PortalSim portal;
    const std::string playlist = "/hls/d1/index.mp4.m3u8";
    portal.serve_play_answer("d1",
                             "{\"info\":{\"playurl\":\"" + portal.base_url() + playlist + "\"}}");
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    for (int n = 1; n <= segment_packets.size(); ++n) {
        const std::string target = "/hls/d1/f/seg-" + std::to_string(n) + ".ts";
        portal.serve_generated(target,
                               static_cast<std::size_t>(segment_packets.at(n - 1)) * kPacket,
                               static_cast<unsigned>(n));
        text += "#EXTINF:10,\nf/seg-" + std::to_string(n) + ".ts\n";
    }
    portal.serve(playlist, text + "#EXT-X-ENDLIST\n");
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.download_path = disk.path();
    fix_connections(driver.settings, connections);
    driver.settings.video_container = container;

    QStringList lines;
    QString causes;
    {
        StdoutCapture capture;
        StdoutCapture errors(StdoutCapture::Stream::Errors);
        driver.get_m3u8("d1", "lesson-d1", "grade");
        lines = capture.lines();
        causes = errors.text();
    }

    QVERIFY2(lines.contains(QStringLiteral("下载失败")), qPrintable(lines.join('\n')));
    // The disk, not the segments, failed the lesson: they were whole media.
    const QRegularExpression full_disk(
        QStringLiteral("^lesson-d1: %1: No space left on device$").arg(cause));
    // One line, said once.
    QVERIFY2(causes.split('\n', Qt::SkipEmptyParts).size() == 1, qPrintable(causes));
    QVERIFY2(causes.split('\n').filter(full_disk).size() == 1, qPrintable(causes));
    QCOMPARE(log_without_times(read_file(disk.path() + "/grade/log.txt")),
             log_line("d1", "lesson-d1", "磁盘空间不足"));
    QVERIFY(!QFileInfo::exists(disk.path() + "/grade/lesson-d1.mp4"));
    // What arrived whole stays in the lesson's cache folder for its next download, where the
    // full disk still let its list be written, and nothing else of the lesson is left.
    const QStringList kept =
        QDir(disk.path() + "/cache").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY(kept.size() <= 1);
    for (const QString& folder : kept) QVERIFY(folder.startsWith("kalvora-lesson-d1-"));
    QCOMPARE(files_under(disk.path()), QStringList{"grade/log.txt"});
}

// A file of the user's leaves one page of the disk free, which the lesson's list of kept files
// takes: its segment fails without a byte written. Nothing arrived whole, so the lesson's cache
// folder goes, and the failure line takes the page it frees.
void FullDiskTest::the_failure_line_takes_the_room_the_lesson_frees() {
    constexpr int kPage = 4096;
    SmallDisk disk(QString::number(kDiskBytes));
    if (!disk.mounted()) {
        QSKIP(qPrintable("mounting a small file system is not allowed here: " + disk.why()));
    }
    const QByteArray users(kDiskBytes - kPage, 'u');
    QVERIFY(write_file(disk.path() + "/users.bin", users));
    QCOMPARE(QStorageInfo(disk.path()).bytesAvailable(), qint64(kPage));
    portal_sim::PortalSim portal;
    serve_packets_lesson(portal, "d1", {348}, 1);
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.download_path = disk.path();
    LessonOutcome outcome = LessonOutcome::Saved;
    {
        StdoutCapture quiet;
        StdoutCapture errors(StdoutCapture::Stream::Errors);
        outcome = driver.get_m3u8("d1", "lesson-d1", "grade");
    }

    QCOMPARE(outcome, LessonOutcome::Failed);
    QCOMPARE(log_without_times(read_file(disk.path() + "/grade/log.txt")),
             log_line("d1", "lesson-d1", "磁盘空间不足"));
    QCOMPARE(all_files_under(disk.path()), (QStringList{"grade/log.txt", "users.bin"}));
    QCOMPARE(read_file(disk.path() + "/users.bin"), users);
}

void FullDiskTest::a_full_disk_stops_the_run_data() {
    QTest::addColumn<bool>("fetch_ahead");
    QTest::newRow("one lesson at a time") << false;
    QTest::newRow("the next lesson fetched ahead") << true;
}

// Three lessons, each more than the disk holds: the first fails for the disk and the run stops
// there. The third is never asked for (nor the second, unless it was fetched ahead), both count
// as not downloaded, and the summary names the folder with what is left on its disk.
void FullDiskTest::a_full_disk_stops_the_run() {
    QFETCH(bool, fetch_ahead);
    SmallDisk disk(QString::number(kDiskBytes));
    if (!disk.mounted()) {
        QSKIP(qPrintable("mounting a small file system is not allowed here: " + disk.why()));
    }
    portal_sim::PortalSim portal;
    QList<BatchLesson> lessons;
    for (int n = 0; n < 3; ++n) {
        const std::string id = "d" + std::to_string(n);
        serve_packets_lesson(portal, id, {3200, 3200, 3200}, 10 * unsigned(n));
        lessons.append(
            {QString::fromStdString(id), "lesson-" + QString::fromStdString(id), "grade"});
    }
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.download_path = disk.path();
    std::unique_ptr<LessonBatch> batch = driver.make_batch(lessons);
    QVERIFY(batch);
    batch->set_fetch_ahead(fetch_ahead);
    QSignalSpy finished(batch.get(), &LessonBatch::finished);
    {
        StdoutCapture quiet;
        StdoutCapture errors(StdoutCapture::Stream::Errors);
        batch->start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    }

    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(!driver.engine().is_running());
    const QString summary = batch->tally().summary_text();
    const QRegularExpression expected(
        "^磁盘空间不足：" + QRegularExpression::escape(QDir::toNativeSeparators(disk.path())) +
        "（剩余 (\\d+) KB），已停止：已保存0课，跳过0课，失败1课，未下载2课$");
    const QRegularExpressionMatch match = expected.match(summary);
    QVERIFY2(match.hasMatch(), qPrintable(summary));
    QVERIFY(match.captured(1).toInt() <= kDiskBytes / 1024);
    QVERIFY(batch->tally().failures_text().endsWith(
        QStringLiteral("磁盘空间不足，未下载的课程：\nlesson-d1\nlesson-d2")));
    QVERIFY(portal.requests_for(portal_sim::PortalSim::play_answer_target("d2")).empty());
    if (!fetch_ahead) {
        QVERIFY(portal.requests_for(portal_sim::PortalSim::play_answer_target("d1")).empty());
    }
    // Nothing of either lesson stays. The lesson ahead may have taken the room the failure line
    // needed, so that line is sure only when nothing ran ahead.
    QStringList left = files_under(disk.path());
    left.removeAll("grade/log.txt");
    QCOMPARE(left, QStringList{"ydown.txt"});
    if (!fetch_ahead) {
        QCOMPARE(log_without_times(read_file(disk.path() + "/grade/log.txt")),
                 log_line("d0", "lesson-d0", "磁盘空间不足"));
    }
}

// The disk fills just before the run's plan is written again, as its first lesson is skipped:
// the plan written as the run began stays as it was, whole, and the run stops there for the
// disk, as a lesson failing for it would. The next lesson, whose question was open meanwhile, is
// not fetched, and nothing of the failed write is left.
void FullDiskTest::a_plan_the_disk_has_no_room_for_leaves_the_one_before() {
    SmallDisk disk(QString::number(kDiskBytes));
    if (!disk.mounted()) {
        QSKIP(qPrintable("mounting a small file system is not allowed here: " + disk.why()));
    }
    portal_sim::PortalSim portal;
    serve_lesson(portal, "d0", 2);
    serve_lesson(portal, "d1", 2);
    QVERIFY(write_file(disk.path() + "/ydown.txt", "lesson-d0" + kLineEnd));
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.download_path = disk.path();
    std::unique_ptr<LessonBatch> batch =
        driver.make_batch({{"d0", "lesson-d0", "grade"}, {"d1", "lesson-d1", "grade"}});
    QVERIFY(batch);
    const QString plan_file = RunFolder(disk.path()).run_plan_file();
    QByteArray plan_before;
    bool filled = false;
    bool ended_while_asked = false;
    QStringList asked;
    const auto check = [&](const QString&, const BatchLesson& lesson, LessonConsole&) {
        asked.append(lesson.content_id);
        if (lesson.content_id == "d0") {
            // The plan written as the run began is in place.
            if (QTest::qWaitFor([&] { return QFile::exists(plan_file); })) {
                plan_before = read_file(plan_file);
                filled = fill_disk(disk.path());
            }
            return LessonBatch::RecordAnswer::Skip;
        }
        // The plan that fails is written while this question is open.
        ended_while_asked = QTest::qWaitFor([&] { return !batch->is_running(); }, 10000);
        return LessonBatch::RecordAnswer::Download;
    };
    batch->set_record_check(answering(check));
    QSignalSpy finished(batch.get(), &LessonBatch::finished);
    QString causes;
    {
        StdoutCapture quiet;
        StdoutCapture errors(StdoutCapture::Stream::Errors);
        batch->start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        causes = errors.text();
    }

    QVERIFY(filled);
    QCOMPARE(read_file(plan_file), plan_before);
    QVERIFY(ended_while_asked);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(batch->tally().summary_text(),
             "磁盘空间不足：" + QDir::toNativeSeparators(disk.path()) +
                 "（剩余 0 KB），已停止：已保存0课，跳过1课，失败0课，未下载1课");
    const std::optional<RunPlan> plan = RunPlan::load(plan_file);
    QVERIFY(plan);
    QCOMPARE(plan->lessons.size(), 2);
    QCOMPARE(plan->lessons.at(1).content_id, QStringLiteral("d1"));
    QVERIFY2(
        causes.contains("cannot write the run's plan " + plan_file + ": No space left on device\n"),
        qPrintable(causes));
    QCOMPARE(asked, (QStringList{"d0", "d1"}));
    QCOMPARE(played(portal), QStringList{});
    QCOMPARE(entries(disk.path()), (QStringList{"filler", "kalvora-run-plan.json", "ydown.txt"}));
}

// The disk fills as the lesson's video is put in place, leaving the record's last block room
// for the first bytes of a line and no more: no byte of the line is written, the record keeps
// its earlier lines as they were, and the lesson fails for the disk, stopping the run. Its
// video, whole, stays where it was put.
void FullDiskTest::a_record_line_the_disk_has_no_room_for_is_not_begun() {
    SmallDisk disk(QString::number(kDiskBytes));
    if (!disk.mounted()) {
        QSKIP(qPrintable("mounting a small file system is not allowed here: " + disk.why()));
    }
    portal_sim::PortalSim portal;
    const QByteArray video = serve_lesson(portal, "d0", 2);
    serve_lesson(portal, "d1", 2);
    // Four bytes short of a whole block.
    const QByteArray record = QByteArray(4091, 'x') + kLineEnd;
    QVERIFY(write_file(disk.path() + "/ydown.txt", record));
    bool filled = false;
    const PutInPlaceObserver fill([&](bool renamed) {
        if (renamed && !filled) filled = fill_disk(disk.path());
    });
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.download_path = disk.path();
    std::unique_ptr<LessonBatch> batch =
        driver.make_batch({{"d0", "lesson-d0", "grade"}, {"d1", "lesson-d1", "grade"}});
    QVERIFY(batch);
    batch->set_fetch_ahead(false);
    QSignalSpy finished(batch.get(), &LessonBatch::finished);
    QString causes;
    {
        StdoutCapture quiet;
        StdoutCapture errors(StdoutCapture::Stream::Errors);
        batch->start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        causes = errors.text();
    }

    QVERIFY(filled);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(batch->tally().summary_text(),
             "磁盘空间不足：" + QDir::toNativeSeparators(disk.path()) +
                 "（剩余 0 KB），已停止：已保存0课，跳过0课，失败1课，未下载1课");
    QVERIFY2(causes.contains("lesson-d0: cannot write the record line to " + disk.path() +
                             "/ydown.txt: No space left on device\n"),
             qPrintable(causes));
    QCOMPARE(read_file(disk.path() + "/ydown.txt"), record);
    QCOMPARE(read_file(disk.path() + "/grade/lesson-d0.mp4"), video);
    QCOMPARE(played(portal), QStringList{"d0"});
}

void FullDiskTest::a_write_cut_short_is_taken_back_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("before");  // null: no such file before
    QTest::addColumn<FolderWrite>("write");
    const FolderWrite record_line = [](const QString& folder, Failure* why) {
        return append_text_line(folder + "/ydown.txt", "lesson-b", why);
    };
    const FolderWrite plan = [](const QString& folder, Failure* why) {
        RunPlan next;
        next.lessons.append({"b", "lesson-b", "grade"});
        return next.save(folder + "/kalvora-run-plan.json", why);
    };
    QTest::newRow("a record line") << "ydown.txt" << QByteArray("lesson-a\n") << record_line;
    // As a lesson's list of kept files is begun.
    QTest::newRow("the first line of a new file") << "ydown.txt" << QByteArray() << record_line;
    QTest::newRow("a plan") << "kalvora-run-plan.json" << QByteArray("{\"lessons\":[]}\n") << plan;
}

// The system takes a few bytes of the write, then refuses the rest: the file is as it was
// before (or not there, as it was not), no file of the write is left beside it, and the
// system's reason is told.
void FullDiskTest::a_write_cut_short_is_taken_back() {
    QFETCH(QString, file);
    QFETCH(QByteArray, before);
    QFETCH(FolderWrite, write);
    QTemporaryDir folder;
    if (!before.isNull()) QVERIFY(write_file(folder.filePath(file), before));
    Failure why;
    bool written = true;
    {
        const FileSizeLimit limit(rlim_t(before.size() + 3));
        QVERIFY(limit.set());
        written = write(folder.path(), &why);
    }

    QVERIFY(!written);
    QCOMPARE(why.detail, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(entries(folder.path()), before.isNull() ? QStringList{} : QStringList{file});
    QCOMPARE(read_file(folder.filePath(file)), before);
}

// After each lesson saved the run estimates what the lessons left will take from the sizes it
// has seen, and says so while the disk has less: here after the first of four, with room for
// two more.
void FullDiskTest::the_run_says_beforehand_when_the_lessons_left_will_not_fit() {
    SmallDisk disk(QString::number(kDiskBytes));
    if (!disk.mounted()) {
        QSKIP(qPrintable("mounting a small file system is not allowed here: " + disk.why()));
    }
    constexpr int kSegmentPackets = 750;
    constexpr qint64 kVideoBytes = 2 * kSegmentPackets * kPacket;
    portal_sim::PortalSim portal;
    QList<BatchLesson> lessons;
    for (int n = 0; n < 4; ++n) {
        const std::string id = "e" + std::to_string(n);
        serve_packets_lesson(portal, id, {kSegmentPackets, kSegmentPackets}, 10 * unsigned(n));
        lessons.append(
            {QString::fromStdString(id), "lesson-" + QString::fromStdString(id), "grade"});
    }
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.settings.video_container = VideoContainer::Joined;
    driver.download_path = disk.path();
    std::unique_ptr<LessonBatch> batch = driver.make_batch(lessons);
    QVERIFY(batch);
    // Nothing fetched ahead takes room while the disk is measured.
    batch->set_fetch_ahead(false);
    int begun = 0;
    QObject::connect(batch.get(), &LessonBatch::lesson_begun, [&begun] { ++begun; });
    struct Estimate {
        int begun;
        qint64 needed;
        qint64 free_bytes;
    };
    QList<Estimate> estimates;
    QObject::connect(batch.get(), &LessonBatch::space_estimated,
                     [&](qint64 needed, qint64 free_bytes) {
                         estimates.append({begun, needed, free_bytes});
                     });
    QSignalSpy finished(batch.get(), &LessonBatch::finished);
    {
        StdoutCapture quiet;
        StdoutCapture errors(StdoutCapture::Stream::Errors);
        batch->start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    }

    QVERIFY(!estimates.isEmpty());
    const Estimate first = estimates.first();
    QCOMPARE(first.begun, 1);
    QCOMPARE(first.needed, 3 * kVideoBytes);
    QVERIFY2(first.free_bytes < first.needed && first.free_bytes > 2 * kVideoBytes,
             qPrintable(QString::number(first.free_bytes)));
    QCOMPARE(space_warning(first.needed, first.free_bytes),
             QStringLiteral("预计还需约 826 KB，保存地址剩余 %1 KB").arg(first.free_bytes / 1024));
}

QTEST_MAIN(FullDiskTest)
#include "tst_full_disk.moc"
