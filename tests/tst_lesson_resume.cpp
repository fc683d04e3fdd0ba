#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

#include "fetch/fetch_queue.h"
#include "files/kept_lesson.h"
#include "files/run_folder.h"
#include "hls/hls_playlist.h"
#include "lesson/media_plan.h"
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

// A segment's path, without the query that serve_lesson and serve_encode give its address.
std::string segment_path(int n) {
    return "/hls/r1/f" + std::to_string(n) + "/seg-" + std::to_string(n) + ".ts";
}

// Serves lesson r1 as serve_lesson does, as an encode of its own (seed), with token before the
// query of serve_lesson's addresses (none: the same addresses); returns the bytes its joined
// video must hold.
QByteArray serve_encode(portal_sim::PortalSim& portal, int segments, unsigned seed,
                        const std::string& token) {
    const std::string playlist_target = "/hls/r1/index.mp4.m3u8";
    portal.serve_play_answer(
        "r1", "{\"info\":{\"playurl\":\"" + portal.base_url() + playlist_target + "\"}}");
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n";
    QByteArray video;
    for (int n = 1; n <= segments; ++n) {
        const std::string segment = portal_sim::make_ts_segment(seed + unsigned(n), 3);
        const std::string target = segment_path(n) + "?" + token + "t=" + std::to_string(n * 7);
        portal.serve(target, segment, "video/mp2t");
        playlist += "#EXTINF:10.0,\n" + target.substr(std::string("/hls/r1/").size()) + "\n";
        video += QByteArray::fromStdString(segment);
    }
    portal.serve(playlist_target, playlist + "#EXT-X-ENDLIST\n", "application/vnd.apple.mpegurl");
    return video;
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
    QString diagnostics;                     // standard error of the latest download

    explicit ResumeFixture(int segments = kSegments) {
        video = serve_lesson(*portal, "r1", segments);
        driver.settings.portal_base = QString::fromStdString(portal->base_url());
        fix_connections(driver.settings, 1);
        driver.settings.backoff = {10, 50};
        driver.download_path = folder.path();
    }

    LessonOutcome download(const QString& id = QStringLiteral("r1")) {
        StdoutCapture capture;
        StdoutCapture errors(StdoutCapture::Stream::Errors);
        const LessonOutcome outcome = driver.get_m3u8(id, "lesson-" + id, "grade");
        diagnostics = errors.text();
        return outcome;
    }
    // Stops the download once segment `at` is asked for: those before it are kept.
    void download_and_stop(const QString& id = QStringLiteral("r1"), int at = 4) {
        const std::string fourth = segment_target("r1", at);
        const size_t asked = portal->requests_for(fourth).size();
        portal->set_fault(fourth, held_mid_body());
        Watch stopper([&] { return portal->requests_for(fourth).size() > asked; },
                      [&] { driver.engine().abort(); });
        QCOMPARE(download(id), LessonOutcome::Stopped);
        portal->clear_fault(fourth);
    }
    // Requests for each segment's path, whatever its query, as a list from segment 1.
    QList<int> path_requests() const {
        QList<int> counts;
        for (int n = 1; n <= kSegments; ++n) {
            int count = 0;
            for (const portal_sim::LoggedRequest& request : portal->requests()) {
                count += request.target.rfind(segment_path(n) + "?", 0) == 0;
            }
            counts.append(count);
        }
        return counts;
    }
    // The one lesson cache folder there is.
    QString cache_folder() const {
        const QDir cache(folder.filePath("cache"));
        const QStringList lessons = cache.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return lessons.size() == 1 ? cache.filePath(lessons.first()) : QString();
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
        portal->set_fault(second, held_mid_body());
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
    void a_kept_file_of_other_bytes_is_fetched_again_data();
    void a_kept_file_of_other_bytes_is_fetched_again();
    void a_lesson_encoded_anew_starts_over_data();
    void a_lesson_encoded_anew_starts_over();
    void what_arrives_beside_the_check_stays_kept_when_the_lesson_starts_over();
    void a_list_without_digests_keeps_nothing();
    void signed_addresses_resume();
    void playlists_share_a_folder_when_they_fetch_the_same_data();
    void playlists_share_a_folder_when_they_fetch_the_same();
    void a_kept_list_of_another_lesson_is_set_aside();
    void lessons_whose_ids_look_alike_keep_their_own_files();
    void nothing_goes_through_a_link_data();
    void nothing_goes_through_a_link();
    void kept_caches_are_pruned();
    void segments_being_checked_wait_for_their_check_data();
    void segments_being_checked_wait_for_their_check();
    void a_damaged_first_kept_segment_costs_that_segment_alone();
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
// and segment 1 once more to see that the server still has what was kept, and makes the video
// a download without the break makes.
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
        fixture.portal->set_fault(fourth, held_mid_body());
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
        QVERIFY2(fixture.requests(n) == size_t(n == 1 || n == 4 ? 2 : 1),
                 qPrintable(QString::number(n)));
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
    fixture.portal->set_fault(fourth, held_mid_body());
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
    // Segment 1 is asked for again to see that the server still has the lesson that was kept.
    for (int n = 1; n <= kSegments; ++n) {
        QVERIFY2(fixture.requests(n) == size_t(n <= 2 || n == 4 ? 2 : 1),
                 qPrintable(QString::number(n)));
    }
}

// Segments the playlist no longer lists, or lists in another order, are not the lesson's any
// more: its next download fetches all of them.
void LessonResumeTest::a_changed_playlist_starts_over() {
    ResumeFixture fixture;
    const std::string fourth = segment_target("r1", 4);
    fixture.portal->set_fault(fourth, held_mid_body());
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
    fixture.portal->set_fault("/hls/r1/f/tail.ts", held_mid_body());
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

void LessonResumeTest::a_kept_file_of_other_bytes_is_fetched_again_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("requests");
    const int size = 3 * 188;
    QByteArray random(size, '\0');
    for (int i = 0; i < size; ++i) random[i] = char((i * 7919 + 13) % 251);
    // As MPEG-TS starts, so that only the digest tells it from the kept segment.
    random[0] = 0x47;
    // Segment 1 is fetched again to see that the lesson is still the one kept, segment 2 as its
    // kept file is not the one that arrived, and segment 4 as it never arrived.
    const QList<int> second_again{2, 2, 1, 2, 1, 1};
    QTest::newRow("zeros") << QByteArray(size, '\0') << second_again;
    QTest::newRow("other bytes") << random << second_again;
    QTest::newRow("another encode's segment")
        << QByteArray::fromStdString(portal_sim::make_ts_segment(99, 3)) << second_again;
}

// A kept file whose bytes are no longer those that arrived is fetched again; the video is the
// lesson's.
void LessonResumeTest::a_kept_file_of_other_bytes_is_fetched_again() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, requests);
    ResumeFixture fixture;
    fixture.download_and_stop();
    const QString second = fixture.cache_folder() + "/seg-2.ts";
    QCOMPARE(read_file(second).size(), bytes.size());
    QVERIFY(write_file(second, bytes));

    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    QCOMPARE(read_file(fixture.video_path()), fixture.video);
    QCOMPARE(fixture.path_requests(), requests);
}

