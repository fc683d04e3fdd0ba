// A portal and segment servers that misbehave in every way we could think of, at every stage of
// browsing and downloading. Whatever they send, the program must go on, tell the user what
// failed, and leave the download folder as it was but for what finished whole.
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/mywindow.h"
#include "files/safe_names.h"
#include "net/http_client.h"
#include "portal_sim/portal_sim.h"
#include "schedule/grade_paths.h"
#include "schedule/lesson_rules.h"
#include "support/connections.h"
#include "support/dialog_answerer.h"
#include "support/files.h"
#include "support/lesson_driver.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/window_fixture.h"

namespace {

using portal_sim::Fault;
using portal_sim::PortalSim;

// Short enough that stalls cost little; the stalls outlast it by far.
constexpr int kHostileTimeoutMs = 300;
constexpr int kStallMs = 1500;
// Steps that are not under attack get time to spare on a busy machine.
constexpr int kCalmTimeoutMs = 10000;

const QString kGradeText = QStringLiteral("七年级");

// What one row does to the portal before the hostile step.
struct Scene {
    Scene(PortalSim& portal, const QString& portal_base)
        : portal(portal), portal_base(portal_base) {}

    PortalSim& portal;
    QString portal_base;               // the address the window uses for the hostile step
    QByteArray video;                  // what lesson A's video must hold if it is recorded
    std::unique_ptr<PortalSim> other;  // a second server, for one that goes away
};
using Setup = std::function<void(Scene&)>;

}  // namespace

Q_DECLARE_METATYPE(Setup)

