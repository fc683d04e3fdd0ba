#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "net/http_client.h"
#include "portal_sim/portal_sim.h"
#include "support/closed_port.h"
#include "support/files.h"

using net::FetchStatus;
using net::HttpClient;
using portal_sim::Fault;
using portal_sim::PortalSim;

// QTest::addColumn and QFETCH carry values through QVariant, so a column type Qt does not know has
// to be declared here, outside any namespace and ahead of its first use. std::string is needed for
// the redirect locations.
Q_DECLARE_METATYPE(FetchStatus)
Q_DECLARE_METATYPE(Fault::Kind)
Q_DECLARE_METATYPE(std::string)

namespace {

// The stall test looks for this number in the error text as "300 ms", so the two have to change
// together.
constexpr int kShortTimeoutMs = 300;
// Has to stay well above kShortTimeoutMs: at 1500 ms against 300 ms the client gives up long
// before the simulator goes on.
constexpr int kStallMs = 1500;
// Long enough that a failure expected under it has to come from the fault being tested and not
// from the clock.
constexpr int kTimeoutMs = 10000;

// Joins the target on unchanged, so it has to begin with a slash and already carry the escapes the
// test wants to send.
QString url(const PortalSim& sim, const std::string& target) {
    return QString::fromStdString(sim.base_url() + target);
}

}  // namespace

// Qt Test runs the private slots as test functions, except that a slot ending in _data fills the
// table for the slot of the same name without the suffix. Rename one of a pair alone and QFETCH
// finds no data.
class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void encode_address_data();
    void encode_address();
    void target_arrives_as_composed_data();
    void target_arrives_as_composed();
    void header_fields_arrive();
    void no_header_fields_but_curls_own();
    void header_field_with_line_break_is_refused();
    void text_body_whatever_status();
    void stall_times_out_data();
    void stall_times_out();
    void transport_failure_is_failed_data();
    void transport_failure_is_failed();
    void refused_connection_is_failed();
    void other_scheme_refused_data();
    void other_scheme_refused();
    void redirect_followed();
    void redirect_to_other_scheme_refused_data();
    void redirect_to_other_scheme_refused();
    void redirect_loop_fails();
    void text_body_cap_data();
    void text_body_cap();
    void fetch_writes_exact_bytes_data();
    void fetch_writes_exact_bytes();
    void fetch_http_error_keeps_no_file_data();
    void fetch_http_error_keeps_no_file();
    void fetch_unwritable_path_fails_data();
    void fetch_unwritable_path_fails();
    void connection_reused();
    void slow_but_steady_text_is_no_time_out_data();
    void slow_but_steady_text_is_no_time_out();
};

// The rows fix the rule: printable ASCII other than the blank stays as it is, and any other
// character becomes one %XX escape for each of its UTF-8 bytes, in upper-case hex.
void TestHttpClient::encode_address_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("plain") << "http://h/a/b?c=d&e=f" << QByteArray("http://h/a/b?c=d&e=f");
    // Encoding must not be applied twice: %20 stays %20 instead of turning into %2520, and the
    // lower-case hex of %2f is kept.
    QTest::newRow("existing escapes")
        << "http://h/?p=/%20/x%2f%7E" << QByteArray("http://h/?p=/%20/x%2f%7E");
    QTest::newRow("reserved") << "http://u:p@h:1/a;b,c?d=e+f:g@h!$'()*[]#frag"
                              << QByteArray("http://u:p@h:1/a;b,c?d=e+f:g@h!$'()*[]#frag");
    // A percent sign passes through even where no valid escape follows, so the encoder never has
    // to decide whether one was meant.
    QTest::newRow("lone percent") << "http://h/100%?x=%zz" << QByteArray("http://h/100%?x=%zz");
    QTest::newRow("blanks") << "http://h/a b?c= d" << QByteArray("http://h/a%20b?c=%20d");
    // The order of characters matters in this literal: a C++ hex escape swallows every hex digit
    // after it, so a c directly behind \x7f would become part of the number. The \n keeps them
    // apart.
    QTest::newRow("controls") << QString::fromUtf8("http://h/a\tb\x01\x7f\nc")
                              << QByteArray("http://h/a%09b%01%7F%0Ac");
    QTest::newRow("non-ASCII") << QString::fromUtf8("http://h/课程?名=值é")
                               << QByteArray(
                                      "http://h/%E8%AF%BE%E7%A8%8B?%E5%90%8D=%E5%80%BC%C3%A9");
    // QString stores this character as a surrogate pair. Both halves have to be converted together
    // to give the four bytes F0 9F 98 80; converted one by one they would not be valid UTF-8.
    QTest::newRow("outside BMP") << QString::fromUtf8("http://h/\xF0\x9F\x98\x80")
                                 << QByteArray("http://h/%F0%9F%98%80");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestHttpClient::encode_address() {
    QFETCH(QString, address);
    QFETCH(QByteArray, encoded);
    QCOMPARE(net::encode_address(address), encoded);
}

