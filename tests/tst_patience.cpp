#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "fetch/retry_backoff.h"
#include "lesson/download_engine.h"
#include "portal_sim/portal_sim.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/watch.h"

Q_DECLARE_METATYPE(portal_sim::Fault)
Q_DECLARE_METATYPE(LessonOutcome)

namespace {

using portal_sim::Fault;
using portal_sim::PortalSim;

const QString kGrade = QStringLiteral("七年级");
// A guard against a hung engine only; every wait ends long before it.
constexpr int kNoEndMs = 600000;
// Short waits between tries, so that retried lessons take little time.
constexpr RetryBackoff kQuickBackoff{20, 200};

std::string playlist_target(const std::string& id) { return "/hls/" + id + "/index.mp4.m3u8"; }

QString title_of(const std::string& id) {
    return QStringLiteral("2020-03-02-七年级-数学-") + QString::fromStdString(id);
}

Fault kind_fault(Fault::Kind kind, int times = -1) {
    Fault fault;
    fault.kind = kind;
    fault.times = times;
    return fault;
}

// Segment 2 of a lesson stays half sent until the simulator ends.
Fault stuck_mid_body() {
    Fault fault;
    fault.kind = Fault::Kind::StallMidBody;
    fault.delay_ms = kNoEndMs;
    return fault;
}

// The download engine fetching lessons from a simulator that tests can stop and start again on
// the same port, as a server that goes away and comes back.
struct Outages {
    QTemporaryDir folder;
    std::unique_ptr<PortalSim> sim = std::make_unique<PortalSim>();
    int port = sim->port();
    DownloadEngine engine;
    QSignalSpy finished{&engine, &DownloadEngine::lesson_finished};
    QSignalSpy lost{&engine, &DownloadEngine::network_lost};
    QSignalSpy restored{&engine, &DownloadEngine::network_restored};
    // The lessons the simulator serves, with the faults that it starts with.
    std::vector<std::string> lessons;
    std::map<std::string, Fault> faults;

    QByteArray serve(const std::string& id) {
        lessons.push_back(id);
        return serve_lesson(*sim, id, 4);
    }
    void fault(const std::string& target, const Fault& fault) {
        faults[target] = fault;
        sim->set_fault(target, fault);
    }
    void stop_server() { sim.reset(); }
    // Back on the same port, serving the same lessons, without faults.
    void start_server() {
        sim = std::make_unique<PortalSim>(port);
        for (const std::string& id : lessons) serve_lesson(*sim, id, 4);
    }

    LessonRequest request(const std::string& id) const {
        LessonRequest request;
        request.content_id = QString::fromStdString(id);
        request.lesson_name = title_of(id);
        request.grade_text = kGrade;
        request.play_answer_address =
            QString::fromStdString(sim->base_url() + PortalSim::play_answer_target(id));
        request.download_folder = folder.path();
        request.settings.timeout_ms = 10000;
        fix_connections(request.settings, 2);
        request.settings.segment_max_bytes = 1 << 20;
        request.settings.backoff = kQuickBackoff;
        return request;
    }
    // Downloads the lesson and gives its outcome.
    LessonOutcome download(const LessonRequest& request) {
        const int before = finished.size();
        if (!engine.start(request)) return LessonOutcome::Stopped;
        while (finished.size() == before) {
            if (!finished.wait(kNoEndMs)) return LessonOutcome::Stopped;
        }
        return finished.last().at(2).value<LessonOutcome>();
    }
    QString video(const std::string& id) const {
        return folder.filePath(kGrade + "/" + title_of(id) + ".mp4");
    }
    QString log() const { return folder.filePath(kGrade + "/log.txt"); }
    // What stays of the lesson besides its video, its record and its failure line.
    QStringList leftovers() const {
        QStringList files = files_under(folder.path());
        files.removeAll("ydown.txt");
        files.removeAll(kGrade + "/log.txt");
        for (const std::string& id : lessons) files.removeAll(kGrade + "/" + title_of(id) + ".mp4");
        return files;
    }
};

}  // namespace

class PatienceTest : public QObject {
    Q_OBJECT

private slots:
    void init() { qRegisterMetaType<LessonOutcome>(); }

    void retry_delays_data();
    void retry_delays();

    void passing_failures_of_text_fetches_are_tried_again_data();
    void passing_failures_of_text_fetches_are_tried_again();
    void retry_after_is_honoured();
    void compressed_text_is_decoded_data();
    void compressed_text_is_decoded();

