#pragma once

#include <QDate>
#include <QDialog>
#include <QList>
#include <QMap>

#include "schedule/day_option.h"

class QCalendarWidget;
class QLabel;
class QPushButton;

// 浏览 beside 日期选择: a month calendar of the grade's teaching days, the days of the date list,
// marked in bold. Choosing one of them chooses its row of the date list; the other dates cannot
// be chosen. A day whose text is no date is not on the calendar, only in the date list.
class DayCalendar : public QDialog {
    Q_OBJECT

public:
    // days: the date list's days, days[n] being row n + 1; current_row: the row chosen now (0
    // for none), whose date the calendar opens at.
    DayCalendar(const QList<DayOption>& days, int current_row, QWidget* parent);

    QCalendarWidget* calendar() const { return calendar_; }
    QPushButton* choose_button() const { return choose_; }

signals:
    // A teaching day was chosen: its row of the date list.
    void row_chosen(int row);

private:
    void show_selected();
    // Dates without lessons of the month page shown read grey.
    void grey_other_dates(int year, int month);
    void choose(const QDate& date);

    QMap<QDate, int> rows_;  // each teaching day's row, the first where a date repeats
    QMap<QDate, QString> texts_;
    QCalendarWidget* calendar_;
    QLabel* hint_;
    QPushButton* choose_;
};
