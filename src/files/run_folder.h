#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "failure/failure.h"

// The download folder as this program lays it out; the one place that knows its names:
//   ydown.txt                 the record: one line per saved lesson
//   <grade>/                  a grade's videos (the folder itself for an empty grade text)
//   <grade>/log.txt           one line per failed lesson of the grade
//   <grade>/<video>.kalvora-part   a video still being written
//   cache/kalvora-lesson-<id>-<id digest>-<playlist>[-<n>]/   one lesson's fetched files, kept
//                                  until it is saved (KeptLesson)
//   .kalvora-run.lock         held by the run that uses the folder
//   kalvora-run-plan.json     what a run that has not ended still has to do
//   kalvora-list.json         the download list's rows, kept for the next start
class RunFolder {
public:
    explicit RunFolder(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }
    QString record_file() const;
    QString grade_folder(const QString& grade_text) const;
    QString log_file(const QString& grade_text) const;
    QString video_file(const QString& grade_text, const QString& lesson_name) const;
    QString cache_folder() const;
    // One lesson's cache folder: the same for every download of the lesson while its playlist
    // lists the same segments (fingerprint), so that a download finds what an earlier one kept.
    // Ids that look alike once made a plain name still get folders of their own. A spare
    // (1, 2, ...) is a folder beside it, for when that one holds another lesson's files.
    QString lesson_cache_folder(const QString& content_id, const QString& fingerprint,
                                int spare = 0) const;
    QString lock_file() const;
    // What a run that has not ended still has to do (RunPlan), so that it can be continued.
    QString run_plan_file() const;
    // The download list's rows of the runs into this folder (DownloadList), kept across starts.
    QString list_file() const;
    // A QTemporaryFile template that tells whether files can be made here.
    QString probe_template() const;
    // The system's reason why no file can be made in the folder (read-only, no permission, a
    // drive that is not there), found by trying to; nothing when one can.
    std::optional<QString> write_failure() const;

    // A failed lesson's line in its grade's log.txt.
    static QString failure_line(const QString& content_id);
    // The fields log.txt keeps after a failure line: the lesson's name, when it failed and why,
    // in the user's words.
    static QStringList failure_fields(const QString& lesson_name, const QDateTime& when,
                                      const QString& phrase);

    // Whether a whole line of the record holds content_id; an empty record is made when there
    // is none. Bytes that are not UTF-8 are read as replacement characters. Nothing when the
    // record cannot be made or read.
    std::optional<bool> is_recorded(const QString& content_id) const;
    // As is_recorded, with content_id as a whole word of the line: neither a letter nor a digit
    // before or after it, so that a longer id holding it records another lesson. What decides
    // a removal asks this.
    std::optional<bool> is_recorded_as_a_word(const QString& content_id) const;

    // Removes what killed runs left behind, known by names only this program makes, in the
    // places it makes them: unfinished videos, the temporaries of the plan, of the download list
    // and of kept lists that a killed run was writing, and lessons' cache folders, except those
    // kept for a lesson not recorded yet and written to within keep_days; whatever else lies there
    // stays. Nothing is removed through a link: a link itself may go, never what it points to. Only
    // the holder of the folder's lock may call it, as only then none of them is in use.
    void remove_leftovers(int keep_days) const;

private:
    // Whether a whole line of the record matches; is_recorded's record, made or read.
    std::optional<bool> any_record_line(const std::function<bool(const QString&)>& matches) const;

    QString path_;
};

// Appends text and the system's line end to a UTF-8 file (no byte-order mark) whole or not at
// all (append_whole), creating it if missing; flushed and closed before returning. A last line
// cut off before gets its line end first. False when the line could not be written, with why (if
// given) saying why.
bool append_text_line(const QString& path, const QString& text, Failure* why = nullptr);

// text, then each field after a tab; a tab or line break inside a field becomes a blank.
QString line_with_fields(const QString& text, const QStringList& fields);

// Appends the line as append_text_line does, announcing it on the console first, and says on
// the console when it could not be written. More fields (line_with_fields) go to the file only.
bool write_record_line(const QString& path, const QString& text, Failure* why = nullptr,
                       const QStringList& more_fields = {});
