#include <QtTest>

#include "hls/hls_attributes.h"
#include "hls/hls_playlist.h"

namespace {

// Relative URIs in the tables resolve against this address. Its last path part and its query,
// which holds an escaped slash, must both drop out when a relative path is resolved.
const QString kPlaylist = QStringLiteral("http://127.0.0.1:8000/vod/2020/lesson.mp4.m3u8?tk=a%2Fb");
// The directory of kPlaylist, used to build expected addresses. The two must change together: the
// rows also spell out host and parent directories by hand.
const QString kBase = QStringLiteral("http://127.0.0.1:8000/vod/2020/");

// One line per item, so a table row states everything the reader gave.
QString describe_range(const std::optional<ByteRange>& range) {
    // Offset comes first here, the reverse of the tag: EXT-X-BYTERANGE:1000@100 becomes "
    // @100+1000". Without a range the text is empty, so a row that shows no "@" also asserts that
    // the segment has none.
    return range ? QStringLiteral(" @%1+%2").arg(range->offset).arg(range->length) : QString();
}

// Tests whether an index is present, not whether it is nonzero, so index 0 still prints, as "
// key0". The number is a position in the playlist's list of keys or init sections.
QString describe_index(const char* what, const std::optional<int>& index) {
    return index ? QStringLiteral(" %1%2").arg(QLatin1String(what)).arg(*index) : QString();
}

// The parts have a fixed order: URI, sequence number, range, key, init section, discontinuity.
// Expected strings must follow it. The resolved address is left out; reads_segments compares that
// on its own.
QString describe(const MediaSegment& s) {
    return s.uri + QStringLiteral(" #") + QString::number(s.sequence) + describe_range(s.range) +
           describe_index("key", s.key) + describe_index("init", s.init_section) +
           (s.discontinuity ? QStringLiteral(" new-timeline") : QString());
}

QString describe(const EncryptionKey& k) {
    // The method and the address are printed even when empty, so a key with neither starts with
    // two blanks before "iv=". A missing IV prints "-", which keeps it apart from an IV of zeros.
    QString d = k.method + QLatin1Char(' ') + k.address + QStringLiteral(" iv=") +
                (k.iv ? QString::fromLatin1(k.iv->toHex()) : QStringLiteral("-")) +
                QLatin1Char(' ') + k.keyformat;
    // Added only when an error is set, so an expected line without "error=" also asserts that the
    // key read without complaint.
    if (!k.error.isEmpty()) d += QStringLiteral(" error=") + k.error;
    return d;
}

// The key index here is the init section's own, which can differ from that of the segments using
// it: a map declared before the key tag has none.
QString describe(const InitSection& s) {
    return s.address + describe_range(s.range) + describe_index("key", s.key);
}

// Shows the URI as written and then the resolved address, so one line checks both.
QString describe(const VariantStream& v) {
    return v.uri + QLatin1Char(' ') + v.address + QLatin1Char(' ') + QString::number(v.bandwidth);
}

// The describe overloads must stand above this template. The call is looked up where the template
// is defined, and argument-dependent lookup does not search this unnamed namespace for types
// declared outside it, so an overload added below would not be found.
template <typename T>
QStringList describe_all(const QList<T>& items) {
    QStringList lines;
    for (const T& item : items) lines << describe(item);
    return lines;
}

}  // namespace

class TestHlsPlaylist : public QObject {
    Q_OBJECT

private slots:
    void reads_segments_data();
    void reads_segments();
    void refuses_what_is_no_playlist_data();
    void refuses_what_is_no_playlist();
    void reads_segment_details_data();
    void reads_segment_details();
    void reads_durations_data();
    void reads_durations();
    void keys_that_do_not_read_data();
    void keys_that_do_not_read();
    void refuses_what_would_be_a_guess_data();
    void refuses_what_would_be_a_guess();
    void reads_variants_data();
    void reads_variants();
    void reads_attribute_lists_data();
    void reads_attribute_lists();
    void refuses_broken_attribute_lists_data();
    void refuses_broken_attribute_lists();
    void reads_decimal_integers_data();
    void reads_decimal_integers();
    void reads_hexadecimal_sequences_data();
    void reads_hexadecimal_sequences();
};

