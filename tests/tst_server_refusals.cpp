#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <memory>

#include "lesson/download_engine.h"
#include "portal_sim/portal_sim.h"
#include "run/lesson_batch.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"

Q_DECLARE_METATYPE(portal_sim::RefusalWindows)
Q_DECLARE_METATYPE(std::string)

namespace {

using portal_sim::PortalSim;
using portal_sim::RefusalWindows;
using portal_sim::Shaping;

const QString kGrade = QStringLiteral("七年级");
constexpr int kSegments = 16;
constexpr int kLessons = 3;
// Segments of 174 MPEG-TS packets, about 32 KiB, at 256 KiB/s a connection: each lesson
// takes a good part of a second, so that the windows fall inside lessons.
constexpr int kPackets = 174;
constexpr std::size_t kBytesPerSecond = 256 * 1024;

QString lesson_name(const QString& id) { return QStringLiteral("2020-03-02-七年级-数学-") + id; }
std::string lesson_id(int n) { return "r" + std::to_string(n); }

RefusalWindows windows(int status, const std::string& retry_after, int length_ms, int every_ms) {
    RefusalWindows refusals;
    refusals.status = status;
    refusals.retry_after = retry_after;
    refusals.length_ms = length_ms;
    refusals.every_ms = every_ms;
    // The media server: playlists and segments.
    refusals.prefix = "/hls/";
    return refusals;
}

// Lessons of a media server that refuses in windows, fetched with four connections and one
// lesson ahead.
struct Refusing {
    PortalSim portal;
    QTemporaryDir folder;
    LessonDriver driver;
    QList<QByteArray> videos;

    Refusing() {
        driver.settings.portal_base = QString::fromStdString(portal.base_url());
        driver.download_path = folder.path();
        driver.settings.connections = 4;
        // Five tries of a segment would last 600 ms.
        driver.settings.backoff = {40, 160};
        driver.settings.outage_limit_s = 5;
        for (int n = 1; n <= kLessons; ++n) {
            videos.append(serve_lesson(portal, lesson_id(n), kSegments, kPackets));
        }
    }

    void refuse(const RefusalWindows& refusals) {
        Shaping shaping;
        shaping.bytes_per_second = kBytesPerSecond;
        shaping.refusals = refusals;
        portal.set_shaping(shaping);
    }

    // Runs every lesson; what each ended as.
    QList<LessonEnd::Kind> run() {
        QList<BatchLesson> lessons;
        for (int n = 1; n <= kLessons; ++n) {
            const QString id = QString::fromStdString(lesson_id(n));
            lessons.append({id, lesson_name(id), kGrade});
        }
        std::unique_ptr<LessonBatch> batch = driver.make_batch(lessons);
        if (!batch) return {};
        QList<LessonEnd::Kind> ends;
        QObject::connect(
            batch.get(), &LessonBatch::lesson_ended,
            [&](const QString&, const QString&, const LessonEnd& end) { ends.append(end.kind); });
        batch->start();
        if (!QTest::qWaitFor([&] { return !batch->is_running(); }, 120000)) return {};
        return ends;
    }

    QByteArray video(int n) const {
        const QString id = QString::fromStdString(lesson_id(n));
        return read_file(folder.filePath(kGrade + "/" + lesson_name(id) + ".mp4"));
    }
};

}  // namespace

class ServerRefusalsTest : public QObject {
    Q_OBJECT

private slots:
    void lessons_wait_out_windows_of_refusal_data();
    void lessons_wait_out_windows_of_refusal();
    void a_server_that_refuses_for_the_outage_limit_ends_the_run_data();
    void a_server_that_refuses_for_the_outage_limit_ends_the_run();
};

void ServerRefusalsTest::lessons_wait_out_windows_of_refusal_data() {
    QTest::addColumn<RefusalWindows>("refusals");

    // Longer than a segment's five tries would last.
    QTest::newRow("503 for 800 ms in every 2 s") << windows(503, "", 800, 2000);
    QTest::newRow("429 with Retry-After: 0 for 800 ms in every 2 s")
        << windows(429, "0", 800, 2000);
    QTest::newRow("503 once, for 1.5 s") << windows(503, "", 1500, 0);
}

