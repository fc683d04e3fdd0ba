#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "portal_sim/portal_sim.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/stdout_capture.h"

// A download folder on a full disk: the lesson fails, and still gets its failure line.

namespace {

constexpr int kDiskBytes = 1024 * 1024;

// A small file system of its own, mounted for the test; unmounted when the test ends.
class SmallDisk {
public:
    explicit SmallDisk(const QString& size) {
        const QStringList arguments{"-t", "tmpfs", "-o", "size=" + size, "tmpfs", dir_.path()};
        QProcess mount;
        mount.start("mount", arguments);
        mounted_ = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
                   mount.exitCode() == 0;
        if (!mounted_) why_ = mount.errorString() + " " + QString::fromLocal8Bit(mount.readAll());
    }
    ~SmallDisk() {
        if (mounted_) QProcess::execute("umount", {dir_.path()});
    }
    bool mounted() const { return mounted_; }
    QString why() const { return why_; }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString why_;
};

}  // namespace

class FullDiskTest : public QObject {
    Q_OBJECT

private slots:
    void a_full_disk_fails_the_lesson_and_keeps_its_failure_line_data();
    void a_full_disk_fails_the_lesson_and_keeps_its_failure_line();
};

void FullDiskTest::a_full_disk_fails_the_lesson_and_keeps_its_failure_line_data() {
    QTest::addColumn<QList<int>>("segment_bytes");
    QTest::addColumn<int>("connections");

    QTest::newRow("segments at once, the disk fills mid-segment")
        << QList<int>{600 * 1024, 600 * 1024, 600 * 1024} << 6;
    // One at a time, the first segment takes the last byte of the disk and the second fails
    // without a byte written: only the lesson's other segments can make room for the line.
    QTest::newRow("the first segment fills the disk, the second fails at once")
        << QList<int>{kDiskBytes, 64 * 1024} << 1;
}

void FullDiskTest::a_full_disk_fails_the_lesson_and_keeps_its_failure_line() {
    QFETCH(QList<int>, segment_bytes);
    QFETCH(int, connections);
    SmallDisk disk(QString::number(kDiskBytes));
    if (!disk.mounted()) {
        QSKIP(qPrintable("mounting a small file system is not allowed here: " + disk.why()));
    }
    QCOMPARE(QStorageInfo(disk.path()).bytesAvailable(), qint64(kDiskBytes));
    portal_sim::PortalSim portal;
    const std::string playlist = "/hls/d1/index.mp4.m3u8";
    portal.serve_play_answer("d1",
                             "{\"info\":{\"playurl\":\"" + portal.base_url() + playlist + "\"}}");
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    for (int n = 1; n <= segment_bytes.size(); ++n) {
        const std::string target = "/hls/d1/f/seg-" + std::to_string(n) + ".ts";
        portal.serve_generated(target, static_cast<std::size_t>(segment_bytes.at(n - 1)),
                               static_cast<unsigned>(n));
        text += "#EXTINF:10,\nf/seg-" + std::to_string(n) + ".ts\n";
    }
    portal.serve(playlist, text + "#EXT-X-ENDLIST\n");
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.download_path = disk.path();
    driver.settings.connections = connections;

    QStringList lines;
    {
        StdoutCapture capture;
        driver.get_m3u8("d1", "lesson-d1", "grade");
        lines = capture.lines();
    }

    QVERIFY2(lines.contains(QStringLiteral("下载失败")), qPrintable(lines.join('\n')));
    QCOMPARE(read_file(disk.path() + "/grade/log.txt"), QByteArray("d1：下载失败\n"));
    QVERIFY(!QFileInfo::exists(disk.path() + "/grade/lesson-d1.mp4"));
    QCOMPARE(QDir(disk.path() + "/cache").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{});
}

QTEST_MAIN(FullDiskTest)
#include "tst_full_disk.moc"