// Each row gives a playlist and two parallel lists: the segment URIs as written and the addresses
// they resolve to. A string literal in a row is stored as a QString, so it fits the text column; a
// value of another type than its column makes QtTest abort.
void TestHlsPlaylist::reads_segments_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<QStringList>("addresses");

    const QString base = QStringLiteral("http://127.0.0.1:8000/vod/2020/");

    // A title after the comma in EXTINF must not disturb the reading of the URI that follows.
    QTest::newRow("media playlist, relative URIs")
        << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n0a1b/seg-1.ts\n"
           "#EXTINF:9.5,title\n0a1b/seg-2.ts\n#EXT-X-ENDLIST\n"
        << QStringList{"0a1b/seg-1.ts", "0a1b/seg-2.ts"}
        << QStringList{base + "0a1b/seg-1.ts", base + "0a1b/seg-2.ts"};
    // A header with nothing after it is a valid playlist with no segments, not a refusal.
    QTest::newRow("only the header") << "#EXTM3U\n" << QStringList{} << QStringList{};
    // The mark must be skipped before the header is matched, and the carriage returns must not end
    // up in the URIs.
    QTest::newRow("byte-order mark and CRLF")
        << QString(QChar(0xFEFF)) + "#EXTM3U\r\n#EXTINF:4,\r\na/1.ts\r\n#EXTINF:4,\r\na/2.ts\r\n"
        << QStringList{"a/1.ts", "a/2.ts"} << QStringList{base + "a/1.ts", base + "a/2.ts"};
    QTest::newRow("no line end after the last URI")
        << "#EXTM3U\n#EXTINF:4,\na/1.ts" << QStringList{"a/1.ts"} << QStringList{base + "a/1.ts"};
    // EXTINF stays pending across blank lines, comments and other tags until a URI line comes.
    QTest::newRow("tags, comments and blank lines between tag and URI")
        << "#EXTM3U\n\n# a comment\n#EXTINF:4,\n#EXT-X-BYTERANGE:100@0\n\n# another\n"
           "#EXT-X-PROGRAM-DATE-TIME:2020-03-02T08:00:00Z\n#EXT-X-KEY:METHOD=NONE\na/1.ts\n"
        << QStringList{"a/1.ts"} << QStringList{base + "a/1.ts"};
    QTest::newRow("unknown tags ignored")
        << "#EXTM3U\n#EXT-X-MADE-UP:1\n#EXTINF:4,\n#EXT-X-DISCONTINUITY\na/1.ts\n#EXT-X-OTHER\n"
        << QStringList{"a/1.ts"} << QStringList{base + "a/1.ts"};
    // One EXTINF pays for one URI: stray/0.ts comes before it and a/extra.ts after it has been
    // used up, so neither becomes a segment.
    QTest::newRow("URI without EXTINF is no segment")
        << "#EXTM3U\nstray/0.ts\n#EXTINF:4,\na/1.ts\na/extra.ts\n"
        << QStringList{"a/1.ts"} << QStringList{base + "a/1.ts"};
    // A prefix match would take EXTINFO for EXTINF and let a/0.ts in. The bare EXTINF, with no
    // colon or duration, still announces a/1.ts.
    QTest::newRow("tag names are matched whole")
        << "#EXTM3U\n#EXTINFO:4,\na/0.ts\n#EXTINF\na/1.ts\n"
        << QStringList{"a/1.ts"} << QStringList{base + "a/1.ts"};
    // The text still parses; its URIs go to the variant list, which reads_variants checks.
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
    // The URI keeps its original characters while the address is encoded as UTF-8: the blank
    // becomes %20 and the first character %E7%AC%AC. An escaped slash must stay %2F, since
    // decoding it would add a path level.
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
    // QVERIFY returns from the test when it fails, so the optional is not dereferenced while
    // empty.
    QVERIFY(playlist.has_value());
    QStringList got_uris;
    QStringList got_addresses;
    for (const MediaSegment& segment : playlist->segments) {
        got_uris << segment.uri;
        got_addresses << segment.address;
    }
    // Comparing whole lists also checks count and order, so a dropped or extra segment fails here
    // before addresses are looked at.
    QCOMPARE(got_uris, uris);
    QCOMPARE(got_addresses, addresses);
}

// Inputs that must give no playlist at all, as opposed to a playlist without segments.
void TestHlsPlaylist::refuses_what_is_no_playlist_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("HTML error page") << "<html><body>404 Not Found</body></html>";
    QTest::newRow("segments without the header") << "#EXTINF:4,\na/1.ts\n";
    // Even one blank line ahead of the header is enough to refuse the text.
    QTest::newRow("header not on the first line") << "\n#EXTM3U\n#EXTINF:4,\na/1.ts\n";
    // The header must match as a whole line; a prefix test would let "#EXTM3U8" through.
    QTest::newRow("header misspelt") << "#EXTM3U8\n#EXTINF:4,\na/1.ts\n";
    QTest::newRow("JSON") << "{\"info\":{}}";
    // Built from QString pieces because a plain literal passed as const char* would end at the
    // NUL, and the row would then test only the text before it. The segments around the NUL are
    // well formed, so the NUL alone must cause the refusal.
    QTest::newRow("NUL between segments") << QStringLiteral("#EXTM3U\n#EXTINF:4,\na/1.ts\n") +
                                                 QChar(0) + QStringLiteral("#EXTINF:4,\na/2.ts\n");
    QTest::newRow("NUL in a URI") << QStringLiteral("#EXTM3U\n#EXTINF:4,\na/1") + QChar(0) +
                                         QStringLiteral(".ts\n");
}

void TestHlsPlaylist::refuses_what_is_no_playlist() {
    QFETCH(QString, text);
    QVERIFY(!parse_media_playlist(text, kPlaylist).has_value());
}

