#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>
#include <cerrno>

#include "portal_sim/portal_sim.h"
#include "run/run_lock.h"
#include "schedule/grade_paths.h"
#include "support/files.h"
#include "support/portal_fixture.h"
#include "support/window_fixture.h"

// A run takes its folder when it starts and keeps it to the end; 浏览 chooses the folder of the
// next run, and the choice outlives the program.

namespace {

const char* const kTitles[] = {"语文（部编版）", "数学（人教版）"};

// 七年级 with one day of two lessons, b0 and b1, of two segments each.
struct TwoLessons : WindowFixture {
    TwoLessons() {
        std::vector<ListedLesson> listed;
        for (int n = 0; n < 2; ++n) {
            const std::string id = "b" + std::to_string(n);
            listed.push_back({kTitles[n], "春", "甲", id});
            serve_lesson(portal, id, 2);
        }
        portal.serve_day_listing("d1", day_listing_json("七年级", "2020-03-02", {listed}));
        choose_grade(6, {{"d1", "2020-03-02"}});
        choose_day(1);
    }

    void start() {
        dialogs.answer(QMessageBox::Yes);
        window.btn_down->click();
    }
    static QStringList videos(const QString& folder) {
        return QDir(folder + "/七年级").entryList({"*.mp4"}, QDir::Files, QDir::Name);
    }
};

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// The system's error for a file made in a folder below a file.
#ifdef Q_OS_WIN
constexpr int kUnderAFile = ERROR_PATH_NOT_FOUND;
#else
constexpr int kUnderAFile = ENOTDIR;
#endif

QString system_words(int error) { return qt_error_string(error); }

// Makes folder refuse new files, also to root, whose permissions do not stop writes: a read-only
// file system mounted over it, or else the immutable attribute. The error the system gives, or
// 0 when neither can be had here (a folder's read-only attribute does not stop new files on
// Windows).
int make_read_only(const QString& folder) {
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return 0;
#else
    if (::geteuid() != 0) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        return EACCES;
    }
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", folder}) == 0) {
        return EROFS;
    }
    if (QProcess::execute("chattr", {"+i", folder}) == 0) return EPERM;
    return 0;
#endif
}

void undo_read_only(const QString& folder, int error) {
    if (error == EROFS) QProcess::execute("umount", {folder});
    if (error == EPERM) QProcess::execute("chattr", {"-i", folder});
}

}  // namespace

class RunFolderTest : public QObject {
    Q_OBJECT

private slots:
    void browsing_mid_run_sets_the_next_runs_folder();
    void the_chosen_folder_is_remembered();
    void a_new_users_chooser_opens_at_a_folder_that_exists();
    void an_unusable_folder_is_named_with_the_systems_reason_data();
    void an_unusable_folder_is_named_with_the_systems_reason();
    void browsing_refuses_a_folder_that_cannot_be_written_to();
};

void RunFolderTest::browsing_mid_run_sets_the_next_runs_folder() {
    TwoLessons fixture;
    // b0 is held half-way through its first segment until the test has looked, so that the
    // run is still going when 浏览 is pressed, however fast the machine.
    portal_sim::Fault held = held_mid_body();
    held.times = 1;
    fixture.portal.set_fault(segment_target("b0", 1), held);
    fixture.window.settings.timeout_ms = 600000;
    QTemporaryDir next;
    const QString first = fixture.folder.path();
    fixture.start();
    QTRY_VERIFY(!fixture.portal.requests_for(segment_target("b0", 1)).empty());
    QVERIFY(fixture.window.run_active());

    fixture.dialogs.choose_folder(next.path());
    fixture.window.btn_dz->click();
    // Above the download list, wrapped rather than cut, until the next run starts.
    auto* notice = fixture.window.findChild<QLabel*>(QStringLiteral("lb_notice"));
    QVERIFY(!notice->isHidden());
    QVERIFY(notice->wordWrap());
    QCOMPARE(notice->text(), "下次下载将保存到：" + QDir::toNativeSeparators(next.path()));
    // The run still holds its own folder, and nothing of it is in the new one.
    RunLock other_run(first);
    QVERIFY(!other_run.try_lock());
    QVERIFY(other_run.failure().isEmpty());
    fixture.portal.release_stalls();
    wait_for_run(fixture.window);

    // b1's play answer is fetched ahead while b0's may still be on its way.
    QCOMPARE(sorted(fixture.played()), (QStringList{"b0", "b1"}));
    QCOMPARE(TwoLessons::videos(first).size(), 2);
    QCOMPARE(read_file(first + "/ydown.txt").count('\n'), 2);
    QVERIFY(QDir(next.path()).isEmpty());
    QCOMPARE(
        fixture.window.statusbar->findChild<QWidget*>(QStringLiteral("btn_open_folder"))->toolTip(),
        "保存地址：" + QDir::toNativeSeparators(first));

    // The next run goes to the folder chosen: nothing there is recorded yet.
    fixture.dialogs.clear();
    fixture.portal.clear_log();
    fixture.start();
    wait_for_run(fixture.window);
    QCOMPARE(fixture.dialogs.texts().size(), 1);  // the confirmation only
    QCOMPARE(sorted(fixture.played()), (QStringList{"b0", "b1"}));
    QCOMPARE(TwoLessons::videos(next.path()).size(), 2);
    QCOMPARE(
        fixture.window.statusbar->findChild<QWidget*>(QStringLiteral("btn_open_folder"))->toolTip(),
        "保存地址：" + QDir::toNativeSeparators(next.path()));
    QVERIFY(fixture.window.findChild<QLabel*>(QStringLiteral("lb_notice"))->isHidden());
}

