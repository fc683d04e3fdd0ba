#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include "run/download_list.h"
#include "support/closed_port.h"
#include "support/connections.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/watch.h"
#include "support/window_fixture.h"

namespace {

// 七年级 with one day of two lessons, chosen: r0 of three segments, then r1 of two, fetched with
// the given connections at once and a short backoff. The day lists them as groups say.
struct RetryFixture : WindowFixture {
    explicit RetryFixture(int connections, const std::vector<std::vector<ListedLesson>>& groups = {
                                               {{"语文（部编版）", "春", "甲", "r0"},
                                                {"数学（人教版）", "夏", "乙", "r1"}}}) {
        fix_connections(window.settings, connections);
        window.settings.backoff = {200, 4000};
        // A held segment waits for the test, not for a time-out.
        window.settings.timeout_ms = 600000;
        QObject::connect(&releases_, &QTimer::timeout, [this] { portal.release_stalls(); });
        serve_lesson(portal, "r0", 3);
        serve_lesson(portal, "r1", 2);
        portal.serve_day_listing("d1", day_listing_json("七年级", "2020-03-02", groups));
        choose_grade(6, {{"d1", "2020-03-02"}});
        window.combox_date->setCurrentIndex(1);
        choose_day(1);
        window.show();
    }

    // 开始下载 for every lesson of the day, until the run has ended. A run whose awaited state
    // never comes is let go after a minute, so that the test fails rather than hangs.
    void run() {
        dialogs.answer(QMessageBox::Yes);
        QTimer::singleShot(60000, &releases_, [this] { let_go(); });
        press_start();
    }

    // Ends the stalls from now on: those in progress, and again and again, one that begins just
    // after a release.
    void let_go() {
        portal.release_stalls();
        releases_.start(50);
    }

    // Holds r0 at its last segment and r1, fetched ahead, at its second.
    void hold_both() {
        portal.set_fault(segment_target("r0", 3), held_mid_body());
        portal.set_fault(segment_target("r1", 2), held_mid_body());
    }
    // Both are held as hold_both() holds them, with every segment before.
    bool both_held() {
        return progress(0) == QStringLiteral("2/3段") && progress(1) == QStringLiteral("1/2段");
    }

    DownloadList& list() { return window.download_list(); }
    QString state(int row) {
        return list().index(row, DownloadList::StateColumn).data().toString();
    }
    QString progress(int row) {
        return list().index(row, DownloadList::ProgressColumn).data().toString();
    }

private:
    QTimer releases_;
};

// Every state each lesson's row has shown, by content id, a text once for as long as it stays.
struct StateLog : QObject {
    QHash<QString, QStringList> seen;

    explicit StateLog(DownloadList& list) {
        connect(&list, &QAbstractItemModel::dataChanged, this,
                [this, &list](const QModelIndex& from, const QModelIndex& to) {
                    for (int row = from.row(); row <= to.row(); ++row) {
                        const QModelIndex cell = list.index(row, DownloadList::StateColumn);
                        QStringList& texts =
                            seen[cell.data(DownloadList::ContentIdRole).toString()];
                        const QString text = cell.data().toString();
                        if (texts.isEmpty() || texts.last() != text) texts.append(text);
                    }
                });
    }
};

}  // namespace

class RetryStatesTest : public QObject {
    Q_OBJECT

private slots:
    void a_retried_segment_shows_in_its_row_until_bytes_flow_again_data();
    void a_retried_segment_shows_in_its_row_until_bytes_flow_again();
    void a_retry_of_the_lesson_fetched_ahead_shows_in_its_own_row();
    void the_lesson_fetched_ahead_reports_to_its_own_row_data();
    void the_lesson_fetched_ahead_reports_to_its_own_row();
    void a_skipped_lesson_fetched_ahead_leaves_the_run_bytes();
    void a_saved_row_taken_off_mid_run_still_counts_for_the_run();
    void the_speed_of_the_lesson_fetched_ahead_starts_from_its_own_bytes();
    void skipping_the_later_row_of_a_lesson_listed_twice_skips_that_row();
    void a_skipped_lesson_fetched_ahead_writes_no_console_line();
    void the_lesson_after_a_skipped_one_fetched_ahead_is_fetched_ahead_in_its_place();
};