// Expected values are written in the format of the describe overloads. Keys and init sections are
// listed in the order in which segments first use them, and "key0" or "init0" in a segment line
// points into those lists.
void TestHlsPlaylist::reads_segment_details_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("segments");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("init_sections");

    // Upper-case hexadecimal here, lower-case in the expected text below, since describe prints
    // the decoded bytes through toHex().
    const QString key_line = QStringLiteral(
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k/1.key\",IV=0x000102030405060708090A0B0C0D0E0F\n");
    const QString key = "AES-128 " + kBase + "k/1.key iv=000102030405060708090a0b0c0d0e0f identity";

    QTest::newRow("sequence numbers from 0 without EXT-X-MEDIA-SEQUENCE")
        << "#EXTM3U\n#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n"
        << QStringList{"a.ts #0", "b.ts #1"} << QStringList{} << QStringList{};
    QTest::newRow("sequence numbers from EXT-X-MEDIA-SEQUENCE")
        << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:41\n#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n"
        << QStringList{"a.ts #41", "b.ts #42"} << QStringList{} << QStringList{};
    // 18446744073709551615 is 2^64 - 1, the top of quint64. It must read for one segment; a second
    // segment would need a number past it, which refuses_what_would_be_a_guess covers.
    QTest::newRow("largest sequence number")
        << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:18446744073709551615\n#EXTINF:4,\na.ts\n"
        << QStringList{"a.ts #18446744073709551615"} << QStringList{} << QStringList{};
    // EXT-X-BYTERANGE may stand before or after EXTINF; both orders attach the range to the next
    // URI.
    QTest::newRow("byte ranges with offsets")
        << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:1000@0\nall.ts\n#EXT-X-BYTERANGE:500@2000\n"
           "#EXTINF:4,\nall.ts\n"
        << QStringList{"all.ts #0 @0+1000", "all.ts #1 @2000+500"} << QStringList{}
        << QStringList{};
    // A missing offset means the byte after the previous range: 100 + 1000 = 1100 for the second
    // segment, then 1100 + 500 = 1600 for the third.
    QTest::newRow("byte ranges without offsets follow on")
        << "#EXTM3U\n#EXT-X-BYTERANGE:1000@100\n#EXTINF:4,\nall.ts\n#EXTINF:4,\n"
           "#EXT-X-BYTERANGE:500\nall.ts\n#EXTINF:4,\n#EXT-X-BYTERANGE:7\nall.ts\n"
        << QStringList{"all.ts #0 @100+1000", "all.ts #1 @1100+500", "all.ts #2 @1600+7"}
        << QStringList{} << QStringList{};
    // Whether two segments share a resource is decided on the resolved address, not the written
    // URI. Both resolve to all.ts, so the second range starts at 0 + 10 = 10.
    QTest::newRow("following on the same resource written otherwise")
        << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:10@0\nall.ts\n#EXTINF:4,\n"
           "#EXT-X-BYTERANGE:20\n./x/../all.ts\n"
        << QStringList{"all.ts #0 @0+10", "./x/../all.ts #1 @10+20"} << QStringList{}
        << QStringList{};
    QTest::newRow("a byte range applies to the next segment only")
        << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:10@5\nall.ts\n#EXTINF:4,\nall.ts\n"
        << QStringList{"all.ts #0 @5+10", "all.ts #1"} << QStringList{} << QStringList{};
    // 9223372036854775806 + 1 is 2^63 - 1, the largest signed 64-bit value, so the end of the
    // range still fits.
    QTest::newRow("range ending at the largest file offset")
        << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:1@9223372036854775806\nall.ts\n"
        << QStringList{"all.ts #0 @9223372036854775806+1"} << QStringList{} << QStringList{};
    QTest::newRow("key with IV") << "#EXTM3U\n" + key_line + "#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n"
                                 << QStringList{"a.ts #0 key0", "b.ts #1 key0"} << QStringList{key}
                                 << QStringList{};
    // The missing IV is reported as missing and not filled in from sequence number 7, so code
    // using the key has to handle that case. The short IV 0X1f is padded on the left to 16 bytes,
    // and the prefix may have an upper-case X.
    QTest::newRow("key without IV, short IV zero-filled, lower-case hex")
        << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n#EXT-X-KEY:METHOD=AES-128,URI=\"a.key\"\n"
           "#EXTINF:4,\na.ts\n#EXT-X-KEY:METHOD=AES-128,URI=\"b.key\",IV=0X1f\n#EXTINF:4,\nb.ts\n"
        << QStringList{"a.ts #7 key0", "b.ts #8 key1"}
        << QStringList{"AES-128 " + kBase + "a.key iv=- identity",
                       "AES-128 " + kBase + "b.key iv=0000000000000000000000000000001f identity"}
        << QStringList{};
    // The repeated tag must find the entry already listed, so c.ts gets key0 again and the list
    // keeps one key.
    QTest::newRow("METHOD=NONE ends the key; the same key again is listed once")
        << "#EXTM3U\n" + key_line + "#EXTINF:4,\na.ts\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:4,\nb.ts\n" +
               key_line + "#EXTINF:4,\nc.ts\n"
        << QStringList{"a.ts #0 key0", "b.ts #1", "c.ts #2 key0"} << QStringList{key}
        << QStringList{};
    // The address already has a scheme, so resolving it against the playlist leaves it unchanged.
    QTest::newRow("SAMPLE-AES and its KEYFORMAT kept as written")
        << "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://lesson/7\","
           "KEYFORMAT=\"com.apple.streamingkeydelivery\",KEYFORMATVERSIONS=\"1\"\n"
           "#EXTINF:4,\na.ts\n"
        << QStringList{"a.ts #0 key0"}
        << QStringList{"SAMPLE-AES skd://lesson/7 iv=- com.apple.streamingkeydelivery"}
        << QStringList{};
    // A method the table uses nowhere else is not an error by itself; the expected line has no
    // "error=" part.
    QTest::newRow("other methods kept as written")
        << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-256,URI=\"k\"\n#EXTINF:4,\na.ts\n"
        << QStringList{"a.ts #0 key0"} << QStringList{"AES-256 " + kBase + "k iv=- identity"}
        << QStringList{};
    // Commas inside quotes belong to the value, and METHOD may come after URI. Splitting the line
    // at each comma would break both the address and the versions.
    QTest::newRow("quoted attributes with commas")
        << "#EXTM3U\n#EXT-X-KEY:URI=\"key?ids=1,2&f=a,b\",KEYFORMATVERSIONS=\"1,2\","
           "METHOD=AES-128,KEYFORMAT=\"identity\"\n#EXTINF:4,\na.ts\n"
        << QStringList{"a.ts #0 key0"}
        << QStringList{"AES-128 " + kBase + "key?ids=1,2&f=a,b iv=- identity"} << QStringList{};
    QTest::newRow("key changing mid-playlist")
        << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n"
           "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n#EXTINF:4,\nc.ts\n"
        << QStringList{"a.ts #0 key0", "b.ts #1 key0", "c.ts #2 key1"}
        << QStringList{"AES-128 " + kBase + "k1 iv=- identity",
                       "AES-128 " + kBase + "k2 iv=- identity"}
        << QStringList{};
    // The data: address contains a comma, so this row also depends on quoted values being kept in
    // one piece.
    QTest::newRow("key URIs: relative, root-relative, absolute, other schemes kept")
        << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"../k/a.key\"\n#EXTINF:4,\na.ts\n"
           "#EXT-X-KEY:METHOD=AES-128,URI=\"/k/b.key\"\n#EXTINF:4,\nb.ts\n"
           "#EXT-X-KEY:METHOD=AES-128,URI=\"http://127.0.0.2:9000/k/c.key\"\n#EXTINF:4,\nc.ts\n"
           "#EXT-X-KEY:METHOD=AES-128,URI=\"file:///etc/key\"\n#EXTINF:4,\nd.ts\n"
           "#EXT-X-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAAA\"\n#EXTINF:4,\ne.ts\n"
        << QStringList{"a.ts #0 key0", "b.ts #1 key1", "c.ts #2 key2", "d.ts #3 key3",
                       "e.ts #4 key4"}
        << QStringList{"AES-128 http://127.0.0.1:8000/vod/k/a.key iv=- identity",
                       "AES-128 http://127.0.0.1:8000/k/b.key iv=- identity",
                       "AES-128 http://127.0.0.2:9000/k/c.key iv=- identity",
                       "AES-128 file:///etc/key iv=- identity",
                       "AES-128 data:text/plain;base64,AAAA iv=- identity"}
        << QStringList{};
    // Key tags with different KEYFORMAT values stand side by side until a segment comes. The
    // identity key is chosen although it is neither first nor last, and the two passed over are
    // not listed.
    QTest::newRow("keys of several formats: the identity one counts")
        << "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://one\",KEYFORMAT=\"com.example\"\n" +
               key_line +
               "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://two\",KEYFORMAT=\"org.example\"\n"
               "#EXTINF:4,\na.ts\n"
        << QStringList{"a.ts #0 key0"} << QStringList{key} << QStringList{};
    QTest::newRow("keys of other formats only: the last declared counts")
        << "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://one\",KEYFORMAT=\"com.example\"\n"
           "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://two\",KEYFORMAT=\"org.example\"\n"
           "#EXTINF:4,\na.ts\n"
        << QStringList{"a.ts #0 key0"} << QStringList{"SAMPLE-AES skd://two iv=- org.example"}
        << QStringList{};
    // A missing KEYFORMAT counts as identity, so the second tag has the same format as the first
    // and takes its place. The first key is never used by a segment and so is not listed.
    QTest::newRow("a key of the same format replaces the one before")
        << "#EXTM3U\n" + key_line + "#EXT-X-KEY:METHOD=AES-128,URI=\"k/2.key\"\n#EXTINF:4,\na.ts\n"
        << QStringList{"a.ts #0 key0"} << QStringList{"AES-128 " + kBase + "k/2.key iv=- identity"}
        << QStringList{};
    // The trailing key has no URI, yet it does no harm: keys and maps enter the lists when a
    // segment uses them.
    QTest::newRow("a key or map that no segment follows is not listed")
        << "#EXTM3U\n#EXTINF:4,\na.ts\n#EXT-X-KEY:METHOD=AES-128\n#EXT-X-MAP:URI=\"i.mp4\"\n"
        << QStringList{"a.ts #0"} << QStringList{} << QStringList{};
    QTest::newRow("init section, whole resource")
        << "#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:4,\na.m4s\n#EXTINF:4,\nb.m4s\n"
        << QStringList{"a.m4s #0 init0", "b.m4s #1 init0"} << QStringList{}
        << QStringList{kBase + "init.mp4"};
    // Without an offset a map's range starts at 0, so "560" becomes @0+560. This differs from
    // segment ranges, which continue from the one before.
    QTest::newRow("init section with byte range, with and without offset")
        << "#EXTM3U\n#EXT-X-MAP:URI=\"/i/a.mp4\",BYTERANGE=\"720@16\"\n#EXTINF:4,\na.m4s\n"
           "#EXT-X-MAP:BYTERANGE=\"560\",URI=\"http://127.0.0.2/i/b.mp4\"\n#EXTINF:4,\nb.m4s\n"
        << QStringList{"a.m4s #0 init0", "b.m4s #1 init1"} << QStringList{}
        << QStringList{"http://127.0.0.1:8000/i/a.mp4 @16+720", "http://127.0.0.2/i/b.mp4 @0+560"};
    // Returning to a.mp4 gives index 0 again and not a third entry, so code using the index can
    // tell that it is the same init section.
    QTest::newRow("init sections changing mid-playlist, each listed once")
        << "#EXTM3U\n#EXT-X-MAP:URI=\"a.mp4\"\n#EXTINF:4,\n1.m4s\n#EXT-X-DISCONTINUITY\n"
           "#EXT-X-MAP:URI=\"b.mp4\"\n#EXTINF:4,\n2.m4s\n#EXT-X-DISCONTINUITY\n"
           "#EXT-X-MAP:URI=\"a.mp4\"\n#EXTINF:4,\n3.m4s\n"
        << QStringList{"1.m4s #0 init0", "2.m4s #1 init1 new-timeline",
                       "3.m4s #2 init0 new-timeline"}
        << QStringList{} << QStringList{kBase + "a.mp4", kBase + "b.mp4"};
    // The mark waits for the next segment, even with a byte-range tag in between, and is cleared
    // once that segment has taken it.
    QTest::newRow("a discontinuity marks the segment after it only")
        << "#EXTM3U\n#EXT-X-DISCONTINUITY\n#EXTINF:4,\na.ts\n#EXTINF:4,\nb.ts\n"
           "#EXT-X-DISCONTINUITY\n#EXT-X-BYTERANGE:10@0\n#EXTINF:4,\nc.ts\n#EXTINF:4,\nd.ts\n"
        << QStringList{"a.ts #0 new-timeline", "b.ts #1", "c.ts #2 @0+10 new-timeline", "d.ts #3"}
        << QStringList{} << QStringList{};
    // What counts is the key in force where EXT-X-MAP stands, not where the segment stands: a.m4s
    // is under key0 while its init section clear.mp4 has no key.
    QTest::newRow("init section under a key is encrypted; one before it is not")
        << "#EXTM3U\n#EXT-X-MAP:URI=\"clear.mp4\"\n" + key_line +
               "#EXTINF:4,\na.m4s\n#EXT-X-MAP:URI=\"secret.mp4\"\n#EXTINF:4,\nb.m4s\n"
        << QStringList{"a.m4s #0 key0 init0", "b.m4s #1 key0 init1"} << QStringList{key}
        << QStringList{kBase + "clear.mp4", kBase + "secret.mp4 key0"};
    // The second fragment starts at 560 + 25312 = 25872. The map's own range covers the same file
    // from 0 to 560, and numbering starts at 1 as the tag says.
    QTest::newRow("fMP4 in one file: init section and fragments as byte ranges")
        << "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-MEDIA-SEQUENCE:1\n"
           "#EXT-X-MAP:URI=\"main.mp4\",BYTERANGE=\"560@0\"\n#EXTINF:4.9,\n"
           "#EXT-X-BYTERANGE:25312@560\nmain.mp4\n#EXTINF:4.9,\n#EXT-X-BYTERANGE:25440\n"
           "main.mp4\n#EXT-X-ENDLIST\n"
        << QStringList{"main.mp4 #1 @560+25312 init0", "main.mp4 #2 @25872+25440 init0"}
        << QStringList{} << QStringList{kBase + "main.mp4 @0+560"};
}

