/*
 * Tests how picking a grade turns a portal page into the window's list of dates. The first two
 * tests call the parsing functions directly: a date to its weekday name, and a page's HTML to its
 * day options. The rest click grade buttons on a real window pointed at a simulated portal, wait
 * for the pages to settle, then compare the window's fields and widgets, the dialogs shown and the
 * requests logged. Later tests cover unreadable pages, an unreachable portal and answers that
 * arrive out of order, where the window must go on describing a single grade.
 */
#include <QtTest>

#include "app/mywindow.h"
#include "portal_sim/portal_sim.h"
#include "schedule/grade_page.h"
#include "schedule/grade_paths.h"
#include "support/dialog_answerer.h"
#include "support/portal_fixture.h"
#include "support/window_fixture.h"

// QtTest keeps table values in QVariants, so std::string has to be a known metatype before it can
// be the type of the "page" column.
Q_DECLARE_METATYPE(std::string)

namespace {

// Option values are numbered from day-1 in the order given, so a test can serve a day listing
// under "day-1" and know it belongs to the first date. An empty list gives a valid page with an
// empty select, which is the "no options" case.
std::string grade_page(std::initializer_list<const char*> dates) {
    std::string html = "<html><body><select id=\"days\">";
    int key = 0;
    for (const char* date : dates) {
        html += "<option value=\"day-" + std::to_string(++key) + "\">" + date + "</option>";
    }
    return html + "</select></body></html>";
}

// Row 0 is the "请选择" prompt, so the result is one longer than the number of days, and day i of
// list_date stands in row i + 1.
QStringList rows(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts.append(combo->itemText(i));
    return texts;
}

}  // namespace

// QtTest calls each x_data slot before x and runs x once per row. The window tests build a fresh
// window and portal inside the slot, so no grade, dialog or request log carries over from one row
// to the next.
class GradeDaysTest : public QObject {
    Q_OBJECT

private slots:
    void week_day_data();
    void week_day();
    void day_options_data();
    void day_options();
    void grade_click_fills_the_date_list();
    void grade_click_requests_the_grade_page_data();
    void grade_click_requests_the_grade_page();
    void grade_page_failures_data();
    void grade_page_failures();
    void a_failed_first_grade_click_chooses_no_grade();
    void a_failed_grade_click_then_a_run_of_all_days();
    void clicking_the_checked_grade_fetches_again();
    void a_grade_answered_after_a_newer_click_is_dropped();
};

void GradeDaysTest::week_day_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("week_day");  // empty: not a date
    QTest::newRow("monday") << "2020-03-02"
                            << "星期一";
    QTest::newRow("sunday") << "2020-03-08"
                            << "星期日";
    // Month and day may lack the leading zero: 2020-3-2 gives the same Monday as 2020-03-02.
    QTest::newRow("one-digit month and day") << "2020-3-2"
                                             << "星期一";
    QTest::newRow("leap day") << "2020-02-29"
                              << "星期六";
    // The date has to exist in the calendar, not just look right: 2020 has a February 29 but no
    // 30, and 2019 has neither.
    QTest::newRow("no such day") << "2020-02-30"
                                 << "";
    QTest::newRow("no leap day") << "2019-02-29"
                                 << "";
    QTest::newRow("no such month") << "2020-13-01"
                                   << "";
    // The whole string must be the date: a single trailing space is enough to refuse it, so
    // callers can't count on trimming.
    QTest::newRow("trailing text") << "2020-03-02 "
                                   << "";
    QTest::newRow("leading text") << "x2020-03-02"
                                  << "";
    QTest::newRow("two-digit year") << "20-03-02"
                                    << "";
    QTest::newRow("slashes") << "2020/03/02"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void GradeDaysTest::week_day() {
    QFETCH(QString, date);
    QFETCH(QString, week_day);
    const std::optional<QString> name = get_week_day(date);
    // A missing name becomes a null QString, which compares equal to the empty text the table uses
    // for a string that is no date.
    QCOMPARE(name.value_or(QString()), week_day);
}

