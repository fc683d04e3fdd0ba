#pragma once

#include <QString>
#include <optional>
#include <utility>

// The download folder as this program lays it out; the one place that knows its names:
//   ydown.txt                 the record: one line per saved lesson
//   <grade>/                  a grade's videos (the folder itself for an empty grade text)
//   <grade>/log.txt           one line per failed lesson of the grade
//   <grade>/<video>.kalvora-part   a video still being written
//   cache/kalvora-lesson-XXXXXX/   one lesson's fetched files while it downloads
//   .kalvora-run.lock         held by the run that uses the folder
class RunFolder {
public:
    explicit RunFolder(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }
    QString record_file() const;
    QString grade_folder(const QString& grade_text) const;
    QString log_file(const QString& grade_text) const;
    QString video_file(const QString& grade_text, const QString& lesson_name) const;
    QString cache_folder() const;
    // A QTemporaryDir template for one lesson's cache folder.
    QString lesson_cache_template() const;
    QString lock_file() const;
    // A QTemporaryFile template that tells whether files can be made here.
    QString probe_template() const;

    // A failed lesson's line in its grade's log.txt.
    static QString failure_line(const QString& content_id);

    // Whether the record holds content_id; an empty record is made when there is none. Nothing
    // when the record cannot be made or read, or is not UTF-8.
    std::optional<bool> is_recorded(const QString& content_id) const;

    // Removes what killed runs left behind: lessons' cache folders and unfinished videos, known
    // by names only this program makes, in the places it makes them; whatever else lies there
    // stays. Only the holder of the folder's lock may call it, as only then none of them is in
    // use.
    void remove_leftovers() const;

private:
    QString path_;
};

// Appends text and the system's line end to a UTF-8 file (no byte-order mark), creating it if
// missing; flushed and closed before returning. False when the line could not be written.
bool append_text_line(const QString& path, const QString& text);

// Appends the line as append_text_line does, announcing it on the console first, and says on
// the console when it could not be written.
void write_record_line(const QString& path, const QString& text);