    void outage_mid_segment_is_waited_out();
    void the_first_byte_of_a_probe_ends_the_outage();
    void outage_beyond_the_limit_fails_the_lesson_data();
    void outage_beyond_the_limit_fails_the_lesson();
    void trying_at_once_keeps_the_outage_limit();
    void long_outage_in_a_batch_pauses_it();
};

void PatienceTest::retry_delays_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<qint64>("retry_after_ms");
    QTest::addColumn<double>("jitter");
    QTest::addColumn<qint64>("delay_ms");

    QTest::newRow("first failure, middle jitter") << 1 << qint64(-1) << 0.5 << qint64(1000);
    QTest::newRow("second failure doubles") << 2 << qint64(-1) << 0.5 << qint64(2000);
    QTest::newRow("fifth failure") << 5 << qint64(-1) << 0.5 << qint64(16000);
    QTest::newRow("sixth failure reaches the cap") << 6 << qint64(-1) << 0.5 << qint64(30000);
    QTest::newRow("many failures stay at the cap") << 60 << qint64(-1) << 1.0 << qint64(30000);
    QTest::newRow("least jitter") << 3 << qint64(-1) << 0.0 << qint64(3000);
    QTest::newRow("most jitter") << 3 << qint64(-1) << 1.0 << qint64(5000);
    QTest::newRow("Retry-After as asked") << 4 << qint64(1000) << 0.9 << qint64(1000);
    QTest::newRow("Retry-After up to the cap") << 1 << qint64(120000) << 0.5 << qint64(30000);
    QTest::newRow("Retry-After of 0") << 2 << qint64(0) << 0.5 << qint64(0);
}

void PatienceTest::retry_delays() {
    QFETCH(int, failures);
    QFETCH(qint64, retry_after_ms);
    QFETCH(double, jitter);
    QFETCH(qint64, delay_ms);

    QCOMPARE(retry_delay_ms(RetryBackoff{}, failures, retry_after_ms, jitter), delay_ms);
}

void PatienceTest::passing_failures_of_text_fetches_are_tried_again_data() {
    QTest::addColumn<bool>("on_playlist");  // else on the play answer
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("requests");

    QTest::newRow("play answer 503 once") << false << Fault::answering(503, {}, 1) << 2;
    QTest::newRow("play answer 503 five times") << false << Fault::answering(503, {}, 5) << 6;
    QTest::newRow("play answer reset") << false << kind_fault(Fault::Kind::ResetMidBody, 2) << 3;
    QTest::newRow("playlist 503 once") << true << Fault::answering(503, {}, 1) << 2;
    QTest::newRow("playlist 429 twice") << true << Fault::answering(429, {}, 2) << 3;
    QTest::newRow("playlist dropped") << true << kind_fault(Fault::Kind::Drop, 1) << 2;
}

void PatienceTest::passing_failures_of_text_fetches_are_tried_again() {
    QFETCH(bool, on_playlist);
    QFETCH(Fault, fault);
    QFETCH(int, requests);

    Outages t;
    const QByteArray video = t.serve("lesson-1");
    const std::string target =
        on_playlist ? playlist_target("lesson-1") : PortalSim::play_answer_target("lesson-1");
    t.fault(target, fault);

    StdoutCapture capture;
    QCOMPARE(t.download(t.request("lesson-1")), LessonOutcome::Saved);

    QCOMPARE(read_file(t.video("lesson-1")), video);
    QVERIFY(!QFileInfo::exists(t.log()));
    QCOMPARE(t.leftovers(), QStringList{});
    // Retries of text fetches have no console line of their own.
    QVERIFY(!capture.text().contains("Reloading"));
    const int made = static_cast<int>(t.sim->requests_for(target).size());
    // libcurl itself asks once more on a fresh connection when a reused one closes unanswered.
    if (fault.kind == Fault::Kind::Drop) {
        QVERIFY2(made >= requests && made <= 2 * requests, qPrintable(QString::number(made)));
    } else {
        QCOMPARE(made, requests);
    }
}

void PatienceTest::retry_after_is_honoured() {
    Outages t;
    const QByteArray video = t.serve("lesson-1");
    const std::string target = segment_target("lesson-1", 2);
    t.fault(target, Fault::answering(429, "1", 2));
    LessonRequest request = t.request("lesson-1");
    // Backoff alone would try again within milliseconds; the cap is the default.
    request.settings.backoff = {1, RetryBackoff{}.cap_ms};

    StdoutCapture capture;
    QCOMPARE(t.download(request), LessonOutcome::Saved);

    QCOMPARE(read_file(t.video("lesson-1")), video);
    // Waiting for the server spends no try of the segment.
    QVERIFY(!capture.text().contains("Reloading"));
    const auto asked = t.sim->requests_for(target);
    QCOMPARE(asked.size(), size_t(3));
    for (size_t i = 1; i < asked.size(); ++i) {
        // The server asked for a second's pause before each new try.
        QVERIFY(asked[i].arrived - asked[i - 1].arrived >= std::chrono::seconds(1));
    }
}

