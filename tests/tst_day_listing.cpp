/*
 * Drives the day box of a real window against a simulated portal and checks how a day's listing
 * turns into the numbered lesson text, the enabled subject boxes and the keyed table of lessons.
 * The window tests build their own ChosenGrade, serve listings by day id, choose a row and then
 * read widgets, table, dialogs or request log. A listing has to be served before its day is
 * chosen, because choosing is what fetches it. The first test uses DayTable alone, and the last
 * one runs once per row of broken answers.
 */
#include <QtTest>

#include "app/mywindow.h"
#include "portal_sim/portal_sim.h"
#include "schedule/day_listing.h"
#include "support/portal_fixture.h"
#include "support/window_fixture.h"

// QFETCH and addColumn pass std::string through QVariant, which needs this declaration, at global
// scope and ahead of its first use.
Q_DECLARE_METATYPE(std::string)

namespace {

// A window on its own portal with 七年级 chosen; the grade offers the days "d1" and "d2".
struct ChosenGrade : WindowFixture {
    // Row 0 of the day box is the prompt, so choose_day(1) means d1 and choose_day(2) means d2.
    ChosenGrade() { choose_grade(6, {{"d1", "2020-03-02"}, {"d2", "2020-03-03"}}); }

    // Keeps table order and any trailing space, since a repeated key differs from the first by
    // just that space.
    QStringList table_keys() const {
        QStringList keys;
        for (const DayEntry& entry : window.dict_id.entries()) keys.append(entry.key);
        return keys;
    }
};

}  // namespace

// A method named like a test plus _data supplies that test's rows, so the two have to be renamed
// together.
class DayListingTest : public QObject {
    Q_OBJECT

private slots:
    void day_table_keeps_the_first_and_the_last_of_a_key();
    void choosing_the_prompt_row_sends_nothing();
    void a_day_lists_its_lessons_and_narrows_the_boxes();
    void repeated_course_keys_in_the_window();
    void dropped_and_unknown_subjects();
    void a_day_without_lessons_disables_every_box();
    void a_day_unchecks_what_it_cannot_select();
    void failures_leave_the_list_and_empty_the_table_data();
    void failures_leave_the_list_and_empty_the_table();
};

// A takes the key 数学人教. B meets that key and goes in under the key with a space added; C finds
// both taken and overwrites B. Three entries remain from four lessons: A, Y, C, with C in the
// place B first took.
void DayListingTest::day_table_keeps_the_first_and_the_last_of_a_key() {
    DayTable table;
    table.add_lesson("数学人教", "A", "lesson A");
    table.add_lesson("语文", "Y", "lesson Y");
    table.add_lesson("数学人教", "B", "lesson B");
    table.add_lesson("数学人教", "C", "lesson C");
    QCOMPARE(table.entries().size(), 3);
    QCOMPARE(table.entries()[0].content_id, QStringLiteral("A"));
    QCOMPARE(table.entries()[1].key, QStringLiteral("语文"));
    QCOMPARE(table.entries()[2].key, QStringLiteral("数学人教 "));
    QCOMPARE(table.entries()[2].content_id, QStringLiteral("C"));
    QCOMPARE(table.entries()[2].lesson_name, QStringLiteral("lesson C"));
    // The grade text is optional: absent until set, and absent again after clear(), which resets
    // it along with the entries.
    QVERIFY(!table.grade_text());
    table.set_grade_text("七年级");
    table.clear();
    QVERIFY(table.entries().isEmpty());
    QVERIFY(!table.grade_text());
}

void DayListingTest::choosing_the_prompt_row_sends_nothing() {
    ChosenGrade fixture;
    // Preset to a row other than 0, so the 0 expected below shows that choosing the prompt did
    // update the index.
    fixture.window.combox_index = 2;
    fixture.portal.clear_log();
    fixture.choose_day(0);
    QCOMPARE(fixture.window.combox_index, 0);
    QVERIFY(fixture.portal.requests().empty());
}

