#pragma once

#include <QHash>
#include <QString>
#include <optional>

// The fetched files of a lesson that has not finished, kept in its cache folder so that its next
// download fetches only what is missing. A list in the folder (written after each file's data,
// one line per file) names the files that arrived whole and passed their checks, with their
// sizes; a file not listed, or no longer of its listed size, was cut off and is fetched again.
class KeptLesson {
public:
    // The list's name inside a lesson's cache folder.
    static const QString kListName;

    // Opens the list in folder, starting it for content_id when there is none; false when it
    // cannot be started or read; why (if given) says why a list could not be started, in the
    // system's words.
    bool open(const QString& folder, const QString& content_id, QString* why = nullptr);

    // Whether the file (a path in the folder) arrived whole in an earlier download.
    bool has(const QString& file) const;
    // Whether no file has arrived whole, in this download or an earlier one.
    bool holds_nothing() const { return arrived_.isEmpty(); }
    // Notes that the file arrived whole; a list that cannot be written keeps the lesson from
    // resuming, nothing more.
    void note_arrived(const QString& file);

    // The lesson a kept folder belongs to; nothing for a folder without a list.
    static std::optional<QString> content_id_of(const QString& folder);

private:
    QString list_;
    QHash<QString, qint64> arrived_;  // file name, size
};
