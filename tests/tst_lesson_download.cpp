#include <QDirIterator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/mywindow.h"
#include "fetch/fetch_queue.h"
#include "files/safe_names.h"
#include "portal_sim/portal_sim.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/stdout_capture.h"

// Lets a Fault travel in a QVariant, which addColumn<Fault> and QFETCH(Fault, ...) need. The macro
// has to stand at global scope, so it cannot move into the namespace below.
Q_DECLARE_METATYPE(portal_sim::Fault)

namespace {

using portal_sim::Fault;
using portal_sim::PortalSim;

// The id is also the tail of kTitle. Expectations keep the two apart: a saved lesson is recorded
// by its title, a failed one by its id.
const QString kId = QStringLiteral("c0ffee42");
const QString kTitle = QStringLiteral("2020-03-02-七年级-数学-第一课-张老师-c0ffee42");
const QString kGrade = QStringLiteral("七年级");

// Long enough for a loaded machine; time-out tests lower it.
// Names follow Windows' rules there.
#ifdef Q_OS_WIN
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

// What a name takes of the file system's limit of 255: UTF-16 units on Windows, bytes elsewhere.
int name_size(const QString& name) {
    // U+5E74 counts 1 on Windows but 3 where file names are UTF-8, so there 85 of them fill the
    // limit of 255 exactly and 86 exceed it.
    return kWindowsNames ? static_cast<int>(name.size())
                         : static_cast<int>(QFile::encodeName(name).size());
}

// Whether folder's file system keeps a name of 255 characters of Chinese whole, as NTFS does on
// Windows. Wine keeps Windows' names on the Linux file system below it, whose names end at 255
// bytes: there such a name comes back cut to a third.
bool keeps_names_of_255_units(const QString& folder) {
    // A successful mkdir alone proves nothing, because the name may have been cut; the listing has
    // to show it at full length. The folder given must exist already, since QDir::mkdir creates no
    // parents. On success the probe folder is removed again, so that a later count of the folders
    // there is not off by one.
    const QString name(255, QChar(0x5E74));
    return QDir(folder).mkdir(name) && QDir(folder).entryList(QDir::Dirs).contains(name) &&
           QDir(folder).rmdir(name);
}

constexpr int kNormalTimeoutMs = 10000;
// Has to stay well below kStallMs: a stalled request is answered after 1500 ms, so it times out at
// 300 ms but would merely be late at kNormalTimeoutMs.
constexpr int kShortTimeoutMs = 300;
constexpr int kStallMs = 1500;
// Ordinary test segments hold a few dozen packets of 188 bytes, about 7 KB, and stay far below
// this. The endless body in segment_failures is what runs into it.
constexpr qint64 kSegmentCap = 8 * 1024 * 1024;

std::string s(const QString& text) { return text.toStdString(); }

// The conversion goes by the string's length, not up to a terminator, so zero bytes inside a
// packet survive.
QByteArray segment_body(unsigned seed, int packets = 40) {
    return QByteArray::fromStdString(portal_sim::make_ts_segment(seed, packets));
}

// The folder separates lessons on the simulator and is the base that relative segment URIs resolve
// against. The ending .mp4.m3u8 matters: stops_before_segments expects a play address without it
// to be turned down.
std::string playlist_target(const QString& folder) {
    return s("/vod/" + folder + "/index.mp4.m3u8");
}

// URIs are written exactly as given, so a test can try any form of address. An empty list still
// yields a header and an end mark, with no segments between them.
QString media_playlist(const QStringList& uris) {
    QString text = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n");
    for (const QString& uri : uris) text += "#EXTINF:10.0,\n" + uri + "\n";
    return text + "#EXT-X-ENDLIST\n";
}

// The address is inserted without JSON escaping, so it must contain no quotes or backslashes. The
// title "x" differs on purpose from the titles the tests pass in: a video named after the answer
// would miss its expected path.
QString play_answer(const QString& playurl) {
    return QStringLiteral("{\"code\":0,\"info\":{\"title\":\"x\",\"playurl\":\"%1\"}}")
        .arg(playurl);
}

// One lesson on the simulator: play answer, playlist under /vod/<folder>/ and its segments,
// whose relative URIs "<folder>/<uri>" are the targets.
struct Lesson {
    QString id;
    QString folder;
    // Runs parallel to bodies: entry i of one belongs to entry i of the other, and both are in
    // playlist order.
    QStringList uris;
    QList<QByteArray> bodies;

    // The index counts from 0 while the printed lines count from 1, so segment_target(1) is the
    // segment announced as number 2.
    std::string segment_target(int i) const { return s("/vod/" + folder + "/" + uris.at(i)); }
    // Plain concatenation in playlist order, which is what the finished video must equal byte for
    // byte. A missing, doubled or swapped segment therefore shows.
    QByteArray joined() const {
        QByteArray all;
        for (const QByteArray& body : bodies) all += body;
        return all;
    }
};

// Segment names depend on the index alone, so two lessons share them and differ only in their
// bytes. Seed 1 gives body seeds 101, 102, 103 and seed 2 gives 201, 202, 203; these stay distinct
// between lessons up to 99 segments. Packet counts of 31, 32, 33 also make the lengths differ
// within a lesson.
Lesson make_lesson(const QString& id, const QString& folder, int segments, unsigned seed = 1) {
    Lesson lesson{id, folder, {}, {}};
    for (int i = 1; i <= segments; ++i) {
        // Pads to five digits: i = 3 gives 0a1b/seg-00003.ts, the name the saboteur in
        // failed_repeat_keeps_earlier_video looks for.
        lesson.uris << QStringLiteral("0a1b/seg-%1.ts").arg(i, 5, 10, QLatin1Char('0'));
        lesson.bodies << segment_body(seed * 100 + static_cast<unsigned>(i), 30 + i);
    }
    return lesson;
}

// Registers the whole chain a download follows: the play answer leads to the playlist, and the
// playlist to the segments. Tests set faults or remove a target after this call, and
// failed_repeat_keeps_earlier_video calls it again with the same id and folder to change the
// bytes.
void serve(PortalSim& sim, const Lesson& lesson) {
    const std::string playlist = playlist_target(lesson.folder);
    // The play answer needs a full address, because one without a host is refused; hence the
    // simulator's base address goes in front of the target.
    sim.serve_play_answer(s(lesson.id),
                          s(play_answer(QString::fromStdString(sim.base_url() + playlist))));
    sim.serve(playlist, s(media_playlist(lesson.uris)), "application/vnd.apple.mpegurl");
    for (int i = 0; i < lesson.uris.size(); ++i) {
        sim.serve(lesson.segment_target(i), lesson.bodies.at(i).toStdString());
    }
}

// Takes its list by value, so callers can pass a braced list or keep their own order. Where
// several files are expected, only the expected side of a comparison with files() is sorted.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// The count is that of the segments announced, not of the lesson's segments: a lesson of three
// that fails on its second expects start_lines(title, 2), four lines in all.
QStringList start_lines(const QString& title, int segments) {
    QStringList lines{QStringLiteral("开始下载:"), title};
    for (int k = 1; k <= segments; ++k) lines << QStringLiteral("正在下载第%1个分段").arg(k);
    return lines;
}

// Eight lines, among them an empty one after the start of the merge. Tests of a failing join
// expect just the first three of them, followed by failure_lines().
QStringList finish_lines(const QString& title) {
    return {
        QStringLiteral("分段下载完成"),          QStringLiteral("开始合并文件"),       QString(),
        QStringLiteral("合并文件完毕..."),       QStringLiteral("开始写入下载记录："), title,
        QStringLiteral("开始删除缓存TS文件..."), QStringLiteral("删除完成...")};
}

// What follows when a lesson fails after its segments have begun. Failures before that point print
// a reason of their own and skip the lines about deleting, as stops_before_segments spells out.
QStringList failure_lines(const QString& id) {
    return {QStringLiteral("下载失败"), QStringLiteral("开始删除已下载ts文件..."),
            QStringLiteral("开始写入下载记录："), id + QStringLiteral("：下载失败"),
            QStringLiteral("删除完成...")};
}

// The first failed attempt prints nothing, so the count is one less than the failed attempts: two
// time-outs give "Reloading for 1 time", three add "Reloading for 2 times". A count of 0 gives an
// empty list.
QStringList reload_lines(int count) {
    QStringList lines;
    for (int k = 1; k <= count; ++k) {
        lines << (k == 1 ? QStringLiteral("Reloading for 1 time")
                         : QStringLiteral("Reloading for %1 times").arg(k));
    }
    return lines;
}

// Holds back the answer to the first requests, as many as times says; -1 applies it to every
// request. It makes an attempt fail only where the test has lowered the time-out below kStallMs.
Fault stall(int times) {
    Fault fault;
    fault.kind = Fault::Kind::Stall;
    fault.delay_ms = kStallMs;
    fault.times = times;
    return fault;
}

// A portal simulator and <temporary dir>/dl to download into, so that a write outside the
// download folder would still show up below the temporary dir.
struct Place {
    // Declared before the simulator and therefore destroyed after it. The driver or window of the
    // derived fixtures goes before both, so nothing outlives the folder it writes to.
    QTemporaryDir root;
    PortalSim sim;

