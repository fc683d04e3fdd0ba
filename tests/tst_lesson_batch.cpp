#include <QElapsedTimer>
#include <QLabel>
#include <QtTest>

#include "download/run_lock.h"
#include "schedule/grade_paths.h"
#include "support/files.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/window_fixture.h"

// The start button's run goes on by itself: dialogs opened meanwhile hold nothing, the status
// bar follows a wait for the network, and a server that stays away ends the run there.

namespace {

// The day table keeps one lesson per course, so each lesson aN is of its own course.
const char* const kTitles[] = {"语文（部编版）", "数学（人教版）", "数学（北师大版）"};

QString lesson_name(const QString& id) {
    return QStringLiteral("2020-03-02-七年级-%1-春-甲%2")
        .arg(QString::fromUtf8(kTitles[id.mid(1).toInt()]), id);
}

// 七年级 with one day whose lessons a0, a1, ... have `segments` segments each; the whole day
// is downloaded.
struct DayRun : WindowFixture {
    DayRun(int lessons, int segments) {
        std::vector<ListedLesson> listed;
        for (int n = 0; n < lessons; ++n) {
            const std::string id = "a" + std::to_string(n);
            listed.push_back({kTitles[n], "春", "甲", id});
            serve_lesson(portal, id, segments);
        }
        portal.serve_day_listing("d1", day_listing_json("七年级", "2020-03-02", {listed}));
        choose_grade(6, {{"d1", "2020-03-02"}});
        choose_day(1);
    }

    // Presses 开始下载 and returns with the run going.
    void start() {
        dialogs.answer(QMessageBox::Yes);
        window.btn_down->click();
        QVERIFY(window.run_active());
    }
    bool requested(const std::string& id, int segment) const {
        return !portal.requests_for(segment_target(id, segment)).empty();
    }
    // Half of the segment arrives, then nothing until the portal ends, and no time-out comes.
    void stick_at_segment(const std::string& id, int segment) {
        portal_sim::Fault stuck;
        stuck.kind = portal_sim::Fault::Kind::StallMidBody;
        stuck.delay_ms = 600000;
        portal.set_fault(segment_target(id, segment), stuck);
        window.fetch_timeout_ms = 600000;
    }
    QLabel* label(const char* name) const {
        return window.statusbar->findChild<QLabel*>(QString::fromLatin1(name));
    }
    QStringList saved_videos() const {
        return QDir(path("七年级")).entryList({"*.mp4"}, QDir::Files, QDir::Name);
    }
};

}  // namespace

class LessonBatchTest : public QObject {
    Q_OBJECT

private slots:
    void a_dialog_left_open_holds_nothing_data();
    void a_dialog_left_open_holds_nothing();
    void a_wait_for_the_network_is_shown();
    void an_unreachable_server_ends_the_run();
    void what_an_unreachable_server_left_untried_data();
    void what_an_unreachable_server_left_untried();
};

void LessonBatchTest::a_dialog_left_open_holds_nothing_data() {
    QTest::addColumn<bool>("folder_dialog");
    QTest::newRow("浏览 folder dialog") << true;
    QTest::newRow("a grade page's error box") << false;
}

// The dialog opens during the first lesson and stays open until the run has ended (or six
// seconds have passed): every later lesson starts and is saved meanwhile.
void LessonBatchTest::a_dialog_left_open_holds_nothing() {
    QFETCH(bool, folder_dialog);
    DayRun fixture(3, 3);
    // Every answer takes a while, so the first lesson is still going when the dialog opens.
    fixture.portal.set_shaping({40, 0});
    fixture.start();
    QTRY_VERIFY(fixture.requested("a0", 1));

    bool run_ended_while_open = false;
    int played_when_open = -1;
    QElapsedTimer open_for;
    fixture.dialogs.hold_next([&] {
        if (played_when_open < 0) {
            played_when_open = fixture.played().size();
            open_for.start();
        }
        run_ended_while_open = !fixture.window.run_active();
        return run_ended_while_open || open_for.hasExpired(6000);
    });
    if (folder_dialog) {
        fixture.window.btn_dz->click();
    } else {
        // The portal is gone for the window's clicks; the run keeps the address it started with.
        fixture.window.portal_base = QStringLiteral("http://127.0.0.1:1");
        fixture.grade_button(0)->click();
    }
    wait_for_run(fixture.window);

    // Opened before the later lessons started, and left open until the run had ended.
    QVERIFY(played_when_open >= 1 && played_when_open < 3);
    QVERIFY(run_ended_while_open);
    QCOMPARE(fixture.dialogs.seen().size(), 2);  // the confirmation, then the dialog
    const SeenDialog& dialog = fixture.dialogs.seen()[1];
    QCOMPARE(dialog.is_folder_chooser, folder_dialog);
    if (!folder_dialog) QCOMPARE(dialog.text, QStringLiteral("链接错误"));
    QCOMPARE(fixture.played(), (QStringList{"a0", "a1", "a2"}));
    QStringList saved{lesson_name("a0") + ".mp4", lesson_name("a1") + ".mp4",
                      lesson_name("a2") + ".mp4"};
    saved.sort();
    QCOMPARE(fixture.saved_videos(), saved);
}

