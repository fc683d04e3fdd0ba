#include <QElapsedTimer>
#include <QLabel>
#include <QSemaphore>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "files/run_folder.h"
#include "media/file_join.h"
#include "run/plan_writer.h"
#include "run/run_lock.h"
#include "run/run_plan.h"
#include "schedule/grade_paths.h"
#include "support/closed_port.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/watch.h"
#include "support/window_fixture.h"

// The start button's run goes on by itself: dialogs opened meanwhile hold nothing, the status
// bar follows a wait for the network, and a server that stays away or a folder that takes
// nothing more ends the run there. The lesson after the running one is fetched ahead, yet
// lessons begin, end and write to the console one after the other. Day listings are fetched
// with a lesson's patience; a day that cannot be read fails alone. However a run ends, its
// summary accounts for every lesson planned.

namespace {

using portal_sim::PortalSim;

// The day table keeps one lesson per course, so each lesson aN is of its own course.
const char* const kTitles[] = {"语文（部编版）", "数学（人教版）", "数学（北师大版）"};

QString lesson_name(const QString& id) {
    return QStringLiteral("2020-03-02-七年级-%1-春-甲%2")
        .arg(QString::fromUtf8(kTitles[id.mid(1).toInt()]), id);
}

// The target is answered delay_ms late.
void answer_late(PortalSim& portal, const std::string& target, int delay_ms) {
    portal_sim::Fault late;
    late.kind = portal_sim::Fault::Kind::Stall;
    late.delay_ms = delay_ms;
    portal.set_fault(target, late);
}

bool requested(const PortalSim& portal, const std::string& id, int segment) {
    return !portal.requests_for(segment_target(id, segment)).empty();
}

// Half of the segment arrives, then nothing until the portal ends, and no time-out comes.
void stick_at_segment(PortalSim& portal, RunSettings& settings, const std::string& id,
                      int segment) {
    portal_sim::Fault stuck = held_mid_body();
    portal.set_fault(segment_target(id, segment), stuck);
    settings.timeout_ms = 600000;
}

QStringList saved_videos(const QTemporaryDir& folder) {
    return QDir(folder.filePath("七年级")).entryList({"*.mp4"}, QDir::Files, QDir::Name);
}

// When the request for target first arrived.
std::chrono::steady_clock::time_point arrival(const PortalSim& portal, const std::string& target) {
    const std::vector<portal_sim::LoggedRequest> requests = portal.requests_for(target);
    return requests.empty() ? std::chrono::steady_clock::time_point::max()
                            : requests.front().arrived;
}

// The lessons whose play answer was asked for, in the order of their names: the lesson after
// the running one is asked for as soon as that one begins, so the two may arrive either way.
QStringList played_sorted(const PortalSim& portal) {
    QStringList ids = played(portal);
    ids.sort();
    return ids;
}

// A portal serving lessons a0, a1, ... of `segments` segments each.
void serve_lessons(PortalSim& portal, int lessons, int segments) {
    for (int n = 0; n < lessons; ++n) serve_lesson(portal, "a" + std::to_string(n), segments);
}

// 七年级 with one day whose lessons a0, a1, ... have `segments` segments each; the whole day
// is downloaded by the start button.
struct DayRun : WindowFixture {
    DayRun(int lessons, int segments) {
        serve_lessons(portal, lessons, segments);
        std::vector<ListedLesson> listed;
        for (int n = 0; n < lessons; ++n) {
            listed.push_back({kTitles[n], "春", "甲", "a" + std::to_string(n)});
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
    QLabel* label(const char* name) const {
        return window.statusbar->findChild<QLabel*>(QString::fromLatin1(name));
    }
};

// The same lessons as a day's run of the start button, run by the core alone.
struct BatchRun {
    PortalSim portal;
    QTemporaryDir folder{download_folder_template()};
    LessonDriver driver;
    QList<BatchLesson> lessons;
    std::unique_ptr<LessonBatch> batch;

    BatchRun(int count, int segments) {
        serve_lessons(portal, count, segments);
        for (int n = 0; n < count; ++n) {
            const QString id = QStringLiteral("a%1").arg(n);
            lessons.append({id, lesson_name(id), QStringLiteral("七年级")});
        }
        driver.settings.portal_base = QString::fromStdString(portal.base_url());
        driver.download_path = folder.path();
    }

    // Starts the run and returns with it going.
    void start() {
        batch = driver.make_batch(lessons);
        QVERIFY(batch);
        batch->start();
        QVERIFY(batch->is_running());
    }
    void wait_for_end() const { QTRY_VERIFY_WITH_TIMEOUT(!batch->is_running(), 120000); }
    QString path(const QString& name) const { return folder.filePath(name); }
};

// What a lesson of `segments` segments writes to the console when it is saved.
QStringList saved_lesson_lines(const QString& name, int segments) {
    QStringList lines{"开始下载:", name};
    for (int n = 1; n <= segments; ++n) lines << QStringLiteral("正在下载第%1个分段").arg(n);
    return lines + QStringList{"分段下载完成",          "开始合并文件",       "",
                               "合并文件完毕...",       "开始写入下载记录：", name,
                               "开始删除缓存TS文件...", "删除完成..."};
}

std::string playlist_target(const std::string& id) { return "/hls/" + id + "/index.mp4.m3u8"; }

// Days d1 (2020-03-02: a0, a1) and d2 (2020-03-03: a2, a3), lessons of two segments, run by the
// core alone as the start button runs every day of a grade.
struct DaysRun {
    std::unique_ptr<PortalSim> portal = std::make_unique<PortalSim>();
    const int port = portal->port();
    QTemporaryDir folder{download_folder_template()};
    LessonDriver driver;
    std::unique_ptr<LessonBatch> batch;
    int planned = 0;  // lessons the run planned, as the listings arrived
    int days_unavailable = 0;
    QStringList ended;  // how each lesson ended, in order: saved, skipped, failed

    DaysRun() {
        serve(*portal);
        driver.settings.portal_base = QString::fromStdString(portal->base_url());
        driver.download_path = folder.path();
        // Passing failures are tried again within a moment.
        driver.settings.backoff = {100, 400};
    }

    static void serve(PortalSim& portal) {
        portal.serve_day_listing(
            "d1",
            day_listing_json("七年级", "2020-03-02",
                             {{{kTitles[0], "春", "甲", "a0"}, {kTitles[1], "春", "甲", "a1"}}}));
        portal.serve_day_listing(
            "d2",
            day_listing_json("七年级", "2020-03-03",
                             {{{kTitles[0], "春", "甲", "a2"}, {kTitles[1], "春", "甲", "a3"}}}));
        serve_lessons(portal, 4, 2);
    }
    // The server goes away; its port stays free for it.
    void stop_server() { portal.reset(); }
    // Back on the same port, serving the same, without faults.
    void start_server() {
        portal = std::make_unique<PortalSim>(port);
        serve(*portal);
    }

    // Starts the run and returns with it going.
    void start() {
        batch = driver.make_batch({});
        QVERIFY(batch);
        QObject::connect(batch.get(), &LessonBatch::lessons_planned,
                         [this](const QList<BatchLesson>& lessons) { planned += lessons.size(); });
        QObject::connect(batch.get(), &LessonBatch::day_unavailable,
                         [this] { ++days_unavailable; });
        QObject::connect(batch.get(), &LessonBatch::lesson_ended,
                         [this](const QString&, const QString&, const LessonEnd& end) {
                             ended.append(end.kind == LessonEnd::Kind::Saved     ? "saved"
                                          : end.kind == LessonEnd::Kind::Skipped ? "skipped"
                                                                                 : "failed");
                         });
        batch->append_days({{"d1", "2020-03-02"}, {"d2", "2020-03-03"}}, {});
        batch->start();
        QVERIFY(batch->is_running());
    }
    void wait_for_end() const { QTRY_VERIFY_WITH_TIMEOUT(!batch->is_running(), 120000); }
    std::vector<portal_sim::LoggedRequest> listing_requests(const std::string& day) const {
        return portal->requests_for(PortalSim::day_listing_target(day));
    }
    QString path(const QString& name) const { return folder.filePath(name); }
};

// The lessons a summary accounts for: saved, skipped, failed and not downloaded; -1 when it
// lacks one of the first three.
int lessons_accounted(const QString& summary) {
    int sum = 0;
    for (const char* word : {"已保存", "跳过", "失败", "未下载"}) {
        const QRegularExpression count(QString::fromUtf8(word) + QStringLiteral("(\\d+)课"));
        const QRegularExpressionMatch match = count.match(summary);
        if (match.hasMatch()) {
            sum += match.captured(1).toInt();
        } else if (qstrcmp(word, "未下载") != 0) {
            return -1;
        }
    }
    return sum;
}

// How a lesson ended, in a word: saved, skipped or failed.
QString end_word(const LessonEnd& end) {
    return end.kind == LessonEnd::Kind::Saved     ? "saved"
           : end.kind == LessonEnd::Kind::Skipped ? "skipped"
                                                  : "failed";
}

// What a row does to the portal.
using Spoil = std::function<void(PortalSim&)>;

// How a run of DaysRun ends.
enum class Ending { Finished, DayNotRead, Stopped, LessonOutage, ListingOutage, Unwritable };

}  // namespace

Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(Spoil)

class LessonBatchTest : public QObject {
    Q_OBJECT

private slots:
    void a_dialog_left_open_holds_nothing_data();
    void a_dialog_left_open_holds_nothing();
    void a_plan_being_written_holds_up_nothing();
    void a_wait_for_the_network_is_shown();
    void an_unreachable_server_ends_the_run();
    void what_an_unreachable_server_left_untried_data();
    void what_an_unreachable_server_left_untried();
    void a_run_an_outage_ended_continues_with_the_lesson_it_cut_off();
    void the_next_lesson_is_fetched_while_one_ends();
    void the_lessons_share_the_connections();
    void the_running_lesson_s_segments_come_first();
    void a_stop_leaves_nothing_of_the_lesson_ahead();
    void a_stop_from_the_record_check_ends_the_run_data();
    void a_stop_from_the_record_check_ends_the_run();
    void an_unreachable_lesson_drops_the_lesson_ahead();
    void a_question_the_run_no_longer_needs_is_withdrawn();
    void the_outage_is_the_running_lesson_s_own();
    void an_unreadable_record_fails_the_lesson_with_its_line();
    void the_same_lesson_again_waits_for_its_record_data();
    void the_same_lesson_again_waits_for_its_record();
    void a_stop_once_the_video_is_in_place_counts_it_saved();
    void a_skip_once_the_video_is_in_place_counts_it_saved();
    void a_day_listing_s_passing_failures_are_waited_out_data();
    void a_day_listing_s_passing_failures_are_waited_out();
    void a_day_listing_waits_for_its_server();
    void a_day_that_cannot_be_read_fails_alone_data();
    void a_day_that_cannot_be_read_fails_alone();
    void the_summary_adds_up_data();
    void the_summary_adds_up();
    void a_skipped_lesson_leaves_the_run_going_on_data();
    void a_skipped_lesson_leaves_the_run_going_on();
    void a_lesson_asked_about_is_skipped_data();
    void a_lesson_asked_about_is_skipped();
};

void LessonBatchTest::a_dialog_left_open_holds_nothing_data() {
    QTest::addColumn<bool>("folder_dialog");
    QTest::newRow("浏览 folder dialog") << true;
    QTest::newRow("a grade page's error box") << false;
}

// The dialog opens during the first lesson and stays open until the run has ended (or six
// seconds have passed): every later lesson is saved meanwhile.
void LessonBatchTest::a_dialog_left_open_holds_nothing() {
    QFETCH(bool, folder_dialog);
    DayRun fixture(3, 3);
    // Every answer takes a while, so the first lesson is still going when the dialog opens.
    portal_sim::Shaping slow;
    slow.delay_ms = 40;
    fixture.portal.set_shaping(slow);
    fixture.start();
    QTRY_VERIFY(requested(fixture.portal, "a0", 1));

    bool run_ended_while_open = false;
    int saved_when_open = -1;
    QElapsedTimer open_for;
    fixture.dialogs.hold_next([&] {
        if (saved_when_open < 0) {
            saved_when_open = saved_videos(fixture.folder).size();
            open_for.start();
        }
        run_ended_while_open = !fixture.window.run_active();
        return run_ended_while_open || open_for.hasExpired(6000);
    });
    if (folder_dialog) {
        fixture.window.btn_dz->click();
    } else {
        // The portal is gone for the window's clicks; the run keeps the address it started with.
        fixture.window.settings.portal_base = QStringLiteral("http://127.0.0.1:1");
        fixture.grade_button(0)->click();
    }
    wait_for_run(fixture.window);

    // Opened before the last lesson was saved (the lessons are fetched ahead, so the run goes
    // faster than the dialog may open), and left open until the run had ended.
    QVERIFY(saved_when_open >= 0 && saved_when_open < 3);
    QVERIFY(run_ended_while_open);
    QCOMPARE(fixture.dialogs.seen().size(), 2);  // the confirmation, then the dialog
    const SeenDialog& dialog = fixture.dialogs.seen()[1];
    QCOMPARE(dialog.is_folder_chooser, folder_dialog);
    if (!folder_dialog) QCOMPARE(dialog.text, QStringLiteral("链接错误"));
    QCOMPARE(played_sorted(fixture.portal), (QStringList{"a0", "a1", "a2"}));
    QStringList saved{lesson_name("a0") + ".mp4", lesson_name("a1") + ".mp4",
                      lesson_name("a2") + ".mp4"};
    saved.sort();
    QCOMPARE(saved_videos(fixture.folder), saved);
}

// The run's first plan takes long to write (held here, as a plan of very many lessons would):
// the run goes on meanwhile, and a0 and a1 are saved while it is written. Once it is, the plan
// file catches up with the run in one write, the plans handed on meanwhile left out, and the run
// ends only with its last plan settled: none is left.
void LessonBatchTest::a_plan_being_written_holds_up_nothing() {
    QSemaphore first_written;
    std::atomic<int> writes{0};
    std::atomic<bool> held{false};
    struct Observer {
        explicit Observer(std::function<void()> observer) {
            set_plan_write_observer(std::move(observer));
        }
        ~Observer() { set_plan_write_observer({}); }
    } observer([&] {
        if (writes++ == 0) held = first_written.tryAcquire(1, 10000);
    });
    BatchRun fixture(3, 2);
    stick_at_segment(fixture.portal, fixture.driver.settings, "a2", 1);
    StdoutCapture quiet;
    fixture.start();
    QSignalSpy begun(fixture.batch.get(), &LessonBatch::lesson_begun);
    QSignalSpy ended(fixture.batch.get(), &LessonBatch::lesson_ended);
    // a0 and a1 end and a2 begins, held at its first segment, all while the first plan is
    // written; nothing of the run hands on a plan after that until a2 ends.
    QTRY_VERIFY_WITH_TIMEOUT(
        ended.size() == 2 && begun.size() == 3 && requested(fixture.portal, "a2", 1), 20000);
    QCOMPARE(saved_videos(fixture.folder).size(), 2);
    QCOMPARE(writes.load(), 1);
    first_written.release();

    QTRY_COMPARE(writes.load(), 2);
    QVERIFY(held);
    const QString plan_file = RunFolder(fixture.folder.path()).run_plan_file();
    QTRY_VERIFY(RunPlan::load(plan_file) && RunPlan::load(plan_file)->lessons.size() == 1);
    QCOMPARE(RunPlan::load(plan_file)->lessons.first().content_id, QStringLiteral("a2"));
    QVERIFY(fixture.batch->is_running());
    fixture.portal.release_stalls();
    fixture.wait_for_end();
    QCOMPARE(saved_videos(fixture.folder).size(), 3);
    QVERIFY(!QFile::exists(plan_file));
}

// The engine reports that the lesson's server cannot be reached: the bar says so, counts the
// time waited and the seconds to the next try, and goes back to the speed once it answers.
void LessonBatchTest::a_wait_for_the_network_is_shown() {
    DayRun fixture(1, 2);
    stick_at_segment(fixture.portal, fixture.window.settings, "a0", 2);
    fixture.window.show();
    fixture.start();
    QTRY_VERIFY(requested(fixture.portal, "a0", 2));
    QLabel* network = fixture.label("lb_network");
    QLabel* rate = fixture.label("lb_rate");
    QVERIFY(!network->isVisible());

    emit fixture.window.engine().network_lost("a0", lesson_name("a0"), 3000);
    QVERIFY(network->isVisible());
    QVERIFY(!rate->isVisible());
    QCOMPARE(network->text(), QStringLiteral("网络中断，已等待0:00，3秒后重试"));
    QTRY_COMPARE(network->text(), QStringLiteral("网络中断，已等待0:01，2秒后重试"));
    // A new try that fails again: the countdown starts over, the time waited goes on.
    emit fixture.window.engine().network_lost("a0", lesson_name("a0"), 5000);
    QCOMPARE(network->text(), QStringLiteral("网络中断，已等待0:01，5秒后重试"));
    QTRY_COMPARE(network->text(), QStringLiteral("网络中断，已等待0:02，4秒后重试"));

    emit fixture.window.engine().network_restored("a0", lesson_name("a0"));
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
    stick_at_segment(fixture.portal, fixture.window.settings, "a1", 2);
    StdoutCapture out;
    fixture.start();
    // a2 is fetched ahead meanwhile.
    QTRY_VERIFY(requested(fixture.portal, "a1", 2) &&
                !fixture.portal.requests_for(PortalSim::play_answer_target("a2")).empty());

    emit fixture.window.engine().lesson_finished(
        "a1", lesson_name("a1"), LessonOutcome::Unreachable,
        make_failure(FailureKind::Unreachable, QStringLiteral("server unreachable for 600 s")));

    QVERIFY(!fixture.window.run_active());
    QVERIFY(fixture.window.btn_down->isEnabled());
    QLabel* summary = fixture.label("lb_summary");
    QCOMPARE(
        summary->text(),
        QStringLiteral("网络中断，已停止：已保存1课，跳过0课，失败1课，未下载1课"));
    QVERIFY(summary->toolTip().contains(lesson_name("a1") + "：网络中断超过10分钟"));
    QVERIFY(summary->toolTip().endsWith("网络中断后未下载的课程：\n" + lesson_name("a2")));
    RunLock next_run(fixture.folder.path());
    QVERIFY(next_run.try_lock());

    // The stand-in for the engine's own end of the lesson.
    fixture.window.engine().abort();
    QTRY_VERIFY(!fixture.window.engine().is_running());
    QCOMPARE(played_sorted(fixture.portal), (QStringList{"a0", "a1", "a2"}));
    QCOMPARE(saved_videos(fixture.folder), QStringList{lesson_name("a0") + ".mp4"});
    QVERIFY(!out.lines().contains("下载已停止"));
    QVERIFY(!out.lines().contains(lesson_name("a2")));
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
    tally.gave_up();
    tally.not_attempted(lessons, days_unread);
    tally.stopped();
    QCOMPARE(tally.summary_text(),
             "网络中断，已停止：已保存0课，跳过0课，失败1课" + summary_end);
    QVERIFY2(tally.failures_text().endsWith(tooltip_end), qPrintable(tally.failures_text()));
}

// The server goes away in a1's second segment, for longer than the outage limit: the run stops
// there. Continued once the server is back, it fetches a1 first, from its second segment on, and
// then a2.
void LessonBatchTest::a_run_an_outage_ended_continues_with_the_lesson_it_cut_off() {
    auto portal = std::make_unique<PortalSim>();
    const int port = portal->port();
    serve_lessons(*portal, 3, 2);
    portal_sim::Fault stuck = held_mid_body();
    portal->set_fault(segment_target("a1", 2), stuck);
    QTemporaryDir folder(download_folder_template());
    LessonDriver driver;
    driver.settings.portal_base = QString::fromStdString(portal->base_url());
    driver.download_path = folder.path();
    fix_connections(driver.settings, 1);
    driver.settings.backoff = {10, 50};
    driver.settings.outage_limit_s = 1;
    QList<BatchLesson> lessons;
    for (const QString id : {"a0", "a1", "a2"}) {
        lessons.append({id, lesson_name(id), QStringLiteral("七年级")});
    }
    StdoutCapture out;
    std::unique_ptr<LessonBatch> batch = driver.make_batch(lessons);
    QVERIFY(batch);
    Watch outage([&] { return requested(*portal, "a1", 2); }, [&] { portal.reset(); });
    batch->start();
    QTRY_VERIFY_WITH_TIMEOUT(!batch->is_running(), 60000);
    QVERIFY(batch->tally().summary_text().startsWith(QStringLiteral("网络中断，已停止")));
    batch.reset();
    QCOMPARE(saved_videos(folder), QStringList{lesson_name("a0") + ".mp4"});

    portal = std::make_unique<PortalSim>(port);
    serve_lessons(*portal, 3, 2);
    const std::optional<RunPlan> plan = RunPlan::load(RunFolder(folder.path()).run_plan_file());
    QVERIFY(plan);
    batch = driver.make_batch({});
    QVERIFY(batch);
    batch->resume(*plan);
    batch->start();
    QTRY_VERIFY_WITH_TIMEOUT(!batch->is_running(), 60000);

    QCOMPARE(played(*portal), (QStringList{"a1", "a2"}));
    // Its kept segment is asked for once more only, to see that it is still the same.
    QCOMPARE(portal->requests_for(segment_target("a1", 1)).size(), size_t(1));
    QCOMPARE(batch->tally().summary_text(), QStringLiteral("已保存2课，跳过0课，失败0课"));
    QStringList all_saved;
    for (const BatchLesson& lesson : lessons) all_saved.append(lesson.lesson_name + ".mp4");
    all_saved.sort();
    QCOMPARE(saved_videos(folder), all_saved);
    QVERIFY(!QFile::exists(RunFolder(folder.path()).run_plan_file()));
}

// Lesson a0's last segment answers late: before a0 ends, a1's play answer, playlist and every
// segment have been fetched on the connection a0 left free; a2 follows once a1 is in front.
// The console reads as if the lessons ran one after the other.
void LessonBatchTest::the_next_lesson_is_fetched_while_one_ends() {
    BatchRun fixture(3, 3);
    fix_connections(fixture.driver.settings, 2);
    answer_late(fixture.portal, segment_target("a0", 3), 2000);
    std::optional<std::chrono::steady_clock::time_point> a0_ended;
    QObject::connect(&fixture.driver.engine(), &DownloadEngine::lesson_finished, [&] {
        if (!a0_ended) a0_ended = std::chrono::steady_clock::now();
    });
    StdoutCapture out;
    fixture.start();
    fixture.wait_for_end();

    QVERIFY(a0_ended);
    std::vector<std::string> ahead{PortalSim::play_answer_target("a1"), playlist_target("a1")};
    for (int n = 1; n <= 3; ++n) ahead.push_back(segment_target("a1", n));
    for (const std::string& target : ahead) {
        QVERIFY2(arrival(fixture.portal, target) < *a0_ended, target.c_str());
    }
    QVERIFY(arrival(fixture.portal, PortalSim::play_answer_target("a2")) > *a0_ended);
    QCOMPARE(out.lines(), saved_lesson_lines(lesson_name("a0"), 3) +
                              saved_lesson_lines(lesson_name("a1"), 3) +
                              saved_lesson_lines(lesson_name("a2"), 3));
    QCOMPARE(read_file(fixture.path("ydown.txt")), lesson_name("a0").toUtf8() + kLineEnd +
                                                       lesson_name("a1").toUtf8() + kLineEnd +
                                                       lesson_name("a2").toUtf8() + kLineEnd);
    QCOMPARE(saved_videos(fixture.folder).size(), 3);
    QCOMPARE(fixture.batch->tally().summary_text(), QStringLiteral("已保存3课，跳过0课，失败0课"));
}

// Two connections: while a0's segments 2 and 3 hold both, the lesson ahead gets none for its
// segments, although a0 has no segment left waiting.
void LessonBatchTest::the_lessons_share_the_connections() {
    BatchRun fixture(2, 3);
    fix_connections(fixture.driver.settings, 2);
    constexpr int kLateMs = 1500;
    answer_late(fixture.portal, segment_target("a0", 2), kLateMs);
    answer_late(fixture.portal, segment_target("a0", 3), kLateMs);
    fixture.start();
    fixture.wait_for_end();

    QCOMPARE(saved_videos(fixture.folder).size(), 2);
    // a0's segment 2 was answered first, giving its connection to a1.
    QVERIFY(arrival(fixture.portal, segment_target("a1", 1)) >=
            arrival(fixture.portal, segment_target("a0", 2)) + std::chrono::milliseconds(kLateMs));
}

// a0's playlist comes late, while a1's play answer and playlist arrive at once: a1's segments
// still wait for a0's, which take both connections first. (a0's third segment and a1's first
// may then be asked for at the same moment, on the connections a0's first two free.)
void LessonBatchTest::the_running_lesson_s_segments_come_first() {
    BatchRun fixture(2, 3);
    fix_connections(fixture.driver.settings, 2);
    answer_late(fixture.portal, playlist_target("a0"), 1500);
    fixture.start();
    fixture.wait_for_end();

    QCOMPARE(saved_videos(fixture.folder).size(), 2);
    QVERIFY(arrival(fixture.portal, playlist_target("a1")) <
            arrival(fixture.portal, segment_target("a0", 1)));
    for (int n = 1; n <= 2; ++n) {
        QVERIFY(arrival(fixture.portal, segment_target("a1", 1)) >
                arrival(fixture.portal, segment_target("a0", n)));
    }
}

// Stopped while a0 waits for its last segment and a1 runs ahead: nothing is left of either.
void LessonBatchTest::a_stop_leaves_nothing_of_the_lesson_ahead() {
    BatchRun fixture(2, 3);
    fix_connections(fixture.driver.settings, 2);
    stick_at_segment(fixture.portal, fixture.driver.settings, "a0", 3);
    StdoutCapture out;
    fixture.start();
    QTRY_VERIFY(requested(fixture.portal, "a1", 3));

    QSignalSpy finished(fixture.batch.get(), &LessonBatch::finished);
    fixture.batch->stop();
    QTRY_COMPARE(finished.size(), 1);

    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(!fixture.driver.engine().is_running());
    // Neither was fetched whole.
    QCOMPARE(fixture.batch->tally().summary_text(),
             QStringLiteral("已停止：已保存0课，跳过0课，失败0课，未下载2课"));
    QCOMPARE(fixture.batch->tally().failures_text(),
             "停止后未下载的课程：\n" + lesson_name("a0") + '\n' + lesson_name("a1"));
    QCOMPARE(files_under(fixture.folder.path()), QStringList{"ydown.txt"});
    QCOMPARE(read_file(fixture.path("ydown.txt")), QByteArray());
    QStringList lines{"开始下载:", lesson_name("a0")};
    for (int n = 1; n <= 3; ++n) lines << QStringLiteral("正在下载第%1个分段").arg(n);
    QCOMPARE(out.lines(), lines);
}

void LessonBatchTest::a_stop_from_the_record_check_ends_the_run_data() {
    QTest::addColumn<bool>("ahead");
    QTest::newRow("the first lesson, none running") << false;
    QTest::newRow("the lesson ahead, a0 running") << true;
}

// The record check stops the run, as the window's does when its question is left by Esc, and
// waits there for the engine to end. The run ends there: finished(true) comes once, after the
// check has returned (whoever holds the run may delete it then), its answer goes unheeded,
// nothing is fetched of the lesson asked about or after it, and every lesson is counted.
void LessonBatchTest::a_stop_from_the_record_check_ends_the_run() {
    QFETCH(bool, ahead);
    BatchRun fixture(3, 2);
    const QString asked = ahead ? "a1" : "a0";
    QVERIFY(write_file(fixture.path("ydown.txt"), lesson_name(asked).toUtf8() + kLineEnd));
    if (ahead) stick_at_segment(fixture.portal, fixture.driver.settings, "a0", 1);
    fixture.batch = fixture.driver.make_batch(fixture.lessons);
    QVERIFY(fixture.batch);
    LessonBatch& batch = *fixture.batch;
    QSignalSpy finished(&batch, &LessonBatch::finished);
    QStringList checked;
    bool finished_inside = false;
    bool a0_going = !ahead;
    bool engine_ended = false;
    const auto check = [&](const QString& folder, const BatchLesson& lesson, LessonConsole&) {
        checked.append(lesson.content_id);
        if (!RunFolder(folder).is_recorded(lesson.content_id).value_or(true)) {
            return LessonBatch::RecordAnswer::Download;
        }
        if (ahead) a0_going = QTest::qWaitFor([&] { return requested(fixture.portal, "a0", 1); });
        batch.stop();
        engine_ended = QTest::qWaitFor([&] { return !fixture.driver.engine().is_running(); });
        finished_inside = !finished.isEmpty();
        return LessonBatch::RecordAnswer::Download;
    };
    batch.set_record_check(answering(check));
    batch.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QTest::qWait(100);

    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(a0_going);
    QVERIFY(engine_ended);
    QVERIFY(!finished_inside);
    QCOMPARE(checked, ahead ? (QStringList{"a0", "a1"}) : QStringList{"a0"});
    QCOMPARE(played(fixture.portal), ahead ? QStringList{"a0"} : QStringList{});
    QVERIFY(!fixture.driver.engine().is_running());
    QCOMPARE(files_under(fixture.folder.path()), QStringList{"ydown.txt"});
    QCOMPARE(read_file(fixture.path("ydown.txt")), lesson_name(asked).toUtf8() + kLineEnd);
    QCOMPARE(batch.tally().summary_text(),
             QStringLiteral("已停止：已保存0课，跳过0课，失败0课，未下载3课"));
    QCOMPARE(batch.tally().failures_text(), "停止后未下载的课程：\n" + lesson_name("a0") + '\n' +
                                                lesson_name("a1") + '\n' + lesson_name("a2"));
    RunLock next_run(fixture.folder.path());
    QVERIFY(next_run.try_lock());
}

// a0's segment is on a server that refuses every connection, and the question about a1, asked
// while a0 runs, is still open when a0 fails for good: the run ends there without waiting for the
// answer, and withdraws the question. An answer given after that changes nothing.
void LessonBatchTest::a_question_the_run_no_longer_needs_is_withdrawn() {
    BatchRun fixture(2, 1);
    const ClosedPort closed;
    serve_unreachable_segment(fixture.portal, "a0", closed.port());
    fixture.driver.settings.backoff = {10, 50};
    fixture.driver.settings.outage_limit_s = 1;
    QVERIFY(write_file(fixture.path("ydown.txt"), lesson_name("a1").toUtf8() + kLineEnd));
    fixture.batch = fixture.driver.make_batch(fixture.lessons);
    QVERIFY(fixture.batch);
    LessonBatch& batch = *fixture.batch;
    QStringList asked;
    LessonBatch::RecordReply unanswered;
    batch.set_record_check([&](const QString& folder, const BatchLesson& lesson,
                               const std::shared_ptr<LessonConsole>&,
                               LessonBatch::RecordReply reply) {
        asked.append(lesson.content_id);
        if (RunFolder(folder).is_recorded(lesson.content_id).value_or(false)) {
            unanswered = std::move(reply);
        } else {
            reply(LessonBatch::RecordAnswer::Download);
        }
    });
    QSignalSpy withdrawn(&batch, &LessonBatch::record_question_withdrawn);
    QSignalSpy finished(&batch, &LessonBatch::finished);
    StdoutCapture out;
    batch.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    QCOMPARE(asked, (QStringList{"a0", "a1"}));
    QCOMPARE(withdrawn.size(), 1);
    QVERIFY(unanswered);
    unanswered(LessonBatch::RecordAnswer::Download);
    QVERIFY(!fixture.driver.engine().is_running());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(played(fixture.portal), QStringList{"a0"});
    QCOMPARE(
        batch.tally().summary_text(),
        QStringLiteral("网络中断，已停止：已保存0课，跳过0课，失败1课，未下载1课"));
    QVERIFY(
        batch.tally().failures_text().endsWith("网络中断后未下载的课程：\n" + lesson_name("a1")));
}

// a1's segments are on a server that refuses every connection: a1 fails as unreachable, a2,
// fetched ahead meanwhile, goes without a trace and counts as not tried.
void LessonBatchTest::an_unreachable_lesson_drops_the_lesson_ahead() {
    BatchRun fixture(3, 2);
    // a1's play answer comes late, so that a2 is fetched before the server goes out of reach.
    answer_late(fixture.portal, PortalSim::play_answer_target("a1"), 1500);
    const ClosedPort closed;
    serve_unreachable_segment(fixture.portal, "a1", closed.port());
    fixture.driver.settings.backoff = {10, 50};
    fixture.driver.settings.outage_limit_s = 1;
    StdoutCapture out;
    fixture.start();
    fixture.wait_for_end();

    QCOMPARE(played_sorted(fixture.portal), (QStringList{"a0", "a1", "a2"}));
    QVERIFY(requested(fixture.portal, "a2", 2));
    const RunTally& tally = fixture.batch->tally();
    QCOMPARE(
        tally.summary_text(),
        QStringLiteral("网络中断，已停止：已保存1课，跳过0课，失败1课，未下载1课"));
    QVERIFY(tally.failures_text().endsWith("网络中断后未下载的课程：\n" + lesson_name("a2")));
    QCOMPARE(saved_videos(fixture.folder), QStringList{lesson_name("a0") + ".mp4"});
    QCOMPARE(log_first_fields(read_file(fixture.path("七年级/log.txt"))),
             QByteArray("a1：下载失败") + kLineEnd);
    QCOMPARE(read_file(fixture.path("ydown.txt")), lesson_name("a0").toUtf8() + kLineEnd);
    // Both lessons keep what they fetched, in the cache only, for their next download.
    QCOMPARE(files_under(fixture.folder.path()),
             (QStringList{"ydown.txt", "七年级/" + lesson_name("a0") + ".mp4", "七年级/log.txt"}));
    QVERIFY(!out.lines().contains(lesson_name("a2")));
    QCOMPARE(out.lines().mid(out.lines().lastIndexOf("下载失败")),
             (QStringList{"下载失败", "开始删除已下载ts文件...", "开始写入下载记录：",
                          "a1：下载失败", "删除完成..."}));
}

// a0's segments are on a server that refuses every connection while a1, fetched ahead, gets its
// segments from the portal: a1's answers neither end a0's outage nor restart its clock, so a0
// fails at the limit and the run stops there.
void LessonBatchTest::the_outage_is_the_running_lesson_s_own() {
    BatchRun fixture(2, 3);
    const ClosedPort closed;
    serve_unreachable_segment(fixture.portal, "a0", closed.port());
    fix_connections(fixture.driver.settings, 2);
    fixture.driver.settings.backoff = {10, 50};
    fixture.driver.settings.outage_limit_s = 1;
    QSignalSpy lost(&fixture.driver.engine(), &DownloadEngine::network_lost);
    QSignalSpy restored(&fixture.driver.engine(), &DownloadEngine::network_restored);
    fixture.start();
    fixture.wait_for_end();

    // a1 was fetched meanwhile, yet a0's server never answered.
    QVERIFY(requested(fixture.portal, "a1", 3));
    QVERIFY(!lost.isEmpty());
    QCOMPARE(restored.size(), 0);
    QCOMPARE(
        fixture.batch->tally().summary_text(),
        QStringLiteral("网络中断，已停止：已保存0课，跳过0课，失败1课，未下载1课"));
}

// A record that cannot be read (a folder in its place) cannot say whether the lesson was saved:
// the lesson fails without a fetch, and log.txt, where the summary points, has its line.
void LessonBatchTest::an_unreadable_record_fails_the_lesson_with_its_line() {
    BatchRun fixture(1, 2);
    QVERIFY(QDir(fixture.folder.path()).mkdir("ydown.txt"));
    StdoutCapture out;
    fixture.start();
    fixture.wait_for_end();

    QCOMPARE(played(fixture.portal), QStringList{});
    QCOMPARE(fixture.batch->tally().summary_text(),
             QStringLiteral("已保存0课，跳过0课，失败1课"));
    QCOMPARE(log_without_times(read_file(fixture.path("七年级/log.txt"))),
             log_line("a0", "2020-03-02-七年级-语文（部编版）-春-甲a0", "无法读取下载记录"));
    QCOMPARE(out.lines(), QStringList{});
}

void LessonBatchTest::the_same_lesson_again_waits_for_its_record_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("played");
    QTest::newRow("right after it") << QStringList{"a0", "a0", "a1"} << QStringList{"a0", "a1"};
    QTest::newRow("after another") << QStringList{"a0", "a1", "a0"} << QStringList{"a0", "a1"};
}

// A lesson recorded by the run itself is asked about once it is recorded, not fetched again.
void LessonBatchTest::the_same_lesson_again_waits_for_its_record() {
    QFETCH(QStringList, ids);
    QFETCH(QStringList, played);
    BatchRun fixture(2, 2);
    fix_connections(fixture.driver.settings, 2);
    fixture.lessons.clear();
    for (const QString& id : ids) fixture.lessons.append({id, lesson_name(id), "七年级"});
    StdoutCapture out;
    fixture.start();
    fixture.wait_for_end();

    QCOMPARE(played_sorted(fixture.portal), played);
    QCOMPARE(fixture.batch->tally().summary_text(), QStringLiteral("已保存2课，跳过1课，失败0课"));
    QStringList lines;
    for (const QString& id : ids) {
        lines += lines.contains(lesson_name(id)) ? QStringList{"跳过已下载：" + id}
                                                 : saved_lesson_lines(lesson_name(id), 2);
    }
    QCOMPARE(out.lines(), lines);
}

// The run is stopped as a0's video is renamed into place, while a1 runs ahead: a0 is saved,
// recorded and counted as saved; a1 leaves nothing, not even a line; the run ends stopped, and
// only once the engine has nothing left running.
void LessonBatchTest::a_stop_once_the_video_is_in_place_counts_it_saved() {
    DayRun fixture(2, 3);
    RunSettings settings = fixture.window.settings;
    fix_connections(settings, 2);
    LessonBatch batch(fixture.window.engine(), settings, fixture.folder.path());
    QCOMPARE(batch.take_folder(), LessonBatch::FolderState::Taken);
    batch.append({{"a0", lesson_name("a0"), "七年级"}, {"a1", lesson_name("a1"), "七年级"}});
    // From the thread that writes the video, right after its rename; the writing goes on once
    // the stop has been handled.
    struct StopAtFirstRename {
        explicit StopAtFirstRename(LessonBatch& batch) {
            set_put_in_place_observer([this, &batch](bool renamed) {
                if (!renamed || stopped.exchange(true)) return;
                QMetaObject::invokeMethod(
                    &batch, [&batch] { batch.stop(); }, Qt::BlockingQueuedConnection);
            });
        }
        ~StopAtFirstRename() { set_put_in_place_observer({}); }
        std::atomic<bool> stopped{false};
    } stop(batch);
    bool engine_idle_at_end = false;
    QObject::connect(&batch, &LessonBatch::finished,
                     [&] { engine_idle_at_end = !fixture.window.engine().is_running(); });
    QSignalSpy finished(&batch, &LessonBatch::finished);
    StdoutCapture out;
    batch.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    QVERIFY(stop.stopped);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(engine_idle_at_end);
    QVERIFY(fixture.played().contains("a1"));
    QCOMPARE(batch.tally().summary_text(),
             QStringLiteral("已停止：已保存1课，跳过0课，失败0课，未下载1课"));
    QCOMPARE(batch.tally().failures_text(), "停止后未下载的课程：\n" + lesson_name("a1"));
    QCOMPARE(out.lines(), saved_lesson_lines(lesson_name("a0"), 3));
    QCOMPARE(files_under(fixture.folder.path()),
             (QStringList{"ydown.txt", "七年级/" + lesson_name("a0") + ".mp4"}));
    QCOMPARE(read_file(fixture.path("ydown.txt")), lesson_name("a0").toUtf8() + kLineEnd);
    RunLock next_run(fixture.folder.path());
    QVERIFY(next_run.try_lock());
}

// a0 is skipped as its video is renamed into place, while a1 runs ahead: a0 is saved, and the
// run goes on with a1.
void LessonBatchTest::a_skip_once_the_video_is_in_place_counts_it_saved() {
    BatchRun fixture(2, 3);
    fix_connections(fixture.driver.settings, 2);
    fixture.batch = fixture.driver.make_batch(fixture.lessons);
    QVERIFY(fixture.batch);
    LessonBatch& batch = *fixture.batch;
    const BatchLesson a0 = fixture.lessons.at(0);
    struct SkipAtFirstRename {
        SkipAtFirstRename(LessonBatch& batch, const BatchLesson& lesson) {
            set_put_in_place_observer([this, &batch, lesson](bool renamed) {
                if (!renamed || done.exchange(true)) return;
                QMetaObject::invokeMethod(
                    &batch, [this, &batch, lesson] { skipped = batch.skip(lesson); },
                    Qt::BlockingQueuedConnection);
            });
        }
        ~SkipAtFirstRename() { set_put_in_place_observer({}); }
        std::atomic<bool> done{false};
        bool skipped = false;
    } skip(batch, a0);
    StdoutCapture out;
    batch.start();
    fixture.wait_for_end();

    QVERIFY(skip.skipped);
    QCOMPARE(batch.tally().summary_text(), QStringLiteral("已保存2课，跳过0课，失败0课"));
    QCOMPARE(out.lines(),
             saved_lesson_lines(lesson_name("a0"), 3) + saved_lesson_lines(lesson_name("a1"), 3));
    QCOMPARE(read_file(fixture.path("ydown.txt")),
             lesson_name("a0").toUtf8() + kLineEnd + lesson_name("a1").toUtf8() + kLineEnd);
    QCOMPARE(saved_videos(fixture.folder).size(), 2);
}

void LessonBatchTest::a_day_listing_s_passing_failures_are_waited_out_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("retry_after");
    // The least time between one request of the listing and the next, in milliseconds: the
    // back-off of 100 ms, then 200 ms, less a quarter; or what the server asked for.
    QTest::addColumn<QList<int>>("least_gaps_ms");
    QTest::newRow("502 twice, then the listing") << 502 << 2 << QString() << QList<int>{75, 150};
    QTest::newRow("503 with Retry-After: 1, then the listing")
        << 503 << 1 << "1" << QList<int>{1000};
}

