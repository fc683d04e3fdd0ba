#pragma once

#include <QList>
#include <QQueue>
#include <memory>
#include <optional>

#include "lesson/lesson_console.h"
#include "run/record_answer.h"
#include "run/run_plan.h"

// The lessons of a run decided while the lesson in front runs, not begun yet, in run order: each
// with its answer, whether the engine runs it behind the lesson in front, and its console lines
// (its record question's, and the progress of the one the engine runs). Those wait until the
// lesson begins, once the lesson in front has written its own; a lesson taken out before it
// begins writes none.
class LessonsAhead {
public:
    struct Decision {
        BatchLesson lesson;
        RecordAnswer answer;
        bool running = false;  // handed to the engine, behind the lesson in front
        std::shared_ptr<LessonConsole> console;
    };

    bool is_empty() const { return decisions_.isEmpty(); }
    QList<BatchLesson> lessons() const;
    // One lesson to download is decided ahead: no other is, until it begins.
    bool has_download() const;
    // Where the lines of the lesson being decided wait; made, held, on first use.
    const std::shared_ptr<LessonConsole>& console();
    // The lesson decided last, with the console of its question.
    void add(const BatchLesson& lesson, RecordAnswer answer);
    Decision& last() { return decisions_.last(); }
    // The lesson to download that the engine was not free to run ahead when it was decided.
    Decision* download_not_running();
    // The first one, to begin now: the lesson before it has ended, and its lines go out.
    Decision take_first();
    // The decision about lesson, taken out of them, its lines unwritten; none when it is not
    // decided ahead.
    std::optional<Decision> take(const BatchLesson& lesson);
    // All of them, in order, to begin now: their lines held so far are written first, and those
    // of a lesson still being decided go out as they come.
    QList<Decision> begin_all();
    // All of them, never begun: their lessons in order; their lines go unwritten.
    QList<BatchLesson> forget();

private:
    QQueue<Decision> decisions_;
    std::shared_ptr<LessonConsole> deciding_;
};
