#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "failure/failure.h"
#include "schedule/day_option.h"
#include "schedule/lesson_rules.h"

// One lesson a run hands to the engine.
struct BatchLesson {
    QString content_id;
    QString lesson_name;
    QString grade_text;
    // What the download list shows of it; the name alone decides its files and records.
    LessonFields fields{};

    // The same lesson: the same content id and name.
    bool is(const BatchLesson& other) const {
        return content_id == other.content_id && lesson_name == other.lesson_name;
    }
};

// Which lessons of a day listing a run keeps: all of them, or those whose course is among the
// chosen ones (the window's course boxes, as text).
struct CourseChoice {
    bool all = true;
    QString courses;

    bool keeps(const QString& title, const QString& aspect) const;
};

// What a run that has not ended still has to do, kept in its download folder so that it can be
// continued, even by another start of the program: its lessons in order (the unfinished one
// first), the days it has not read yet and which of their lessons it keeps, and the answers the
// user gave to the question about lessons recorded already.
struct RunPlan {
    QList<BatchLesson> lessons;
    QList<DayOption> days;
    CourseChoice choice;
    // By content id: true to download the recorded lesson again, false to skip it.
    QHash<QString, bool> answers;
    // The answer given for all recorded lessons: 0 none, 1 skip all, 2 download all again.
    int answer_for_all = 0;

    bool is_empty() const { return lessons.isEmpty() && days.isEmpty(); }

    // Written whole or not at all (replace_whole); false when it could not be, with the system's
    // reason in why (if given).
    bool save(const QString& path, Failure* why = nullptr) const;
    // Nothing when there is none or it cannot be read.
    static std::optional<RunPlan> load(const QString& path);
};
