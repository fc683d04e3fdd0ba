#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "run/run_lock.h"
#include "support/files.h"

namespace {

// Set in the child process that stands for another program's live run.
const char kLiveChildVariable[] = "KALVORA_LIVE_CHILD";

// Makes the lock file look held by pid, a process of this same program: what QLockFile writes
// for this process (pid, program, host and machine, each as the platform names them), with pid
// in place of this process's own.
void write_lock_of(const QString& folder, qint64 pid) {
    const QString path = folder + "/.kalvora-run.lock";
    QByteArray contents;
    {
        QLockFile own(path);
        QVERIFY(own.tryLock(0));
        contents = read_file(path);
    }
    QList<QByteArray> lines = contents.split('\n');
    QVERIFY(lines.size() > 1);
    lines[0] = QByteArray::number(pid);
    QVERIFY(write_file(path, lines.join('\n')));
}

}  // namespace

class RunLockTest : public QObject {
    Q_OBJECT

private slots:
    void one_run_at_a_time();
    void a_live_process_keeps_the_folder_a_dead_one_does_not_data();
    void a_live_process_keeps_the_folder_a_dead_one_does_not();
    void leftovers_of_killed_runs_are_removed();
};

void RunLockTest::one_run_at_a_time() {
    QTemporaryDir root;
    const QString folder = root.filePath("downloads/not yet made");
    RunLock first(folder);
    RunLock second(folder);

    QVERIFY(first.try_lock());
    QVERIFY(!second.try_lock());
}

void RunLockTest::a_live_process_keeps_the_folder_a_dead_one_does_not_data() {
    QTest::addColumn<int>("lock_age_s");  // how long ago the lock file was last written

    QTest::newRow("lock written just now") << 0;
    // A run of an hour: its lock is as old as the run.
    QTest::newRow("lock written an hour ago") << 3600;
}

void RunLockTest::a_live_process_keeps_the_folder_a_dead_one_does_not() {
    QFETCH(int, lock_age_s);
    QTemporaryDir root;
    // This program again, in a mode where it only waits: there is no sleep program on Windows.
    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kLiveChildVariable), QStringLiteral("1"));
    other.setProcessEnvironment(environment);
    other.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(other.waitForStarted());
    write_lock_of(root.path(), other.processId());
    QFile lock_file(root.filePath(".kalvora-run.lock"));
    QVERIFY(lock_file.open(QIODevice::ReadWrite));
    QVERIFY(lock_file.setFileTime(QDateTime::currentDateTime().addSecs(-lock_age_s),
                                  QFileDevice::FileModificationTime));
    lock_file.close();

    RunLock lock(root.path());
    QVERIFY(!lock.try_lock());

    other.kill();
    QVERIFY(other.waitForFinished());
    QVERIFY(lock.try_lock());
}

void RunLockTest::leftovers_of_killed_runs_are_removed() {
    QTemporaryDir root;
    // Other programs' files, such as a browser's unfinished downloads, and this program's names
    // where it never puts them, stay.
    const QStringList kept{"cache/other.ts",
                           "ydown.txt",
                           "七年级/a.mp4",
                           "七年级/log.txt",
                           "七年级/notes.part",
                           "b.mp4",
                           "七年级/c.mp4.part",
                           "d.mp4.part",
                           "Movies/film.mp4.part",
                           "cache/lesson-Ab12Cd/seg-1.ts",
                           "cache/lesson-mine/notes.txt",
                           "kalvora-lesson-Ab12Cd/seg-1.ts",
                           "七年级/sub/e.mp4.kalvora-part"};
    const QStringList leftovers{"cache/kalvora-lesson-Ab12Cd/seg-1.ts",
                                "cache/kalvora-lesson-Ab12Cd/seg-2.ts",
                                "cache/kalvora-lesson-x/y/z.ts",
                                "七年级/c.mp4.kalvora-part",
                                "d.mp4.kalvora-part",
                                ".e.mp4.kalvora-part"};
    for (const QString& path : kept + leftovers) {
        QVERIFY(QDir().mkpath(QFileInfo(root.filePath(path)).path()));
        QVERIFY(write_file(root.filePath(path), "bytes"));
    }
    RunLock lock(root.path());
    QVERIFY(lock.try_lock());

    lock.remove_leftovers();

    QStringList expected = kept + QStringList{".kalvora-run.lock"};
    expected.sort();
    QCOMPARE(files_under(root.path()), expected);
    QVERIFY(!QFileInfo::exists(root.filePath("cache/kalvora-lesson-Ab12Cd")));
}

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsSet(kLiveChildVariable)) {
        QThread::sleep(60);
        return 0;
    }
    QCoreApplication app(argc, argv);
    RunLockTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_run_lock.moc"
