#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <memory>

#include "files/run_folder.h"
#include "lesson/download_engine.h"
#include "lesson/lesson_run.h"
#include "portal_sim/portal_sim.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/portal_fixture.h"
#include "support/watch.h"

Q_DECLARE_METATYPE(portal_sim::Shaping)
Q_DECLARE_METATYPE(portal_sim::Fault)

namespace {

using portal_sim::Fault;
using portal_sim::PortalSim;
using portal_sim::Shaping;

const QString kGrade = QStringLiteral("七年级");
constexpr std::size_t kKiB = 1024;
// Segments of 174 MPEG-TS packets, about 32 KiB.
constexpr int kPackets = 174;

QString lesson_name(const QString& id) { return QStringLiteral("2020-03-02-七年级-数学-") + id; }

// Lessons served by a simulator that caps what each connection carries, downloaded by the core
// with connections that adapt from `start` up to `most`.
struct Adapting {
    PortalSim portal;
    QTemporaryDir folder;
    LessonDriver driver;
    QSignalSpy changes{&driver.engine(), &DownloadEngine::connections_changed};

    Adapting(int start, int most) {
        driver.settings.portal_base = QString::fromStdString(portal.base_url());
        driver.download_path = folder.path();
        driver.settings.connections = start;
        driver.settings.connections_max = most;
        // A 429 waits for its Retry-After; the rest are tried again quickly.
        driver.settings.backoff = {50, 200};
    }

    // The counts the engine went through, in order.
    QList<int> counts() const {
        QList<int> seen;
        for (const QList<QVariant>& change : changes) seen.append(change.first().toInt());
        return seen;
    }
    // The first lesson's count: where the next lesson from the simulator starts.
    int learned() {
        return driver.engine().learned_connections().value(
            QStringLiteral("127.0.0.1:%1").arg(portal.port()));
    }
    QByteArray video(const QString& id) const {
        return read_file(folder.filePath(kGrade + "/" + lesson_name(id) + ".mp4"));
    }
};

QString listed(const QList<int>& counts) {
    QStringList texts;
    for (int count : counts) texts.append(QString::number(count));
    return QStringLiteral("counts: ") + texts.join(QStringLiteral(", "));
}

Shaping per_connection(std::size_t bytes_per_second, std::size_t link_bytes_per_second = 0) {
    Shaping shaping;
    shaping.bytes_per_second = bytes_per_second;
    shaping.link_bytes_per_second = link_bytes_per_second;
    return shaping;
}

}  // namespace

class AdaptiveConnectionsTest : public QObject {
    Q_OBJECT

private slots:
    void each_connection_that_adds_is_kept();
    void growth_stops_where_the_link_is_full();
    void a_server_that_pushes_back_takes_a_connection_away_data();
    void a_server_that_pushes_back_takes_a_connection_away();
    void a_crowd_pushed_back_at_once_takes_one_connection_away();
    void a_second_lesson_starts_where_the_first_settled_data();
    void a_second_lesson_starts_where_the_first_settled();
    void a_learned_count_starts_no_higher_than_the_most();
    void a_fixed_count_neither_learns_nor_follows_what_was_learned();
    void the_running_lesson_takes_new_connections_first_data();
    void the_running_lesson_takes_new_connections_first();
    void a_server_that_slows_above_a_knee_settles_there();
};

// Every connection carries 128 KiB/s and the link carries all: each added one speeds the lesson
// up as much as the others, so the count doubles up to the most allowed.
void AdaptiveConnectionsTest::each_connection_that_adds_is_kept() {
    Adapting fixture(2, 5);
    fixture.portal.set_shaping(per_connection(128 * kKiB));
    const QByteArray video = serve_lesson(fixture.portal, "a0", 48, kPackets);

    QCOMPARE(fixture.driver.get_m3u8("a0", lesson_name("a0"), kGrade), LessonOutcome::Saved);

    QCOMPARE(fixture.counts(), (QList<int>{4, 5}));
    QCOMPARE(fixture.driver.engine().most_connections(), 5);
    QVERIFY(fixture.portal.most_in_flight() <= 5);
    QCOMPARE(fixture.video("a0"), video);
}