// d1's listing answers a passing failure, then the listing: its lessons are downloaded as if
// nothing had happened, and the waits between the tries are the back-off's or the server's.
void LessonBatchTest::a_day_listing_s_passing_failures_are_waited_out() {
    QFETCH(int, status);
    QFETCH(int, failures);
    QFETCH(QString, retry_after);
    QFETCH(QList<int>, least_gaps_ms);
    DaysRun fixture;
    fixture.driver.settings.backoff = {100, 2000};
    portal_sim::Fault busy;
    busy.kind = portal_sim::Fault::Kind::Status;
    busy.status = status;
    busy.times = failures;
    busy.retry_after = retry_after.toStdString();
    fixture.portal->set_fault(PortalSim::day_listing_target("d1"), busy);
    fixture.start();
    fixture.wait_for_end();

    const std::vector<portal_sim::LoggedRequest> asked = fixture.listing_requests("d1");
    QCOMPARE(int(asked.size()), failures + 1);
    for (int n = 0; n < failures; ++n) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(
            asked[size_t(n) + 1].arrived - asked[size_t(n)].arrived);
        QVERIFY2(gap.count() >= least_gaps_ms[n], qPrintable(QString::number(gap.count())));
    }
    QCOMPARE(played_sorted(*fixture.portal), (QStringList{"a0", "a1", "a2", "a3"}));
    QCOMPARE(fixture.days_unavailable, 0);
    QCOMPARE(fixture.batch->tally().summary_text(), QStringLiteral("已保存4课，跳过0课，失败0课"));
}

