#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableView>
#include <QtTest>

#include "desktop/desktop_opener.h"
#include "failure/failure_phrase.h"
#include "files/run_folder.h"
#include "run/download_list.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/portal_fixture.h"
#include "support/text_fit.h"
#include "support/watch.h"
#include "support/window_fixture.h"
#include "views/download_panel.h"
#include "views/run_notice.h"

Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// One lesson per course, so that the day table keeps them all.
const char* const kTitles[] = {"语文（部编版）", "数学（人教版）", "数学（北师大版）",
                               "外语（人教版）", "生物（人教版）", "历史（部编版）"};

// Has to equal the name the program itself builds, because a0 is skipped by finding this text in
// ydown.txt. For n = 1 it gives 2020-03-02-七年级-数学（人教版）-春-甲a1.
QString lesson_name(int n) {
    return QStringLiteral("2020-03-02-七年级-%1-春-甲a%2")
        .arg(QString::fromUtf8(kTitles[n]))
        .arg(n);
}

// 七年级 with one day of lessons a0 to a5, chosen, each of two segments fetched one at a time:
//   a0 is recorded already, and skipped;
//   a1 is saved;
//   a2's second segment answers 404;
//   a3's play answer names no playlist;
//   a4 sticks in its second segment until the run is stopped there;
//   a5 is never begun.
struct ListFixture : WindowFixture {
    ListFixture() {
        fix_connections(window.settings, 1);
        std::vector<ListedLesson> lessons;
        for (int n = 0; n < 6; ++n) {
            const std::string id = "a" + std::to_string(n);
            lessons.push_back({kTitles[n], "春", "甲", id});
            serve_lesson(portal, id, 2);
        }
        portal.serve_day_listing("d1", day_listing_json("七年级", "2020-03-02", {lessons}));
        choose_grade(6, {{"d1", "2020-03-02"}});
        window.combox_date->setCurrentIndex(1);
        choose_day(1);
        write_file(path("ydown.txt"), (lesson_name(0) + "\n").toUtf8());
        portal_sim::Fault missing;
        missing.kind = portal_sim::Fault::Kind::Status;
        missing.status = 404;
        portal.set_fault(segment_target("a2", 2), missing);
        portal.serve_play_answer("a3", R"({"code":0,"data":{}})");
        portal_sim::Fault stuck = held_mid_body();
        portal.set_fault(segment_target("a4", 2), stuck);
        window.settings.timeout_ms = 600000;
        window.show();
    }

    // 开始下载, answering the question about the recorded lesson (是: skipped); stopped once a4's
    // second segment is asked for, with the window active again after its questions.
    void run_until_stuck(QMessageBox::StandardButton recorded_answer = QMessageBox::Yes) {
        dialogs.answer(QMessageBox::Yes);
        dialogs.answer(recorded_answer);
        Watch stopper([&] { return !portal.requests_for(segment_target("a4", 2)).empty(); },
                      [&] {
                          window.activateWindow();
                          const bool active = QTest::qWaitForWindowActive(&window);
                          window.stop_run();
                          QVERIFY(active);
                      });
        QTest::mouseClick(window.btn_down, Qt::LeftButton);
        wait_for_run(window);
    }

    DownloadList& list() { return window.download_list(); }
    QString cell(int row, int column, int role = Qt::DisplayRole) {
        return list().index(row, column).data(role).toString();
    }
    QStringList column(int column) { return this->column(Qt::DisplayRole, column); }
    QStringList column(int role, int column) {
        QStringList cells;
        for (int row = 0; row < list().rowCount(); ++row) cells.append(cell(row, column, role));
        return cells;
    }
};

QStringList repeated(const QString& text, int times = 6) {
    QStringList texts;
    for (int n = 0; n < times; ++n) texts << text;
    return texts;
}

// Records what would have been opened, in place of the desktop's programs.
struct OpenedUrls {
    QList<QUrl> urls;
    OpenedUrls() {
        // The lambda keeps a pointer to this object, so the destructor has to take the opener away
        // again.
        set_desktop_opener([this](const QUrl& url) { urls.append(url); });
    }
    ~OpenedUrls() { set_desktop_opener({}); }
};

}  // namespace

