#include "run/run_plan.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "files/checked_write.h"
#include "schedule/lesson_rules.h"

bool CourseChoice::keeps(const QString& title, const QString& aspect) const {
    return all || courses.contains(subject_name_format(title + clean_aspect(aspect)).course_key);
}

bool RunPlan::save(const QString& path, Failure* why) const {
    QJsonArray lesson_list;
    for (const BatchLesson& lesson : lessons) {
        lesson_list.append(QJsonObject{{"content_id", lesson.content_id},
                                       {"lesson_name", lesson.lesson_name},
                                       {"grade_text", lesson.grade_text},
                                       {"date", lesson.fields.date},
                                       {"course", lesson.fields.course},
                                       {"topic", lesson.fields.topic},
                                       {"teacher", lesson.fields.teacher}});
    }
    QJsonArray day_list;
    for (const DayOption& day : days) {
        day_list.append(
            QJsonObject{{"value", day.value}, {"text", day.text}, {"has_value", day.has_value}});
    }
    QJsonObject answer_list;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) answer_list[it.key()] = it.value();
    const QJsonObject plan{{"lessons", lesson_list},    {"days", day_list},
                           {"all_courses", choice.all}, {"courses", choice.courses},
                           {"answers", answer_list},    {"answer_for_all", answer_for_all}};
    // A plan cut off by a kill or a full disk would lose the run: the old one stays until the
    // new is whole.
    return replace_whole(path, QJsonDocument(plan).toJson(), why);
}

std::optional<RunPlan> RunPlan::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    const QJsonObject plan = document.object();
    RunPlan loaded;
    for (const QJsonValue& value : plan.value("lessons").toArray()) {
        const QJsonObject lesson = value.toObject();
        const QString id = lesson.value("content_id").toString();
        if (id.isEmpty()) continue;
        const QString name = lesson.value("lesson_name").toString();
        const QString grade_text = lesson.value("grade_text").toString();
        LessonFields fields{lesson.value("date").toString(), lesson.value("course").toString(),
                            lesson.value("topic").toString(), lesson.value("teacher").toString()};
        // Plans kept by earlier versions name their lessons only.
        if (fields.is_empty()) fields = fields_from_name(name, grade_text, id);
        loaded.lessons.append({id, name, grade_text, fields});
    }
    for (const QJsonValue& value : plan.value("days").toArray()) {
        const QJsonObject day = value.toObject();
        loaded.days.append({day.value("value").toString(), day.value("text").toString(),
                            day.value("has_value").toBool(true)});
    }
    loaded.choice.all = plan.value("all_courses").toBool(true);
    loaded.choice.courses = plan.value("courses").toString();
    const QJsonObject answers = plan.value("answers").toObject();
    for (auto it = answers.constBegin(); it != answers.constEnd(); ++it) {
        loaded.answers.insert(it.key(), it.value().toBool());
    }
    loaded.answer_for_all = plan.value("answer_for_all").toInt();
    return loaded;
}