void GradeDaysTest::day_options_data() {
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QStringList>("values");  // "-" for an option without a value attribute
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("select") << QByteArray(
                                   "<select><option value=\"a\">2020-03-02</option>"
                                   "<option value=\"b\">2020-03-03</option></select>")
                            << QStringList{"a", "b"} << QStringList{"2020-03-02", "2020-03-03"};
    // HTML allows the closing option tag to be left out; the next option or the end of the select
    // then ends the text, so the first text must not run on into 2020-03-03.
    QTest::newRow("unclosed options")
        << QByteArray("<select><option value=a>2020-03-02<option value=b>2020-03-03</select>")
        << QStringList{"a", "b"} << QStringList{"2020-03-02", "2020-03-03"};
    // Entities are decoded in both the value and the text: &amp; becomes & and &#45; becomes a
    // hyphen. The %20 stays, since percent-encoding belongs to URLs and not to HTML.
    QTest::newRow("entities") << QByteArray("<option value=\"p&amp;q=%20\">2020&#45;03-02</option>")
                              << QStringList{"p&q=%20"} << QStringList{"2020-03-02"};
    // Text is gathered through inner tags, so 2020-<b>03</b>-02 reads as 2020-03-02, and options
    // at different depths come out in document order.
    QTest::newRow("nested markup, document order")
        << QByteArray(
               "<div><option value=1>2020-<b>03</b>-02</option><p><span>"
               "<option value=2>2020-03-03</option></span></p></div>")
        << QStringList{"1", "2"} << QStringList{"2020-03-02", "2020-03-03"};
    QTest::newRow("no value attribute") << QByteArray("<select><option>2020-03-02</select>")
                                        << QStringList{"-"} << QStringList{"2020-03-02"};
    QTest::newRow("no options") << QByteArray("<html><p>nothing</p></html>") << QStringList{}
                                << QStringList{};
    // Input that isn't HTML gives an empty list, the same result as a page without options.
    QTest::newRow("not html") << QByteArray("{\"json\": true}") << QStringList{} << QStringList{};
}

void GradeDaysTest::day_options() {
    QFETCH(QByteArray, html);
    QFETCH(QStringList, values);
    QFETCH(QStringList, texts);
    QStringList got_values;
    QStringList got_texts;
    for (const DayOption& option : parse_day_options(html)) {
        // An absent value attribute is told apart by has_value, and shown as "-" so that it can't
        // be mistaken for an attribute that is present but empty.
        got_values.append(option.has_value ? option.value : QStringLiteral("-"));
        got_texts.append(option.text);
    }
    QCOMPARE(got_values, values);
    QCOMPARE(got_texts, texts);
}

void GradeDaysTest::grade_click_fills_the_date_list() {
    portal_sim::PortalSim portal;
    // Grades count from zero while the buttons count from one: radio_7 sets grade_id 6 and loads
    // kGradePaths[6].
    portal.serve_grade_page(kGradePaths[6], grade_page({"2020-03-02", "2020-03-03", "2020-03-04"}));
    MyWindow window;
    window.settings.portal_base = QString::fromStdString(portal.base_url());
    // Leftovers of an earlier choice, a lesson list and a chosen row, are planted so that the
    // checks below prove the click clears them.
    window.downEdit->setPlainText(QStringLiteral("old lessons"));
    window.combox_index = 2;
    DialogAnswerer dialogs;

    window.radio_7->click();
    wait_for_pages(window);

    QCOMPARE(window.grade_id, 6);
    QCOMPARE(rows(window.combox_date), (QStringList{"请选择", "2020-03-02 星期一",
                                                    "2020-03-03 星期二", "2020-03-04 星期三"}));
    QCOMPARE(window.list_date.size(), 3);
    // list_date keeps the date as the page wrote it; the weekday is added only to the text in the
    // combo box.
    QCOMPARE(window.list_date[1].value, QStringLiteral("day-2"));
    QCOMPARE(window.list_date[1].text, QStringLiteral("2020-03-03"));
    QCOMPARE(window.combox_index, 0);
    QVERIFY(window.downEdit->toPlainText().isEmpty());
    QVERIFY(dialogs.seen().isEmpty());
}

