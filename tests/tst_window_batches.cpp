#include <QLabel>
#include <QtTest>

#include "run/run_lock.h"
#include "schedule/grade_paths.h"
#include "support/closed_port.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/watch.h"
#include "support/window_fixture.h"
#include "views/run_status.h"

using Button = QMessageBox::StandardButton;
Q_DECLARE_METATYPE(QList<Button>)

namespace {

const std::vector<std::pair<std::string, std::string>> kTwoDays = {{"d1", "2020-03-02"},
                                                                   {"d2", "2020-03-03"}};

QString question(const QString& lesson_name) {
    return QStringLiteral("课程【") + lesson_name +
           QStringLiteral(
               "】已下载。\n    点击【跳过】保留已下载的视频，点击【重新下载】再下载一次。");
}

// What the user does with a repeat question: answers 否, presses Esc or its close box, or,
// leaving it open, presses 停止 or closes the window.
enum class Reply { No, Escape, CloseBox, StopButton, WindowClosed };

// The repeat question, while it is open.
QMessageBox* open_question() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->text().startsWith(QStringLiteral("课程【"))) return box;
    }
    return nullptr;
}

// Every request the portal had for the lesson's playlist and segments.
int media_requests(const portal_sim::PortalSim& portal, const std::string& content_id) {
    const std::string prefix = "/hls/" + content_id + "/";
    int count = 0;
    for (const portal_sim::LoggedRequest& request : portal.requests()) {
        if (request.target.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

// Two teaching days whose lessons cover keys that boxes select, a key that none selects
// (科学人教) and a dropped subject (音乐). Every lesson can be downloaded.
struct TwoDays : WindowFixture {
    explicit TwoDays(int grade_id = 2, bool choose = true) {
        fix_connections(window.settings, connections_row());
        portal.serve_day_listing("d1",
                                 day_listing_json("三年级", "2020-03-02",
                                                  {{{"数学（北师大版）", "分数", "甲", "11"},
                                                    {"数学（北师大版）", "小数", "甲", "12"},
                                                    {"语文（部编版）", "春", "乙", "13"}},
                                                   {{"外语（外研版）", "Module 1", "丙", "14"},
                                                    {"科学（人教版）", "观察", "丁", "15"},
                                                    {"音乐", "唱歌", "戊", "16"}}}));
        portal.serve_day_listing(
            "d2", day_listing_json("三年级", "2020-03-03",
                                   {{{"数学（人教版）", "加法", "甲", "21"},
                                     {"道德与法治（部编版）", "规则", "己", "22"}}}));
        for (const char* id : {"11", "12", "13", "14", "15", "16", "21", "22"}) {
            serve_lesson(portal, id, 1);
        }
        if (choose) choose_grade(grade_id, kTwoDays);
    }

    QStringList record_lines() const {
        // Lines end with CR LF on Windows.
        return QString::fromUtf8(read_file(path("ydown.txt")))
            .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    }
};

// 三年级, the first day chosen and all of its five lessons downloaded once.
struct RecordedDay : TwoDays {
    RecordedDay() {
        choose_day(1);
        dialogs.answer(QMessageBox::Yes);
        press_start();
        dialogs.clear();
        portal.clear_log();
    }

    QString lesson_name(int row) const { return window.dict_id.entries()[row].lesson_name; }
};

// The window shown, lessons 11, 12, 13 and 14 ticked, and one of them recorded, to be asked
// about: 11, the run's first, or (ahead) 12, asked about while 11 is held at its first segment.
struct OneRecorded : TwoDays {
    explicit OneRecorded(bool ahead) : ahead(ahead) {
        window.show();
        const bool exposed = QTest::qWaitForWindowExposed(&window);
        choose_day(1);
        // Without a confirmation.
        for (QCheckBox* box : {window.cb_sx_bsd, window.cb_yw, window.cb_en_wy}) {
            box->setCheckState(Qt::Checked);
        }
        for (int row = 0; row < 4; ++row) names.append(window.dict_id.entries()[row].lesson_name);
        asked_id = ahead ? "12" : "11";
        asked_name = names[ahead ? 1 : 0];
        record = asked_name.toUtf8() + kLineEnd;
        if (ahead) {
            portal.set_fault(segment_target("11", 1), held_mid_body());
            window.settings.timeout_ms = 600000;
        }
        ready = exposed && write_file(path("ydown.txt"), record);
    }

    // The question is open, and (ahead) 11 has begun its held segment.
    bool asked() const {
        return open_question() && (!ahead || !portal.requests_for(segment_target("11", 1)).empty());
    }

    const bool ahead;
    QStringList names;
    QString asked_id;
    QString asked_name;
    QByteArray record;
    bool ready = false;
};

}  // namespace

Q_DECLARE_METATYPE(Reply)

class WindowBatchesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { add_connection_rows(); }
    void an_unrecorded_lesson_downloads_without_a_question();
    void a_question_left_unanswered_stops_the_run_data();
    void a_question_left_unanswered_stops_the_run();
    void a_question_beside_a_modal_dialog_holds_nothing_data();
    void a_question_beside_a_modal_dialog_holds_nothing();
    void a_question_the_run_no_longer_needs_goes();
    void esc_or_the_close_box_skips_the_lesson_in_a_run_data();
    void esc_or_the_close_box_skips_the_lesson_in_a_run();
    void the_question_of_a_lesson_asked_about_alone_data();
    void the_question_of_a_lesson_asked_about_alone();
    void yes_to_all_asks_once_then_skips();
    void no_downloads_again_and_asks_again();
    void the_standing_answer_ends_with_the_run();
    void an_id_inside_another_line_counts_as_recorded();
    void an_unreadable_record_leaves_the_lesson();
    void a_damaged_record_still_counts_its_whole_lines_data();
    void a_damaged_record_still_counts_its_whole_lines();
    void start_cases_data();
    void start_cases();
    void all_down_goes_on_after_a_failed_day();
    void a_run_is_not_disturbed_by_the_window();
    void folder_choice();
    void a_folder_another_run_holds_is_refused();
    void a_user_downloads_a_day();
};

void WindowBatchesTest::an_unrecorded_lesson_downloads_without_a_question() {
    TwoDays fixture;
    QVERIFY(!QFile::exists(fixture.path("ydown.txt")));
    fixture.window.down_message_box("13", "名称13", "三年级");
    QVERIFY(fixture.dialogs.seen().isEmpty());
    QCOMPARE(fixture.played(), QStringList{"13"});
    QCOMPARE(fixture.record_lines(), QStringList{"名称13"});
}

void WindowBatchesTest::a_question_left_unanswered_stops_the_run_data() {
    QTest::addColumn<Reply>("reply");
    // The question about the run's first lesson, or about the lesson after the running one,
    // asked as that one starts.
    QTest::addColumn<bool>("ahead");
    const std::pair<const char*, Reply> replies[] = {{"停止", Reply::StopButton},
                                                     {"window closed", Reply::WindowClosed}};
    for (const auto& [name, reply] : replies) {
        QTest::addRow("%s, first lesson", name) << reply << false;
        QTest::addRow("%s, lesson ahead", name) << reply << true;
    }
}

// The user ends the run from the window while the question is open, instead of answering it. The
// run ends stopped there: the lesson asked about and every later one are not fetched (nor the
// running one, which leaves nothing), the summary counts them as not downloaded, and the next run
// can start.
void WindowBatchesTest::a_question_left_unanswered_stops_the_run() {
    QFETCH(Reply, reply);
    QFETCH(bool, ahead);
    // 11 is still going when the question about 12 is left.
    OneRecorded fixture(ahead);
    QVERIFY(fixture.ready);
    const QStringList& names = fixture.names;
    const QString& asked_id = fixture.asked_id;
    const QByteArray& record = fixture.record;
    const auto ready = [&] { return fixture.asked(); };
    fixture.dialogs.hold_next([] { return false; });
    bool window_was_usable = false;
    Watch user(ready, [&] {
        QPushButton* stop = fixture.window.run_status().stop_button();
        window_was_usable = !QApplication::activeModalWidget() && stop->isEnabled();
        if (reply == Reply::StopButton) {
            QTest::mouseClick(stop, Qt::LeftButton);
        } else {
            fixture.window.close();
        }
    });
    QSignalSpy finished(&fixture.window, &MyWindow::run_finished);
    StdoutCapture out;
    fixture.press_start();

    QVERIFY(window_was_usable);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!open_question());
    QCOMPARE(fixture.played(), ahead ? QStringList{"11"} : QStringList{});
    QCOMPARE(media_requests(fixture.portal, asked_id.toStdString()), 0);
    QCOMPARE(files_under(fixture.folder.path()), QStringList{"ydown.txt"});
    QCOMPARE(read_file(fixture.path("ydown.txt")), record);
    const QStringList lines = out.lines();
    QCOMPARE(lines.count("下载已停止"), 1);
    QVERIFY(!lines.contains("跳过已下载：" + asked_id));
    QVERIFY(!lines.contains("重复下载：" + asked_id));
    auto* summary = fixture.window.statusbar->findChild<QLabel*>(QStringLiteral("lb_summary"));
    QCOMPARE(summary->text(), QStringLiteral("已停止：已保存0课，跳过0课，失败0课，未下载4课"));
    QCOMPARE(summary->toolTip(), "停止后未下载的课程：\n" + names.join('\n'));
    QVERIFY(!fixture.window.run_active());
    QVERIFY(fixture.window.btn_down->isEnabled());
    RunLock next_run(fixture.folder.path());
    QVERIFY(next_run.try_lock());
}

