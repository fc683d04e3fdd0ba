#include "schedule/day_table.h"

void DayTable::clear() {
    entries_.clear();
    grade_text_.reset();
}

void DayTable::add_lesson(const QString& course_key, const QString& content_id,
                          const QString& lesson_name, const LessonFields& fields) {
    if (index_of(course_key) < 0) {
        entries_.append({course_key, content_id, lesson_name, fields});
        return;
    }
    const QString repeat_key = course_key + QLatin1Char(' ');
    const int repeat_index = index_of(repeat_key);
    if (repeat_index < 0) {
        entries_.append({repeat_key, content_id, lesson_name, fields});
    } else {
        entries_[repeat_index].content_id = content_id;
        entries_[repeat_index].lesson_name = lesson_name;
        entries_[repeat_index].fields = fields;
    }
}

void DayTable::set_grade_text(const QString& grade_text) { grade_text_ = grade_text; }

int DayTable::index_of(const QString& key) const {
    for (int i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key == key) return i;
    }
    return -1;
}
