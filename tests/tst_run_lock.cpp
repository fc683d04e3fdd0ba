#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "download/run_lock.h"
#include "support/files.h"

namespace {

// Makes the lock file look held by pid, as QLockFile writes it: pid, program name, host.
void write_lock_of(const QString& folder, qint64 pid, const QString& program) {
    QVERIFY(write_file(folder + "/.kalvora-run.lock",
                       QByteArray::number(pid) + '\n' + program.toUtf8() + '\n' +
                           QSysInfo::machineHostName().toUtf8() + '\n'));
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
    QProcess other;
    other.start("sleep", {"60"});
    QVERIFY(other.waitForStarted());
    write_lock_of(root.path(), other.processId(), "sleep");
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
    const QStringList kept{"cache/other.ts", "ydown.txt",         "七年级/a.mp4",
                           "七年级/log.txt", "七年级/notes.part", "b.mp4"};
    const QStringList leftovers{"cache/lesson-Ab12Cd/seg-1.ts", "cache/lesson-Ab12Cd/seg-2.ts",
                                "cache/lesson-x/y/z.ts", "七年级/c.mp4.part", "d.mp4.part"};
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
    QVERIFY(!QFileInfo::exists(root.filePath("cache/lesson-Ab12Cd")));
}

QTEST_GUILESS_MAIN(RunLockTest)
#include "tst_run_lock.moc"
