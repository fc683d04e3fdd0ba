#pragma once

#include <QByteArray>
#include <QCheckBox>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "download/download_engine.h"
#include "net/fetch_slot.h"
#include "schedule/day_option.h"
#include "schedule/day_table.h"
#include "ui/ui_mainwindow.h"

struct DayListing;
class RunStatus;

// The one window: all state of the running program and the handlers bound to its widgets.
// Handlers are defined in app/, one file per subsystem; they wait for the network only in local
// event loops, so the window keeps handling its events throughout.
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

    // Build-time settings; tests point them at their own portal and shorten the time-out.
    QString portal_base = QStringLiteral(PORTAL_BASE_URL);
    int fetch_timeout_ms = FETCH_TIMEOUT_MS;
    // Segment transfers of one lesson in flight at once.
    int segment_connections = SEGMENT_CONNECTIONS;
    // The largest segment body accepted.
    qint64 segment_max_bytes = SEGMENT_MAX_BYTES;
    // Seconds a lesson waits for a server it cannot reach before it fails.
    int outage_limit_s = OUTAGE_LIMIT_S;
    // Waits before a fetch is tried again; tests shorten them.
    RetryBackoff retry_backoff;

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
    // Ends the lesson being downloaded (nothing of it is left behind) and starts no further
    // lesson of this run. Safe inside any handler, also while the run waits below it.
    void stop_run();
    RunStatus& run_status() { return *run_status_; }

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
    // GET with the header set, waited for in slot; nothing when a newer fetch of the same slot
    // overtook it.
    std::optional<net::FetchResult> get_portal(net::FetchSlot& slot, const QString& address);

    enum class ListingFetch { Ok, Failed, Overtaken };
    // A day's listing, or why there is none: the day has no key, the listing cannot be fetched
    // or read, or a newer fetch of the same slot overtook it.
    ListingFetch fetch_day_listing(net::FetchSlot& slot, const DayOption& day, DayListing* listing);

    // The lessons of one run of the start button.
    void download_day_table(bool only_selected);
    // A batch of lessons, shown in the status bar from its start to its summary.
    void begin_run();
    void end_run();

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
    // Puts it back without running the click handlers.
    void show_grade(const ShownGrade& shown);
    // The date list's rows for days, or nothing when a day's text is not a date.
    static std::optional<QStringList> date_rows(const QList<DayOption>& days);
    // "请选择" and the rows of the days.
    void fill_date_list(const QStringList& day_rows);

    DownloadEngine engine_;
    net::FetchSlot grade_page_fetch_{engine_.fetcher()};
    net::FetchSlot day_listing_fetch_{engine_.fetcher()};
    net::FetchSlot run_listing_fetch_{engine_.fetcher()};
    // The window as it was before the first grade click still waiting for its page: a click
    // that fails puts it back, so the window never shows one grade with another's days.
    std::optional<ShownGrade> grade_before_click_;
    // The latest grade click showed its grade; set_checkbox follows only then (not when it
    // failed, nor when a newer click overtook it and has set the boxes already).
    bool grade_click_shown_ = false;
    RunStatus* run_status_ = nullptr;
    bool run_active_ = false;
    bool run_stopped_ = false;
};
