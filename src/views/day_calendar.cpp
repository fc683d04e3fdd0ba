#include "views/day_calendar.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "schedule/grade_page.h"

DayCalendar::DayCalendar(const QList<DayOption>& days, int current_row, QWidget* parent)
    : QDialog(parent),
      calendar_(new QCalendarWidget(this)),
      hint_(new QLabel(this)),
      choose_(new QPushButton(QStringLiteral("选择"), this)) {
    setObjectName(QStringLiteral("day_calendar"));
    setWindowTitle(QStringLiteral("上课日历"));
    calendar_->setObjectName(QStringLiteral("calendar"));
    // Months and weekdays in Chinese, as the date list's rows are, whatever the system's locale.
    calendar_->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    hint_->setObjectName(QStringLiteral("lb_calendar_hint"));
    choose_->setObjectName(QStringLiteral("btn_choose_day"));

    QDate opening;
    for (int n = 0; n < days.size(); ++n) {
        const std::optional<QDate> date = day_date(days[n].text);
        if (!date || rows_.contains(*date)) continue;
        rows_.insert(*date, n + 1);
        texts_.insert(*date, days[n].text + QLatin1Char(' ') + get_week_day(days[n].text).value());
        if (n + 1 == current_row) opening = *date;
    }

    calendar_->setFirstDayOfWeek(Qt::Monday);
    QTextCharFormat teaching;
    teaching.setFontWeight(QFont::Bold);
    teaching.setForeground(palette().color(QPalette::Text));
    teaching.setBackground(palette().color(QPalette::AlternateBase));
    for (auto day = rows_.cbegin(); day != rows_.cend(); ++day) {
        calendar_->setDateTextFormat(day.key(), teaching);
    }
    connect(calendar_, &QCalendarWidget::currentPageChanged, this, &DayCalendar::grey_other_dates);
    if (!rows_.isEmpty()) {
        calendar_->setDateRange(rows_.firstKey(), rows_.lastKey());
        calendar_->setSelectedDate(opening.isValid() ? opening : rows_.firstKey());
    }

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(choose_, QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this,
            [this] { choose(calendar_->selectedDate()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(calendar_, &QCalendarWidget::selectionChanged, this, &DayCalendar::show_selected);
    connect(calendar_, &QCalendarWidget::activated, this, &DayCalendar::choose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("粗体的日期有课，双击或点击【选择】选中这一天。"), this));
    layout->addWidget(calendar_);
    layout->addWidget(hint_);
    layout->addWidget(buttons);
    grey_other_dates(calendar_->yearShown(), calendar_->monthShown());
    show_selected();
}

void DayCalendar::grey_other_dates(int year, int month) {
    // The page shown alone, however many months the days span: its six rows of weeks lie within
    // the seven weeks from a week before the month's first day.
    QTextCharFormat other;
    other.setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    const QDate first = QDate(year, month, 1).addDays(-7);
    for (QDate date = first; date < first.addDays(7 * 7); date = date.addDays(1)) {
        if (!rows_.contains(date)) calendar_->setDateTextFormat(date, other);
    }
}

void DayCalendar::show_selected() {
    const QDate date = calendar_->selectedDate();
    const bool teaching = rows_.contains(date);
    choose_->setEnabled(teaching);
    hint_->setText(teaching ? texts_.value(date) : QStringLiteral("这一天没有课"));
}

void DayCalendar::choose(const QDate& date) {
    if (!rows_.contains(date)) return;
    emit row_chosen(rows_.value(date));
    accept();
}