namespace {

// Lessons: A is the one under attack, B comes after it and must still arrive.
const ListedLesson kLessonA{"语文（部编版）", "识字", "教师甲", "A"};
const ListedLesson kLessonB{"数学（人教版）", "复习", "教师乙", "B"};
const QString kDateA = QStringLiteral("2020-03-02");
const QString kDateB = QStringLiteral("2020-03-03");

QString lesson_name(const ListedLesson& lesson, const QString& date,
                    const QString& grade_text = kGradeText) {
    return subject_name(date, grade_text, QString::fromStdString(lesson.title),
                        QString::fromStdString(lesson.aspect),
                        QString::fromStdString(lesson.author),
                        QString::fromStdString(lesson.content_id));
}

const std::string kPlayTarget = PortalSim::play_answer_target("A");
const std::string kPlaylistTarget = "/hls/A/index.mp4.m3u8";
const std::string kSegmentTarget = segment_target("A", 1);
const std::string kGradeTarget = PortalSim::grade_page_target(kGradePaths[6]);
const std::string kDayTarget = PortalSim::day_listing_target("day-1");

Fault fault(Fault::Kind kind, int times = -1) {
    Fault f;
    f.kind = kind;
    f.delay_ms = kStallMs;
    f.times = times;
    return f;
}

Fault status(int code) {
    Fault f = fault(Fault::Kind::Status);
    f.status = code;
    return f;
}

Fault redirect(const std::string& location) {
    Fault f = fault(Fault::Kind::Redirect);
    f.location = location;
    return f;
}

Setup fault_at(const std::string& target, const Fault& f) {
    return [=](Scene& s) { s.portal.set_fault(target, f); };
}

Setup body_at(const std::string& target, const std::string& body) {
    return [=](Scene& s) { s.portal.serve(target, body); };
}

Setup missing(const std::string& target) {
    return [=](Scene& s) { s.portal.remove(target); };
}

// One byte over what the program reads as text; generated as it is sent, never stored.
Setup oversized(const std::string& target) {
    return [=](Scene& s) {
        s.portal.serve_generated(target,
                                 static_cast<std::size_t>(net::HttpClient::kTextBodyCap) + 1, 7);
    };
}

Setup refused() {
    return [](Scene& s) { s.portal_base = QStringLiteral("http://127.0.0.1:1"); };
}

Setup redirect_loop(const std::string& target) { return fault_at(target, redirect(target)); }

Setup redirect_to_file(const std::string& target) {
    return fault_at(target, redirect("file:///etc/passwd"));
}

// A play answer for lesson A; "BASE" stands for the portal's address.
Setup play_answer(std::string json) {
    return [json](Scene& s) {
        std::string body = json;
        for (std::size_t at; (at = body.find("BASE")) != std::string::npos;) {
            body.replace(at, 4, s.portal.base_url());
        }
        s.portal.serve(kPlayTarget, body);
    };
}

std::string playlist_of(const std::vector<std::string>& uris) {
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
    for (const std::string& uri : uris) text += "#EXTINF:10.0,\n" + uri + "\n";
    return text + "#EXT-X-ENDLIST\n";
}

// Lesson A's playlist with these URIs; each (target, bytes) pair is served and joined, in order,
// into the video A must hold.
Setup playlist(const std::vector<std::string>& uris,
               const std::vector<std::pair<std::string, std::string>>& segments = {}) {
    return [=](Scene& s) {
        s.portal.serve(kPlaylistTarget, playlist_of(uris));
        s.video.clear();
        for (const auto& [target, bytes] : segments) {
            s.portal.serve(target, bytes);
            s.video += QByteArray::fromStdString(bytes);
        }
    };
}

Setup playlist_body(const std::string& body, const QByteArray& video = {}) {
    return [=](Scene& s) {
        s.portal.serve(kPlaylistTarget, body);
        s.video = video;
    };
}

// Serves lesson A's playlist and first segment from a second server; the second segment lies on
// a server that has gone away, so its connection is refused.
Setup segment_server_goes_away() {
    return [](Scene& s) {
        s.other = std::make_unique<PortalSim>();
        const std::string base = s.other->base_url();
        const std::string gone = PortalSim().base_url();
        s.portal.serve(kPlayTarget, "{\"info\":{\"playurl\":\"" + base + kPlaylistTarget + "\"}}");
        s.other->serve(kPlaylistTarget, playlist_of({"f1/seg-1.ts", gone + "/hls/A/f2/seg-2.ts"}));
        s.other->serve("/hls/A/f1/seg-1.ts", portal_sim::make_ts_segment(1, 2));
    };
}

std::string truncated(const std::string& text, std::size_t keep) { return text.substr(0, keep); }

// A literal with its NULs, all of it.
template <std::size_t N>
std::string raw(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// Files and folders below root, by relative path (folders end in "/"), with their content; the
// cache folders and the plan that unfinished lessons and runs keep to be continued, and the
// download list the window keeps, are left out.
using Files = QMap<QString, QByteArray>;

Files snapshot(const QString& root) {
    static const QRegularExpression kept(
        QStringLiteral("(^|/)cache/kalvora-lesson-[^/]+(/|$)|(^|/)kalvora-run-plan\\.json$|"
                       "(^|/)kalvora-list\\.json$"));
    Files files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (kept.match(relative).hasMatch()) continue;
        if (it.fileInfo().isDir()) {
            files.insert(relative + QLatin1Char('/'), QByteArray());
            continue;
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(relative, file.readAll());
    }
    return files;
}

// A download folder that an earlier run left behind: one video, its record line, a failure
// line and the cache folder.
struct DownloadFolder {
    QTemporaryDir root;
    QString path = root.filePath(QStringLiteral("downloads"));
    QString earlier_name = QStringLiteral("2020-03-01-七年级-英语（人教版）-旧课-教师丙OLD");

    DownloadFolder() {
        QDir().mkpath(path + QStringLiteral("/cache"));
        QDir().mkpath(path + QLatin1Char('/') + kGradeText);
        write(QStringLiteral("ydown.txt"), (earlier_name + QLatin1Char('\n')).toUtf8());
        write(kGradeText + QLatin1Char('/') + earlier_name + QStringLiteral(".mp4"),
              QByteArray("earlier video, whole"));
        write(kGradeText + QStringLiteral("/log.txt"), QStringLiteral("OLD2：下载失败\n").toUtf8());
    }

    void write(const QString& relative, const QByteArray& bytes) {
        QFile file(path + QLatin1Char('/') + relative);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    Files files() const { return snapshot(root.path()); }
};

// One lesson that must stand whole in the folder afterwards.
struct Recorded {
    QString name;
    QString grade_text;
    QByteArray video;
};

// What the folder must hold: what was there, plus the recorded lessons' videos and record lines
// and the failure lines, and nothing else anywhere below the temporary root.
Files expected_files(const Files& before, const QList<Recorded>& recorded,
                     const QStringList& failed_ids) {
    Files files = before;
    const QString top = QStringLiteral("downloads/");
    for (const Recorded& lesson : recorded) {
        const QString folder = grade_folder_name(lesson.grade_text);
        const QString prefix = folder.isEmpty() ? top : top + folder + QLatin1Char('/');
        if (!folder.isEmpty()) files.insert(prefix, QByteArray());
        files.insert(prefix + video_file_name(lesson.name), lesson.video);
        files[top + QStringLiteral("ydown.txt")] += lesson.name.toUtf8() + kLineEnd;
    }
    for (const QString& id : failed_ids) {
        files[top + kGradeText + QStringLiteral("/log.txt")] +=
            (id + QStringLiteral("：下载失败")).toUtf8() + kLineEnd;
    }
    return files;
}

// Compares path by path, so a failure names the file.
void compare_files(const Files& actual, const Files& expected) {
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // The fields after a failure line's first tell the name, the time and the cause.
        const QByteArray content = it.key().endsWith(QStringLiteral("/log.txt"))
                                       ? log_first_fields(actual.value(it.key()))
                                       : actual.value(it.key());
        if (content != it.value()) {
            QFAIL(qPrintable(QStringLiteral("content differs: ") + it.key()));
        }
    }
}

QStringList rows(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts.append(combo->itemText(i));
    return texts;
}

// Texts that must appear in the captured console, in this order.
void verify_console_order(const QString& console, const QStringList& expected) {
    int from = 0;
    for (const QString& text : expected) {
        const int at = console.indexOf(text, from);
        if (at < 0) QFAIL(qPrintable(QStringLiteral("console lacks, in order: ") + text));
        from = at + text.size();
    }
}

const QString kLinkError = QStringLiteral("链接错误");
const QString kTooFast = QStringLiteral("请勿快速点击");
const QString kFetchFailed = QStringLiteral("获取失败~请重试");
const QString kConfirmAll = QStringLiteral(
    "日期和课程均未选择，将下载【7年级】所有日期和所有课程。\n===>点击【No】返回修改。");

const QString kSegmentFailed = QStringLiteral("下载失败\n开始删除已下载ts文件...\n");
const QString kJoined = QStringLiteral("合并文件完毕...\n");

const QStringList kWeekDays = {"星期一", "星期二", "星期三", "星期四",
                               "星期五", "星期六", "星期日"};

QString day_row(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           kWeekDays[date.dayOfWeek() - 1];
}

}  // namespace

class HostilePortalTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { add_connection_rows(); }
    void grade_page_data();
    void grade_page();
    void day_listing_data();
    void day_listing();
    void lesson_download_data();
    void lesson_download();
};

