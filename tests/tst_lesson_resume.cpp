#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

#include "files/kept_lesson.h"
#include "files/run_folder.h"
#include "portal_sim/portal_sim.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/watch.h"

// A lesson that did not finish keeps the files that arrived whole in its cache folder, and its
// next download fetches only the rest.

namespace {

constexpr int kSegments = 6;

portal_sim::Fault stalled() {
    portal_sim::Fault fault;
    fault.kind = portal_sim::Fault::Kind::StallMidBody;
    fault.delay_ms = 600000;
    return fault;
}

// Lesson r1 of six segments, downloaded one segment at a time into a folder of its own, from a
// portal that may go away and come back on the same port.
struct ResumeFixture {
    std::unique_ptr<portal_sim::PortalSim> portal = std::make_unique<portal_sim::PortalSim>();
    const int port = portal->port();
    QTemporaryDir folder;
    LessonDriver driver;
    QByteArray video;
    std::map<int, size_t> earlier_requests;  // segment: requests to portals gone since

    explicit ResumeFixture(int segments = kSegments) {
        video = serve_lesson(*portal, "r1", segments);
        driver.settings.portal_base = QString::fromStdString(portal->base_url());
        fix_connections(driver.settings, 1);
        driver.settings.backoff = {10, 50};
        driver.download_path = folder.path();
    }

    LessonOutcome download() {
        StdoutCapture capture;
        return driver.get_m3u8("r1", "lesson-r1", "grade");
    }
    size_t requests(int segment) const {
        const auto earlier = earlier_requests.find(segment);
        return (earlier == earlier_requests.end() ? 0 : earlier->second) +
               (portal ? portal->requests_for(segment_target("r1", segment)).size() : 0);
    }
    void take_portal_away() {
        for (int n = 1; n <= kSegments; ++n) earlier_requests[n] = requests(n);
        portal.reset();
    }
    void bring_portal_back() {
        portal = std::make_unique<portal_sim::PortalSim>(port);
        serve_lesson(*portal, "r1", kSegments);
    }
    // What the lesson left outside the cache folder, and the folder's kept files.
    QStringList outside_cache() const {
        QStringList found;
        for (const QString& file : files_under(folder.path())) {
            if (!file.startsWith("cache/")) found.append(file);
        }
        return found;
    }
    QString video_path() const { return folder.filePath("grade/lesson-r1.mp4"); }
    // Stops the download as it asks for the second segment, so that the first is kept; the
    // lesson's cache folder.
    QString stop_after_first_segment() {
        const std::string second = segment_target("r1", 2);
        portal->set_fault(second, stalled());
        Watch stopper([&] { return !portal->requests_for(second).empty(); },
                      [&] { driver.engine().abort(); });
        if (download() != LessonOutcome::Stopped) return QString();
        portal->clear_fault(second);
        const QStringList kept =
            QDir(folder.filePath("cache")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return kept.size() == 1 ? folder.filePath("cache/" + kept.first()) : QString();
    }
};

// Every file below folder, hidden ones too, with its bytes.
QMap<QString, QByteArray> contents_under(const QString& folder) {
    QMap<QString, QByteArray> found;
    for (const QString& file : all_files_under(folder)) {
        found.insert(file, read_file(QDir(folder).filePath(file)));
    }
    return found;
}

}  // namespace

class LessonResumeTest : public QObject {
    Q_OBJECT

private slots:
    void an_unfinished_lesson_resumes_data();
    void an_unfinished_lesson_resumes();
    void a_kept_segment_cut_short_is_fetched_again_data();
    void a_kept_segment_cut_short_is_fetched_again();
    void a_changed_playlist_starts_over();
    void changed_byte_ranges_start_over();
    void nothing_goes_through_a_link_data();
    void nothing_goes_through_a_link();
    void kept_caches_are_pruned();
};

void LessonResumeTest::an_unfinished_lesson_resumes_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("left_outside");

    QTest::newRow("stopped") << "stop" << int(LessonOutcome::Stopped) << QStringList();
    QTest::newRow("server away past the outage limit")
        << "outage" << int(LessonOutcome::Unreachable) << QStringList{"grade/log.txt"};
    QTest::newRow("segment refused")
        << "404" << int(LessonOutcome::Failed) << QStringList{"grade/log.txt"};
}