void WindowBatchesTest::a_question_beside_a_modal_dialog_holds_nothing_data() {
    // The folder chooser of 浏览, or the message box of 关于.
    QTest::addColumn<bool>("folder_chooser");
    // The question about the run's first lesson, or about the lesson after the running one.
    QTest::addColumn<bool>("ahead");
    // 重新下载 (No), or 停止 while the question is open.
    QTest::addColumn<Reply>("reply");
    QTest::newRow("chooser, first lesson, 重新下载") << true << false << Reply::No;
    QTest::newRow("关于, lesson ahead, 重新下载") << false << true << Reply::No;
    QTest::newRow("chooser, lesson ahead, 停止") << true << true << Reply::StopButton;
    QTest::newRow("关于, first lesson, 停止") << false << false << Reply::StopButton;
}

// The question is open when the user opens a modal dialog, and leaves that dialog open. The
// question is answered (the dialog held open, as a user answers the box beside the window), or
// the run is stopped: either way the run goes on to its end at once, while the dialog is still
// open, and the question goes. The dialog is held until the run has ended, or twenty seconds
// have passed.
void WindowBatchesTest::a_question_beside_a_modal_dialog_holds_nothing() {
    QFETCH(bool, folder_chooser);
    QFETCH(bool, ahead);
    QFETCH(Reply, reply);
    // 11 is still going while the question about 12 is open, until that is answered.
    OneRecorded fixture(ahead);
    QVERIFY(fixture.ready);
    const auto dialog_open = [] { return QApplication::activeModalWidget() != nullptr; };
    // The question, until the dialog is open; left open for 停止.
    fixture.dialogs.hold_next([&] { return reply != Reply::StopButton && dialog_open(); });
    fixture.dialogs.answer(QMessageBox::No);
    bool run_ended_while_open = false;
    bool question_gone_while_open = false;
    QElapsedTimer open_for;
    open_for.start();
    fixture.dialogs.hold_next([&] {
        // Every look, as the stall may begin after the first.
        if (reply == Reply::No && !open_question()) fixture.portal.release_stalls();
        run_ended_while_open = !fixture.window.run_active();
        question_gone_while_open = !open_question();
        return run_ended_while_open || open_for.hasExpired(20000);
    });
    // Only once the question is held: opened before the answerer has seen the question, the
    // dialog, being modal, would take the question's hold.
    Watch opener([&] { return fixture.asked() && fixture.dialogs.holds(open_question()); },
                 [&] {
                     open_for.restart();
                     if (folder_chooser) {
                         QTest::mouseClick(fixture.window.btn_dz, Qt::LeftButton);
                     } else {
                         QTest::mouseClick(fixture.window.findChild<QPushButton*>("btn_about"),
                                           Qt::LeftButton);
                     }
                 });
    // Stopped from inside the dialog's event loop, as a termination signal stops the run; the
    // button is behind the modal dialog, so it is clicked directly.
    Watch stopper([&] { return reply == Reply::StopButton && dialog_open(); },
                  [&] { fixture.window.run_status().stop_button()->click(); });
    QSignalSpy finished(&fixture.window, &MyWindow::run_finished);
    StdoutCapture out;
    fixture.press_start();

    QVERIFY(run_ended_while_open);
    QVERIFY(question_gone_while_open);
    QCOMPARE(finished.size(), 1);
    // The dialog opened while the question was open; the question was answered, or went
    // unanswered.
    const QList<SeenDialog>& seen = fixture.dialogs.seen();
    QCOMPARE(seen.size(), reply == Reply::No ? 2 : 1);
    if (reply == Reply::No) QCOMPARE(seen.first().text, question(fixture.asked_name));
    QCOMPARE(seen.last().is_folder_chooser, folder_chooser);
    const QStringList lines = out.lines();
    auto* summary = fixture.window.statusbar->findChild<QLabel*>(QStringLiteral("lb_summary"));
    if (reply == Reply::No) {
        QCOMPARE(fixture.played(), (QStringList{"11", "12", "13", "14"}));
        QCOMPARE(fixture.record_lines().size(), 5);
        QCOMPARE(lines.count("重复下载：" + fixture.asked_id), 1);
        QCOMPARE(summary->text(), QStringLiteral("已保存4课，跳过0课，失败0课"));
    } else {
        QCOMPARE(fixture.played(), ahead ? QStringList{"11"} : QStringList{});
        QCOMPARE(media_requests(fixture.portal, fixture.asked_id.toStdString()), 0);
        QCOMPARE(fixture.record_lines(), QStringList{fixture.asked_name});
        QCOMPARE(lines.count("下载已停止"), 1);
        QCOMPARE(summary->text(), QStringLiteral("已停止：已保存0课，跳过0课，失败0课，未下载4课"));
    }
    QVERIFY(!fixture.window.run_active());
    QVERIFY(fixture.window.btn_down->isEnabled());
}

