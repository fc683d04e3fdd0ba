#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

#include "failure/failure.h"

// The fetched files of a lesson that has not finished, kept in its cache folder so that its next
// download fetches only what is missing. A list in the folder (written after each file's data,
// one line per file) names the files that arrived whole and passed their checks, with their
// sizes and SHA-256 digests; a file not listed, or no longer of its listed size, was cut off and
// is fetched again, and one whose bytes no longer give its digest is fetched again too. Lines
// without a digest (lists of earlier versions) keep nothing.
class KeptLesson {
public:
    // The list's name inside a lesson's cache folder.
    static const QString kListName;

    enum class Opening {
        Opened,       // the folder's list is the lesson's, or a new one was started for it
        OtherLesson,  // the folder holds another lesson's list, or one that cannot be read
        Unwritable,   // there was no list, and none could be written
    };
    // Opens the list in folder, starting it for content_id when there is none; why (if given)
    // says why a list could not be started.
    Opening open(const QString& folder, const QString& content_id, Failure* why = nullptr);

    struct Listed {
        qint64 size = 0;
        QByteArray sha256;  // hex
    };
    // What the list says of the file (a path in the folder), when it arrived whole in an earlier
    // download and is still of its listed size; whether its bytes are still those is for the
    // caller to check.
    std::optional<Listed> listed(const QString& file) const;
    // Whether no file has arrived whole, in this download or an earlier one.
    bool holds_nothing() const { return arrived_.isEmpty(); }
    // Notes that the file arrived whole, its bytes of the given digest; a list that cannot be
    // written keeps the lesson from resuming, nothing more.
    void note_arrived(const QString& file, const QByteArray& sha256);
    // Forgets a file that did not pass its checks, for this download.
    void forget(const QString& file);
    // Empties the list, for a lesson that has changed since its files were kept; false when the
    // list could not be started anew, with why (if given) saying why.
    bool start_over(Failure* why = nullptr);

    // The lesson a kept folder belongs to; nothing for a folder without a list.
    static std::optional<QString> content_id_of(const QString& folder);

private:
    QString list_;
    QString content_id_;
    QHash<QString, Listed> arrived_;  // by file name
};
