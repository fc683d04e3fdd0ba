#include "schedule/grade_paths.h"

QString grade_page_address(const QString& portal_base, int grade_id) {
    return portal_base + QStringLiteral("/zt/special/elyb/jy-course?p=/") +
           QString::fromUtf8(kGradePaths.at(static_cast<size_t>(grade_id))) +
           QStringLiteral("njsy/index.json");
}

QString day_listing_address(const QString& portal_base, const QString& day_key) {
    return portal_base + QStringLiteral("/api/special/elyb/jydata?p=") + day_key;
}

QString play_answer_address(const QString& portal_base, const QString& content_id) {
    return portal_base + QStringLiteral("/api/portal/h5inter/auth-play?contid=") + content_id;
}
