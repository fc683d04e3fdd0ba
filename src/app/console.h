#pragma once

#include <QString>

// Writes one progress message and a line feed to standard output as UTF-8, flushed at once.
void console_line(const QString& message);
