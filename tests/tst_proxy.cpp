#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

#include "files/run_folder.h"
#include "portal_sim/portal_sim.h"
#include "support/closed_port.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/test_certificates.h"
#include "support/tiny_proxy.h"

// Behind a proxy every fetch goes through it, https through its tunnel, the segments of a
// lesson still side by side; a proxy that refuses or asks for a password ends the lesson at once
// with the proxy named as the cause, and no password is ever written out.

namespace {

using portal_sim::PortalSim;

// The portal over http, or over https with its certificates trusted.
struct Portal {
    std::unique_ptr<PortalSim> sim;
    QString base;
};

Portal make_portal(bool https, const TestCertificates& certificates) {
    Portal portal;
    portal.sim = https ? std::make_unique<PortalSim>(certificates.server_files())
                       : std::make_unique<PortalSim>();
    portal.base = QString::fromStdString(portal.sim->base_url());
    return portal;
}

net::ProxyChoice manual_proxy(const QString& address, const QString& user = QString(),
                              const QString& password = QString()) {
    net::ProxyChoice choice;
    choice.mode = net::ProxyMode::Manual;
    choice.manual.address = address;
    choice.manual.user = user;
    choice.manual.password = password;
    return choice;
}

// How a run of one lesson ended.
struct RunEnd {
    std::optional<LessonEnd> end;
    bool waited_for_network = false;
    QString errors;  // standard error meanwhile
};

RunEnd run_one_lesson(LessonDriver& driver, const QString& id) {
    RunEnd result;
    StdoutCapture errors(StdoutCapture::Stream::Errors);
    StdoutCapture output;
    std::unique_ptr<LessonBatch> batch = driver.make_batch({{id, "lesson-" + id, "grade"}});
    if (!batch) return result;
    QObject::connect(&driver.engine(), &DownloadEngine::network_lost,
                     [&result] { result.waited_for_network = true; });
    QObject::connect(batch.get(), &LessonBatch::network_lost,
                     [&result] { result.waited_for_network = true; });
    QObject::connect(
        batch.get(), &LessonBatch::lesson_ended,
        [&result](const QString&, const QString&, const LessonEnd& end) { result.end = end; });
    bool finished = false;
    QEventLoop loop;
    QObject::connect(batch.get(), &LessonBatch::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    batch->start();
    if (!finished) loop.exec();
    result.errors = errors.text();
    return result;
}

}  // namespace

class ProxyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void a_lesson_through_the_proxy_data();
    void a_lesson_through_the_proxy();
    void the_system_s_proxy_is_the_environment_s();
    void segments_go_through_the_proxy_side_by_side();
    void a_proxy_that_is_not_there_fails_the_lesson_at_once_data();
    void a_proxy_that_is_not_there_fails_the_lesson_at_once();
    void a_proxy_that_asks_for_a_password_data();
    void a_proxy_that_asks_for_a_password();
    void the_password_s_place_in_the_address_is_taken_out();

private:
    std::unique_ptr<TestCertificates> certificates_;
};

void ProxyTest::initTestCase() {
    certificates_ = std::make_unique<TestCertificates>();
    QVERIFY2(certificates_->error().isEmpty(), qPrintable(certificates_->error()));
}

void ProxyTest::a_lesson_through_the_proxy_data() {
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("request");
    QTest::newRow("http") << false << "GET %1/hls/p1/";
    QTest::newRow("https") << true << "CONNECT %1";
}

