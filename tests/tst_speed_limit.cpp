#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "fetch/connection_tuner.h"
#include "portal_sim/portal_sim.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/watch.h"
#include "support/window_fixture.h"

// A run's speed limit holds for all its transfers together, however many there are, and a
// limit set mid-run holds at once, for the transfers running too. Only the least time the bytes
// must take is asserted: no machine is fast enough to beat a limit that holds.

namespace {

using portal_sim::PortalSim;

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kPacket = 188;
// Long enough for any run of the tests to reach its held segment.
constexpr int kLongestStartMs = 60000;

// Runs the lesson as a run of its own and waits for its end; while it runs, during() may act on
// the batch.
bool run_lesson(LessonDriver& driver, const QString& id,
                const std::function<void(LessonBatch&)>& during = {}) {
    std::unique_ptr<LessonBatch> batch = driver.make_batch({{id, "lesson-" + id, "grade"}});
    if (!batch) return false;
    if (during) during(*batch);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(batch.get(), &LessonBatch::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    StdoutCapture capture;
    batch->start();
    if (!finished) loop.exec();
    return true;
}

}  // namespace

class SpeedLimitTest : public QObject {
    Q_OBJECT

private slots:
    void all_transfers_together_stay_within_the_limit_data();
    void all_transfers_together_stay_within_the_limit();
    void a_limit_set_mid_run_holds_at_once();
    void no_connection_is_added_while_the_limit_binds_data();
    void no_connection_is_added_while_the_limit_binds();
    void the_status_bar_shows_the_limit_beside_the_speed();
};

void SpeedLimitTest::all_transfers_together_stay_within_the_limit_data() {
    QTest::addColumn<int>("connections");
    QTest::newRow("6 connections") << 6;
    QTest::newRow("16 connections") << 16;
}

void SpeedLimitTest::all_transfers_together_stay_within_the_limit() {
    QFETCH(int, connections);
    constexpr int kSegments = 16;
    constexpr int kPackets = 1400;
    constexpr qint64 kLimit = 2 * kMiB;
    PortalSim portal;
    const QByteArray video = serve_lesson(portal, "s1", kSegments, kPackets);
    QTemporaryDir folder;
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    fix_connections(driver.settings, connections);
    driver.settings.speed_limit = kLimit;
    driver.download_path = folder.path();

    QElapsedTimer clock;
    clock.start();
    QVERIFY(run_lesson(driver, "s1"));
    const qint64 elapsed_ms = clock.elapsed();

    QCOMPARE(read_file(folder.filePath("grade/lesson-s1.mp4")), video);
    const qint64 bytes = qint64(kSegments) * kPackets * kPacket;
    const qint64 least_ms = bytes * 1000 / kLimit * 9 / 10;
    QVERIFY2(elapsed_ms >= least_ms,
             qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(bytes).arg(elapsed_ms)));
}

void SpeedLimitTest::a_limit_set_mid_run_holds_at_once() {
    constexpr int kSegments = 16;
    constexpr int kPackets = 700;
    constexpr qint64 kLimit = kMiB;
    PortalSim portal;
    const QByteArray video = serve_lesson(portal, "s2", kSegments, kPackets);
    // One segment at a time: when the second has sent half its body and waits, one and a half
    // segments have arrived, and nothing else is on its way.
    portal_sim::Fault held = held_mid_body();
    portal.set_fault(segment_target("s2", 2), held);
    QTemporaryDir folder;
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.settings.timeout_ms = 600000;
    fix_connections(driver.settings, 1);
    driver.download_path = folder.path();

    QElapsedTimer since_change;
    std::unique_ptr<Watch> changer;
    QVERIFY(run_lesson(driver, "s2", [&](LessonBatch& batch) {
        changer = std::make_unique<Watch>([&] { return portal.stalls_in_progress() == 1; },
                                          [&] {
                                              batch.set_speed_limit(kLimit);
                                              since_change.start();
                                              portal.release_stalls();
                                          });
    }));
    const qint64 elapsed_ms = since_change.elapsed();

    QVERIFY(since_change.isValid());
    QCOMPARE(read_file(folder.filePath("grade/lesson-s2.mp4")), video);
    const qint64 left = (qint64(kSegments) * kPackets - kPackets * 3 / 2) * kPacket;
    const qint64 least_ms = left * 1000 / kLimit * 9 / 10;
    QVERIFY2(elapsed_ms >= least_ms,
             qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(left).arg(elapsed_ms)));
}

void SpeedLimitTest::no_connection_is_added_while_the_limit_binds_data() {
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("grows");
    // Fetches that bring 1000 bytes a second.
    QTest::newRow("no limit") << qint64(0) << true;
    QTest::newRow("reached") << qint64(1000) << false;
    QTest::newRow("nearly reached") << qint64(1100) << false;
    QTest::newRow("far") << qint64(4000) << true;
}

void SpeedLimitTest::no_connection_is_added_while_the_limit_binds() {
    QFETCH(qint64, limit);
    QFETCH(bool, grows);
    ConnectionTuner tuner(2, 6, 0);
    tuner.set_speed_limit(limit);

    tuner.sample(0, 0, true, true);
    tuner.sample(ConnectionTuner::kWindowMs, ConnectionTuner::kWindowMs, true, true);

    QCOMPARE(tuner.count() > 2, grows);
}

void SpeedLimitTest::the_status_bar_shows_the_limit_beside_the_speed() {
    WindowFixture fixture;
    fix_connections(fixture.window.settings, 1);
    serve_lesson(fixture.portal, "a1", 3);
    fixture.portal.serve_day_listing(
        "d1", day_listing_json("七年级", "2020-03-02", {{{"语文（部编版）", "春", "甲", "a1"}}}));
    fixture.choose_grade(6, {{"d1", "2020-03-02"}});
    fixture.window.combox_date->setCurrentIndex(1);
    fixture.choose_day(1);
    portal_sim::Fault held = held_mid_body();
    fixture.portal.set_fault(segment_target("a1", 2), held);
    fixture.window.settings.timeout_ms = 600000;
    fixture.window.set_speed_limit(2 * kMiB);
    const auto* rate = fixture.window.statusbar->findChild<QLabel*>(QStringLiteral("lb_rate"));
    QVERIFY(rate);

    StdoutCapture capture;
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.window.btn_down->click();
    // The bar is read while the run is held, with no bytes arriving to refresh it; and the hold
    // is let go only once it holds, as a release ends only the stalls begun before it.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.portal.stalls_in_progress() == 1, kLongestStartMs);
    QTRY_VERIFY2(rate->text().contains(QStringLiteral("（限速 2.0 MB/s）")),
                 qPrintable(rate->text()));
    // Changed mid-run: the run takes it, and the bar says so.
    fixture.window.set_speed_limit(kMiB);
    QTRY_VERIFY2(rate->text().contains(QStringLiteral("（限速 1.0 MB/s）")),
                 qPrintable(rate->text()));
    fixture.portal.release_stalls();
    wait_for_run(fixture.window);

    QVERIFY(QFileInfo::exists(fixture.path("七年级")));
}

QTEST_MAIN(SpeedLimitTest)
#include "tst_speed_limit.moc"
