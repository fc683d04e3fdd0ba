// demo-portal [options] [port]: a believable sample portal on 127.0.0.1 for trying the program
// by hand.

#include <pthread.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "portal_sim/demo_faults.h"
#include "portal_sim/portal_sim.h"
#include "schedule/grade_paths.h"

namespace {

constexpr int kDefaultPort = 8765;

// The portal prefixes the grade with five characters that readers cut off.
constexpr const char* kNamePrefix = "空中课堂-";

struct Subject {
    const char* name;  // title without edition
    std::vector<const char*> topics;
};

// Topics per subject; a day takes the topic of its index, so days differ.
const std::vector<Subject> kSubjects = {
    {"语文", {"识字1 天地人", "识字2 金木水火土", "课文1 秋天", "课文2 小小的船"}},
    {"数学", {"准备课", "位置", "认识图形", "分类与整理?"}},
    {"道德与法治", {"我是小学生啦", "我们的校园", "上学路上", "快乐的课间"}},
    {"思想政治", {"生活在社会中", "文化的力量", "中国特色社会主义", "经济生活"}},
    {"科学", {"观察植物", "认识天气", "水的特性", "磁铁的秘密"}},
    {"外语", {"Unit 1 Hello", "Module 1 Greetings", "Unit 2 Colours", "Module 2 My family"}},
    {"生物", {"认识生物", "细胞是生命活动的基本单位", "生物圈", "植物的光合作用"}},
    {"历史", {"中华文明的起源", "夏商周的更替", "秦统一中国", "两汉的经济"}},
    {"地理", {"地球和地图", "陆地和海洋", "天气与气候", "居民与聚落"}},
    {"物理", {"机械运动", "声现象", "光的反射", "质量与密度"}},
    {"化学", {"走进化学世界", "空气的成分", "分子和原子", "水的组成"}},
    {"音乐", {"欣赏 春晓", "唱歌 小雨沙沙", "律动 动物说话", "欣赏 彼得与狼"}},
};

// Lessons of one grade group: subject name and its editions (empty: the title has none).
struct Course {
    const char* subject;
    std::vector<const char*> editions;
};

struct GradeGroup {
    int first_id;
    int last_id;
    std::vector<Course> courses;
};

// Courses follow what each grade can select; 音乐 is listed too, the program drops it.
const std::vector<GradeGroup> kGradeGroups = {
    {0,
     1,
     {{"语文", {"部编"}},
      {"数学", {"人教", "北师大"}},
      {"道德与法治", {"部编"}},
      {"科学", {"教科", "湘教", "粤教"}},
      {"音乐", {}}}},
    {2,
     5,
     {{"语文", {"部编"}},
      {"数学", {"人教", "北师大"}},
      {"外语", {"人教", "外研", "科普"}},
      {"道德与法治", {"部编"}},
      {"科学", {"教科", "湘教", "粤教"}},
      {"音乐", {}}}},
    {6,
     6,
     {{"语文", {"部编"}},
      {"数学", {"人教", "北师大"}},
      {"外语", {"人教"}},
      {"道德与法治", {"部编"}},
      {"生物", {"人教", "翼少"}},
      {"历史", {"部编"}},
      {"地理", {"人教", "中图", "粤教", "商务星球"}},
      {"音乐", {}}}},
    {7,
     7,
     {{"语文", {"部编"}},
      {"数学", {"人教", "北师大"}},
      {"外语", {"人教"}},
      {"道德与法治", {"部编"}},
      {"生物", {"人教", "翼少"}},
      {"历史", {"部编"}},
      {"地理", {"人教", "中图", "粤教", "商务星球"}},
      {"物理", {"人教", "沪粤", "教科"}},
      {"音乐", {}}}},
    {8,
     8,
     {{"语文", {"部编"}},
      {"数学", {"人教"}},
      {"外语", {"人教"}},
      {"物理", {"沪粤"}},
      {"化学", {"人教"}},
      {"音乐", {}}}},
    {9,
     10,
     {{"语文", {"部编"}},
      {"数学", {"北师大"}},
      {"外语", {"人教"}},
      {"思想政治", {"部编"}},
      {"物理", {"人教"}},
      {"化学", {"人教"}},
      {"生物", {"人教"}},
      {"历史", {"部编", "人民"}},
      {"地理", {"人教", "中图"}},
      {"音乐", {}}}},
};

const std::vector<const char*> kGradeTexts = {"一年级", "二年级", "三年级", "四年级",
                                              "五年级", "六年级", "七年级", "八年级",
                                              "九年级", "高一",   "高二"};

const std::vector<const char*> kTeachers = {"教师甲", "教师乙", "教师丙", "教师丁", "教师戊",
                                            "教师己", "教师庚", "教师辛", "教师壬", "教师癸"};

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

const Subject& subject_named(const std::string& name) {
    for (const Subject& s : kSubjects) {
        if (name == s.name) return s;
    }
    std::fprintf(stderr, "demo-portal: no topics for %s\n", name.c_str());
    std::abort();
}

const GradeGroup& group_of(int grade_id) {
    for (const GradeGroup& g : kGradeGroups) {
        if (grade_id >= g.first_id && grade_id <= g.last_id) return g;
    }
    std::fprintf(stderr, "demo-portal: no courses for grade %d\n", grade_id);
    std::abort();
}

// A few seconds of real H.264 and AAC in MPEG-TS segments, built into the program from
// demo_media/ (make-demo-media), so that the lessons downloaded from the demo play.
struct Clip {
    struct Segment {
        std::string name;
        std::string extinf;  // the duration as the clip's playlist writes it
        std::shared_ptr<const std::string> body;
    };
    std::string target_duration;
    std::vector<Segment> segments;
};

const QString kClipRoot = QStringLiteral(":/demo_media/");

std::string built_in(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("no built-in " + path.toStdString());
    }
    return file.readAll().toStdString();
}