// Row 2 has to ask for d2, and the odd characters in the aspects have to vanish: "春?" becomes 春
// and the tab inside 分数的意义 goes. Numbering runs on across the two groups, giving 1 and 2.
void DayListingTest::a_day_lists_its_lessons_and_narrows_the_boxes() {
    ChosenGrade fixture;
    fixture.portal.serve_day_listing(
        "d2", day_listing_json("七年级", "2020-03-03",
                               {{{"语文（部编版）", "春?", "教师甲", "101"}},
                                {{"数学（北师大版）", "分数\t的意义", "教师乙", "102"}}}));
    fixture.choose_day(2);

    const auto requests = fixture.portal.requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].target, std::string("/api/special/elyb/jydata?p=d2"));
    QVERIFY(!requests[0].header("User-Agent").empty());
    QCOMPARE(fixture.window.combox_index, 2);
    QCOMPARE(fixture.window.downEdit->toPlainText(),
             QStringLiteral("1:语文（部编版）-春\n2:数学（北师大版）-分数的意义\n"));
    // The 北师大版 lesson enables the box of its edition as well as cb_sx, and its key keeps the
    // edition, whereas 语文（部编版） is keyed by the subject alone.
    QCOMPARE(fixture.enabled_boxes(), (QStringList{"cb_yw", "cb_sx", "cb_sx_bsd"}));
    QCOMPARE(fixture.table_keys(), (QStringList{"语文", "数学北师大"}));
    // The name joins date, grade, title, aspect and author with hyphens, but the content id
    // follows the author directly: 教师乙102.
    QCOMPARE(fixture.window.dict_id.entries()[1].lesson_name,
             QStringLiteral("2020-03-03-七年级-数学（北师大版）-分数的意义-教师乙102"));
    QCOMPARE(fixture.window.dict_id.grade_text().value_or("none"), QStringLiteral("七年级"));
    QVERIFY(fixture.dialogs.seen().isEmpty());
}

// The repeats span two groups, so keys are compared over the whole day. The table drops B, yet the
// text still shows three lines.
void DayListingTest::repeated_course_keys_in_the_window() {
    ChosenGrade fixture;
    fixture.portal.serve_day_listing(
        "d1", day_listing_json(
                  "七年级", "2020-03-02",
                  {{{"数学（人教版）", "一", "甲", "A"}, {"数学（人教版）", "二", "甲", "B"}},
                   {{"数学（人教版）", "三", "甲", "C"}}}));
    fixture.choose_day(1);
    QCOMPARE(fixture.table_keys(), (QStringList{"数学人教", "数学人教 "}));
    QCOMPARE(fixture.window.dict_id.entries()[0].content_id, QStringLiteral("A"));
    QCOMPARE(fixture.window.dict_id.entries()[1].content_id, QStringLiteral("C"));
    QCOMPARE(fixture.window.downEdit->toPlainText().count('\n'), 3);
}

void DayListingTest::dropped_and_unknown_subjects() {
    ChosenGrade fixture;
    // A dropped lesson is read no further than its title.
    const std::string listing =
        "{\"name\":\"空中课堂-七年级\",\"date\":\"2020-03-02\",\"data\":[{\"data\":["
        "{\"title\":\"音乐\"},"
        "{\"title\":\"科学（人教版）\",\"aspect\":\"观察\",\"author\":\"丙\",\"contentId\":\"301\"}"
        "]}]}";
    // 音乐 lacks the fields whose absence fails a kept lesson, so it must be dropped before they are
    // read. It uses up no number either: 科学 is listed as 1.
    fixture.portal.serve_day_listing("d1", listing);
    fixture.choose_day(1);
    QCOMPARE(fixture.window.downEdit->toPlainText(), QStringLiteral("1:科学（人教版）-观察\n"));
    QCOMPARE(fixture.table_keys(), QStringList{"科学人教"});
    QCOMPARE(fixture.enabled_boxes(), QStringList{"cb_kx"});
}

// An empty data array is a valid answer, not a failure: the lesson text is cleared and the grade
// text is set.
void DayListingTest::a_day_without_lessons_disables_every_box() {
    ChosenGrade fixture;
    fixture.window.cb_yw->setCheckState(Qt::Checked);
    fixture.portal.serve_day_listing("d1", day_listing_json("七年级", "2020-03-02", {}));
    fixture.choose_day(1);
    QVERIFY(fixture.enabled_boxes().isEmpty());
    QVERIFY(fixture.checked_boxes().isEmpty());
    QVERIFY(fixture.window.downEdit->toPlainText().isEmpty());
    QVERIFY(fixture.window.dict_id.entries().isEmpty());
    QCOMPARE(fixture.window.dict_id.grade_text().value_or("none"), QStringLiteral("七年级"));
}