// 11's segment is on a server that refuses every connection, and the question about 12 is open
// when 11 fails for good: the run ends there, and the question goes unanswered. The question is
// held open for twenty seconds at most, then answered by Esc.
void WindowBatchesTest::a_question_the_run_no_longer_needs_goes() {
    OneRecorded fixture(true);
    QVERIFY(fixture.ready);
    const ClosedPort closed;
    serve_unreachable_segment(fixture.portal, "11", closed.port());
    fixture.window.settings.backoff = {10, 50};
    fixture.window.settings.outage_limit_s = 1;
    QElapsedTimer open_for;
    open_for.start();
    fixture.dialogs.hold_next([&] { return open_for.hasExpired(20000); });
    bool asked = false;
    Watch looker([] { return open_question() != nullptr; }, [&] { asked = true; });
    StdoutCapture out;
    fixture.press_start();

    // Gone without an answer.
    QVERIFY(asked);
    QVERIFY(!open_question());
    QVERIFY(fixture.dialogs.seen().isEmpty());
    QCOMPARE(fixture.played(), QStringList{"11"});
    QCOMPARE(media_requests(fixture.portal, "12"), 0);
    QCOMPARE(fixture.record_lines(), QStringList{fixture.asked_name});
    QVERIFY(out.lines().filter("：12").isEmpty());
    auto* summary = fixture.window.statusbar->findChild<QLabel*>(QStringLiteral("lb_summary"));
    QCOMPARE(summary->text(),
             QStringLiteral("网络中断，已停止：已保存0课，跳过0课，失败1课，未下载3课"));
}

