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

// The name a lesson is shown, saved and recorded under. The author and the content id are
// joined without a separator.
QString subject_name(const QString& date, const QString& grade_text, const QString& title,
                     const QString& aspect, const QString& author, const QString& content_id);

// Course key and subject key of a lesson; callers pass the title followed by the cleaned aspect.
CourseKeys subject_name_format(const QString& subject_title);
