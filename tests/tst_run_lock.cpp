#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstdio>

#include "files/kept_lesson.h"
#include "run/run_lock.h"
#include "support/files.h"

namespace {

// Set in the child process that stands for another program's live run.
const char kLiveChildVariable[] = "KALVORA_LIVE_CHILD";
// Set, to a folder, in a child process that holds that folder's lock as a run does.
const char kHoldingChildVariable[] = "KALVORA_HOLDING_CHILD";
// Set in a holding child to empty its lock file, as a run is between creating and writing it.
const char kUnwrittenVariable[] = "KALVORA_LOCK_UNWRITTEN";

// Who stands behind the lock file a test finds in the folder.
enum class Holder {
    None,              // the test wrote the file, and no process holds it
    DeadProcess,       // as QLockFile writes it, for a process of this program that has ended
    LiveRun,           // a live process of this program holds the lock
    LiveUnwrittenRun,  // a live process holds the lock, its file still empty
};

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

// Starts this program again as a child process in the mode the variables name.
void start_child(QProcess& child, const QList<QPair<const char*, QString>>& variables) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& variable : variables) {
        environment.insert(QString::fromLatin1(variable.first), variable.second);
    }
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted());
}

}  // namespace

Q_DECLARE_METATYPE(Holder)

class RunLockTest : public QObject {
    Q_OBJECT

private slots:
    void one_run_at_a_time();
    void a_live_process_keeps_the_folder_a_dead_one_does_not_data();
    void a_live_process_keeps_the_folder_a_dead_one_does_not();
    void a_lock_without_a_live_holder_is_stale_data();
    void a_lock_without_a_live_holder_is_stale();
    void leftovers_of_killed_runs_are_removed();
    void nothing_is_removed_through_a_link();
    void a_lesson_kept_for_resuming_stays_beside_a_longer_id_recorded_data();
    void a_lesson_kept_for_resuming_stays_beside_a_longer_id_recorded();
    void a_lesson_kept_for_resuming_stays_while_the_records_cannot_be_read();
};

namespace {

// Lesson 907, stopped with its first segment kept in its cache folder below root: the folder, or
// nothing when it could not be made.
QString keep_lesson_907(const QString& root) {
    const QString cache = root + "/cache/kalvora-lesson-907";
    KeptLesson kept;
    if (!QDir().mkpath(cache) || !write_file(cache + "/seg-1.ts", "bytes") ||
        kept.open(cache, "907") != KeptLesson::Opening::Opened) {
        return QString();
    }
    kept.note_arrived(cache + "/seg-1.ts", QByteArray(64, 'a'));
    return cache;
}

}  // namespace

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

void RunLockTest::a_lock_without_a_live_holder_is_stale_data() {
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<QByteArray>("contents");  // what the test writes, for Holder::None
    QTest::addColumn<int>("lock_age_s");       // for a lock file the test writes
    QTest::addColumn<bool>("stale");

    constexpr int kDays = 3 * 24 * 3600;
    QTest::newRow("empty") << Holder::None << QByteArray() << 0 << true;
    QTest::newRow("empty, days old") << Holder::None << QByteArray() << kDays << true;
    QTest::newRow("garbage, days old")
        << Holder::None << QByteArray("\x01\xff not a pid\nkalvora\n\x00\x02", 23) << kDays << true;
    QTest::newRow("a process of this program that has ended")
        << Holder::DeadProcess << QByteArray() << kDays << true;
    QTest::newRow("a live run of this program") << Holder::LiveRun << QByteArray() << 0 << false;
    QTest::newRow("a live run that has not written its lock yet")
        << Holder::LiveUnwrittenRun << QByteArray() << 0 << false;
}