// ---- grade page ------------------------------------------------------------------------------

void HostilePortalTest::grade_page_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("message");  // empty: none
    QTest::addColumn<QStringList>("rows");

    const std::string good = grade_page_html({{"day-1", "2020-03-02"}, {"day-2", "2020-03-03"}});
    const QStringList earlier{"请选择", "2020-02-03 星期一"};
    const QStringList days{"请选择", "2020-03-02 星期一", "2020-03-03 星期二"};
    const QStringList first_day{"请选择", "2020-03-02 星期一"};
    const QStringList none{"请选择"};

    QTest::newRow("connection refused") << refused() << kLinkError << earlier;
    QTest::newRow("dropped before any byte")
        << fault_at(kGradeTarget, fault(Fault::Kind::Drop)) << kLinkError << earlier;
    QTest::newRow("reset mid body")
        << fault_at(kGradeTarget, fault(Fault::Kind::ResetMidBody)) << kLinkError << earlier;
    QTest::newRow("stall past the time-out")
        << fault_at(kGradeTarget, fault(Fault::Kind::Stall)) << kLinkError << earlier;
    QTest::newRow("stall mid body")
        << fault_at(kGradeTarget, fault(Fault::Kind::StallMidBody)) << kLinkError << earlier;
    QTest::newRow("404, empty body") << missing(kGradeTarget) << kTooFast << none;
    // The status is not examined: an error status with the page still gives the days.
    QTest::newRow("403 with the page") << fault_at(kGradeTarget, status(403)) << QString() << days;
    QTest::newRow("503 with the page") << fault_at(kGradeTarget, status(503)) << QString() << days;
    QTest::newRow("truncated inside the second date")
        << body_at(kGradeTarget, truncated(good, good.find("2020-03-03") + 6)) << kLinkError
        << earlier;
    QTest::newRow("over the text cap") << oversized(kGradeTarget) << kLinkError << earlier;
    QTest::newRow("invalid UTF-8 in a date")
        << body_at(kGradeTarget, "<option value=d>2020-03-0\xff\x32</option>") << kLinkError
        << earlier;
    QTest::newRow("invalid UTF-8 in a value")
        << body_at(kGradeTarget, "<option value=\"d\xc3\x28\">2020-03-02</option>") << QString()
        << first_day;
    QTest::newRow("raw NUL between options")
        << body_at(kGradeTarget, raw("<option value=a>2020-03-02</option>\0<option "
                                     "value=b>2020-03-03</option>"))
        << QString() << days;
    QTest::newRow("not HTML") << body_at(kGradeTarget, "{\"days\":[\"2020-03-02\"]}") << kTooFast
                              << none;
    QTest::newRow("empty body") << body_at(kGradeTarget, "") << kTooFast << none;
    QTest::newRow("no options") << body_at(kGradeTarget, "<html><body><p>停课</p></body></html>")
                                << kTooFast << none;
    QTest::newRow("options in odd markup")
        << body_at(kGradeTarget,
                   "<table><tr><td><select><optgroup label=x><option value=day-1>2020-<i>03</i>-"
                   "02</optgroup></select></td></tr></table><div><p><span><option "
                   "value=day-2>2020-03-03")
        << QString() << days;
    QTest::newRow("entities")
        << body_at(kGradeTarget,
                   "<option value=\"day&#45;1&amp;x\">2020&#45;03&#x2D;02</option><option "
                   "value=day-2>&#50;020-03-03&NotAnEntity;</option>")
        << kLinkError << earlier;
    QTest::newRow("deeply nested") << body_at(kGradeTarget, [] {
        std::string html;
        for (int i = 0; i < 20000; ++i) html += "<div>";
        return html + "<option value=a>2020-03-02";
    }()) << QString() << first_day;

    std::vector<std::pair<std::string, std::string>> many;
    QStringList many_rows{"请选择"};
    for (QDate date(2000, 1, 1); many.size() < 10000; date = date.addDays(1)) {
        many.emplace_back("d" + std::to_string(many.size()),
                          date.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
        many_rows.append(day_row(date));
    }
    QTest::newRow("10,000 options")
        << body_at(kGradeTarget, grade_page_html(many)) << QString() << many_rows;
    QTest::newRow("redirect to file://") << redirect_to_file(kGradeTarget) << kLinkError << earlier;
    QTest::newRow("redirect loop") << redirect_loop(kGradeTarget) << kLinkError << earlier;
}

