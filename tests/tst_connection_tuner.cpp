#include <QtTest>
#include <algorithm>
#include <functional>

#include "fetch/connection_tuner.h"

// The connection count's steps, driven by a clock the test keeps: a link whose throughput is a
// function of the count, sampled as fetches end every few milliseconds.

namespace {

constexpr qint64 kSampleEveryMs = 10;
// How long the count stays put after the server pushed back, and after a step taken back.
constexpr qint64 kPushbackHoldMs = 30000;
constexpr qint64 kShortHoldMs = 5000;

// Bytes per millisecond that a link gives a number of connections.
using Throughput = std::function<double(int connections)>;

struct TunedLink {
    ConnectionTuner tuner;
    Throughput throughput;
    qint64 now_ms = 0;
    double bytes = 0;
    QList<int> counts;  // every count the tuner stepped to, in order

    TunedLink(int start, int most, Throughput link,
              ConnectionTuner::Growth growth = ConnectionTuner::Growth::Doubling)
        : tuner(start, most, 0, growth), throughput(std::move(link)) {}

    // Fetches keep every connection busy until the clock reads until_ms.
    void run_until(qint64 until_ms) {
        while (now_ms < until_ms) {
            now_ms += kSampleEveryMs;
            bytes += throughput(tuner.count()) * kSampleEveryMs;
            if (tuner.sample(now_ms, qint64(bytes), true, true)) counts.append(tuner.count());
        }
    }
    // Fetches that went out together in the epoch all meet the server pushing back.
    void crowd_pushed_back(int fetches, int epoch) {
        for (int i = 0; i < fetches; ++i) {
            if (tuner.pushed_back(now_ms, epoch)) counts.append(tuner.count());
        }
    }
};

// Every connection carries as much as the others.
Throughput per_connection(double bytes_per_ms) {
    return [bytes_per_ms](int connections) { return bytes_per_ms * connections; };
}

// Every connection carries 100 bytes/ms up to full_at; past it, each added one carries `beyond`.
Throughput knee(int full_at, double beyond = 0) {
    return [full_at, beyond](int connections) {
        return 100.0 * std::min(connections, full_at) + beyond * std::max(0, connections - full_at);
    };
}

QString listed(const QList<int>& counts) {
    QStringList texts;
    for (int count : counts) texts.append(QString::number(count));
    return QStringLiteral("counts: ") + texts.join(QStringLiteral(", "));
}

}  // namespace

Q_DECLARE_METATYPE(Throughput)

class ConnectionTunerTest : public QObject {
    Q_OBJECT

private slots:
    void a_step_is_kept_for_its_share_of_the_connections_before_data();
    void a_step_is_kept_for_its_share_of_the_connections_before();
    void growth_doubles_while_every_added_connection_brings_its_share_data();
    void growth_doubles_while_every_added_connection_brings_its_share();
    void a_learned_start_grows_one_at_a_time();
    void a_pushed_back_crowd_takes_one_connection_away();
    void growth_waits_long_after_a_push_back();
    void the_settled_count_is_the_last_one_found();
};

void ConnectionTunerTest::a_step_is_kept_for_its_share_of_the_connections_before_data() {
    QTest::addColumn<double>("share");  // of an average connection at two, the third brings
    QTest::addColumn<QList<int>>("counts");
    QTest::newRow("35 %: kept") << 0.35 << QList<int>{3};
    QTest::newRow("30 %: kept") << 0.301 << QList<int>{3};
    // 25 % of an average connection of the two before is more than 30 % of one of the three
    // after: the share is measured against the connections the step started from.
    QTest::newRow("25 %: taken back") << 0.25 << QList<int>{3, 2};
    QTest::newRow("nothing: taken back") << 0.0 << QList<int>{3, 2};
}

// Two connections carry 200 bytes/ms; a third may go up to three, and is kept only when it
// brings 30 % of what each of the two brought.
void ConnectionTunerTest::a_step_is_kept_for_its_share_of_the_connections_before() {
    QFETCH(double, share);
    QFETCH(QList<int>, counts);
    TunedLink link(2, 3, [share](int connections) {
        return connections <= 2 ? 100.0 * connections : 200.0 + 100.0 * share;
    });
    // Less than the hold after a step taken back, after which it is tried again.
    link.run_until(kShortHoldMs - 500);
    QVERIFY2(link.counts == counts, qPrintable(listed(link.counts)));
}

