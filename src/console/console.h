#pragma once

#include <QString>

// Writes one progress message and a line feed to standard output as UTF-8, flushed at once.
void console_line(const QString& message);

// The progress line of a segment retry that timed out, after `tries` attempts.
QString retry_line_text(int tries);
void console_retry_line(int tries);

// Writes one line of diagnostics (why something failed) to standard error, so that standard
// output keeps only the progress lines.
void diagnostic_line(const QString& message);