// The first download ends at segment 4; the next fetches segment 4 again and those after it,
// and makes the video a download without the break makes.
void LessonResumeTest::an_unfinished_lesson_resumes() {
    QFETCH(QString, ending);
    QFETCH(int, outcome);
    QFETCH(QStringList, left_outside);

    ResumeFixture fixture;
    const std::string fourth = segment_target("r1", 4);
    std::unique_ptr<Watch> breaker;
    if (ending == "404") {
        portal_sim::Fault refused;
        refused.kind = portal_sim::Fault::Kind::Status;
        refused.status = 404;
        fixture.portal->set_fault(fourth, refused);
    } else {
        fixture.portal->set_fault(fourth, stalled());
        fixture.driver.settings.outage_limit_s = 1;
        breaker =
            std::make_unique<Watch>([&] { return !fixture.portal->requests_for(fourth).empty(); },
                                    [&] {
                                        if (ending == "stop") {
                                            fixture.driver.engine().abort();
                                        } else {
                                            fixture.take_portal_away();
                                        }
                                    });
    }
    QCOMPARE(int(fixture.download()), outcome);
    QVERIFY(!QFile::exists(fixture.video_path()));
    QCOMPARE(fixture.outside_cache(), left_outside);

    if (ending == "outage") {
        fixture.bring_portal_back();
    } else {
        fixture.portal->clear_fault(fourth);
    }
    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    QCOMPARE(read_file(fixture.video_path()), fixture.video);
    for (int n = 1; n <= kSegments; ++n) {
        QVERIFY2(fixture.requests(n) == size_t(n == 4 ? 2 : 1), qPrintable(QString::number(n)));
    }
    // A saved lesson keeps nothing.
    QCOMPARE(all_files_under(fixture.folder.filePath("cache")), QStringList());
}

void LessonResumeTest::a_kept_segment_cut_short_is_fetched_again_data() {
    QTest::addColumn<int>("size");  // of the second segment's kept file, of three packets
    QTest::newRow("one packet left") << 188;
    QTest::newRow("cut inside a packet") << 300;
    QTest::newRow("emptied") << 0;
}

// Something cut the second segment's kept file short after the list named it whole (the power
// went, another program wrote it): the next download fetches it again, and the video is whole.
void LessonResumeTest::a_kept_segment_cut_short_is_fetched_again() {
    QFETCH(int, size);
    ResumeFixture fixture;
    const std::string fourth = segment_target("r1", 4);
    fixture.portal->set_fault(fourth, stalled());
    Watch stopper([&] { return !fixture.portal->requests_for(fourth).empty(); },
                  [&] { fixture.driver.engine().abort(); });
    QCOMPARE(fixture.download(), LessonOutcome::Stopped);
    QStringList second;
    for (const QString& file : all_files_under(fixture.folder.filePath("cache"))) {
        if (file.endsWith("/seg-2.ts")) second.append(fixture.folder.filePath("cache/" + file));
    }
    QCOMPARE(second.size(), 1);
    QFile kept(second.first());
    QCOMPARE(kept.size(), qint64(3 * 188));
    QVERIFY(kept.resize(size));

    fixture.portal->clear_fault(fourth);
    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    const QByteArray video = read_file(fixture.video_path());
    QCOMPARE(video.size(), fixture.video.size());
    QCOMPARE(video, fixture.video);
    for (int n = 1; n <= kSegments; ++n) {
        QVERIFY2(fixture.requests(n) == size_t(n == 2 || n == 4 ? 2 : 1),
                 qPrintable(QString::number(n)));
    }
}

// Segments the playlist no longer lists, or lists in another order, are not the lesson's any
// more: its next download fetches all of them.
void LessonResumeTest::a_changed_playlist_starts_over() {
    ResumeFixture fixture;
    const std::string fourth = segment_target("r1", 4);
    fixture.portal->set_fault(fourth, stalled());
    Watch stopper([&] { return !fixture.portal->requests_for(fourth).empty(); },
                  [&] { fixture.driver.engine().abort(); });
    QCOMPARE(fixture.download(), LessonOutcome::Stopped);

    fixture.portal->clear_fault(fourth);
    const QByteArray shorter = serve_lesson(*fixture.portal, "r1", 5);
    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    QCOMPARE(read_file(fixture.video_path()), shorter);
    for (int n = 1; n <= 3; ++n) QCOMPARE(fixture.requests(n), size_t(2));
}

// The same segment addresses at other byte ranges are other segments: the next download fetches
// them at the new ranges, rather than taking what the old ones kept.
void LessonResumeTest::changed_byte_ranges_start_over() {
    ResumeFixture fixture;
    const std::string whole = portal_sim::make_ts_segment(71, 6);
    const std::string tail = portal_sim::make_ts_segment(72, 2);
    fixture.portal->serve("/hls/r1/f/all.ts", whole, "video/mp2t");
    fixture.portal->serve("/hls/r1/f/tail.ts", tail, "video/mp2t");
    // Two ranges of all.ts, then tail.ts.
    const auto serve_ranges = [&](int first, int second) {
        std::string playlist = "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:10\n";
        for (int offset : {first, second}) {
            playlist +=
                "#EXTINF:10.0,\n#EXT-X-BYTERANGE:376@" + std::to_string(offset) + "\nf/all.ts\n";
        }
        playlist += "#EXTINF:10.0,\nf/tail.ts\n#EXT-X-ENDLIST\n";
        fixture.portal->serve("/hls/r1/index.mp4.m3u8", playlist, "application/vnd.apple.mpegurl");
        return QByteArray::fromStdString(whole.substr(size_t(first), 376) +
                                         whole.substr(size_t(second), 376) + tail);
    };
    const QByteArray before = serve_ranges(0, 376);
    fixture.portal->set_fault("/hls/r1/f/tail.ts", stalled());
    Watch stopper([&] { return !fixture.portal->requests_for("/hls/r1/f/tail.ts").empty(); },
                  [&] { fixture.driver.engine().abort(); });
    QCOMPARE(fixture.download(), LessonOutcome::Stopped);

    fixture.portal->clear_fault("/hls/r1/f/tail.ts");
    const QByteArray after = serve_ranges(188, 564);
    QVERIFY(after != before);
    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    QCOMPARE(read_file(fixture.video_path()), after);
    QCOMPARE(fixture.portal->requests_for("/hls/r1/f/all.ts").size(), size_t(4));
}