void RetryStatesTest::a_retried_segment_shows_in_its_row_until_bytes_flow_again_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("retry_after");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("segment");
    QTest::addColumn<QStringList>("waits");
    QTest::addColumn<QString>("then");
    // A refusal holds the server: the third segment waits for the second, and is held once the
    // lesson downloads again.
    QTest::newRow("busy") << 503 << QString() << 2 << 2
                          << QStringList{"重试中（第1次，服务器忙）", "重试中（第2次，服务器忙）"}
                          << "下载中";
    QTest::newRow("Retry-After") << 503 << QStringLiteral("2") << 1 << 2
                                 << QStringList{"等待服务器（还需2秒）", "等待服务器（还需1秒）"}
                                 << "下载中";
    // Any other passing status holds the segment alone: the last one, so that nothing else
    // arrives meanwhile.
    QTest::newRow("server error") << 500 << QString() << 2 << 3
                                  << QStringList{"重试中（第1次，服务器出错）",
                                                 "重试中（第2次，服务器出错）"}
                                  << "生成视频";
}

void RetryStatesTest::a_retried_segment_shows_in_its_row_until_bytes_flow_again() {
    QFETCH(int, status);
    QFETCH(QString, retry_after);
    QFETCH(int, times);
    QFETCH(int, segment);
    QFETCH(QStringList, waits);
    QFETCH(QString, then);
    RetryFixture fixture(1);
    fixture.portal.set_fault(
        segment_target("r0", segment),
        portal_sim::Fault::answering(status, retry_after.toStdString(), times));
    if (segment < 3) fixture.portal.set_fault(segment_target("r0", 3), held_mid_body());
    StateLog log(fixture.list());
    // Let go once the row says 下载中 again with the third segment asked for.
    Watch release(
        [&] {
            const QStringList& seen = log.seen.value(QStringLiteral("r0"));
            return seen.contains(waits.last()) && seen.last() == QStringLiteral("下载中") &&
                   !fixture.portal.requests_for(segment_target("r0", 3)).empty();
        },
        [&] { fixture.let_go(); });
    fixture.run();

    const QStringList seen = log.seen.value(QStringLiteral("r0"));
    const int first = seen.indexOf(waits.first());
    QVERIFY2(first > 0 && seen.at(first - 1) == QStringLiteral("下载中"),
             qPrintable(seen.join('|')));
    // The waits in order, none of them taken for a download going on; then the lesson goes on
    // and is saved.
    QVERIFY2(seen.mid(first, waits.size()) == waits, qPrintable(seen.join('|')));
    // The try after a wait the server asked for may show before its bytes come.
    QStringList rest = seen.mid(first + waits.size());
    if (rest.value(0) == QStringLiteral("重试中（第1次，服务器忙）") && retry_after.size() > 0) {
        rest.removeFirst();
    }
    QVERIFY2(rest.value(0) == then, qPrintable(seen.join('|')));
    QCOMPARE(seen.last(), QStringLiteral("已保存"));
    QCOMPARE(fixture.state(1), QStringLiteral("已保存"));
}

void RetryStatesTest::a_retry_of_the_lesson_fetched_ahead_shows_in_its_own_row() {
    RetryFixture fixture(2);
    // r0 stays in front, its last segment held; r1, fetched ahead, is refused once.
    fixture.portal.set_fault(segment_target("r0", 3), held_mid_body());
    fixture.portal.set_fault(segment_target("r1", 1), portal_sim::Fault::answering(503, {}, 1));
    StateLog log(fixture.list());
    QStringList meanwhile;
    Watch release(
        [&] {
            return log.seen.value(QStringLiteral("r1"))
                .contains(QStringLiteral("重试中（第1次，服务器忙）"));
        },
        [&] {
            meanwhile = QStringList{fixture.state(0), fixture.state(1)};
            fixture.let_go();
        });
    fixture.run();

    QCOMPARE(meanwhile, (QStringList{"下载中", "重试中（第1次，服务器忙）"}));
    QVERIFY2(log.seen.value(QStringLiteral("r0")).filter(QStringLiteral("重试")).isEmpty(),
             qPrintable(log.seen.value(QStringLiteral("r0")).join('|')));
    QCOMPARE(fixture.state(0), QStringLiteral("已保存"));
    QCOMPARE(fixture.state(1), QStringLiteral("已保存"));
}