void RunLockTest::a_lock_without_a_live_holder_is_stale() {
    QFETCH(Holder, holder);
    QFETCH(QByteArray, contents);
    QFETCH(int, lock_age_s);
    QFETCH(bool, stale);
#ifdef Q_OS_WIN
    // Windows lets no other handle write a held lock file, so a run can never be seen holding
    // an empty one but for the instant before it writes it.
    if (holder == Holder::LiveUnwrittenRun) QSKIP("a held lock file cannot be emptied here");
#endif
    QTemporaryDir root;
    const QString path = root.filePath(".kalvora-run.lock");
    QProcess other;
    switch (holder) {
        case Holder::None:
            QVERIFY(write_file(path, contents));
            break;
        case Holder::DeadProcess: {
            start_child(other, {{kLiveChildVariable, QStringLiteral("1")}});
            // Read while it runs: an ended QProcess says 0.
            const qint64 dead_pid = other.processId();
            other.kill();
            QVERIFY(other.waitForFinished());
            write_lock_of(root.path(), dead_pid);
            break;
        }
        case Holder::LiveRun:
        case Holder::LiveUnwrittenRun:
            start_child(other, {{kHoldingChildVariable, root.path()},
                                {kUnwrittenVariable,
                                 holder == Holder::LiveUnwrittenRun ? "1" : QString()}});
            // The child says when it holds the lock.
            QVERIFY(other.waitForReadyRead());
            QCOMPARE(other.readLine().trimmed(), QByteArray("held"));
            break;
    }
    if (holder == Holder::None || holder == Holder::DeadProcess) {
        QFile lock_file(path);
        QVERIFY(lock_file.open(QIODevice::ReadWrite));
        QVERIFY(lock_file.setFileTime(QDateTime::currentDateTime().addSecs(-lock_age_s),
                                      QFileDevice::FileModificationTime));
    }
    const QByteArray found = read_file(path);

    RunLock lock(root.path());
    QCOMPARE(lock.try_lock(), stale);

    QCOMPARE(lock.failure(), QString());
    qint64 pid = 0;
    QString host;
    QString program;
    if (stale) {
        // The run's own lock took the stale one's place.
        QVERIFY(QLockFile(path).getLockInfo(&pid, &host, &program));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        return;
    }
    // A live run's lock is left as it was, and is free once its run has ended.
    QCOMPARE(read_file(path), found);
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
                           "七年级/sub/e.mp4.kalvora-part",
                           "kalvora-run-plan.json",
                           "kalvora-run-plan.json.bak",
                           "kalvora-run-plan.json.aBc12",
                           "kalvora-run-plan.json.aBc1234",
                           "kalvora-run-plan.json.aB-123",
                           "kalvora-run-plan.json.aBc123.bak",
                           "old-kalvora-run-plan.json.aBc123",
                           "七年级/kalvora-run-plan.json.aBc123",
                           "kalvora-kept.txt.aBc123",
                           "kalvora-list.json",
                           "kalvora-list.json.aBc12",
                           "cache/kalvora-lesson-Kept01/seg-1.ts",
                           "cache/kalvora-lesson-Kept01/kalvora-kept.txt.bak",
                           "cache/kalvora-lesson-Kept01/kalvora-kept.txt.aBc1234"};
    // The temporaries that the plan's, the download list's and the kept lists' writers leave
    // when killed mid-write.
    const QStringList leftovers{"cache/kalvora-lesson-Ab12Cd/seg-1.ts",
                                "cache/kalvora-lesson-Ab12Cd/seg-2.ts",
                                "cache/kalvora-lesson-x/y/z.ts",
                                "七年级/c.mp4.kalvora-part",
                                "d.mp4.kalvora-part",
                                ".e.mp4.kalvora-part",
                                "kalvora-run-plan.json.aBc123",
                                "kalvora-run-plan.json.XYZqwe",
                                "kalvora-list.json.Rt5yU8",
                                "cache/kalvora-lesson-Kept01/kalvora-kept.txt.Qw3rTy"};
    for (const QString& path : kept + leftovers) {
        QVERIFY(QDir().mkpath(QFileInfo(root.filePath(path)).path()));
        QVERIFY(write_file(root.filePath(path), "bytes"));
    }
    // A lesson kept for resuming, its list among the files that stay.
    KeptLesson kept_lesson;
    QCOMPARE(kept_lesson.open(root.filePath("cache/kalvora-lesson-Kept01"), "Kept01"),
             KeptLesson::Opening::Opened);
    kept_lesson.note_arrived(root.filePath("cache/kalvora-lesson-Kept01/seg-1.ts"),
                             QByteArray(64, 'a'));
    RunLock lock(root.path());
    QVERIFY(lock.try_lock());

    lock.remove_leftovers(7);

    QStringList expected =
        kept + QStringList{".kalvora-run.lock", "cache/kalvora-lesson-Kept01/kalvora-kept.txt"};
    expected.sort();
    QCOMPARE(all_files_under(root.path()), expected);
    QVERIFY(!QFileInfo::exists(root.filePath("cache/kalvora-lesson-Ab12Cd")));
}

