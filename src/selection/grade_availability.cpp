#include "selection/grade_availability.h"

#include <array>

#include "ui/ui_mainwindow.h"

namespace {

using F = Ui_MainWindow;

const std::array<GradeAvailability, 5> kGradeLists = {{
    {0,
     1,
     ListKind::Allow,
     {&F::cb_yw, &F::cb_sx, &F::cb_sx_rj, &F::cb_sx_bsd, &F::cb_df, &F::cb_kx, &F::cb_kx_kj,
      &F::cb_kx_xj, &F::cb_kx_yj}},
    {2,
     5,
     ListKind::Allow,
     {&F::cb_yw, &F::cb_sx, &F::cb_sx_rj, &F::cb_sx_bsd, &F::cb_df, &F::cb_kx, &F::cb_kx_kj,
      &F::cb_kx_xj, &F::cb_kx_yj, &F::cb_en, &F::cb_en_rj, &F::cb_en_wy, &F::cb_en_kp}},
    {6,
     6,
     ListKind::Deny,
     {&F::cb_kx, &F::cb_kx_kj, &F::cb_kx_xj, &F::cb_kx_yj, &F::cb_hx, &F::cb_wl, &F::cb_wl_kj,
      &F::cb_wl_ly, &F::cb_en_wy, &F::cb_en_kp, &F::cb_ls_rm, &F::cb_wl_rj}},
    {7,
     7,
     ListKind::Deny,
     {&F::cb_kx, &F::cb_kx_kj, &F::cb_kx_xj, &F::cb_kx_yj, &F::cb_hx, &F::cb_en_wy, &F::cb_en_kp,
      &F::cb_ls_rm}},
    {8,
     8,
     ListKind::Allow,
     {&F::cb_yw, &F::cb_hx, &F::cb_sx, &F::cb_en, &F::cb_sx_rj, &F::cb_en_rj, &F::cb_wl,
      &F::cb_wl_ly}},
}};

// First and second senior-high year, and any id the rows above do not name.
const GradeAvailability kOtherGrades = {
    9,
    10,
    ListKind::Allow,
    {&F::cb_yw, &F::cb_df, &F::cb_hx, &F::cb_ls, &F::cb_ls_rj, &F::cb_ls_rm, &F::cb_dl, &F::cb_en,
     &F::cb_en_rj, &F::cb_wl, &F::cb_wl_rj, &F::cb_dl_rj, &F::cb_dl_zt, &F::cb_sx, &F::cb_sx_bsd,
     &F::cb_sw, &F::cb_sw_rj}};

}  // namespace

const GradeAvailability& grade_availability(int grade_id) {
    for (const GradeAvailability& list : kGradeLists) {
        if (grade_id >= list.first_grade && grade_id <= list.last_grade) return list;
    }
    return kOtherGrades;
}

bool names_box(const GradeAvailability& list, const Ui_MainWindow& form, const QCheckBox* box) {
    for (QCheckBox* Ui_MainWindow::*member : list.boxes) {
        if (form.*member == box) return true;
    }
    return false;
}
