#include "media/media_errors.h"

#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

// A plain buffer, not a QString: with MinGW's emulated thread-local storage, the destructor of a
// thread_local object can run after its thread's storage is freed, corrupting the heap as the
// thread ends (each remux runs on a thread of its own).
constexpr int kErrorLength = 512;
thread_local char last_library_error[kErrorLength];

void keep_library_error(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    int print_prefix = 1;
    av_log_format_line2(context, level, format, arguments, last_library_error, kErrorLength,
                        &print_prefix);
}

}  // namespace

void keep_media_library_errors() {
    static std::once_flag routed;
    std::call_once(routed, [] { av_log_set_callback(keep_library_error); });
}

void clear_media_error() { last_library_error[0] = '\0'; }

QString media_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    QString cause = QString::fromUtf8(text);
    const QString logged = QString::fromUtf8(last_library_error).trimmed();
    if (!logged.isEmpty()) cause += QStringLiteral(" (%1)").arg(logged);
    return cause;
}
