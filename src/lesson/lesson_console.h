#pragma once

#include <QString>
#include <QStringList>

// Where one lesson's progress lines go: standard output at once, or, while the lesson before it
// still writes its own, held back and written in one piece when released, so the console reads
// as if the lessons ran one after the other.
class LessonConsole {
public:
    void hold() { held_ = true; }
    // Writes what was held; later lines go out at once.
    void release();

    void line(const QString& message);
    void retry_line(int tries);

private:
    bool held_ = false;
    QStringList held_lines_;
};
