#pragma once

#include <QByteArray>
#include <QCheckBox>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QString>
#include <optional>

#include "net/http_client.h"
#include "schedule/day_option.h"
#include "schedule/day_table.h"
#include "ui/ui_mainwindow.h"

struct DayListing;

// The one window: all state of the running program and the handlers bound to its widgets.
// Handlers are defined in the folder of their subsystem (schedule/, selection/, download/).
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

    // Where files go: download_path, except that "D:" stands for the user's download folder on
    // systems without drive letters (app/).
    QString download_folder() const;

    // Selection logic (selection/).
    void hui_kexuan(const QList<QCheckBox*>& boxes);
    QString subject_to_str() const;

    // Downloading (download/).
    void all_down(bool flag);
    // Nothing when the record file cannot be created or read, or is not UTF-8.
    std::optional<bool> is_id(const QString& contentId);
    void down_message_box(const QString& contentId, const QString& subject_name,
                          const QString& grade);
    void get_m3u8(const QString& contentId, const QString& title, const QString& grade);
    int check_down(const QString& url, const QString& filename);
    QString create_dir(const QString& path);
    void create_write_txt(const QString& path_file_name, const QString& subject);

public slots:
    void rbclicked();
    void set_checkbox();
    void select_data(int index);
    void check_santai(QCheckBox* cb);
    void set_brower_path();
    void download_subjcet();
    void clear_options();

private:
    // GET with the header set, on the window's one connection-keeping client.
    net::TextResult get_portal(const QString& address);

    // A day's listing, or nothing when the day has no key or the listing cannot be fetched or
    // read (schedule/).
    std::optional<DayListing> fetch_day_listing(const DayOption& day);

    // The lessons of one run of the start button (download/).
    void download_day_table(bool only_selected);

    net::HttpClient http_;
};
