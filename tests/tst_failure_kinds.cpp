#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "files/run_folder.h"
#include "portal_sim/portal_sim.h"
#include "run/download_list.h"
#include "support/closed_port.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/portal_fixture.h"
#include "support/small_disk.h"
#include "support/stdout_capture.h"

// Each kind of failure, brought about for real, reaches the user as its phrase in the lesson's
// row, stops the run or lets it go on as the kind says, leaves the lesson's log.txt line where
// the folder takes one, and tells its detail on standard error.

namespace {

using portal_sim::Fault;
using portal_sim::PortalSim;

const QString kGrade = QStringLiteral("grade");
// Whole 188-byte packets a segment holds, so that three of them outgrow the small disk.
constexpr int kBigSegmentPackets = 3200;
constexpr int kSmallDiskBytes = 5 * 192512;

// Where the run writes, and how the lesson in front is made to fail there.
struct Scene {
    PortalSim& portal;
    QString folder;  // the download folder; a plain one unless the row mounts one
    std::unique_ptr<SmallDisk> disk;
};
using Setup = std::function<void(Scene&)>;

void serve_play_address(PortalSim& portal, const std::string& id, const std::string& address) {
    portal.serve_play_answer(id, "{\"info\":{\"playurl\":\"" + address + "\"}}");
}

// A lesson of one segment, its playlist's lines given.
void serve_playlist(PortalSim& portal, const std::string& id, const std::string& lines) {
    const std::string target = "/hls/" + id + "/index.mp4.m3u8";
    serve_play_address(portal, id, portal.base_url() + target);
    portal.serve(target, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n" + lines + "#EXT-X-ENDLIST\n",
                 "application/vnd.apple.mpegurl");
}

}  // namespace

Q_DECLARE_METATYPE(Setup)

class FailureKindsTest : public QObject {
    Q_OBJECT

private slots:
    void each_kind_reaches_the_user_data();
    void each_kind_reaches_the_user();
};

void FailureKindsTest::each_kind_reaches_the_user_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("phrase");  // in the failed lesson's row
    QTest::addColumn<bool>("stops");      // the lesson after it is not tried
    QTest::addColumn<bool>("logged");     // its log.txt line is there
    QTest::addColumn<QString>("detail");  // on standard error, after the lesson's name

    QTest::newRow("disk full") << Setup([](Scene& scene) {
        scene.disk = std::make_unique<SmallDisk>(QString::number(kSmallDiskBytes));
        scene.folder = scene.disk->path();
        serve_lesson(scene.portal, "f0", 3, kBigSegmentPackets);
        serve_lesson(scene.portal, "f1", 3, kBigSegmentPackets);
    }) << "磁盘空间不足" << true
                               << true
                               << "segment \\d+: .*: Failed writing .*: No space left on device";
    // The segments fit, the video made of them does not.
    QTest::newRow("disk full at the video")
        << Setup([](Scene& scene) {
               scene.disk = std::make_unique<SmallDisk>(QString::number(kSmallDiskBytes));
               scene.folder = scene.disk->path();
               serve_lesson(scene.portal, "f0", 2, kBigSegmentPackets / 2);
               serve_lesson(scene.portal, "f1", 2, kBigSegmentPackets / 2);
           })
        << "磁盘空间不足" << true << true
        << "cannot join the segments into .*: No space left on device";
    // The grade folder, where the video and the log line go; the run's own files stay writable.
    QTest::newRow("grade folder read-only") << Setup([](Scene& scene) {
        const QString grade = scene.folder + "/" + kGrade;
        QDir().mkpath(grade);
        scene.disk = std::make_unique<SmallDisk>(QString::number(kSmallDiskBytes), grade);
        scene.disk->make_read_only();
        serve_lesson(scene.portal, "f0", 2);
        serve_lesson(scene.portal, "f1", 2);
    }) << "无法写入保存地址" << true << false
                                            << "cannot join the segments into .*: .*";
    QTest::newRow("server refuses") << Setup([](Scene& scene) {
        serve_lesson(scene.portal, "f0", 3);
        serve_lesson(scene.portal, "f1", 2);
        scene.portal.set_fault(segment_target("f0", 2), Fault::answering(404));
    }) << "服务器拒绝（HTTP 404）" << false
                                    << true << "segment 2: .*: HTTP status 404";
    QTest::newRow("server error") << Setup([](Scene& scene) {
        serve_lesson(scene.portal, "f0", 2);
        serve_lesson(scene.portal, "f1", 2);
        scene.portal.set_fault(segment_target("f0", 1), Fault::answering(500));
    }) << "服务器出错（HTTP 500）" << false
                                  << true << "segment 1: .*: HTTP status 500";
    QTest::newRow("server unreachable") << Setup([](Scene& scene) {
        static ClosedPort closed;
        serve_play_address(scene.portal, "f0",
                           "http://127.0.0.1:" + std::to_string(closed.port()) + "/a.mp4.m3u8");
        serve_lesson(scene.portal, "f1", 2);
    }) << "网络中断超过1秒" << true << true
                                        << "playlist: .*";
    QTest::newRow("no play address") << Setup([](Scene& scene) {
        serve_play_address(scene.portal, "f0", "file:///etc/passwd.mp4.m3u8");
        serve_lesson(scene.portal, "f1", 2);
    }) << "没有播放地址" << false << true
                                     << "playlist address is not http or https: .*";
    QTest::newRow("damaged segment") << Setup([](Scene& scene) {
        serve_lesson(scene.portal, "f0", 2);
        serve_lesson(scene.portal, "f1", 2);
        Fault page;
        page.kind = Fault::Kind::Substitute;
        page.body = "<html>busy</html>";
        page.content_type = "text/html";
        scene.portal.set_fault(segment_target("f0", 1), page);
    }) << "收到的不是视频" << false << true
                                     << "segment 1: .*";
    QTest::newRow("bad key") << Setup([](Scene& scene) {
        serve_playlist(scene.portal, "f0",
                       "#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\"\n#EXTINF:10,\ns1.ts\n");
        scene.portal.serve("/hls/f0/k.key", "short");
        serve_lesson(scene.portal, "f1", 2);
    }) << "密钥无效" << false << true
                             << "key 1: 5 bytes, not 16";
}