void WindowBatchesTest::esc_or_the_close_box_skips_the_lesson_in_a_run_data() {
    QTest::addColumn<Reply>("reply");
    // The question about the run's first lesson, or about the lesson after the running one.
    QTest::addColumn<bool>("ahead");
    for (const auto& [name, reply] :
         {std::pair<const char*, Reply>{"Esc", Reply::Escape},
          std::pair<const char*, Reply>{"close box", Reply::CloseBox}}) {
        QTest::addRow("%s, first lesson", name) << reply << false;
        QTest::addRow("%s, lesson ahead", name) << reply << true;
    }
}

// Esc or the close box at the question skips the lesson asked about, as 跳过 does, and the run
// goes on with the next one.
void WindowBatchesTest::esc_or_the_close_box_skips_the_lesson_in_a_run() {
    QFETCH(Reply, reply);
    QFETCH(bool, ahead);
    TwoDays fixture;
    fixture.choose_day(1);
    // Lessons 11, 12, 13 and 14, without a confirmation.
    for (QCheckBox* box :
         {fixture.window.cb_sx_bsd, fixture.window.cb_yw, fixture.window.cb_en_wy}) {
        box->setCheckState(Qt::Checked);
    }
    const QList<DayEntry> entries = fixture.window.dict_id.entries();
    const QString asked_id = ahead ? "12" : "11";
    const QString asked_name = entries[ahead ? 1 : 0].lesson_name;
    const QByteArray record = asked_name.toUtf8() + kLineEnd;
    QVERIFY(write_file(fixture.path("ydown.txt"), record));
    if (reply == Reply::Escape) fixture.dialogs.answer_by_escape();
    if (reply == Reply::CloseBox) fixture.dialogs.answer_by_close_box();
    StdoutCapture out;
    fixture.press_start();

    QCOMPARE(fixture.dialogs.texts(), QStringList{question(asked_name)});
    QStringList fetched{"11", "12", "13", "14"};
    fetched.removeOne(asked_id);
    QCOMPARE(fixture.played(), fetched);
    QCOMPARE(media_requests(fixture.portal, asked_id.toStdString()), 0);
    QCOMPARE(fixture.record_lines().size(), 4);
    const QStringList lines = out.lines();
    QCOMPARE(lines.count("跳过已下载：" + asked_id), 1);
    QCOMPARE(lines.count("下载已停止"), 0);
    auto* summary = fixture.window.statusbar->findChild<QLabel*>(QStringLiteral("lb_summary"));
    QCOMPARE(summary->text(), QStringLiteral("已保存3课，跳过1课，失败0课"));
}

void WindowBatchesTest::the_question_of_a_lesson_asked_about_alone_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("line");  // none for a withdrawn question
    QTest::addColumn<QStringList>("fetched");
    QTest::newRow("否") << Reply::No << "重复下载：13" << QStringList{"13"};
    QTest::newRow("Esc") << Reply::Escape << "跳过已下载：13" << QStringList{};
    QTest::newRow("close box") << Reply::CloseBox << "跳过已下载：13" << QStringList{};
    QTest::newRow("window closed") << Reply::WindowClosed << QString() << QStringList{};
}

