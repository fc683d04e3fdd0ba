#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableView>
#include <QtTest>
#include <memory>

#include "desktop/desktop_opener.h"
#include "files/run_folder.h"
#include "run/download_list.h"
#include "run/run_plan.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/watch.h"
#include "support/window_fixture.h"
#include "views/download_panel.h"

namespace {

const char* const kTitles[] = {"语文（部编版）", "数学（人教版）", "外语（人教版）",
                               "生物（人教版）"};

QString lesson_name(int n) {
    return QStringLiteral("2020-03-02-七年级-%1-课%2-甲c%2")
        .arg(QString::fromUtf8(kTitles[n]))
        .arg(n);
}

BatchLesson batch_lesson(int n) {
    return {QStringLiteral("c%1").arg(n), lesson_name(n), QStringLiteral("七年级"), {}};
}

// 七年级 with one day of lessons c0 to c3, chosen, each of two segments fetched one at a time:
// c1's second segment answers 404 and c2's sticks, until the test clears them.
struct HistoryFixture : WindowFixture {
    HistoryFixture() {
        std::vector<ListedLesson> lessons;
        for (int n = 0; n < 4; ++n) {
            const std::string id = "c" + std::to_string(n);
            lessons.push_back({kTitles[n], "课" + std::to_string(n), "甲", id});
            serve_lesson(portal, id, 2);
        }
        portal.serve_day_listing("d1", day_listing_json("七年级", "2020-03-02", {lessons}));
        set_up(window);
        choose_grade(6, {{"d1", "2020-03-02"}});
        window.combox_date->setCurrentIndex(1);
        choose_day(1);
        portal_sim::Fault missing;
        missing.kind = portal_sim::Fault::Kind::Status;
        missing.status = 404;
        portal.set_fault(segment_target("c1", 2), missing);
        portal.set_fault(segment_target("c2", 2), held_mid_body());
        window.show();
    }

    void set_up(MyWindow& shown) {
        fix_connections(shown.settings, 1);
        shown.settings.portal_base = QString::fromStdString(portal.base_url());
        shown.settings.timeout_ms = 600000;
    }

    // A window opened as the program starts: on the folder it chose last.
    std::unique_ptr<MyWindow> restart() {
        QSettings().setValue(QStringLiteral("download_folder"), folder.path());
        auto next = std::make_unique<MyWindow>();
        set_up(*next);
        next->show();
        return next;
    }

    // Runs as the button starts it, stopped once c2's second segment is asked for.
    void run_until_stuck(MyWindow& shown, QPushButton* button) {
        portal.clear_log();
        Watch stopper([&] { return !portal.requests_for(segment_target("c2", 2)).empty(); },
                      [&] { shown.stop_run(); });
        QTest::mouseClick(button, Qt::LeftButton);
        wait_for_run(shown);
    }
};

QStringList column(const DownloadList& list, int column, int role = Qt::DisplayRole) {
    QStringList cells;
    for (int row = 0; row < list.rowCount(); ++row) {
        cells.append(list.index(row, column).data(role).toString());
    }
    return cells;
}

QStringList states(const DownloadList& list) { return column(list, DownloadList::StateColumn); }

QStringList names(const DownloadList& list) {
    return column(list, 0, DownloadList::LessonNameRole);
}

// The run each row's tooltip names, 0 for none.
QList<int> runs(const DownloadList& list) {
    const QRegularExpression run(
        QStringLiteral("\n第(\\d+)次下载，\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d开始$"));
    QList<int> found;
    for (const QString& tip : column(list, DownloadList::TopicColumn, Qt::ToolTipRole)) {
        const QRegularExpressionMatch match = run.match(tip);
        found.append(match.hasMatch() ? match.captured(1).toInt() : 0);
    }
    return found;
}

QString summary(MyWindow& window) {
    return window.statusbar->findChild<QLabel*>(QStringLiteral("lb_summary"))->text();
}

QStringList lessons(std::initializer_list<int> numbers) {
    QStringList found;
    for (int n : numbers) found.append(lesson_name(n));
    return found;
}

}  // namespace

class ListHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void a_run_a_retry_and_a_restart_keep_every_row_marked_by_its_run();
    void a_new_run_asks_nothing_and_keeps_the_earlier_rows();
    void a_damaged_list_starts_empty_with_the_plans_lessons_data();
    void a_damaged_list_starts_empty_with_the_plans_lessons();
    void kept_rows_come_back_in_their_states();
    void a_kept_row_names_no_path_of_its_own();
    void each_folder_shows_its_own_rows();
};