class DownloadListTest : public QObject {
    Q_OBJECT

private slots:
    void failure_phrases_data();
    void failure_phrases();
    void every_lesson_of_a_run_has_its_state();
    void saved_lessons_open_and_failed_ones_copy_their_cause();
    void retry_runs_the_failed_and_not_tried_lessons();
    void the_title_shows_progress_and_an_unseen_end_is_told();
    void a_stopped_run_continues_with_its_remaining_lessons();
    void a_continued_run_keeps_the_answer_for_all_recorded_lessons_data();
    void a_continued_run_keeps_the_answer_for_all_recorded_lessons();
    void finished_rows_are_removed_and_their_videos_stay();
    void a_lesson_is_skipped_from_its_row();
    void the_filter_shows_all_unfinished_or_failed_rows_data();
    void the_filter_shows_all_unfinished_or_failed_rows();
    void a_new_window_has_the_last_ones_size_divider_columns_and_filter();
};

void DownloadListTest::failure_phrases_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("phrase");
    QTest::newRow("full disk") << int(FailureKind::DiskFull) << 0 << "磁盘空间不足";
    QTest::newRow("folder not writable")
        << int(FailureKind::FolderUnwritable) << 0 << "无法写入保存地址";
    QTest::newRow("404") << int(FailureKind::ServerRefused) << 404 << "服务器拒绝（HTTP 404）";
    QTest::newRow("499") << int(FailureKind::ServerRefused) << 499 << "服务器拒绝（HTTP 499）";
    QTest::newRow("500") << int(FailureKind::ServerError) << 500 << "服务器出错（HTTP 500）";
    QTest::newRow("503") << int(FailureKind::ServerError) << 503 << "服务器出错（HTTP 503）";
    QTest::newRow("outage") << int(FailureKind::Unreachable) << 0 << "网络中断超过10分钟";
    QTest::newRow("not media") << int(FailureKind::NotVideo) << 0 << "收到的不是视频";
    QTest::newRow("no play address") << int(FailureKind::NoPlayAddress) << 0 << "没有播放地址";
    QTest::newRow("anything else") << int(FailureKind::Other) << 0 << "下载出错";
}

void DownloadListTest::failure_phrases() {
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, phrase);
    const Failure failure{FailureKind(kind), status, QStringLiteral("what failed, in detail")};
    QCOMPARE(failure_phrase(failure, 600), phrase);
}