    QString dl(const QString& relative = {}) const {
        return relative.isEmpty() ? root.path() + "/dl" : root.path() + "/dl/" + relative;
    }
    QStringList files() const { return files_under(root.path()); }
    // Quick retries, the row's connections, the simulator's address.
    RunSettings settings() const {
        RunSettings settings = build_settings(portal_headers());
        settings.portal_base = QString::fromStdString(sim.base_url());
        settings.timeout_ms = kNormalTimeoutMs;
        fix_connections(settings, connections_row());
        settings.segment_max_bytes = kSegmentCap;
        // Passing failures are tried again within milliseconds.
        settings.backoff = {10, 50};
        return settings;
    }
};

// Lessons downloaded by the core.
struct Setup : Place {
    // The driver keeps its own copy of the settings and path; assignments to driver.settings in a
    // test take effect as long as they precede download().
    LessonDriver driver;

    Setup() {
        driver.settings = settings();
        driver.download_path = dl();
    }
    // Returns once the lesson has ended, with all lines printed meanwhile. Events are handled
    // during the call, so timers started beforehand can interfere with a running lesson.
    QStringList download(const QString& id, const QString& title = kTitle,
                         const QString& grade = kGrade) {
        StdoutCapture capture;
        driver.get_m3u8(id, title, grade);
        return capture.lines();
    }
};

// The window, for its check_down.
struct CheckDownSetup : Place {
    MyWindow window;

    CheckDownSetup() {
        window.settings = settings();
        window.download_path = dl();
    }
    // The returned number is no plain attempt count; check_down_retries_data shows how it relates
    // to retries and printed lines.
    int check_down(const QString& url, const QString& file) { return window.check_down(url, file); }
};

// Depends on the order of MyWindow::header: User-Agent at index 0, Accept at index 1. Reordering
// that table breaks this check and the next one.
bool sends_header_set(const portal_sim::LoggedRequest& request) {
    return QByteArray::fromStdString(request.header("User-Agent")) ==
               MyWindow::header.at(0).second &&
           QByteArray::fromStdString(request.header("Accept")) == MyWindow::header.at(1).second;
}

// Stricter than the negation of sends_header_set: both headers must differ. A request with just
// one of the two portal headers passes neither check.
bool sends_none_of_header_set(const portal_sim::LoggedRequest& request) {
    return QByteArray::fromStdString(request.header("User-Agent")) !=
               MyWindow::header.at(0).second &&
           QByteArray::fromStdString(request.header("Accept")) != MyWindow::header.at(1).second;
}

// Stops the lesson at the first event the window's thread handles once the video is in
// place: after the join has renamed it, before the lesson hears that the join has finished.
class StopOnceVideoIsInPlace : public QObject {
public:
    StopOnceVideoIsInPlace(DownloadEngine& engine, QString video)
        : engine_(engine), video_(std::move(video)) {
        // A filter on the application object sees the events of all objects in its thread, so no
        // knowledge of which object reports the end of the join is needed.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~StopOnceVideoIsInPlace() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool stopped() const { return stopped_; }

protected:
    // Looks for the video before each event is delivered, until it is found once. The flag is set
    // before abort(), so events that abort() itself might send cannot trigger a second stop.
    // Returning false lets every event go on to its receiver; the lesson still has to hear that
    // its join has finished.
    bool eventFilter(QObject*, QEvent*) override {
        if (!stopped_ && QFileInfo::exists(video_)) {
            stopped_ = true;
            engine_.abort();
        }
        return false;
    }

private:
    // Only a reference: the engine belongs to the test's driver, which has to outlive this object.
    DownloadEngine& engine_;
    const QString video_;
    bool stopped_ = false;
};

}  // namespace

class LessonDownloadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { add_connection_rows(); }
    void segment_file_names_data();
    void segment_file_names();
    void names_made_from_the_content_id_keep_its_text();
    void grade_folder_names_data();
    void grade_folder_names();
    void windows_safe_names_data();
    void windows_safe_names();

    void downloads_lesson_data();
    void downloads_lesson();
    void stops_before_segments_data();
    void stops_before_segments();
    void segment_uris_data();
    void segment_uris();
    void check_down_retries_data();
    void check_down_retries();
    void segment_cap_data();
    void segment_cap();
    void lesson_recovers_from_passing_failures_data();
    void lesson_recovers_from_passing_failures();
    void segment_failures_data();
    void segment_failures();
    void two_lessons_share_the_cache();
    void failed_repeat_keeps_earlier_video_data();
    void failed_repeat_keeps_earlier_video();
    void failed_join_leaves_no_video();
    void stalled_segment_does_not_hold_up_the_others();
    void failure_removes_segments_fetched_ahead();
    void redirected_playlist_and_every_uri_form();
    void abort_mid_segment_leaves_nothing();
    void stop_once_the_video_is_in_place_saves_the_lesson();
    void slow_but_steady_is_no_time_out();
    void long_names_are_shortened_in_the_middle();
    void two_downloads_into_one_folder_at_once();
};

// The rows agree with one reading: cut the query off, split at slashes, take the second piece and
// remove backslashes and NULs from it. For "0a1b/seg-00012.ts?t=7" that leaves "seg-00012.ts". If
// the result is empty, "." or "..", there is no usable name.
void LessonDownloadTest::segment_file_names_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("name");  // empty: refused

    QTest::newRow("folder and name with query") << "0a1b/seg-00012.ts?t=7"
                                                << "seg-00012.ts";
    QTest::newRow("second piece of a deeper path") << "a/b/c.ts"
                                                   << "b";
    // The leading slash makes the first piece empty, so the second piece is the folder "x" and not
    // the file name.
    QTest::newRow("root-relative path") << "/x/y.ts"
                                        << "x";
    QTest::newRow("slash inside the query") << "a/b.ts?u=/c/d"
                                            << "b.ts";
    QTest::newRow("backslashes removed") << "a/..\\..\\x.ts"
                                         << "....x.ts";
    // Put together from parts because a NUL inside a plain literal would end the string when it is
    // converted.
    QTest::newRow("NUL removed") << QStringLiteral("a/b") + QChar(0) + QStringLiteral("c.ts")
                                 << "bc.ts";
    QTest::newRow("no slash") << "seg.ts"
                              << "";
    // Splits into "http:", an empty piece, the host and so on; the second piece is the empty one,
    // hence no name.
    QTest::newRow("absolute address") << "http://127.0.0.1/a/b.ts"
                                      << "";
    QTest::newRow("empty second piece") << "a//b.ts"
                                        << "";
    QTest::newRow("only a query") << "a/?t=1"
                                  << "";
    QTest::newRow("dot") << "a/./b.ts"
                         << "";
    QTest::newRow("dot-dot") << "a/../b.ts"
                             << "";
    QTest::newRow("dot-dot before a query") << "a/..?x"
                                            << "";
    QTest::newRow("only backslashes") << "a/\\\\"
                                      << "";
    // Shows that the check for ".." has to come after the removal: dot, backslash, dot is harmless
    // as it stands and turns into ".." once the backslash is gone.
    QTest::newRow("dot-dot after removal") << "a/.\\."
                                           << "";
}

void LessonDownloadTest::segment_file_names() {
    QFETCH(QString, uri);
    QFETCH(QString, name);
    QCOMPARE(segment_file_name(uri), name);
}