void PatienceTest::compressed_text_is_decoded_data() {
    QTest::addColumn<bool>("on_playlist");  // else on the play answer

    QTest::newRow("gzip-only playlist") << true;
    QTest::newRow("gzip-only play answer") << false;
}

void PatienceTest::compressed_text_is_decoded() {
    QFETCH(bool, on_playlist);

    Outages t;
    const QByteArray video = t.serve("lesson-1");
    const std::string target =
        on_playlist ? playlist_target("lesson-1") : PortalSim::play_answer_target("lesson-1");
    t.fault(target, kind_fault(Fault::Kind::Gzip));

    QCOMPARE(t.download(t.request("lesson-1")), LessonOutcome::Saved);

    QCOMPARE(read_file(t.video("lesson-1")), video);
    const auto asked = t.sim->requests_for(target);
    QCOMPARE(asked.size(), size_t(1));
    QVERIFY(QString::fromStdString(asked.front().header("Accept-Encoding")).contains("gzip"));
    // Segments are asked for as they are stored.
    QVERIFY(t.sim->requests_for(segment_target("lesson-1", 1))
                .front()
                .header("Accept-Encoding")
                .empty());
}

void PatienceTest::outage_mid_segment_is_waited_out() {
    Outages t;
    const QByteArray video = t.serve("lesson-1");
    t.fault(segment_target("lesson-1", 2), stuck_mid_body());
    // The server goes away while segment 2 is half sent (segment 3 is asked for once segment 1
    // is in), and comes back 8 s later.
    Watch stop([&] { return !t.sim->requests_for(segment_target("lesson-1", 3)).empty(); },
               [&] {
                   t.stop_server();
                   QTimer::singleShot(8000, [&] { t.start_server(); });
               });

    QCOMPARE(t.download(t.request("lesson-1")), LessonOutcome::Saved);

    QCOMPARE(read_file(t.video("lesson-1")), video);
    QVERIFY(!QFileInfo::exists(t.log()));
    QCOMPARE(t.leftovers(), QStringList{});
    QVERIFY(t.lost.size() >= 2);
    QCOMPARE(t.restored.size(), 1);
    // Segment 1 arrived before the outage and was kept.
    QVERIFY(t.sim->requests_for(segment_target("lesson-1", 1)).empty());
}