// Each connection carries 100 KiB/s, the link 300 KiB/s: doubling from two to four brings one
// connection's worth, so the count goes back to three; a fourth brings nothing, so it goes back
// to three again and stays there.
void AdaptiveConnectionsTest::growth_stops_where_the_link_is_full() {
    Adapting fixture(1, 8);
    fixture.portal.set_shaping(per_connection(100 * kKiB, 300 * kKiB));
    const QByteArray video = serve_lesson(fixture.portal, "a0", 36, kPackets);

    QCOMPARE(fixture.driver.get_m3u8("a0", lesson_name("a0"), kGrade), LessonOutcome::Saved);

    // The way there depends on how evenly the machine measures (a doubling to 4 taken back to
    // the 3 its gain was worth, or single steps): what counts is that the link's three stay.
    const QList<int> counts = fixture.counts();
    QVERIFY2(counts.size() >= 2, qPrintable(listed(counts)));
    QCOMPARE(counts.first(), 2);
    QCOMPARE(fixture.driver.engine().connections(), 3);
    QVERIFY(fixture.driver.engine().most_connections() <= 4);
    QCOMPARE(fixture.video("a0"), video);
}

void AdaptiveConnectionsTest::a_server_that_pushes_back_takes_a_connection_away_data() {
    QTest::addColumn<Shaping>("shaping");
    QTest::addColumn<Fault>("fault");  // on segment 12
    QTest::addColumn<int>("settled");  // the count after the push-back

    Shaping limited = per_connection(128 * kKiB);
    limited.max_in_flight = 3;
    QTest::newRow("429 above 3 responses at once") << limited << Fault() << 3;

    Fault busy;
    busy.kind = Fault::Kind::Status;
    busy.status = 503;
    busy.times = 1;
    QTest::newRow("503 once") << per_connection(128 * kKiB) << busy << -1;
}

// Growing until the server pushes back, then one connection fewer, and no more growth for a
// while; the lesson is saved whole.
void AdaptiveConnectionsTest::a_server_that_pushes_back_takes_a_connection_away() {
    QFETCH(Shaping, shaping);
    QFETCH(Fault, fault);
    QFETCH(int, settled);
    Adapting fixture(2, 6);
    fixture.portal.set_shaping(shaping);
    const QByteArray video = serve_lesson(fixture.portal, "a0", 48, kPackets);
    fixture.portal.set_fault(segment_target("a0", 12), fault);

    QCOMPARE(fixture.driver.get_m3u8("a0", lesson_name("a0"), kGrade), LessonOutcome::Saved);

    const QList<int> counts = fixture.counts();
    int drop = 1;
    while (drop < counts.size() && counts[drop] > counts[drop - 1]) ++drop;
    QVERIFY2(drop < counts.size(), qPrintable(listed(counts)));
    QCOMPARE(counts[drop], counts[drop - 1] - 1);
    // Held there for the rest of the lesson.
    QCOMPARE(counts.size(), drop + 1);
    if (settled > 0) QCOMPARE(counts[drop], settled);
    QCOMPARE(fixture.video("a0"), video);
}

// The six fetches that go out first are answered 429 together: the count goes from six to five,
// not down to one, and stays there.
void AdaptiveConnectionsTest::a_crowd_pushed_back_at_once_takes_one_connection_away() {
    Adapting fixture(6, 8);
    const QByteArray video = serve_lesson(fixture.portal, "a0", 12);
    Fault busy;
    busy.kind = Fault::Kind::Status;
    busy.status = 429;
    busy.times = 1;
    for (int n = 1; n <= 6; ++n) fixture.portal.set_fault(segment_target("a0", n), busy);

    QCOMPARE(fixture.driver.get_m3u8("a0", lesson_name("a0"), kGrade), LessonOutcome::Saved);

    QVERIFY2(fixture.counts() == QList<int>{5}, qPrintable(listed(fixture.counts())));
    QCOMPARE(fixture.video("a0"), video);
}