void HostilePortalTest::grade_page() {
    QFETCH(Setup, setup);
    QFETCH(QString, message);
    QFETCH(QStringList, rows);

    DownloadFolder folder;
    const Files before = folder.files();
    PortalSim portal;
    portal.serve_grade_page(kGradePaths[0], grade_page_html({{"old", "2020-02-03"}}));
    const std::string good = grade_page_html({{"day-1", "2020-03-02"}, {"day-2", "2020-03-03"}});
    portal.serve_grade_page(kGradePaths[6], good);
    MyWindow window;
    window.settings.portal_base = QString::fromStdString(portal.base_url());
    window.download_path = folder.path;
    window.settings.timeout_ms = kCalmTimeoutMs;
    DialogAnswerer dialogs;
    window.radio_1->click();
    wait_for_pages(window);
    QVERIFY(dialogs.seen().isEmpty());

    Scene scene(portal, window.settings.portal_base);
    setup(scene);
    window.settings.portal_base = scene.portal_base;
    window.settings.timeout_ms = kHostileTimeoutMs;
    window.radio_7->click();
    wait_for_pages(window);

    QCOMPARE(dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) {
        QCOMPARE(dialogs.seen()[0].title, QStringLiteral("提示"));
        QCOMPARE(dialogs.seen()[0].icon, QMessageBox::Information);
    }
    QCOMPARE(::rows(window.combox_date), rows);
    // A page that cannot be read leaves the earlier grade shown.
    QCOMPARE(window.grade_id, message == kLinkError ? 0 : 6);
    QCOMPARE(window.btn_group->checkedId(), window.grade_id);
    QCOMPARE(window.combox_index, 0);

    // The program goes on: once the portal behaves, the same click gives the grade's days.
    dialogs.clear();
    window.settings.portal_base = QString::fromStdString(portal.base_url());
    window.settings.timeout_ms = kCalmTimeoutMs;
    portal.clear_fault(kGradeTarget);
    portal.serve_grade_page(kGradePaths[6], good);
    window.radio_7->click();
    wait_for_pages(window);
    QVERIFY(dialogs.seen().isEmpty());
    QCOMPARE(::rows(window.combox_date),
             (QStringList{"请选择", "2020-03-02 星期一", "2020-03-03 星期二"}));
    compare_files(folder.files(), before);
}

// ---- day listing -----------------------------------------------------------------------------

