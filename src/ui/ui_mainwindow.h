#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

// The main window's widget tree with fixed geometry and texts; no behaviour.
class Ui_MainWindow {
public:
    QWidget* centralwidget;
    QGroupBox* gbox_xk;
    QWidget* layoutWidget;
    QVBoxLayout* vl_en;
    QCheckBox* cb_en_rj;
    QCheckBox* cb_en_wy;
    QCheckBox* cb_en_kp;
    QWidget* layoutWidget1;
    QHBoxLayout* hl_ykd;
    QCheckBox* cb_en;
    QCheckBox* cb_wl;
    QCheckBox* cb_kx;
    QCheckBox* cb_dl;
    QWidget* layoutWidget2;
    QVBoxLayout* vl_kx;
    QCheckBox* cb_kx_kj;
    QCheckBox* cb_kx_xj;
    QCheckBox* cb_kx_yj;
    QWidget* layoutWidget3;
    QHBoxLayout* hl_yhd;
    QCheckBox* cb_yw;
    QCheckBox* cb_hx;
    QCheckBox* cb_df;
    QWidget* layoutWidget4;
    QVBoxLayout* vl_dl;
    QCheckBox* cb_dl_rj;
    QCheckBox* cb_dl_zt;
    QCheckBox* cb_dl_yj;
    QCheckBox* cb_dl_swxq;
    QWidget* widget;
    QVBoxLayout* vl_wl;
    QCheckBox* cb_wl_rj;
    QCheckBox* cb_wl_ly;
    QCheckBox* cb_wl_kj;
    QWidget* widget1;
    QVBoxLayout* vl_sx;
    QCheckBox* cb_sx_rj;
    QCheckBox* cb_sx_bsd;
    QWidget* widget2;
    QVBoxLayout* vl_sw;
    QCheckBox* cb_sw_rj;
    QCheckBox* cb_sw_ys;
    QWidget* widget3;
    QVBoxLayout* vl_ls;
    QCheckBox* cb_ls_rj;
    QCheckBox* cb_ls_rm;
    QWidget* widget4;
    QHBoxLayout* horizontalLayout;
    QCheckBox* cb_sx;
    QCheckBox* cb_sw;
    QCheckBox* cb_ls;
    QGroupBox* gbox_xd;
    QGroupBox* gbox_xd_gz;
    QGridLayout* gridLayout_3;
    QRadioButton* radio_12;
    QRadioButton* radio_11;
    QGroupBox* gbox_xd_xx;
    QGridLayout* gridLayout;
    QRadioButton* radio_1;
    QRadioButton* radio_2;
    QRadioButton* radio_3;
    QRadioButton* radio_4;
    QRadioButton* radio_5;
    QRadioButton* radio_6;
    QGroupBox* gbox_xd_cz;
    QGridLayout* gridLayout_2;
    QRadioButton* radio_7;
    QRadioButton* radio_8;
    QRadioButton* radio_9;
    QButtonGroup* btn_group;
    QGroupBox* gbox_other;
    QLabel* lb_date;
    QPushButton* btn_date;
    QLabel* lb_dz;
    QLineEdit* le_dz;
    QPushButton* btn_dz;
    QComboBox* combox_date;
    QPushButton* btn_qk;
    QPushButton* btn_down;
    QGroupBox* gbox_qk;
    QHBoxLayout* horizontalLayout_4;
    QTextEdit* downEdit;
    QGroupBox* gbox_down;
    QTextEdit* textEdit;
    QMenuBar* menubar;
    QStatusBar* statusbar;

    void setupUi(QMainWindow* MainWindow);
    void retranslateUi(QMainWindow* MainWindow);

    virtual ~Ui_MainWindow() = default;
};
