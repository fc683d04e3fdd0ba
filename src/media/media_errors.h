#pragma once

#include <QString>

// libavformat's own complaints are kept, not printed: the last error a thread's library calls
// logged becomes part of the cause they fail with, and standard error keeps one line per
// failure.
void keep_media_library_errors();
// Forgets what the library last logged on this thread.
void clear_media_error();
// What a library call's error code means, with what the library last logged on this thread.
QString media_error_text(int code);