// Goes a step further than encode_address: the expected bytes are those the server read from the
// request line, so a rewrite by libcurl on the way out would show up too.
void TestHttpClient::target_arrives_as_composed_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("received");

    const QByteArray grade_page =
        "/zt/special/elyb/jy-course?p=/%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/sinjsy/index.json";
    QTest::newRow("grade page") << QString::fromLatin1(grade_page) << grade_page;
    // The slashes and the %20 inside the query are data to the server, so they must arrive neither
    // decoded nor tidied up.
    QTest::newRow("escape in query path") << "/a?p=/%20/b" << QByteArray("/a?p=/%20/b");
    // By default libcurl resolves dot segments before it sends, which would turn /a/./b/../c into
    // /a/c. This row holds the client to sending the path as given.
    QTest::newRow("dot segments") << "/a/./b/../c?p=/./%2e%2E/"
                                  << QByteArray("/a/./b/../c?p=/./%2e%2E/");
    QTest::newRow("reserved") << "/a;b,c/d:e@f!$'()*+?g=h&i=j+k/l:m@n,o;p[0]"
                              << QByteArray("/a;b,c/d:e@f!$'()*+?g=h&i=j+k/l:m@n,o;p[0]");
    QTest::newRow("other printable ASCII")
        << "/a{b}|c^`\\?x=<1>\"2\"" << QByteArray("/a{b}|c^`\\?x=<1>\"2\"");
    QTest::newRow("lowercase escapes") << "/x%2fy%7e?z=%3d" << QByteArray("/x%2fy%7e?z=%3d");
    QTest::newRow("blanks") << "/a b?c=d e" << QByteArray("/a%20b?c=d%20e");
    QTest::newRow("non-ASCII") << QString::fromUtf8("/课程?名=值")
                               << QByteArray("/%E8%AF%BE%E7%A8%8B?%E5%90%8D=%E5%80%BC");
    QTest::newRow("controls") << QString::fromUtf8("/a\tb\x7f") << QByteArray("/a%09b%7F");
}

void TestHttpClient::target_arrives_as_composed() {
    QFETCH(QString, target);
    QFETCH(QByteArray, received);
    PortalSim sim;
    HttpClient client(kTimeoutMs);

    // Joined as QString because the rows hold non-ASCII text that the client itself has to encode;
    // url() takes a std::string.
    const net::TextResult r = client.get_text(QString::fromStdString(sim.base_url()) + target);
    QCOMPARE(r.status, FetchStatus::Ok);
    QCOMPARE(r.http_status, 404L);  // nothing served there; only the target matters
    const auto log = sim.requests();
    // QCOMPARE returns from the test when it fails, so log[0] below is not reached with an empty
    // log.
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(QByteArray::fromStdString(log[0].method), QByteArray("GET"));
    QCOMPARE(QByteArray::fromStdString(log[0].target), received);
}

void TestHttpClient::header_fields_arrive() {
    PortalSim sim;
    sim.serve("/page", "hello", "text/html");
    HttpClient client(kTimeoutMs);
    const QByteArray agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
    const QByteArray accept = "text/html,application/xhtml+xml,*/*;q=0.8";
    const net::HeaderFields fields = {
        {"User-Agent", agent}, {"Accept", accept}, {"X-Lesson", "a: b; c"}};

    const net::TextResult r = client.get_text(url(sim, "/page"), fields);
    QCOMPARE(r.status, FetchStatus::Ok);
    QCOMPARE(r.http_status, 200L);
    QCOMPARE(r.body, QByteArray("hello"));
    const auto log = sim.requests_for("/page");
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(QByteArray::fromStdString(log[0].header("User-Agent")), agent);
    QCOMPARE(QByteArray::fromStdString(log[0].header("Accept")), accept);
    // libcurl sends an Accept of its own when given none. The caller's value has to take its
    // place, not join it as a second field.
    QCOMPARE(log[0].headers.count("Accept"), std::size_t(1));
    QCOMPARE(QByteArray::fromStdString(log[0].header("X-Lesson")), QByteArray("a: b; c"));
    // Without this field the server is not invited to compress, so bodies can be compared byte for
    // byte with what was served.
    QCOMPARE(log[0].header("Accept-Encoding"), std::string());
}