// A content id is the portal's text: "%1" in it is no placeholder.
void LessonDownloadTest::names_made_from_the_content_id_keep_its_text() {
    QCOMPARE(::segment_file_names({"seg.ts", "a/x.ts", "b/x.ts", "c/x.ts"}, "id%1%2"),
             (QStringList{"id%1%2-1.ts", "x.ts", "id%1%2-3.ts", "id%1%2-4.ts"}));
    QCOMPARE(::segment_file_names({"a/id%1%2-2.ts", "b/id%1%2-2.ts"}, "id%1%2"),
             (QStringList{"id%1%2-2.ts", "id%1%2-2-2.ts"}));
}

// An empty result is a valid answer here, unlike for segments: the lesson then goes straight into
// the download folder, as downloads_lesson checks for an empty grade and for "..".
void LessonDownloadTest::grade_folder_names_data() {
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("folder");  // empty: the download folder itself

    QTest::newRow("plain") << "七年级"
                           << "七年级";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("dot") << "."
                         << "";
    QTest::newRow("dot-dot") << ".."
                             << "";
    // Loses both separators first and is then "..", so it ends as the download folder itself.
    // "../x" in the next row keeps its dots, since "..x" is an ordinary name.
    QTest::newRow("dot-dot with separators") << "/..\\"
                                             << "";
    QTest::newRow("parent path") << "../x"
                                 << "..x";
    QTest::newRow("absolute path") << "/etc"
                                   << "etc";
    // Windows drops trailing dots; the grade's lessons then go to the download folder itself.
    QTest::newRow("three dots") << "..." << (kWindowsNames ? "" : "...");
    // "aux" is reserved on Windows, with or without an extension, and an ordinary folder name
    // elsewhere.
    QTest::newRow("device name") << "aux" << (kWindowsNames ? "_aux" : "aux");
}

void LessonDownloadTest::grade_folder_names() {
    QFETCH(QString, grade);
    QFETCH(QString, folder);
    QCOMPARE(grade_folder_name(grade), folder);
}

// These expectations hold on every platform, with no switch on kWindowsNames, because the function
// is called directly. The rows also fix an order: forbidden characters and trailing dots go first
// and the check for device names comes last.
void LessonDownloadTest::windows_safe_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");

    QTest::newRow("plain") << "2020-03-02-七年级-语文-春-甲a1.mp4"
                           << "2020-03-02-七年级-语文-春-甲a1.mp4";
    QTest::newRow("full-width colon stays") << "第1课：导入"
                                            << "第1课：导入";
    QTest::newRow("forbidden characters") << "a<b>c:d\"e|f?g*h"
                                          << "abcdefgh";
    QTest::newRow("separators") << "a/b\\c"
                                << "abc";
    // The literal is split because a \x escape swallows all hex digits that follow: "\x01b" would
    // be the single character 0x1b rather than 0x01 and a "b".
    QTest::newRow("control characters") << QStringLiteral(
                                               "a\x01"
                                               "b\x1f\tc")
                                        << "abc";
    QTest::newRow("trailing dots and spaces") << "name. . "
                                              << "name";
    // Nothing is left after the trailing dots go, so an empty result is possible and callers have
    // to allow for it.
    QTest::newRow("only dots") << "..."
                               << "";
    QTest::newRow("device") << "CON"
                            << "_CON";
    QTest::newRow("device in lower case") << "nul"
                                          << "_nul";
    QTest::newRow("device with extension") << "com1.ts"
                                           << "_com1.ts";
    // The extension and the space before it do not hide the device, yet both stay in the result;
    // only the underscore is added.
    QTest::newRow("device, space, extension") << "LPT9 .mp4"
                                              << "_LPT9 .mp4";
    // The input is no device name until the "<" is removed, so a check made before the removal
    // would let PRN through.
    QTest::newRow("device after removal") << "P<RN"
                                          << "_PRN";
    QTest::newRow("device with trailing dot") << "aux."
                                              << "_aux";
    QTest::newRow("longer than a device") << "CONSOLE.ts"
                                          << "CONSOLE.ts";
    // The numbered devices start at 1, so COM0 passes unchanged while com1.ts above gets its
    // underscore.
    QTest::newRow("no device number zero") << "COM0"
                                           << "COM0";
    QTest::newRow("device inside") << "x-con.ts"
                                   << "x-con.ts";
}

void LessonDownloadTest::windows_safe_names() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(windows_safe_name(name), safe);
}

void LessonDownloadTest::downloads_lesson_data() {
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("title");
    // Only the path is cleaned. The test expects the printed lines and the record to carry the
    // title exactly as it was passed in.
    QTest::addColumn<QString>("video");  // relative to the download folder

    QTest::newRow("grade folder") << kGrade << kTitle << kGrade + "/" + kTitle + ".mp4";
    QTest::newRow("empty grade text") << "" << kTitle << kTitle + ".mp4";
    QTest::newRow("grade text '..'") << ".." << kTitle << kTitle + ".mp4";
    QTest::newRow("grade text '../x'") << "../x" << kTitle << "..x/" + kTitle + ".mp4";
    QTest::newRow("grade text with backslashes")
        << "..\\..\\x" << kTitle << "....x/" + kTitle + ".mp4";
    // With slashes and the backslash removed, "a/../../b\c" becomes "a....bc": the name keeps its
    // dots but can no longer lead out of the grade folder.
    QTest::newRow("lesson name with separators")
        << kGrade << "2020-03-02-七年级-a/../../b\\c-c0ffee42"
        << kGrade + "/2020-03-02-七年级-a....bc-c0ffee42.mp4";
}

void LessonDownloadTest::downloads_lesson() {
    QFETCH(QString, grade);
    QFETCH(QString, title);
    QFETCH(QString, video);

    Setup t;
    const Lesson lesson = make_lesson(kId, "v1", 3);
    serve(t.sim, lesson);
    // The thread keeps handling its events while a lesson downloads.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // An interval of 0 fires whenever the event loop has nothing else waiting, so ticks stays at 0
    // if the download blocks the thread.
    ticker.start(0);

    const QStringList lines = t.download(kId, title, grade);

    QCOMPARE(lines, start_lines(title, 3) + finish_lines(title));
    // An exact list, so a segment left in the cache, an unfinished video or a file outside the
    // download folder makes the test fail.
    QCOMPARE(t.files(), sorted({"dl/" + video, "dl/ydown.txt"}));
    QCOMPARE(read_file(t.dl(video)), lesson.joined());
    QCOMPARE(read_file(t.dl("ydown.txt")), title.toUtf8() + kLineEnd);
    QVERIFY(QFileInfo(t.dl("cache")).isDir());
    QVERIFY(ticks >= 3);

    const auto play = t.sim.requests_for(PortalSim::play_answer_target(s(kId)));
    // QCOMPARE wants the same type on both sides, hence size_t(1) instead of a bare 1.
    QCOMPARE(play.size(), size_t(1));
    QVERIFY(sends_header_set(play.front()));
    const auto playlist = t.sim.requests_for(playlist_target("v1"));
    QCOMPARE(playlist.size(), size_t(1));
    // The portal's headers belong to the play request alone; the playlist and the segments are
    // fetched without them.
    QVERIFY(sends_none_of_header_set(playlist.front()));
    for (int i = 0; i < 3; ++i) {
        const auto segment = t.sim.requests_for(lesson.segment_target(i));
        QCOMPARE(segment.size(), size_t(1));
        QVERIFY(sends_none_of_header_set(segment.front()));
    }
}

