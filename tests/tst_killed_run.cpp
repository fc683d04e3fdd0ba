#include <QCoreApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "files/run_folder.h"
#include "files/safe_names.h"
#include "portal_sim/portal_sim.h"
#include "run/run_lock.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"

// A process killed in the middle of a lesson leaves the segments that arrived whole; the next
// download of the lesson fetches only the rest, and a run killed there continues with it. The next
// run, holding the folder, clears away what else a killed run left (an unfinished video) and leaves
// other programs' files alone.

namespace {

const char kChildFlag[] = "--download-lesson";
const char kRunChildFlag[] = "--run-lessons";

// Run as a child process: downloads lesson "k1" from portal into folder, until it is killed.
int download_as_child(const QString& portal, const QString& folder) {
    LessonDriver driver;
    driver.settings.portal_base = portal;
    driver.download_path = folder;
    driver.get_m3u8("k1", "lesson-k1", "grade");
    return 0;
}

const QList<BatchLesson> kRunLessons{
    {"k1", "lesson-k1", "grade"}, {"k2", "lesson-k2", "grade"}, {"k3", "lesson-k3", "grade"}};

// Run as a child process: a run of lessons k1, k2 and k3 from portal into folder, one connection
// at a time, until it is killed.
int run_as_child(const QString& portal, const QString& folder) {
    LessonDriver driver;
    driver.settings.portal_base = portal;
    driver.download_path = folder;
    fix_connections(driver.settings, 1);
    std::unique_ptr<LessonBatch> batch = driver.make_batch(kRunLessons);
    if (!batch) return 1;
    QEventLoop loop;
    QObject::connect(batch.get(), &LessonBatch::finished, &loop, &QEventLoop::quit);
    batch->start();
    loop.exec();
    return 0;
}

// Starts this program as a child with flag, portal and folder.
bool start_child(QProcess& child, const char* flag, const portal_sim::PortalSim& portal,
                 const QTemporaryDir& folder) {
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {flag, QString::fromStdString(portal.base_url()), folder.path()});
    return child.waitForStarted();
}

}  // namespace

class KilledRunTest : public QObject {
    Q_OBJECT

private slots:
    void the_next_download_resumes_what_a_killed_one_left();
    void a_killed_run_continues_with_the_lesson_it_was_in();
};

void KilledRunTest::the_next_download_resumes_what_a_killed_one_left() {
    portal_sim::PortalSim portal;
    const QByteArray video = serve_lesson(portal, "k1", 4);
    // Segment 3 never ends: the child is killed while it waits for it, half of it written.
    portal_sim::Fault stuck = held_mid_body();
    portal.set_fault(segment_target("k1", 3), stuck);
    QTemporaryDir folder;
    QProcess child;
    QVERIFY(start_child(child, kChildFlag, portal, folder));
    QTRY_VERIFY_WITH_TIMEOUT(!portal.requests_for(segment_target("k1", 3)).empty(), 20000);
    // Segments 1, 2 and 4 are in the list of those that arrived whole.
    const auto kept_lines = [&folder] {
        for (const QString& file : all_files_under(folder.filePath("cache"))) {
            if (file.endsWith("/kalvora-kept.txt")) {
                return read_file(folder.filePath("cache/" + file)).count('\n');
            }
        }
        return 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(kept_lines() == 4, 20000);
    child.kill();
    QVERIFY(child.waitForFinished());
    // A video being written when a run was killed; and beside it, other programs' files with
    // names like this program's.
    const QString unfinished = QStringLiteral("grade/lesson-k0.mp4") + kUnfinishedSuffix;
    const QStringList foreign{"lecture.mp4.part", "Movies/film.mp4.part", "grade/clip.mp4.part",
                              "cache/lesson-mine/notes.txt"};
    for (const QString& path : foreign + QStringList{unfinished}) {
        QVERIFY(QDir().mkpath(QFileInfo(folder.filePath(path)).path()));
        QVERIFY(write_file(folder.filePath(path), "bytes"));
    }

    portal.clear_fault(segment_target("k1", 3));
    RunLock lock(folder.path());
    QVERIFY(lock.try_lock());
    lock.remove_leftovers(7);
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.download_path = folder.path();
    {
        StdoutCapture capture;
        QCOMPARE(driver.get_m3u8("k1", "lesson-k1", "grade"), LessonOutcome::Saved);
    }

    // Across both downloads every segment was asked for once, but the one cut off by the kill,
    // and segment 1, asked for again to see that the server still has what was kept.
    for (int n = 1; n <= 4; ++n) {
        QCOMPARE(portal.requests_for(segment_target("k1", n)).size(),
                 size_t(n == 1 || n == 3 ? 2 : 1));
    }
    QStringList expected =
        foreign + QStringList{".kalvora-run.lock", "grade/lesson-k1.mp4", "ydown.txt"};
    expected.sort();
    QCOMPARE(all_files_under(folder.path()), expected);
    QCOMPARE(read_file(folder.filePath("grade/lesson-k1.mp4")), video);
    for (const QString& path : foreign)
        QCOMPARE(read_file(folder.filePath(path)), QByteArray("bytes"));
}

// Killed in k1's third segment, the run leaves its plan with k1 in it: continued, the run fetches
// k1 from that segment on, then k2 and k3.
void KilledRunTest::a_killed_run_continues_with_the_lesson_it_was_in() {
    portal_sim::PortalSim portal;
    QList<QByteArray> videos;
    for (const BatchLesson& lesson : kRunLessons) {
        videos.append(serve_lesson(portal, lesson.content_id.toStdString(), 4));
    }
    portal_sim::Fault stuck = held_mid_body();
    portal.set_fault(segment_target("k1", 3), stuck);
    QTemporaryDir folder;
    QProcess child;
    QVERIFY(start_child(child, kRunChildFlag, portal, folder));
    QTRY_VERIFY_WITH_TIMEOUT(!portal.requests_for(segment_target("k1", 3)).empty(), 20000);
    child.kill();
    QVERIFY(child.waitForFinished());

    portal.clear_fault(segment_target("k1", 3));
    portal.clear_log();
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal.base_url());
    driver.download_path = folder.path();
    fix_connections(driver.settings, 1);
    std::unique_ptr<LessonBatch> batch = driver.make_batch({});
    QVERIFY(batch);
    const std::optional<RunPlan> plan = RunPlan::load(RunFolder(folder.path()).run_plan_file());
    QVERIFY(plan);
    batch->resume(*plan);
    {
        StdoutCapture capture;
        batch->start();
        QTRY_VERIFY_WITH_TIMEOUT(!batch->is_running(), 20000);
    }

    QCOMPARE(played(portal), (QStringList{"k1", "k2", "k3"}));
    // Of the kept segments, only the first is asked for again, to see that it is still the same.
    QCOMPARE(portal.requests_for(segment_target("k1", 1)).size(), size_t(1));
    QVERIFY(portal.requests_for(segment_target("k1", 2)).empty());
    for (int i = 0; i < kRunLessons.size(); ++i) {
        const BatchLesson& lesson = kRunLessons.at(i);
        QCOMPARE(read_file(folder.filePath("grade/" + lesson.lesson_name + ".mp4")), videos.at(i));
    }
    QVERIFY(!QFile::exists(RunFolder(folder.path()).run_plan_file()));
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], kChildFlag) == 0) {
        return download_as_child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 4 && qstrcmp(argv[1], kRunChildFlag) == 0) {
        return run_as_child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    KilledRunTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killed_run.moc"