void RetryStatesTest::the_lesson_fetched_ahead_reports_to_its_own_row_data() {
    QTest::addColumn<bool>("away");  // r1's segment on a server out of reach, else held
    QTest::addColumn<QString>("ahead_state");
    QTest::addColumn<QString>("ahead_progress");
    // The run's share done, the bar's tooltip: r0's two segments of three, and r1's own.
    QTest::addColumn<QString>("share");
    QTest::newRow("its progress") << false << QStringLiteral("等待") << QStringLiteral("1/2段")
                                  << QStringLiteral("已完成58%");
    QTest::newRow("its outage") << true << QStringLiteral("网络中断") << QStringLiteral("0/1段")
                                << QStringLiteral("已完成33%");
}

// r0 stays in front, its last segment held, while r1 is fetched ahead: r1's share, or its wait
// for a server out of reach, shows in r1's row while it waits its turn, and neither r0's row nor
// the status bar, which shows the lesson in front, takes it for r0's; the run's share counts it.
void RetryStatesTest::the_lesson_fetched_ahead_reports_to_its_own_row() {
    QFETCH(bool, away);
    QFETCH(QString, ahead_state);
    QFETCH(QString, ahead_progress);
    QFETCH(QString, share);
    RetryFixture fixture(2);
    fixture.portal.set_fault(segment_target("r0", 3), held_mid_body());
    const ClosedPort closed;
    if (away) {
        serve_unreachable_segment(fixture.portal, "r1", closed.port());
    } else {
        fixture.portal.set_fault(segment_target("r1", 2), held_mid_body());
    }
    QWidget* network = fixture.window.statusbar->findChild<QWidget*>(QStringLiteral("lb_network"));
    QWidget* run_bar = fixture.window.statusbar->findChild<QWidget*>(QStringLiteral("bar_run"));
    QVERIFY(network && run_bar);
    QStringList meanwhile;
    bool network_shown = true;
    QElapsedTimer clock;
    clock.start();
    // Looked at once r1's row shows it, or after half a minute, should it never.
    Watch look(
        [&] {
            return (fixture.state(1) == ahead_state && fixture.progress(1) == ahead_progress) ||
                   clock.hasExpired(30000);
        },
        [&] {
            meanwhile = QStringList{fixture.state(0), fixture.progress(0), fixture.state(1),
                                    fixture.progress(1), run_bar->toolTip()};
            network_shown = network->isVisible();
            if (away) {
                fixture.window.stop_run();
            } else {
                fixture.let_go();
            }
        });
    fixture.run();

    QCOMPARE(meanwhile, (QStringList{"下载中", "2/3段", ahead_state, ahead_progress, share}));
    QVERIFY(!network_shown);
    if (away) return;
    QCOMPARE(fixture.state(0), QStringLiteral("已保存"));
    QCOMPARE(fixture.state(1), QStringLiteral("已保存"));
}