void LessonResumeTest::nothing_goes_through_a_link_data() {
    QTest::addColumn<QString>("in_the_way");
    QTest::newRow("the cache folder is a link to the user's folder") << "folder link";
    QTest::newRow("the cache folder's name is the user's file") << "file";
    QTest::newRow("segments in the cache folder are links to the user's files") << "segment links";
}

// Whatever a link in the lesson's cache points to is somebody else's: a download neither
// fetches into it, nor takes it for a kept segment, nor removes from it, and saves the lesson.
void LessonResumeTest::nothing_goes_through_a_link() {
    QFETCH(QString, in_the_way);
    ResumeFixture fixture;
    const QString cache = fixture.stop_after_first_segment();
    QVERIFY(!cache.isEmpty());
    QTemporaryDir user;
    const qint64 first_size = QFileInfo(cache + "/seg-1.ts").size();
    QVERIFY(write_file(user.filePath("seg-1.ts"), QByteArray(int(first_size), 'u')));
    QVERIFY(write_file(user.filePath("seg-2.ts"), "the user's own"));
    QVERIFY(write_file(user.filePath("notes.txt"), "the user's notes"));
    const QMap<QString, QByteArray> users_files = contents_under(user.path());
    QStringList left_in_cache;
    if (in_the_way == "segment links") {
        // seg-1.ts was kept, seg-2.ts is to be fetched.
        for (const QString& segment : QStringList{"seg-1.ts", "seg-2.ts"}) {
            QFile::remove(cache + "/" + segment);
            if (!make_link(user.filePath(segment), cache + "/" + segment)) {
                QSKIP("no symbolic links can be made here");
            }
        }
    } else {
        QVERIFY(QDir(cache).removeRecursively());
        if (in_the_way == "file") {
            QVERIFY(write_file(cache, "the user's file"));
        } else if (!make_link(user.path(), cache)) {
            QSKIP("no symbolic links can be made here");
        }
        left_in_cache.append(QFileInfo(cache).fileName());
    }

    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    QCOMPARE(read_file(fixture.video_path()), fixture.video);
    QCOMPARE(contents_under(user.path()), users_files);
    // What was in the way stays as it was; the lesson's own folder is gone.
    QCOMPARE(QDir(fixture.folder.filePath("cache"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             left_in_cache);
    if (in_the_way == "file") QCOMPARE(read_file(cache), QByteArray("the user's file"));
    if (in_the_way == "folder link") QVERIFY(QFileInfo(cache).isSymLink());
}

// A run that takes the folder removes the kept files of lessons recorded since, and of those
// kept longer than the limit; a folder of the user's own in cache/ stays.
void LessonResumeTest::kept_caches_are_pruned() {
    QTemporaryDir folder;
    const RunFolder run_folder(folder.path());
    const auto keep = [&](const QString& id, int days_old) {
        const QString cache = run_folder.lesson_cache_folder(id, QStringLiteral("0123456789ab"));
        QVERIFY(QDir().mkpath(cache));
        QVERIFY(write_file(cache + "/seg-1.ts", "bytes"));
        KeptLesson kept;
        QVERIFY(kept.open(cache, id));
        kept.note_arrived(cache + "/seg-1.ts");
        QFile list(cache + "/" + KeptLesson::kListName);
        QVERIFY(list.open(QIODevice::ReadWrite));
        QVERIFY(list.setFileTime(QDateTime::currentDateTime().addDays(-days_old),
                                 QFileDevice::FileModificationTime));
    };
    keep("recorded", 0);
    keep("old", 8);
    keep("fresh", 6);
    QVERIFY(write_file(folder.filePath("ydown.txt"), "2020-03-02-七年级-数学-recorded\n"));
    QVERIFY(QDir().mkpath(folder.filePath("cache/kalvora-lesson-Ab12Cd")));
    QVERIFY(QDir().mkpath(folder.filePath("cache/mine")));
    QVERIFY(write_file(folder.filePath("cache/mine/notes.txt"), "mine"));

    run_folder.remove_leftovers(7);

    QCOMPARE(QDir(folder.filePath("cache")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             (QStringList{"kalvora-lesson-fresh-0123456789ab", "mine"}));
}

QTEST_MAIN(LessonResumeTest)
#include "tst_lesson_resume.moc"