void TestHlsPlaylist::reads_durations_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<double>>("seconds");
    QTest::newRow("whole, decimal, with a title")
        << "#EXTM3U\n#EXTINF:10,\na.ts\n#EXTINF:9.5,title\nb.ts\n"
        << QList<double>{10, 9.5};
    // The duration only sizes what the video's index may take: one that does not read is none.
    QTest::newRow("missing, unreadable or negative count as none")
        << "#EXTM3U\n#EXTINF:,\na.ts\n#EXTINF:ten,\nb.ts\n#EXTINF:-4,\nc.ts\n"
        << QList<double>{0, 0, 0};
}

void TestHlsPlaylist::reads_durations() {
    QFETCH(QString, text);
    QFETCH(QList<double>, seconds);
    const std::optional<MediaPlaylist> playlist = parse_media_playlist(text, kPlaylist);
    QVERIFY(playlist);
    QList<double> read;
    for (const MediaSegment& segment : playlist->segments) read.append(segment.duration);
    QCOMPARE(read, seconds);
}

void TestHlsPlaylist::reads_segment_details() {
    QFETCH(QString, text);
    QFETCH(QStringList, segments);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, init_sections);

    const std::optional<MediaPlaylist> playlist = parse_media_playlist(text, kPlaylist);
    QVERIFY(playlist.has_value());
    QCOMPARE(describe_all(playlist->segments), segments);
    QCOMPARE(describe_all(playlist->keys), keys);
    QCOMPARE(describe_all(playlist->init_sections), init_sections);
    // The rows are media playlists, so nothing in them may be taken for a variant.
    QVERIFY(playlist->variants.isEmpty());
}

