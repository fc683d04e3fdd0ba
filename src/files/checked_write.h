#pragma once

#include <QByteArray>
#include <QString>

#include "failure/failure.h"

// Writes to the download folder that either reach the disk whole or change nothing: every write
// and flush is checked, as a full disk cuts a write short, and a system that buffers may report
// that only on the flush. When one fails, why (if given) says why: a full disk or a folder that
// refuses it, in the system's words.

// Replaces path's content with bytes through a file beside it, renamed over path only once all
// of bytes is in it; otherwise path is left as it was. A rename refused while another reader
// holds path open (Windows) is tried again for up to a second; it blocks the caller meanwhile.
bool replace_whole(const QString& path, const QByteArray& bytes, Failure* why = nullptr);

// Appends bytes to path in one write, creating it if missing. A write cut short is taken back:
// the file is cut back to where it ended before, or removed if this call made it.
bool append_whole(const QString& path, const QByteArray& bytes, Failure* why = nullptr);
