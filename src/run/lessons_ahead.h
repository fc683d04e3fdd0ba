#pragma once

#include <QList>
#include <QQueue>
#include <memory>
#include <optional>

#include "lesson/lesson_console.h"
#include "run/record_answer.h"
#include "run/run_plan.h"

// The lessons of a run decided while the lesson in front runs, not begun yet, in run order: each
// with its answer and whether the engine runs it behind the lesson in front. Their console lines
// (their record questions', and the progress of the one the engine runs) wait in one console
// until they begin, once the lesson in front has written its own.
class LessonsAhead {
public:
    struct Decision {
        BatchLesson lesson;
        RecordAnswer answer;
        bool running = false;  // handed to the engine, behind the lesson in front
    };

    bool is_empty() const { return decisions_.isEmpty(); }
    QList<BatchLesson> lessons() const;
    // One lesson to download is decided ahead: no other is, until it begins.
    bool has_download() const;
    // Where their console lines wait; made, held, on first use.
    const std::shared_ptr<LessonConsole>& console();
    // The lesson decided last; running says whether the engine runs it ahead.
    void add(const BatchLesson& lesson, RecordAnswer answer);
    void set_last_running(bool running) { decisions_.last().running = running; }
    // The first one, to begin now: the lesson before it has ended.
    Decision take_first() { return decisions_.dequeue(); }
    // The decision about lesson, taken out of them; none when it is not decided ahead.
    std::optional<Decision> take(const BatchLesson& lesson);
    // All of them, in order, to begin now: their lines held so far are written first.
    QList<Decision> begin_all();
    // All of them, never begun: their lessons in order; their lines go unwritten.
    QList<BatchLesson> forget();

private:
    QQueue<Decision> decisions_;
    std::shared_ptr<LessonConsole> console_;
};