// Each row holds the attribute text of one EXT-X-KEY tag and the key it must yield. Whatever could
// be read is kept next to the error, and the format stays at identity when none was read.
void TestHlsPlaylist::keys_that_do_not_read_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("key");

    QTest::newRow("IV not hexadecimal")
        << "METHOD=AES-128,URI=\"k\",IV=0x0011223344556677889900aabbccddzz"
        << "AES-128 " + kBase +
               "k iv=- identity error=EXT-X-KEY: IV is not a 128-bit hexadecimal "
               "number";
    // 33 digits, one more than 16 bytes can hold. It is refused although the extra digit is a
    // leading zero.
    QTest::newRow("IV longer than 128 bits")
        << "METHOD=AES-128,URI=\"k\",IV=0x000112233445566778899aabbccddeeff"
        << "AES-128 " + kBase +
               "k iv=- identity error=EXT-X-KEY: IV is not a 128-bit hexadecimal "
               "number";
    QTest::newRow("IV without 0x")
        << "METHOD=AES-128,URI=\"k\",IV=00112233445566778899aabbccddeeff"
        << "AES-128 " + kBase +
               "k iv=- identity error=EXT-X-KEY: IV is not a 128-bit hexadecimal "
               "number";
    // A quoted value does not count as a hexadecimal number, even if the text inside the quotes
    // would read as one.
    QTest::newRow("IV quoted")
        << "METHOD=AES-128,URI=\"k\",IV=\"0x00112233445566778899aabbccddeeff\""
        << "AES-128 " + kBase +
               "k iv=- identity error=EXT-X-KEY: IV is not a 128-bit hexadecimal "
               "number";
    // The two blanks after the method surround an empty address. The IV is still decoded, so a
    // missing URI does not stop the other attributes from being read.
    QTest::newRow("no URI") << "METHOD=AES-128,IV=0x1"
                            << "AES-128  iv=00000000000000000000000000000001 identity "
                               "error=EXT-X-KEY: no quoted URI";
    QTest::newRow("URI not quoted") << "METHOD=AES-128,URI=k"
                                    << "AES-128  iv=- identity error=EXT-X-KEY: no quoted URI";
    QTest::newRow("no METHOD") << "URI=\"k\""
                               << " " + kBase + "k iv=- identity error=EXT-X-KEY: no METHOD";
    QTest::newRow("KEYFORMAT not quoted")
        << "METHOD=AES-128,URI=\"k\",KEYFORMAT=identity"
        << "AES-128 " + kBase + "k iv=- identity error=EXT-X-KEY: KEYFORMAT is not a quoted string";
    // When the list as a whole fails, no attribute of it is used, not even the METHOD before the
    // fault.
    QTest::newRow("blank after a comma")
        << "METHOD=AES-128, URI=\"k\""
        << "  iv=- identity error=EXT-X-KEY: the attribute list does not read";
    // Taking the first METHOD would switch encryption off and taking the second would switch it
    // on, so the duplicate makes the whole list unreadable.
    QTest::newRow("METHOD twice")
        << "METHOD=NONE,METHOD=AES-128,URI=\"k\""
        << "  iv=- identity error=EXT-X-KEY: the attribute list does not read";
    // Empty text parses as a list with no attributes, so the complaint is about METHOD and not
    // about the list. METHOD is also reported ahead of the missing URI.
    QTest::newRow("no attribute list") << ""
                                       << "  iv=- identity error=EXT-X-KEY: no METHOD";
}