// The portal is gone when the run starts and comes back a while later: the first day's listing
// waits for it, as a lesson's fetches do, and the status bar's signals say so.
void LessonBatchTest::a_day_listing_waits_for_its_server() {
    DaysRun fixture;
    fixture.driver.settings.outage_limit_s = 60;
    fixture.stop_server();
    fixture.start();
    QSignalSpy lost(fixture.batch.get(), &LessonBatch::network_lost);
    QSignalSpy restored(fixture.batch.get(), &LessonBatch::network_restored);
    QTRY_VERIFY_WITH_TIMEOUT(lost.size() >= 2, 10000);
    fixture.start_server();
    fixture.wait_for_end();

    QCOMPARE(restored.size(), 1);
    QCOMPARE(fixture.days_unavailable, 0);
    QCOMPARE(played_sorted(*fixture.portal), (QStringList{"a0", "a1", "a2", "a3"}));
    QCOMPARE(fixture.batch->tally().summary_text(), QStringLiteral("已保存4课，跳过0课，失败0课"));
}

void LessonBatchTest::a_day_that_cannot_be_read_fails_alone_data() {
    QTest::addColumn<int>("requests");  // of d1's listing
    QTest::addColumn<Spoil>("spoil");
    const std::string d1 = PortalSim::day_listing_target("d1");
    QTest::newRow("503 every time") << 6 << Spoil([d1](PortalSim& p) {
        portal_sim::Fault busy;
        busy.kind = portal_sim::Fault::Kind::Status;
        busy.status = 503;
        p.set_fault(d1, busy);
    });
    QTest::newRow("404") << 1 << Spoil([d1](PortalSim& p) { p.remove(d1); });
    QTest::newRow("not a day listing")
        << 1 << Spoil([](PortalSim& p) { p.serve_day_listing("d1", "<html>维护中</html>"); });
}