void DayListingTest::a_day_unchecks_what_it_cannot_select() {
    ChosenGrade fixture;
    // 七年级 disables 化学; a day that teaches it enables it again.
    fixture.portal.serve_day_listing(
        "d1", day_listing_json("七年级", "2020-03-02",
                               {{{"化学", "一", "甲", "1"}, {"语文（部编版）", "二", "乙", "2"}}}));
    fixture.portal.serve_day_listing(
        "d2", day_listing_json("七年级", "2020-03-03", {{{"语文（部编版）", "三", "乙", "3"}}}));
    fixture.choose_day(1);
    QVERIFY(fixture.window.cb_hx->isEnabled());
    fixture.window.cb_hx->setCheckState(Qt::Checked);
    fixture.window.cb_yw->setCheckState(Qt::Checked);
    QCOMPARE(fixture.window.textEdit->toPlainText(), QStringLiteral("已选【2】门课"));

    // 化学 is not taught on d2, so its box is disabled and unchecked and the count falls from 2 to
    // 1. 语文 is taught on both days and stays checked.
    fixture.choose_day(2);
    QVERIFY(!fixture.window.cb_hx->isEnabled());
    QCOMPARE(fixture.window.cb_hx->checkState(), Qt::Unchecked);
    QCOMPARE(fixture.checked_boxes(), QStringList{"cb_yw"});
    QCOMPARE(fixture.window.textEdit->toPlainText(), QStringLiteral("已选【1】门课"));
}

void DayListingTest::failures_leave_the_list_and_empty_the_table_data() {
    QTest::addColumn<std::string>("listing");  // served for d2; "refused": no server
    // Ends in a comma so that rows can append the data member; the "no data" row cuts that comma
    // off again.
    const std::string head = "{\"name\":\"空中课堂-七年级\",\"date\":\"2020-03-03\",";
    const std::string lesson =
        "{\"title\":\"语文\",\"aspect\":\"a\",\"author\":\"b\",\"contentId\":\"9\"}";
    QTest::newRow("refused") << std::string("refused");
    QTest::newRow("not json") << std::string("<html>busy</html>");
    QTest::newRow("no data") << head.substr(0, head.size() - 1) + "}";
    QTest::newRow("data not an array") << head + "\"data\":{}}";
    // An empty data array is accepted by itself, so the missing name is what makes this row fail.
    QTest::newRow("no name") << std::string("{\"date\":\"2020-03-03\",\"data\":[]}");
    QTest::newRow("name not a string")
        << std::string("{\"name\":7,\"date\":\"2020-03-03\",\"data\":[]}");
    QTest::newRow("no date") << std::string("{\"name\":\"空中课堂-七年级\",\"data\":[]}");
    QTest::newRow("group without data") << head + "\"data\":[{}]}";
    QTest::newRow("group not an object") << head + "\"data\":[3]}";
    QTest::newRow("lesson without contentId")
        << head + "\"data\":[{\"data\":[{\"title\":\"语文\",\"aspect\":\"a\",\"author\":\"b\"}]}]}";
    QTest::newRow("contentId a number")
        << head +
               "\"data\":[{\"data\":[{\"title\":\"语文\",\"aspect\":\"a\",\"author\":\"b\","
               "\"contentId\":9}]}]}";
    // A well-formed lesson follows the bad one, to show that one bad title rejects the whole
    // listing.
    QTest::newRow("title not a string")
        << head + "\"data\":[{\"data\":[{\"title\":null}," + lesson + "]}]}";
    QTest::newRow("option without a value") << std::string("no value");
}

// d1 is loaded first so that there is something to lose. After d2 fails, the text and boxes still
// show d1 and the index is already 2, but the table and grade text are empty.
void DayListingTest::failures_leave_the_list_and_empty_the_table() {
    QFETCH(std::string, listing);
    ChosenGrade fixture;
    fixture.portal.serve_day_listing(
        "d1", day_listing_json("七年级", "2020-03-02", {{{"语文（部编版）", "一", "甲", "1"}}}));
    fixture.choose_day(1);
    const QString lessons = fixture.window.downEdit->toPlainText();
    const QStringList enabled = fixture.enabled_boxes();
    fixture.window.cb_yw->setCheckState(Qt::Checked);

    if (listing == "refused") {
        fixture.window.settings.portal_base = QStringLiteral("http://127.0.0.1:1");
    } else if (listing == "no value") {
        // list_date has no entry for the prompt row, so index 1 here is row 2 of the box, d2.
        fixture.window.list_date[1].has_value = false;
    } else {
        fixture.portal.serve_day_listing("d2", listing);
    }
    fixture.choose_day(2);

    QCOMPARE(fixture.dialogs.texts(), QStringList{"获取失败~请重试"});
    QCOMPARE(fixture.dialogs.seen()[0].title, QStringLiteral("提示"));
    QCOMPARE(fixture.window.combox_index, 2);
    QCOMPARE(fixture.window.downEdit->toPlainText(), lessons);
    QCOMPARE(fixture.enabled_boxes(), enabled);
    QCOMPARE(fixture.checked_boxes(), QStringList{"cb_yw"});
    QVERIFY(fixture.window.dict_id.entries().isEmpty());
    QVERIFY(!fixture.window.dict_id.grade_text());
}

QTEST_MAIN(DayListingTest)
#include "tst_day_listing.moc"
