#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The steps of one lesson's download that know nothing of the window.

// info.playurl of a play answer; nothing when the answer is not JSON or has no such text.
std::optional<QString> play_url_from_answer(const QByteArray& body);

// Playlists and segments are fetched over http or https only.
bool is_web_address(const QString& address);

// Appends text and the system's line end to a UTF-8 file (no byte-order mark), creating it if
// missing; flushed and closed before returning. False when the line could not be written.
bool append_text_line(const QString& path, const QString& text);

// Appends the line as append_text_line does, announcing it on the console first, and says on
// the console when it could not be written.
void write_record_line(const QString& path, const QString& text);

// Renames from over to (replacing it); false when that failed.
bool rename_over(const QString& from, const QString& to);

// Copies the parts byte for byte, in order, into target + kUnfinishedSuffix and renames that over
// target only when every part was copied; otherwise target is left as it was and the unfinished
// file is removed. keep_going is asked before each block is copied; false abandons the
// join.
bool join_files(const QStringList& parts, const QString& target,
                const std::function<bool()>& keep_going);