void TestHttpClient::no_header_fields_but_curls_own() {
    PortalSim sim;
    HttpClient client(kTimeoutMs);
    // Nothing is served at /plain, but a 404 is still a complete answer, which get_text reports as
    // Ok.
    QCOMPARE(client.get_text(url(sim, "/plain")).status, FetchStatus::Ok);
    const auto log = sim.requests_for("/plain");
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(log[0].header("User-Agent"), std::string());
    QCOMPARE(log[0].header("Accept"), std::string("*/*"));
    QCOMPARE(log[0].header("Host"), "127.0.0.1:" + std::to_string(sim.port()));
}

// Put on the wire as it stands, this value would end the X-A field and start a second one. The
// call has to fail before anything is sent, which the empty request log proves.
void TestHttpClient::header_field_with_line_break_is_refused() {
    PortalSim sim;
    HttpClient client(kTimeoutMs);
    const net::TextResult r = client.get_text(url(sim, "/x"), {{"X-A", "1\r\nX-Injected: 2"}});
    QCOMPARE(r.status, FetchStatus::Failed);
    QVERIFY(!r.error.isEmpty());
    QVERIFY(sim.requests().empty());
}

// For get_text, Ok means that a whole answer arrived, not that the server was content. Callers
// have to look at http_status themselves, and they get the error page's body to read.
// fetch_to_file differs: it reports an HTTP error as Failed.
void TestHttpClient::text_body_whatever_status() {
    PortalSim sim;
    sim.serve("/busy", "try later", "text/plain");
    Fault fault;
    fault.kind = Fault::Kind::Status;
    fault.status = 503;
    sim.set_fault("/busy", fault);
    HttpClient client(kTimeoutMs);

    const net::TextResult r = client.get_text(url(sim, "/busy"));
    QCOMPARE(r.status, FetchStatus::Ok);
    QCOMPARE(r.http_status, 503L);
    QCOMPARE(r.body, QByteArray("try later"));
}

// Crosses both download methods with both kinds of stall, since the time-out has to work before
// the answer begins as well as in the middle of a body.
void TestHttpClient::stall_times_out_data() {
    QTest::addColumn<Fault::Kind>("kind");
    QTest::addColumn<bool>("to_file");

    QTest::newRow("text, no answer") << Fault::Kind::Stall << false;
    QTest::newRow("text, stall mid body") << Fault::Kind::StallMidBody << false;
    QTest::newRow("file, no answer") << Fault::Kind::Stall << true;
    QTest::newRow("file, stall mid body") << Fault::Kind::StallMidBody << true;
}