// d1's listing fails for good: the day fails, once tried as often as a lesson's fetches are,
// the run goes on with d2, and the summary names the day. Standard error says why, standard
// output has d2's lessons alone.
void LessonBatchTest::a_day_that_cannot_be_read_fails_alone() {
    QFETCH(int, requests);
    QFETCH(Spoil, spoil);
    DaysRun fixture;
    fixture.driver.settings.backoff = {10, 50};
    spoil(*fixture.portal);
    QString errors;
    QStringList lines;
    {
        StdoutCapture out;
        StdoutCapture err(StdoutCapture::Stream::Errors);
        fixture.start();
        fixture.wait_for_end();
        lines = out.lines();
        errors = err.text();
    }

    QCOMPARE(int(fixture.listing_requests("d1").size()), requests);
    QCOMPARE(fixture.days_unavailable, 1);
    QCOMPARE(played_sorted(*fixture.portal), (QStringList{"a2", "a3"}));
    const RunTally& tally = fixture.batch->tally();
    QCOMPARE(tally.summary_text(),
             QStringLiteral("已保存2课，跳过0课，失败0课，1天的课程未能读取"));
    QCOMPARE(tally.failures_text(), QStringLiteral("未能读取课程的日期：\n2020-03-02"));
    QCOMPARE(errors.split('\n').filter(QRegularExpression("^day listing 2020-03-02: .+")).size(),
             1);
    QCOMPARE(lines.filter("开始下载:").size(), 2);
    QVERIFY(lines.filter("2020-03-02").isEmpty());
}