// down_message_box, called directly, returns once the question is answered, with the lesson
// fetched when so answered. Esc and the close box leave the lesson as it is; closing the window
// withdraws the question.
void WindowBatchesTest::the_question_of_a_lesson_asked_about_alone() {
    QFETCH(Reply, reply);
    QFETCH(QString, line);
    QFETCH(QStringList, fetched);
    TwoDays fixture;
    QVERIFY(write_file(fixture.path("ydown.txt"), "名称13\n"));
    switch (reply) {
        case Reply::No:
            fixture.dialogs.answer(QMessageBox::No);
            break;
        case Reply::Escape:
            fixture.dialogs.answer_by_escape();
            break;
        case Reply::CloseBox:
            fixture.dialogs.answer_by_close_box();
            break;
        default:
            fixture.dialogs.hold_next([] { return false; });
            break;
    }
    Watch closer([&] { return reply == Reply::WindowClosed && open_question(); },
                 [&] { fixture.window.close(); });
    StdoutCapture out;
    fixture.window.down_message_box("13", "名称13", "三年级");

    QVERIFY(!open_question());
    QCOMPARE(fixture.played(), fetched);
    QCOMPARE(fixture.record_lines().size(), 1 + fetched.size());
    QCOMPARE(out.lines().filter("：13"), line.isEmpty() ? QStringList{} : QStringList{line});
}

void WindowBatchesTest::yes_to_all_asks_once_then_skips() {
    RecordedDay fixture;
    QCOMPARE(fixture.record_lines().size(), 5);
    StdoutCapture out;
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.dialogs.answer(QMessageBox::YesToAll);
    fixture.press_start();

    QCOMPARE(fixture.dialogs.texts().size(), 2);
    const SeenDialog& asked = fixture.dialogs.seen()[1];
    QCOMPARE(asked.text, question(fixture.lesson_name(0)));
    QCOMPARE(asked.title, QStringLiteral("提示"));
    QCOMPARE(asked.icon, QMessageBox::Warning);
    QCOMPARE(asked.buttons,
             QMessageBox::YesToAll | QMessageBox::Yes | QMessageBox::No | QMessageBox::NoToAll);
    QVERIFY(fixture.played().isEmpty());
    QCOMPARE(out.lines().filter("跳过已下载"),
             (QStringList{"跳过已下载：11", "跳过已下载：12", "跳过已下载：13", "跳过已下载：14",
                          "跳过已下载：15"}));
    QCOMPARE(fixture.window.yes_to_all, 0);
}

void WindowBatchesTest::no_downloads_again_and_asks_again() {
    RecordedDay fixture;
    StdoutCapture out;
    for (Button answer : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Yes, QMessageBox::No,
                          QMessageBox::Yes, QMessageBox::Yes}) {
        fixture.dialogs.answer(answer);
    }
    fixture.press_start();

    QCOMPARE(fixture.dialogs.texts().size(), 6);
    QCOMPARE(fixture.played(), (QStringList{"11", "13"}));
    const QStringList lines = out.lines();
    QVERIFY(lines.indexOf("重复下载：11") >= 0);
    QVERIFY(lines.indexOf("重复下载：11") < lines.indexOf("开始下载:"));
    QCOMPARE(lines.count("跳过已下载：12"), 1);
    QCOMPARE(fixture.record_lines().size(), 7);
    QCOMPARE(fixture.record_lines().count(fixture.lesson_name(0)), 2);
}

void WindowBatchesTest::the_standing_answer_ends_with_the_run() {
    RecordedDay fixture;
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.dialogs.answer(QMessageBox::NoToAll);
    fixture.press_start();
    QCOMPARE(fixture.dialogs.texts().size(), 2);
    QCOMPARE(fixture.played(), (QStringList{"11", "12", "13", "14", "15"}));
    QCOMPARE(fixture.window.yes_to_all, 0);

    fixture.dialogs.clear();
    for (int i = 0; i < 6; ++i) fixture.dialogs.answer(QMessageBox::Yes);
    fixture.press_start();
    QCOMPARE(fixture.dialogs.texts().size(), 6);
}

void WindowBatchesTest::an_id_inside_another_line_counts_as_recorded() {
    TwoDays fixture;
    QVERIFY(write_file(fixture.path("ydown.txt"), "2020-03-01-三年级-语文-识字-甲9130\n"));
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.window.down_message_box("13", "名称13", "三年级");
    QCOMPARE(fixture.dialogs.texts(), QStringList{question("名称13")});
    QVERIFY(fixture.played().isEmpty());
}

// A folder where the record should be: the record cannot be read.
void WindowBatchesTest::an_unreadable_record_leaves_the_lesson() {
    TwoDays fixture;
    QVERIFY(QDir(fixture.folder.path()).mkdir("ydown.txt"));
    StdoutCapture out;
    fixture.window.down_message_box("13", "名称13", "三年级");
    fixture.window.down_message_box("14", "名称14", "三年级");
    QVERIFY(fixture.dialogs.seen().isEmpty());
    QVERIFY(fixture.played().isEmpty());
    const QStringList lines = out.lines().filter("ydown.txt");
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith("13"));
}

