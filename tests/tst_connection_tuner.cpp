#include <QtTest>
#include <algorithm>
#include <functional>

#include "fetch/connection_tuner.h"

namespace {

// Bytes a millisecond that a server gives at a count, and the share of its answers it resets.
using RateAt = std::function<double(int count)>;
using ResetsAt = std::function<double(int count)>;

constexpr qint64 kStepMs = 10;
constexpr qint64 kSampleMs = 50;  // the pool's sampling
constexpr double kFetchBytes = 32 * 1024;

double capped_per_connection(int count) { return 100.0 * count; }

// A server modelled on the clock that the test turns: fetches of kFetchBytes arrive at the
// server's rate for the count, and every so many of them (as the share says) are reset. The
// tuner hears what the pool would tell it.
struct ModelServer {
    RateAt rate = capped_per_connection;
    ResetsAt resets = [](int) { return 0.0; };
    ConnectionTuner tuner;
    qint64 now_ms = 0;
    double bytes = 0;
    double fetched = 0;  // of the fetch under way
    double reset_due = 0;
    // Time spent at each count, for where the count settles.
    std::vector<qint64> time_at;
    int lowest;

    ModelServer(int start, int most) : tuner(start, most, 0), time_at(most + 1, 0), lowest(start) {}

    // Runs the model for ms milliseconds.
    void run_for(qint64 ms) {
        const qint64 end = now_ms + ms;
        while (now_ms < end) {
            now_ms += kStepMs;
            const int count = tuner.count();
            time_at[count] += kStepMs;
            const double got = rate(count) * kStepMs;
            bytes += got;
            fetched += got;
            while (fetched >= kFetchBytes) {
                fetched -= kFetchBytes;
                reset_due += resets(tuner.count());
                const bool reset = reset_due >= 1;
                if (reset) reset_due -= 1;
                tuner.sample(now_ms, static_cast<qint64>(bytes), true, true);
                tuner.answered(now_ms, tuner.epoch(),
                               reset ? FetchTrouble::Reset : FetchTrouble::None);
            }
            if (now_ms % kSampleMs == 0) {
                tuner.sample(now_ms, static_cast<qint64>(bytes), true, false);
            }
            lowest = std::min(lowest, tuner.count());
        }
    }
    // The share of the time since `since` at the count (time_at is cleared by the caller).
    double share_of_time_at(int count) const {
        qint64 all = 0;
        for (qint64 t : time_at) all += t;
        return all > 0 ? static_cast<double>(time_at[count]) / static_cast<double>(all) : 0;
    }
    void forget_time() { std::fill(time_at.begin(), time_at.end(), 0); }
};

QString times(const ModelServer& model) {
    QStringList parts;
    for (int count = 1; count < static_cast<int>(model.time_at.size()); ++count) {
        parts.append(QStringLiteral("%1: %2 ms").arg(count).arg(model.time_at[count]));
    }
    return QStringLiteral("time at each count: ") + parts.join(QStringLiteral(", "));
}

}  // namespace

class ConnectionTunerTest : public QObject {
    Q_OBJECT

private slots:
    void resets_at_every_count_take_nothing_away_data();
    void resets_at_every_count_take_nothing_away();
    void resets_that_rise_with_the_count_hold_it_below_them();
    void a_server_that_slows_above_a_knee_settles_there_data();
    void a_server_that_slows_above_a_knee_settles_there();
    void a_refusal_with_nothing_to_compare_pushes_back_once();
};

void ConnectionTunerTest::resets_at_every_count_take_nothing_away_data() {
    QTest::addColumn<double>("share");

    QTest::newRow("3 %") << 0.03;
    QTest::newRow("10 %") << 0.10;
}

// A server that resets a few answers whatever the count: the count still grows with what each
// connection brings, and a reset never takes one away for long.
void ConnectionTunerTest::resets_at_every_count_take_nothing_away() {
    QFETCH(double, share);
    ModelServer model(6, 8);
    model.resets = [share](int) { return share; };

    model.run_for(20000);

    QCOMPARE(model.tuner.count(), 8);
    model.forget_time();
    model.run_for(60000);
    QVERIFY2(model.share_of_time_at(8) > 0.9, qPrintable(times(model)));
}

// No resets up to four connections, one answer in five above: the count stays at four, trying
// five now and then; once the resets stop, it grows again.
void ConnectionTunerTest::resets_that_rise_with_the_count_hold_it_below_them() {
    ModelServer model(2, 8);
    bool resetting = true;
    model.resets = [&resetting](int count) { return resetting && count > 4 ? 0.2 : 0.0; };

    model.run_for(20000);
    model.forget_time();
    model.run_for(60000);
    QVERIFY2(model.share_of_time_at(4) > 0.8, qPrintable(times(model)));

    resetting = false;
    model.run_for(60000);
    QCOMPARE(model.tuner.count(), 8);
}

void ConnectionTunerTest::a_server_that_slows_above_a_knee_settles_there_data() {
    QTest::addColumn<int>("start");

    QTest::newRow("from above the knee") << 6;
    QTest::newRow("from below the knee") << 2;
}

// 100 bytes a millisecond for each connection up to four; above four, the server gives half of
// what four get. The count settles at four, and the throughput is close to that of a fixed four.
void ConnectionTunerTest::a_server_that_slows_above_a_knee_settles_there() {
    QFETCH(int, start);
    ModelServer model(start, 8);
    model.rate = [](int count) { return count <= 4 ? 100.0 * count : 200.0; };

    model.run_for(60000);

    const double best = 400.0 * 60000;
    QVERIFY2(
        model.bytes * 1.3 >= best,
        qPrintable(QStringLiteral("%1 of %2 bytes; ").arg(model.bytes).arg(best) + times(model)));
    model.forget_time();
    model.run_for(60000);
    QVERIFY2(model.share_of_time_at(4) > 0.8, qPrintable(times(model)));
}

// A refusal where no other count has been measured says the server takes no more: one
// connection fewer for the crowd that met it, however many of it were refused, and no more
// while the count is held after that.
void ConnectionTunerTest::a_refusal_with_nothing_to_compare_pushes_back_once() {
    ConnectionTuner tuner(6, 8, 0);
    const int epoch = tuner.epoch();
    QVERIFY(tuner.answered(10, epoch, FetchTrouble::Refused));
    QCOMPARE(tuner.count(), 5);
    for (int i = 0; i < 5; ++i) QVERIFY(!tuner.answered(20, epoch, FetchTrouble::Refused));
    // A later refusal, held after the push-back, with nothing measured to compare with.
    QVERIFY(!tuner.answered(1000, tuner.epoch(), FetchTrouble::Refused));
    QCOMPARE(tuner.count(), 5);
}

QTEST_GUILESS_MAIN(ConnectionTunerTest)
#include "tst_connection_tuner.moc"
