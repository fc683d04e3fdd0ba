#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include "failure/failure_phrase.h"
#include "portal_sim/portal_sim.h"
#include "support/aes_fixture.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/stdout_capture.h"

// Every standard form of media playlist gives a playable video, byte for byte what the
// packager meant, or the lesson fails on its failure path: a log line, no video, no record.

namespace {

using portal_sim::Fault;
using portal_sim::PortalSim;

const QString kId = QStringLiteral("f00d");
const QString kTitle = QStringLiteral("2020-03-02-七年级-数学-第一课-张老师-f00d");
const QString kGrade = QStringLiteral("七年级");
// Relative URIs in the playlists resolve against this directory: "enc/s1.ts" is asked for as
// /vod/v1/enc/s1.ts, while "/keys/k1" starts at the server's root. The targets in the rows depend
// on this path.
const std::string kPlaylistTarget = "/vod/v1/index.mp4.m3u8";

// Gives a repeatable pattern in place of random data. Seed 4 starts at 524 & 0xFF = 12 and goes on
// with 19, 26 and so on. The pattern repeats after 256 bytes, so slices taken at offsets that
// differ by a multiple of 256 would look alike.
QByteArray bytes(int seed, int size) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) out[i] = static_cast<char>((seed * 131 + i * 7) & 0xFF);
    return out;
}

// An ISO BMFF box: its size, its type, its payload.
QByteArray box(const QByteArray& type, const QByteArray& payload) {
    // The size field counts its own 4 bytes and the 4 of the type, so a payload of 92 bytes makes
    // a box of 100. The type must be four characters long for this sum to hold.
    const int size = 8 + payload.size();
    QByteArray out;
    // Most significant byte first, as the format requires: a size of 100 is written as 00 00 00 64
    // in hex.
    for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>(size >> shift));
    return out + type + payload;
}

QByteArray transport_stream(unsigned seed, int packets) {
    return QByteArray::fromStdString(portal_sim::make_ts_segment(seed, packets));
}

const QByteArray kKey1 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kKey2 = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");
const QByteArray kIv = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
// The three streams differ in seed and in packet count, so a segment that is lost, repeated or out
// of order changes the joined video.
const QByteArray kPlain1 = transport_stream(1, 5);
const QByteArray kPlain2 = transport_stream(2, 4);
const QByteArray kPlain3 = transport_stream(3, 3);
// One resource that byte ranges cut up: an init section of 100 bytes, then media.
const QByteArray kWhole = box("ftyp", bytes(4, 92)) + bytes(5, 900);
// Two init sections of one length in one file, at offsets 0 and 500.
const QByteArray kTwoInits =
    box("ftyp", bytes(4, 92)) + bytes(5, 400) + box("ftyp", bytes(6, 92)) + bytes(7, 400);
// Both init boxes are 14 bytes long and differ only in their last byte, so a mix-up shows in the
// content and not in the length.
const QByteArray kInitA = box("ftyp", "INIT-A");
const QByteArray kInitB = box("ftyp", "INIT-B");

// Builds the IV that HLS prescribes when a key tag has none: the segment's media sequence number
// as a 16-byte big-endian integer. Only the last byte is filled, so this holds for numbers from 0
// to 255; 7 gives fifteen zero bytes and then 07.
QByteArray sequence_iv(int number) {
    QByteArray iv(16, '\0');
    iv[15] = static_cast<char>(number);
    return iv;
}

// The end tag is appended directly, so a body that isn't empty must end with a newline, or its
// last line would run into the tag.
QString playlist(const QString& body) {
    return QStringLiteral("#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:10\n") + body +
           QStringLiteral("#EXT-X-ENDLIST\n");
}

QString media(const QStringList& uris) {
    QString text;
    for (const QString& uri : uris) text += "#EXTINF:10,\n" + uri + "\n";
    return playlist(text);
}

struct Setup {
    QTemporaryDir root;
    PortalSim sim;
    LessonDriver driver;

    Setup() {
        driver.settings.portal_base = QString::fromStdString(sim.base_url());
        driver.download_path = root.path();
        driver.settings.timeout_ms = 10000;
        fix_connections(driver.settings, connections_row());
        // Passing failures are tried again within milliseconds.
        driver.settings.backoff = {10, 50};
        sim.serve_play_answer(kId.toStdString(), "{\"info\":{\"playurl\":\"" + sim.base_url() +
                                                     kPlaylistTarget + "\"}}");
    }
    void serve(const QStringList& targets, const QList<QByteArray>& bodies) {
        for (int i = 0; i < targets.size(); ++i) {
            sim.serve(targets.at(i).toStdString(), bodies.at(i).toStdString());
        }
    }
    QStringList download() {
        StdoutCapture capture;
        driver.get_m3u8(kId, kTitle, kGrade);
        return capture.lines();
    }
    QStringList files() const { return files_under(root.path()); }
    int requests(const QString& target) const {
        return static_cast<int>(sim.requests_for(target.toStdString()).size());
    }
};

