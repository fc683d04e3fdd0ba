#include <QtTest>

#include "download/hls_playlist.h"

namespace {

const QString kPlaylist = QStringLiteral("http://127.0.0.1:8000/vod/2020/lesson.mp4.m3u8?tk=a%2Fb");

}  // namespace

class TestHlsPlaylist : public QObject {
    Q_OBJECT

private slots:
    void reads_segments_data();
    void reads_segments();
    void refuses_what_is_no_playlist_data();
    void refuses_what_is_no_playlist();
};

void TestHlsPlaylist::reads_segments_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<QStringList>("addresses");

    const QString base = QStringLiteral("http://127.0.0.1:8000/vod/2020/");

    QTest::newRow("media playlist, relative URIs")
        << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n0a1b/seg-1.ts\n"
           "#EXTINF:9.5,title\n0a1b/seg-2.ts\n#EXT-X-ENDLIST\n"
        << QStringList{"0a1b/seg-1.ts", "0a1b/seg-2.ts"}
        << QStringList{base + "0a1b/seg-1.ts", base + "0a1b/seg-2.ts"};
    QTest::newRow("only the header") << "#EXTM3U\n" << QStringList{} << QStringList{};
    QTest::newRow("byte-order mark and CRLF")
        << QString(QChar(0xFEFF)) + "#EXTM3U\r\n#EXTINF:4,\r\na/1.ts\r\n#EXTINF:4,\r\na/2.ts\r\n"
        << QStringList{"a/1.ts", "a/2.ts"} << QStringList{base + "a/1.ts", base + "a/2.ts"};
    QTest::newRow("no line end after the last URI")
        << "#EXTM3U\n#EXTINF:4,\na/1.ts" << QStringList{"a/1.ts"} << QStringList{base + "a/1.ts"};
    QTest::newRow("tags, comments and blank lines between tag and URI")
        << "#EXTM3U\n\n# a comment\n#EXTINF:4,\n#EXT-X-BYTERANGE:100@0\n\n# another\n"
           "#EXT-X-PROGRAM-DATE-TIME:2020-03-02T08:00:00Z\n#EXT-X-KEY:METHOD=NONE\na/1.ts\n"
        << QStringList{"a/1.ts"} << QStringList{base + "a/1.ts"};
    QTest::newRow("unknown tags ignored")
        << "#EXTM3U\n#EXT-X-MADE-UP:1\n#EXTINF:4,\n#EXT-X-DISCONTINUITY\na/1.ts\n#EXT-X-OTHER\n"
        << QStringList{"a/1.ts"} << QStringList{base + "a/1.ts"};
    QTest::newRow("URI without EXTINF is no segment")
        << "#EXTM3U\nstray/0.ts\n#EXTINF:4,\na/1.ts\na/extra.ts\n"
        << QStringList{"a/1.ts"} << QStringList{base + "a/1.ts"};
    QTest::newRow("tag names are matched whole")
        << "#EXTM3U\n#EXTINFO:4,\na/0.ts\n#EXTINF\na/1.ts\n"
        << QStringList{"a/1.ts"} << QStringList{base + "a/1.ts"};
    QTest::newRow("master playlist: variants are no segments")
        << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=640x360\nlow/index.m3u8\n"
           "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=86000,URI=\"low/iframe.m3u8\"\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=2560000\nhigh/index.m3u8\n"
        << QStringList{} << QStringList{};
    QTest::newRow("addresses resolved as RFC 3986 says")
        << "#EXTM3U\n#EXTINF:1,\n/root/a.ts\n#EXTINF:1,\n../up/b.ts\n#EXTINF:1,\n"
           "http://127.0.0.2:9000/abs/c.ts\n#EXTINF:1,\n//127.0.0.3/net/d.ts\n#EXTINF:1,\n"
           "x/e.ts?t=7&u=/v\n#EXTINF:1,\n?only=query\n"
        << QStringList{"/root/a.ts",           "../up/b.ts",      "http://127.0.0.2:9000/abs/c.ts",
                       "//127.0.0.3/net/d.ts", "x/e.ts?t=7&u=/v", "?only=query"}
        << QStringList{"http://127.0.0.1:8000/root/a.ts",
                       "http://127.0.0.1:8000/vod/up/b.ts",
                       "http://127.0.0.2:9000/abs/c.ts",
                       "http://127.0.0.3/net/d.ts",
                       base + "x/e.ts?t=7&u=/v",
                       "http://127.0.0.1:8000/vod/2020/lesson.mp4.m3u8?only=query"};
    QTest::newRow("blanks and non-ASCII are percent-encoded, escapes kept")
        << "#EXTM3U\n#EXTINF:1,\nd/第1段 a.ts\n#EXTINF:1,\nd/x%2Fy.ts\n"
        << QStringList{"d/第1段 a.ts", "d/x%2Fy.ts"}
        << QStringList{base + "d/%E7%AC%AC1%E6%AE%B5%20a.ts", base + "d/x%2Fy.ts"};
    QTest::newRow("a file address stays as written, for the caller to refuse")
        << "#EXTM3U\n#EXTINF:1,\nfile:///etc/passwd\n"
        << QStringList{"file:///etc/passwd"} << QStringList{"file:///etc/passwd"};
}

void TestHlsPlaylist::reads_segments() {
    QFETCH(QString, text);
    QFETCH(QStringList, uris);
    QFETCH(QStringList, addresses);

    const std::optional<MediaPlaylist> playlist = parse_media_playlist(text, kPlaylist);
    QVERIFY(playlist.has_value());
    QStringList got_uris;
    QStringList got_addresses;
    for (const MediaSegment& segment : playlist->segments) {
        got_uris << segment.uri;
        got_addresses << segment.address;
    }
    QCOMPARE(got_uris, uris);
    QCOMPARE(got_addresses, addresses);
}

void TestHlsPlaylist::refuses_what_is_no_playlist_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("HTML error page") << "<html><body>404 Not Found</body></html>";
    QTest::newRow("segments without the header") << "#EXTINF:4,\na/1.ts\n";
    QTest::newRow("header not on the first line") << "\n#EXTM3U\n#EXTINF:4,\na/1.ts\n";
    QTest::newRow("header misspelt") << "#EXTM3U8\n#EXTINF:4,\na/1.ts\n";
    QTest::newRow("JSON") << "{\"info\":{}}";
    QTest::newRow("NUL between segments") << QStringLiteral("#EXTM3U\n#EXTINF:4,\na/1.ts\n") +
                                                 QChar(0) + QStringLiteral("#EXTINF:4,\na/2.ts\n");
    QTest::newRow("NUL in a URI") << QStringLiteral("#EXTM3U\n#EXTINF:4,\na/1") + QChar(0) +
                                         QStringLiteral(".ts\n");
}

void TestHlsPlaylist::refuses_what_is_no_playlist() {
    QFETCH(QString, text);
    QVERIFY(!parse_media_playlist(text, kPlaylist).has_value());
}

QTEST_APPLESS_MAIN(TestHlsPlaylist)
#include "tst_hls_playlist.moc"