// All rows end before the first segment is asked for. The counts tell how far each got: an
// unusable address stops after 1 request, a playlist that fails makes 2, and a play answer that
// stalls is tried 6 times. An address without .mp4.m3u8 is asked for 3 times and leaves no record.
void LessonDownloadTest::stops_before_segments_data() {
    QTest::addColumn<QString>("answer");  // "{base}" stands for the simulator's address
    QTest::addColumn<bool>("answer_stalls");
    QTest::addColumn<QString>("playlist");  // served at /vod/v1/index.mp4.m3u8 unless empty
    QTest::addColumn<QString>("playlist_redirect");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("play_requests");
    // Counts requests for any target, so asking for a segment, or for a playlist whose address
    // should have been refused, raises it above the expected number.
    QTest::addColumn<int>("all_requests");
    QTest::addColumn<bool>("logged");  // a failure line is written

    const QString list = media_playlist({"0a1b/seg-1.ts"});
    const QString good = play_answer("{base}/vod/v1/index.mp4.m3u8");
    QTest::newRow("three answers without .mp4.m3u8")
        << play_answer("{base}/vod/v1/index.m3u8") << false << list << ""
        << "抱歉无法下载。" << 3 << 3 << false;
    QTest::newRow("three empty playlist addresses") << play_answer("") << false << list << ""
                                                    << "抱歉无法下载。" << 3 << 3 << false;
    QTest::newRow("answer is not JSON") << "<html>busy</html>" << false << list << ""
                                        << "播放信息无效：" + kTitle << 1 << 1 << true;
    QTest::newRow("answer lacks info.playurl") << "{\"info\":{}}" << false << list << ""
                                               << "播放信息无效：" + kTitle << 1 << 1 << true;
    QTest::newRow("playurl is no text") << "{\"info\":{\"playurl\":5}}" << false << list << ""
                                        << "播放信息无效：" + kTitle << 1 << 1 << true;
    QTest::newRow("play answer times out") << good << true << list << ""
                                           << "获取播放信息失败：" + kTitle << 6 << 6 << true;
    QTest::newRow("file playlist address")
        << play_answer("file:///etc/passwd.mp4.m3u8") << false << list << ""
        << "播放列表地址无效：" + kTitle << 1 << 1 << true;
    QTest::newRow("playlist address without host")
        << play_answer("http:///vod/v1/index.mp4.m3u8") << false << list << ""
        << "播放列表地址无效：" + kTitle << 1 << 1 << true;
    QTest::newRow("playlist missing") << good << false << ""
                                      << ""
                                      << "获取播放列表失败：" + kTitle << 1 << 2 << true;
    QTest::newRow("playlist redirects to a file")
        << good << false << list << "file:///etc/passwd"
        << "获取播放列表失败：" + kTitle << 1 << 2 << true;
    QTest::newRow("playlist is an HTML page") << good << false << "<html>login</html>"
                                              << ""
                                              << "播放列表无效：" + kTitle << 1 << 2 << true;
}

void LessonDownloadTest::stops_before_segments() {
    QFETCH(QString, answer);
    QFETCH(bool, answer_stalls);
    QFETCH(QString, playlist);
    QFETCH(QString, playlist_redirect);
    QFETCH(QString, line);
    QFETCH(int, play_requests);
    QFETCH(int, all_requests);
    QFETCH(bool, logged);

    Setup t;
    const std::string base = t.sim.base_url();
    t.sim.serve_play_answer(s(kId), s(answer.replace("{base}", QString::fromStdString(base))));
    if (answer_stalls) {
        t.driver.settings.timeout_ms = kShortTimeoutMs;
        t.sim.set_fault(PortalSim::play_answer_target(s(kId)), stall(-1));
    }
    if (!playlist.isEmpty()) t.sim.serve(playlist_target("v1"), s(playlist));
    if (!playlist_redirect.isEmpty()) {
        Fault redirect;
        redirect.kind = Fault::Kind::Redirect;
        redirect.location = s(playlist_redirect);
        t.sim.set_fault(playlist_target("v1"), redirect);
    }
    t.sim.serve("/vod/v1/0a1b/seg-1.ts", "segment");

    const QStringList lines = t.download(kId);

    if (logged) {
        const QString log_line = kId + "：下载失败";
        QCOMPARE(lines, (QStringList{line, "开始写入下载记录：", log_line}));
        QCOMPARE(t.files(), QStringList{"dl/" + kGrade + "/log.txt"});
        QCOMPARE(log_first_fields(read_file(t.dl(kGrade + "/log.txt"))),
                 log_line.toUtf8() + kLineEnd);
    } else {
        QCOMPARE(lines, QStringList{line});
        QVERIFY(!QFileInfo::exists(t.dl()));
        QCOMPARE(t.files(), QStringList{});
    }
    const auto play = t.sim.requests_for(PortalSim::play_answer_target(s(kId)));
    QCOMPARE(static_cast<int>(play.size()), play_requests);
    for (const auto& request : play) QVERIFY(sends_header_set(request));
    QCOMPARE(static_cast<int>(t.sim.requests().size()), all_requests);
}

// Separates what the playlist says from what must be requested. Targets and URIs are parallel
// lists, and the bodies joined in this order make up the expected video.
void LessonDownloadTest::segment_uris_data() {
    QTest::addColumn<QStringList>("uris");     // "{base}" stands for the simulator's address
    QTest::addColumn<QStringList>("targets");  // where the simulator serves each segment
    QTest::addColumn<int>("failing_at");       // 0: the lesson downloads
    QTest::addColumn<QStringList>("fetched");  // segment targets requested, in order

    QTest::newRow("query strings")
        << QStringList{"0a1b/seg-1.ts?t=7&sig=a/b", "0a1b/seg-2.ts?t=8"}
        << QStringList{"/vod/v1/0a1b/seg-1.ts?t=7&sig=a/b", "/vod/v1/0a1b/seg-2.ts?t=8"} << 0
        << QStringList{"/vod/v1/0a1b/seg-1.ts?t=7&sig=a/b", "/vod/v1/0a1b/seg-2.ts?t=8"};
    QTest::newRow("root-relative URIs")
        << QStringList{"/s1/a.ts", "/s2/a.ts"} << QStringList{"/s1/a.ts", "/s2/a.ts"} << 0
        << QStringList{"/s1/a.ts", "/s2/a.ts"};
    // The request carries the backslashes as %5C, while the local name drops them, as
    // segment_file_names shows for a like URI. The exact file list in the test proves that nothing
    // landed elsewhere.
    QTest::newRow("name with backslashes stays in the cache")
        << QStringList{"a/..\\..\\evil.ts"} << QStringList{"/vod/v1/a/..%5C..%5Cevil.ts"} << 0
        << QStringList{"/vod/v1/a/..%5C..%5Cevil.ts"};
    // URIs that give no usable or unique name take one made of the content id.
    QTest::newRow("absolute address")
        << QStringList{"{base}/vod/v1/0a1b/seg-1.ts"} << QStringList{"/vod/v1/0a1b/seg-1.ts"} << 0
        << QStringList{"/vod/v1/0a1b/seg-1.ts"};
    QTest::newRow("URI without a slash")
        << QStringList{"0a1b/seg-1.ts", "seg-2.ts"}
        << QStringList{"/vod/v1/0a1b/seg-1.ts", "/vod/v1/seg-2.ts"} << 0
        << QStringList{"/vod/v1/0a1b/seg-1.ts", "/vod/v1/seg-2.ts"};
    // The address resolves to /vod/v1/seg-1.ts, though the second piece of the URI is ".." and
    // gives no local name. Address and name are thus worked out separately.
    QTest::newRow("dot-dot name") << QStringList{"0a1b/../seg-1.ts"}
                                  << QStringList{"/vod/v1/seg-1.ts"} << 0
                                  << QStringList{"/vod/v1/seg-1.ts"};
    QTest::newRow("two segments, one name")
        << QStringList{"a/seg.ts", "b/seg.ts"}
        << QStringList{"/vod/v1/a/seg.ts", "/vod/v1/b/seg.ts"} << 0
        << QStringList{"/vod/v1/a/seg.ts", "/vod/v1/b/seg.ts"};
    // "etc" would do as a file name, so it is the scheme that must stop this one. The simulator
    // serves /etc/passwd as well, so a request sent there by mistake would be answered and show up
    // in the log.
    QTest::newRow("file address with a usable name")
        << QStringList{"file:/etc/passwd"} << QStringList{"/etc/passwd"} << 1 << QStringList{};
}