// Each clip folder's segments, in the order and with the durations of its own playlist.
std::vector<Clip> load_clips() {
    std::vector<Clip> clips;
    for (const QString& folder : QDir(kClipRoot).entryList(QDir::Dirs, QDir::Name)) {
        Clip clip;
        std::string extinf;
        std::istringstream playlist(built_in(kClipRoot + folder + "/index.m3u8"));
        for (std::string line; std::getline(playlist, line);) {
            if (line.rfind("#EXT-X-TARGETDURATION:", 0) == 0) {
                clip.target_duration = line.substr(line.find(':') + 1);
            } else if (line.rfind("#EXTINF:", 0) == 0) {
                extinf = line.substr(8, line.find(',') - 8);
            } else if (!line.empty() && line[0] != '#') {
                const QString path = kClipRoot + folder + "/" + QString::fromStdString(line);
                clip.segments.push_back(
                    {line, extinf, std::make_shared<const std::string>(built_in(path))});
            }
        }
        if (clip.target_duration.empty() || clip.segments.empty()) {
            throw std::runtime_error("built-in clip " + folder.toStdString() + " has no segments");
        }
        clips.push_back(std::move(clip));
    }
    if (clips.empty()) throw std::runtime_error("no built-in clips");
    return clips;
}

class DemoBuilder {
public:
    DemoBuilder(portal_sim::PortalSim& sim, std::vector<SegmentFault> faults)
        : sim_(sim), clips_(load_clips()), faults_(std::move(faults)), applied_(faults_.size()) {}

    void build() {
        for (int id = 0; id < static_cast<int>(kGradePaths.size()); ++id) add_grade(id);
        for (std::size_t i = 0; i < faults_.size(); ++i) {
            if (!applied_[i]) {
                throw std::runtime_error("no segment " + std::to_string(faults_[i].segment) +
                                         " in lesson " + faults_[i].content_id);
            }
        }
    }

private:
    void add_grade(int grade_id) {
        const std::string path = kGradePaths[static_cast<std::size_t>(grade_id)];
        const std::string grade_text = kGradeTexts[static_cast<std::size_t>(grade_id)];
        // Three or four teaching days from Monday on, in one of three March weeks.
        const int days = 3 + grade_id % 2;
        const int monday = 2 + 7 * (grade_id % 3);
        std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                           std::string(kNamePrefix) + grade_text + "</title></head>\n<body><h1>" +
                           grade_text + "</h1>\n<select id=\"date\">\n";
        for (int day = 0; day < days; ++day) {
            const std::string date = "2020-03-" + two_digits(monday + day);
            const std::string key = path + "/" + date + "/index.json";
            html += "<option value=\"" + key + "\">" + date + "</option>\n";
            sim_.serve_day_listing(key, day_listing(grade_id, grade_text, date, day));
        }
        html += "</select>\n</body></html>\n";
        sim_.serve_grade_page(path, html);
    }

    std::string day_listing(int grade_id, const std::string& grade_text, const std::string& date,
                            int day) {
        std::string groups;
        for (const Course& course : group_of(grade_id).courses) {
            const Subject& subject = subject_named(course.subject);
            const std::string topic =
                subject.topics[static_cast<std::size_t>(day) % subject.topics.size()];
            std::vector<std::string> titles;
            if (course.editions.empty()) titles.push_back(course.subject);
            for (const char* edition : course.editions) {
                titles.push_back(std::string(course.subject) + "（" + edition + "版）");
            }
            std::string lessons;
            for (const std::string& title : titles) {
                if (!lessons.empty()) lessons += ",";
                lessons += lesson(title, topic);
            }
            if (!groups.empty()) groups += ",\n  ";
            groups += "{\"data\":[" + lessons + "]}";
        }
        return "{\"name\":" + json_string(std::string(kNamePrefix) + grade_text) +
               ",\"date\":" + json_string(date) + ",\"data\":[\n  " + groups + "\n]}\n";
    }

