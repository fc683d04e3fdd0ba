#include <QMessageBox>
#include <QSignalBlocker>

#include "app/mywindow.h"
#include "selection/course_boxes.h"
#include "selection/grade_availability.h"

void MyWindow::check_santai(QCheckBox* cb) {
    if (grade_id == -1) {
        // This runs inside the box's own click. Setting the state with notifications blocked
        // keeps the box's last reported state in step with what it shows, so this click is not
        // handled twice and the next click is reported as a check again.
        {
            const QSignalBlocker blocker(cb);
            cb->setCheckState(Qt::Unchecked);
        }
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请选选择年级"));
        return;
    }

    const CourseBox* entry = course_box_entry(*this, cb);
    if (!entry) return;
    const Qt::CheckState state = cb->checkState();
    const QString subject = QString::fromUtf8(entry->subject);

    switch (entry->kind) {
        case BoxKind::Subject:
            // Each change below re-enters this handler for that edition, which updates the
            // counts and this box; the state is read afresh on every turn.
            if (state == Qt::Checked) {
                for (QCheckBox* edition : edition_boxes(*this, subject)) {
                    if (edition->checkState() == Qt::Unchecked && edition->isEnabled()) {
                        edition->setCheckState(Qt::Checked);
                    }
                }
            } else if (state == Qt::Unchecked) {
                for (QCheckBox* edition : edition_boxes(*this, subject)) {
                    if (edition->checkState() == Qt::Checked) edition->setCheckState(Qt::Unchecked);
                }
            }
            break;

        case BoxKind::Edition: {
            if (state == Qt::Checked) {
                dict_js[subject] += 1;
                list_yx.append(cb);
            } else if (state == Qt::Unchecked) {
                dict_js[subject] -= 1;
                list_yx.removeOne(cb);
            }
            QCheckBox* whole = subject_box(*this, subject);
            const int count = dict_js.value(subject);
            if (count == edition_count(subject)) {
                whole->setCheckState(Qt::Checked);
            } else if (count == 0) {
                whole->setTristate(false);
                whole->setCheckState(Qt::Unchecked);
            } else if (count < 0) {
                dict_js[subject] = 0;
            } else {
                whole->setTristate(true);
                whole->setCheckState(Qt::PartiallyChecked);
            }
            break;
        }

        case BoxKind::Single:
            if (state == Qt::Checked) {
                list_yx.append(cb);
            } else if (state == Qt::Unchecked) {
                list_yx.removeOne(cb);
            }
            break;
    }

    textEdit->setPlainText(QStringLiteral("已选【%1】门课").arg(list_yx.size()));
}

void MyWindow::hui_kexuan(const QList<QCheckBox*>& boxes) {
    for (QCheckBox* box : boxes) box->setEnabled(true);
}

QString MyWindow::subject_to_str() const {
    QString selection;
    for (const QCheckBox* box : list_yx) {
        if (const CourseBox* entry = course_box_entry(*this, box)) {
            selection += QString::fromUtf8(entry->course_key);
        }
    }
    return selection;
}

void MyWindow::set_checkbox() {
    if (!grade_click_shown_) return;
    grade_id = btn_group->checkedId();
    const QList<QCheckBox*> boxes = course_boxes(*this);
    hui_kexuan(boxes);

    const GradeAvailability& list = grade_availability(grade_id);
    if (list.kind == ListKind::Allow) {
        for (QCheckBox* box : boxes) {
            box->setCheckState(Qt::Unchecked);
            if (!names_box(list, *this, box)) box->setEnabled(false);
        }
    } else {
        for (QCheckBox* box : boxes) {
            if (names_box(list, *this, box)) box->setEnabled(false);
        }
        for (QCheckBox* box : boxes) box->setCheckState(Qt::Unchecked);
    }
}

void MyWindow::clear_options() {
    for (QCheckBox* box : course_boxes(*this)) box->setCheckState(Qt::Unchecked);
}