void TestHlsPlaylist::keys_that_do_not_read() {
    QFETCH(QString, tag);
    QFETCH(QString, key);

    // Still the key in force, so the segment under it fails with the cause instead of being
    // taken for clear.
    const std::optional<MediaPlaylist> playlist =
        parse_media_playlist("#EXTM3U\n#EXT-X-KEY:" + tag + "\n#EXTINF:4,\na.ts\n", kPlaylist);
    QVERIFY(playlist.has_value());
    QCOMPARE(describe_all(playlist->segments), QStringList{"a.ts #0 key0"});
    QCOMPARE(describe_all(playlist->keys), QStringList{key});
}

// Faults that would give wrong bytes or wrong sequence numbers if the reader filled in a value.
// Each must refuse the whole playlist, unlike a broken key, which is kept with its error.
void TestHlsPlaylist::refuses_what_would_be_a_guess_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("byte range without offset on the first segment")
        << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:100\nall.ts\n";
    // The earlier segment covers its whole resource, so no known end exists from which the second
    // range could continue.
    QTest::newRow("byte range without offset after a whole segment")
        << "#EXTM3U\n#EXTINF:4,\nall.ts\n#EXTINF:4,\n#EXT-X-BYTERANGE:100\nall.ts\n";
    // The range before belongs to a.ts, and its end says nothing about where to start in b.ts.
    QTest::newRow("byte range without offset after a range of another resource")
        << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:100@0\na.ts\n#EXTINF:4,\n"
           "#EXT-X-BYTERANGE:100\nb.ts\n";
    QTest::newRow("byte range not a number")
        << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:ten@0\na.ts\n";
    QTest::newRow("byte range offset not a number")
        << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:10@\na.ts\n";
    QTest::newRow("byte range negative") << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:-10@0\na.ts\n";
    QTest::newRow("byte range without value") << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE\na.ts\n";
    // A zero length is refused even though both numbers read.
    QTest::newRow("byte range empty") << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:0@10\na.ts\n";
    // 9223372036854775806 + 2 is 2^63, one past the largest signed 64-bit offset. The row with
    // length 1 in reads_segment_details is the last that fits.
    QTest::newRow("byte range past the largest file offset")
        << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:2@9223372036854775806\na.ts\n";
    QTest::newRow("byte range past 2^64")
        << "#EXTM3U\n#EXTINF:4,\n#EXT-X-BYTERANGE:1@18446744073709551616\na.ts\n";
    // The number has to be known before the first segment is numbered; a.ts would already have
    // been given 0.
    QTest::newRow("media sequence after a segment")
        << "#EXTM3U\n#EXTINF:4,\na.ts\n#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:4,\nb.ts\n";
    // A repeat is refused even when both values agree.
    QTest::newRow("media sequence twice")
        << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:5\n#EXT-X-MEDIA-SEQUENCE:5\n#EXTINF:4,\na.ts\n";
    QTest::newRow("media sequence not a number")
        << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0x10\n#EXTINF:4,\na.ts\n";
    // The first segment takes 2^64 - 1; counting on would wrap to 0 and give b.ts a wrong number.
    QTest::newRow("media sequence numbers run out")
        << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:18446744073709551615\n#EXTINF:4,\na.ts\n"
           "#EXTINF:4,\nb.ts\n";
    QTest::newRow("map without URI")
        << "#EXTM3U\n#EXT-X-MAP:BYTERANGE=\"1@0\"\n#EXTINF:4,\na.m4s\n";
    QTest::newRow("map URI not quoted") << "#EXTM3U\n#EXT-X-MAP:URI=init.mp4\n#EXTINF:4,\na.m4s\n";
    QTest::newRow("map byte range not quoted")
        << "#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=560@0\n#EXTINF:4,\na.m4s\n";
    QTest::newRow("map byte range not a number")
        << "#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"560@x\"\n#EXTINF:4,\na.m4s\n";
    QTest::newRow("map byte range empty")
        << "#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"0@0\"\n#EXTINF:4,\na.m4s\n";
    // The line ends before the closing quote. A broken map list refuses the playlist, whereas a
    // broken key list is reported on the key.
    QTest::newRow("map attribute list broken")
        << "#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\n#EXTINF:4,\na.m4s\n";
}

