/*
 * Checks downloads over https, from a complete lesson fetched through LessonDriver down to a
 * single request by net::HttpClient. The simulators that speak https take their server files from
 * one shared set of test certificates, created before the first test. A client accepts them once
 * set_ca_file has named the matching authority, so that call has to come before any fetch that
 * should succeed.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "net/http_client.h"
#include "portal_sim/portal_sim.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/test_certificates.h"

// Portals and CDNs serve https: the whole download speaks it, with certificates checked.

using portal_sim::Fault;
using portal_sim::PortalSim;

class HttpsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void a_lesson_over_https();
    void a_redirect_from_http_to_https();
    void a_certificate_from_an_unknown_authority_fails();

private:
    // Set in initTestCase, which Qt Test runs first; if that fails, the other tests are skipped,
    // so they use the pointer without checking it.
    std::unique_ptr<TestCertificates> certificates_;
};

void HttpsTest::initTestCase() {
    certificates_ = std::make_unique<TestCertificates>();
    QVERIFY2(certificates_->error().isEmpty(), qPrintable(certificates_->error()));
}

void HttpsTest::a_lesson_over_https() {
    PortalSim portal(certificates_->server_files());
    // Guards the test itself: over plain http the download would succeed too and prove nothing
    // about certificates.
    QVERIFY(portal.base_url().rfind("https://", 0) == 0);
    const QByteArray video = serve_lesson(portal, "s1", 3);
    QTemporaryDir folder;
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.download_path = folder.path();
    driver.engine().fetcher().set_ca_file(certificates_->ca_file());

    {
        // The inner block ends the capture before the checks, so that their messages are printed
        // as usual.
        StdoutCapture capture;
        driver.get_m3u8("s1", "lesson-s1", "grade");
    }

    QCOMPARE(read_file(folder.filePath("grade/lesson-s1.mp4")), video);
    QCOMPARE(portal.requests().size(), size_t(5));  // play answer, playlist, three segments
}

void HttpsTest::a_redirect_from_http_to_https() {
    PortalSim secure(certificates_->server_files());
    PortalSim plain;
    const QByteArray video = serve_lesson(secure, "s2", 2);
    // The portal answers over http; its playlist address moved to https.
    const std::string playlist = "/hls/s2/index.mp4.m3u8";
    // The play answer still names the http address, so the driver meets the move to https only
    // when it asks for the playlist.
    plain.serve_play_answer("s2",
                            "{\"info\":{\"playurl\":\"" + plain.base_url() + playlist + "\"}}");
    Fault moved;
    moved.kind = Fault::Kind::Redirect;
    moved.location = secure.base_url() + playlist;
    plain.set_fault(playlist, moved);
    QTemporaryDir folder;
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(plain.base_url());
    driver.download_path = folder.path();
    driver.engine().fetcher().set_ca_file(certificates_->ca_file());

    {
        StdoutCapture capture;
        driver.get_m3u8("s2", "lesson-s2", "grade");
    }

    // The segments' relative URIs resolve against the https address.
    QCOMPARE(read_file(folder.filePath("grade/lesson-s2.mp4")), video);
    // The segments are served by the secure simulator alone, so this request shows that the
    // address after the redirect became the base.
    QCOMPARE(secure.requests_for(segment_target("s2", 1)).size(), size_t(1));
}

void HttpsTest::a_certificate_from_an_unknown_authority_fails() {
    PortalSim portal(certificates_->server_files());
    portal.serve("/x", "secret");
    // No authority is set on this client, so the handshake has to fail and the body must not get
    // through.
    net::HttpClient client(10000);

    const net::TextResult result =
        client.get_text(QString::fromStdString(portal.base_url() + "/x"));

    QCOMPARE(result.status, net::FetchStatus::Failed);
    QVERIFY(result.body.isEmpty());
    QVERIFY2(result.error.contains("certificate", Qt::CaseInsensitive), qPrintable(result.error));
    // Trusting the authority makes the same fetch work: the failure was the certificate's.
    client.set_ca_file(certificates_->ca_file());
    // Uses the same client on purpose: the new authority has to take effect even after a failed
    // fetch.
    QCOMPARE(client.get_text(QString::fromStdString(portal.base_url() + "/x")).body,
             QByteArray("secret"));
}

QTEST_MAIN(HttpsTest)
#include "tst_https.moc"