// Watched by the model tester throughout: the rows come as the run plans them, change as it
// goes, and keep their last state once it has ended.
void DownloadListTest::every_lesson_of_a_run_has_its_state() {
    ListFixture fixture;
    QAbstractItemModelTester tester(&fixture.list(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList states_while_a4_runs;
    Watch in_a4([&] { return !fixture.portal.requests_for(segment_target("a4", 1)).empty(); },
                [&] { states_while_a4_runs = fixture.column(DownloadList::StateColumn); });
    fixture.run_until_stuck();

    QStringList names;
    QStringList courses;
    for (int n = 0; n < 6; ++n) {
        names << lesson_name(n);
        courses << QString::fromUtf8(kTitles[n]);
    }
    QCOMPARE(fixture.column(DownloadList::LessonNameRole, 0), names);
    // The lesson's own fields, each in its column.
    QCOMPARE(fixture.column(DownloadList::DateColumn), repeated(QStringLiteral("2020-03-02")));
    QCOMPARE(fixture.column(DownloadList::CourseColumn), courses);
    QCOMPARE(fixture.column(DownloadList::TopicColumn), repeated(QStringLiteral("春")));
    QCOMPARE(fixture.column(DownloadList::TeacherColumn), repeated(QStringLiteral("甲")));
    QCOMPARE(fixture.column(DownloadList::StateColumn),
             (QStringList{"已跳过", "已保存", "失败：服务器拒绝（HTTP 404）", "失败：没有播放地址",
                          "未下载", "未下载"}));
    QCOMPARE(states_while_a4_runs.mid(4), (QStringList{"下载中", "等待"}));
    // The saved lesson: its video's size and where it is.
    const QString video = fixture.path("七年级/" + lesson_name(1) + ".mp4");
    QCOMPARE(fixture.list().index(1, 0).data(DownloadList::VideoFileRole).toString(), video);
    QVERIFY(fixture.cell(1, DownloadList::SizeColumn).endsWith(" KB"));
    QCOMPARE(fixture.cell(1, DownloadList::ProgressColumn), QStringLiteral("100%"));
    QVERIFY(fixture.cell(4, DownloadList::SizeColumn).isEmpty());
    // The whole name, the content id and the run are in the tooltip however narrow the column.
    const QString tip =
        fixture.list().index(2, DownloadList::TopicColumn).data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.startsWith(lesson_name(2) + "\n编号：a2\n第1次下载，"), qPrintable(tip));
    QVERIFY(fixture.window.download_panel().retry_button()->isEnabled());
}

void DownloadListTest::saved_lessons_open_and_failed_ones_copy_their_cause() {
    ListFixture fixture;
    fixture.run_until_stuck();
    OpenedUrls opened;
    QTableView* view = fixture.window.download_panel().view();
    const QString video = fixture.path("七年级/" + lesson_name(1) + ".mp4");

    // Enter on a saved row opens its video; on another row it does nothing.
    view->setFocus();
    view->setCurrentIndex(fixture.list().index(1, 0));
    QTest::keyClick(view, Qt::Key_Return);
    view->setCurrentIndex(fixture.list().index(2, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(video)});

    const auto texts = [](QMenu* menu) {
        QStringList list;
        for (QAction* action : menu->actions()) list << action->text();
        return list;
    };
    std::unique_ptr<QMenu> saved(fixture.window.download_panel().context_menu(1));
    QCOMPARE(texts(saved.get()),
             (QStringList{"打开视频", "打开所在文件夹", "复制信息", "从列表中移除"}));
    saved->actions().at(1)->trigger();
    QCOMPARE(opened.urls.last(), QUrl::fromLocalFile(fixture.path("七年级")));

    saved->actions().at(2)->trigger();
    QVERIFY2(QGuiApplication::clipboard()->text().contains(QDir::toNativeSeparators(video)) ||
                 QGuiApplication::clipboard()->text().contains(video),
             qPrintable(QGuiApplication::clipboard()->text()));

    // A failed row's name, id, state and cause, whole.
    std::unique_ptr<QMenu> failed(fixture.window.download_panel().context_menu(2));
    QCOMPARE(texts(failed.get()), (QStringList{"复制信息", "从列表中移除"}));
    failed->actions().first()->trigger();
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY2(copied.startsWith(lesson_name(2) + "\n编号：a2\n") &&
                 copied.contains("失败：服务器拒绝（HTTP 404）") &&
                 copied.contains("HTTP status 404"),
             qPrintable(copied));

    std::unique_ptr<QMenu> skipped(fixture.window.download_panel().context_menu(0));
    QCOMPARE(texts(skipped.get()), (QStringList{"复制信息", "从列表中移除"}));

    // The selected row's whole state shows below the list, wrapped rather than cut.
    auto* detail = fixture.window.findChild<QLabel*>(QStringLiteral("lb_detail"));
    QVERIFY(detail->isVisible());
    QVERIFY2(detail->text().contains("失败：服务器拒绝（HTTP 404）") &&
                 detail->text().contains("HTTP status 404"),
             qPrintable(detail->text()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(clipped_texts(&fixture.window).filter("lb_detail"), QStringList());

    // After the run, beside its summary.
    auto* open_folder =
        fixture.window.statusbar->findChild<QPushButton*>(QStringLiteral("btn_open_folder"));
    QVERIFY(open_folder->isVisible());
    open_folder->click();
    QCOMPARE(opened.urls.last(), QUrl::fromLocalFile(fixture.folder.path()));
}

// A retry runs the failed and untried lessons in their own rows.
void DownloadListTest::retry_runs_the_failed_and_not_tried_lessons() {
    ListFixture fixture;
    fixture.run_until_stuck();
    fixture.portal.clear_fault(segment_target("a2", 2));
    fixture.portal.clear_fault(segment_target("a4", 2));
    serve_lesson(fixture.portal, "a3", 2);
    fixture.portal.clear_log();
    fixture.dialogs.clear();

    QAbstractItemModelTester tester(&fixture.list(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QPushButton* retry = fixture.window.download_panel().retry_button();
    QVERIFY(retry->isEnabled());
    // a1's row, saved by the first run, goes once the retry has saved a2: the rows after it,
    // the running lesson's among them, move up.
    QStringList states_after_removal;
    Watch a2_saved([&] { return fixture.list().state(2) == DownloadList::State::Saved; },
                   [&] {
                       QVERIFY(fixture.list().remove_finished(1));
                       states_after_removal = fixture.column(DownloadList::StateColumn);
                   });
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(!retry->isEnabled());
    wait_for_run(fixture.window);

    QCOMPARE(fixture.played(), (QStringList{"a2", "a3", "a4", "a5"}));
    QVERIFY(fixture.dialogs.seen().isEmpty());
    QCOMPARE(states_after_removal.mid(0, 2), (QStringList{"已跳过", "已保存"}));
    // The retried lessons' own rows, after the one of the first run that stays as it was.
    QCOMPARE(fixture.column(DownloadList::StateColumn),
             (QStringList{"已跳过", "已保存", "已保存", "已保存", "已保存"}));
    QStringList names;
    for (int n : {0, 2, 3, 4, 5}) names << lesson_name(n);
    QCOMPARE(fixture.column(DownloadList::LessonNameRole, 0), names);
    QVERIFY(!retry->isEnabled());
}

// The title follows the run; its end is told outside the window only when the window is not
// the active one.
void DownloadListTest::the_title_shows_progress_and_an_unseen_end_is_told() {
    ListFixture fixture;
    const QString title = fixture.window.windowTitle();
    QStringList notices;
    fixture.window.run_notice().set_notifier(
        [&](const QString& heading, const QString& text) { notices << heading + "|" + text; });
    QStringList titles;
    connect(&fixture.window, &QWidget::windowTitleChanged, &fixture.window,
            [&](const QString& shown) { titles << shown; });
    // The first run has to end with the window active, or the check for no notices would mean
    // nothing.
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    fixture.run_until_stuck();

    QCOMPARE(fixture.window.windowTitle(), title);
    // Matches titles such as "50% 第3/6课 - " followed by the plain title, which is escaped because
    // it may hold characters special to a pattern.
    const QRegularExpression progress(QStringLiteral("^(\\d+)% 第(\\d)/6课 - ") +
                                      QRegularExpression::escape(title) + "$");
    // The plain title also comes through the signal when it is restored at the end, and it would
    // not match the pattern.
    titles.removeAll(title);
    QVERIFY(!titles.isEmpty());
    int last_percent = 0;
    for (const QString& shown : titles) {
        const QRegularExpressionMatch match = progress.match(shown);
        QVERIFY2(match.hasMatch(), qPrintable(shown));
        // The percentage may stand still between two titles but must not fall, even where a lesson
        // is skipped or fails.
        QVERIFY(match.captured(1).toInt() >= last_percent);
        last_percent = match.captured(1).toInt();
    }
    QVERIFY(last_percent >= 50);
    QVERIFY(notices.isEmpty());

    // Another window is in front when the next run ends.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // a4 was already asked for in the first run; with the old log the stopper's condition would
    // hold at once. The fault is still set, so the retry sticks at the same segment.
    fixture.portal.clear_log();
    Watch stopper([&] { return !fixture.portal.requests_for(segment_target("a4", 2)).empty(); },
                  [&] { fixture.window.stop_run(); });
    // click() works without a mouse event on the window, which leaves the other one in front.
    fixture.window.download_panel().retry_button()->click();
    wait_for_run(fixture.window);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith("下载结束|已停止："), qPrintable(notices.first()));
}

// The run stopped in a4 is offered for continuing, in its folder; continuing fetches a4's
// missing segment (and its kept one once, to see that the server still has it) and a5, in
// order, with no question, and leaves no plan behind.
void DownloadListTest::a_stopped_run_continues_with_its_remaining_lessons() {
    ListFixture fixture;
    QPushButton* resume = fixture.window.download_panel().resume_button();
    QVERIFY(resume->isHidden());
    fixture.run_until_stuck();
    QVERIFY(!resume->isHidden());
    QCOMPARE(resume->text(), QStringLiteral("继续上次的下载（剩余2课）"));
    QVERIFY(fixture.window.findChild<QLabel*>(QStringLiteral("lb_notice"))
                ->text()
                .startsWith(QStringLiteral("未完成的课已保留")));
    const QString plan = fixture.path("kalvora-run-plan.json");
    QVERIFY(QFile::exists(plan));

    fixture.portal.clear_fault(segment_target("a4", 2));
    fixture.portal.clear_log();
    fixture.dialogs.clear();
    // The offer counts down as a4 ends, while a5 is held; let go again and again, for a stall
    // that begins just after a release.
    fixture.portal.set_fault(segment_target("a5", 2), held_mid_body());
    QString offer_after_a4;
    QTimer releases;
    connect(&releases, &QTimer::timeout, [&] { fixture.portal.release_stalls(); });
    Watch a4_saved(
        [&] {
            return fixture.cell(4, DownloadList::StateColumn) == QStringLiteral("已保存") &&
                   !fixture.portal.requests_for(segment_target("a5", 2)).empty();
        },
        [&] {
            offer_after_a4 = resume->text();
            releases.start(50);
        });
    QTest::mouseClick(resume, Qt::LeftButton);
    wait_for_run(fixture.window);
    QCOMPARE(offer_after_a4, QStringLiteral("继续上次的下载（剩余1课）"));

    QCOMPARE(fixture.played(), (QStringList{"a4", "a5"}));
    QVERIFY(fixture.dialogs.seen().isEmpty());
    QCOMPARE(fixture.portal.requests_for(segment_target("a4", 1)).size(), size_t(1));
    QCOMPARE(fixture.column(DownloadList::StateColumn),
             (QStringList{"已跳过", "已保存", "失败：服务器拒绝（HTTP 404）", "失败：没有播放地址",
                          "已保存", "已保存"}));
    // Their rows as the plan kept them, with each lesson's fields; the summary counts this run.
    QCOMPARE(fixture.column(DownloadList::CourseColumn).mid(4),
             (QStringList{QString::fromUtf8(kTitles[4]), QString::fromUtf8(kTitles[5])}));
    QCOMPARE(fixture.column(DownloadList::TeacherColumn).mid(4), (QStringList{"甲", "甲"}));
    QVERIFY2(
        fixture.window.statusbar->findChild<QLabel*>(QStringLiteral("lb_summary"))
            ->text()
            .startsWith(QStringLiteral("已保存2课，跳过0课，失败0课")),
        qPrintable(
            fixture.window.statusbar->findChild<QLabel*>(QStringLiteral("lb_summary"))->text()));
    QVERIFY(!QFile::exists(plan));
    QVERIFY(resume->isHidden());
}

void DownloadListTest::a_continued_run_keeps_the_answer_for_all_recorded_lessons_data() {
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<QString>("a5_state");
    QTest::addColumn<QStringList>("fetched");
    QTest::newRow("全是: skip them all") << QMessageBox::YesToAll << "已跳过" << QStringList{"a4"};
    QTest::newRow("全否: fetch them all again")
        << QMessageBox::NoToAll << "已保存" << QStringList{"a4", "a5"};
}

// The answer for all recorded lessons, given in the run stopped in a4, holds when the run is
// continued: a5, recorded meanwhile (saved from another window), is skipped or fetched again
// without a question.
void DownloadListTest::a_continued_run_keeps_the_answer_for_all_recorded_lessons() {
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(QString, a5_state);
    QFETCH(QStringList, fetched);
    ListFixture fixture;
    fixture.run_until_stuck(answer);
    const QString record = fixture.path("ydown.txt");
    QVERIFY(write_file(record, read_file(record) + lesson_name(5).toUtf8() + kLineEnd));

    fixture.portal.clear_fault(segment_target("a4", 2));
    fixture.portal.clear_log();
    fixture.dialogs.clear();
    QTest::mouseClick(fixture.window.download_panel().resume_button(), Qt::LeftButton);
    wait_for_run(fixture.window);

    QVERIFY2(fixture.dialogs.texts().isEmpty(), qPrintable(fixture.dialogs.texts().join('\n')));
    QCOMPARE(fixture.played(), fetched);
    QCOMPARE(fixture.column(DownloadList::StateColumn).mid(4), (QStringList{"已保存", a5_state}));
}

// 从列表中移除 is offered on rows that have ended, also during a run: the lesson running then
// still gets its own row's states, the removed lesson's video stays, and a retry runs the failed
// and untried lessons left in the list; 清除已完成 then takes the rest.
// 跳过此课 on the row of a4, held in its second segment: the run goes on with a5, which is
// saved; a4 keeps its first segment for its next download, and nothing records it.
void DownloadListTest::a_lesson_is_skipped_from_its_row() {
    ListFixture fixture;
    DownloadPanel& panel = fixture.window.download_panel();
    const auto actions = [&](int row) {
        QStringList texts;
        std::unique_ptr<QMenu> menu(panel.context_menu(row));
        for (QAction* action : menu->actions()) texts << action->text();
        return texts;
    };
    QStringList offered_on_waiting;
    QStringList states_after_skip;
    Watch in_a4(
        [&] {
            return !fixture.portal.requests_for(segment_target("a4", 2)).empty() &&
                   fixture.portal.stalls_in_progress() == 1;
        },
        [&] {
            offered_on_waiting = actions(5);
            std::unique_ptr<QMenu> menu(panel.context_menu(4));
            QCOMPARE(menu->actions().first()->text(), QStringLiteral("跳过此课"));
            menu->actions().first()->trigger();
        });
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.dialogs.answer(QMessageBox::Yes);
    QTest::mouseClick(fixture.window.btn_down, Qt::LeftButton);
    wait_for_run(fixture.window);

    QVERIFY(offered_on_waiting.contains("跳过此课"));
    QCOMPARE(fixture.column(DownloadList::StateColumn),
             (QStringList{"已跳过", "已保存", "失败：服务器拒绝（HTTP 404）", "失败：没有播放地址",
                          "已跳过", "已保存"}));
    QVERIFY(!actions(4).contains("跳过此课"));
    QVERIFY(actions(4).contains("从列表中移除"));
    const QString summary =
        fixture.window.statusbar->findChild<QLabel*>(QStringLiteral("lb_summary"))->text();
    QVERIFY2(summary.startsWith(QStringLiteral("已保存2课，跳过2课，失败2课")),
             qPrintable(summary));
    QVERIFY(QFileInfo(fixture.path("七年级/" + lesson_name(5) + ".mp4")).size() > 0);
    QVERIFY(!QFile::exists(fixture.path("七年级/" + lesson_name(4) + ".mp4")));
    QVERIFY(!read_file(fixture.path("ydown.txt")).contains("a4"));
    QVERIFY(!read_file(fixture.path("七年级/log.txt")).contains("a4"));
    const QStringList cache = all_files_under(fixture.path("cache"));
    QVERIFY2(!cache.filter("kalvora-lesson-a4-").isEmpty(), qPrintable(cache.join('\n')));
    QVERIFY(!QFile::exists(RunFolder(fixture.folder.path()).run_plan_file()));
}

void DownloadListTest::finished_rows_are_removed_and_their_videos_stay() {
    ListFixture fixture;
    DownloadPanel& panel = fixture.window.download_panel();
    const auto remove_action = [&](int row) -> QAction* {
        std::unique_ptr<QMenu> menu(panel.context_menu(row));
        for (QAction* action : menu->actions()) {
            if (action->text() == "从列表中移除") {
                action->setParent(nullptr);
                return action;
            }
        }
        return nullptr;
    };
    bool offered_on_running = true;
    QStringList states_after_removal;
    Watch in_a4([&] { return !fixture.portal.requests_for(segment_target("a4", 1)).empty(); },
                [&] {
                    offered_on_running = remove_action(4) != nullptr;
                    std::unique_ptr<QAction> remove(remove_action(1));
                    remove->trigger();
                    states_after_removal = fixture.column(DownloadList::StateColumn);
                });
    fixture.run_until_stuck();
    QVERIFY(!offered_on_running);
    QCOMPARE(states_after_removal.mid(3), (QStringList{"下载中", "等待"}));
    QStringList names;
    for (int n : {0, 2, 3, 4, 5}) names << lesson_name(n);
    QCOMPARE(fixture.column(DownloadList::LessonNameRole, 0), names);
    QCOMPARE(fixture.column(DownloadList::StateColumn),
             (QStringList{"已跳过", "失败：服务器拒绝（HTTP 404）", "失败：没有播放地址", "未下载",
                          "未下载"}));
    QVERIFY(QFileInfo(fixture.path("七年级/" + lesson_name(1) + ".mp4")).size() > 0);

    std::unique_ptr<QAction> remove_failed(remove_action(1));
    remove_failed->trigger();
    fixture.portal.clear_fault(segment_target("a4", 2));
    fixture.portal.clear_log();
    fixture.dialogs.clear();
    QTest::mouseClick(panel.retry_button(), Qt::LeftButton);
    wait_for_run(fixture.window);
    QCOMPARE(fixture.played(), (QStringList{"a3", "a4", "a5"}));

    // 清除已完成 takes every row that has ended, and no video.
    QPushButton* clear = panel.clear_button();
    QVERIFY(clear->isEnabled());
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(fixture.list().rowCount(), 0);
    QVERIFY(!clear->isEnabled());
    for (int n : {1, 4, 5}) {
        QVERIFY(QFileInfo(fixture.path("七年级/" + lesson_name(n) + ".mp4")).size() > 0);
    }
}

void DownloadListTest::the_filter_shows_all_unfinished_or_failed_rows_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("全部") << "全部" << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("未完成") << "未完成" << QList<int>{2, 3, 4, 5};
    QTest::newRow("失败") << "失败" << QList<int>{2, 3};
}

// After a run of a skipped, a saved, two failed and two untried lessons; the rows the filter
// leaves out come back with 全部.
void DownloadListTest::the_filter_shows_all_unfinished_or_failed_rows() {
    QFETCH(QString, filter);
    QFETCH(QList<int>, shown);
    ListFixture fixture;
    fixture.run_until_stuck();
    QComboBox* choice = fixture.window.download_panel().filter();
    QTableView* view = fixture.window.download_panel().view();
    QVERIFY(choice->isVisible());
    choice->setCurrentText(filter);
    QList<int> rows;
    for (int row = 0; row < fixture.list().rowCount(); ++row) {
        if (!view->isRowHidden(row)) rows.append(row);
    }
    QCOMPARE(rows, shown);
    choice->setCurrentText("全部");
    for (int row = 0; row < fixture.list().rowCount(); ++row) QVERIFY(!view->isRowHidden(row));
}

// A window moved, resized, its divider dragged, a column widened and the filter chosen, then
// closed: the next window opens as it was left.
void DownloadListTest::a_new_window_has_the_last_ones_size_divider_columns_and_filter() {
    const auto divider = [](MyWindow& window) {
        return qobject_cast<QSplitter*>(window.centralWidget());
    };
    const auto header = [](MyWindow& window) {
        return window.download_panel().view()->horizontalHeader();
    };
    QRect geometry;
    QList<int> sizes;
    {
        WindowFixture fixture;
        MyWindow& window = fixture.window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(QRect(40, 50, 1700, 820));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTRY_COMPARE(window.geometry(), QRect(40, 50, 1700, 820));
        QCOMPARE(divider(window)->orientation(), Qt::Horizontal);
        const QList<int> opened = divider(window)->sizes();
        divider(window)->setSizes({opened.at(0) + 90, opened.at(1) - 90});
        sizes = divider(window)->sizes();
        QVERIFY(sizes != opened);
        header(window)->resizeSection(DownloadList::CourseColumn, 170);
        window.download_panel().filter()->setCurrentText("失败");
        geometry = window.geometry();
        window.close();
    }
    MyWindow next;
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.geometry(), geometry);
    QCOMPARE(divider(next)->sizes(), sizes);
    QCOMPARE(header(next)->sectionSize(DownloadList::CourseColumn), 170);
    QCOMPARE(next.download_panel().filter()->currentText(), QStringLiteral("失败"));
}

QTEST_MAIN(DownloadListTest)
#include "tst_download_list.moc"