void LessonBatchTest::the_summary_adds_up_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("planned");
    QTest::addColumn<QString>("summary");  // %1: the download folder
    QTest::newRow("finished, a lesson failed and one skipped")
        << Ending::Finished << 4 << "已保存2课，跳过1课，失败1课";
    QTest::newRow("finished, a day not read")
        << Ending::DayNotRead << 2 << "已保存2课，跳过0课，失败0课，1天的课程未能读取";
    QTest::newRow("stopped in the second lesson")
        << Ending::Stopped << 2
        << "已停止：已保存1课，跳过0课，失败0课，未下载1课及1天未读取的课程";
    QTest::newRow("a lesson's server out of reach")
        << Ending::LessonOutage << 2
        << "网络中断，已停止：已保存1课，跳过0课，失败1课，未下载0课及1天未读取的课程";
    QTest::newRow("a day's server out of reach")
        << Ending::ListingOutage << 0
        << "网络中断，已停止：已保存0课，跳过0课，失败0课，1天的课程未能读取，"
           "未下载0课及1天未读取的课程";
    QTest::newRow("a folder that cannot be written")
        << Ending::Unwritable << 2
        << "无法写入保存地址：%1，已停止：已保存0课，跳过0课，失败1课，"
           "未下载1课及1天未读取的课程";
}

