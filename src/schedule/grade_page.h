#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

#include "schedule/day_option.h"

// Every `option` element of an HTML document, in document order.
QList<DayOption> parse_day_options(const QByteArray& html);

// The day of the calendar a "year-month-day" date text names (one- or two-digit month and day),
// or nothing for a text of another form or a date that names no day of the calendar.
std::optional<QDate> day_date(const QString& date);

// Weekday name of a "year-month-day" date text, or nothing for a text of another form or a
// date that names no day of the calendar.
std::optional<QString> get_week_day(const QString& date);