void GradeDaysTest::grade_click_requests_the_grade_page_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("target");
    // The target is compared as sent on the wire: %20 must be neither decoded to a space nor
    // encoded again to %2520.
    QTest::newRow("四年级 keeps its %20")
        << "radio_4"
        << QByteArray(
               "/zt/special/elyb/jy-course?p=/%20/clt4/xtysxkhd/zt/zz/jxkc/"
               "jxnjsy/sinjsy/index.json");
    QTest::newRow("一年级") << "radio_1"
                            << QByteArray(
                                   "/zt/special/elyb/jy-course?p=/clt4/xtysxkhd/zt/zz/"
                                   "jxkc/jxnjsy/ynjsy/index.json");
    // Button numbers and school years part ways here: radio_12 is 高一 and radio_11 is 高二, so a path
    // picked by year order would fetch the wrong grade.
    QTest::newRow("高一 ends in /shi")
        << "radio_12"
        << QByteArray(
               "/zt/special/elyb/jy-course?p=/%20/clt4/xtysxkhd/zt/zz/jxkc/"
               "jxnjsy/shinjsy/index.json");
    QTest::newRow("高二 ends in /shiyi")
        << "radio_11"
        << QByteArray(
               "/zt/special/elyb/jy-course?p=/clt4/xtysxkhd/zt/zz/jxkc/"
               "jxnjsy/shiyinjsy/index.json");
}

void GradeDaysTest::grade_click_requests_the_grade_page() {
    QFETCH(QString, button);
    QFETCH(QByteArray, target);
    portal_sim::PortalSim portal;
    MyWindow window;
    window.settings.portal_base = QString::fromStdString(portal.base_url());
    DialogAnswerer dialogs;

    // Buttons are found by object name, so renaming one in the window makes findChild return null
    // here.
    window.findChild<QRadioButton*>(button)->click();
    wait_for_pages(window);

    const std::vector<portal_sim::LoggedRequest> requests = portal.requests();
    // Exactly one request per click. No page is registered for the grade, as this test is about
    // what is asked and not about the answer.
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(QByteArray::fromStdString(requests[0].target), target);
    QCOMPARE(QByteArray::fromStdString(requests[0].header("User-Agent")),
             QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, "
                        "like Gecko) Chrome/72.0.3626.81 Safari/537.36"));
    QCOMPARE(QByteArray::fromStdString(requests[0].header("Accept")),
             QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,"
                        "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.9"));
}

void GradeDaysTest::grade_page_failures_data() {
    QTest::addColumn<std::string>("page");  // "unreachable": no server at all
    QTest::addColumn<bool>("shown");        // the new grade is shown; else the earlier one stays
    QTest::addColumn<QString>("message");
    // A page without days can still be read, so the window moves to the new grade with an empty
    // list, and the message comes on top of that.
    QTest::newRow("no options") << grade_page({}) << true << "请勿快速点击";
    QTest::newRow("unreachable") << std::string("unreachable") << false << "链接错误";
    // One impossible date, month 13, rejects the whole page; the valid dates around it are not
    // shown as a partial list.
    QTest::newRow("bad date in the middle")
        << grade_page({"2020-03-05", "2020-13-01", "2020-03-06"}) << false << "链接错误";
}