// A lesson encoded anew under the same addresses since its files were kept is fetched whole, and
// standard error says why; what was kept of the old encode is never taken again, even when the
// new one is stopped before it has replaced all of it.
void LessonResumeTest::a_lesson_encoded_anew_starts_over_data() {
    QTest::addColumn<bool>("stopped_again");
    QTest::newRow("resumed") << false;
    QTest::newRow("stopped again, then resumed") << true;
}

void LessonResumeTest::a_lesson_encoded_anew_starts_over() {
    QFETCH(bool, stopped_again);
    ResumeFixture fixture;
    fixture.download_and_stop();
    const QByteArray anew = serve_encode(*fixture.portal, kSegments, 500, "");
    QVERIFY(anew != fixture.video);
    const QString starts_over("lesson-r1: segment 1 is not the one kept any more");

    if (stopped_again) {
        fixture.download_and_stop("r1", 2);
        QVERIFY2(fixture.diagnostics.contains(starts_over), qPrintable(fixture.diagnostics));
    }
    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    QCOMPARE(read_file(fixture.video_path()), anew);
    if (!stopped_again) {
        QCOMPARE(fixture.path_requests(), (QList<int>{3, 2, 2, 2, 1, 1}));
        QVERIFY2(fixture.diagnostics.contains(starts_over), qPrintable(fixture.diagnostics));
    }
}