void HostilePortalTest::day_listing_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QString>("lesson_list");   // after choosing the hostile day
    QTest::addColumn<QStringList>("recorded");  // content ids, in download order
    QTest::addColumn<QString>("grade_a");       // lesson A's grade text

    const QString list_a = QStringLiteral("1:语文（部编版）-识字\n");
    const QString list_b = QStringLiteral("1:数学（人教版）-复习\n");
    const QStringList failed{kFetchFailed, kConfirmAll, kFetchFailed};
    const QStringList only_b{"B"};
    const std::string good = day_listing_json("七年级", "2020-03-02", {{kLessonA}});
    const auto listing = [](const std::string& json) { return body_at(kDayTarget, json); };
    // A listing of lesson A with one field replaced by raw JSON.
    const auto with = [](const std::string& field, const std::string& value) {
        std::string json =
            "{\"name\":\"空中课堂-七年级\",\"date\":\"2020-03-02\",\"data\":[{\"data\":[{"
            "\"title\":\"语文（部编版）\",\"aspect\":\"识字\",\"author\":\"教师甲\","
            "\"contentId\":\"A\"}]}]}";
        const std::size_t at = json.find("\"" + field + "\":");
        const std::size_t start = at + field.size() + 3;
        std::size_t end = start;
        if (json[start] == '"') {
            end = json.find('"', start + 1) + 1;
        } else {
            // An array: the field's value runs to its matching bracket.
            int depth = 0;
            do {
                if (json[end] == '[' || json[end] == '{') ++depth;
                if (json[end] == ']' || json[end] == '}') --depth;
                ++end;
            } while (depth > 0);
        }
        json.replace(start, end - start, value);
        return body_at(kDayTarget, json);
    };

    // The run waits out the outage limit at the first day's listing, then stops there.
    QTest::newRow("connection refused")
        << refused() << failed << list_b << QStringList{} << kGradeText;
    QTest::newRow("dropped before any byte") << fault_at(kDayTarget, fault(Fault::Kind::Drop))
                                             << failed << list_b << only_b << kGradeText;
    QTest::newRow("reset mid body") << fault_at(kDayTarget, fault(Fault::Kind::ResetMidBody))
                                    << failed << list_b << only_b << kGradeText;
    QTest::newRow("stall past the time-out") << fault_at(kDayTarget, fault(Fault::Kind::Stall))
                                             << failed << list_b << only_b << kGradeText;
    QTest::newRow("404, empty body")
        << missing(kDayTarget) << failed << list_b << only_b << kGradeText;
    // The day click reads the listing whatever the status; the run takes a busy server's answer
    // for a passing failure, tries again, and in the end gives the day up.
    QTest::newRow("500 with the listing")
        << fault_at(kDayTarget, status(500)) << QStringList{kConfirmAll, kFetchFailed} << list_a
        << only_b << kGradeText;
    QTest::newRow("truncated") << listing(truncated(good, good.size() / 2)) << failed << list_b
                               << only_b << kGradeText;
    QTest::newRow("over the text cap")
        << oversized(kDayTarget) << failed << list_b << only_b << kGradeText;
    QTest::newRow("invalid UTF-8 in a string")
        << with("aspect", "\"\xff\xfe\"") << failed << list_b << only_b << kGradeText;
    QTest::newRow("not JSON") << listing("<html>维护中</html>") << failed << list_b << only_b
                              << kGradeText;
    QTest::newRow("JSON array") << listing("[{\"data\":[]}]") << failed << list_b << only_b
                                << kGradeText;
    QTest::newRow("JSON null") << listing("null") << failed << list_b << only_b << kGradeText;
    QTest::newRow("name: number") << with("name", "7") << failed << list_b << only_b << kGradeText;
    QTest::newRow("date: null") << with("date", "null") << failed << list_b << only_b << kGradeText;
    QTest::newRow("data: object") << with("data", "{}") << failed << list_b << only_b << kGradeText;
    QTest::newRow("group: string")
        << with("data", "[\"group\"]") << failed << list_b << only_b << kGradeText;
    QTest::newRow("group data: object") << with("data", "[{\"data\":{\"title\":\"语文\"}}]")
                                        << failed << list_b << only_b << kGradeText;
    QTest::newRow("lesson: array")
        << with("data", "[{\"data\":[[\"语文\"]]}]") << failed << list_b << only_b << kGradeText;
    QTest::newRow("title: number")
        << with("title", "1") << failed << list_b << only_b << kGradeText;
    QTest::newRow("aspect: object")
        << with("aspect", "{}") << failed << list_b << only_b << kGradeText;
    QTest::newRow("author: bool") << with("author", "true") << failed << list_b << only_b
                                  << kGradeText;
    QTest::newRow("contentId: number")
        << with("contentId", "907") << failed << list_b << only_b << kGradeText;
    QTest::newRow("no name") << listing("{\"date\":\"2020-03-02\",\"data\":[]}") << failed << list_b
                             << only_b << kGradeText;
    // Of a lesson the title filter drops only the title is read.
    QTest::newRow("dropped lesson without other fields")
        << with("data", "[{\"data\":[{\"title\":\"音乐\"}]}]") << QStringList{kConfirmAll}
        << QString() << only_b << kGradeText;
    QTest::newRow("redirect to file://")
        << redirect_to_file(kDayTarget) << failed << list_b << only_b << kGradeText;
    QTest::newRow("redirect loop")
        << redirect_loop(kDayTarget) << failed << list_b << only_b << kGradeText;
    // Qt's JSON reader keeps the last of repeated keys (and leaks the first when it is an array).
    QTest::newRow("data repeated")
        << listing(
               "{\"name\":\"空中课堂-七年级\",\"date\":\"2020-03-02\",\"data\":[{\"data\":[{"
               "\"title\":\"语文\"}]}],\"data\":[]}")
        << QStringList{kConfirmAll} << QString() << only_b << kGradeText;
    // Grade texts name a folder only once separators are gone and dot names count as empty.
    QTest::newRow("grade text ../..")
        << with("name", "\"空中课堂-../..\"") << QStringList{kConfirmAll} << list_a
        << QStringList{"A", "B"} << QStringLiteral("../..");
    QTest::newRow("grade text \\..")
        << with("name", "\"空中课堂-\\\\..\"") << QStringList{kConfirmAll} << list_a
        << QStringList{"A", "B"} << QStringLiteral("\\..");
}