// After a grade click the checked button, the grade, the days, the date list and the boxes
// always describe one grade: a page that cannot be read leaves the earlier grade as it was,
// with its chosen day and lesson list.
void GradeDaysTest::grade_page_failures() {
    QFETCH(std::string, page);
    QFETCH(bool, shown);
    QFETCH(QString, message);
    WindowFixture fixture;
    MyWindow& window = fixture.window;
    fixture.portal.serve_day_listing(
        "day-1",
        day_listing_json("一年级", "2020-03-02", {{{"语文（部编版）", "春", "甲", "c1"}}}));
    fixture.portal.serve_grade_page(kGradePaths[0], grade_page({"2020-03-02"}));
    window.radio_1->click();
    wait_for_pages(window);
    // A day is chosen as well as a grade, so that the failure below has a selected row, a lesson
    // list and enabled boxes to preserve.
    window.combox_date->setCurrentIndex(1);
    fixture.choose_day(1);
    const QStringList lessons_shown = {"1:语文（部编版）-春"};
    QCOMPARE(window.downEdit->toPlainText().split('\n', Qt::SkipEmptyParts), lessons_shown);
    const QStringList enabled_before = fixture.enabled_boxes();
    // With no dialog so far, the single message expected later can come only from the second
    // click.
    QCOMPARE(fixture.dialogs.seen().size(), 0);

    if (page == "unreachable") {
        // Port 1 on the local machine stands for a portal nobody answers at. The address is
        // changed after the first grade has loaded, so only the second click fails.
        window.settings.portal_base = QStringLiteral("http://127.0.0.1:1");
    } else {
        fixture.portal.serve_grade_page(kGradePaths[1], page);
    }
    window.radio_2->click();
    wait_for_pages(window);

    QCOMPARE(fixture.dialogs.texts(), QStringList{message});
    QCOMPARE(fixture.dialogs.seen()[0].title, QStringLiteral("提示"));
    QCOMPARE(fixture.dialogs.seen()[0].icon, QMessageBox::Information);
    if (shown) {
        QVERIFY(window.radio_2->isChecked());
        QCOMPARE(window.grade_id, 1);
        QVERIFY(window.list_date.isEmpty());
        QCOMPARE(::rows(window.combox_date), QStringList{"请选择"});
        QCOMPARE(window.combox_index, 0);
        QVERIFY(window.downEdit->toPlainText().isEmpty());
        QVERIFY(!window.cb_ls->isEnabled());
        QVERIFY(window.cb_sx->isEnabled());
    } else {
        // Clicking radio_2 checks it at once, before any page arrives, so this holds only if the
        // window moves the check back when the page fails.
        QVERIFY(window.radio_1->isChecked());
        QCOMPARE(window.btn_group->checkedId(), 0);
        QCOMPARE(window.grade_id, 0);
        QCOMPARE(window.list_date.size(), 1);
        QCOMPARE(::rows(window.combox_date), (QStringList{"请选择", "2020-03-02 星期一"}));
        QCOMPARE(window.combox_date->currentIndex(), 1);
        QCOMPARE(window.combox_index, 1);
        QCOMPARE(window.dict_id.entries().size(), 1);
        QCOMPARE(window.downEdit->toPlainText().split('\n', Qt::SkipEmptyParts), lessons_shown);
        QCOMPARE(fixture.enabled_boxes(), enabled_before);
    }
}

// The first grade click fails: no grade is shown, so the start button asks for one.
void GradeDaysTest::a_failed_first_grade_click_chooses_no_grade() {
    WindowFixture fixture;
    fixture.window.settings.portal_base = QStringLiteral("http://127.0.0.1:1");
    fixture.window.radio_8->click();
    wait_for_pages(fixture.window);
    // QButtonGroup reports -1 when no button is checked. With no earlier grade to return to, the
    // failed click must leave none checked, and grade_id has to agree.
    QCOMPARE(fixture.window.btn_group->checkedId(), -1);
    QCOMPARE(fixture.window.grade_id, -1);
    // The start button is pressed to show that the window itself sees no grade: it asks for one
    // instead of starting a run.
    fixture.window.btn_down->click();
    QCOMPARE(fixture.dialogs.texts(), (QStringList{"链接错误", "下载前，请选择要下载的年级"}));
}