void LessonDownloadTest::segment_uris() {
    QFETCH(QStringList, uris);
    QFETCH(QStringList, targets);
    QFETCH(int, failing_at);
    QFETCH(QStringList, fetched);

    Setup t;
    uris.replaceInStrings("{base}", QString::fromStdString(t.sim.base_url()));
    t.sim.serve_play_answer(
        s(kId), s(play_answer(QString::fromStdString(t.sim.base_url() + playlist_target("v1")))));
    t.sim.serve(playlist_target("v1"), s(media_playlist(uris)));
    QByteArray joined;
    for (int i = 0; i < targets.size(); ++i) {
        const QByteArray body = segment_body(static_cast<unsigned>(i + 7));
        t.sim.serve(s(targets.at(i)), body.toStdString());
        joined += body;
    }

    const QStringList lines = t.download(kId);

    QStringList requested;
    for (const auto& request : t.sim.requests()) {
        const QString target = QString::fromStdString(request.target);
        if (targets.contains(target)) requested << target;
    }
    // One at a time, the requests keep playlist order; at once, they may arrive in any order.
    if (connections_row() == 1) {
        QCOMPARE(requested, fetched);
    } else {
        QCOMPARE(sorted(requested), sorted(fetched));
    }
    if (failing_at == 0) {
        QCOMPARE(lines, start_lines(kTitle, uris.size()) + finish_lines(kTitle));
        QCOMPARE(t.files(), sorted({"dl/" + kGrade + "/" + kTitle + ".mp4", "dl/ydown.txt"}));
        QCOMPARE(read_file(t.dl(kGrade + "/" + kTitle + ".mp4")), joined);
    } else {
        QCOMPARE(lines, start_lines(kTitle, failing_at) + failure_lines(kId));
        QCOMPARE(t.files(), QStringList{"dl/" + kGrade + "/log.txt"});
        QCOMPARE(log_first_fields(read_file(t.dl(kGrade + "/log.txt"))),
                 (kId + "：下载失败").toUtf8() + kLineEnd);
    }
}

// With n stalls, min(n + 1, 6) requests go out. For n = 2 the first attempt and the first retry
// time out, one reload line is printed and the second retry arrives: result 2, 3 requests. Results
// 1 to 5 mean the file is there, and 1 covers both the first attempt and the first retry. 6 means
// that all attempts ran out.
void LessonDownloadTest::check_down_retries_data() {
    QTest::addColumn<int>("stalls");    // requests that stall before the segment arrives
    QTest::addColumn<bool>("missing");  // the segment answers 404 once it answers
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<int>("requests");

    QTest::newRow("arrives at once") << 0 << false << 1 << 0 << 1;
    QTest::newRow("first attempt times out, first retry arrives") << 1 << false << 1 << 0 << 2;
    QTest::newRow("first retry times out, second retry arrives") << 2 << false << 2 << 1 << 3;
    QTest::newRow("fifth retry arrives") << 5 << false << 5 << 4 << 6;
    QTest::newRow("all six attempts time out") << 6 << false << 6 << 5 << 6;
    QTest::newRow("no seventh attempt") << 10 << false << 6 << 5 << 6;
    QTest::newRow("HTTP 404 is not retried") << 0 << true << MyWindow::kCheckDownFailed << 0 << 1;
    // The stall uses up the first request and the retry meets the 404. That ends the fetch at
    // once, so neither more retries nor a reload line follow.
    QTest::newRow("time-out, then HTTP 404") << 1 << true << MyWindow::kCheckDownFailed << 0 << 2;
}

void LessonDownloadTest::check_down_retries() {
    QFETCH(int, stalls);
    QFETCH(bool, missing);
    QFETCH(int, result);
    QFETCH(int, reloads);
    QFETCH(int, requests);

    CheckDownSetup t;
    t.window.settings.timeout_ms = kShortTimeoutMs;
    const QByteArray body = segment_body(3);
    const std::string target = "/vod/v1/0a1b/seg-1.ts";
    if (!missing) t.sim.serve(target, body.toStdString());
    // The fault covers only the first requests; those after it get the segment, or a 404 if
    // nothing is served.
    if (stalls > 0) t.sim.set_fault(target, stall(stalls));
    QVERIFY(QDir().mkpath(t.dl("cache")));
    const QString file = t.dl("cache/seg-1.ts");
    // A stale file of that name is replaced, or removed when the fetch fails.
    {
        // Other bytes than the segment's, so that a file that was kept or appended to cannot pass
        // for a fresh one.
        QFile stale(file);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale bytes from an earlier run");
    }

    int got = 0;
    QStringList lines;
    {
        StdoutCapture capture;
        got = t.check_down(QString::fromStdString(t.sim.base_url() + target), file);
        lines = capture.lines();
    }

    QCOMPARE(got, result);
    QCOMPARE(lines, reload_lines(reloads));
    QCOMPARE(static_cast<int>(t.sim.requests_for(target).size()), requests);
    // Relies on kCheckDownFailed being greater than 5, so that it falls into the branch where the
    // file must be gone, together with the 6 for exhausted attempts.
    if (result <= 5) {
        QCOMPARE(read_file(file), body);
    } else {
        QVERIFY(!QFileInfo::exists(file));
    }
}

// The cap is inclusive: a segment of exactly that size is kept, and one more byte is refused.
void LessonDownloadTest::segment_cap_data() {
    QTest::addColumn<int>("over_cap");  // bytes the segment has beyond the cap

    QTest::newRow("exactly the cap") << 0;
    QTest::newRow("one byte over the cap") << 1;
}

void LessonDownloadTest::segment_cap() {
    QFETCH(int, over_cap);

    CheckDownSetup t;
    // Several blocks of the file and an odd tail, so the cap is met on the last write.
    const int cap = 200 * 1024 + 123;
    t.window.settings.segment_max_bytes = cap;
    // The division rounds up, so there are enough packets before the cut: the cap is 204923 bytes,
    // 1091 packets make 205108, and left() trims them to the exact size. The body then ends 3 or 4
    // bytes into its last packet.
    const QByteArray body = segment_body(6, (cap + over_cap + 187) / 188).left(cap + over_cap);
    const std::string target = "/vod/v1/0a1b/seg-1.ts";
    t.sim.serve(target, body.toStdString());
    QVERIFY(QDir().mkpath(t.dl("cache")));
    const QString file = t.dl("cache/seg-1.ts");

    StdoutCapture capture;
    const int got = t.check_down(QString::fromStdString(t.sim.base_url() + target), file);

    QCOMPARE(capture.lines(), QStringList{});
    // Going over the cap is final: the answer would be no smaller next time, so one request is
    // made and no reload line is printed.
    QCOMPARE(t.sim.requests_for(target).size(), size_t(1));
    if (over_cap == 0) {
        QCOMPARE(got, 1);
        QCOMPARE(read_file(file), body);
    } else {
        QCOMPARE(got, MyWindow::kCheckDownFailed);
        QVERIFY(!QFileInfo::exists(file));
    }
}

// Answers with the given status instead of the segment. The default of -1 repeats it for every
// request, while a positive count lets the segment through afterwards.
Fault status_fault(int status, int times = -1) {
    Fault fault;
    fault.kind = Fault::Kind::Status;
    fault.status = status;
    fault.times = times;
    return fault;
}

// For kinds that need no more than a count; substitute() and the trickle row add their details to
// its result.
Fault kind_fault(Fault::Kind kind, int times = -1) {
    Fault fault;
    fault.kind = kind;
    fault.times = times;
    return fault;
}

// A 200 answer with another body than the segment's.
Fault substitute(const std::string& body, const std::string& content_type, int times = -1) {
    Fault fault = kind_fault(Fault::Kind::Substitute, times);
    fault.body = body;
    fault.content_type = content_type;
    return fault;
}

const std::string kErrorPage =
    "<html><head><title>502 Bad Gateway</title></head><body>502 Bad Gateway</body></html>";
// Whole packets, but none starts with the sync byte.
const std::string kNotTransportStream(3 * 188, '\0');

void LessonDownloadTest::lesson_recovers_from_passing_failures_data() {
    QTest::addColumn<Fault>("fault");  // on the second of three segments
    QTest::addColumn<int>("reloads");
    QTest::addColumn<int>("requests");

    QTest::newRow("first attempt times out") << stall(1) << 0 << 2;
    QTest::newRow("first retry times out") << stall(2) << 1 << 3;
    QTest::newRow("four retries time out") << stall(5) << 4 << 6;
    QTest::newRow("HTTP 503 once") << status_fault(503, 1) << 0 << 2;
    // A refusal spends no try: the lesson waits for the server's hold.
    QTest::newRow("HTTP 429 twice") << status_fault(429, 2) << 0 << 3;
    QTest::newRow("reset mid-body twice") << kind_fault(Fault::Kind::ResetMidBody, 2) << 1 << 3;
    // A byte now and then keeps a connection alive but is no download.
    Fault trickle = kind_fault(Fault::Kind::Trickle, 1);
    trickle.delay_ms = 100;
    QTest::newRow("a trickle once") << trickle << 0 << 2;
    // Only video is video: anything else is taken for a passing failure.
    QTest::newRow("HTML error page with 200 once")
        << substitute(kErrorPage, "text/html; charset=utf-8", 1) << 0 << 2;
    QTest::newRow("body without the sync byte twice")
        << substitute(kNotTransportStream, "video/mp2t", 2) << 1 << 3;
    QTest::newRow("body cut short without Content-Length once")
        << kind_fault(Fault::Kind::CutUnsized, 1) << 0 << 2;
}