void HostilePortalTest::day_listing() {
    QFETCH(Setup, setup);
    QFETCH(QStringList, dialogs);
    QFETCH(QString, lesson_list);
    QFETCH(QStringList, recorded);
    QFETCH(QString, grade_a);

    DownloadFolder folder;
    const Files before = folder.files();
    PortalSim portal;
    portal.serve_grade_page(kGradePaths[6],
                            grade_page_html({{"day-1", "2020-03-02"}, {"day-2", "2020-03-03"}}));
    portal.serve_day_listing("day-1", day_listing_json("七年级", "2020-03-02", {{kLessonA}}));
    portal.serve_day_listing("day-2", day_listing_json("七年级", "2020-03-03", {{kLessonB}}));
    QMap<QString, QByteArray> videos{{"A", serve_lesson(portal, "A", 2)},
                                     {"B", serve_lesson(portal, "B", 2)}};
    MyWindow window;
    fix_connections(window.settings, connections_row());
    window.settings.portal_base = QString::fromStdString(portal.base_url());
    window.download_path = folder.path;
    window.settings.timeout_ms = kCalmTimeoutMs;
    DialogAnswerer answerer;
    StdoutCapture console;
    window.radio_7->click();
    wait_for_pages(window);
    emit window.combox_date->activated(2);
    wait_for_pages(window);
    QCOMPARE(window.downEdit->toPlainText(), QStringLiteral("1:数学（人教版）-复习\n"));
    QVERIFY(answerer.seen().isEmpty());

    Scene scene(portal, window.settings.portal_base);
    setup(scene);
    window.settings.portal_base = scene.portal_base;
    window.settings.timeout_ms = kHostileTimeoutMs;
    // The run's passing failures are tried again within milliseconds, and a server out of reach
    // is given up after a second.
    window.settings.backoff = {10, 50};
    window.settings.outage_limit_s = 1;
    emit window.combox_date->activated(1);
    wait_for_pages(window);

    QCOMPARE(window.combox_index, 1);
    QCOMPARE(window.downEdit->toPlainText(), lesson_list);
    // A day that failed leaves nothing that the start button could take for it.
    if (answerer.texts().value(0) == kFetchFailed) {
        QVERIFY(!window.dict_id.grade_text());
        QVERIFY(window.dict_id.entries().isEmpty());
    }

    // The whole grade, every day: the hostile day is reported and the next day still arrives,
    // unless the hostile day's server stays away for the outage limit.
    emit window.combox_date->activated(0);
    answerer.answer(QMessageBox::Yes);
    window.btn_down->click();
    wait_for_run(window);

    // A day given up as the run stops is reported once the run has ended.
    QTRY_COMPARE(answerer.texts(), dialogs);
    QVERIFY(window.btn_down->isEnabled());
    QList<Recorded> lessons;
    for (const QString& id : recorded) {
        const ListedLesson& entry = id == QLatin1String("A") ? kLessonA : kLessonB;
        const bool a = id == QLatin1String("A");
        const QString grade = a ? grade_a : kGradeText;
        lessons.append({lesson_name(entry, a ? kDateA : kDateB, grade), grade, videos[id]});
    }
    compare_files(folder.files(), expected_files(before, lessons, {}));
}

// ---- lesson download: play answer, playlist, segments ----------------------------------------

