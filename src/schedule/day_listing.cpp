#include "schedule/day_listing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "schedule/lesson_rules.h"

namespace {

bool read_string(const QJsonObject& object, const char* key, QString& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return false;
    out = value.toString();
    return true;
}

bool read_lesson(const QJsonValue& value, QList<Lesson>& lessons) {
    if (!value.isObject()) return false;
    const QJsonObject object = value.toObject();
    Lesson lesson;
    if (!read_string(object, "title", lesson.title)) return false;
    if (!sub_subject(lesson.title)) return true;
    if (!read_string(object, "aspect", lesson.aspect) ||
        !read_string(object, "author", lesson.author) ||
        !read_string(object, "contentId", lesson.content_id)) {
        return false;
    }
    lessons.append(lesson);
    return true;
}

}  // namespace

std::optional<DayListing> parse_day_listing(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue groups = root.value(QLatin1String("data"));
    DayListing listing;
    QString name;
    if (!groups.isArray() || !read_string(root, "name", name) ||
        !read_string(root, "date", listing.date)) {
        return std::nullopt;
    }
    listing.grade_text = name.mid(5);
    for (const QJsonValue& group : groups.toArray()) {
        const QJsonValue group_lessons = group.toObject().value(QLatin1String("data"));
        if (!group.isObject() || !group_lessons.isArray()) return std::nullopt;
        for (const QJsonValue& lesson : group_lessons.toArray()) {
            if (!read_lesson(lesson, listing.lessons)) return std::nullopt;
        }
    }
    return listing;
}

QString lesson_name(const DayListing& listing, const Lesson& lesson) {
    return subject_name(listing.date, listing.grade_text, lesson.title, lesson.aspect,
                        lesson.author, lesson.content_id);
}

LessonFields lesson_fields(const DayListing& listing, const Lesson& lesson) {
    return lesson_fields(listing.date, lesson.title, lesson.aspect, lesson.author);
}
