#include <QCalendarWidget>
#include <QTableView>
#include <QtTest>

#include "app/mywindow.h"
#include "support/portal_fixture.h"
#include "support/window_fixture.h"
#include "views/day_calendar.h"

namespace {

// 七年级 chosen, its page offering three days over two months; the last day lists one lesson.
struct CalendarFixture : WindowFixture {
    CalendarFixture() {
        portal.serve_day_listing("d3",
                                 day_listing_json("七年级", "2020-04-01",
                                                  {{{"语文（部编版）", "春", "教师甲", "301"}}}));
        choose_grade(6, {{"d1", "2020-03-02"}, {"d2", "2020-3-4"}, {"d3", "2020-04-01"}});
    }

    DayCalendar* open_calendar() {
        window.btn_date->click();
        return window.findChild<DayCalendar*>(QStringLiteral("day_calendar"));
    }
};

// The dates the calendar shows in bold.
QList<QDate> marked_days(const QCalendarWidget* calendar) {
    QList<QDate> days;
    const QMap<QDate, QTextCharFormat> formats = calendar->dateTextFormat();
    for (auto format = formats.cbegin(); format != formats.cend(); ++format) {
        if (format.value().fontWeight() == QFont::Bold) days.append(format.key());
    }
    return days;
}

}  // namespace

class DayCalendarTest : public QObject {
    Q_OBJECT

private slots:
    void the_calendar_marks_the_grade_days();
    void choosing_a_day_chooses_its_row_data();
    void choosing_a_day_chooses_its_row();
    void a_date_without_lessons_cannot_be_chosen();
    void it_opens_at_the_chosen_day();
    void without_days_the_button_says_why_data();
    void without_days_the_button_says_why();
};

void DayCalendarTest::the_calendar_marks_the_grade_days() {
    CalendarFixture fixture;
    DayCalendar* calendar = fixture.open_calendar();
    QVERIFY(calendar);
    QVERIFY(QTest::qWaitForWindowExposed(calendar));
    QVERIFY(calendar->isModal());
    const QList<QDate> days{{2020, 3, 2}, {2020, 3, 4}, {2020, 4, 1}};
    QCOMPARE(marked_days(calendar->calendar()), days);
    QCOMPARE(calendar->calendar()->minimumDate(), days.first());
    QCOMPARE(calendar->calendar()->maximumDate(), days.last());
    // Nothing chosen yet: it opens at the first day, which can be chosen.
    QCOMPARE(calendar->calendar()->selectedDate(), days.first());
    QVERIFY(calendar->choose_button()->isEnabled());
}

void DayCalendarTest::choosing_a_day_chooses_its_row_data() {
    QTest::addColumn<bool>("by_enter");
    QTest::newRow("选择") << false;
    QTest::newRow("Enter on the date") << true;
}

void DayCalendarTest::choosing_a_day_chooses_its_row() {
    QFETCH(bool, by_enter);
    CalendarFixture fixture;
    QPointer<DayCalendar> calendar = fixture.open_calendar();
    QVERIFY(calendar);
    calendar->calendar()->setSelectedDate({2020, 4, 1});
    if (by_enter) {
        auto* dates = calendar->calendar()->findChild<QTableView*>();
        QTest::keyClick(dates, Qt::Key_Return);
    } else {
        calendar->choose_button()->click();
    }
    wait_for_pages(fixture.window);

    QTRY_VERIFY(!calendar);
    QCOMPARE(fixture.window.combox_date->currentIndex(), 3);
    QCOMPARE(fixture.window.combox_date->currentText(), QStringLiteral("2020-04-01 星期三"));
    // What the date list's choice does: the day's listing asked for, its lessons shown.
    QCOMPARE(fixture.portal.requests().size(), size_t(1));
    QCOMPARE(fixture.portal.requests()[0].target, std::string("/api/special/elyb/jydata?p=d3"));
    QCOMPARE(fixture.window.combox_index, 3);
    QCOMPARE(fixture.window.downEdit->toPlainText(), QStringLiteral("1:语文（部编版）-春\n"));
    QVERIFY(fixture.dialogs.seen().isEmpty());
}

void DayCalendarTest::a_date_without_lessons_cannot_be_chosen() {
    CalendarFixture fixture;
    DayCalendar* calendar = fixture.open_calendar();
    QVERIFY(calendar);
    calendar->calendar()->setSelectedDate({2020, 3, 3});
    QVERIFY(!calendar->choose_button()->isEnabled());
    auto* hint = calendar->findChild<QLabel*>(QStringLiteral("lb_calendar_hint"));
    QCOMPARE(hint->text(), QStringLiteral("这一天没有课"));
    QTest::keyClick(calendar->calendar()->findChild<QTableView*>(), Qt::Key_Return);
    QVERIFY(calendar->isVisible());

    calendar->calendar()->setSelectedDate({2020, 3, 4});
    QVERIFY(calendar->choose_button()->isEnabled());
    QCOMPARE(hint->text(), QStringLiteral("2020-3-4 星期三"));
    QCOMPARE(fixture.window.combox_date->currentIndex(), 0);
    QVERIFY(fixture.portal.requests().empty());
}

void DayCalendarTest::it_opens_at_the_chosen_day() {
    CalendarFixture fixture;
    fixture.choose_day(2);
    DayCalendar* calendar = fixture.open_calendar();
    QVERIFY(calendar);
    QCOMPARE(calendar->calendar()->selectedDate(), QDate(2020, 3, 4));
}

void DayCalendarTest::without_days_the_button_says_why_data() {
    QTest::addColumn<bool>("grade_chosen");
    QTest::addColumn<QString>("why");
    QTest::newRow("no grade") << false << "请先选择年级";
    QTest::newRow("a grade without days") << true << "该年级没有上课日";
}

void DayCalendarTest::without_days_the_button_says_why() {
    QFETCH(bool, grade_chosen);
    QFETCH(QString, why);
    WindowFixture fixture;
    if (grade_chosen) fixture.choose_grade(6, {});
    fixture.window.btn_date->click();
    QCOMPARE(fixture.dialogs.texts(), QStringList{why});
    QVERIFY(!fixture.window.findChild<DayCalendar*>());
}

QTEST_MAIN(DayCalendarTest)
#include "tst_day_calendar.moc"