void ConnectionTunerTest::growth_doubles_while_every_added_connection_brings_its_share_data() {
    QTest::addColumn<Throughput>("link");
    QTest::addColumn<int>("most");
    QTest::addColumn<QList<int>>("counts");
    QTest::newRow("every one adds: doubling to the most")
        << per_connection(100) << 16 << QList<int>{4, 8, 16};
    QTest::newRow("the most reached in a smaller step")
        << per_connection(100) << 6 << QList<int>{4, 6};
    // 8 to 16 brings two connections' worth: back to 10, where an 11th brings nothing.
    QTest::newRow("full at 10") << knee(10) << 16 << QList<int>{4, 8, 16, 10, 11, 10};
    QTest::newRow("full at 5") << knee(5) << 16 << QList<int>{4, 8, 5, 6, 5};
    // 2 to 4 brings one connection's worth: 3; from there each one kept brings half.
    QTest::newRow("each one past 2 brings half") << knee(2, 50) << 6 << QList<int>{4, 3, 4, 5, 6};
}

// From two connections, the count doubles while each added one brings nearly a whole one;
// after the first doubling that falls short, it steps one at a time.
void ConnectionTunerTest::growth_doubles_while_every_added_connection_brings_its_share() {
    QFETCH(Throughput, link);
    QFETCH(int, most);
    QFETCH(QList<int>, counts);
    TunedLink tuned(2, most, link);
    tuned.run_until(kShortHoldMs - 500);
    QVERIFY2(tuned.counts == counts, qPrintable(listed(tuned.counts)));
}

// A count learned for the server was found by trying: the lesson starts there, and every step
// from it is of one connection.
void ConnectionTunerTest::a_learned_start_grows_one_at_a_time() {
    TunedLink link(6, 16, per_connection(100), ConnectionTuner::Growth::OneByOne);
    link.run_until(1000);
    QVERIFY2(link.counts.mid(0, 3) == (QList<int>{7, 8, 9}), qPrintable(listed(link.counts)));
}

// Six fetches out at once are answered 429 together: one connection fewer, not six. A fetch that
// went out after that step meets the next push-back, which takes another one.
void ConnectionTunerTest::a_pushed_back_crowd_takes_one_connection_away() {
    TunedLink link(6, 8, per_connection(100));
    const int crowd = link.tuner.epoch();
    link.crowd_pushed_back(6, crowd);
    QVERIFY2(link.counts == QList<int>{5}, qPrintable(listed(link.counts)));
    // Answers of the same crowd that come later take nothing more.
    link.now_ms += 300;
    link.crowd_pushed_back(2, crowd);
    QVERIFY2(link.counts == QList<int>{5}, qPrintable(listed(link.counts)));

    link.crowd_pushed_back(5, link.tuner.epoch());
    QVERIFY2(link.counts == (QList<int>{5, 4}), qPrintable(listed(link.counts)));
}

// Each connection adds as much as the others, so the count would double at every window; after
// the server pushes back it stays put for 30 s, then climbs again, one connection at a time.
void ConnectionTunerTest::growth_waits_long_after_a_push_back() {
    TunedLink link(2, 16, per_connection(100));
    link.run_until(300);
    QVERIFY2(link.counts == QList<int>{4}, qPrintable(listed(link.counts)));
    link.crowd_pushed_back(1, link.tuner.epoch());
    const qint64 pushed_at = link.now_ms;
    QCOMPARE(link.tuner.count(), 3);

    link.run_until(pushed_at + kPushbackHoldMs - kSampleEveryMs);
    QVERIFY2(link.counts == (QList<int>{4, 3}), qPrintable(listed(link.counts)));
    link.run_until(pushed_at + kPushbackHoldMs + 1000);
    QVERIFY2(link.counts.mid(0, 4) == (QList<int>{4, 3, 4, 5}), qPrintable(listed(link.counts)));
}

// What a server's next lesson starts at: nothing before a step was judged; a step kept; the
// count a step went back to, not the one on trial; the count a push-back left.
void ConnectionTunerTest::the_settled_count_is_the_last_one_found() {
    TunedLink link(2, 16, knee(5));
    QCOMPARE(link.tuner.settled(), 0);
    link.run_until(300);
    QCOMPARE(link.tuner.count(), 4);
    QCOMPARE(link.tuner.settled(), 0);
    link.run_until(kShortHoldMs - 500);
    QVERIFY2(link.counts == (QList<int>{4, 8, 5, 6, 5}), qPrintable(listed(link.counts)));
    QCOMPARE(link.tuner.settled(), 5);
    link.crowd_pushed_back(1, link.tuner.epoch());
    QCOMPARE(link.tuner.settled(), 4);
}

QTEST_APPLESS_MAIN(ConnectionTunerTest)
#include "tst_connection_tuner.moc"
