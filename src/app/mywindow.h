#pragma once

#include <QByteArray>
#include <QCheckBox>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <memory>
#include <optional>

#include "app/latest_fetch.h"
#include "desktop/wake_hold.h"
#include "lesson/download_engine.h"
#include "run/lesson_batch.h"
#include "schedule/day_option.h"
#include "schedule/day_table.h"
#include "settings/build_settings.h"
#include "settings/run_settings.h"
#include "ui/ui_mainwindow.h"

struct DayListing;
class QDialog;
class DownloadList;
class DownloadPanel;
class RunNotice;
class RunStatus;

// The one window: all state of the running program and the handlers bound to its widgets.
// Handlers are defined in app/, one file per subsystem. The start button's run is a LessonBatch
// driven by the engine's signals, so no handler waits for a run; only the operations called
// directly (all_down, down_message_box, get_m3u8, check_down) wait for their work, in local
// event loops, so that it is done when they return.
class MyWindow : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT

public:
    // Sent with every portal request (grade page, day listing, play answer).
    static const net::HeaderFields header;

    explicit MyWindow(QWidget* parent = nullptr);
    ~MyWindow() override;

    int grade_id = -1;
    QList<DayOption> list_date;
    int combox_index = 0;
    DayTable dict_id;
    QList<QCheckBox*> list_yx;
    QMap<QString, int> dict_js;
    QString download_path = QStringLiteral("D:");
    QString select_path;
    int yes_to_all = 0;

    // How runs reach the portal and fetch lessons: the build's settings with the header set.
    // Every run takes them whole when it starts; tests point them at their own portal and
    // shorten the waits.
    RunSettings settings = build_settings(header);

    // Where files go: download_path, except that "D:" stands for the user's download folder on
    // systems without drive letters (app/).
    QString download_folder() const;

    // Selection logic.
    void hui_kexuan(const QList<QCheckBox*>& boxes);
    QString subject_to_str() const;

    // Downloading.
    void all_down(bool flag);
    // Nothing when the record file cannot be created or read, or is not UTF-8.
    std::optional<bool> is_id(const QString& contentId);
    void down_message_box(const QString& contentId, const QString& subject_name,
                          const QString& grade);
    void get_m3u8(const QString& contentId, const QString& title, const QString& grade);
    // The try count: 1 + the retries that failed; above 5 when the fetch failed (6 when every
    // try failed in passing, kCheckDownFailed when it failed otherwise).
    int check_down(const QString& url, const QString& filename);
    static constexpr int kCheckDownFailed = 7;
    QString create_dir(const QString& path);
    void create_write_txt(const QString& path_file_name, const QString& subject);
    DownloadEngine& engine() { return engine_; }
    // Ends the lesson being downloaded (nothing of it is left outside its cache folder, which
    // keeps what arrived whole for its next download) and starts no further lesson of this run.
    // Safe inside any handler, also while the run waits below it.
    void stop_run();
    RunStatus& run_status() { return *run_status_; }
    DownloadList& download_list() { return *download_list_; }
    DownloadPanel& download_panel() { return *download_panel_; }
    RunNotice& run_notice() { return *run_notice_; }
    // A new run of the listed lessons that failed or were not tried, of whichever run.
    void retry_failed();
    // Continues the download folder's last run, which did not end: its remaining lessons, the
    // unfinished one first, with the answers given before.
    void resume_run();
    // The run of the start button, or of all_down, while it lasts.
    bool run_active() const { return run_ != nullptr; }
    // 设置: the dialog, from the window's menu, for what a run may change without a new build.
    void open_settings();
    // What the dialog was left with: kept with the chosen folder, taken by the run going from
    // its next lesson on (its speed limit at once).
    void apply_settings(const RunSettings& changed);
    // The most bytes a second that runs receive (settings.speed_limit; 0: no limit), from now
    // on: the run going, if any, takes it at once.
    void set_speed_limit(qint64 bytes_per_second);
    // What keeps the computer awake during a run (settings.keep_awake): the system's, or a
    // test's recorder; set outside a run.
    void set_wake_hold(std::unique_ptr<WakeHold> hold) { wake_hold_ = std::move(hold); }
    // A grade click or a day choice is waiting for its page.
    bool pages_pending() const {
        return grade_page_fetch_.pending() || day_listing_fetch_.pending();
    }

signals:
    // A run has ended, its summary shown and its folder released.
    void run_finished();
    // stop_run has been called: an open repeat question is withdrawn unanswered.
    void stopping(QPrivateSignal);

public slots:
    void rbclicked();
    void set_checkbox();
    void select_data(int index);
    void check_santai(QCheckBox* cb);
    void set_brower_path();
    void download_subjcet();
    void clear_options();