// Saved, skipped, failed and not downloaded lessons make the lessons planned, however the run
// ends; a run that stops for the folder tries nothing more, not even the lesson it had fetched
// ahead, and leaves nothing of it.
void LessonBatchTest::the_summary_adds_up() {
    QFETCH(Ending, ending);
    QFETCH(int, planned);
    QFETCH(QString, summary);
    DaysRun fixture;
    std::unique_ptr<ClosedPort> closed;
    switch (ending) {
        case Ending::Finished:
            fixture.portal->remove(playlist_target("a1"));
            QVERIFY(write_file(fixture.path("ydown.txt"), QByteArray("a2") + kLineEnd));
            break;
        case Ending::DayNotRead:
            fixture.portal->remove(PortalSim::day_listing_target("d2"));
            break;
        case Ending::Stopped:
            stick_at_segment(*fixture.portal, fixture.driver.settings, "a1", 2);
            break;
        case Ending::LessonOutage:
            closed = std::make_unique<ClosedPort>();
            serve_unreachable_segment(*fixture.portal, "a1", closed->port());
            fixture.driver.settings.outage_limit_s = 1;
            break;
        case Ending::ListingOutage:
            closed = std::make_unique<ClosedPort>();
            fixture.driver.settings.portal_base =
                QStringLiteral("http://127.0.0.1:%1").arg(closed->port());
            fixture.driver.settings.outage_limit_s = 1;
            break;
        case Ending::Unwritable:
            // A file where the grade's folder should be.
            QVERIFY(write_file(fixture.path("七年级"), QByteArray()));
            break;
    }
    fixture.start();
    if (ending == Ending::Stopped) {
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.ended.isEmpty() && requested(*fixture.portal, "a1", 2),
                                 60000);
        fixture.batch->stop();
    }
    fixture.wait_for_end();

    const QString text = fixture.batch->tally().summary_text();
    QCOMPARE(text, summary.contains("%1")
                       ? summary.arg(QDir::toNativeSeparators(fixture.folder.path()))
                       : summary);
    QCOMPARE(fixture.planned, planned);
    QCOMPARE(lessons_accounted(text), planned);
    QVERIFY(!fixture.driver.engine().is_running());
    if (ending == Ending::Unwritable) {
        // a1 was fetched ahead; the run stopped at a0.
        QCOMPARE(fixture.ended, QStringList{"failed"});
        QVERIFY(fixture.listing_requests("d2").empty());
        const QStringList played = played_sorted(*fixture.portal);
        QVERIFY2(played.startsWith("a0") && !played.contains("a2") && !played.contains("a3"),
                 qPrintable(played.join(' ')));
        // Only what the lessons keep for their next download.
        QCOMPARE(files_under(fixture.path("cache")), QStringList());
        QVERIFY(fixture.batch->tally().failures_text().contains(
            "无法写入保存地址，未下载的课程：\n" + lesson_name("a1") + '\n'));
    }
}