void ProxyTest::a_lesson_through_the_proxy() {
    QFETCH(bool, https);
    QFETCH(QString, request);
    TinyProxy proxy;
    QVERIFY2(proxy.error().isEmpty(), qPrintable(proxy.error()));
    Portal portal = make_portal(https, *certificates_);
    const QByteArray video = serve_lesson(*portal.sim, "p1", 3);
    QTemporaryDir folder;
    LessonDriver driver;
    driver.settings.portal_base = portal.base;
    driver.settings.proxy = manual_proxy(proxy.address());
    driver.download_path = folder.path();
    driver.engine().fetcher().set_ca_file(certificates_->ca_file());

    {
        StdoutCapture capture;
        QCOMPARE(driver.get_m3u8("p1", "lesson-p1", "grade"), LessonOutcome::Saved);
    }

    QCOMPARE(read_file(folder.filePath("grade/lesson-p1.mp4")), video);
    // Over https the proxy sees the servers only, not what is asked of them.
    const QString server = https ? portal.base.mid(int(strlen("https://"))) : portal.base;
    const QStringList seen = proxy.requests().filter(request.arg(server));
    QVERIFY2(!seen.isEmpty(), qPrintable(proxy.requests().join('\n')));
    if (!https) QCOMPARE(seen.size(), 4);  // the playlist and three segments
}

void ProxyTest::the_system_s_proxy_is_the_environment_s() {
    TinyProxy proxy;
    QVERIFY2(proxy.error().isEmpty(), qPrintable(proxy.error()));
    PortalSim portal;
    const QByteArray video = serve_lesson(portal, "p2", 2);
    qputenv("http_proxy", proxy.address().toUtf8());
    QTemporaryDir folder;
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    QCOMPARE(driver.settings.proxy.mode, net::ProxyMode::System);  // the program's own choice
    driver.download_path = folder.path();

    LessonOutcome outcome = LessonOutcome::Stopped;
    {
        StdoutCapture capture;
        outcome = driver.get_m3u8("p2", "lesson-p2", "grade");
    }
    qunsetenv("http_proxy");

    QCOMPARE(outcome, LessonOutcome::Saved);
    QCOMPARE(read_file(folder.filePath("grade/lesson-p2.mp4")), video);
    QCOMPARE(proxy.requests()
                 .filter(QStringLiteral("GET %1/").arg(QString::fromStdString(portal.base_url())))
                 .size(),
             4);  // the play answer, the playlist and two segments
}

void ProxyTest::segments_go_through_the_proxy_side_by_side() {
    TinyProxy proxy;
    QVERIFY2(proxy.error().isEmpty(), qPrintable(proxy.error()));
    PortalSim portal;
    constexpr int kSegments = 6;
    const QByteArray video = serve_lesson(portal, "p3", kSegments);
    // Every segment is held until all of them have reached the portal: fetched one after
    // another, the first would never be released.
    portal_sim::Fault held;
    held.kind = portal_sim::Fault::Kind::Stall;
    held.delay_ms = 600000;
    for (int i = 1; i <= kSegments; ++i) portal.set_fault(segment_target("p3", i), held);
    QTemporaryDir folder;
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.settings.proxy = manual_proxy(proxy.address());
    driver.settings.timeout_ms = 600000;
    fix_connections(driver.settings, kSegments);
    driver.download_path = folder.path();

    bool all_asked = false;
    QElapsedTimer since;
    since.start();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        int asked = 0;
        for (int i = 1; i <= kSegments; ++i)
            asked += portal.requests_for(segment_target("p3", i)).empty() ? 0 : 1;
        all_asked = asked == kSegments;
        // Lined up behind each other, they never all come: the lesson is let go to fail here.
        if (!all_asked && since.elapsed() < 10000) return;
        for (int i = 1; i <= kSegments; ++i) portal.clear_fault(segment_target("p3", i));
        portal.release_stalls();
        watch.stop();
    });
    watch.start(20);
    LessonOutcome outcome = LessonOutcome::Stopped;
    {
        StdoutCapture capture;
        outcome = driver.get_m3u8("p3", "lesson-p3", "grade");
    }

    QVERIFY(all_asked);
    QCOMPARE(outcome, LessonOutcome::Saved);
    QCOMPARE(read_file(folder.filePath("grade/lesson-p3.mp4")), video);
}

