#include "settings/build_settings.h"

#include <string_view>

// The values are compile definitions of this file alone (CMakeLists.txt).
RunSettings build_settings(const net::HeaderFields& portal_headers) {
    RunSettings settings;
    settings.portal_base = QStringLiteral(PORTAL_BASE_URL);
    settings.portal_headers = portal_headers;
    settings.timeout_ms = FETCH_TIMEOUT_MS;
    settings.connections = SEGMENT_CONNECTIONS;
    settings.connections_max = SEGMENT_CONNECTIONS_MAX;
    settings.segment_max_bytes = SEGMENT_MAX_BYTES;
    settings.video_container = std::string_view(VIDEO_CONTAINER) == "joined"
                                   ? VideoContainer::Joined
                                   : VideoContainer::Mp4;
    settings.outage_limit_s = OUTAGE_LIMIT_S;
    settings.cache_keep_days = CACHE_KEEP_DAYS;
    // Behind a school's or an office's proxy as a browser is.
    settings.proxy.mode = net::ProxyMode::System;
    settings.keep_awake = KEEP_AWAKE;
    settings.speed_limit = SPEED_LIMIT_KIB_S * 1024LL;
    return settings;
}

QString program_version() { return QStringLiteral(APP_VERSION); }
