#include <QtTest>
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

    TunedLink(int start, int most, Throughput link)
        : tuner(start, most, 0), throughput(std::move(link)) {}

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

QString listed(const QList<int>& counts) {
    QStringList texts;
    for (int count : counts) texts.append(QString::number(count));
    return QStringLiteral("counts: ") + texts.join(QStringLiteral(", "));
}

}  // namespace

class ConnectionTunerTest : public QObject {
    Q_OBJECT

private slots:
    void a_step_is_kept_for_its_share_of_the_connections_before_data();
    void a_step_is_kept_for_its_share_of_the_connections_before();
    void a_pushed_back_crowd_takes_one_connection_away();
    void growth_waits_long_after_a_push_back();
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

// Each connection adds as much as the others, so the count would climb at every window; after
// the server pushes back it stays put for 30 s, then climbs again.
void ConnectionTunerTest::growth_waits_long_after_a_push_back() {
    TunedLink link(4, 8, per_connection(100));
    link.run_until(300);
    QVERIFY2(!link.counts.isEmpty() && link.counts.last() == 5, qPrintable(listed(link.counts)));
    link.crowd_pushed_back(1, link.tuner.epoch());
    const qint64 pushed_at = link.now_ms;
    QCOMPARE(link.tuner.count(), 4);

    link.run_until(pushed_at + kPushbackHoldMs - kSampleEveryMs);
    QVERIFY2(link.counts.last() == 4, qPrintable(listed(link.counts)));
    link.run_until(pushed_at + kPushbackHoldMs + 1000);
    QVERIFY2(link.counts.last() > 4, qPrintable(listed(link.counts)));
}

QTEST_APPLESS_MAIN(ConnectionTunerTest)
#include "tst_connection_tuner.moc"
