#include "support/portal_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

std::string grade_page_html(const std::vector<std::pair<std::string, std::string>>& days) {
    std::string html = "<html><body><select>";
    for (const auto& [value, date] : days) {
        html += "<option value=\"" + value + "\">" + date + "</option>";
    }
    return html + "</select></body></html>";
}

std::string day_listing_json(const std::string& grade_text, const std::string& date,
                             const std::vector<std::vector<ListedLesson>>& groups) {
    QJsonArray data;
    for (const std::vector<ListedLesson>& group : groups) {
        QJsonArray lessons;
        for (const ListedLesson& lesson : group) {
            lessons.append(QJsonObject{{"title", QString::fromStdString(lesson.title)},
                                       {"aspect", QString::fromStdString(lesson.aspect)},
                                       {"author", QString::fromStdString(lesson.author)},
                                       {"contentId", QString::fromStdString(lesson.content_id)}});
        }
        data.append(QJsonObject{{"data", lessons}});
    }
    const QJsonObject listing{
        {"name", QStringLiteral("空中课堂-") + QString::fromStdString(grade_text)},
        {"date", QString::fromStdString(date)},
        {"data", data}};
    return QJsonDocument(listing).toJson(QJsonDocument::Compact).toStdString();
}

std::string segment_target(const std::string& content_id, int n) {
    return "/hls/" + content_id + "/f" + std::to_string(n) + "/seg-" + std::to_string(n) +
           ".ts?t=" + std::to_string(n * 7);
}

QByteArray serve_lesson(portal_sim::PortalSim& portal, const std::string& content_id, int segments,
                        int packets) {
    const std::string playlist_target = "/hls/" + content_id + "/index.mp4.m3u8";
    portal.serve_play_answer(
        content_id, "{\"info\":{\"playurl\":\"" + portal.base_url() + playlist_target + "\"}}");
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n";
    QByteArray video;
    const unsigned seed = static_cast<unsigned>(std::hash<std::string>{}(content_id));
    for (int n = 1; n <= segments; ++n) {
        const std::string segment =
            portal_sim::make_ts_segment(seed + static_cast<unsigned>(n), packets);
        const std::string target = segment_target(content_id, n);
        portal.serve(target, segment, "video/mp2t");
        // Relative to the playlist's folder /hls/<id>/.
        playlist += "#EXTINF:10.0,\n" + target.substr(("/hls/" + content_id + "/").size()) + "\n";
        video += QByteArray::fromStdString(segment);
    }
    playlist += "#EXT-X-ENDLIST\n";
    portal.serve(playlist_target, playlist, "application/vnd.apple.mpegurl");
    return video;
}

void serve_unreachable_segment(portal_sim::PortalSim& portal, const std::string& content_id,
                               int port) {
    portal.serve("/hls/" + content_id + "/index.mp4.m3u8",
                 "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nhttp://127.0.0.1:" +
                     std::to_string(port) + "/s1.ts\n#EXT-X-ENDLIST\n",
                 "application/vnd.apple.mpegurl");
}

QStringList played(const portal_sim::PortalSim& portal) {
    const std::string prefix = portal_sim::PortalSim::play_answer_target("");
    QStringList ids;
    for (const portal_sim::LoggedRequest& request : portal.requests()) {
        if (request.target.rfind(prefix, 0) == 0) {
            ids.append(QString::fromStdString(request.target.substr(prefix.size())));
        }
    }
    return ids;
}

portal_sim::Fault held_mid_body() {
    portal_sim::Fault fault;
    fault.kind = portal_sim::Fault::Kind::StallMidBody;
    fault.delay_ms = 600000;
    return fault;
}
