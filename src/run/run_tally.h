#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What one run of the start button has done so far, and how the status bar says it.
class RunTally {
public:
    struct Failure {
        QString lesson_name;
        QString cause;
    };

    // count more lessons will be handed on; more_to_come while days remain unread, so the
    // total may still grow.
    void plan(int count, bool more_to_come);
    // count more days will be read, each adding its lessons; day_read counts one read, or given
    // up on.
    void plan_days(int count) { days_planned_ += count; }
    void day_read() { ++days_read_; }
    void begin_lesson() { ++current_; }
    void saved() { ++saved_; }
    void skipped() { ++skipped_; }
    void failed(const QString& lesson_name, const QString& cause);
    void stopped() { stopped_ = true; }
    // The run stopped because a lesson's server stayed out of reach.
    void gave_up() { gave_up_ = true; }
    // The run stopped because its download folder takes nothing more (phrase says why), with
    // free_bytes left on its disk (-1: not said).
    void folder_failed(const QString& phrase, const QString& folder, qint64 free_bytes);
    bool stopped_by_folder() const { return !folder_phrase_.isEmpty(); }
    // A day whose listing could not be fetched or read: its lessons were never known.
    void day_failed(const QString& date) { days_failed_.append(date); }
    // The run ended before these lessons (or in the middle of one, keeping only its cache), and the
    // lessons of days_unread days not yet read.
    void not_attempted(const QStringList& lesson_names, int days_unread);

    // "第3/12课"; while days remain unread, "第3课，已读取2/40天", as the total is not known yet.
    QString lesson_count_text() const;
    // Saved, skipped and failed lessons, the days that could not be read, and the lessons not
    // attempted when the run ended early; failures point to the grade folders' log.txt.
    QString summary_text() const;
    // One line per failed lesson with its cause, the dates of the days that could not be read,
    // then the lessons not attempted; empty when there are none.
    QString failures_text() const;

private:
    QString not_attempted_count_text() const;

    int planned_ = 0;
    bool more_to_come_ = false;
    int days_planned_ = 0;
    int days_read_ = 0;
    int current_ = 0;
    int saved_ = 0;
    int skipped_ = 0;
    QList<Failure> failures_;
    bool stopped_ = false;
    bool gave_up_ = false;
    QString folder_phrase_;   // why the folder stopped the run; empty when it did not
    QString folder_failure_;  // the same, with the folder and its free space
    QStringList days_failed_;
    bool ended_early_ = false;
    QStringList not_attempted_;
    int days_unread_ = 0;
};