protected:
    // Closing the window stops the run, so that nothing goes on downloading unseen.
    void closeEvent(QCloseEvent* event) override;

private:
    // A GET of a portal page with the header set.
    net::FetchRequest portal_request(const QString& address) const;
    // What a grade click or a day choice does once its page has arrived.
    void show_grade_page(const net::FetchResult& page);
    // Nothing when the day has no key or its listing cannot be fetched or read.
    void show_day_listing(const DayListing* listing);
    // 浏览 beside 日期选择: the calendar of the grade's days, whose choice chooses that row as
    // the date list does; or why there is none yet.
    void browse_days();

    // A run into the download folder as it is now, holding that folder; nothing (and the user
    // told why) when another run holds it or it cannot be written to.
    LessonBatch* prepare_run();
    // The chosen day's lessons, all of them or those of the ticked boxes.
    void add_day_table(LessonBatch* run, bool only_selected) const;
    // Every day of the grade, each read when the run reaches it.
    void add_all_days(LessonBatch* run, bool flag) const;
    // Starts the run; it is shown in the status bar from now to its summary, and in the list
    // below the rows of earlier runs, in the rows of its lessons that failed or were not tried.
    void launch(LessonBatch* run);
    void on_run_finished();
    // Holds the computer awake for the run that starts, and says when a battery may end that.
    void keep_awake();
    // Says, in the status bar and the list's notice, when the lessons left will not fit.
    void show_space_estimate(qint64 needed, qint64 free_bytes);
    // The repeat question of a lesson recorded in folder's ydown.txt, with its console lines.
    // reply has the answer: at once when nothing needs asking, otherwise once the user answers,
    // the window usable meanwhile. Esc or its close box skips the lesson. Returns the question
    // while it is open, nothing when answered at once. A stop (stopping) withdraws it, and so
    // does run, asked for, when it withdraws its question: reply is not called then.
    QDialog* ask_record(const QString& folder, const QString& contentId,
                        const QString& subject_name, std::shared_ptr<LessonConsole> console,
                        LessonBatch::RecordReply reply, const LessonBatch* run = nullptr);
    // A message box shown once the handler has returned, so that nothing waits on it.
    void inform_later(const QString& text);

    // What the window shows of a grade: its button, days and chosen day.
    struct ShownGrade {
        int grade_id = -1;
        QList<DayOption> days;
        QStringList rows;
        int row = 0;
        int combox_index = 0;
        DayTable day;
        QString lessons;
    };
    ShownGrade shown_grade() const;
    // The folder last chosen with 浏览, in this or an earlier start of the program.
    void restore_folder();
    // 保存地址 opens the folder chooser when pressed, and names the default folder.
    void show_folder_field();
    // The window's size and place, its divider, the list's columns and filter, as the last
    // window left them (saved when it goes).
    void restore_window_state();
    void save_window_state() const;
    // The segment transfers each server settled at, in this or an earlier start of the program:
    // given to the engine, and kept as it learns them.
    void remember_learned_connections();
    // Offers to continue the download folder's last run when it did not end; whether it does.
    bool offer_resume();

    // Puts it back without running the click handlers.
    void show_grade(const ShownGrade& shown);
    // The date list's rows for days, or nothing when a day's text is not a date.
    static std::optional<QStringList> date_rows(const QList<DayOption>& days);
    // "请选择" and the rows of the days.
    void fill_date_list(const QStringList& day_rows);

    DownloadEngine engine_;
    LatestFetch grade_page_fetch_{engine_.fetcher()};
    LatestFetch day_listing_fetch_{engine_.fetcher()};
    // The window as it was before the first grade click still waiting for its page: a click
    // that fails puts it back, so the window never shows one grade with another's days.
    std::optional<ShownGrade> grade_before_click_;
    // The latest grade click showed its grade; set_checkbox follows only then (not when it
    // failed, nor when a newer click overtook it and has set the boxes already).
    bool grade_click_shown_ = false;
    RunStatus* run_status_ = nullptr;
    DownloadList* download_list_ = nullptr;
    DownloadPanel* download_panel_ = nullptr;
    RunNotice* run_notice_ = nullptr;
    LessonBatch* run_ = nullptr;
    bool run_stopped_ = false;
    // Writes the settings that change during a run, in order, off the window's thread: each
    // write syncs the file to the disk, which may wait on the segments being written. Gone only
    // once every write is done.
    QThreadPool settings_writes_;
    QString space_warning_;  // shown for the run going, until the lessons left fit again
    std::unique_ptr<WakeHold> wake_hold_ = make_system_wake_hold();
};