// The kept segment fetched again to see that the lesson has not changed goes beside the missing
// ones. What arrives meanwhile is the lesson as it is now: when that segment shows an encode anew,
// the files that arrived stay kept for the next download all the same.
void LessonResumeTest::what_arrives_beside_the_check_stays_kept_when_the_lesson_starts_over() {
    ResumeFixture fixture;
    fixture.download_and_stop();
    const QByteArray anew = serve_encode(*fixture.portal, kSegments, 500, "");
    portal_sim::PortalSim& portal = *fixture.portal;
    fix_connections(fixture.driver.settings, 2);
    const std::string first = segment_target("r1", 1);
    const std::string third = segment_target("r1", 3);
    const std::string fourth = segment_target("r1", 4);
    const std::string fifth = segment_target("r1", 5);
    // Segment 1 fetched again answers once segment 4 has arrived and 5 is asked for; segment 3,
    // fetched once the lesson starts over, is held there for the stop.
    portal_sim::Fault stalled;
    stalled.kind = portal_sim::Fault::Kind::Stall;
    stalled.delay_ms = 600000;
    portal.set_fault(first, stalled);
    portal.set_fault(fifth, held_mid_body());
    portal.set_fault(third, held_mid_body());
    const size_t thirds = portal.requests_for(third).size();
    Watch release([&] { return !portal.requests_for(fifth).empty(); },
                  [&] {
                      portal.clear_fault(first);
                      portal.release_stalls();
                  });
    Watch stopper([&] { return portal.requests_for(third).size() > thirds; },
                  [&] { fixture.driver.engine().abort(); });
    QCOMPARE(fixture.download(), LessonOutcome::Stopped);
    const QString starts_over("lesson-r1: segment 1 is not the one kept any more");
    QVERIFY2(fixture.diagnostics.contains(starts_over), qPrintable(fixture.diagnostics));
    portal.clear_fault(third);
    portal.clear_fault(fifth);

    const size_t fourths = portal.requests_for(fourth).size();
    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    QCOMPARE(read_file(fixture.video_path()), anew);
    QVERIFY2(!fixture.diagnostics.contains(starts_over), qPrintable(fixture.diagnostics));
    QCOMPARE(portal.requests_for(fourth).size(), fourths);
}

// A list that an earlier version wrote gives no digests: its files are fetched again.
void LessonResumeTest::a_list_without_digests_keeps_nothing() {
    ResumeFixture fixture;
    fixture.download_and_stop();
    const QString list = fixture.cache_folder() + "/" + KeptLesson::kListName;
    QList<QByteArray> lines = read_file(list).split('\n');
    QCOMPARE(lines.size(), 5);
    // name, size and digest: the digest goes.
    for (int n = 1; n <= 3; ++n) lines[n] = lines[n].left(lines[n].lastIndexOf('\t'));
    QVERIFY(lines[3].startsWith("seg-3.ts\t"));
    QVERIFY(write_file(list, lines.join('\n')));

    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    QCOMPARE(read_file(fixture.video_path()), fixture.video);
    QCOMPARE(fixture.path_requests(), (QList<int>{2, 2, 2, 2, 1, 1}));
}

// Signed addresses: the token in their query changes from one day to the next, the segments do
// not. The next day's download fetches only what was not kept.
void LessonResumeTest::signed_addresses_resume() {
    ResumeFixture fixture;
    const unsigned seed = 700;
    const QByteArray video = serve_encode(*fixture.portal, kSegments, seed, "token=monday&");
    const std::string fourth = segment_path(4) + "?token=monday&t=28";
    fixture.portal->set_fault(fourth, held_mid_body());
    Watch stopper([&] { return !fixture.portal->requests_for(fourth).empty(); },
                  [&] { fixture.driver.engine().abort(); });
    QCOMPARE(fixture.download(), LessonOutcome::Stopped);
    fixture.portal->clear_fault(fourth);
    QCOMPARE(serve_encode(*fixture.portal, kSegments, seed, "token=tuesday&"), video);

    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    QCOMPARE(read_file(fixture.video_path()), video);
    QCOMPARE(fixture.path_requests(), (QList<int>{2, 1, 1, 2, 1, 1}));
}