void ProxyTest::a_proxy_that_is_not_there_fails_the_lesson_at_once_data() {
    QTest::addColumn<bool>("https");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void ProxyTest::a_proxy_that_is_not_there_fails_the_lesson_at_once() {
    QFETCH(bool, https);
    const ClosedPort nobody;
    Portal portal = make_portal(https, *certificates_);
    serve_lesson(*portal.sim, "p4", 2);
    QTemporaryDir folder;
    LessonDriver driver;
    driver.settings.portal_base = portal.base;
    driver.settings.proxy = manual_proxy(QStringLiteral("http://127.0.0.1:%1").arg(nobody.port()));
    driver.download_path = folder.path();
    driver.engine().fetcher().set_ca_file(certificates_->ca_file());

    const RunEnd ran = run_one_lesson(driver, "p4");

    QVERIFY(ran.end);
    QCOMPARE(ran.end->kind, LessonEnd::Kind::Failed);
    QCOMPARE(ran.end->phrase, QStringLiteral("代理服务器拒绝连接"));
    // Not an outage to wait out: the proxy is the user's to fix.
    QVERIFY(!ran.waited_for_network);
    QVERIFY(portal.sim->requests().empty());
    QVERIFY2(ran.errors.contains(QStringLiteral("Proxy refused the connection")),
             qPrintable(ran.errors));
}

void ProxyTest::a_proxy_that_asks_for_a_password_data() {
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("saved");
    // tinyproxy answers a wrong password with a 401, which over http cannot be told from the
    // server's own: only its 407 to a request without a password is the proxy's for sure.
    QTest::newRow("http, none") << false << QString() << false;
    QTest::newRow("http, right") << false << "open-Sesame7" << true;
    QTest::newRow("https, none") << true << QString() << false;
    QTest::newRow("https, wrong") << true << "wrong-Pa55word" << false;
    QTest::newRow("https, right") << true << "open-Sesame7" << true;
}

void ProxyTest::a_proxy_that_asks_for_a_password() {
    QFETCH(bool, https);
    QFETCH(QString, password);
    QFETCH(bool, saved);
    TinyProxy proxy(QStringLiteral("pupil"), QStringLiteral("open-Sesame7"));
    QVERIFY2(proxy.error().isEmpty(), qPrintable(proxy.error()));
    Portal portal = make_portal(https, *certificates_);
    const QByteArray video = serve_lesson(*portal.sim, "p5", 2);
    QTemporaryDir folder;
    LessonDriver driver;
    driver.settings.portal_base = portal.base;
    driver.settings.proxy =
        manual_proxy(proxy.address(), password.isEmpty() ? QString() : "pupil", password);
    driver.download_path = folder.path();
    driver.engine().fetcher().set_ca_file(certificates_->ca_file());

    const RunEnd ran = run_one_lesson(driver, "p5");

    QVERIFY(ran.end);
    if (saved) {
        QCOMPARE(ran.end->kind, LessonEnd::Kind::Saved);
        QCOMPARE(read_file(folder.filePath("grade/lesson-p5.mp4")), video);
    } else {
        QCOMPARE(ran.end->kind, LessonEnd::Kind::Failed);
        QCOMPARE(ran.end->phrase, QStringLiteral("代理服务器需要密码"));
        QVERIFY(!ran.waited_for_network);
        QVERIFY(portal.sim->requests().empty());
    }
    const QString log = QString::fromUtf8(read_file(RunFolder(folder.path()).log_file("grade")));
    for (const QString& written : {ran.errors, log, ran.end->cause}) {
        QVERIFY(!written.contains(QStringLiteral("open-Sesame7")));
        QVERIFY(!written.contains(QStringLiteral("wrong-Pa55word")));
    }
}

void ProxyTest::the_password_s_place_in_the_address_is_taken_out() {
    net::ProxyServer typed;
    typed.address = QStringLiteral("http://pupil:open%20Sesame@proxy.school.example:3128/");
    const net::ProxyServer plain = net::without_credentials(typed);
    QCOMPARE(plain.address, QStringLiteral("http://proxy.school.example:3128"));
    QCOMPARE(plain.user, QStringLiteral("pupil"));
    QCOMPARE(plain.password, QStringLiteral("open Sesame"));
}

QTEST_MAIN(ProxyTest)
#include "tst_proxy.moc"