// The title lines are expected even with 0 segments, because a lesson that fails over its playlist
// or key has already announced itself.
QStringList begun(int segments) {
    QStringList lines{QStringLiteral("开始下载:"), kTitle};
    for (int k = 1; k <= segments; ++k) lines << QStringLiteral("正在下载第%1个分段").arg(k);
    return lines;
}

}  // namespace

class PlaylistFormsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { add_connection_rows(); }
    void playable_video_data();
    void playable_video();
    void lesson_fails_data();
    void lesson_fails();
    void a_key_is_retried_as_a_segment_is();
    void a_refused_playlist_is_told_with_its_address_data();
    void a_refused_playlist_is_told_with_its_address();
};

void PlaylistFormsTest::playable_video_data() {
    QTest::addColumn<QString>("playlist");     // served at kPlaylistTarget
    QTest::addColumn<QStringList>("targets");  // what the simulator serves besides
    QTest::addColumn<QList<QByteArray>>("bodies");
    QTest::addColumn<QString>("ignores_range");  // a target answered whole despite a Range
    QTest::addColumn<QByteArray>("video");
    QTest::addColumn<QStringList>("asked_once");  // requested exactly once
    QTest::addColumn<QStringList>("never_asked");

    // Left without an IV and without a line end, so that a row can either append ",IV=0x..." or
    // close the tag as it is.
    const QString key1 = QStringLiteral("#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k1\"");
    // Both segments are encrypted from the same IV, so decryption has to start afresh at each
    // segment and not chain on from the one before. The key serves two segments but may be fetched
    // only once.
    QTest::newRow("AES-128 with an IV")
        << playlist(key1 + ",IV=0x" + kIv.toHex() +
                    "\n#EXTINF:10,\nenc/s1.ts\n#EXTINF:10,\nenc/s2.ts\n")
        << QStringList{"/keys/k1", "/vod/v1/enc/s1.ts", "/vod/v1/enc/s2.ts"}
        << QList<QByteArray>{kKey1, aes128_cbc_encrypt(kPlain1, kKey1, kIv),
                             aes128_cbc_encrypt(kPlain2, kKey1, kIv)}
        << QString() << kPlain1 + kPlain2 << QStringList{"/keys/k1"} << QStringList{};
    // Numbering starts at 7, so the first segment needs IV 7 and the second IV 8. Counting from 0,
    // or using one IV for both, would garble the start of a segment.
    QTest::newRow("AES-128, IV from the media sequence number")
        << playlist("#EXT-X-MEDIA-SEQUENCE:7\n" + key1 +
                    "\n#EXTINF:10,\nenc/s1.ts\n#EXTINF:10,\nenc/s2.ts\n")
        << QStringList{"/keys/k1", "/vod/v1/enc/s1.ts", "/vod/v1/enc/s2.ts"}
        << QList<QByteArray>{kKey1, aes128_cbc_encrypt(kPlain1, kKey1, sequence_iv(7)),
                             aes128_cbc_encrypt(kPlain2, kKey1, sequence_iv(8))}
        << QString() << kPlain1 + kPlain2 << QStringList{"/keys/k1"} << QStringList{};
    // A key tag holds until the next one. Both keys share an IV, so only a change of key can
    // decrypt s2, and METHOD=NONE must switch decryption off for s3, which is served in clear.
    QTest::newRow("two keys, then clear")
        << playlist(key1 + ",IV=0x" + kIv.toHex() +
                    "\n#EXTINF:10,\ns1.ts\n#EXT-X-KEY:METHOD=AES-128,URI=\"k2.key\",IV=0x" +
                    kIv.toHex() +
                    "\n#EXTINF:10,\ns2.ts\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:10,\ns3.ts\n")
        << QStringList{"/keys/k1", "/vod/v1/k2.key", "/vod/v1/s1.ts", "/vod/v1/s2.ts",
                       "/vod/v1/s3.ts"}
        << QList<QByteArray>{kKey1, kKey2, aes128_cbc_encrypt(kPlain1, kKey1, kIv),
                             aes128_cbc_encrypt(kPlain2, kKey2, kIv), kPlain3}
        << QString() << kPlain1 + kPlain2 + kPlain3 << QStringList{"/keys/k1", "/vod/v1/k2.key"}
        << QStringList{};
    // init-a covers two segments, yet it must be fetched once and written once, ahead of a1 and
    // not again ahead of a2.
    QTest::newRow("init sections, each once before its segments")
        << playlist(
               "#EXT-X-MAP:URI=\"init-a.mp4\"\n#EXTINF:10,\na1.m4s\n#EXTINF:10,\na2.m4s\n"
               "#EXT-X-MAP:URI=\"init-b.mp4\"\n#EXTINF:10,\nb1.m4s\n")
        << QStringList{"/vod/v1/init-a.mp4", "/vod/v1/a1.m4s", "/vod/v1/a2.m4s",
                       "/vod/v1/init-b.mp4", "/vod/v1/b1.m4s"}
        << QList<QByteArray>{kInitA, kPlain1, kPlain2, kInitB, kPlain3} << QString()
        << kInitA + kPlain1 + kPlain2 + kInitB + kPlain3
        << QStringList{"/vod/v1/init-a.mp4", "/vod/v1/init-b.mp4"} << QStringList{};
    // The second range gives no offset, so it goes on where the one before ended: 100 + 300 = 400.
    // It runs to 650, where the third begins.
    const QString ranged = QStringLiteral(
        "#EXT-X-MAP:URI=\"main.mp4\",BYTERANGE=\"100@0\"\n#EXTINF:10,\n#EXT-X-BYTERANGE:300@100\n"
        "main.mp4\n#EXTINF:10,\n#EXT-X-BYTERANGE:250\nmain.mp4\n#EXTINF:10,\n"
        "#EXT-X-BYTERANGE:350@650\nmain.mp4\n");
    // The four slices add up to 100 + 300 + 250 + 350 = 1000 bytes, all of kWhole in order.
    const QByteArray cut =
        kWhole.left(100) + kWhole.mid(100, 300) + kWhole.mid(400, 250) + kWhole.mid(650, 350);
    QTest::newRow("byte ranges, server honours Range")
        << playlist(ranged) << QStringList{"/vod/v1/main.mp4"} << QList<QByteArray>{kWhole}
        << QString() << cut << QStringList{} << QStringList{};
    // The same video is expected although every answer holds all 1000 bytes: each part has to be
    // cut from the full body, or the video would contain the file several times over.
    QTest::newRow("byte ranges, server sends the whole file")
        << playlist(ranged) << QStringList{"/vod/v1/main.mp4"} << QList<QByteArray>{kWhole}
        << "/vod/v1/main.mp4" << cut << QStringList{} << QStringList{};
    // Equal lengths at different offsets of one file: two init sections, not one.
    QTest::newRow("two init sections in one file, each before its segment")
        << playlist(
               "#EXT-X-MAP:URI=\"main.mp4\",BYTERANGE=\"100@0\"\n#EXTINF:10,\ns1.m4s\n"
               "#EXT-X-MAP:URI=\"main.mp4\",BYTERANGE=\"100@500\"\n#EXTINF:10,\ns2.m4s\n")
        << QStringList{"/vod/v1/main.mp4", "/vod/v1/s1.m4s", "/vod/v1/s2.m4s"}
        << QList<QByteArray>{kTwoInits, kPlain1, kPlain2} << QString()
        << kTwoInits.left(100) + kPlain1 + kTwoInits.mid(500, 100) + kPlain2
        << QStringList{"/vod/v1/s1.m4s", "/vod/v1/s2.m4s"} << QStringList{};
    // The best variant stands in the middle, so taking simply the first or the last would fail.
    // Its segments resolve against its own address, giving /vod/v1/high/s1.ts and not
    // /vod/v1/s1.ts.
    QTest::newRow("master playlist: the highest bandwidth")
        << QStringLiteral(
               "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\nhigh/index.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=1200000\nmid/index.m3u8\n")
        << QStringList{"/vod/v1/high/index.m3u8", "/vod/v1/high/s1.ts", "/vod/v1/high/s2.ts"}
        << QList<QByteArray>{media({"s1.ts", "s2.ts"}).toUtf8(), kPlain1, kPlain2} << QString()
        << kPlain1 + kPlain2 << QStringList{"/vod/v1/high/index.m3u8"}
        << QStringList{"/vod/v1/low/index.m3u8", "/vod/v1/mid/index.m3u8"};
}