void LessonResumeTest::playlists_share_a_folder_when_they_fetch_the_same_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("shared");
    const auto playlist = [](const QStringList& lines) {
        return "#EXTM3U\n#EXT-X-TARGETDURATION:10\n" + lines.join('\n') + "\n#EXT-X-ENDLIST\n";
    };
    const auto segments = [](const QString& form) {
        QStringList lines;
        for (int n = 1; n <= 3; ++n) lines << "#EXTINF:10," << form.arg(n);
        return lines;
    };
    QTest::newRow("tokens that change")
        << playlist(segments("s%1.ts?token=mon")) << playlist(segments("s%1.ts?token=tue")) << true;
    QTest::newRow("segments told apart by their queries alone")
        << playlist(segments("get?seg=%1")) << playlist(segments("get?seg=1%1")) << false;
    QTest::newRow("other paths") << playlist(segments("s%1.ts?token=mon"))
                                 << playlist(segments("t%1.ts?token=mon")) << false;
    const QStringList ranges{"#EXTINF:10,", "#EXT-X-BYTERANGE:100@0",   "all.ts?token=mon",
                             "#EXTINF:10,", "#EXT-X-BYTERANGE:100@100", "all.ts?token=mon"};
    QStringList other_ranges = ranges;
    other_ranges[4] = "#EXT-X-BYTERANGE:90@100";
    QTest::newRow("other byte ranges") << playlist(ranges) << playlist(other_ranges) << false;
    QStringList ranges_anew = ranges;
    ranges_anew.replaceInStrings("token=mon", "token=tue");
    QTest::newRow("byte ranges under tokens that change")
        << playlist(ranges) << playlist(ranges_anew) << true;
}

// Two playlists of a lesson lead to the same cache folder exactly when they fetch the same bytes
// of the same resources.
void LessonResumeTest::playlists_share_a_folder_when_they_fetch_the_same() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, shared);
    const QString base = QStringLiteral("http://127.0.0.1:8000/hls/r1/index.mp4.m3u8");
    const std::optional<MediaPlaylist> a = parse_media_playlist(first, base);
    const std::optional<MediaPlaylist> b = parse_media_playlist(second, base);
    QVERIFY(a && b);
    QCOMPARE(a->segments.size(), b->segments.size());
    QCOMPARE(playlist_fingerprint(*a) == playlist_fingerprint(*b), shared);
}

// A lesson's cache folder whose list names another lesson is that lesson's: it stays as it is,
// and the lesson downloads beside it.
void LessonResumeTest::a_kept_list_of_another_lesson_is_set_aside() {
    ResumeFixture fixture;
    fixture.download_and_stop();
    const QString theirs = fixture.cache_folder();
    const QString list = theirs + "/" + KeptLesson::kListName;
    QByteArray text = read_file(list);
    // Its first line names the lesson, ended as the system ends lines.
    const QByteArray header = "kalvora kept lesson r1";
    QVERIFY(text.startsWith(header + "\n") || text.startsWith(header + "\r\n"));
    text.replace(0, header.size(), "kalvora kept lesson r2");
    QVERIFY(write_file(list, text));
    const QStringList kept = all_files_under(theirs);

    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    QCOMPARE(read_file(fixture.video_path()), fixture.video);
    QCOMPARE(fixture.path_requests(), (QList<int>{2, 2, 2, 2, 1, 1}));
    QCOMPARE(all_files_under(theirs), kept);
    QCOMPARE(read_file(list), text);
}