void AdaptiveConnectionsTest::a_second_lesson_starts_where_the_first_settled_data() {
    QTest::addColumn<Shaping>("shaping");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("most");
    QTest::addColumn<int>("settled");  // what the first lesson ends at

    QTest::newRow("every connection adds, up to the most")
        << per_connection(128 * kKiB) << 2 << 5 << 5;
    QTest::newRow("the link full at 3") << per_connection(100 * kKiB, 300 * kKiB) << 1 << 8 << 3;
    Shaping limited = per_connection(128 * kKiB);
    limited.max_in_flight = 3;
    QTest::newRow("429 above 3 responses at once") << limited << 2 << 6 << 3;
}

// The count that the first lesson from a server settled at, grown to or pushed back to, is where
// the next lesson from it starts, rather than at the settings' start, in a run of its own.
void AdaptiveConnectionsTest::a_second_lesson_starts_where_the_first_settled() {
    QFETCH(Shaping, shaping);
    QFETCH(int, start);
    QFETCH(int, most);
    QFETCH(int, settled);
    Adapting fixture(start, most);
    fixture.portal.set_shaping(shaping);
    const QByteArray first = serve_lesson(fixture.portal, "a0", 24, kPackets);
    const QByteArray second = serve_lesson(fixture.portal, "a1", 6, kPackets);

    QCOMPARE(fixture.driver.get_m3u8("a0", lesson_name("a0"), kGrade), LessonOutcome::Saved);
    QCOMPARE(fixture.driver.engine().learned_start(), 0);
    QCOMPARE(fixture.driver.engine().connections(), settled);
    QCOMPARE(fixture.learned(), settled);

    fixture.changes.clear();
    QCOMPARE(fixture.driver.get_m3u8("a1", lesson_name("a1"), kGrade), LessonOutcome::Saved);
    const QList<int> counts = fixture.counts();
    QVERIFY2(!counts.isEmpty() && counts.first() == settled, qPrintable(listed(counts)));
    QCOMPARE(fixture.driver.engine().learned_start(), settled);
    QCOMPARE(fixture.video("a0"), first);
    QCOMPARE(fixture.video("a1"), second);
}

// A count learned when more were allowed (kept by the window across starts) starts the lesson at
// the most allowed now.
void AdaptiveConnectionsTest::a_learned_count_starts_no_higher_than_the_most() {
    Adapting fixture(2, 5);
    fixture.driver.engine().set_learned_connections(
        {{QStringLiteral("127.0.0.1:%1").arg(fixture.portal.port()), 12}});
    const QByteArray video = serve_lesson(fixture.portal, "a0", 12);

    QCOMPARE(fixture.driver.get_m3u8("a0", lesson_name("a0"), kGrade), LessonOutcome::Saved);

    QVERIFY2(fixture.counts().value(0) == 5, qPrintable(listed(fixture.counts())));
    QCOMPARE(fixture.driver.engine().most_connections(), 5);
    QVERIFY(fixture.portal.most_in_flight() <= 5);
    QCOMPARE(fixture.video("a0"), video);
}

// Tests and users that fix the count get it, whatever the server settled at before; and a fixed
// count is nothing found by trying.
void AdaptiveConnectionsTest::a_fixed_count_neither_learns_nor_follows_what_was_learned() {
    Adapting fixture(2, 2);
    const QString server = QStringLiteral("127.0.0.1:%1").arg(fixture.portal.port());
    fixture.driver.engine().set_learned_connections({{server, 5}});
    const QByteArray video = serve_lesson(fixture.portal, "a0", 24);

    QCOMPARE(fixture.driver.get_m3u8("a0", lesson_name("a0"), kGrade), LessonOutcome::Saved);

    QVERIFY2(fixture.counts().isEmpty(), qPrintable(listed(fixture.counts())));
    QCOMPARE(fixture.driver.engine().most_connections(), 2);
    QCOMPARE(fixture.learned(), 5);
    QCOMPARE(fixture.video("a0"), video);
}

void AdaptiveConnectionsTest::the_running_lesson_takes_new_connections_first_data() {
    // a0's playlist waits until a1's segments are ready to go: they then ask first for each
    // connection freed.
    QTest::addColumn<bool>("a1_prepares_first");
    QTest::newRow("a0 prepares first") << false;
    QTest::newRow("a1 prepares first") << true;
}