void TestHlsPlaylist::refuses_what_would_be_a_guess() {
    QFETCH(QString, text);
    QVERIFY(!parse_media_playlist(text, kPlaylist).has_value());
}

// The last column is the written URI of the variant that highest_bandwidth_variant should choose,
// or an empty string when there is nothing to choose from.
void TestHlsPlaylist::reads_variants_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("variants");
    QTest::addColumn<QString>("picked");

    // The I-frame entry has the largest number, 9000000, but it is no variant and must be neither
    // listed nor picked. BANDWIDTH is also found after a quoted CODECS value with a comma in it.
    QTest::newRow("three variants, the highest in the middle")
        << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nlow/index.m3u8\n"
           "#EXT-X-STREAM-INF:CODECS=\"avc1.4d401f,mp4a.40.2\",BANDWIDTH=2560000\n"
           "/hls/high/index.m3u8\n"
           "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=9000000,URI=\"iframe.m3u8\"\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=1280000\nhttp://127.0.0.2:9000/mid.m3u8\n"
        << QStringList{"low/index.m3u8 " + kBase + "low/index.m3u8 800000",
                       "/hls/high/index.m3u8 http://127.0.0.1:8000/hls/high/index.m3u8 2560000",
                       "http://127.0.0.2:9000/mid.m3u8 http://127.0.0.2:9000/mid.m3u8 1280000"}
        << "/hls/high/index.m3u8";
    // b.m3u8 and c.m3u8 both have 300; a later variant replaces the choice only if its bandwidth
    // is strictly greater.
    QTest::newRow("a tie goes to the first")
        << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100\na.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=300\n"
           "b.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=300\nc.m3u8\n"
        << QStringList{"a.m3u8 " + kBase + "a.m3u8 100", "b.m3u8 " + kBase + "b.m3u8 300",
                       "c.m3u8 " + kBase + "c.m3u8 300"}
        << "b.m3u8";
    // Four ways to fail: missing, quoted, not a plain integer, and a list broken by the blank
    // after the comma. The variants are still kept, and with all at 0 the first one wins.
    QTest::newRow("a bandwidth that does not read counts as 0")
        << "#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=1x1\na.m3u8\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=\"900\"\nb.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=1e9\n"
           "c.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=5, X=1\nd.m3u8\n"
        << QStringList{"a.m3u8 " + kBase + "a.m3u8 0", "b.m3u8 " + kBase + "b.m3u8 0",
                       "c.m3u8 " + kBase + "c.m3u8 0", "d.m3u8 " + kBase + "d.m3u8 0"}
        << "a.m3u8";
    QTest::newRow("a media playlist has none") << "#EXTM3U\n#EXTINF:4,\na.ts\n"
                                               << QStringList{} << QString();
}

void TestHlsPlaylist::reads_variants() {
    QFETCH(QString, text);
    QFETCH(QStringList, variants);
    QFETCH(QString, picked);

    const std::optional<MediaPlaylist> playlist = parse_media_playlist(text, kPlaylist);
    QVERIFY(playlist.has_value());
    QCOMPARE(describe_all(playlist->variants), variants);
    const std::optional<VariantStream> best = highest_bandwidth_variant(playlist->variants);
    // An empty string stands for "no variant", which is what the media playlist row expects.
    QCOMPARE(best ? best->uri : QString(), picked);
}

// Each row parses a list, looks up one name, and states the value and whether it was quoted. The
// flag matters because callers treat quoted and bare values differently, as the key and map rows
// show.
void TestHlsPlaylist::reads_attribute_lists_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");  // what find(name) gives: "-" for nothing
    QTest::addColumn<bool>("quoted");

    QTest::newRow("quoted string with commas and equals signs") << "A=1,URI=\"x?a=1,b=2\",B=C"
                                                                << "URI"
                                                                << "x?a=1,b=2" << true;
    QTest::newRow("value after a quoted one") << "URI=\"a,b\",B=C"
                                              << "B"
                                              << "C" << false;
    // An empty quoted value is present, so it must give "" and not the "-" of an absent name.
    QTest::newRow("empty quoted string") << "URI=\"\""
                                         << "URI"
                                         << "" << true;
    QTest::newRow("hexadecimal value") << "IV=0x0A"
                                       << "IV"
                                       << "0x0A" << false;
    QTest::newRow("names with digits and dashes") << "X-2=a"
                                                  << "X-2"
                                                  << "a" << false;
    QTest::newRow("absent name") << "A=1"
                                 << "B"
                                 << "-" << false;
    // An empty text is a valid list, not a parse failure; looking up a name in it finds nothing.
    QTest::newRow("empty list") << ""
                                << "A"
                                << "-" << false;
}