// Two lessons whose ids are the same in their first 40 characters, served the same playlist:
// each keeps its own files, and each resumes from them.
void LessonResumeTest::lessons_whose_ids_look_alike_keep_their_own_files() {
    ResumeFixture fixture;
    const QString first = QString(40, 'a') + "-1";
    const QString second = QString(40, 'a') + "-2";
    const std::string answer =
        "{\"info\":{\"playurl\":\"" + fixture.portal->base_url() + "/hls/r1/index.mp4.m3u8\"}}";
    fixture.portal->serve_play_answer(first.toStdString(), answer);
    fixture.portal->serve_play_answer(second.toStdString(), answer);
    const RunFolder run_folder(fixture.folder.path());
    QVERIFY(run_folder.lesson_cache_folder(first, "0123456789ab") !=
            run_folder.lesson_cache_folder(second, "0123456789ab"));
    fixture.download_and_stop(first);
    fixture.download_and_stop(second);
    QCOMPARE(
        QDir(fixture.folder.filePath("cache")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
        2);

    for (const QString& id : {first, second}) {
        QCOMPARE(fixture.download(id), LessonOutcome::Saved);
        QCOMPARE(read_file(fixture.folder.filePath("grade/lesson-" + id + ".mp4")), fixture.video);
    }
    // Each stopped download fetched segments 1 to 4; each resumed one segment 1 again, and 4 on.
    QCOMPARE(fixture.path_requests(), (QList<int>{4, 2, 2, 4, 2, 2}));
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
        QCOMPARE(kept.open(cache, id), KeptLesson::Opening::Opened);
        kept.note_arrived(cache + "/seg-1.ts", QByteArray(64, 'a'));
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

    QCOMPARE(
        QDir(folder.filePath("cache")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        (QStringList{QFileInfo(run_folder.lesson_cache_folder("fresh", "0123456789ab")).fileName(),
                     "mine"}));
}

void LessonResumeTest::segments_being_checked_wait_for_their_check_data() {
    QTest::addColumn<bool>("lesson_changed");
    QTest::newRow("the checks end") << false;
    QTest::newRow("the lesson changed on its server meanwhile") << true;
}

// The kept segments are checked while the lesson fetches the ones it lacks: a segment being
// checked is never fetched, nor counted, until its check ends.
void LessonResumeTest::segments_being_checked_wait_for_their_check() {
    QFETCH(bool, lesson_changed);
    portal_sim::PortalSim portal;
    serve_lesson(portal, "r1", 4);
    const auto asked = [&](int n) { return portal.requests_for(segment_target("r1", n)).size(); };
    QTemporaryDir folder;
    QList<FetchJob> jobs;
    for (int n = 1; n <= 4; ++n) {
        FetchJob job;
        job.address = QString::fromStdString(portal.base_url() + segment_target("r1", n));
        job.file = folder.filePath(QStringLiteral("%1.ts").arg(n));
        job.checking = n == 2 || n == 3;
        jobs.append(job);
    }
    QueueSettings settings;
    settings.connections = 4;
    net::Fetcher fetcher;
    LinkWatch link(settings.backoff, 60000);
    FetchQueue queue(fetcher, jobs, settings, link, std::make_shared<std::atomic<qint64>>(0));
    QList<int> arrived;
    bool done = false;
    connect(&queue, &FetchQueue::segment_arrived, this, [&](int n) { arrived.append(n); });
    connect(&queue, &FetchQueue::done, this, [&] { done = true; });
    queue.start();
    QTRY_COMPARE(arrived, QList<int>{1});
    QTRY_COMPARE(asked(4), size_t{1});
    QCOMPARE(asked(2) + asked(3), size_t{0});
    if (lesson_changed) {
        queue.fetch_kept_again();
        QTRY_VERIFY(done);
        QCOMPARE(asked(2) + asked(3), size_t{2});
        QVERIFY(!queue.kept_checked(2, true));
    } else {
        QVERIFY(queue.kept_checked(3, false));
        QTRY_COMPARE(asked(3), size_t{1});
        QCOMPARE(arrived, QList<int>{1});
        QVERIFY(queue.kept_checked(2, true));
        QTRY_VERIFY(done);
        QCOMPARE(asked(2), size_t{0});
        QVERIFY(!queue.kept_checked(2, false));
    }
    QCOMPARE(arrived, (QList<int>{1, 2, 3, 4}));
}

// The kept segment fetched again to see that the lesson is unchanged is itself damaged on the
// disk (its size as listed, other bytes): its check fails and it is fetched again, but the server's
// copy still matches what the list said of it, so the other kept segments stay kept.
void LessonResumeTest::a_damaged_first_kept_segment_costs_that_segment_alone() {
    ResumeFixture fixture;
    fixture.download_and_stop();
    const QString first_file = fixture.cache_folder() + "/seg-1.ts";
    QByteArray damaged = read_file(first_file);
    QVERIFY(!damaged.isEmpty());
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
    QVERIFY(write_file(first_file, damaged));
    // Segment 1 fetched again answers once the server has it, by when its check has long ended.
    portal_sim::PortalSim& portal = *fixture.portal;
    const std::string first = segment_target("r1", 1);
    portal_sim::Fault stalled;
    stalled.kind = portal_sim::Fault::Kind::Stall;
    stalled.delay_ms = 600000;
    stalled.times = 1;
    const size_t firsts = portal.requests_for(first).size();
    portal.set_fault(first, stalled);
    Watch release([&] { return portal.requests_for(first).size() > firsts; },
                  [&] { portal.release_stalls(); });

    QCOMPARE(fixture.download(), LessonOutcome::Saved);
    QCOMPARE(read_file(fixture.video_path()), fixture.video);
    QVERIFY2(!fixture.diagnostics.contains("is not the one kept any more"),
             qPrintable(fixture.diagnostics));
    // Segment 1: its first arrival, fetched again to compare, and fetched for its damaged file.
    QCOMPARE(fixture.path_requests(), (QList<int>{3, 1, 1, 2, 1, 1}));
}

QTEST_MAIN(LessonResumeTest)
#include "tst_lesson_resume.moc"