void TestHttpClient::stall_times_out() {
    QFETCH(Fault::Kind, kind);
    QFETCH(bool, to_file);
    PortalSim sim;
    sim.serve("/slow.ts", portal_sim::make_ts_segment(3, 2000));
    Fault fault;
    fault.kind = kind;
    fault.delay_ms = kStallMs;
    sim.set_fault("/slow.ts", fault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("slow.ts");
    HttpClient client(kShortTimeoutMs);

    // Each branch fills all three, so that one set of checks below serves text and file downloads
    // alike.
    FetchStatus status;
    net::FetchFailure failure;
    QString error;
    if (to_file) {
        const net::FileResult r = client.fetch_to_file(url(sim, "/slow.ts"), path);
        status = r.status;
        failure = r.failure;
        error = r.error;
    } else {
        const net::TextResult r = client.get_text(url(sim, "/slow.ts"));
        // Holds for the mid-body row too: a text that was cut off is not handed out in part.
        QVERIFY(r.body.isEmpty());
        status = r.status;
        failure = r.failure;
        error = r.error;
    }
    QCOMPARE(status, FetchStatus::TimedOut);
    // The connection stood: the server is slow, not out of reach.
    QCOMPARE(failure, net::FetchFailure::TimedOut);
    QVERIFY2(error.contains("300 ms"), qPrintable(error));
    // A download given up halfway must leave nothing under the final name, where it could be taken
    // for a complete segment.
    QVERIFY(!QFile::exists(path));

    // The handle is usable again right after an aborted transfer.
    sim.clear_fault("/slow.ts");
    const net::TextResult again = client.get_text(url(sim, "/slow.ts"));
    QCOMPARE(again.status, FetchStatus::Ok);
    QCOMPARE(again.body.size(), 2000 * 188);
}

void TestHttpClient::transport_failure_is_failed_data() {
    QTest::addColumn<Fault::Kind>("kind");

    QTest::newRow("dropped") << Fault::Kind::Drop;
    QTest::newRow("reset mid body") << Fault::Kind::ResetMidBody;
}

// The simulator is up and can be connected to, so the failure has to read Broken, unlike the
// Unreachable of a closed port or the TimedOut of a stall. The fault stays set, so the text and
// the file download each run into it.
void TestHttpClient::transport_failure_is_failed() {
    QFETCH(Fault::Kind, kind);
    PortalSim sim;
    sim.serve("/seg.ts", portal_sim::make_ts_segment(4, 1000));
    Fault fault;
    fault.kind = kind;
    sim.set_fault("/seg.ts", fault);
    QTemporaryDir dir;
    const QString path = dir.filePath("seg.ts");
    HttpClient client(kTimeoutMs);

    const net::TextResult text = client.get_text(url(sim, "/seg.ts"));
    QCOMPARE(text.status, FetchStatus::Failed);
    QCOMPARE(text.failure, net::FetchFailure::Broken);
    QVERIFY(!text.error.isEmpty());
    QVERIFY(text.body.isEmpty());

    const net::FileResult file = client.fetch_to_file(url(sim, "/seg.ts"), path);
    QCOMPARE(file.status, FetchStatus::Failed);
    QCOMPARE(file.failure, net::FetchFailure::Broken);
    QVERIFY(!QFile::exists(path));
}

void TestHttpClient::refused_connection_is_failed() {
    ClosedPort closed;
    QVERIFY(closed.port() > 0);
    HttpClient client(kShortTimeoutMs);
    const QString address = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.port());

    const net::TextResult r = client.get_text(address);
    QCOMPARE(r.status, FetchStatus::Failed);
    QCOMPARE(r.failure, net::FetchFailure::Unreachable);
    QVERIFY2(r.error.contains("connect", Qt::CaseInsensitive), qPrintable(r.error));
    // No answer was received, so there is no HTTP status to report and the field stays 0.
    QCOMPARE(r.http_status, 0L);
}

void TestHttpClient::other_scheme_refused_data() {
    QTest::addColumn<QString>("address");  // %1: the simulator's port

    QTest::newRow("file") << "file:///etc/hostname";
    // Schemes are compared without regard to case, so the upper-case spelling has to be refused
    // just like the lower-case one.
    QTest::newRow("FILE upper case") << "FILE:///etc/hostname";
    QTest::newRow("ftp") << "ftp://127.0.0.1:%1/x";
    QTest::newRow("gopher") << "gopher://127.0.0.1:%1/x";
    // libcurl guesses a protocol when the scheme is missing and would try http here. The row
    // requires a refusal instead of a guess.
    QTest::newRow("no scheme") << "127.0.0.1:%1/x";
    // The address is not trimmed first: with the blank in front it does not begin with an accepted
    // scheme.
    QTest::newRow("leading blank") << " http://127.0.0.1:%1/x";
}

void TestHttpClient::other_scheme_refused() {
    QFETCH(QString, address);
    PortalSim sim;
    // QString::arg prints a warning when there is no place marker to fill, so the file addresses
    // are passed on as they are.
    const QString full = address.contains("%1") ? address.arg(sim.port()) : address;
    QTemporaryDir dir;
    const QString path = dir.filePath("out");
    HttpClient client(kTimeoutMs);

    const net::TextResult text = client.get_text(full);
    QCOMPARE(text.status, FetchStatus::Failed);
    QVERIFY(text.body.isEmpty());
    QVERIFY2(text.error.contains("protocol", Qt::CaseInsensitive), qPrintable(text.error));

    const net::FileResult file = client.fetch_to_file(full, path);
    QCOMPARE(file.status, FetchStatus::Failed);
    QVERIFY(!QFile::exists(path));
    // Several rows point at the simulator's own port. An empty log after both calls shows that the
    // refusal came before any request.
    QVERIFY(sim.requests().empty());
}

