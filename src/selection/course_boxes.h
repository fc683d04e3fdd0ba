#pragma once

#include <QCheckBox>
#include <QList>
#include <QString>
#include <array>

class Ui_MainWindow;

enum class BoxKind { Single, Subject, Edition };

struct CourseBox {
    QCheckBox* Ui_MainWindow::*box;
    const char* object_name;
    const char* text;  // UTF-8, as the form shows it
    BoxKind kind;
    const char* course_key;
    const char* subject;  // empty for single course boxes
};

// The 29 course boxes in their fixed order; everything about boxes reads this table.
extern const std::array<CourseBox, 29> kCourseBoxes;

// Editions per subject.
struct EditionCount {
    const char* subject;
    int editions;
};
extern const std::array<EditionCount, 7> dict_st;

// The form's boxes in table order.
QList<QCheckBox*> course_boxes(const Ui_MainWindow& form);

// The table row of a box of the form, or nullptr.
const CourseBox* course_box_entry(const Ui_MainWindow& form, const QCheckBox* box);

// Number of editions of a subject, 0 for a name that has none.
int edition_count(const QString& subject);

// The subject box of a subject, or nullptr.
QCheckBox* subject_box(const Ui_MainWindow& form, const QString& subject);

// The edition boxes of a subject, in table order.
QList<QCheckBox*> edition_boxes(const Ui_MainWindow& form, const QString& subject);