// r0 stays in front, its last segment held, while r1 is fetched ahead and held at its second
// segment. Skipped then, r1 is neither saved nor running: what the run has received is r0's alone.
void RetryStatesTest::a_skipped_lesson_fetched_ahead_leaves_the_run_bytes() {
    RetryFixture fixture(2);
    fixture.hold_both();
    QHash<QString, qint64> received;
    QObject::connect(&fixture.window.engine(), &DownloadEngine::progress,
                     [&](const QString& content_id, const QString&, int, int, qint64 bytes) {
                         received.insert(content_id, bytes);
                     });
    qint64 run_bytes = -1;
    qint64 r0_bytes = 0;
    qint64 r1_bytes = 0;
    Watch look([&] { return fixture.both_held(); },
               [&] {
                   QVERIFY(fixture.list().skip(1));
                   run_bytes = fixture.list().run_bytes();
                   r0_bytes = received.value(QStringLiteral("r0"));
                   r1_bytes = received.value(QStringLiteral("r1"));
                   fixture.let_go();
               });
    fixture.run();

    QCOMPARE(fixture.state(1), QStringLiteral("已跳过"));
    QVERIFY(r0_bytes > 0 && r1_bytes > 0);
    QCOMPARE(run_bytes, r0_bytes);
    QCOMPARE(fixture.state(0), QStringLiteral("已保存"));
}

// r1, fetched ahead while r0's last segment is held, has its first segment when it comes to the
// front, and its second never answers: nothing more arrives for it, and the status bar's speed
// says so rather than counting what it fetched ahead as arriving at once.
void RetryStatesTest::the_speed_of_the_lesson_fetched_ahead_starts_from_its_own_bytes() {
    RetryFixture fixture(2);
    fixture.portal.set_fault(segment_target("r0", 3), held_mid_body());
    const ClosedPort closed;
    // r1's first segment as served, its second on a server out of reach.
    const std::string first = segment_target("r1", 1);
    fixture.portal.serve("/hls/r1/index.mp4.m3u8",
                         "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n" +
                             first.substr(std::string("/hls/r1/").size()) +
                             "\n#EXTINF:10.0,\nhttp://127.0.0.1:" + std::to_string(closed.port()) +
                             "/s2.ts\n#EXT-X-ENDLIST\n",
                         "application/vnd.apple.mpegurl");
    QLabel* rate = fixture.window.statusbar->findChild<QLabel*>(QStringLiteral("lb_rate"));
    QVERIFY(rate);
    bool r1_in_front = false;
    QString speed_in_front;
    QObject::connect(&fixture.window.engine(), &DownloadEngine::lesson_started,
                     [&](const QString& content_id) { r1_in_front = content_id == "r1"; });
    // The status bar takes the progress before this test does: it was connected first.
    QObject::connect(&fixture.window.engine(), &DownloadEngine::progress,
                     [&](const QString& content_id, const QString&, int, int, qint64 bytes) {
                         if (!r1_in_front || content_id != "r1" || !speed_in_front.isEmpty())
                             return;
                         QVERIFY(bytes > 0);
                         speed_in_front = rate->text().section(QLatin1Char(' '), 0, 1);
                         fixture.window.stop_run();
                     });
    Watch release(
        [&] {
            return fixture.state(1) == QStringLiteral("网络中断") &&
                   fixture.progress(1) == QStringLiteral("1/2段");
        },
        [&] { fixture.let_go(); });
    fixture.run();

    QCOMPARE(speed_in_front, QStringLiteral("0.0 KB/s"));
}

// The day lists r0 in two groups: two rows of one lesson. While the first runs, its last segment
// held, 跳过此课 on the second row skips that row, and the first goes on to be saved.
void RetryStatesTest::skipping_the_later_row_of_a_lesson_listed_twice_skips_that_row() {
    RetryFixture fixture(
        2, {{{"语文（部编版）", "春", "甲", "r0"}}, {{"语文（部编版）", "春", "甲", "r0"}}});
    fixture.portal.set_fault(segment_target("r0", 3), held_mid_body());
    QStringList meanwhile;
    Watch look(
        [&] {
            return fixture.list().rowCount() == 2 && fixture.progress(0) == QStringLiteral("2/3段");
        },
        [&] {
            QVERIFY(fixture.list().skip(1));
            meanwhile = QStringList{fixture.state(0), fixture.state(1)};
            fixture.let_go();
        });
    fixture.run();

    QCOMPARE(fixture.list().lesson(1).lesson_name, fixture.list().lesson(0).lesson_name);
    QCOMPARE(meanwhile, (QStringList{"下载中", "已跳过"}));
    QCOMPARE(fixture.state(0), QStringLiteral("已保存"));
    QCOMPARE(fixture.state(1), QStringLiteral("已跳过"));
}

