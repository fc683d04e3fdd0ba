#pragma once

#include "failure/failure.h"

class QFileDevice;

// Called right before a write (or an open, a flush) whose failure is then read with
// last_write_was_out_of_space() or failed_write().
void clear_last_write_error();

// Read right after a write that failed, before any other call of the system: whether it
// failed because the disk, or the user's quota, is full (errno; on Windows also the thread's
// last error, as Qt writes through the system's own calls there).
bool last_write_was_out_of_space();

// A write into the download folder that failed: a full disk, or a folder that refuses it.
Failure write_failure(bool out_of_space, const QString& detail);

// Read right after a call on file that failed, as last_write_was_out_of_space(): the failure,
// in the system's words, as QFile says only "Unknown error" for a write a full disk cut short.
Failure failed_write(const QFileDevice& file);