void PlaylistFormsTest::playable_video() {
    QFETCH(QString, playlist);
    QFETCH(QStringList, targets);
    QFETCH(QList<QByteArray>, bodies);
    QFETCH(QString, ignores_range);
    QFETCH(QByteArray, video);
    QFETCH(QStringList, asked_once);
    QFETCH(QStringList, never_asked);

    Setup t;
    t.sim.serve(kPlaylistTarget, playlist.toStdString());
    t.serve(targets, bodies);
    if (!ignores_range.isEmpty()) {
        Fault whole;
        whole.kind = Fault::Kind::IgnoreRange;
        t.sim.set_fault(ignores_range.toStdString(), whole);
    }

    const QStringList lines = t.download();

    const QString saved = kGrade + "/" + kTitle + ".mp4";
    QVERIFY2(lines.contains(QStringLiteral("合并文件完毕...")), qPrintable(lines.join('\n')));
    QCOMPARE(read_file(t.root.filePath(saved)), video);
    // The full list of files is compared, so a leftover segment or a failure log fails the test
    // even when the video is right.
    QCOMPARE(t.files(), (QStringList{"ydown.txt", saved}));
    for (const QString& target : asked_once) QCOMPARE(t.requests(target), 1);
    for (const QString& target : never_asked) QCOMPARE(t.requests(target), 0);
}

