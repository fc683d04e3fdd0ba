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
    if (!deciding_) {
        deciding_ = std::make_shared<LessonConsole>();
        deciding_->hold();
    }
    return deciding_;
}

void LessonsAhead::add(const BatchLesson& lesson, RecordAnswer answer) {
    decisions_.enqueue({lesson, answer, false, console()});
    deciding_.reset();
}

LessonsAhead::Decision* LessonsAhead::download_not_running() {
    for (Decision& decision : decisions_) {
        if (decision.answer == RecordAnswer::Download && !decision.running) return &decision;
    }
    return nullptr;
}

LessonsAhead::Decision LessonsAhead::take_first() {
    Decision first = decisions_.dequeue();
    first.console->release();
    return first;
}

std::optional<LessonsAhead::Decision> LessonsAhead::take(const BatchLesson& lesson) {
    for (int i = 0; i < decisions_.size(); ++i) {
        if (decisions_.at(i).lesson.is(lesson)) return decisions_.takeAt(i);
    }
    return std::nullopt;
}

QList<LessonsAhead::Decision> LessonsAhead::begin_all() {
    for (const Decision& decision : qAsConst(decisions_)) decision.console->release();
    if (deciding_) deciding_->release();
    QList<Decision> decisions = decisions_;
    decisions_.clear();
    return decisions;
}

QList<BatchLesson> LessonsAhead::forget() {
    const QList<BatchLesson> forgotten = lessons();
    decisions_.clear();
    deciding_.reset();
    return forgotten;
}