void LessonDownloadTest::lesson_recovers_from_passing_failures() {
    QFETCH(Fault, fault);
    QFETCH(int, reloads);
    QFETCH(int, requests);

    Setup t;
    t.driver.settings.timeout_ms = kShortTimeoutMs;
    const Lesson lesson = make_lesson(kId, "v1", 3);
    serve(t.sim, lesson);
    // The second segment has neighbours on both sides, so the test also shows that the order of
    // lines and bytes holds around a retried one.
    t.sim.set_fault(lesson.segment_target(1), fault);

    const QStringList lines = t.download(kId);

    // Reload lines stand between the lines of segments 2 and 3 even when segment 3 was fetched
    // meanwhile: output follows the playlist, not the arrival of data.
    QCOMPARE(lines, start_lines(kTitle, 2) + reload_lines(reloads) +
                        QStringList{QStringLiteral("正在下载第3个分段")} + finish_lines(kTitle));
    QCOMPARE(read_file(t.dl(kGrade + "/" + kTitle + ".mp4")), lesson.joined());
    QCOMPARE(read_file(t.dl("ydown.txt")), kTitle.toUtf8() + kLineEnd);
    QCOMPARE(t.files(), sorted({"dl/" + kGrade + "/" + kTitle + ".mp4", "dl/ydown.txt"}));
    QCOMPARE(static_cast<int>(t.sim.requests_for(lesson.segment_target(1)).size()), requests);
}

void LessonDownloadTest::segment_failures_data() {
    QTest::addColumn<Fault>("fault");  // on the last of three segments
    QTest::addColumn<bool>("missing");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<int>("requests");

    Fault none;
    Fault redirect;
    redirect.kind = Fault::Kind::Redirect;
    redirect.location = "file:///etc/passwd";

    // Passing failures are tried six times, as time-outs are.
    QTest::newRow("all six attempts time out") << stall(-1) << false << 5 << 6;
    QTest::newRow("HTTP 500 every time") << status_fault(500) << false << 5 << 6;
    QTest::newRow("HTTP 408 every time") << status_fault(408) << false << 5 << 6;
    QTest::newRow("reset mid-body every time")
        << kind_fault(Fault::Kind::ResetMidBody) << false << 5 << 6;
    QTest::newRow("connection dropped every time")
        << kind_fault(Fault::Kind::Drop) << false << 5 << 6;
    QTest::newRow("HTML error page with 200 every time")
        << substitute(kErrorPage, "text/html", -1) << false << 5 << 6;
    QTest::newRow("any text with 200 every time")
        << substitute(portal_sim::make_ts_segment(9, 4), "text/plain", -1) << false << 5 << 6;
    QTest::newRow("body without the sync byte every time")
        << substitute(kNotTransportStream, "video/mp2t", -1) << false << 5 << 6;
    QTest::newRow("body cut short without Content-Length every time")
        << kind_fault(Fault::Kind::CutUnsized) << false << 5 << 6;
    // Answers that will not change fail at once.
    QTest::newRow("HTTP 404") << none << true << 0 << 1;
    QTest::newRow("HTTP 403") << status_fault(403) << false << 0 << 1;
    QTest::newRow("HTTP 302 without a Location") << status_fault(302) << false << 0 << 1;
    QTest::newRow("redirect to a file") << redirect << false << 0 << 1;
    QTest::newRow("endless body past the cap")
        << kind_fault(Fault::Kind::Endless) << false << 0 << 1;
}

void LessonDownloadTest::segment_failures() {
    QFETCH(Fault, fault);
    QFETCH(bool, missing);
    QFETCH(int, reloads);
    QFETCH(int, requests);

    Setup t;
    t.driver.settings.timeout_ms = kShortTimeoutMs;
    const Lesson lesson = make_lesson(kId, "v1", 3);
    serve(t.sim, lesson);
    if (missing) t.sim.remove(lesson.segment_target(2));
    t.sim.set_fault(lesson.segment_target(2), fault);

    const QStringList lines = t.download(kId);

    QCOMPARE(lines, start_lines(kTitle, 3) + reload_lines(reloads) + failure_lines(kId));
    QCOMPARE(t.files(), QStringList{"dl/" + kGrade + "/log.txt"});
    QCOMPARE(log_first_fields(read_file(t.dl(kGrade + "/log.txt"))),
             (kId + "：下载失败").toUtf8() + kLineEnd);
    const int made = static_cast<int>(t.sim.requests_for(lesson.segment_target(2)).size());
    // libcurl itself asks once more on a fresh connection when a reused one closes unanswered.
    if (fault.kind == Fault::Kind::Drop) {
        QVERIFY2(made >= requests && made <= 2 * requests, qPrintable(QString::number(made)));
    } else {
        QCOMPARE(made, requests);
    }
}

