#pragma once

#include <QGroupBox>
#include <QHash>

class DownloadList;
class QLabel;
class QMenu;
class QComboBox;
class QPushButton;
class QTableView;

// 下载列表: the lessons of the folder's runs, each with its state and its run. A saved lesson opens
// with the desktop's player (double-click or Enter) or in its folder; any row's name, id, video and
// cause can be copied, and the selected row's whole state shows below the list; 重试失败的课 asks
// for a run of the lessons that failed or were not tried.
class DownloadPanel : public QGroupBox {
    Q_OBJECT

public:
    DownloadPanel(DownloadList& list, QWidget* parent = nullptr);

    QTableView* view() const { return view_; }
    // As wide as every column with room for the topic.
    QSize sizeHint() const override;
    QPushButton* retry_button() const { return retry_; }
    // Which rows the list shows: 全部, 未完成 (all but the saved and skipped) or 失败.
    QComboBox* filter() const { return filter_; }
    // 清除已完成: takes the rows that have ended off the list; their files stay.
    QPushButton* clear_button() const { return clear_; }
    QPushButton* resume_button() const { return resume_; }
    // Offers to continue the folder's last run, which has lessons left (more: and days not read
    // yet); below 0, nothing to continue.
    void offer_resume(int lessons, bool more);
    // A notice above the list, wrapped so that it is never cut; empty hides it.
    void show_notice(const QString& text);
    // Shows only the failed rows, the first of them selected and in sight.
    void show_failed();
    // What the context menu offers on row; the caller owns the menu.
    QMenu* context_menu(int row);
    // Whether another run may start now: the retry button waits for the run to end.
    void set_run_active(bool active);

signals:
    void retry_requested();
    void resume_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open_row(int row);
    // Hides the columns that give way where the topic would have too little room.
    void give_way();
    // The room the topic keeps before any column gives way.
    int topic_room() const;
    void show_detail();
    // Hides the rows the filter leaves out, of those from first to last (-1: to the end).
    void apply_filter(int first = 0, int last = -1);
    void update_retry();
    void update_clear();

    DownloadList& list_;
    QLabel* notice_;
    QTableView* view_;
    QLabel* detail_;
    // The widths the columns that gave way had, to count them at when they may come back.
    QHash<int, int> hidden_widths_;
    bool giving_way_ = false;
    int preferred_width_ = 0;
    QPushButton* retry_;
    QComboBox* filter_;
    QPushButton* clear_;
    QPushButton* resume_;
    bool run_active_ = false;
};
