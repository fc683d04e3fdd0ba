#include "ui/ui_mainwindow.h"

#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QMetaObject>
#include <QRect>
#include <QSize>

namespace {

// Boxes and grade buttons differ only in name, parent and point size.
QCheckBox* make_box(QWidget* parent, const char* name, const QFont& font) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setFont(font);
    return box;
}

QRadioButton* make_grade(QGroupBox* parent, const char* name, const QFont& font) {
    auto* button = new QRadioButton(parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setFont(font);
    return button;
}

// A layout that fills a fixed container edge to edge, so the boxes sit exactly where the
// container's geometry puts them.
template <typename Layout>
Layout* make_container_layout(QWidget* container, const char* name, int spacing) {
    auto* layout = new Layout(container);
    layout->setSpacing(spacing);
    layout->setObjectName(QString::fromUtf8(name));
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QWidget* make_container(QWidget* parent, const char* name, const QRect& geometry) {
    auto* container = new QWidget(parent);
    container->setObjectName(QString::fromUtf8(name));
    container->setGeometry(geometry);
    return container;
}

QGroupBox* make_group(QWidget* parent, const char* name, const QRect& geometry) {
    auto* group = new QGroupBox(parent);
    group->setObjectName(QString::fromUtf8(name));
    group->setGeometry(geometry);
    return group;
}

QPushButton* make_button(QWidget* parent, const char* name, const QRect& geometry) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(geometry);
    return button;
}

QLabel* make_label(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(geometry);
    return label;
}

QTextEdit* make_reading_area(QWidget* parent, const char* name) {
    auto* area = new QTextEdit(parent);
    area->setObjectName(QString::fromUtf8(name));
    area->setReadOnly(true);
    area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return area;
}

// Tab goes through the form as it reads: grades, date, the course boxes row by row and left to
// right, clearing them, folder, start, then the two lists.
void set_reading_tab_order(const Ui_MainWindow& form) {
    const QList<QWidget*> chain = {
        form.radio_1,  form.radio_2,     form.radio_3,   form.radio_4,  form.radio_5,
        form.radio_6,  form.radio_7,     form.radio_8,   form.radio_9,  form.radio_12,
        form.radio_11, form.combox_date, form.btn_date,  form.cb_yw,    form.cb_hx,
        form.cb_df,    form.cb_sx,       form.cb_sw,     form.cb_ls,    form.cb_sx_rj,
        form.cb_sw_rj, form.cb_ls_rj,    form.cb_sx_bsd, form.cb_sw_ys, form.cb_ls_rm,
        form.cb_en,    form.cb_wl,       form.cb_kx,     form.cb_dl,    form.cb_en_rj,
        form.cb_wl_rj, form.cb_kx_kj,    form.cb_dl_rj,  form.cb_en_wy, form.cb_wl_ly,
        form.cb_kx_xj, form.cb_dl_zt,    form.cb_en_kp,  form.cb_wl_kj, form.cb_kx_yj,
        form.cb_dl_yj, form.cb_dl_swxq,  form.btn_qk,    form.le_dz,    form.btn_dz,
        form.btn_down, form.downEdit,    form.textEdit,
    };
    for (int i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

}  // namespace

// Outside any namespace, as Q_INIT_RESOURCE declares the resource's function where it stands. The
// icon is compiled into this static library, whose unreferenced parts the linker drops: naming it
// here, where it is read, brings it into every program that shows the form.
static QIcon built_in_icon() {
    Q_INIT_RESOURCE(window_icon);
    return QIcon(QStringLiteral(":/window/kvr.png"));
}

void Ui_MainWindow::setupUi(QMainWindow* MainWindow) {
    MainWindow->setObjectName(QString::fromUtf8("MainWindow"));
    MainWindow->setEnabled(true);
    MainWindow->resize(611, 625);
    MainWindow->setMinimumSize(QSize(611, 615));
    MainWindow->setMaximumSize(QSize(800, 825));
    // kvr.png in the working directory wins, as the form has always read it from there; started
    // anywhere else, the window shows the copy built into the program. QIcon keeps a missing or
    // unreadable file as a non-null icon with nothing in it, hence the look at its sizes.
    QIcon icon(QString::fromUtf8("kvr.png"));
    if (icon.availableSizes().isEmpty()) icon = built_in_icon();
    MainWindow->setWindowIcon(icon);

    centralwidget = new QWidget(MainWindow);
    centralwidget->setObjectName(QString::fromUtf8("centralwidget"));

    // The geometry is in pixels, drawn for 96 dpi, where 9 points are 12 pixels and 8 points 11.
    // Sizes in pixels keep every text inside its widget on screens of any dpi; the window's own
    // font sets the size for the widgets that take the application's family.
    QFont window_font = MainWindow->font();
    window_font.setPixelSize(12);
    MainWindow->setFont(window_font);

    // One font value, copied with the size each kind of widget uses.
    QFont font;
    font.setFamily(QString::fromUtf8("微软雅黑 Semibold"));
    font.setBold(true);
    font.setWeight(75);
    QFont font9 = font;
    font9.setPixelSize(12);
    QFont font8 = font;
    font8.setPixelSize(11);

    // Subjects.
    gbox_xk = make_group(centralwidget, "gbox_xk", QRect(290, 10, 301, 251));
    gbox_xk->setFont(font);

    layoutWidget = make_container(gbox_xk, "layoutWidget", QRect(25, 161, 58, 59));
    vl_en = make_container_layout<QVBoxLayout>(layoutWidget, "vl_en", 0);
    cb_en_rj = make_box(layoutWidget, "cb_en_rj", font8);
    vl_en->addWidget(cb_en_rj);
    cb_en_wy = make_box(layoutWidget, "cb_en_wy", font8);
    vl_en->addWidget(cb_en_wy);
    cb_en_kp = make_box(layoutWidget, "cb_en_kp", font8);
    vl_en->addWidget(cb_en_kp);

    layoutWidget1 = make_container(gbox_xk, "layoutWidget1", QRect(16, 140, 238, 22));
    hl_ykd = make_container_layout<QHBoxLayout>(layoutWidget1, "hl_ykd", 16);
    cb_en = make_box(layoutWidget1, "cb_en", font9);
    hl_ykd->addWidget(cb_en);
    cb_wl = make_box(layoutWidget1, "cb_wl", font9);
    hl_ykd->addWidget(cb_wl);
    cb_kx = make_box(layoutWidget1, "cb_kx", font9);
    hl_ykd->addWidget(cb_kx);
    cb_dl = make_box(layoutWidget1, "cb_dl", font9);
    hl_ykd->addWidget(cb_dl);

    layoutWidget2 = make_container(gbox_xk, "layoutWidget2", QRect(151, 161, 60, 61));
    vl_kx = make_container_layout<QVBoxLayout>(layoutWidget2, "vl_kx", 0);
    cb_kx_kj = make_box(layoutWidget2, "cb_kx_kj", font8);
    vl_kx->addWidget(cb_kx_kj);
    cb_kx_xj = make_box(layoutWidget2, "cb_kx_xj", font8);
    vl_kx->addWidget(cb_kx_xj);
    cb_kx_yj = make_box(layoutWidget2, "cb_kx_yj", font8);
    vl_kx->addWidget(cb_kx_yj);

    layoutWidget3 = make_container(gbox_xk, "layoutWidget3", QRect(16, 20, 204, 22));
    hl_yhd = make_container_layout<QHBoxLayout>(layoutWidget3, "hl_yhd", 16);
    cb_yw = make_box(layoutWidget3, "cb_yw", font9);
    hl_yhd->addWidget(cb_yw);
    cb_hx = make_box(layoutWidget3, "cb_hx", font9);
    hl_yhd->addWidget(cb_hx);
    cb_df = make_box(layoutWidget3, "cb_df", font9);
    hl_yhd->addWidget(cb_df);

    layoutWidget4 = make_container(gbox_xk, "layoutWidget4", QRect(215, 161, 80, 78));
    vl_dl = make_container_layout<QVBoxLayout>(layoutWidget4, "vl_dl", 0);
    cb_dl_rj = make_box(layoutWidget4, "cb_dl_rj", font8);
    vl_dl->addWidget(cb_dl_rj);
    cb_dl_zt = make_box(layoutWidget4, "cb_dl_zt", font8);
    vl_dl->addWidget(cb_dl_zt);
    cb_dl_yj = make_box(layoutWidget4, "cb_dl_yj", font8);
    vl_dl->addWidget(cb_dl_yj);
    cb_dl_swxq = make_box(layoutWidget4, "cb_dl_swxq", font8);
    vl_dl->addWidget(cb_dl_swxq);

    widget = make_container(gbox_xk, "widget", QRect(87, 161, 63, 59));
    vl_wl = make_container_layout<QVBoxLayout>(widget, "vl_wl", 0);
    cb_wl_rj = make_box(widget, "cb_wl_rj", font8);
    vl_wl->addWidget(cb_wl_rj);
    cb_wl_ly = make_box(widget, "cb_wl_ly", font8);
    vl_wl->addWidget(cb_wl_ly);
    cb_wl_kj = make_box(widget, "cb_wl_kj", font8);
    vl_wl->addWidget(cb_wl_kj);

    widget1 = make_container(gbox_xk, "widget1", QRect(25, 81, 58, 40));
    vl_sx = make_container_layout<QVBoxLayout>(widget1, "vl_sx", 0);
    cb_sx_rj = make_box(widget1, "cb_sx_rj", font8);
    vl_sx->addWidget(cb_sx_rj);
    cb_sx_bsd = make_box(widget1, "cb_sx_bsd", font8);
    vl_sx->addWidget(cb_sx_bsd);

    widget2 = make_container(gbox_xk, "widget2", QRect(87, 81, 58, 40));
    vl_sw = make_container_layout<QVBoxLayout>(widget2, "vl_sw", 0);
    cb_sw_rj = make_box(widget2, "cb_sw_rj", font8);
    vl_sw->addWidget(cb_sw_rj);
    cb_sw_ys = make_box(widget2, "cb_sw_ys", font8);
    vl_sw->addWidget(cb_sw_ys);

    widget3 = make_container(gbox_xk, "widget3", QRect(151, 81, 58, 40));
    vl_ls = make_container_layout<QVBoxLayout>(widget3, "vl_ls", 0);
    cb_ls_rj = make_box(widget3, "cb_ls_rj", font8);
    vl_ls->addWidget(cb_ls_rj);
    cb_ls_rm = make_box(widget3, "cb_ls_rm", font8);
    vl_ls->addWidget(cb_ls_rm);

    widget4 = make_container(gbox_xk, "widget4", QRect(16, 59, 175, 22));
    horizontalLayout = make_container_layout<QHBoxLayout>(widget4, "horizontalLayout", 16);
    cb_sx = make_box(widget4, "cb_sx", font9);
    horizontalLayout->addWidget(cb_sx);
    cb_sw = make_box(widget4, "cb_sw", font9);
    horizontalLayout->addWidget(cb_sw);
    cb_ls = make_box(widget4, "cb_ls", font9);
    horizontalLayout->addWidget(cb_ls);

    // Grades.
    gbox_xd = make_group(centralwidget, "gbox_xd", QRect(10, 10, 251, 251));
    gbox_xd->setFont(font9);

    gbox_xd_gz = make_group(gbox_xd, "gbox_xd_gz", QRect(20, 170, 120, 56));
    gbox_xd_gz->setFont(font9);
    gridLayout_3 = new QGridLayout(gbox_xd_gz);
    gridLayout_3->setObjectName(QString::fromUtf8("gridLayout_3"));
    radio_12 = make_grade(gbox_xd_gz, "radio_12", font9);
    gridLayout_3->addWidget(radio_12, 0, 0, 1, 1);
    radio_11 = make_grade(gbox_xd_gz, "radio_11", font9);
    gridLayout_3->addWidget(radio_11, 0, 1, 1, 1);

    gbox_xd_xx = make_group(gbox_xd, "gbox_xd_xx", QRect(20, 20, 209, 82));
    gbox_xd_xx->setFont(font9);
    gridLayout = new QGridLayout(gbox_xd_xx);
    gridLayout->setObjectName(QString::fromUtf8("gridLayout"));
    radio_1 = make_grade(gbox_xd_xx, "radio_1", font9);
    gridLayout->addWidget(radio_1, 0, 0, 1, 1);
    radio_2 = make_grade(gbox_xd_xx, "radio_2", font9);
    gridLayout->addWidget(radio_2, 0, 1, 1, 1);
    radio_3 = make_grade(gbox_xd_xx, "radio_3", font9);
    gridLayout->addWidget(radio_3, 0, 2, 1, 1);
    radio_4 = make_grade(gbox_xd_xx, "radio_4", font9);
    gridLayout->addWidget(radio_4, 1, 0, 1, 1);
    radio_5 = make_grade(gbox_xd_xx, "radio_5", font9);
    gridLayout->addWidget(radio_5, 1, 1, 1, 1);
    radio_6 = make_grade(gbox_xd_xx, "radio_6", font9);
    gridLayout->addWidget(radio_6, 1, 2, 1, 1);

    gbox_xd_cz = make_group(gbox_xd, "gbox_xd_cz", QRect(20, 108, 209, 56));
    gbox_xd_cz->setFont(font9);
    gridLayout_2 = new QGridLayout(gbox_xd_cz);
    gridLayout_2->setObjectName(QString::fromUtf8("gridLayout_2"));
    radio_7 = make_grade(gbox_xd_cz, "radio_7", font9);
    gridLayout_2->addWidget(radio_7, 0, 0, 1, 1);
    radio_8 = make_grade(gbox_xd_cz, "radio_8", font9);
    gridLayout_2->addWidget(radio_8, 0, 1, 1, 1);
    radio_9 = make_grade(gbox_xd_cz, "radio_9", font9);
    gridLayout_2->addWidget(radio_9, 0, 2, 1, 1);

    // The ids are the grade indexes the rest of the program uses; "高一" (radio_12) is 9 and
    // "高二" (radio_11) is 10, whatever the names suggest.
    btn_group = new QButtonGroup(MainWindow);
    btn_group->setExclusive(true);
    btn_group->addButton(radio_1, 0);
    btn_group->addButton(radio_2, 1);
    btn_group->addButton(radio_3, 2);
    btn_group->addButton(radio_4, 3);
    btn_group->addButton(radio_5, 4);
    btn_group->addButton(radio_6, 5);
    btn_group->addButton(radio_7, 6);
    btn_group->addButton(radio_8, 7);
    btn_group->addButton(radio_9, 8);
    btn_group->addButton(radio_11, 10);
    btn_group->addButton(radio_12, 9);

    // Other options.
    gbox_other = make_group(centralwidget, "gbox_other", QRect(10, 280, 381, 91));
    lb_date = make_label(gbox_other, "lb_date", QRect(15, 52, 60, 16));
    btn_date = make_button(gbox_other, "btn_date", QRect(288, 50, 75, 23));
    lb_dz = make_label(gbox_other, "lb_dz", QRect(15, 22, 60, 16));
    le_dz = new QLineEdit(gbox_other);
    le_dz->setObjectName(QString::fromUtf8("le_dz"));
    le_dz->setGeometry(QRect(80, 22, 201, 20));
    le_dz->setMinimumSize(QSize(100, 0));
    le_dz->setReadOnly(true);
    btn_dz = make_button(gbox_other, "btn_dz", QRect(288, 21, 75, 23));
    combox_date = new QComboBox(gbox_other);
    combox_date->setObjectName(QString::fromUtf8("combox_date"));
    combox_date->setGeometry(QRect(80, 51, 201, 21));

    btn_qk = make_button(centralwidget, "btn_qk", QRect(420, 550, 75, 23));
    btn_down = make_button(centralwidget, "btn_down", QRect(510, 550, 75, 23));
    // Enter on the focused start button starts the run, as Space does.
    btn_down->setAutoDefault(true);

    // The lesson list and the counter are for reading: they scroll and their text can be
    // selected and copied, but not edited.
    gbox_qk = make_group(centralwidget, "gbox_qk", QRect(10, 390, 381, 201));
    horizontalLayout_4 = new QHBoxLayout(gbox_qk);
    horizontalLayout_4->setObjectName(QString::fromUtf8("horizontalLayout_4"));
    downEdit = make_reading_area(gbox_qk, "downEdit");
    downEdit->setGeometry(QRect(0, 0, 176, 167));
    horizontalLayout_4->addWidget(downEdit);

    gbox_down = make_group(centralwidget, "gbox_down", QRect(410, 280, 181, 241));
    textEdit = make_reading_area(gbox_down, "textEdit");
    textEdit->setGeometry(QRect(10, 19, 161, 212));

    MainWindow->setCentralWidget(centralwidget);
    menubar = new QMenuBar(MainWindow);
    menubar->setObjectName(QString::fromUtf8("menubar"));
    menubar->setGeometry(QRect(0, 0, 611, 23));
    MainWindow->setMenuBar(menubar);
    statusbar = new QStatusBar(MainWindow);
    statusbar->setObjectName(QString::fromUtf8("statusbar"));
    MainWindow->setStatusBar(statusbar);

    // Neither text goes through the translation lookup.
    le_dz->setPlaceholderText(QString::fromUtf8("默认D盘"));
    statusbar->showMessage(QString::fromUtf8("  感谢合作平台提供视频源"));

    set_reading_tab_order(*this);
    retranslateUi(MainWindow);

    QMetaObject::connectSlotsByName(MainWindow);
}

void Ui_MainWindow::retranslateUi(QMainWindow* MainWindow) {
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("MainWindow", text);
    };

    MainWindow->setWindowTitle(tr("Kalvora线上教学视频下载"));

    gbox_xk->setTitle(tr("学科"));
    cb_en_rj->setText(tr("人教版"));
    cb_en_wy->setText(tr("外研版"));
    cb_en_kp->setText(tr("科普版"));
    cb_en->setText(tr("英语"));
    cb_wl->setText(tr("物理"));
    cb_kx->setText(tr("科学"));
    cb_dl->setText(tr("地理"));
    cb_kx_kj->setText(tr("教科版"));
    cb_kx_xj->setText(tr("湘教版"));
    cb_kx_yj->setText(tr("粤教版"));
    cb_yw->setText(tr("语文"));
    cb_hx->setText(tr("化学"));
    cb_df->setText(tr("道法/思政"));
    cb_dl_rj->setText(tr("人教版"));
    cb_dl_zt->setText(tr("中图版"));
    cb_dl_yj->setText(tr("粤教版"));
    cb_dl_swxq->setText(tr("商务星球版"));
    cb_wl_rj->setText(tr("人教版"));
    cb_wl_ly->setText(tr("沪粤版"));
    cb_wl_kj->setText(tr("教科版"));
    cb_sx_rj->setText(tr("人教版"));
    cb_sx_bsd->setText(tr("北师大"));
    cb_sw_rj->setText(tr("人教版"));
    cb_sw_ys->setText(tr("冀少版"));
    cb_ls_rj->setText(tr("人教版"));
    cb_ls_rm->setText(tr("人民版"));
    cb_sx->setText(tr("数学"));
    cb_sw->setText(tr("生物"));
    cb_ls->setText(tr("历史"));

    gbox_xd->setTitle(tr("学段"));
    gbox_xd_gz->setTitle(tr("高中"));
    radio_12->setText(tr("高一"));
    radio_11->setText(tr("高二"));
    gbox_xd_xx->setTitle(tr("小学"));
    radio_1->setText(tr("一年级"));
    radio_2->setText(tr("二年级"));
    radio_3->setText(tr("三年级"));
    radio_4->setText(tr("四年级"));
    radio_5->setText(tr("五年级"));
    radio_6->setText(tr("六年级"));
    gbox_xd_cz->setTitle(tr("初中"));
    radio_7->setText(tr("七年级"));
    radio_8->setText(tr("八年级"));
    radio_9->setText(tr("九年级"));

    gbox_other->setTitle(tr("其他选项"));
    lb_date->setText(tr("日期选择："));
    btn_date->setText(tr("浏览"));
    lb_dz->setText(tr("保存地址："));
    btn_dz->setText(tr("浏览"));
    btn_qk->setText(tr("清空选项"));
    btn_down->setText(tr("开始下载"));
    gbox_qk->setTitle(tr("课程表"));
    gbox_down->setTitle(tr("下载选项"));
}