    std::string lesson(const std::string& title, const std::string& topic) {
        const int serial = next_serial_++;
        const std::string content_id = std::to_string(2020030000 + serial);
        add_lesson_media(content_id, serial);
        return "{\"title\":" + json_string(title) + ",\"aspect\":" + json_string(topic) +
               ",\"author\":" + json_string(kTeachers[serial % kTeachers.size()]) +
               ",\"contentId\":" + json_string(content_id) + "}";
    }

    // Play answer, playlist and the segments of one of the clips under /hls/<id>/.
    void add_lesson_media(const std::string& content_id, int serial) {
        const std::string dir = "/hls/" + content_id + "/";
        sim_.serve_play_answer(content_id,
                               "{\"info\":{\"playurl\":" +
                                   json_string(sim_.base_url() + dir + "index.mp4.m3u8") + "}}\n");
        char folder[8];
        std::snprintf(folder, sizeof folder, "%04x", ((serial * 2654435761u) >> 16) & 0xFFFF);
        const Clip& clip = clips_[static_cast<std::size_t>(serial) % clips_.size()];
        std::string playlist =
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + clip.target_duration +
            "\n#EXT-X-MEDIA-SEQUENCE:0\n";
        for (std::size_t i = 0; i < clip.segments.size(); ++i) {
            const Clip::Segment& segment = clip.segments[i];
            const std::string uri =
                std::string(folder) + "/" + segment.name + "?t=" + std::to_string(7 + serial % 50);
            playlist += "#EXTINF:" + segment.extinf + ",\n" + uri + "\n";
            // Every lesson of a clip answers with the same bytes, held once.
            sim_.serve_shared(dir + uri, segment.body, "video/mp2t");
            apply_faults(content_id, static_cast<int>(i) + 1, dir + uri);
        }
        playlist += "#EXT-X-ENDLIST\n";
        sim_.serve(dir + "index.mp4.m3u8", playlist, "application/vnd.apple.mpegurl");
    }

    void apply_faults(const std::string& content_id, int segment, const std::string& target) {
        for (std::size_t i = 0; i < faults_.size(); ++i) {
            if (faults_[i].content_id == content_id && faults_[i].segment == segment) {
                sim_.set_fault(target, faults_[i].fault);
                applied_[i] = true;
            }
        }
    }

    portal_sim::PortalSim& sim_;
    const std::vector<Clip> clips_;
    const std::vector<SegmentFault> faults_;
    std::vector<bool> applied_;
    int next_serial_ = 1;
};

}  // namespace

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--fail-segment ID:N:STATUS]... [--busy-segment ID:N:COUNT]... "
                 "[port]\n"
                 "  --fail-segment ID:N:STATUS  segment N (from 1) of lesson ID always answers "
                 "STATUS (e.g. 404)\n"
                 "  --busy-segment ID:N:COUNT   segment N of lesson ID answers 503 to its first "
                 "COUNT requests\n"
                 "  port                        %d when not given\n",
                 program, kDefaultPort);
    return 2;
}

int main(int argc, char** argv) {
    int port = kDefaultPort;
    bool port_given = false;
    std::vector<SegmentFault> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            usage(argv[0]);
            return 0;
        }
        if (arg == "--fail-segment" || arg == "--busy-segment") {
            SegmentFault fault;
            const bool parsed =
                i + 1 < argc && (arg == "--fail-segment" ? parse_fail_segment(argv[i + 1], fault)
                                                         : parse_busy_segment(argv[i + 1], fault));
            if (!parsed) {
                std::fprintf(stderr, "demo-portal: bad %s %s\n", arg.c_str(),
                             i + 1 < argc ? argv[i + 1] : "(missing)");
                return usage(argv[0]);
            }
            faults.push_back(fault);
            ++i;
            continue;
        }
        char* end = nullptr;
        const long value = std::strtol(argv[i], &end, 10);
        if (port_given || end == argv[i] || *end != '\0' || value < 0 || value > 65535) {
            std::fprintf(stderr, "demo-portal: bad argument %s\n", argv[i]);
            return usage(argv[0]);
        }
        port = static_cast<int>(value);
        port_given = true;
    }

    // Blocked before the server's threads start, so they inherit the mask and only the
    // main thread takes the stop signals.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        portal_sim::PortalSim sim(port);
        DemoBuilder(sim, std::move(faults)).build();
        std::printf("Demo portal on %s\n", sim.base_url().c_str());
        std::fflush(stdout);
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo-portal: %s\n", e.what());
        return 1;
    }
    return 0;
}
