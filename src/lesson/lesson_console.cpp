#include "lesson/lesson_console.h"

#include "console/console.h"

void LessonConsole::release() {
    held_ = false;
    for (const QString& message : qAsConst(held_lines_)) console_line(message);
    held_lines_.clear();
}

void LessonConsole::line(const QString& message) {
    if (held_) {
        held_lines_.append(message);
    } else {
        console_line(message);
    }
}

void LessonConsole::retry_line(int tries) { line(retry_line_text(tries)); }