void LessonBatchTest::a_skipped_lesson_leaves_the_run_going_on_data() {
    QTest::addColumn<QString>("skipped");
    QTest::addColumn<bool>("fetched");  // whether it was requested before the skip
    QTest::newRow("the running lesson, mid-segment") << "a0" << true;
    QTest::newRow("the lesson run ahead, mid-segment") << "a1" << true;
    QTest::newRow("a waiting lesson") << "a2" << false;
}

// a0 and a1 (run ahead) each hold in their second segment, a2 waits; one of them is skipped.
// The run goes on with the others, which are saved; the skipped lesson keeps what it fetched
// for its next download, leaves the plan, and nothing records it, on disk or on the console.
void LessonBatchTest::a_skipped_lesson_leaves_the_run_going_on() {
    QFETCH(QString, skipped);
    QFETCH(bool, fetched);
    BatchRun fixture(3, 3);
    fix_connections(fixture.driver.settings, 2);
    stick_at_segment(fixture.portal, fixture.driver.settings, "a0", 2);
    stick_at_segment(fixture.portal, fixture.driver.settings, "a1", 2);
    StdoutCapture out;
    fixture.start();
    QStringList ended;
    QObject::connect(
        fixture.batch.get(), &LessonBatch::lesson_ended,
        [&](const QString&, const QString&, const LessonEnd& end) { ended.append(end_word(end)); });
    QStringList taken_out;
    QObject::connect(fixture.batch.get(), &LessonBatch::lesson_taken_out,
                     [&](const BatchLesson& lesson) { taken_out.append(lesson.content_id); });
    QTRY_COMPARE_WITH_TIMEOUT(fixture.portal.stalls_in_progress(), 2, 60000);

    const BatchLesson lesson = fixture.lessons.at(skipped.mid(1).toInt());
    QVERIFY(fixture.batch->skip(lesson));
    // Skipped once.
    QVERIFY(!fixture.batch->skip(lesson));
    const QString plan_file = RunFolder(fixture.folder.path()).run_plan_file();
    QStringList others;
    for (const BatchLesson& other : qAsConst(fixture.lessons)) {
        if (other.content_id != skipped) others.append(other.content_id);
    }
    const auto planned = [&] {
        const std::optional<RunPlan> plan = RunPlan::load(plan_file);
        QStringList ids;
        if (plan) {
            for (const BatchLesson& left : plan->lessons) ids.append(left.content_id);
        }
        return ids;
    };
    QTRY_COMPARE(planned(), others);
    fixture.portal.release_stalls();
    fixture.wait_for_end();

    QCOMPARE(fixture.batch->tally().summary_text(), QStringLiteral("已保存2课，跳过1课，失败0课"));
    QCOMPARE(lessons_accounted(fixture.batch->tally().summary_text()), 3);
    QCOMPARE(fixture.batch->tally().lesson_count_text(), QStringLiteral("第3/3课"));
    QCOMPARE(ended, skipped == "a0" ? (QStringList{"skipped", "saved", "saved"})
                                    : (QStringList{"saved", "saved"}));
    QCOMPARE(taken_out, skipped == "a0" ? QStringList() : QStringList{skipped});
    QStringList videos;
    for (const QString& id : others) videos.append(lesson_name(id) + ".mp4");
    videos.sort();
    QCOMPARE(saved_videos(fixture.folder), videos);
    QCOMPARE(read_file(fixture.path("ydown.txt")), lesson_name(others.at(0)).toUtf8() + kLineEnd +
                                                       lesson_name(others.at(1)).toUtf8() +
                                                       kLineEnd);
    QVERIFY(!QFile::exists(fixture.path("七年级/log.txt")));
    QVERIFY(!QFile::exists(plan_file));
    QVERIFY2(out.lines().filter("失败").isEmpty(), qPrintable(out.lines().join('\n')));
    const QStringList cache = all_files_under(fixture.path("cache"));
    if (fetched) {
        // Its first segment, whole, for its next download.
        QVERIFY2(!cache.filter("kalvora-lesson-" + skipped + "-").isEmpty(),
                 qPrintable(cache.join('\n')));
    } else {
        QVERIFY(fixture.portal.requests_for(PortalSim::play_answer_target(skipped.toStdString()))
                    .empty());
        QCOMPARE(cache, QStringList());
    }
}