// r1, fetched ahead while r0's last segment is held, is skipped before it begins: the console
// reads as if the lessons ran one at a time, so none of r1's lines is written.
void RetryStatesTest::a_skipped_lesson_fetched_ahead_writes_no_console_line() {
    RetryFixture fixture(2);
    fixture.hold_both();
    Watch look([&] { return fixture.both_held(); },
               [&] {
                   QVERIFY(fixture.list().skip(1));
                   fixture.let_go();
               });
    StdoutCapture out;
    fixture.run();

    QCOMPARE(fixture.state(1), QStringLiteral("已跳过"));
    const QString r1 = fixture.list().lesson(1).lesson_name;
    QVERIFY2(!out.text().contains(r1), qPrintable(out.text()));
}

// r0 stays in front, its last segment held, while r1 is fetched ahead, held at its second
// segment; r2 follows. Skipping r1 lets r2 be fetched ahead in its place while r0 is still held.
void RetryStatesTest::the_lesson_after_a_skipped_one_fetched_ahead_is_fetched_ahead_in_its_place() {
    RetryFixture fixture(2, {{{"语文（部编版）", "春", "甲", "r0"},
                              {"数学（人教版）", "夏", "乙", "r1"},
                              {"英语（外研版）", "秋", "丙", "r2"}}});
    serve_lesson(fixture.portal, "r2", 2);
    fixture.hold_both();
    bool skipped = false;
    QStringList played_while_held;
    QElapsedTimer clock;
    Watch skip([&] { return fixture.both_held(); },
               [&] {
                   skipped = fixture.list().skip(1);
                   clock.start();
               });
    // Looked at once r2 is asked for, or ten seconds after the skip, should it never be.
    Watch look(
        [&] {
            return skipped && (played(fixture.portal).contains(QStringLiteral("r2")) ||
                               clock.hasExpired(10000));
        },
        [&] {
            played_while_held = played(fixture.portal);
            fixture.let_go();
        });
    fixture.run();

    QVERIFY(skipped);
    QCOMPARE(played_while_held, (QStringList{"r0", "r1", "r2"}));
    QCOMPARE(fixture.state(0), QStringLiteral("已保存"));
    QCOMPARE(fixture.state(1), QStringLiteral("已跳过"));
    QCOMPARE(fixture.state(2), QStringLiteral("已保存"));
}

// r0 is saved while r1 is held at its second segment; 清除已完成 then takes r0's row off the
// list. The run's share, what it has received and its size stay as they were.
void RetryStatesTest::a_saved_row_taken_off_mid_run_still_counts_for_the_run() {
    RetryFixture fixture(1);
    fixture.portal.set_fault(segment_target("r1", 2), held_mid_body());
    QList<double> shares;
    QList<qint64> bytes;
    QList<qint64> sizes;
    const auto look = [&] {
        shares.append(fixture.list().run_done());
        bytes.append(fixture.list().run_bytes());
        sizes.append(fixture.list().run_size_estimate().value_or(-1));
    };
    Watch remove(
        [&] {
            return fixture.state(0) == QStringLiteral("已保存") &&
                   fixture.progress(1) == QStringLiteral("1/2段");
        },
        [&] {
            look();
            QCOMPARE(fixture.list().remove_all_finished(), 1);
            look();
            fixture.let_go();
        });
    fixture.run();

    QCOMPARE(shares.size(), 2);
    QVERIFY2(shares.at(0) > 0.5, qPrintable(QString::number(shares.at(0))));
    QCOMPARE(shares.at(1), shares.at(0));
    QCOMPARE(bytes.at(1), bytes.at(0));
    QCOMPARE(sizes.at(1), sizes.at(0));
}

QTEST_MAIN(RetryStatesTest)
#include "tst_retry_states.moc"
