#pragma once

#include <QByteArray>
#include <QCheckBox>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QString>
#include <optional>

#include "download/download_engine.h"
#include "net/fetch_slot.h"
#include "schedule/day_option.h"
#include "schedule/day_table.h"
#include "ui/ui_mainwindow.h"

struct DayListing;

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
    int check_down(const QString& url, const QString& filename);
    QString create_dir(const QString& path);
    void create_write_txt(const QString& path_file_name, const QString& subject);
    DownloadEngine& engine() { return engine_; }
    // Ends the lesson being downloaded (nothing of it is left behind) and starts no further
    // lesson of this run.
    void stop_run();

public slots:
    void rbclicked();
    void set_checkbox();
    void select_data(int index);
    void check_santai(QCheckBox* cb);
    void set_brower_path();
    void download_subjcet();
    void clear_options();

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

    DownloadEngine engine_;
    net::FetchSlot grade_page_fetch_{engine_.fetcher()};
    net::FetchSlot day_listing_fetch_{engine_.fetcher()};
    net::FetchSlot run_listing_fetch_{engine_.fetcher()};
    // The latest grade click was overtaken by a newer one, which has set the boxes already.
    bool grade_click_overtaken_ = false;
    bool run_stopped_ = false;
};