void RunFolderTest::the_chosen_folder_is_remembered() {
    QSettings().clear();
    QTemporaryDir chosen;
    {
        MyWindow window;
        QCOMPARE(window.download_path, QStringLiteral("D:"));
        DialogAnswerer dialogs;
        dialogs.choose_folder(chosen.path());
        window.btn_dz->click();
        QCOMPARE(window.download_path, chosen.path());
    }
    MyWindow next_start;
    QCOMPARE(next_start.download_path, chosen.path());
    QCOMPARE(next_start.le_dz->text(), chosen.path());
    QCOMPARE(next_start.download_folder(), chosen.path());

    // Cancelling keeps the choice.
    DialogAnswerer dialogs;
    next_start.btn_dz->click();
    QCOMPARE(MyWindow().download_path, chosen.path());
}

// Where nobody has downloaded yet, the download folder is not there: the chooser opens at the
// folder above, with no name typed in, so that choosing at once gives a folder that exists.
void RunFolderTest::a_new_users_chooser_opens_at_a_folder_that_exists() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (QFileInfo::exists(downloads)) QSKIP("the download folder is there already");
    QSettings().clear();
    MyWindow window;
    DialogAnswerer dialogs;
    window.btn_dz->click();  // cancelled

    QCOMPARE(dialogs.seen().size(), 1);
    const SeenDialog& chooser = dialogs.seen().first();
    QCOMPARE(chooser.text, QFileInfo(downloads).absolutePath());
    QCOMPARE(chooser.typed_name, QString());
    QCOMPARE(window.download_path, QStringLiteral("D:"));
}

void RunFolderTest::an_unusable_folder_is_named_with_the_systems_reason_data() {
    QTest::addColumn<bool>("read_only");
    QTest::newRow("read-only") << true;
    QTest::newRow("a file where the folder should be") << false;
}

// Not "another window": the lock cannot be taken for a reason of the folder's own, which the
// message gives in the system's words. Nothing is fetched.
void RunFolderTest::an_unusable_folder_is_named_with_the_systems_reason() {
    QFETCH(bool, read_only);
    TwoLessons fixture;
    QString folder = fixture.path("target");
    int error = kUnderAFile;
    if (read_only) {
        QVERIFY(QDir().mkpath(folder));
        error = make_read_only(folder);
        if (error == 0) QSKIP("no read-only file system or immutable attribute can be had here");
    } else {
        QVERIFY(write_file(folder, "a file"));
        folder += "/videos";
    }
    fixture.window.download_path = folder;

    fixture.start();
    const QStringList texts = fixture.dialogs.texts();
    undo_read_only(folder, error);

    QVERIFY(!fixture.window.run_active());
    QCOMPARE(texts, QStringList{"无法在保存地址" + QDir::toNativeSeparators(folder) + "下载：" +
                                system_words(error)});
    QVERIFY(fixture.played().isEmpty());
    QVERIFY(fixture.window.btn_down->isEnabled());
}

// Said when the folder is chosen, not when a run starts into it; the folder before stays.
void RunFolderTest::browsing_refuses_a_folder_that_cannot_be_written_to() {
    TwoLessons fixture;
    const QString folder = fixture.path("target");
    QVERIFY(QDir().mkpath(folder));
    const int error = make_read_only(folder);
    if (error == 0) QSKIP("no read-only file system or immutable attribute can be had here");
    const QString before = fixture.window.download_path;

    fixture.dialogs.choose_folder(folder);
    fixture.window.btn_dz->click();
    const QStringList texts = fixture.dialogs.texts();
    undo_read_only(folder, error);

    QCOMPARE(texts, QStringList{"无法在保存地址" + QDir::toNativeSeparators(folder) + "下载：" +
                                system_words(error)});
    QCOMPARE(fixture.window.download_path, before);
    QVERIFY(fixture.window.le_dz->text().isEmpty());
}

QTEST_MAIN(RunFolderTest)
#include "tst_run_folder.moc"