// The rows of each run stay, updated where a later run took their lesson again; a new start on
// the folder shows them all, the lessons left to continue waiting, and the summary counts the
// last run alone.
void ListHistoryTest::a_run_a_retry_and_a_restart_keep_every_row_marked_by_its_run() {
    HistoryFixture fixture;
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.run_until_stuck(fixture.window, fixture.window.btn_down);
    const DownloadList& first = fixture.window.download_list();
    QCOMPARE(states(first),
             (QStringList{"已保存", "失败：服务器拒绝（HTTP 404）", "未下载", "未下载"}));
    QCOMPARE(runs(first), (QList<int>{1, 1, 1, 1}));

    fixture.portal.clear_fault(segment_target("c1", 2));
    fixture.dialogs.clear();
    fixture.run_until_stuck(fixture.window, fixture.window.download_panel().retry_button());
    QCOMPARE(fixture.played(), (QStringList{"c1", "c2"}));
    QCOMPARE(names(first), lessons({0, 1, 2, 3}));
    QCOMPARE(states(first), (QStringList{"已保存", "已保存", "未下载", "未下载"}));
    QCOMPARE(runs(first), (QList<int>{1, 2, 2, 2}));
    QVERIFY2(summary(fixture.window).startsWith("已停止：已保存1课，跳过0课，失败0课"),
             qPrintable(summary(fixture.window)));

    // The program starts again: the rows are there, c2 and c3 waiting to be continued.
    std::unique_ptr<MyWindow> next = fixture.restart();
    const DownloadList& kept = next->download_list();
    QCOMPARE(names(kept), lessons({0, 1, 2, 3}));
    QCOMPARE(states(kept), (QStringList{"已保存", "已保存", "等待", "等待"}));
    QCOMPARE(runs(kept), (QList<int>{1, 2, 2, 2}));
    QCOMPARE(column(kept, DownloadList::TopicColumn), (QStringList{"课0", "课1", "课2", "课3"}));
    QCOMPARE(kept.index(0, 0).data(DownloadList::VideoFileRole).toString(),
             fixture.path("七年级/" + lesson_name(0) + ".mp4"));
    QPushButton* resume = next->download_panel().resume_button();
    QVERIFY(resume->isVisible());
    // The line below the list says it too.
    next->download_panel().view()->setCurrentIndex(kept.index(1, 0));
    const QString detail = next->findChild<QLabel*>(QStringLiteral("lb_detail"))->text();
    QVERIFY2(detail.startsWith("课1：已保存 · 第2次下载，"), qPrintable(detail));

    fixture.portal.clear_fault(segment_target("c2", 2));
    fixture.portal.clear_log();
    fixture.dialogs.clear();
    QTest::mouseClick(resume, Qt::LeftButton);
    wait_for_run(*next);
    QCOMPARE(fixture.played(), (QStringList{"c2", "c3"}));
    QVERIFY(fixture.dialogs.seen().isEmpty());
    QCOMPARE(names(kept), lessons({0, 1, 2, 3}));
    QCOMPARE(states(kept), (QStringList{"已保存", "已保存", "已保存", "已保存"}));
    QCOMPARE(runs(kept), (QList<int>{1, 2, 3, 3}));
    QVERIFY2(summary(*next).startsWith("已保存2课，跳过0课，失败0课"), qPrintable(summary(*next)));

    // And once more, as the last run left them.
    next.reset();
    std::unique_ptr<MyWindow> last = fixture.restart();
    QCOMPARE(states(last->download_list()), (QStringList{"已保存", "已保存", "已保存", "已保存"}));
    QCOMPARE(runs(last->download_list()), (QList<int>{1, 2, 3, 3}));
}

// 开始下载 again: the earlier rows stay, those of the lessons that did not get through take the
// new run's states, and the lesson saved before gets a row of its own.
void ListHistoryTest::a_new_run_asks_nothing_and_keeps_the_earlier_rows() {
    HistoryFixture fixture;
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.run_until_stuck(fixture.window, fixture.window.btn_down);
    fixture.portal.clear_fault(segment_target("c1", 2));
    fixture.portal.clear_fault(segment_target("c2", 2));
    fixture.portal.clear_log();
    fixture.dialogs.clear();
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.press_start();

    // The question of the whole day and the one about c0, saved before: nothing about the rows.
    const QStringList asked = fixture.dialogs.texts();
    QCOMPARE(asked.size(), 2);
    QVERIFY2(asked.at(0).startsWith("未选择任何课程") && asked.at(1).contains(lesson_name(0)),
             qPrintable(asked.join('\n')));
    const DownloadList& list = fixture.window.download_list();
    QCOMPARE(names(list), lessons({0, 1, 2, 3, 0}));
    QCOMPARE(states(list), (QStringList{"已保存", "已保存", "已保存", "已保存", "已跳过"}));
    QCOMPARE(runs(list), (QList<int>{1, 2, 2, 2, 2}));
    QVERIFY2(summary(fixture.window).startsWith("已保存3课，跳过1课，失败0课"),
             qPrintable(summary(fixture.window)));
}