void LessonDownloadTest::two_lessons_share_the_cache() {
    Setup t;
    // Same segment names, different bytes: the second lesson must not join the first's files.
    const Lesson first = make_lesson("id-1", "v1", 3, 1);
    // One segment fewer than the first lesson: a leftover seg-00003.ts would make the second video
    // too long if the join took whatever lies in the cache.
    const Lesson second = make_lesson("id-2", "v2", 2, 2);
    serve(t.sim, first);
    serve(t.sim, second);
    const QString title_1 = "2020-03-02-七年级-数学-一-甲-id-1";
    const QString title_2 = "2020-03-02-七年级-语文-二-乙-id-2";
    // Somebody else's file in the cache is left alone.
    QVERIFY(QDir().mkpath(t.dl("cache")));
    {
        QFile other(t.dl("cache/other.ts"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("not ours");
    }

    const QStringList lines_1 = t.download("id-1", title_1);
    // Checked between the downloads, before the second lesson can overwrite or delete what the
    // first one left.
    QCOMPARE(QDir(t.dl("cache")).entryList(QDir::Files), QStringList{"other.ts"});
    const QStringList lines_2 = t.download("id-2", title_2);

    QCOMPARE(lines_1, start_lines(title_1, 3) + finish_lines(title_1));
    QCOMPARE(lines_2, start_lines(title_2, 2) + finish_lines(title_2));
    QCOMPARE(read_file(t.dl(kGrade + "/" + title_1 + ".mp4")), first.joined());
    QCOMPARE(read_file(t.dl(kGrade + "/" + title_2 + ".mp4")), second.joined());
    // The second title is appended to the first; the record grows and keeps the order in which
    // lessons were saved.
    QCOMPARE(read_file(t.dl("ydown.txt")),
             title_1.toUtf8() + kLineEnd + title_2.toUtf8() + kLineEnd);
    QCOMPARE(t.files(),
             sorted({"dl/cache/other.ts", "dl/ydown.txt", "dl/" + kGrade + "/" + title_1 + ".mp4",
                     "dl/" + kGrade + "/" + title_2 + ".mp4"}));
}

// The repeat fails at two different stages: while fetching its last segment, or once all segments
// are in and are being joined.
void LessonDownloadTest::failed_repeat_keeps_earlier_video_data() {
    QTest::addColumn<bool>("join_fails");

    QTest::newRow("last segment missing") << false;
    QTest::newRow("segment file gone before the join") << true;
}

void LessonDownloadTest::failed_repeat_keeps_earlier_video() {
    QFETCH(bool, join_fails);

    Setup t;
    const Lesson lesson = make_lesson(kId, "v1", 3);
    serve(t.sim, lesson);
    t.download(kId);
    const QString video = t.dl(kGrade + "/" + kTitle + ".mp4");
    QCOMPARE(read_file(video), lesson.joined());

    // The repeat gets other bytes, so a half-replaced video would show.
    const Lesson changed = make_lesson(kId, "v1", 3, 9);
    serve(t.sim, changed);
    QTimer saboteur;
    if (join_fails) {
        // Runs while the thread handles its events after the last segment's fetch.
        // The lesson's segments lie in a cache folder of its own.
        const QString cache = t.dl("cache");
        QObject::connect(&saboteur, &QTimer::timeout, [&saboteur, cache] {
            QDirIterator it(cache, {"seg-00003.ts"}, QDir::Files, QDirIterator::Subdirectories);
            if (it.hasNext() && QFile::remove(it.next())) saboteur.stop();
        });
        saboteur.start(0);
    } else {
        t.sim.remove(changed.segment_target(2));
    }
    const QStringList lines = t.download(kId);

    const QStringList joining{QStringLiteral("分段下载完成"), QStringLiteral("开始合并文件"),
                              QString()};
    QCOMPARE(lines,
             start_lines(kTitle, 3) + (join_fails ? joining : QStringList()) + failure_lines(kId));
    QCOMPARE(read_file(video), lesson.joined());
    QCOMPARE(read_file(t.dl("ydown.txt")), kTitle.toUtf8() + kLineEnd);
    QCOMPARE(log_first_fields(read_file(t.dl(kGrade + "/log.txt"))),
             (kId + "：下载失败").toUtf8() + kLineEnd);
    QCOMPARE(t.files(), sorted({"dl/" + kGrade + "/" + kTitle + ".mp4", "dl/" + kGrade + "/log.txt",
                                "dl/ydown.txt"}));
}

void LessonDownloadTest::failed_join_leaves_no_video() {
    Setup t;
    const Lesson lesson = make_lesson(kId, "v1", 3);
    serve(t.sim, lesson);
    // A folder where the video should go: the join cannot replace it.
    QVERIFY(QDir().mkpath(t.dl(kGrade + "/" + kTitle + ".mp4")));

    const QStringList lines = t.download(kId);

    const QStringList joining{QStringLiteral("分段下载完成"), QStringLiteral("开始合并文件"),
                              QString()};
    QCOMPARE(lines, start_lines(kTitle, 3) + joining + failure_lines(kId));
    QCOMPARE(t.files(), QStringList{"dl/" + kGrade + "/log.txt"});
    // The folder in the way must survive. It does not show in files(), so it needs a check of its
    // own.
    QVERIFY(QFileInfo(t.dl(kGrade + "/" + kTitle + ".mp4")).isDir());
}

void LessonDownloadTest::stalled_segment_does_not_hold_up_the_others() {
    Setup t;
    t.driver.settings.timeout_ms = kShortTimeoutMs;
    const Lesson lesson = make_lesson(kId, "v1", 4);
    serve(t.sim, lesson);
    // Only the first request stalls. One failed attempt prints no reload line, so the output
    // equals that of an undisturbed lesson.
    t.sim.set_fault(lesson.segment_target(0), stall(1));

    const QStringList lines = t.download(kId);

    QCOMPARE(lines, start_lines(kTitle, 4) + finish_lines(kTitle));
    QCOMPARE(read_file(t.dl(kGrade + "/" + kTitle + ".mp4")), lesson.joined());
    // Where the retry of segment 1 went out among the first requests of the others.
    QStringList order;
    for (const auto& request : t.sim.requests()) {
        for (int i = 0; i < 4; ++i) {
            if (request.target == lesson.segment_target(i)) order << QString::number(i + 1);
        }
    }
    // With one connection the retry comes before anything else, so segment 1 is asked for twice in
    // a row. With several, segments 2 to 4 go out during the 300 ms before the time-out, and the
    // retry is the last of the five requests.
    if (connections_row() == 1) {
        QCOMPARE(order, (QStringList{"1", "1", "2", "3", "4"}));
    } else {
        QCOMPARE(order.size(), 5);
        QCOMPARE(order.lastIndexOf("1"), 4);
    }
}

void LessonDownloadTest::failure_removes_segments_fetched_ahead() {
    Setup t;
    // More segments than connections, so that some wait for a connection when 2 fails.
    const Lesson lesson = make_lesson(kId, "v1", 8);
    serve(t.sim, lesson);
    // Segment 1 arrives late, so with several connections 3 to 5 are in before 2's failure
    // has its turn.
    Fault slow;
    // Under the normal time-out of 10 seconds, a stall of 500 ms is just a late answer and no
    // failed attempt.
    slow.kind = Fault::Kind::Stall;
    slow.delay_ms = 500;
    t.sim.set_fault(lesson.segment_target(0), slow);
    t.sim.remove(lesson.segment_target(1));
    // With several connections, 6 to 8 are still on their way when 2 fails: they are cancelled
    // and never asked for again.
    Fault slower = slow;
    slower.delay_ms = 2000;
    // Indexes 5 to 7 are segments 6 to 8. Their 2000 ms outlast the 500 ms of segment 1, after
    // which the failure of segment 2 is dealt with.
    for (int i = 5; i < 8; ++i) t.sim.set_fault(lesson.segment_target(i), slower);

    const QStringList lines = t.download(kId);

    // Segments fetched ahead are not announced: the failure of segment 2 ends the output although
    // later ones may already be on disk.
    QCOMPARE(lines, start_lines(kTitle, 2) + failure_lines(kId));
    QCOMPARE(t.files(), QStringList{"dl/" + kGrade + "/log.txt"});
    for (int i = 0; i < 8; ++i) {
        // At most one request, not exactly one, because a segment that was still waiting for a
        // connection is not asked for at all.
        const size_t asked = t.sim.requests_for(lesson.segment_target(i)).size();
        QVERIFY2(asked <= 1, qPrintable(QStringLiteral("segment %1: %2").arg(i + 1).arg(asked)));
    }
    if (connections_row() == 1) {
        QCOMPARE(t.sim.requests_for(lesson.segment_target(2)).size(), size_t(0));
    }
}

void LessonDownloadTest::redirected_playlist_and_every_uri_form() {
    Setup t;
    const std::string base = t.sim.base_url();
    // The playlist moved to another folder; its URIs are relative to where it lies now.
    const std::string moved = "/cdn/x/index.m3u8";
    t.sim.serve_play_answer(s(kId),
                            s(play_answer(QString::fromStdString(base + playlist_target("v1")))));
    Fault redirect;
    redirect.kind = Fault::Kind::Redirect;
    // A path without a host, so the redirect itself has to be resolved against the simulator's
    // address first.
    redirect.location = moved;
    t.sim.set_fault(playlist_target("v1"), redirect);
    // All relative forms start from /cdn/x/, the folder after the redirect: "../up/seg-5.ts"
    // becomes /cdn/up/seg-5.ts. Resolving against /vod/v1/ would ask for targets that are not
    // served.
    const QStringList uris{
        "0a1b/seg-1.ts?t=1", "seg-2.ts",
        "/root/seg-3.ts",    QString::fromStdString(base) + "/other/place/seg-4.ts",
        "../up/seg-5.ts",    "deep/er/seg-6.ts"};
    const QStringList targets{"/cdn/x/0a1b/seg-1.ts?t=1", "/cdn/x/seg-2.ts",
                              "/root/seg-3.ts",           "/other/place/seg-4.ts",
                              "/cdn/up/seg-5.ts",         "/cdn/x/deep/er/seg-6.ts"};
    t.sim.serve(moved, s(media_playlist(uris)));
    QByteArray joined;
    for (int i = 0; i < targets.size(); ++i) {
        const QByteArray body = segment_body(static_cast<unsigned>(40 + i));
        t.sim.serve(s(targets.at(i)), body.toStdString());
        joined += body;
    }

    const QStringList lines = t.download(kId);

    QCOMPARE(lines, start_lines(kTitle, targets.size()) + finish_lines(kTitle));
    QCOMPARE(read_file(t.dl(kGrade + "/" + kTitle + ".mp4")), joined);
    QCOMPARE(t.files(), sorted({"dl/" + kGrade + "/" + kTitle + ".mp4", "dl/ydown.txt"}));
    // Exactly one request for each target, so no form of URI was first tried at a wrong place and
    // then retried here.
    for (const QString& target : targets) QCOMPARE(t.sim.requests_for(s(target)).size(), size_t(1));
}

void LessonDownloadTest::abort_mid_segment_leaves_nothing() {
    Setup t;
    const Lesson lesson = make_lesson(kId, "v1", 3);
    serve(t.sim, lesson);
    // Half of segment 2 arrives, then nothing until the simulator ends.
    Fault stuck;
    stuck.kind = Fault::Kind::StallMidBody;
    stuck.delay_ms = 600000;
    t.sim.set_fault(lesson.segment_target(1), stuck);
    t.driver.settings.timeout_ms = 600000;

    QList<LessonOutcome> outcomes;
    QObject::connect(&t.driver.engine(), &DownloadEngine::lesson_finished,
                     [&outcomes](const QString&, const QString&, LessonOutcome outcome) {
                         outcomes << outcome;
                     });
    // Stops the run once segment 2 is on its way.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!t.sim.requests_for(lesson.segment_target(1)).empty()) {
            watcher.stop();
            t.driver.engine().abort();
        }
    });
    watcher.start(5);

    const QStringList lines = t.download(kId);

    QCOMPARE(outcomes, QList<LessonOutcome>{LessonOutcome::Stopped});
    // A stop is not a failure: the progress lines just end. At once, segment 1 may still have
    // been on its way.
    if (connections_row() == 1 || lines.size() > start_lines(kTitle, 1).size()) {
        QCOMPARE(lines, start_lines(kTitle, 2));
    } else {
        QCOMPARE(lines, start_lines(kTitle, 1));
    }
    QCOMPARE(t.files(), QStringList{});
    QVERIFY(QFileInfo(t.dl("cache")).isDir());
}