void PlaylistFormsTest::lesson_fails_data() {
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QList<QByteArray>>("bodies");
    QTest::addColumn<QString>("shifts_range");  // a target answered with another range
    QTest::addColumn<int>("segments_begun");
    QTest::addColumn<int>("reloads");  // retry lines of the last segment begun

    // Starts with a newline because the key tags it follows are left open, which lets a row add
    // attributes first.
    const QString segment = QStringLiteral("\n#EXTINF:10,\ns1.ts\n");
    const QStringList key_and_segment{"/keys/k1", "/vod/v1/s1.ts"};
    const QByteArray encrypted = aes128_cbc_encrypt(kPlain1, kKey1, kIv);
    const QString key =
        QStringLiteral("#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k1\",IV=0x") + kIv.toHex();

    QTest::newRow("no media segments")
        << playlist("") << QStringList{} << QList<QByteArray>{} << QString() << 0 << 0;
    // The chosen variant offers only another variant, and the lesson fails at this second level
    // instead of following it further.
    QTest::newRow("a variant that is itself a master")
        << QStringLiteral("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhigh/index.m3u8\n")
        << QStringList{"/vod/v1/high/index.m3u8"}
        << QList<QByteArray>{"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\ndeeper/index.m3u8\n"}
        << QString() << 0 << 0;
    // An AES-128 key is exactly 16 bytes. This row and the next sit one byte to either side, and
    // both must fail before any segment is begun.
    QTest::newRow("key of 15 bytes")
        << playlist(key + segment) << key_and_segment
        << QList<QByteArray>{kKey1.left(15), encrypted} << QString() << 0 << 0;
    QTest::newRow("key of 17 bytes")
        << playlist(key + segment) << key_and_segment << QList<QByteArray>{kKey1 + "x", encrypted}
        << QString() << 0 << 0;
    QTest::newRow("key missing") << playlist(key + segment) << QStringList{"/vod/v1/s1.ts"}
                                 << QList<QByteArray>{encrypted} << QString() << 0 << 0;
    // The segment itself is served, so the failure comes from the key's address alone. The test
    // function also checks that its path isn't asked of the simulator.
    QTest::newRow("key on another scheme")
        << playlist("#EXT-X-KEY:METHOD=AES-128,URI=\"file:///etc/hostname\"" + segment)
        << QStringList{"/vod/v1/s1.ts"} << QList<QByteArray>{encrypted} << QString() << 0 << 0;
    QTest::newRow("SAMPLE-AES") << playlist("#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"/keys/k1\"" +
                                            segment)
                                << key_and_segment << QList<QByteArray>{kKey1, encrypted}
                                << QString() << 0 << 0;
    // Key, IV and segment would all work together, so only the KEYFORMAT attribute can make this
    // lesson fail.
    QTest::newRow("another key format")
        << playlist(key + ",KEYFORMAT=\"com.example.drm\"" + segment) << key_and_segment
        << QList<QByteArray>{kKey1, encrypted} << QString() << 0 << 0;
    // What the wrong key gives is no MPEG-TS: tried again, as a body garbled on its way is.
    QTest::newRow("the wrong key") << playlist(key + segment) << key_and_segment
                                   << QList<QByteArray>{kKey2, encrypted} << QString() << 1 << 5;
    // One segment is begun and no reload line follows: an answer with the wrong range fails the
    // lesson at once, unlike a garbled body.
    QTest::newRow("a range answered with another range")
        << playlist("#EXTINF:10,\n#EXT-X-BYTERANGE:300@100\nmain.ts\n")
        << QStringList{"/vod/v1/main.ts"} << QList<QByteArray>{kWhole} << "/vod/v1/main.ts" << 1
        << 0;
}

