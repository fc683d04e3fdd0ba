#include "app/mywindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QShortcut>

#include "app/window_settings.h"
#include "run/download_list.h"
#include "schedule/portal_headers.h"
#include "selection/course_boxes.h"
#include "views/about_box.h"
#include "views/download_panel.h"
#include "views/mirror_button.h"
#include "views/run_notice.h"
#include "views/run_status.h"
#include "views/settings_dialog.h"
#include "views/window_layout.h"

const net::HeaderFields MyWindow::header = portal_headers();

MyWindow::MyWindow(QWidget* parent) : QMainWindow(parent) {
    setupUi(this);
    combox_date->clear();
    combox_date->addItem(QStringLiteral("请选择"));
    restore_folder();
    show_folder_field();
    remember_learned_connections();
    restore_window_settings(settings);
    QAction* settings_action = menubar->addAction(QStringLiteral("设置"));
    settings_action->setObjectName(QStringLiteral("action_settings"));
    connect(settings_action, &QAction::triggered, this, &MyWindow::open_settings);

    for (const EditionCount& count : dict_st) dict_js.insert(QString::fromUtf8(count.subject), 0);

    connect(btn_group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &MyWindow::rbclicked);
    connect(btn_group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &MyWindow::set_checkbox);
    connect(btn_dz, &QPushButton::clicked, this, &MyWindow::set_brower_path);
    connect(btn_down, &QPushButton::clicked, this, &MyWindow::download_subjcet);
    connect(combox_date, QOverload<int>::of(&QComboBox::activated), this, &MyWindow::select_data);
    connect(btn_date, &QPushButton::clicked, this, &MyWindow::browse_days);
    for (QCheckBox* box : course_boxes(*this)) {
        connect(box, &QCheckBox::stateChanged, this, [this, box] { check_santai(box); });
    }
    connect(btn_qk, &QPushButton::clicked, this, &MyWindow::clear_options);

    download_list_ = new DownloadList(engine_, this);
    // A child from the start, so that its columns are measured in the window's font.
    download_panel_ = new DownloadPanel(*download_list_, this);
    connect(download_panel_, &DownloadPanel::retry_requested, this, &MyWindow::retry_failed);
    connect(download_panel_, &DownloadPanel::resume_requested, this, &MyWindow::resume_run);
    lay_out_window(this, centralwidget, download_panel_);
    restore_window_state();
    run_status_ = new RunStatus(statusbar, engine_, *download_list_);
    connect(run_status_->show_failed_button(), &QPushButton::clicked, download_panel_,
            &DownloadPanel::show_failed);
    run_notice_ = new RunNotice(this, *download_list_);
    download_list_->show_folder(download_folder());
    offer_resume();
    connect(run_status_->stop_button(), &QPushButton::clicked, this, &MyWindow::stop_run);
    // Beside 停止, so that the start is in sight however far the form is scrolled.
    QPushButton* start = mirror_button(btn_down, "btn_start", statusbar);
    run_status_->add_action(start);
    QWidget::setTabOrder(btn_down, run_status_->stop_button());
    run_status_->add_last(about_button(this, statusbar));
    // Esc presses the stop button, which does nothing outside a run.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, run_status_->stop_button(), &QPushButton::click);
}

MyWindow::~MyWindow() {
    save_window_state();
    // Before the engine it uses: children go only after the members.
    delete run_;
    // Closed mid-run: the computer may sleep again.
    wake_hold_->release();
}

void MyWindow::open_settings() {
    auto* dialog = new SettingsDialog(settings, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { apply_settings(dialog->settings()); });
    // Not modal to the program: the run goes on behind it.
    dialog->open();
}

void MyWindow::apply_settings(const RunSettings& changed) {
    settings = changed;
    store_window_settings(settings);
    if (run_) run_->take_settings(settings);
}

net::FetchRequest MyWindow::portal_request(const QString& address) const {
    net::FetchRequest request;
    request.url = address;
    request.headers = header;
    request.timeout_ms = settings.timeout_ms;
    request.proxy = settings.proxy;
    return request;
}
