#include "run/lessons_ahead.h"

QList<BatchLesson> LessonsAhead::lessons() const {
    QList<BatchLesson> lessons;
    for (const Decision& decision : decisions_) lessons.append(decision.lesson);
    return lessons;
}

bool LessonsAhead::has_download() const {
    return !decisions_.isEmpty() && decisions_.last().answer == RecordAnswer::Download;
}

const std::shared_ptr<LessonConsole>& LessonsAhead::console() {
    if (!console_) {
        console_ = std::make_shared<LessonConsole>();
        console_->hold();
    }
    return console_;
}

void LessonsAhead::add(const BatchLesson& lesson, RecordAnswer answer) {
    decisions_.enqueue({lesson, answer});
}

std::optional<LessonsAhead::Decision> LessonsAhead::take(const BatchLesson& lesson) {
    for (int i = 0; i < decisions_.size(); ++i) {
        const BatchLesson& decided = decisions_.at(i).lesson;
        if (decided.content_id == lesson.content_id && decided.lesson_name == lesson.lesson_name) {
            return decisions_.takeAt(i);
        }
    }
    return std::nullopt;
}

QList<LessonsAhead::Decision> LessonsAhead::begin_all() {
    if (console_) console_->release();
    console_.reset();
    QList<Decision> decisions = decisions_;
    decisions_.clear();
    return decisions;
}

QList<BatchLesson> LessonsAhead::forget() {
    const QList<BatchLesson> forgotten = lessons();
    decisions_.clear();
    console_.reset();
    return forgotten;
}