void ListHistoryTest::a_damaged_list_starts_empty_with_the_plans_lessons_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("no list") << QByteArray() << false;
    QTest::newRow("not JSON") << QByteArray("\x01\x02 not a list {") << true;
    QTest::newRow("cut off") << QByteArray(
                                    R"({"version":1,"last_run":2,"rows":[{"content_id":"c0")")
                             << true;
    QTest::newRow("another shape") << QByteArray("[1,2,3]") << true;
    QTest::newRow("another version") << QByteArray(R"({"version":7,"rows":[]})") << true;
    QTest::newRow("rows of another shape") << QByteArray(R"({"version":1,"rows":"c0"})") << true;
}

// A list that cannot be read shows no rows of its own and says so on standard error; the
// lessons the folder's plan has left show all the same, and continuing them keeps a whole list.
void ListHistoryTest::a_damaged_list_starts_empty_with_the_plans_lessons() {
    QFETCH(QByteArray, list);
    QFETCH(bool, damaged);
    HistoryFixture fixture;
    fixture.portal.clear_fault(segment_target("c1", 2));
    const RunFolder folder(fixture.folder.path());
    RunPlan plan;
    plan.lessons = {batch_lesson(1), batch_lesson(3)};
    QVERIFY(plan.save(folder.run_plan_file()));
    if (!list.isNull()) QVERIFY(write_file(folder.list_file(), list));

    std::unique_ptr<MyWindow> next;
    QString errors;
    {
        StdoutCapture diagnostics(StdoutCapture::Stream::Errors);
        next = fixture.restart();
        errors = diagnostics.text();
    }
    QCOMPARE(errors.contains("the download list " + folder.list_file() + " is damaged"), damaged);
    const DownloadList& shown = next->download_list();
    QCOMPARE(names(shown), lessons({1, 3}));
    QCOMPARE(states(shown), (QStringList{"等待", "等待"}));
    QCOMPARE(column(shown, DownloadList::CourseColumn),
             (QStringList{QString::fromUtf8(kTitles[1]), QString::fromUtf8(kTitles[3])}));

    QTest::mouseClick(next->download_panel().resume_button(), Qt::LeftButton);
    wait_for_run(*next);
    QCOMPARE(states(shown), (QStringList{"已保存", "已保存"}));
    const QJsonObject kept = QJsonDocument::fromJson(read_file(folder.list_file())).object();
    QCOMPARE(kept.value("rows").toArray().size(), 2);
    QCOMPARE(kept.value("rows").toArray().at(1).toObject().value("lesson_name").toString(),
             lesson_name(3));
}

// Rows come back as they ended; those still to come or under way when the program ended (in any
// state a later version may write) as not tried, unless the folder's plan has them left to do.
void ListHistoryTest::kept_rows_come_back_in_their_states() {
    HistoryFixture fixture;
    const RunFolder folder(fixture.folder.path());
    const auto row = [](int n, const char* state, int run) {
        return QJsonObject{{"content_id", QStringLiteral("c%1").arg(n)},
                           {"lesson_name", lesson_name(n)},
                           {"grade_text", "七年级"},
                           {"state", state},
                           {"run", run}};
    };
    QJsonObject saved = row(0, "saved", 1);
    saved.insert("bytes", 12390);
    QJsonObject failed = row(1, "failed", 1);
    failed.insert("phrase", "服务器拒绝（HTTP 404）");
    failed.insert("cause", "segment 2: HTTP status 404");
    const QJsonArray rows{saved, failed, row(2, "skipped", 1), row(3, "retrying", 2),
                          row(1, "downloading", 2)};
    const QJsonArray started{QJsonObject{{"run", 1}, {"started", "2026-12-30T06:05:00Z"}},
                             QJsonObject{{"run", 2}, {"started", "2027-01-02T06:05:00Z"}}};
    const QJsonObject list{{"version", 1}, {"last_run", 2}, {"runs", started}, {"rows", rows}};
    QVERIFY(write_file(folder.list_file(), QJsonDocument(list).toJson()));
    RunPlan plan;
    plan.lessons = {batch_lesson(1)};
    QVERIFY(plan.save(folder.run_plan_file()));

    std::unique_ptr<MyWindow> next = fixture.restart();
    const DownloadList& shown = next->download_list();
    QCOMPARE(names(shown), lessons({0, 1, 2, 3, 1}));
    QCOMPARE(states(shown),
             (QStringList{"已保存", "失败：服务器拒绝（HTTP 404）", "已跳过", "未下载", "等待"}));
    QCOMPARE(runs(shown), (QList<int>{1, 1, 1, 2, 2}));
    QCOMPARE(column(shown, DownloadList::SizeColumn), (QStringList{"12.1 KB", "", "", "", ""}));
    QVERIFY2(shown.detail_text(1).contains("原因：segment 2: HTTP status 404\n第1次下载，"),
             qPrintable(shown.detail_text(1)));
    QVERIFY(next->download_panel().retry_button()->isEnabled());
}

