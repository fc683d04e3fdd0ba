// The simulator's answers to Range requests, seen through a plain libcurl handle: the project's
// client sends no Range of its own.
#include <curl/curl.h>
#include <strings.h>

#include <QtTest>
#include <memory>
#include <string>
#include <utility>

#include "portal_sim/portal_sim.h"

using portal_sim::Fault;
using portal_sim::make_ts_segment;
using portal_sim::PortalSim;

Q_DECLARE_METATYPE(Fault::Kind)

namespace {

constexpr int kPackets = 10;
constexpr unsigned kSeed = 5;
const std::string kStored = "/media/stored.ts";
const std::string kGenerated = "/media/generated.ts";

struct Answer {
    long status = 0;
    std::string content_range;
    std::string body;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* answer) {
    static_cast<Answer*>(answer)->body.append(data, size * count);
    return size * count;
}

std::size_t read_header(char* data, std::size_t size, std::size_t count, void* answer) {
    const std::string line(data, size * count);
    const std::string name = "content-range:";
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
        std::string value = line.substr(name.size());
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n") + 1);
        static_cast<Answer*>(answer)->content_range = value;
    }
    return size * count;
}

// One GET with the given Range header value (none when empty); false when the transfer failed.
bool fetch(const std::string& url, const std::string& range, Answer& answer) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   &curl_easy_cleanup);
    if (!curl) return false;
    curl_slist* headers = nullptr;
    if (!range.empty()) headers = curl_slist_append(headers, ("Range: " + range).c_str());
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(
        headers, &curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &read_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer);
    if (curl_easy_perform(curl.get()) != CURLE_OK) return false;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    return true;
}

}  // namespace

class TestPortalRanges : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answers_ranges_data();
    void answers_ranges();
};

void TestPortalRanges::initTestCase() { QCOMPARE(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }

void TestPortalRanges::cleanupTestCase() { curl_global_cleanup(); }

void TestPortalRanges::answers_ranges_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<Fault::Kind>("fault");
    QTest::addColumn<long>("status");
    QTest::addColumn<QString>("content_range");
    QTest::addColumn<int>("first");   // of the body within the content
    QTest::addColumn<int>("length");  // -1: to the end

    // The content is 1880 bytes long.
    const Fault::Kind none = Fault::Kind::None;
    QTest::newRow("no Range") << "" << none << 200L << "" << 0 << -1;
    QTest::newRow("first bytes") << "bytes=0-9" << none << 206L << "bytes 0-9/1880" << 0 << 10;
    QTest::newRow("middle") << "bytes=100-299" << none << 206L << "bytes 100-299/1880" << 100
                            << 200;
    QTest::newRow("last byte") << "bytes=1879-1879" << none << 206L << "bytes 1879-1879/1880"
                               << 1879 << 1;
    QTest::newRow("open end") << "bytes=1800-" << none << 206L << "bytes 1800-1879/1880" << 1800
                              << -1;
    QTest::newRow("end past the content")
        << "bytes=1870-5000" << none << 206L << "bytes 1870-1879/1880" << 1870 << -1;
    QTest::newRow("suffix") << "bytes=-5" << none << 206L << "bytes 1875-1879/1880" << 1875 << -1;
    QTest::newRow("suffix longer than the content")
        << "bytes=-5000" << none << 206L << "bytes 0-1879/1880" << 0 << -1;
    QTest::newRow("start past the content")
        << "bytes=1880-1890" << none << 416L << "bytes */1880" << 0 << 0;
    QTest::newRow("several ranges: the whole body")
        << "bytes=0-1,5-6" << none << 200L << "" << 0 << -1;
    QTest::newRow("range ignored")
        << "bytes=100-299" << Fault::Kind::IgnoreRange << 200L << "" << 0 << -1;
    QTest::newRow("no Range, range ignored")
        << "" << Fault::Kind::IgnoreRange << 200L << "" << 0 << -1;
    QTest::newRow("range shifted") << "bytes=100-299" << Fault::Kind::ShiftedRange << 206L
                                   << "bytes 101-300/1880" << 101 << 200;
    QTest::newRow("range at the end shifted back") << "bytes=1800-" << Fault::Kind::ShiftedRange
                                                   << 206L << "bytes 1799-1878/1880" << 1799 << 80;
    QTest::newRow("no Range, nothing to shift")
        << "" << Fault::Kind::ShiftedRange << 200L << "" << 0 << -1;
}

void TestPortalRanges::answers_ranges() {
    QFETCH(QString, range);
    QFETCH(Fault::Kind, fault);
    QFETCH(long, status);
    QFETCH(QString, content_range);
    QFETCH(int, first);
    QFETCH(int, length);

    PortalSim sim;
    const std::string stored = make_ts_segment(kSeed + 1, kPackets);
    sim.serve(kStored, stored);
    sim.serve_generated(kGenerated, stored.size(), kSeed);
    const std::pair<std::string, std::string> contents[] = {
        {kStored, stored},
        {kGenerated, make_ts_segment(kSeed, kPackets)},
    };
    for (const auto& [target, content] : contents) {
        Fault kind;
        kind.kind = fault;
        sim.set_fault(target, kind);
        Answer answer;
        QVERIFY(fetch(sim.base_url() + target, range.toStdString(), answer));
        QCOMPARE(answer.status, status);
        QCOMPARE(QString::fromStdString(answer.content_range), content_range);
        const std::string expected =
            length < 0 ? content.substr(first) : content.substr(first, length);
        QVERIFY2(answer.body == expected, target.c_str());
    }
}

QTEST_APPLESS_MAIN(TestPortalRanges)
#include "tst_portal_ranges.moc"