// The relative Location is resolved against the simulator's address, and its %20 has to reach the
// server unchanged. The result describes the last answer, status 200, and not the redirect before
// it.
void TestHttpClient::redirect_followed() {
    PortalSim sim;
    sim.serve("/to?x=%20", "arrived", "text/plain");
    Fault hop;
    hop.kind = Fault::Kind::Redirect;
    hop.location = "/to?x=%20";
    sim.set_fault("/from", hop);
    HttpClient client(kTimeoutMs);

    const net::TextResult r = client.get_text(url(sim, "/from"));
    QCOMPARE(r.status, FetchStatus::Ok);
    QCOMPARE(r.http_status, 200L);
    QCOMPARE(r.body, QByteArray("arrived"));
    QCOMPARE(sim.requests_for("/to?x=%20").size(), std::size_t(1));
}

// The first address is plain http and acceptable, so the refusal has to happen at the second hop.
// The check for "protocol" in the error tells that refusal from a mere failure to connect to port
// 1.
void TestHttpClient::redirect_to_other_scheme_refused_data() {
    QTest::addColumn<std::string>("location");

    QTest::newRow("file") << std::string("file:///etc/hostname");
    QTest::newRow("ftp") << std::string("ftp://127.0.0.1:1/x");
    QTest::newRow("dict") << std::string("dict://127.0.0.1:1/x");
}

void TestHttpClient::redirect_to_other_scheme_refused() {
    QFETCH(std::string, location);
    PortalSim sim;
    Fault hop;
    hop.kind = Fault::Kind::Redirect;
    hop.location = location;
    sim.set_fault("/from", hop);
    QTemporaryDir dir;
    const QString path = dir.filePath("out");
    HttpClient client(kTimeoutMs);

    const net::TextResult text = client.get_text(url(sim, "/from"));
    QCOMPARE(text.status, FetchStatus::Failed);
    QVERIFY(text.body.isEmpty());
    QVERIFY2(text.error.contains("protocol", Qt::CaseInsensitive), qPrintable(text.error));

    const net::FileResult file = client.fetch_to_file(url(sim, "/from"), path);
    QCOMPARE(file.status, FetchStatus::Failed);
    QVERIFY(!QFile::exists(path));
}

// The page redirects to itself, so nothing but the redirect limit ends the transfer. With a limit
// of 10 the server sees 11 requests, and the redirect in the eleventh answer is not followed.
void TestHttpClient::redirect_loop_fails() {
    PortalSim sim;
    Fault hop;
    hop.kind = Fault::Kind::Redirect;
    hop.location = "/loop";
    sim.set_fault("/loop", hop);
    HttpClient client(kTimeoutMs);

    const net::TextResult r = client.get_text(url(sim, "/loop"));
    QCOMPARE(r.status, FetchStatus::Failed);
    QVERIFY2(r.error.contains("redirect", Qt::CaseInsensitive), qPrintable(r.error));
    // The first request and the ten redirects it may follow.
    QCOMPARE(sim.requests_for("/loop").size(), std::size_t(HttpClient::kMaxRedirects + 1));
}

// The cap itself is still allowed, and the first size to fail is one byte more. An off-by-one in
// the client's comparison would break one of the first two rows.
void TestHttpClient::text_body_cap_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<FetchStatus>("status");

    QTest::newRow("at the cap") << HttpClient::kTextBodyCap << FetchStatus::Ok;
    QTest::newRow("one byte over") << HttpClient::kTextBodyCap + 1 << FetchStatus::Failed;
    QTest::newRow("far over") << 4 * HttpClient::kTextBodyCap << FetchStatus::Failed;
}

void TestHttpClient::text_body_cap() {
    QFETCH(qint64, size);
    QFETCH(FetchStatus, status);
    PortalSim sim;
    // The last argument has to match the first one of make_ts_segment below, or the generated body
    // and the expected one differ.
    sim.serve_generated("/big", static_cast<std::size_t>(size), 9);
    HttpClient client(kTimeoutMs);

    const net::TextResult r = client.get_text(url(sim, "/big"));
    QCOMPARE(r.status, status);
    if (status == FetchStatus::Ok) {
        QCOMPARE(qint64(r.body.size()), size);
        // Compares the first 4 * 188 = 752 bytes; together with the size check above this shows
        // that the body starts in the right place and is complete in length.
        QCOMPARE(r.body.left(4 * 188),
                 QByteArray::fromStdString(portal_sim::make_ts_segment(9, 4)));
    } else {
        // Over the cap the result is empty and not cut off at 64 MiB, so a caller cannot mistake a
        // truncated text for a whole one.
        QVERIFY(r.body.isEmpty());
        QVERIFY2(r.error.contains("64 MiB"), qPrintable(r.error));
    }
}

