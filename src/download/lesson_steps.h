#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "net/http_client.h"

// The steps of one lesson's download that know nothing of the window.

// check_down's result for a segment that failed other than by time-out (a refused or reset
// connection, an HTTP error status, a file that cannot be written). Like 6 (every attempt timed
// out) it is above 5, so the lesson takes its failure path either way.
inline constexpr int kSegmentFetchFailed = 7;

// info.playurl of a play answer; nothing when the answer is not JSON or has no such text.
std::optional<QString> play_url_from_answer(const QByteArray& body);

// Playlists and segments are fetched over http or https only.
bool is_web_address(const QString& address);

// Fetches url into path with no extra header fields, retrying time-outs up to five times and
// announcing each retry that times out. Returns the try count: 1 + the retries that timed out,
// 6 when all six attempts timed out, kSegmentFetchFailed on any other failure. Whenever the
// result is above 5 nothing is left at path, so a partial body never passes for a segment.
int fetch_with_retries(net::HttpClient& http, const QString& url, const QString& path);

// Appends text and the system's line end to a UTF-8 file (no byte-order mark), creating it if
// missing; flushed and closed before returning. False when the line could not be written.
bool append_text_line(const QString& path, const QString& text);

// Copies the parts byte for byte, in order, into a temporary file beside target and renames it
// over target only when every part was copied; otherwise target is left as it was and the
// temporary file is removed. after_each runs after each part is appended.
bool join_files(const QStringList& parts, const QString& target,
                const std::function<void()>& after_each);

void remove_files(const QStringList& paths);