void FailureKindsTest::each_kind_reaches_the_user() {
    QFETCH(Setup, setup);
    QFETCH(QString, phrase);
    QFETCH(bool, stops);
    QFETCH(bool, logged);
    QFETCH(QString, detail);
    PortalSim portal;
    QTemporaryDir plain;
    Scene scene{portal, plain.path(), nullptr};
    setup(scene);
    if (scene.disk && !scene.disk->mounted()) {
        QSKIP(qPrintable("mounting a small file system is not allowed here: " + scene.disk->why()));
    }
    const QString folder = scene.folder;

    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.settings.backoff = {5, 50};
    driver.settings.outage_limit_s = 1;
    driver.download_path = folder;
    fix_connections(driver.settings, 2);
    std::unique_ptr<LessonBatch> batch =
        driver.make_batch({{"f0", "lesson-f0", kGrade}, {"f1", "lesson-f1", kGrade}});
    QVERIFY(batch);
    // One lesson at a time: a lesson fetched ahead could take the room of the failure line.
    batch->set_fetch_ahead(false);
    DownloadList list(driver.engine());
    list.follow(batch.get());
    QSignalSpy finished(batch.get(), &LessonBatch::finished);
    StdoutCapture out;
    StdoutCapture errors(StdoutCapture::Stream::Errors);
    batch->start();
    QVERIFY(finished.wait(60000));

    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.state(0), DownloadList::State::Failed);
    QCOMPARE(list.index(0, DownloadList::StateColumn).data().toString(),
             DownloadList::state_text(DownloadList::State::Failed, phrase));
    QCOMPARE(list.state(1), stops ? DownloadList::State::NotTried : DownloadList::State::Saved);
    const QString log = RunFolder(folder).log_file(kGrade);
    QCOMPARE(QFile::exists(log), logged);
    if (logged) QCOMPARE(log_without_times(read_file(log)), log_line("f0", "lesson-f0", phrase));
    const QRegularExpression told("^lesson-f0: " + detail + "$");
    QVERIFY2(errors.lines().indexOf(told) >= 0, qPrintable(errors.text()));
}

QTEST_MAIN(FailureKindsTest)
#include "tst_failure_kinds.moc"