void TestHttpClient::fetch_writes_exact_bytes_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("generated");

    QTest::newRow("one segment") << 1000 * 188 << false;
    QTest::newRow("empty body") << 0 << false;
    QTest::newRow("many blocks, odd size") << 5 * 1024 * 1024 + 123 << true;
}

void TestHttpClient::fetch_writes_exact_bytes() {
    QFETCH(int, size);
    QFETCH(bool, generated);
    PortalSim sim;
    // Packets are 188 bytes, so the count is rounded up and the surplus cut off. For 5243003 bytes
    // that is 27889 packets, or 5243132 bytes, less the last 129. A size of 0 gives no packets and
    // an empty string.
    const std::string expected = portal_sim::make_ts_segment(21, (size + 187) / 188)
                                     .substr(0, static_cast<std::size_t>(size));
    if (generated) {
        sim.serve_generated("/seg-1.ts?t=7", static_cast<std::size_t>(size), 21);
    } else {
        sim.serve("/seg-1.ts?t=7", expected);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("seg-1.ts");
    // An older, longer file of the same name is replaced, not overwritten in place.
    QVERIFY(write_file(path, QByteArray(size + 5000, 'x')));
    HttpClient client(kTimeoutMs);

    const net::FileResult r = client.fetch_to_file(url(sim, "/seg-1.ts?t=7"), path);
    QCOMPARE(r.status, FetchStatus::Ok);
    QCOMPARE(r.http_status, 200L);
    QVERIFY(r.error.isEmpty());
    // Matters most for the empty body: a successful download of zero bytes still has to leave a
    // file behind.
    QVERIFY(QFile::exists(path));
    QVERIFY(read_file(path) == QByteArray::fromStdString(expected));
}

void TestHttpClient::fetch_http_error_keeps_no_file_data() {
    QTest::addColumn<int>("status");  // 0: nothing served (404, empty body)
    QTest::addColumn<bool>("via_redirect");

    QTest::newRow("404 empty body") << 0 << false;
    QTest::newRow("500 with body") << 500 << false;
    QTest::newRow("403 with body after redirect") << 403 << true;
    QTest::newRow("400 with body") << 400 << false;
}

// An error page must not end up under a media file's name, so fetch_to_file reports an HTTP error
// as Failed, even though the transfer itself went through, and still passes on the status.
void TestHttpClient::fetch_http_error_keeps_no_file() {
    QFETCH(int, status);
    QFETCH(bool, via_redirect);
    PortalSim sim;
    if (status != 0) {
        sim.serve("/seg.ts", "<html>error page</html>", "text/html");
        Fault fault;
        fault.kind = Fault::Kind::Status;
        fault.status = status;
        sim.set_fault("/seg.ts", fault);
    }
    std::string target = "/seg.ts";
    // The status that counts is the one at the end of the chain: the row expects 403 from /seg.ts,
    // not the redirect's own code from /hop.
    if (via_redirect) {
        Fault hop;
        hop.kind = Fault::Kind::Redirect;
        hop.location = target;
        sim.set_fault("/hop", hop);
        target = "/hop";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("seg.ts");
    // The earlier file has to go as well. Left in place, it would look like the result of this
    // download.
    QVERIFY(write_file(path, "stale content"));
    HttpClient client(kTimeoutMs);

    const net::FileResult r = client.fetch_to_file(url(sim, target), path);
    QCOMPARE(r.status, FetchStatus::Failed);
    // Row value 0 stands for the simulator's own 404. The type is long because QCOMPARE wants the
    // same type on both sides.
    const long expected_status = status == 0 ? 404 : status;
    QCOMPARE(r.http_status, expected_status);
    QVERIFY2(r.error.contains(QString::number(expected_status)), qPrintable(r.error));
    QVERIFY(!QFile::exists(path));
}

void TestHttpClient::fetch_unwritable_path_fails_data() {
    QTest::addColumn<QString>("relative_path");

    QTest::newRow("missing folder") << "no/such/folder/seg.ts";
    QTest::newRow("a folder") << "";
}

void TestHttpClient::fetch_unwritable_path_fails() {
    QFETCH(QString, relative_path);
    PortalSim sim;
    sim.serve("/seg.ts", portal_sim::make_ts_segment(5, 10));
    QTemporaryDir dir;
    // An empty row value selects the temporary folder itself, a path that exists but cannot be
    // opened for writing as a file.
    const QString path = relative_path.isEmpty() ? dir.path() : dir.filePath(relative_path);
    HttpClient client(kTimeoutMs);

    const net::FileResult r = client.fetch_to_file(url(sim, "/seg.ts"), path);
    QCOMPARE(r.status, FetchStatus::Failed);
    QVERIFY2(r.error.contains(path), qPrintable(r.error));
    // Clearing up after the failure must not take the target away when it is a folder; this one is
    // empty, so removing it could succeed.
    QVERIFY(QFileInfo(dir.path()).isDir());
}

// Mixes text, file, redirect and error answers on one client, since switching between them must
// not cost a new connection. The log counts six requests for five calls, because /hop leads on to
// /b: /a, /hop, /b, /c.ts, /missing, /c.ts.
void TestHttpClient::connection_reused() {
    PortalSim sim;
    sim.serve("/a", "first", "text/plain");
    sim.serve("/b", "second", "text/plain");
    sim.serve("/c.ts", portal_sim::make_ts_segment(6, 50));
    Fault hop;
    hop.kind = Fault::Kind::Redirect;
    hop.location = "/b";
    sim.set_fault("/hop", hop);
    QTemporaryDir dir;
    HttpClient client(kTimeoutMs);

    QCOMPARE(client.get_text(url(sim, "/a")).body, QByteArray("first"));
    QCOMPARE(client.get_text(url(sim, "/hop")).body, QByteArray("second"));
    QCOMPARE(client.fetch_to_file(url(sim, "/c.ts"), dir.filePath("c.ts")).status, FetchStatus::Ok);
    QCOMPARE(client.get_text(url(sim, "/missing")).http_status, 404L);
    QCOMPARE(client.fetch_to_file(url(sim, "/c.ts"), dir.filePath("c.ts")).status, FetchStatus::Ok);
    QCOMPARE(sim.requests().size(), std::size_t(6));
    QCOMPARE(client.connections_opened(), 1L);
}

// The time-out limits how long a transfer may go without enough progress, not how long it may
// take. Both rows run past it: 24 KiB at 8 KiB a second needs about 3 s against 1 s, and 4 KiB at
// 512 bytes a second about 8 s against 3 s.
void TestHttpClient::slow_but_steady_text_is_no_time_out_data() {
    QTest::addColumn<int>("body_bytes");
    QTest::addColumn<int>("bytes_per_second");
    QTest::addColumn<int>("timeout_ms");

    // Well above the trickle limit, three times the time-out in all.
    QTest::newRow("8 KiB a second, 1 s time-out") << 24 * 1024 << 8 * 1024 << 1000;
    // Half of 1 KiB a second: under 1 KiB in any one second, yet some 1.5 KiB within the
    // time-out.
    QTest::newRow("512 bytes a second, 3 s time-out") << 4 * 1024 << 512 << 3000;
}

void TestHttpClient::slow_but_steady_text_is_no_time_out() {
    QFETCH(int, body_bytes);
    QFETCH(int, bytes_per_second);
    QFETCH(int, timeout_ms);
#ifdef Q_OS_WIN
    // libcurl takes a transfer's speed once per turn of the clock's second: with a window of one
    // second, a transfer that starts just before the second turns and gets its first bytes a few
    // milliseconds late, as under Wine, reads as too slow for a second. The program's own
    // time-out is 20 s, where that does not matter.
    if (timeout_ms < 2000) QSKIP("a one-second window is measured too coarsely by libcurl here");
#endif
    PortalSim sim;
    const std::string body = portal_sim::make_ts_segment(9, (body_bytes + 187) / 188)
                                 .substr(0, static_cast<std::size_t>(body_bytes));
    sim.serve("/slow", body);
    portal_sim::Shaping shaping;
    shaping.bytes_per_second = static_cast<std::size_t>(bytes_per_second);
    sim.set_shaping(shaping);
    HttpClient client(timeout_ms);

    const net::TextResult r = client.get_text(url(sim, "/slow"));

    QVERIFY2(r.status == FetchStatus::Ok, qPrintable(r.error));
    QCOMPARE(r.body, QByteArray::fromStdString(body));
}

// Starts the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
