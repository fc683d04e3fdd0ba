#include "selection/course_boxes.h"

#include "ui/ui_mainwindow.h"

const std::array<CourseBox, 29> kCourseBoxes = {{
    {&Ui_MainWindow::cb_yw, "cb_yw", "语文", BoxKind::Single, "语文", ""},
    {&Ui_MainWindow::cb_hx, "cb_hx", "化学", BoxKind::Single, "化学", ""},
    {&Ui_MainWindow::cb_df, "cb_df", "道法/思政", BoxKind::Single, "道德", ""},
    {&Ui_MainWindow::cb_sx, "cb_sx", "数学", BoxKind::Subject, "数学", "数学"},
    {&Ui_MainWindow::cb_sx_rj, "cb_sx_rj", "人教版", BoxKind::Edition, "数学人教", "数学"},
    {&Ui_MainWindow::cb_sx_bsd, "cb_sx_bsd", "北师大", BoxKind::Edition, "数学北师大", "数学"},
    {&Ui_MainWindow::cb_sw, "cb_sw", "生物", BoxKind::Subject, "生物", "生物"},
    {&Ui_MainWindow::cb_sw_rj, "cb_sw_rj", "人教版", BoxKind::Edition, "生物人教", "生物"},
    {&Ui_MainWindow::cb_sw_ys, "cb_sw_ys", "冀少版", BoxKind::Edition, "生物冀少", "生物"},
    {&Ui_MainWindow::cb_ls, "cb_ls", "历史", BoxKind::Subject, "历史", "历史"},
    {&Ui_MainWindow::cb_ls_rj, "cb_ls_rj", "人教版", BoxKind::Edition, "历史人教", "历史"},
    {&Ui_MainWindow::cb_ls_rm, "cb_ls_rm", "人民版", BoxKind::Edition, "历史人民", "历史"},
    {&Ui_MainWindow::cb_en, "cb_en", "英语", BoxKind::Subject, "英语", "英语"},
    {&Ui_MainWindow::cb_en_rj, "cb_en_rj", "人教版", BoxKind::Edition, "英语人教", "英语"},
    {&Ui_MainWindow::cb_en_wy, "cb_en_wy", "外研版", BoxKind::Edition, "英语外研", "英语"},
    {&Ui_MainWindow::cb_en_kp, "cb_en_kp", "科普版", BoxKind::Edition, "英语科普", "英语"},
    {&Ui_MainWindow::cb_wl, "cb_wl", "物理", BoxKind::Subject, "物理", "物理"},
    {&Ui_MainWindow::cb_wl_rj, "cb_wl_rj", "人教版", BoxKind::Edition, "物理人教", "物理"},
    {&Ui_MainWindow::cb_wl_ly, "cb_wl_ly", "沪粤版", BoxKind::Edition, "物理沪粤", "物理"},
    {&Ui_MainWindow::cb_wl_kj, "cb_wl_kj", "教科版", BoxKind::Edition, "物理教科", "物理"},
    {&Ui_MainWindow::cb_kx, "cb_kx", "科学", BoxKind::Subject, "科学", "科学"},
    {&Ui_MainWindow::cb_kx_kj, "cb_kx_kj", "教科版", BoxKind::Edition, "科学教科", "科学"},
    {&Ui_MainWindow::cb_kx_xj, "cb_kx_xj", "湘教版", BoxKind::Edition, "科学湘教", "科学"},
    {&Ui_MainWindow::cb_kx_yj, "cb_kx_yj", "粤教版", BoxKind::Edition, "科学粤教", "科学"},
    {&Ui_MainWindow::cb_dl, "cb_dl", "地理", BoxKind::Subject, "地理", "地理"},
    {&Ui_MainWindow::cb_dl_rj, "cb_dl_rj", "人教版", BoxKind::Edition, "地理人教", "地理"},
    {&Ui_MainWindow::cb_dl_zt, "cb_dl_zt", "中图版", BoxKind::Edition, "地理中图", "地理"},
    {&Ui_MainWindow::cb_dl_yj, "cb_dl_yj", "粤教版", BoxKind::Edition, "地理粤教", "地理"},
    {&Ui_MainWindow::cb_dl_swxq, "cb_dl_swxq", "商务星球版", BoxKind::Edition, "地理商务星球",
     "地理"},
}};

const std::array<EditionCount, 7> dict_st = {{
    {"数学", 2},
    {"生物", 2},
    {"历史", 2},
    {"英语", 3},
    {"物理", 3},
    {"科学", 3},
    {"地理", 4},
}};

QList<QCheckBox*> course_boxes(const Ui_MainWindow& form) {
    QList<QCheckBox*> boxes;
    for (const CourseBox& entry : kCourseBoxes) boxes.append(form.*entry.box);
    return boxes;
}

const CourseBox* course_box_entry(const Ui_MainWindow& form, const QCheckBox* box) {
    for (const CourseBox& entry : kCourseBoxes) {
        if (form.*entry.box == box) return &entry;
    }
    return nullptr;
}

int edition_count(const QString& subject) {
    for (const EditionCount& count : dict_st) {
        if (subject == QString::fromUtf8(count.subject)) return count.editions;
    }
    return 0;
}

QCheckBox* subject_box(const Ui_MainWindow& form, const QString& subject) {
    for (const CourseBox& entry : kCourseBoxes) {
        if (entry.kind == BoxKind::Subject && subject == QString::fromUtf8(entry.subject)) {
            return form.*entry.box;
        }
    }
    return nullptr;
}

QList<QCheckBox*> edition_boxes(const Ui_MainWindow& form, const QString& subject) {
    QList<QCheckBox*> boxes;
    for (const CourseBox& entry : kCourseBoxes) {
        if (entry.kind == BoxKind::Edition && subject == QString::fromUtf8(entry.subject)) {
            boxes.append(form.*entry.box);
        }
    }
    return boxes;
}