// Every waiting segment of the server waits for the same hold, and the lesson ahead with them:
// a window costs a few refused requests, not five tries of every segment, and no lesson fails.
void ServerRefusalsTest::lessons_wait_out_windows_of_refusal() {
    QFETCH(RefusalWindows, refusals);
    Refusing fixture;
    fixture.refuse(refusals);

    const QList<LessonEnd::Kind> ends = fixture.run();

    QCOMPARE(ends.size(), kLessons);
    QCOMPARE(static_cast<int>(ends.count(LessonEnd::Kind::Saved)), kLessons);
    for (int n = 1; n <= kLessons; ++n) QCOMPARE(fixture.video(n), fixture.videos[n - 1]);
    // A window costs the fetches out as it begins and a probe at the end of each hold: fewer
    // refused requests than there are segments, where each segment would spend its tries.
    const int refused = fixture.portal.refused();
    QVERIFY2(refused > 0, "no window fell inside the lessons");
    QVERIFY2(refused < kLessons * kSegments, qPrintable(QStringLiteral("%1 refused").arg(refused)));
}

void ServerRefusalsTest::a_server_that_refuses_for_the_outage_limit_ends_the_run_data() {
    QTest::addColumn<std::string>("target");  // refused on and on; empty: the media server's all

    QTest::newRow("every media request") << std::string();
    QTest::newRow("one segment") << segment_target(lesson_id(1), 2);
}

// A server that refuses on and on is waited for as one out of reach: for the outage limit, with
// a try now and then, and then the run ends there rather than failing every lesson in turn.
void ServerRefusalsTest::a_server_that_refuses_for_the_outage_limit_ends_the_run() {
    QFETCH(std::string, target);
    Refusing fixture;
    fixture.driver.settings.outage_limit_s = 1;
    if (target.empty()) {
        fixture.refuse(windows(503, "", 3600 * 1000, 0));
    } else {
        fixture.refuse(RefusalWindows());
        portal_sim::Fault busy;
        busy.kind = portal_sim::Fault::Kind::Status;
        busy.status = 503;
        fixture.portal.set_fault(target, busy);
    }

    StdoutCapture capture;
    const QList<LessonEnd::Kind> ends = fixture.run();

    QCOMPARE(ends, QList<LessonEnd::Kind>{LessonEnd::Kind::Failed});
    QVERIFY(fixture.video(1).isEmpty());
    QVERIFY(!capture.text().contains("Reloading"));
    std::vector<portal_sim::LoggedRequest> refused;
    for (const portal_sim::LoggedRequest& request : fixture.portal.requests()) {
        if (target.empty() ? request.target.rfind("/hls/", 0) == 0 : request.target == target) {
            refused.push_back(request);
        }
    }
    if (target.empty()) QCOMPARE(static_cast<int>(refused.size()), fixture.portal.refused());
    QVERIFY(!refused.empty());
    // Tried until the limit, not given up at the first refusals.
    QVERIFY(refused.back().arrived - refused.front().arrived >= std::chrono::milliseconds(900));
    // After the first fetches, one probe at the end of each hold: none comes within the shortest
    // hold of the one before (half the first back-off, below which no spread of it goes), where
    // fetches that each spend their own tries would follow each other at once.
    const auto shortest_hold =
        std::chrono::milliseconds(fixture.driver.settings.backoff.base_ms / 2);
    for (std::size_t n = std::size_t(fixture.driver.settings.connections) + 1; n < refused.size();
         ++n) {
        QVERIFY2(refused[n].arrived - refused[n - 1].arrived >= shortest_hold,
                 qPrintable(QStringLiteral("refused requests %1 and %2 of %3 too close together")
                                .arg(n)
                                .arg(n + 1)
                                .arg(refused.size())));
    }
}

QTEST_GUILESS_MAIN(ServerRefusalsTest)
#include "tst_server_refusals.moc"