// A saved row opens the video where this program saves its lesson, whatever path the list's
// file names.
void ListHistoryTest::a_kept_row_names_no_path_of_its_own() {
    HistoryFixture fixture;
    const RunFolder folder(fixture.folder.path());
    const QJsonObject row{{"content_id", "c9"},      {"lesson_name", "../../../outside-c9"},
                          {"grade_text", "../.."},   {"state", "saved"},
                          {"video_file", "/bin/sh"}, {"run", 1}};
    const QJsonObject list{{"version", 1}, {"last_run", 1}, {"rows", QJsonArray{row}}};
    QVERIFY(write_file(folder.list_file(), QJsonDocument(list).toJson()));
    std::unique_ptr<MyWindow> next = fixture.restart();
    const DownloadList& shown = next->download_list();
    QCOMPARE(shown.rowCount(), 1);
    const QString video = shown.index(0, 0).data(DownloadList::VideoFileRole).toString();
    QVERIFY2(video.startsWith(fixture.folder.path() + "/") && !video.contains("/../") &&
                 video.endsWith("outside-c9.mp4"),
             qPrintable(video));
    QList<QUrl> opened;
    set_desktop_opener([&](const QUrl& url) { opened.append(url); });
    QTableView* view = next->download_panel().view();
    view->setFocus();
    view->setCurrentIndex(shown.index(0, 0));
    QTest::keyClick(view, Qt::Key_Return);
    set_desktop_opener({});
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(video)});
}

// Another folder chosen during a run leaves the run its rows; the next run, into that folder,
// shows that folder's, and choosing the first folder again shows the first one's.
void ListHistoryTest::each_folder_shows_its_own_rows() {
    HistoryFixture fixture;
    const DownloadList& list = fixture.window.download_list();
    QTemporaryDir other(download_folder_template());
    int rows_after_choice = -1;
    Watch choose([&] { return !fixture.portal.requests_for(segment_target("c1", 2)).empty(); },
                 [&] {
                     fixture.dialogs.choose_folder(other.path());
                     fixture.window.btn_dz->click();
                     rows_after_choice = list.rowCount();
                 });
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.run_until_stuck(fixture.window, fixture.window.btn_down);
    QCOMPARE(rows_after_choice, 4);
    QCOMPARE(fixture.window.download_path, other.path());
    const QStringList ended{"已保存", "失败：服务器拒绝（HTTP 404）", "未下载", "未下载"};
    QCOMPARE(states(list), ended);

    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.run_until_stuck(fixture.window, fixture.window.btn_down);
    QCOMPARE(names(list), lessons({0, 1, 2, 3}));
    QCOMPARE(states(list), ended);
    QCOMPARE(runs(list), (QList<int>{1, 1, 1, 1}));
    QVERIFY(QFileInfo(RunFolder(other.path()).list_file()).size() > 0);

    fixture.dialogs.choose_folder(fixture.folder.path());
    fixture.window.btn_dz->click();
    QCOMPARE(names(list), lessons({0, 1, 2, 3}));
    QCOMPARE(states(list), (QStringList{"已保存", "失败：服务器拒绝（HTTP 404）", "等待", "等待"}));
    QCOMPARE(runs(list), (QList<int>{1, 1, 1, 1}));
}

QTEST_MAIN(ListHistoryTest)
#include "tst_list_history.moc"