void HostilePortalTest::lesson_download_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("console");  // texts in this order
    QTest::addColumn<bool>("recorded");        // lesson A arrives whole

    const QString name = lesson_name(kLessonA, kDateA);
    const QStringList no_answer{QStringLiteral("获取播放信息失败：") + name};
    const QStringList bad_answer{QStringLiteral("播放信息无效：") + name};
    const QStringList no_playlist{QStringLiteral("获取播放列表失败：") + name};
    const QStringList bad_playlist{QStringLiteral("播放列表无效：") + name};
    const QStringList segment_failed{QStringLiteral("开始下载:\n") + name, kSegmentFailed,
                                     QStringLiteral("删除完成...\n")};
    const QStringList joined{kJoined};
    const std::string seg = portal_sim::make_ts_segment(99, 2);

    // Play answer.
    QTest::newRow("answer: connection refused") << refused() << no_answer << false;
    QTest::newRow("answer: dropped")
        << fault_at(kPlayTarget, fault(Fault::Kind::Drop)) << no_answer << false;
    QTest::newRow("answer: reset mid body")
        << fault_at(kPlayTarget, fault(Fault::Kind::ResetMidBody)) << no_answer << false;
    QTest::newRow("answer: stall past the time-out")
        << fault_at(kPlayTarget, fault(Fault::Kind::Stall)) << no_answer << false;
    QTest::newRow("answer: 404, empty body") << missing(kPlayTarget) << bad_answer << false;
    // A busy server's answer is tried again, and in the end given up.
    QTest::newRow("answer: 500 with the answer")
        << fault_at(kPlayTarget, status(500)) << no_answer << false;
    QTest::newRow("answer: truncated")
        << play_answer("{\"info\":{\"playurl\":\"BASE/hls/A/ind") << bad_answer << false;
    QTest::newRow("answer: over the text cap") << oversized(kPlayTarget) << no_answer << false;
    QTest::newRow("answer: invalid UTF-8")
        << play_answer("{\"info\":{\"playurl\":\"BASE/hls/A/\xff.mp4.m3u8\"}}") << bad_answer
        << false;
    QTest::newRow("answer: not JSON") << play_answer("<html>403</html>") << bad_answer << false;
    QTest::newRow("answer: JSON array")
        << play_answer("[\"BASE/hls/A/index.mp4.m3u8\"]") << bad_answer << false;
    QTest::newRow("answer: info a string")
        << play_answer("{\"info\":\"BASE/hls/A/index.mp4.m3u8\"}") << bad_answer << false;
    QTest::newRow("answer: playurl a number")
        << play_answer("{\"info\":{\"playurl\":4}}") << bad_answer << false;
    QTest::newRow("answer: playurl null")
        << play_answer("{\"info\":{\"playurl\":null}}") << bad_answer << false;
    QTest::newRow("answer: no .mp4.m3u8")
        << play_answer("{\"info\":{\"playurl\":\"BASE/hls/A/index.m3u8\"}}")
        << QStringList{"抱歉无法下载。"} << false;
    QTest::newRow("answer: file:// playlist")
        << play_answer("{\"info\":{\"playurl\":\"file:///etc/passwd#.mp4.m3u8\"}}")
        << QStringList{QStringLiteral("播放列表地址无效：") + name} << false;
    QTest::newRow("answer: redirect to file://")
        << redirect_to_file(kPlayTarget) << no_answer << false;
    QTest::newRow("answer: redirect loop") << redirect_loop(kPlayTarget) << no_answer << false;

    // Playlist.
    QTest::newRow("playlist: connection refused")
        << play_answer("{\"info\":{\"playurl\":\"http://127.0.0.1:1/hls/A/index.mp4.m3u8\"}}")
        << no_playlist << false;
    QTest::newRow("playlist: dropped")
        << fault_at(kPlaylistTarget, fault(Fault::Kind::Drop)) << no_playlist << false;
    QTest::newRow("playlist: reset mid body")
        << fault_at(kPlaylistTarget, fault(Fault::Kind::ResetMidBody)) << no_playlist << false;
    QTest::newRow("playlist: stall past the time-out")
        << fault_at(kPlaylistTarget, fault(Fault::Kind::Stall)) << no_playlist << false;
    QTest::newRow("playlist: stall mid body")
        << fault_at(kPlaylistTarget, fault(Fault::Kind::StallMidBody)) << no_playlist << false;
    QTest::newRow("playlist: 404") << missing(kPlaylistTarget) << no_playlist << false;
    QTest::newRow("playlist: 500 with the playlist")
        << fault_at(kPlaylistTarget, status(500)) << no_playlist << false;
    QTest::newRow("playlist: truncated inside a URI") << playlist_body([] {
        const std::string whole = playlist_of({"f1/seg-1.ts?t=7", "f2/seg-2.ts?t=14"});
        return truncated(whole, whole.find("f2/seg-2") + 6);
    }()) << segment_failed << false;
    QTest::newRow("playlist: over the text cap")
        << oversized(kPlaylistTarget) << no_playlist << false;
    QTest::newRow("playlist: invalid UTF-8 in the header")
        << playlist_body("#EXTM3U\xff\n#EXTINF:1,\nf1/seg-1.ts?t=7\n") << bad_playlist << false;
    QTest::newRow("playlist: not a playlist")
        << playlist_body("<html>404</html>") << bad_playlist << false;
    QTest::newRow("playlist: empty body") << playlist_body("") << bad_playlist << false;
    // No media segments: nothing to save, so the lesson fails.
    QTest::newRow("playlist: no segments")
        << playlist_body("#EXTM3U\n#EXT-X-ENDLIST\n") << segment_failed << false;
    // The variant is followed, and it is not there.
    QTest::newRow("playlist: variants only")
        << playlist_body("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow/index.m3u8\n") << no_playlist
        << false;
    // The reader must not choke on a long playlist; the first segment fails fast.
    QTest::newRow("playlist: 100,000 segments") << playlist_body([] {
        std::vector<std::string> uris;
        for (int n = 1; n <= 100000; ++n) {
            uris.push_back("x" + std::to_string(n) + "/seg-" + std::to_string(n) + ".ts");
        }
        return playlist_of(uris);
    }()) << segment_failed << false;
    // A NUL once cut the playlist short there, so a lesson could be recorded with segments
    // missing.
    QTest::newRow("playlist: raw NUL between segments")
        << playlist_body(raw("#EXTM3U\n#EXTINF:10,\nf1/seg-1.ts?t=7\n\0#EXTINF:10,\n"
                             "f2/seg-2.ts?t=14\n#EXT-X-ENDLIST\n"))
        << bad_playlist << false;
    QTest::newRow("playlist: raw NUL in a URI")
        << playlist_body(raw("#EXTM3U\n#EXTINF:10,\nf1/seg-1.ts\0?t=7\n")) << bad_playlist << false;
    QTest::newRow("playlist: redirect to file://")
        << redirect_to_file(kPlaylistTarget) << no_playlist << false;
    QTest::newRow("playlist: redirect loop")
        << redirect_loop(kPlaylistTarget) << no_playlist << false;

    // Segments.
    QTest::newRow("segment: server gone after the first")
        << segment_server_goes_away() << segment_failed << false;
    QTest::newRow("segment: dropped")
        << fault_at(kSegmentTarget, fault(Fault::Kind::Drop)) << segment_failed << false;
    QTest::newRow("segment: reset mid body")
        << fault_at(kSegmentTarget, fault(Fault::Kind::ResetMidBody)) << segment_failed << false;
    QTest::newRow("segment: stall on all six attempts")
        << fault_at(kSegmentTarget, fault(Fault::Kind::Stall))
        << QStringList{"Reloading for 1 time\n",  "Reloading for 2 times\n",
                       "Reloading for 3 times\n", "Reloading for 4 times\n",
                       "Reloading for 5 times\n", kSegmentFailed}
        << false;
    QTest::newRow("segment: stall mid body once, then whole")
        << fault_at(kSegmentTarget, fault(Fault::Kind::StallMidBody, 1)) << joined << true;
    QTest::newRow("segment: 404") << missing(kSegmentTarget) << segment_failed << false;
    QTest::newRow("segment: 503") << fault_at(kSegmentTarget, status(503)) << segment_failed
                                  << false;
    QTest::newRow("segment: redirect to file://")
        << redirect_to_file(kSegmentTarget) << segment_failed << false;
    QTest::newRow("segment: redirect loop")
        << redirect_loop(kSegmentTarget) << segment_failed << false;

    // Segment URIs.
    QTest::newRow("uri: empty name") << playlist({"f1/?t=1"}) << segment_failed << false;
    QTest::newRow("uri: .") << playlist({"."}) << segment_failed << false;
    QTest::newRow("uri: f/.") << playlist({"f/."}) << segment_failed << false;
    QTest::newRow("uri: ..") << playlist({".."}) << segment_failed << false;
    QTest::newRow("uri: a/..") << playlist({"a/.."}) << segment_failed << false;
    QTest::newRow("uri: f/../../x.ts") << playlist({"f/../../x.ts"}) << segment_failed << false;
    QTest::newRow("uri: backslashes only")
        << playlist({"f1\\..\\..\\evil.ts"}) << segment_failed << false;
    QTest::newRow("uri: backslashes that make ..")
        << playlist({"f1/.\\.", "f2/seg-2.ts"}) << segment_failed << false;
    // Separators are removed, so the name stays in the cache folder.
    QTest::newRow("uri: backslashes in the name")
        << playlist({"f1/..\\..\\evil.ts"}, {{"/hls/A/f1/..%5C..%5Cevil.ts", seg}}) << joined
        << true;
    QTest::newRow("uri: %00") << playlist({"f1/seg%00.ts"}, {{"/hls/A/f1/seg%00.ts", seg}})
                              << joined << true;
    QTest::newRow("uri: 10,000 characters")
        << playlist({"f1/" + std::string(10000, 'a') + ".ts"}) << segment_failed << false;
    // The second takes a cache name of its own.
    QTest::newRow("uri: a name twice")
        << playlist({"f1/seg.ts", "f2/seg.ts"},
                    {{"/hls/A/f1/seg.ts", seg},
                     {"/hls/A/f2/seg.ts", portal_sim::make_ts_segment(98, 2)}})
        << joined << true;
    // A segment named as the folder's own list of kept files is a segment like any other.
    QTest::newRow("uri: the kept list's name")
        << playlist({"f1/kalvora-kept.txt", "f2/seg-2.ts"},
                    {{"/hls/A/f1/kalvora-kept.txt", seg},
                     {"/hls/A/f2/seg-2.ts", portal_sim::make_ts_segment(98, 2)}})
        << joined << true;
    QTest::newRow("uri: absolute address")
        << playlist_body(playlist_of({"http://127.0.0.1:1/f1/seg-1.ts"})) << segment_failed
        << false;
    QTest::newRow("uri: invalid UTF-8") << playlist({"f1/seg\xff.ts"}) << segment_failed << false;
}