// The video in place may have replaced an earlier one, so the stop no longer removes it: the
// lesson is saved, and the record says so.
void LessonDownloadTest::stop_once_the_video_is_in_place_saves_the_lesson() {
    Setup t;
    const Lesson lesson = make_lesson(kId, "v1", 3);
    serve(t.sim, lesson);
    QList<LessonOutcome> outcomes;
    QObject::connect(&t.driver.engine(), &DownloadEngine::lesson_finished,
                     [&outcomes](const QString&, const QString&, LessonOutcome outcome) {
                         outcomes << outcome;
                     });

    QStringList lines;
    bool stopped = false;
    {
        StopOnceVideoIsInPlace stopper(t.driver.engine(), t.dl(kGrade + "/" + kTitle + ".mp4"));
        lines = t.download(kId);
        stopped = stopper.stopped();
    }

    QVERIFY(stopped);
    QCOMPARE(outcomes, QList<LessonOutcome>{LessonOutcome::Saved});
    QCOMPARE(lines, start_lines(kTitle, 3) + finish_lines(kTitle));
    QCOMPARE(t.files(), sorted({"dl/" + kGrade + "/" + kTitle + ".mp4", "dl/ydown.txt"}));
    QCOMPARE(read_file(t.dl(kGrade + "/" + kTitle + ".mp4")), lesson.joined());
    QCOMPARE(read_file(t.dl("ydown.txt")), kTitle.toUtf8() + kLineEnd);
    QVERIFY(QFileInfo(t.dl("cache")).isDir());
}

void LessonDownloadTest::slow_but_steady_is_no_time_out() {
    CheckDownSetup t;
    t.window.settings.timeout_ms = 1000;
    // 24 KiB at 8 KiB a second: well above the trickle limit, three times the time-out in all.
    portal_sim::Shaping shaping;
    shaping.bytes_per_second = 8 * 1024;
    t.sim.set_shaping(shaping);
    const QByteArray body = segment_body(5, 24 * 1024 / 188);
    t.sim.serve("/vod/v1/slow.ts", body.toStdString());
    QVERIFY(QDir().mkpath(t.dl()));

    StdoutCapture capture;
    const int tries =
        t.check_down(QString::fromStdString(t.sim.base_url() + "/vod/v1/slow.ts"), t.dl("slow.ts"));

    QCOMPARE(tries, 1);
    QCOMPARE(capture.lines(), QStringList{});
    QCOMPARE(read_file(t.dl("slow.ts")), body);
}

void LessonDownloadTest::long_names_are_shortened_in_the_middle() {
    Setup t;
    const Lesson lesson = make_lesson(kId, "v1", 2);
    serve(t.sim, lesson);
    // More than a file name may take, in bytes and in UTF-16 units alike; the video's whole path
    // is far beyond 260 characters.
    const QString title = "2020-03-02-七年级-" + QString(300, QChar(0x957F)) + "-张老师-" + kId;
    const QString grade = QString(270, QChar(0x5E74));
    // Made before the download because keeps_names_of_255_units() needs an existing folder to try
    // its name in.
    QVERIFY(QDir().mkpath(t.dl()));
    if (kWindowsNames && !keeps_names_of_255_units(t.dl())) {
        QSKIP("the file system keeps names of at most 255 bytes (Wine on Linux)");
    }

    const QStringList lines = t.download(kId, title, grade);

    QCOMPARE(lines, start_lines(title, 2) + finish_lines(title));
    const QStringList folders = QDir(t.dl()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 2);  // the cache and the grade folder
    // Picks whichever of the two is not the cache, so the order of the listing does not matter.
    const QString grade_folder = folders.at(folders.at(0) == "cache" ? 1 : 0);
    QVERIFY(name_size(grade_folder) <= 255);
    QVERIFY(grade_folder.startsWith(QString(10, QChar(0x5E74))) && grade_folder.contains("…"));
    const QStringList videos = QDir(t.dl(grade_folder)).entryList(QDir::Files);
    QCOMPARE(videos.size(), 1);
    const QString video = videos.first();
    // The limit has to hold with kUnfinishedSuffix added as well, not just for the final name.
    QVERIFY(name_size(video + kUnfinishedSuffix) <= 255);
    QVERIFY(video.startsWith("2020-03-02-七年级-" + QString(10, QChar(0x957F))));
    // The id and the extension stay whole; the id is what tells two lessons apart whose long
    // titles are otherwise alike.
    QVERIFY(video.endsWith("-" + kId + ".mp4"));
    QVERIFY(video.contains("…"));
    QCOMPARE(read_file(t.dl(grade_folder + "/" + video)), lesson.joined());
    // The record keeps the whole name.
    QCOMPARE(read_file(t.dl("ydown.txt")), title.toUtf8() + kLineEnd);
}

void LessonDownloadTest::two_downloads_into_one_folder_at_once() {
    Setup t;
    // The same segment names, other bytes: neither may end up with the other's.
    const Lesson first = make_lesson("id-1", "v1", 4, 1);
    const Lesson second = make_lesson("id-2", "v2", 4, 2);
    serve(t.sim, first);
    serve(t.sim, second);
    Fault slow;
    slow.kind = Fault::Kind::Stall;
    slow.delay_ms = 300;
    // Holds the first lesson for 300 ms, so that it is surely still running when the timer starts
    // the other one after 50 ms.
    t.sim.set_fault(first.segment_target(0), slow);
    // Declared after the fixture and so destroyed before its simulator and folder. It has an
    // engine of its own but shares the settings and the download path.
    LessonDriver other;
    other.settings = t.driver.settings;
    other.download_path = t.driver.download_path;
    const QString title_1 = "2020-03-02-七年级-数学-一-甲-id-1";
    const QString title_2 = "2020-03-02-七年级-语文-二-乙-id-2";
    // The other download starts while the first one's segments are on their way.
    QTimer::singleShot(50, [&other, title_2] { other.get_m3u8("id-2", title_2, kGrade); });

    // The lines are not compared: both lessons print into the same capture, and how they mix
    // depends on timing.
    t.download("id-1", title_1);

    QCOMPARE(read_file(t.dl(kGrade + "/" + title_1 + ".mp4")), first.joined());
    QCOMPARE(read_file(t.dl(kGrade + "/" + title_2 + ".mp4")), second.joined());
    QStringList records = QString::fromUtf8(read_file(t.dl("ydown.txt")))
                              .split(QString::fromUtf8(kLineEnd), Qt::SkipEmptyParts);
    // Either lesson may be recorded first, so both sides are sorted; two whole lines also show
    // that the writes did not run into each other.
    QCOMPARE(sorted(records), sorted({title_1, title_2}));
    QCOMPARE(t.files(), sorted({"dl/ydown.txt", "dl/" + kGrade + "/" + title_1 + ".mp4",
                                "dl/" + kGrade + "/" + title_2 + ".mp4"}));
}

// Supplies main() with the application object that event handling and StopOnceVideoIsInPlace rely
// on. The moc file has to be included after it because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(LessonDownloadTest)
#include "tst_lesson_download.moc"