// The server comes back with its segments slow to finish: the first byte of the probe ends the
// wait, not the probe's last.
void PatienceTest::the_first_byte_of_a_probe_ends_the_outage() {
    Outages t;
    t.serve("lesson-1");
    // Segments 2 and 3 hold both connections until the server goes, so none after them
    // arrives before it, however slowly the stop comes.
    t.fault(segment_target("lesson-1", 2), stuck_mid_body());
    t.fault(segment_target("lesson-1", 3), stuck_mid_body());
    Watch stop([&] { return !t.sim->requests_for(segment_target("lesson-1", 3)).empty(); },
               [&] {
                   t.stop_server();
                   QTimer::singleShot(3000, [&] {
                       t.start_server();
                       for (int n = 2; n <= 4; ++n) {
                           t.sim->set_fault(segment_target("lesson-1", n), stuck_mid_body());
                       }
                   });
               });

    // No time-out ends the half-sent probe either.
    LessonRequest request = t.request("lesson-1");
    request.settings.timeout_ms = 600000;
    QVERIFY(t.engine.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(t.restored.size(), 1, 20000);
    // The fetches held back go out beside the probe (two connections).
    const auto asked_again = [&t] {
        int segments = 0;
        for (int n = 2; n <= 4; ++n) {
            if (!t.sim->requests_for(segment_target("lesson-1", n)).empty()) ++segments;
        }
        return segments;
    };
    QTRY_COMPARE_WITH_TIMEOUT(asked_again(), 2, 10000);

    // Every segment left is still half sent.
    QVERIFY(t.engine.is_running());
    QVERIFY(t.finished.isEmpty());
    t.engine.abort();
    QTRY_VERIFY(!t.engine.is_running());
}

void PatienceTest::outage_beyond_the_limit_fails_the_lesson_data() {
    QTest::addColumn<bool>("mid_segments");  // else before the play answer

    QTest::newRow("before the play answer") << false;
    QTest::newRow("mid-segments") << true;
}

void PatienceTest::outage_beyond_the_limit_fails_the_lesson() {
    QFETCH(bool, mid_segments);

    Outages t;
    t.serve("lesson-1");
    LessonRequest request = t.request("lesson-1");
    request.settings.outage_limit_s = 2;
    std::unique_ptr<Watch> stop;
    if (mid_segments) {
        t.fault(segment_target("lesson-1", 2), stuck_mid_body());
        stop = std::make_unique<Watch>(
            [&] { return !t.sim->requests_for(segment_target("lesson-1", 3)).empty(); },
            [&] { t.stop_server(); });
    } else {
        t.stop_server();
    }

    StdoutCapture capture;
    QCOMPARE(t.download(request), LessonOutcome::Unreachable);

    const QString id_line = QStringLiteral("lesson-1：下载失败");
    QCOMPARE(log_first_fields(read_file(t.log())), id_line.toUtf8() + kLineEnd);
    QVERIFY(!QFileInfo::exists(t.video("lesson-1")));
    QVERIFY(!QFileInfo::exists(t.folder.filePath("ydown.txt")));
    QVERIFY(t.lost.size() >= 1);
    QCOMPARE(t.restored.size(), 0);
    const QStringList lines = capture.lines();
    if (mid_segments) {
        QCOMPARE(t.leftovers(), QStringList{});
        QCOMPARE(lines.mid(lines.indexOf("下载失败")),
                 (QStringList{"下载失败", "开始删除已下载ts文件...", "开始写入下载记录：", id_line,
                              "删除完成..."}));
    } else {
        QCOMPARE(t.leftovers(), QStringList{});
        QCOMPARE(lines, (QStringList{"获取播放信息失败：" + title_of("lesson-1"),
                                     "开始写入下载记录：", id_line}));
    }
}

// The lesson is told to try again at every new wait, each try finding the server away: the tries
// neither reset nor extend the outage's clock, so the lesson fails at the limit (2 s) while it is
// still being told to try.
void PatienceTest::trying_at_once_keeps_the_outage_limit() {
    Outages t;
    t.serve("lesson-1");
    LessonRequest request = t.request("lesson-1");
    request.settings.backoff = {20000, 30000};
    request.settings.outage_limit_s = 2;
    t.stop_server();
    int tries = 0;
    QObject::connect(&t.engine, &DownloadEngine::network_lost, &t.engine, [&] {
        // From the event loop, as a click would come.
        QTimer::singleShot(50, &t.engine, [&] {
            if (t.engine.retry_now()) ++tries;
        });
    });
    // A lesson still waiting by then has had its limit moved.
    QTimer::singleShot(8000, &t.engine, [&] { t.engine.abort(); });

    StdoutCapture capture;
    QCOMPARE(t.download(request), LessonOutcome::Unreachable);

    QVERIFY(tries >= 3);
    QCOMPARE(t.restored.size(), 0);
    QCOMPARE(log_first_fields(read_file(t.log())), QByteArray("lesson-1：下载失败") + kLineEnd);
    QCOMPARE(t.leftovers(), QStringList{});
}

void PatienceTest::long_outage_in_a_batch_pauses_it() {
    Outages t;
    const std::vector<std::string> ids{"lesson-1", "lesson-2", "lesson-3"};
    std::vector<QByteArray> videos;
    for (const std::string& id : ids) videos.push_back(t.serve(id));
    // Two minutes away, from the start of lesson 2's segments.
    bool stopped = false;
    QObject::connect(&t.engine, &DownloadEngine::lesson_started,
                     [&](const QString&, const QString& name) {
                         if (stopped || name != title_of("lesson-2")) return;
                         stopped = true;
                         t.stop_server();
                         QTimer::singleShot(120000, [&] { t.start_server(); });
                     });

    QList<LessonOutcome> outcomes;
    for (const std::string& id : ids) {
        LessonRequest lesson = t.request(id);
        lesson.settings.backoff = {200, 5000};
        outcomes << t.download(lesson);
    }

    QCOMPARE(outcomes, (QList<LessonOutcome>{LessonOutcome::Saved, LessonOutcome::Saved,
                                             LessonOutcome::Saved}));
    for (size_t i = 0; i < ids.size(); ++i) QCOMPARE(read_file(t.video(ids[i])), videos[i]);
    QVERIFY(!QFileInfo::exists(t.log()));
    QCOMPARE(t.leftovers(), QStringList{});
    QVERIFY(t.lost.size() >= 2);
    QCOMPARE(t.restored.size(), 1);
    // The next lesson started only once the paused one was saved.
    QCOMPARE(t.sim->requests_for(PortalSim::play_answer_target("lesson-3")).size(), size_t(1));
}

QTEST_GUILESS_MAIN(PatienceTest)
#include "tst_patience.moc"