// Links in the download folder, whatever their names, and links inside a lesson's cache folder
// are removed at most as names: what they point to, here the user's folder, stays whole.
void RunLockTest::nothing_is_removed_through_a_link() {
    QTemporaryDir user;
    const QStringList users_files{"notes.txt", "d.mp4.kalvora-part",
                                  "kalvora-lesson-Ab12Cd/seg-1.ts"};
    for (const QString& path : users_files) {
        QVERIFY(QDir().mkpath(QFileInfo(user.filePath(path)).path()));
        QVERIFY(write_file(user.filePath(path), "the user's"));
    }
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath("cache/kalvora-lesson-Gone")));
    QVERIFY(write_file(root.filePath("cache/kalvora-lesson-Gone/seg-2.ts"), "bytes"));
    // name in the download folder: what it links to
    const QList<QPair<QString, QString>> links{
        {"cache/kalvora-lesson-Gone/inner", user.path()},
        {"cache/kalvora-lesson-Gone/seg-1.ts", user.filePath("notes.txt")},
        {"cache/kalvora-lesson-Linked", user.path()},
        {"七年级", user.path()},
        {"e.mp4.kalvora-part", user.filePath("notes.txt")},
        {"kalvora-run-plan.json.LnK123", user.filePath("notes.txt")}};
    for (const auto& link : links) {
        if (!make_link(link.second, root.filePath(link.first))) {
            QSKIP("no symbolic links can be made here");
        }
    }
    // And a download folder whose cache is the user's folder.
    QTemporaryDir linked_cache;
    QVERIFY(make_link(user.path(), linked_cache.filePath("cache")));

    for (const QString& folder : {root.path(), linked_cache.path()}) {
        RunLock lock(folder);
        QVERIFY(lock.try_lock());
        lock.remove_leftovers(7);
    }

    QStringList expected = users_files;
    expected.sort();
    QCOMPARE(all_files_under(user.path()), expected);
    for (const QString& path : users_files) {
        QCOMPARE(read_file(user.filePath(path)), QByteArray("the user's"));
    }
    QVERIFY(!QFileInfo::exists(root.filePath("cache/kalvora-lesson-Gone")));
    // A link named as an unfinished video is a leftover as well; the other links stay.
    for (const auto& link : links.mid(2)) {
        QCOMPARE(QFileInfo(root.filePath(link.first)).isSymLink(),
                 link.first != "e.mp4.kalvora-part");
    }
    QVERIFY(QFileInfo(linked_cache.filePath("cache")).isSymLink());
}

void RunLockTest::a_lesson_kept_for_resuming_stays_beside_a_longer_id_recorded_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("stays");
    QTest::newRow("lesson 1907 saved")
        << QStringLiteral("2020-03-02-一年级-语文-识字1-教师甲1907") << true;
    QTest::newRow("lesson 9071 saved")
        << QStringLiteral("2020-03-02-一年级-语文-识字1-教师甲9071") << true;
    QTest::newRow("lesson 907 itself saved")
        << QStringLiteral("2020-03-02-一年级-语文-识字1-教师甲907") << false;
}

// Lesson 907 was stopped with a segment kept; when lesson 1907, another, was saved, the first's
// segments are still its next download's; once 907 itself is saved, they go.
void RunLockTest::a_lesson_kept_for_resuming_stays_beside_a_longer_id_recorded() {
    QFETCH(QString, record);
    QFETCH(bool, stays);
    QTemporaryDir root;
    const QString cache = keep_lesson_907(root.path());
    QVERIFY(!cache.isEmpty());
    QVERIFY(write_file(root.filePath("ydown.txt"), (record + '\n').toUtf8()));
    RunLock lock(root.path());
    QVERIFY(lock.try_lock());

    lock.remove_leftovers(7);

    QCOMPARE(QFileInfo::exists(cache + "/seg-1.ts"), stays);
}

// The record file cannot be read for now (here it is a folder, as a file another program holds
// locked, or one a sync client has not brought down, cannot be read either): whether the kept
// lesson was saved is not known, so its segments stay.
void RunLockTest::a_lesson_kept_for_resuming_stays_while_the_records_cannot_be_read() {
    QTemporaryDir root;
    const QString cache = keep_lesson_907(root.path());
    QVERIFY(!cache.isEmpty());
    QVERIFY(QDir().mkpath(root.filePath("ydown.txt")));
    RunLock lock(root.path());
    QVERIFY(lock.try_lock());

    lock.remove_leftovers(7);

    QVERIFY(QFileInfo::exists(cache + "/seg-1.ts"));
}

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsSet(kLiveChildVariable)) {
        QThread::sleep(60);
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kHoldingChildVariable)) {
        const QString folder = qEnvironmentVariable(kHoldingChildVariable);
        RunLock lock(folder);
        if (!lock.try_lock()) return 1;
        if (!qEnvironmentVariableIsEmpty(kUnwrittenVariable) &&
            !write_file(folder + "/.kalvora-run.lock", QByteArray())) {
            return 1;
        }
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        QThread::sleep(60);
        return 0;
    }
    RunLockTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_run_lock.moc"