void HostilePortalTest::lesson_download() {
    QFETCH(Setup, setup);
    QFETCH(QStringList, console);
    QFETCH(bool, recorded);

    DownloadFolder folder;
    const Files before = folder.files();
    PortalSim portal;
    const QByteArray video_b = serve_lesson(portal, "B", 2);
    Scene scene(portal, QString::fromStdString(portal.base_url()));
    scene.video = serve_lesson(portal, "A", 2);
    setup(scene);
    LessonDriver driver;
    fix_connections(driver.settings, connections_row());
    driver.download_path = folder.path;
    // Passing failures are tried again within milliseconds, and a server out of reach is
    // given up after a second.
    driver.settings.backoff = {10, 50};
    driver.settings.outage_limit_s = 1;
    const QString name_a = lesson_name(kLessonA, kDateA);
    const QString name_b = lesson_name(kLessonB, kDateB);
    QString captured;
    {
        StdoutCapture capture;
        driver.settings.portal_base = scene.portal_base;
        driver.settings.timeout_ms = kHostileTimeoutMs;
        driver.get_m3u8(QStringLiteral("A"), name_a, kGradeText);
        // The program goes on with the next lesson of the run.
        driver.settings.portal_base = QString::fromStdString(portal.base_url());
        driver.settings.timeout_ms = kCalmTimeoutMs;
        driver.get_m3u8(QStringLiteral("B"), name_b, kGradeText);
        captured = capture.text();
    }

    const int b_starts = captured.indexOf(QStringLiteral("开始下载:\n") + name_b);
    QVERIFY(b_starts >= 0);
    verify_console_order(captured.left(b_starts), console);
    QVERIFY(captured.mid(b_starts).contains(kJoined));

    QList<Recorded> lessons;
    if (recorded) lessons.append({name_a, kGradeText, scene.video});
    lessons.append({name_b, kGradeText, video_b});
    // Every failed lesson has its failure line, but one the portal has no playlist for.
    const bool failed = !recorded && console != QStringList{"抱歉无法下载。"};
    compare_files(folder.files(),
                  expected_files(before, lessons, failed ? QStringList{"A"} : QStringList{}));
}

QTEST_MAIN(HostilePortalTest)
#include "tst_hostile_portal.moc"