void LessonBatchTest::a_lesson_asked_about_is_skipped_data() {
    QTest::addColumn<QString>("recorded");
    QTest::newRow("begun, nothing running") << "a0";
    QTest::newRow("asked ahead, a0 running") << "a1";
}

// The record question about a recorded lesson stays open (a0 held in its second segment
// meanwhile when the question is asked ahead); the lesson is skipped: the question is withdrawn,
// the run goes on, and the answer given after changes nothing.
void LessonBatchTest::a_lesson_asked_about_is_skipped() {
    QFETCH(QString, recorded);
    BatchRun fixture(2, 3);
    if (recorded == "a1") stick_at_segment(fixture.portal, fixture.driver.settings, "a0", 2);
    QVERIFY(write_file(fixture.path("ydown.txt"), lesson_name(recorded).toUtf8() + kLineEnd));
    fixture.batch = fixture.driver.make_batch(fixture.lessons);
    QVERIFY(fixture.batch);
    LessonBatch& batch = *fixture.batch;
    LessonBatch::RecordReply unanswered;
    batch.set_record_check([&](const QString& folder, const BatchLesson& lesson,
                               const std::shared_ptr<LessonConsole>&,
                               LessonBatch::RecordReply reply) {
        if (RunFolder(folder).is_recorded(lesson.content_id).value_or(false)) {
            unanswered = std::move(reply);
        } else {
            reply(LessonBatch::RecordAnswer::Download);
        }
    });
    QStringList ended;
    QObject::connect(
        &batch, &LessonBatch::lesson_ended,
        [&](const QString&, const QString&, const LessonEnd& end) { ended.append(end_word(end)); });
    QSignalSpy taken_out(&batch, &LessonBatch::lesson_taken_out);
    QSignalSpy withdrawn(&batch, &LessonBatch::record_question_withdrawn);
    batch.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        unanswered && (recorded == "a0" || fixture.portal.stalls_in_progress() == 1), 60000);

    QVERIFY(batch.skip(fixture.lessons.at(recorded.mid(1).toInt())));
    QCOMPARE(withdrawn.size(), 1);
    unanswered(LessonBatch::RecordAnswer::Download);
    fixture.portal.release_stalls();
    fixture.wait_for_end();

    QCOMPARE(ended, recorded == "a0" ? (QStringList{"skipped", "saved"}) : QStringList{"saved"});
    QCOMPARE(taken_out.size(), recorded == "a0" ? 0 : 1);
    QCOMPARE(batch.tally().summary_text(), QStringLiteral("已保存1课，跳过1课，失败0课"));
    QVERIFY(!played(fixture.portal).contains(recorded));
    QCOMPARE(saved_videos(fixture.folder).size(), 1);
    QVERIFY(!QFile::exists(RunFolder(fixture.folder.path()).run_plan_file()));
}

QTEST_MAIN(LessonBatchTest)
#include "tst_lesson_batch.moc"
