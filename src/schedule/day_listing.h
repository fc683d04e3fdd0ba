#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "schedule/lesson_rules.h"

struct Lesson {
    QString title;
    QString aspect;
    QString author;
    QString content_id;
};

// A day listing as the portal sends it, reduced to what the program reads: the grade text (the
// listing's name without its first five characters), the study date, and the lessons that pass
// the title filter, in listing order.
struct DayListing {
    QString grade_text;
    QString date;
    QList<Lesson> lessons;
};

// The name a lesson of the listing is shown, saved and recorded under.
QString lesson_name(const DayListing& listing, const Lesson& lesson);

// Its date, course, topic and teacher, as its name holds them.
LessonFields lesson_fields(const DayListing& listing, const Lesson& lesson);

// Nothing when the body is not JSON, lacks a field the program reads, or holds a value of the
// wrong type there. Of a lesson that the title filter drops, only its title is read.
std::optional<DayListing> parse_day_listing(const QByteArray& body);