// The engine reports that the lesson's server cannot be reached: the bar says so, counts the
// time waited and the seconds to the next try, and goes back to the speed once it answers.
void LessonBatchTest::a_wait_for_the_network_is_shown() {
    DayRun fixture(1, 2);
    fixture.stick_at_segment("a0", 2);
    fixture.window.show();
    fixture.start();
    QTRY_VERIFY(fixture.requested("a0", 2));
    QLabel* network = fixture.label("lb_network");
    QLabel* rate = fixture.label("lb_rate");
    QVERIFY(!network->isVisible());

    emit fixture.window.engine().network_lost(3000);
    QVERIFY(network->isVisible());
    QVERIFY(!rate->isVisible());
    QCOMPARE(network->text(), QStringLiteral("网络中断，已等待0:00，3秒后重试"));
    QTRY_COMPARE(network->text(), QStringLiteral("网络中断，已等待0:01，2秒后重试"));
    // A new try that fails again: the countdown starts over, the time waited goes on.
    emit fixture.window.engine().network_lost(5000);
    QCOMPARE(network->text(), QStringLiteral("网络中断，已等待0:01，5秒后重试"));
    QTRY_COMPARE(network->text(), QStringLiteral("网络中断，已等待0:02，4秒后重试"));

    emit fixture.window.engine().network_restored();
    QVERIFY(!network->isVisible());
    QVERIFY(rate->isVisible());
    fixture.window.stop_run();
    QVERIFY(!fixture.window.run_active());
    QVERIFY(!network->isVisible());
}

// The second of three lessons ends as unreachable: the run stops there, releases its folder and
// names the lesson it never tried.
void LessonBatchTest::an_unreachable_server_ends_the_run() {
    DayRun fixture(3, 2);
    fixture.stick_at_segment("a1", 2);
    StdoutCapture out;
    fixture.start();
    QTRY_VERIFY(fixture.requested("a1", 2));

    emit fixture.window.engine().lesson_finished(LessonOutcome::Unreachable,
                                                 QStringLiteral("server unreachable for 600 s"));

    QVERIFY(!fixture.window.run_active());
    QVERIFY(fixture.window.btn_down->isEnabled());
    QLabel* summary = fixture.label("lb_summary");
    QCOMPARE(
        summary->text(),
        QStringLiteral("网络中断，已停止：已保存1课，跳过0课，失败1课（见log.txt），未下载1课"));
    QVERIFY(summary->toolTip().contains(lesson_name("a1") + "：server unreachable for 600 s"));
    QVERIFY(summary->toolTip().endsWith("网络中断后未下载的课程：\n" + lesson_name("a2")));
    RunLock next_run(fixture.folder.path());
    QVERIFY(next_run.try_lock());

    // The stand-in for the engine's own end of the lesson.
    fixture.window.engine().abort();
    QTRY_VERIFY(!fixture.window.engine().is_running());
    QCOMPARE(fixture.played(), (QStringList{"a0", "a1"}));
    QCOMPARE(fixture.saved_videos(), QStringList{lesson_name("a0") + ".mp4"});
    QVERIFY(!out.lines().contains("下载已停止"));
}

void LessonBatchTest::what_an_unreachable_server_left_untried_data() {
    QTest::addColumn<QStringList>("lessons");
    QTest::addColumn<int>("days_unread");
    QTest::addColumn<QString>("summary_end");
    QTest::addColumn<QString>("tooltip_end");
    QTest::newRow("lessons of the day") << QStringList{"x", "y"} << 0 << "，未下载2课"
                                        << "网络中断后未下载的课程：\nx\ny";
    QTest::newRow("a lesson and days not read")
        << QStringList{"x"} << 2 << "，未下载1课及2天未读取的课程"
        << "网络中断后未下载的课程：\nx\n另有2天的课程未读取";
    QTest::newRow("the day's last lesson, one day not read")
        << QStringList{} << 1 << "，未下载0课及1天未读取的课程"
        << "a：unreachable\n另有1天的课程未读取";
}

void LessonBatchTest::what_an_unreachable_server_left_untried() {
    QFETCH(QStringList, lessons);
    QFETCH(int, days_unread);
    QFETCH(QString, summary_end);
    QFETCH(QString, tooltip_end);
    RunTally tally;
    tally.plan(1 + lessons.size(), days_unread > 0);
    tally.begin_lesson();
    tally.failed("a", "unreachable");
    tally.not_attempted(lessons, days_unread);
    tally.stopped();
    QCOMPARE(tally.summary_text(),
             "网络中断，已停止：已保存0课，跳过0课，失败1课（见log.txt）" + summary_end);
    QVERIFY2(tally.failures_text().endsWith(tooltip_end), qPrintable(tally.failures_text()));
}

QTEST_MAIN(LessonBatchTest)
#include "tst_lesson_batch.moc"
