#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "schedule/day_option.h"

// Every `option` element of an HTML document, in document order.
QList<DayOption> parse_day_options(const QByteArray& html);

// Weekday name of a "year-month-day" date text, or nothing for a text of another form or a
// date that names no day of the calendar.
std::optional<QString> get_week_day(const QString& date);
