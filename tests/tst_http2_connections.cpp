#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include "net/fetcher.h"
#include "portal_sim/portal_sim.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/nginx_front.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/test_certificates.h"
#include "support/watch.h"

// CDNs speak HTTP/2 and cap each TCP connection: segments sent as streams of one connection get
// one connection's speed. nginx, a real HTTP/2 server, in front of the simulator tells which
// connection carried each request.

using portal_sim::Fault;
using portal_sim::PortalSim;

namespace {

std::string playlist_target(const std::string& id) { return "/hls/" + id + "/index.mp4.m3u8"; }

// Held until release_stalls().
Fault held() {
    Fault fault;
    fault.kind = Fault::Kind::Stall;
    fault.delay_ms = 600000;
    fault.times = 1;
    return fault;
}

// nginx's log of the requests for targets. nginx logs a request once its stream has closed,
// which may be just after the client has its last byte.
QList<NginxFront::LoggedRequest> logged_for(const NginxFront& cdn, const QSet<QString>& targets) {
    QList<NginxFront::LoggedRequest> found;
    for (const NginxFront::LoggedRequest& request : cdn.requests()) {
        if (targets.contains(request.target)) found.append(request);
    }
    return found;
}

QSet<QString> protocols_of(const QList<NginxFront::LoggedRequest>& requests) {
    QSet<QString> protocols;
    for (const NginxFront::LoggedRequest& request : requests) protocols.insert(request.protocol);
    return protocols;
}

QSet<QString> connections_of(const QList<NginxFront::LoggedRequest>& requests) {
    QSet<QString> connections;
    for (const NginxFront::LoggedRequest& request : requests) {
        connections.insert(request.connection);
    }
    return connections;
}

}  // namespace

class Http2ConnectionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void each_segment_transfer_has_a_connection_of_its_own();
    void a_fetch_beside_a_running_one_opens_a_connection_of_its_own();

private:
    std::unique_ptr<TestCertificates> certificates_;
};

void Http2ConnectionsTest::initTestCase() {
    if (NginxFront::program().isEmpty()) {
        QSKIP("nginx is not installed (scripts/install-deps installs it): no HTTP/2 server here");
    }
    certificates_ = std::make_unique<TestCertificates>();
    QVERIFY2(certificates_->error().isEmpty(), qPrintable(certificates_->error()));
}

void Http2ConnectionsTest::each_segment_transfer_has_a_connection_of_its_own() {
    constexpr int kTransfers = 6;
    PortalSim portal;
    NginxFront cdn(portal.base_url(), certificates_->server_files());
    QVERIFY2(cdn.error().isEmpty(), qPrintable(cdn.error()));
    const QByteArray video = serve_lesson(portal, "h2", kTransfers);
    // The play answer sends the program to the CDN for the playlist and its segments.
    portal.serve_play_answer(
        "h2", "{\"info\":{\"playurl\":\"" + cdn.base_url() + playlist_target("h2") + "\"}}");
    // Every segment is held until all are asked for, so that none ends and hands its connection
    // on before the last one starts, however the machine schedules them.
    QSet<QString> segments;
    for (int n = 1; n <= kTransfers; ++n) {
        portal.set_fault(segment_target("h2", n), held());
        segments.insert(QString::fromStdString(segment_target("h2", n)));
    }
    Watch all_asked(
        [&] {
            int asked = 0;
            for (const portal_sim::LoggedRequest& request : portal.requests()) {
                asked += segments.contains(QString::fromStdString(request.target));
            }
            return asked == kTransfers;
        },
        [&] { portal.release_stalls(); });
    QTemporaryDir folder;
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.settings.timeout_ms = 600000;
    fix_connections(driver.settings, kTransfers);
    driver.download_path = folder.path();
    driver.engine().fetcher().set_ca_file(certificates_->ca_file());

    {
        StdoutCapture capture;
        QCOMPARE(driver.get_m3u8("h2", "lesson-h2", "grade"), LessonOutcome::Saved);
    }

    QCOMPARE(read_file(folder.filePath("grade/lesson-h2.mp4")), video);
    QTRY_COMPARE(logged_for(cdn, segments).size(), kTransfers);
    const QList<NginxFront::LoggedRequest> logged = logged_for(cdn, segments);
    QCOMPARE(protocols_of(logged), QSet<QString>{QStringLiteral("HTTP/2.0")});
    QVERIFY2(connections_of(logged).size() >= kTransfers,
             qPrintable(QStringLiteral("%1 segment transfers at once went over %2 TCP connections")
                            .arg(kTransfers)
                            .arg(connections_of(logged).size())));
}

void Http2ConnectionsTest::a_fetch_beside_a_running_one_opens_a_connection_of_its_own() {
    // The second fetch starts once the first one's connection stands and has agreed on HTTP/2,
    // the moment a client that multiplexes would make it a stream of that connection: as when
    // the count of segment transfers grows.
    PortalSim portal;
    NginxFront cdn(portal.base_url(), certificates_->server_files());
    QVERIFY2(cdn.error().isEmpty(), qPrintable(cdn.error()));
    const QStringList targets{QStringLiteral("/first.ts"), QStringLiteral("/second.ts")};
    net::Fetcher fetcher;
    fetcher.set_ca_file(certificates_->ca_file());
    int ended = 0;

    for (const QString& target : targets) {
        portal.serve(target.toStdString(), portal_sim::make_ts_segment(1, 3), "video/mp2t");
        portal.set_fault(target.toStdString(), held());
        net::FetchRequest request;
        request.url = QString::fromStdString(cdn.base_url()) + target;
        fetcher.start(request, [&](const net::FetchResult& result) {
            QCOMPARE(result.status, net::FetchStatus::Ok);
            ++ended;
        });
        QTRY_VERIFY(!portal.requests_for(target.toStdString()).empty());
    }
    portal.release_stalls();
    QTRY_COMPARE(ended, 2);

    const QSet<QString> wanted(targets.begin(), targets.end());
    QTRY_COMPARE(logged_for(cdn, wanted).size(), 2);
    const QList<NginxFront::LoggedRequest> logged = logged_for(cdn, wanted);
    QCOMPARE(protocols_of(logged), QSet<QString>{QStringLiteral("HTTP/2.0")});
    QCOMPARE(connections_of(logged).size(), 2);
}

QTEST_MAIN(Http2ConnectionsTest)
#include "tst_http2_connections.moc"