void WindowBatchesTest::a_damaged_record_still_counts_its_whole_lines_data() {
    QTest::addColumn<QByteArray>("record");
    // What the record holds after 名称14 is downloaded.
    QTest::addColumn<QByteArray>("after");
    const QByteArray line_13 = QByteArray("名称13") + kLineEnd;
    const QByteArray line_14 = QByteArray("名称14") + kLineEnd;
    // A disk that filled up as a line was written cut it off: inside a character, or whole but
    // for its line end. That line records nothing, and keeps a line of its own.
    const QByteArray cut_in_a_character = QByteArray("名称14").left(4);
    QTest::newRow("a character cut off at its end")
        << line_13 + cut_in_a_character << line_13 + cut_in_a_character + kLineEnd + line_14;
    QTest::newRow("a line cut off before its line end")
        << line_13 + "名称14" << line_13 + "名称14" + kLineEnd + line_14;
    QTest::newRow("a line that is not UTF-8 before")
        << "\xff\xfe\xc3(" + kLineEnd + line_13 << "\xff\xfe\xc3(" + kLineEnd + line_13 + line_14;
}

// Bytes that are not UTF-8, or a last line cut off, spoil only their own line: 名称13's line
// still counts, 名称14 is downloaded and recorded after what was there, and counts from then on.
void WindowBatchesTest::a_damaged_record_still_counts_its_whole_lines() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, after);
    TwoDays fixture;
    QVERIFY(write_file(fixture.path("ydown.txt"), record));
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.window.down_message_box("13", "名称13", "三年级");
    fixture.window.down_message_box("14", "名称14", "三年级");
    QCOMPARE(fixture.dialogs.texts(), QStringList{question("名称13")});
    QCOMPARE(fixture.played(), QStringList{"14"});
    QVERIFY(!read_file(fixture.path("三年级/名称14.mp4")).isEmpty());
    QCOMPARE(read_file(fixture.path("ydown.txt")), after);

    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.window.down_message_box("14", "名称14", "三年级");
    QCOMPARE(fixture.dialogs.texts(), (QStringList{question("名称13"), question("名称14")}));
    QCOMPARE(fixture.played(), QStringList{"14"});
}

void WindowBatchesTest::start_cases_data() {
    QTest::addColumn<int>("grade_id");  // -1: none chosen
    QTest::addColumn<int>("day_row");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QList<Button>>("answers");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("handed_on");

    const QString everything =
        "日期和课程均未选择，将下载【%1年级】所有日期和所有课程。\n===>点击【No】返回修改。";
    const QString whole_day =
        "未选择任何课程，将下载对应日期内所有可下载课程。\n===>点击【No】返回修改。";
    const QString all_days = "未选择日期，将下载所有日期已选课程。\n===>点击【No】返回修改。";
    const QStringList all_lessons{"11", "12", "13", "14", "15", "21", "22"};
    const QStringList grade_0_courses{"cb_yw",    "cb_df",    "cb_sx_rj", "cb_sx_bsd",
                                      "cb_kx_kj", "cb_kx_xj", "cb_kx_yj"};
    const QList<Button> yes{QMessageBox::Yes};
    const QList<Button> no{QMessageBox::No};

    QTest::newRow("no grade") << -1 << 0 << QStringList{} << QList<Button>{}
                              << "下载前，请选择要下载的年级" << QStringList{};
    QTest::newRow("everything, No")
        << 2 << 0 << QStringList{} << no << everything.arg(3) << QStringList{};
    QTest::newRow("everything, Yes")
        << 2 << 0 << QStringList{} << yes << everything.arg(3) << all_lessons;
    QTest::newRow("高一 is named 10年级")
        << 9 << 0 << QStringList{} << no << everything.arg(10) << QStringList{};
    QTest::newRow("whole day, Yes")
        << 2 << 1 << QStringList{} << yes << whole_day << QStringList{"11", "12", "13", "14", "15"};
    QTest::newRow("whole day, No") << 2 << 1 << QStringList{} << no << whole_day << QStringList{};
    QTest::newRow("every course of grade 2, all days")
        << 2 << 0 << QStringList{"cb_yw",    "cb_df",    "cb_sx_rj", "cb_sx_bsd", "cb_kx_kj",
                                 "cb_kx_xj", "cb_kx_yj", "cb_en_rj", "cb_en_wy",  "cb_en_kp"}
        << yes << all_days << all_lessons;
    QTest::newRow("every course of grade 0, all days")
        << 0 << 0 << grade_0_courses << yes << all_days << all_lessons;
    QTest::newRow("six courses of grade 0, all days")
        << 0 << 0 << QStringList(grade_0_courses.mid(0, 6)) << yes << all_days
        << QStringList{"11", "12", "13", "21", "22"};
    QTest::newRow("courses, all days, No")
        << 2 << 0 << QStringList{"cb_yw"} << no << all_days << QStringList{};
    QTest::newRow("a day's course under two keys")
        << 2 << 1 << QStringList{"cb_sx_bsd"} << QList<Button>{} << QString()
        << QStringList{"11", "12"};
    QTest::newRow("英语外研 admits 外语（外研版）")
        << 2 << 1 << QStringList{"cb_en_wy"} << QList<Button>{} << QString() << QStringList{"14"};
}