// 八年级 is shown; the portal stops answering and 七年级 is clicked; then every day is
// downloaded. The run is 八年级's, named so, and nothing is fetched under 七年级's name.
void GradeDaysTest::a_failed_grade_click_then_a_run_of_all_days() {
    WindowFixture fixture;
    MyWindow& window = fixture.window;
    fixture.portal.serve_day_listing(
        "day-1",
        day_listing_json("八年级", "2020-03-02", {{{"语文（部编版）", "春", "甲", "b1"}}}));
    serve_lesson(fixture.portal, "b1", 1);
    // Index 7 is 八年级, the grade behind radio_8.
    fixture.choose_grade(7, {{"day-1", "2020-03-02"}});
    const QString portal = window.settings.portal_base;
    window.settings.portal_base = QStringLiteral("http://127.0.0.1:1");
    window.radio_7->click();
    wait_for_pages(window);
    QCOMPARE(fixture.dialogs.texts(), QStringList{"链接错误"});
    QVERIFY(window.radio_8->isChecked());

    // The portal is reachable again for the run; otherwise its downloads would fail too, and an
    // empty 七年级 folder would prove nothing. The dialogs are cleared so that only the run's
    // question is compared.
    window.settings.portal_base = portal;
    fixture.dialogs.clear();
    fixture.dialogs.answer(QMessageBox::Yes);
    fixture.press_start();

    // The question names the grade by number, grade_id 7 plus one, so a grade_id left at 七年级 would
    // show here as 7.
    QCOMPARE(
        fixture.dialogs.texts(),
        QStringList{
            "日期和课程均未选择，将下载【8年级】所有日期和所有课程。\n===>点击【No】返回修改。"});
    QCOMPARE(fixture.played(), QStringList{"b1"});
    QVERIFY(QFile::exists(fixture.path("八年级/2020-03-02-八年级-语文（部编版）-春-甲b1.mp4")));
    QVERIFY(!QDir(fixture.path("七年级")).exists());
}

// Clicking a checked radio button emits clicked but not toggled, so the fetch must hang on the
// click for this to work. The second page has other dates, which shows that the list is replaced,
// neither kept nor appended to.
void GradeDaysTest::clicking_the_checked_grade_fetches_again() {
    portal_sim::PortalSim portal;
    portal.serve_grade_page(kGradePaths[2], grade_page({"2020-03-02"}));
    MyWindow window;
    window.settings.portal_base = QString::fromStdString(portal.base_url());
    DialogAnswerer dialogs;
    window.radio_3->click();
    wait_for_pages(window);
    portal.serve_grade_page(kGradePaths[2], grade_page({"2020-03-09", "2020-03-10"}));

    window.radio_3->click();
    wait_for_pages(window);

    QCOMPARE(portal.requests().size(), size_t(2));
    QCOMPARE(rows(window.combox_date),
             (QStringList{"请选择", "2020-03-09 星期一", "2020-03-10 星期二"}));
}

void GradeDaysTest::a_grade_answered_after_a_newer_click_is_dropped() {
    portal_sim::PortalSim portal;
    portal.serve_grade_page(kGradePaths[6], grade_page({"2020-03-02", "2020-03-03"}));
    portal.serve_grade_page(kGradePaths[7], grade_page({"2020-04-01"}));
    // 七年级's page comes only after 八年级 has been clicked and answered.
    portal_sim::Fault slow;
    // The stall outlasts the second click by far: 七年级 is asked for at once and answered after
    // about 1500 ms, while 八年级 is clicked at 100 ms and answered without delay.
    slow.kind = portal_sim::Fault::Kind::Stall;
    slow.delay_ms = 1500;
    portal.set_fault(portal_sim::PortalSim::grade_page_target(kGradePaths[6]), slow);
    MyWindow window;
    window.settings.portal_base = QString::fromStdString(portal.base_url());
    DialogAnswerer dialogs;
    // The timer is armed before the first click, so the second click comes from the event loop
    // while the slow page is still pending.
    QTimer::singleShot(100, window.radio_8, &QRadioButton::click);

    window.radio_7->click();
    wait_for_pages(window);

    QVERIFY(window.radio_8->isChecked());
    QCOMPARE(window.grade_id, 7);
    QCOMPARE(rows(window.combox_date), (QStringList{"请选择", "2020-04-01 星期三"}));
    QCOMPARE(window.list_date.size(), 1);
    QVERIFY(window.cb_wl->isEnabled());
    QVERIFY(!window.cb_hx->isEnabled());
    // The outdated answer is dropped silently: it changes no widget and raises no message either.
    QVERIFY(dialogs.seen().isEmpty());
}

// The test class is declared in this .cpp, so the moc output for its Q_OBJECT has to be included
// here, after the class.
QTEST_MAIN(GradeDaysTest)
#include "tst_grade_days.moc"
