#pragma once

#include <QString>
#include <array>

// Fragment of the grade page address per grade id, each used exactly as written.
inline constexpr std::array<const char*, 11> kGradePaths = {
    "clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/y",      "clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/er",
    "clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/san",    "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/si",
    "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/wu", "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/liu",
    "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/qi", "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/ba",
    "clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/jiu",    "%20/clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/shi",
    "clt4/xtysxkhd/zt/zz/jxkc/jxnjsy/shiyi",
};

// Portal addresses, each the base followed by a fixed path and query.
QString grade_page_address(const QString& portal_base, int grade_id);
QString day_listing_address(const QString& portal_base, const QString& day_key);
QString play_answer_address(const QString& portal_base, const QString& content_id);