void WindowBatchesTest::start_cases() {
    QFETCH(int, grade_id);
    QFETCH(int, day_row);
    QFETCH(QStringList, boxes);
    QFETCH(QList<Button>, answers);
    QFETCH(QString, message);
    QFETCH(QStringList, handed_on);
    TwoDays fixture(grade_id, grade_id >= 0);
    if (day_row) fixture.choose_day(day_row);
    for (const QString& box : boxes) {
        fixture.window.findChild<QCheckBox*>(box)->setCheckState(Qt::Checked);
    }
    QCOMPARE(fixture.window.list_yx.size(), boxes.size());
    fixture.dialogs.clear();
    fixture.portal.clear_log();
    for (Button answer : answers) fixture.dialogs.answer(answer);

    fixture.press_start();

    QCOMPARE(fixture.dialogs.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(fixture.played(), handed_on);
    QCOMPARE(fixture.window.btn_down->isEnabled(), true);
}

void WindowBatchesTest::all_down_goes_on_after_a_failed_day() {
    TwoDays fixture(2, false);
    fixture.choose_grade(2,
                         {{"d1", "2020-03-02"}, {"missing", "2020-03-04"}, {"d2", "2020-03-03"}});
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.press_start();
    QCOMPARE(fixture.dialogs.texts().size(), 2);
    QCOMPARE(fixture.dialogs.texts()[1], QStringLiteral("获取失败~请重试"));
    QCOMPARE(fixture.played(), (QStringList{"11", "12", "13", "14", "15", "21", "22"}));
}

void WindowBatchesTest::a_run_is_not_disturbed_by_the_window() {
    TwoDays fixture;
    fixture.portal.serve_grade_page(kGradePaths[0], grade_page_html({{"g0", "2020-04-01"}}));
    fixture.choose_day(1);
    fixture.window.cb_sx_bsd->setCheckState(Qt::Checked);
    const QString earlier_folder = fixture.window.download_folder();
    QTemporaryDir other_folder;
    bool start_was_enabled = true;
    // Runs while the first lesson processes the window's events.
    QTimer::singleShot(0, &fixture.window, [&] {
        start_was_enabled = fixture.window.btn_down->isEnabled();
        fixture.window.btn_down->click();
        fixture.grade_button(0)->click();
        wait_for_pages(fixture.window);
        fixture.choose_day(1);
        fixture.window.download_path = other_folder.path();
    });

    fixture.press_start();

    QVERIFY(!start_was_enabled);
    QCOMPARE(fixture.window.grade_id, 0);
    QVERIFY(fixture.window.list_yx.isEmpty());
    QCOMPARE(fixture.played(), (QStringList{"11", "12"}));
    // The run keeps the folder it started with; the new one is for the next run.
    QCOMPARE(QDir(earlier_folder + "/三年级").entryList({"*.mp4"}).size(), 2);
    QCOMPARE(read_file(earlier_folder + "/ydown.txt").count('\n'), 2);
    QVERIFY(QDir(other_folder.path()).isEmpty());
    QVERIFY(fixture.window.btn_down->isEnabled());
}

void WindowBatchesTest::a_folder_another_run_holds_is_refused() {
    TwoDays fixture;
    fixture.choose_day(1);
    // Another window, or another process, is running in the same folder.
    RunLock other(fixture.window.download_folder());
    QVERIFY(other.try_lock());
    QVERIFY(QDir().mkpath(fixture.path("cache/kalvora-lesson-Kept01")));
    QVERIFY(write_file(fixture.path("cache/kalvora-lesson-Kept01/seg-1.ts"), "theirs"));

    fixture.press_start();

    QCOMPARE(fixture.dialogs.texts(),
             QStringList{"另一个窗口正在向这个保存地址下载，请等它下载完毕再开始。"});
    QVERIFY(fixture.played().isEmpty());
    // What the other run is working on stays.
    QCOMPARE(read_file(fixture.path("cache/kalvora-lesson-Kept01/seg-1.ts")), QByteArray("theirs"));
    QVERIFY(fixture.window.btn_down->isEnabled());
}

void WindowBatchesTest::folder_choice() {
    WindowFixture fixture;
    fixture.window.download_path = QStringLiteral("D:");
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QVERIFY(QDir().mkpath(downloads));
    // "D:" is drive D: where Windows has one; the download folder stands in for it elsewhere.
#ifdef Q_OS_WIN
    const bool has_drive_d = QFileInfo(QStringLiteral("D:/")).isDir();
#else
    const bool has_drive_d = false;
#endif
    QCOMPARE(fixture.window.download_folder(), has_drive_d ? QStringLiteral("D:") : downloads);

    fixture.window.btn_dz->click();  // cancelled
    QCOMPARE(fixture.window.download_path, QStringLiteral("D:"));
    QVERIFY(fixture.window.le_dz->text().isEmpty());
    // The field names the folder "D:" stands for where there are no drive letters.
#ifdef Q_OS_WIN
    QCOMPARE(fixture.window.le_dz->placeholderText(), QStringLiteral("默认D盘"));
#else
    QVERIFY(fixture.window.le_dz->placeholderText().startsWith(QStringLiteral("默认：/")));
#endif
    QVERIFY(fixture.window.le_dz->toolTip().endsWith(
        QStringLiteral("默认：") + QDir::toNativeSeparators(has_drive_d ? "D:" : downloads)));

    // A click on the field opens the chooser, as 浏览 does.
    QTemporaryDir first;
    fixture.dialogs.choose_folder(first.path());
    QTest::mouseClick(fixture.window.le_dz, Qt::LeftButton);
    QCOMPARE(fixture.window.download_path, first.path());
    QCOMPARE(fixture.window.le_dz->text(), first.path());
    QCOMPARE(fixture.window.download_folder(), first.path());

    fixture.window.btn_dz->click();  // cancelled again: the earlier choice holds
    QCOMPARE(fixture.window.download_path, first.path());
    QCOMPARE(fixture.window.le_dz->text(), first.path());
    QCOMPARE(fixture.window.select_path, first.path());

    const QList<SeenDialog>& seen = fixture.dialogs.seen();
    QCOMPARE(seen.size(), 3);
    for (const SeenDialog& chooser : seen) {
        QVERIFY(chooser.is_folder_chooser);
        QCOMPARE(chooser.title, QStringLiteral("浏览"));
    }
    QCOMPARE(seen[0].text, QDir(downloads).absolutePath());
    QCOMPARE(seen[1].text, QDir(downloads).absolutePath());
    QCOMPARE(seen[2].text, first.path());
}

void WindowBatchesTest::a_user_downloads_a_day() {
    WindowFixture fixture;
    fix_connections(fixture.window.settings, connections_row());
    fixture.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
    fixture.portal.serve_grade_page(kGradePaths[6], grade_page_html({{"d7", "2020-03-02"}}));
    fixture.portal.serve_day_listing("d7",
                                     day_listing_json("七年级", "2020-03-02",
                                                      {{{"语文（部编版）", "春?", "甲", "e1"},
                                                        {"数学（北师大版）", "分数", "乙", "e2"},
                                                        {"数学（人教版）", "方程", "丙", "e3"}}}));
    const QByteArray video_1 = serve_lesson(fixture.portal, "e1", 2);
    serve_lesson(fixture.portal, "e2", 3);
    const QByteArray video_3 = serve_lesson(fixture.portal, "e3", 1);
    portal_sim::Fault not_found;
    not_found.kind = portal_sim::Fault::Kind::Status;
    not_found.status = 404;
    fixture.portal.set_fault(segment_target("e2", 2), not_found);

    QTest::mouseClick(fixture.window.radio_7, Qt::LeftButton);
    wait_for_pages(fixture.window);
    fixture.choose_day(1);
    QTest::mouseClick(fixture.window.cb_yw, Qt::LeftButton);
    QTest::mouseClick(fixture.window.cb_sx, Qt::LeftButton);
    QCOMPARE(fixture.window.textEdit->toPlainText(), QStringLiteral("已选【3】门课"));
    StdoutCapture out;
    QTest::mouseClick(fixture.window.btn_down, Qt::LeftButton);
    wait_for_run(fixture.window);

    QVERIFY(fixture.dialogs.seen().isEmpty());
    QCOMPARE(fixture.played(), (QStringList{"e1", "e2", "e3"}));
    const QString name_1 = "2020-03-02-七年级-语文（部编版）-春-甲e1";
    const QString name_3 = "2020-03-02-七年级-数学（人教版）-方程-丙e3";
    const QDir grade_folder(fixture.path("七年级"));
    QCOMPARE(read_file(grade_folder.filePath(name_1 + ".mp4")), video_1);
    QCOMPARE(read_file(grade_folder.filePath(name_3 + ".mp4")), video_3);
    QCOMPARE(grade_folder.entryList({"*.mp4"}).size(), 2);
    QCOMPARE(read_file(fixture.path("ydown.txt")),
             name_1.toUtf8() + kLineEnd + name_3.toUtf8() + kLineEnd);
    QCOMPARE(log_first_fields(read_file(grade_folder.filePath("log.txt"))),
             QByteArray("e2：下载失败") + kLineEnd);
    // Only the failed lesson's cache folder may be left, for its next download.
    QCOMPARE(files_under(fixture.path("cache")), QStringList());
    const QStringList lines = out.lines();
    QCOMPARE(lines.count("开始下载:"), 3);
    QCOMPARE(lines.count("下载失败"), 1);
    QCOMPARE(lines.count("合并文件完毕..."), 2);
    QVERIFY(lines.contains(name_1));

    fixture.dialogs.answer(QMessageBox::YesToAll);
    fixture.portal.clear_log();
    QTest::mouseClick(fixture.window.btn_down, Qt::LeftButton);
    wait_for_run(fixture.window);
    QCOMPARE(fixture.dialogs.texts(), QStringList{question(name_1)});
    QCOMPARE(fixture.played(), QStringList{"e2"});
    QVERIFY(out.lines().contains("跳过已下载：e3"));
}

QTEST_MAIN(WindowBatchesTest)
#include "tst_window_batches.moc"
