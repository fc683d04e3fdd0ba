#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "schedule/lesson_rules.h"

struct DayEntry {
    QString key;
    QString content_id;
    QString lesson_name;
    LessonFields fields;
};

// The chosen day's lessons by course key, in insertion order, and the day's grade text.
// A repeated course key goes under the key plus one blank, which later lessons of that key
// replace in place, so the first and the last lesson of each key survive.
class DayTable {
public:
    void clear();
    void add_lesson(const QString& course_key, const QString& content_id,
                    const QString& lesson_name, const LessonFields& fields = {});
    void set_grade_text(const QString& grade_text);

    const QList<DayEntry>& entries() const { return entries_; }
    const std::optional<QString>& grade_text() const { return grade_text_; }

private:
    int index_of(const QString& key) const;

    QList<DayEntry> entries_;
    std::optional<QString> grade_text_;
};