void TestHlsPlaylist::reads_attribute_lists() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, quoted);

    const std::optional<HlsAttributeList> list = HlsAttributeList::parse(text);
    QVERIFY(list.has_value());
    // QLatin1String only points at its characters, so the converted bytes are held in a variable
    // that outlives the lookup.
    const QByteArray latin_name = name.toLatin1();
    const HlsAttribute* attribute = list->find(QLatin1String(latin_name));
    QCOMPARE(attribute ? attribute->value.toString() : QStringLiteral("-"), value);
    // The pointer is null for an absent name; the && keeps it from being followed and gives false,
    // as those rows expect.
    QCOMPARE(attribute && attribute->quoted, quoted);
}

// One fault anywhere makes parse() return nothing, so a caller never gets the part of a list that
// came before it.
void TestHlsPlaylist::refuses_broken_attribute_lists_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("lower-case name") << "uri=\"a\"";
    QTest::newRow("name twice") << "A=1,A=1";
    QTest::newRow("trailing comma") << "A=1,";
    // A bare value needs at least one character, while a quoted one may be empty.
    QTest::newRow("empty value") << "A=,B=1";
    QTest::newRow("no value") << "A";
    QTest::newRow("unclosed quote") << "A=\"1,B=2";
    QTest::newRow("text after a closing quote") << "A=\"1\"x";
    QTest::newRow("quote inside a value") << "A=1\"2\"";
    QTest::newRow("blank in a value") << "A=1 2";
    // Quotes allow commas and equals signs but not a carriage return.
    QTest::newRow("carriage return in a quoted string") << "A=\"1\r2\"";
}

void TestHlsPlaylist::refuses_broken_attribute_lists() {
    QFETCH(QString, text);
    QVERIFY(!HlsAttributeList::parse(text).has_value());
}

// Failing rows carry 0 as a filler that is not compared. The quint64 casts are needed because
// QtTest checks the type of each value against its column, and a bare 0 would be an int.
void TestHlsPlaylist::reads_decimal_integers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<quint64>("value");

    QTest::newRow("zero") << "0" << true << quint64(0);
    QTest::newRow("leading zeros") << "007" << true << quint64(7);
    QTest::newRow("largest") << "18446744073709551615" << true << quint64(18446744073709551615ULL);
    // 2^64 itself must be refused; wrapping round would yield 0.
    QTest::newRow("one past the largest") << "18446744073709551616" << false << quint64(0);
    // The value is just 1, but the text is longer than the 20 digits of the largest number. Length
    // alone refuses it, leading zeros included.
    QTest::newRow("21 digits") << "000000000000000000001" << false << quint64(0);
    QTest::newRow("empty") << "" << false << quint64(0);
    QTest::newRow("sign") << "+1" << false << quint64(0);
    QTest::newRow("blank") << " 1" << false << quint64(0);
    QTest::newRow("fraction") << "1.5" << false << quint64(0);
    // U+0661 is the Arabic-Indic digit one, which Unicode-aware digit tests accept. The reader
    // must take only 0 to 9.
    QTest::newRow("non-ASCII digit") << QStringLiteral("\u0661") << false << quint64(0);
}

void TestHlsPlaylist::reads_decimal_integers() {
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(quint64, value);

    const std::optional<quint64> got = parse_decimal_integer(text);
    QCOMPARE(got.has_value(), reads);
    // When reads is false, a passing check above means that got is empty, so it must not be
    // dereferenced.
    if (reads) QCOMPARE(*got, value);
}

// The test asks for a width of 4 bytes, so up to 8 digits fit. Shorter input is filled with zeros
// on the left.
void TestHlsPlaylist::reads_hexadecimal_sequences_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");  // hex of the 4-byte value; empty: does not read

    // Wrapped in QByteArray because a plain literal would be stored as a QString and not match the
    // column.
    QTest::newRow("full width") << "0x0A0b0C0d" << QByteArray("0a0b0c0d");
    QTest::newRow("upper-case X, short") << "0X1" << QByteArray("00000001");
    // Digits pair up from the right, so three digits become 0a bc after two zero bytes. Pairing
    // from the left would give ab c0.
    QTest::newRow("odd digit count") << "0xABC" << QByteArray("00000abc");
    QTest::newRow("leading zeros within the width") << "0x00000001" << QByteArray("00000001");
    // Nine digits exceed the 8 that fit, even though the surplus one is a zero.
    QTest::newRow("too many digits") << "0x000000001" << QByteArray();
    QTest::newRow("no digits") << "0x" << QByteArray();
    QTest::newRow("no prefix") << "0a0b0c0d" << QByteArray();
    QTest::newRow("not hex") << "0x0g" << QByteArray();
    QTest::newRow("blank") << "0x 1" << QByteArray();
}

void TestHlsPlaylist::reads_hexadecimal_sequences() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    const std::optional<QByteArray> got = parse_hexadecimal_sequence(text, 4);
    // A failed read is turned into an empty array, matching the empty entry in the table.
    // Successful rows expect exactly 8 hexadecimal characters, so a missing zero fill fails too.
    QCOMPARE(got ? got->toHex() : QByteArray(), bytes);
}

// Supplies a main() that creates no application object, so tests added here cannot rely on one or
// on its event loop.
QTEST_APPLESS_MAIN(TestHlsPlaylist)
#include "tst_hls_playlist.moc"
