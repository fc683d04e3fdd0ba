#pragma once

#include <QCheckBox>
#include <vector>

class Ui_MainWindow;

// Whether a grade's list names the boxes that stay enabled or the boxes that are disabled.
enum class ListKind { Allow, Deny };

struct GradeAvailability {
    int first_grade;  // grade ids first_grade..last_grade share the list
    int last_grade;
    ListKind kind;
    std::vector<QCheckBox * Ui_MainWindow::*> boxes;
};

// The list for a grade id; ids that no row names get the senior-high list.
const GradeAvailability& grade_availability(int grade_id);

// Whether a grade's list names a box of the form.
bool names_box(const GradeAvailability& list, const Ui_MainWindow& form, const QCheckBox* box);