// Two lessons, the second fetched ahead: however many connections the first grows to, the second
// gets one for a segment only once every segment of the first has been asked for.
void AdaptiveConnectionsTest::the_running_lesson_takes_new_connections_first() {
    QFETCH(bool, a1_prepares_first);
    Adapting fixture(2, 6);
    fixture.portal.set_shaping(per_connection(128 * kKiB));
    const QByteArray first = serve_lesson(fixture.portal, "a0", 48, kPackets);
    const QByteArray second = serve_lesson(fixture.portal, "a1", 8, kPackets);
    std::unique_ptr<Watch> release;
    if (a1_prepares_first) {
        Fault held;
        held.kind = Fault::Kind::Stall;
        held.delay_ms = 600000;
        fixture.portal.set_fault("/hls/a0/index.mp4.m3u8", held);
        const auto a1_segments_ready = [&fixture] {
            for (const LessonRun* run : fixture.driver.engine().findChildren<LessonRun*>()) {
                if (run->request().content_id == "a1" && run->segments() > 0) return true;
            }
            return false;
        };
        release = std::make_unique<Watch>(a1_segments_ready,
                                          [&fixture] { fixture.portal.release_stalls(); });
    }
    std::unique_ptr<LessonBatch> batch = fixture.driver.make_batch(
        {{"a0", lesson_name("a0"), kGrade}, {"a1", lesson_name("a1"), kGrade}});
    QVERIFY(batch);
    batch->start();
    QTRY_VERIFY_WITH_TIMEOUT(!batch->is_running(), 60000);

    const int most = fixture.driver.engine().most_connections();
    QVERIFY(most > 2);
    const auto first_request = [&](const std::string& target) {
        const auto requests = fixture.portal.requests_for(target);
        return requests.empty() ? std::chrono::steady_clock::time_point::max()
                                : requests.front().arrived;
    };
    // a1 gets its first slot once every segment of a0 has had one. The requests sent at that
    // moment on new connections may reach the server after one sent on a connection kept
    // open: fewer of a0's than there are connections.
    const auto second_begun = first_request(segment_target("a1", 1));
    QStringList later;
    for (int n = 1; n <= 48; ++n) {
        if (first_request(segment_target("a0", n)) > second_begun) later.append(QString::number(n));
    }
    QVERIFY2(later.size() < most, qPrintable("a0's segments asked for after a1's first: " +
                                             later.join(QStringLiteral(", "))));
    QCOMPARE(fixture.video("a0"), first);
    QCOMPARE(fixture.video("a1"), second);
}

// Each connection carries 100 KiB/s and the link 400 KiB/s, but only half of that while more than
// four responses are being sent: from six, a seventh brings nothing, and each connection taken
// away after that brings the lesson more, down to four. A response counts as sent until the
// server has let go of it, a moment after the client has it all, so four may overlap with a
// fifth now and then, and three can do as well as four.
void AdaptiveConnectionsTest::a_server_that_slows_above_a_knee_settles_there() {
    Adapting fixture(6, 8);
    Shaping crowded = per_connection(100 * kKiB, 400 * kKiB);
    crowded.crowded_above = 4;
    fixture.portal.set_shaping(crowded);
    // Long enough for the step down that comes 5 s after the seventh fell short.
    const QByteArray video = serve_lesson(fixture.portal, "a0", 96, kPackets);

    QCOMPARE(fixture.driver.get_m3u8("a0", lesson_name("a0"), kGrade), LessonOutcome::Saved);

    const QList<int> counts = fixture.counts();
    QVERIFY2(counts.contains(4), qPrintable(listed(counts)));
    const int settled = fixture.driver.engine().connections();
    QVERIFY2(settled == 3 || settled == 4, qPrintable(listed(counts)));
    QCOMPARE(fixture.video("a0"), video);
}

QTEST_GUILESS_MAIN(AdaptiveConnectionsTest)
#include "tst_adaptive_connections.moc"