void PlaylistFormsTest::lesson_fails() {
    QFETCH(QString, playlist);
    QFETCH(QStringList, targets);
    QFETCH(QList<QByteArray>, bodies);
    QFETCH(QString, shifts_range);
    QFETCH(int, segments_begun);
    QFETCH(int, reloads);

    Setup t;
    t.sim.serve(kPlaylistTarget, playlist.toStdString());
    t.serve(targets, bodies);
    if (!shifts_range.isEmpty()) {
        Fault shifted;
        shifted.kind = Fault::Kind::ShiftedRange;
        t.sim.set_fault(shifts_range.toStdString(), shifted);
    }

    const QStringList lines = t.download();

    const QStringList failure{QStringLiteral("下载失败"), QStringLiteral("开始删除已下载ts文件..."),
                              QStringLiteral("开始写入下载记录："),
                              kId + QStringLiteral("：下载失败"), QStringLiteral("删除完成...")};
    // The console wording changes after the first retry: 5 reloads give "1 time", then "2 times"
    // up to "5 times".
    QStringList retries;
    for (int k = 1; k <= reloads; ++k) {
        retries << (k == 1 ? QStringLiteral("Reloading for 1 time")
                           : QStringLiteral("Reloading for %1 times").arg(k));
    }
    // The whole output is compared in order, which works because these rows begin at most one
    // segment, so lines of several segments can't interleave.
    QCOMPARE(lines, begun(segments_begun) + retries + failure);
    // The log is the only file allowed to remain, which rules out a video, a download record and
    // stray segments together.
    QCOMPARE(t.files(), QStringList{kGrade + "/log.txt"});
    QCOMPARE(t.requests("/etc/hostname"), 0);
}

void PlaylistFormsTest::a_key_is_retried_as_a_segment_is() {
    Setup t;
    t.sim.serve(kPlaylistTarget, playlist("#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k1\",IV=0x" +
                                          kIv.toHex() + "\n#EXTINF:10,\ns1.ts\n")
                                     .toStdString());
    t.serve({"/keys/k1", "/vod/v1/s1.ts"}, {kKey1, aes128_cbc_encrypt(kPlain1, kKey1, kIv)});
    // The key's server is busy at first; its error page must not pass for the key.
    Fault busy;
    busy.kind = Fault::Kind::Status;
    busy.status = 503;
    // Two busy answers and then the real key make the three requests expected below.
    busy.times = 2;
    t.sim.set_fault("/keys/k1", busy);

    const QStringList lines = t.download();

    QVERIFY2(lines.contains(QStringLiteral("合并文件完毕...")), qPrintable(lines.join('\n')));
    QCOMPARE(read_file(t.root.filePath(kGrade + "/" + kTitle + ".mp4")), kPlain1);
    QCOMPARE(t.requests("/keys/k1"), 3);
}

void PlaylistFormsTest::a_refused_playlist_is_told_with_its_address_data() {
    QTest::addColumn<QString>("query");
    QTest::newRow("an escape that reads as a placeholder") << "?sig=ab%2Fcd%1E";
    QTest::newRow("escapes of every placeholder number") << "?a=%1%2%3&b=%99%1";
}

// The address is the server's text: the status goes beside it, never into its escapes, so that
// the row says why and the diagnostic names the address as it was.
void PlaylistFormsTest::a_refused_playlist_is_told_with_its_address() {
    QFETCH(QString, query);
    Setup t;
    const QString address =
        QString::fromStdString(t.sim.base_url() + "/vod/v2/index.mp4.m3u8") + query;
    t.sim.serve_play_answer(kId.toStdString(),
                            "{\"info\":{\"playurl\":\"" + address.toStdString() + "\"}}");
    Failure failure;
    QObject::connect(&t.driver.engine(), &DownloadEngine::lesson_finished,
                     [&failure](const QString&, const QString&, LessonOutcome, const Failure& why) {
                         failure = why;
                     });
    StdoutCapture errors(StdoutCapture::Stream::Errors);

    t.download();

    QCOMPARE(failure_phrase(failure, 600), QStringLiteral("服务器拒绝（HTTP 404）"));
    QCOMPARE(failure.detail, "playlist: " + address + ": HTTP status 404");
    QVERIFY2(errors.lines().contains(kTitle + ": " + failure.detail), qPrintable(errors.text()));
}

QTEST_MAIN(PlaylistFormsTest)
#include "tst_playlist_forms.moc"
