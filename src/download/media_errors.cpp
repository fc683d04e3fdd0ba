#include "download/media_errors.h"

#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

thread_local QString last_library_error;

void keep_library_error(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int print_prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &print_prefix);
    last_library_error = QString::fromUtf8(line).trimmed();
}

}  // namespace

void keep_media_library_errors() {
    static std::once_flag routed;
    std::call_once(routed, [] { av_log_set_callback(keep_library_error); });
}

void clear_media_error() { last_library_error.clear(); }

QString media_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    QString cause = QString::fromUtf8(text);
    if (!last_library_error.isEmpty()) cause += QStringLiteral(" (%1)").arg(last_library_error);
    return cause;
}
