#pragma once

#include <QString>

// The two keys a lesson maps to: the course key a box selects, and the subject key.
struct CourseKeys {
    QString course_key;
    QString subject_key;

    bool operator==(const CourseKeys& other) const {
        return course_key == other.course_key && subject_key == other.subject_key;
    }
};

// Keeps a lesson whose title starts with a known subject name.
bool sub_subject(const QString& title);

// The aspect without the characters that cannot stand in a file name or a record line.
QString clean_aspect(const QString& aspect);

// What the download list shows of a lesson, each in its own column: the study date, the course
// (the subject and its edition, as the title gives them), the topic (the cleaned aspect) and the
// teacher.
struct LessonFields {
    QString date;
    QString course;
    QString topic;
    QString teacher;

    bool is_empty() const {
        return date.isEmpty() && course.isEmpty() && topic.isEmpty() && teacher.isEmpty();
    }
};

LessonFields lesson_fields(const QString& date, const QString& title, const QString& aspect,
                           const QString& author);

// The fields read back from a lesson's name, for lessons known by their name only (a run's plan
// kept before the fields were): the date before the grade, the course up to the first '-' after
// it, the teacher after the last '-' before the content id, the topic between.
LessonFields fields_from_name(const QString& name, const QString& grade_text,
                              const QString& content_id);

// The name a lesson is shown, saved and recorded under. The author and the content id are
// joined without a separator.
QString subject_name(const QString& date, const QString& grade_text, const QString& title,
                     const QString& aspect, const QString& author, const QString& content_id);

// Course key and subject key of a lesson; callers pass the title followed by the cleaned aspect.
CourseKeys subject_name_format(const QString& subject_title);
