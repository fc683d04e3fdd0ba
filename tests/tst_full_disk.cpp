#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "app/mywindow.h"
#include "portal_sim/portal_sim.h"
#include "support/files.h"
#include "support/stdout_capture.h"

// A download folder on a full disk: the lesson fails, and still gets its failure line.

namespace {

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
    void a_full_disk_fails_the_lesson_and_keeps_its_failure_line();
};

void FullDiskTest::a_full_disk_fails_the_lesson_and_keeps_its_failure_line() {
    SmallDisk disk("1m");
    if (!disk.mounted()) {
        QSKIP(qPrintable("mounting a small file system is not allowed here: " + disk.why()));
    }
    portal_sim::PortalSim portal;
    const std::string playlist = "/hls/d1/index.mp4.m3u8";
    portal.serve_play_answer("d1",
                             "{\"info\":{\"playurl\":\"" + portal.base_url() + playlist + "\"}}");
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    for (int n = 1; n <= 3; ++n) {
        const std::string target = "/hls/d1/f/seg-" + std::to_string(n) + ".ts";
        portal.serve_generated(target, 600 * 1024, static_cast<unsigned>(n));
        text += "#EXTINF:10,\nf/seg-" + std::to_string(n) + ".ts\n";
    }
    portal.serve(playlist, text + "#EXT-X-ENDLIST\n");
    MyWindow window;
    window.portal_base = QString::fromStdString(portal.base_url());
    window.download_path = disk.path();

    QStringList lines;
    {
        StdoutCapture capture;
        window.get_m3u8("d1", "lesson-d1", "grade");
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
