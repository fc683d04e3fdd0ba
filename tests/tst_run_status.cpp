#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QtTest>
#include <functional>
#include <memory>

#include "run/download_list.h"
#include "schedule/grade_paths.h"
#include "support/connections.h"
#include "support/files.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/text_fit.h"
#include "support/watch.h"
#include "support/window_fixture.h"
#include "views/run_status.h"

namespace {

// The day table keeps one lesson per course, so each lesson aN is of its own course.
const char* const kTitles[] = {"语文（部编版）", "数学（人教版）", "数学（北师大版）",
                               "外语（人教版）"};

const char* title_of(const QString& id) { return kTitles[id.mid(1).toInt()]; }

QString lesson_name(const char* id) {
    return QStringLiteral("2020-03-02-七年级-%1-春-甲%2").arg(QString::fromUtf8(title_of(id)), id);
}

// What the status bar shows at one moment.
struct Seen {
    QString lesson;  // the download list's lesson in front, whole
    QString count;
    QString segments;  // its progress in the list
    QString rate;
    QString run_left;  // the run's estimated size and time left
    bool stop_enabled = false;
    bool summary_shown = false;
    QStringList clipped;
};

// 七年级 with one teaching day per entry of days, listing its lesson ids, each of `segments`
// segments, downloaded one segment at a time. No day is chosen.
struct RunFixture : WindowFixture {
    explicit RunFixture(int segments, const QList<QStringList>& days) {
        fix_connections(window.settings, 1);
        std::vector<std::pair<std::string, std::string>> grade_days;
        for (int d = 0; d < days.size(); ++d) {
            const std::string key = "d" + std::to_string(d + 1);
            const std::string date = "2020-03-0" + std::to_string(d + 2);
            std::vector<ListedLesson> lessons;
            for (const QString& id : days.at(d)) {
                lessons.push_back({title_of(id), "春", "甲", id.toStdString()});
                serve_lesson(portal, id.toStdString(), segments);
            }
            portal.serve_day_listing(key, day_listing_json("七年级", date, {lessons}));
            grade_days.emplace_back(key, date);
        }
        choose_grade(6, grade_days);
        window.show();
        window.activateWindow();
    }
    // One day, chosen.
    explicit RunFixture(const QStringList& ids, int segments)
        : RunFixture(segments, QList<QStringList>{ids}) {
        window.combox_date->setCurrentIndex(1);
        choose_day(1);
    }

    QWidget* status(const char* name) const {
        return window.statusbar->findChild<QWidget*>(QString::fromLatin1(name));
    }
    QPushButton* stop() { return window.run_status().stop_button(); }
    // Half of the segment arrives, then nothing until the portal ends, and no time-out comes.
    void stick_at_segment(const std::string& id, int segment) {
        portal_sim::Fault stuck = held_mid_body();
        portal.set_fault(segment_target(id, segment), stuck);
        window.settings.timeout_ms = 600000;
    }
    QLabel* summary() const { return qobject_cast<QLabel*>(status("lb_summary")); }

    Seen look() {
        Seen seen;
        const DownloadList& list = window.download_list();
        for (int row = 0; row < list.rowCount(); ++row) {
            const DownloadList::State state = list.state(row);
            if (state == DownloadList::State::Downloading ||
                state == DownloadList::State::NetworkLost ||
                state == DownloadList::State::MakingVideo) {
                seen.lesson = list.lesson(row).lesson_name;
                seen.segments = list.index(row, DownloadList::ProgressColumn).data().toString();
            }
        }
        seen.count = qobject_cast<QLabel*>(status("lb_lessons"))->text();
        seen.rate = qobject_cast<QLabel*>(status("lb_rate"))->text();
        seen.run_left = qobject_cast<QLabel*>(status("lb_run_left"))->text();
        seen.stop_enabled = stop()->isEnabled();
        seen.summary_shown = summary()->isVisible();
        // As it will be painted: after the layout has followed the texts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        seen.clipped = clipped_texts(&window);
        return seen;
    }

    // Presses 开始下载 for the whole chosen day (every day when none is chosen), answering the
    // confirmation and then answers.
    void run_day(const QList<QMessageBox::StandardButton>& answers = {}) {
        dialogs.clear();
        portal.clear_log();
        dialogs.answer(QMessageBox::Yes);
        for (QMessageBox::StandardButton answer : answers) dialogs.answer(answer);
        QTest::mouseClick(window.btn_down, Qt::LeftButton);
        wait_for_run(window);
    }

    QStringList saved_videos() const {
        return QDir(path("七年级")).entryList({"*.mp4"}, QDir::Files, QDir::Name);
    }
    QStringList record_lines() const {
        // Lines end with CR LF on Windows.
        return QString::fromUtf8(read_file(path("ydown.txt")))
            .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    }
    // Whatever a lesson leaves while it downloads: segments, temporary videos.
    QStringList leftovers() const {
        QStringList found;
        for (const QString& file : files_under(folder.path())) {
            if (file != "ydown.txt" && !file.endsWith(".mp4")) found.append(file);
        }
        return found;
    }
};

}  // namespace

class RunStatusTest : public QObject {
    Q_OBJECT

private slots:
    void a_run_shows_its_progress_and_ends_with_a_summary();
    void stop_ends_the_run_data();
    void stop_ends_the_run();
    void closing_the_window_stops_the_run();
    void a_run_of_all_days_counts_the_lessons_of_every_day();
    void each_lesson_has_a_speed_of_its_own();
    void retry_now_tries_at_once();
    void lesson_rate_texts_data();
    void lesson_rate_texts();
};

void RunStatusTest::a_run_shows_its_progress_and_ends_with_a_summary() {
    RunFixture fixture({"a0", "a1", "a2", "a3"}, 3);
    // a0 is recorded and skipped; a2's second segment is missing.
    QVERIFY(write_file(fixture.path("ydown.txt"), (lesson_name("a0") + "\n").toUtf8()));
    portal_sim::Fault missing;
    missing.kind = portal_sim::Fault::Kind::Status;
    missing.status = 404;
    fixture.portal.set_fault(segment_target("a2", 2), missing);
    // Every answer takes a while, so each lesson lasts several progress reports.
    portal_sim::Shaping slow;
    slow.delay_ms = 120;
    fixture.portal.set_shaping(slow);
    QCOMPARE(fixture.stop()->isEnabled(), false);

    QList<Seen> seen;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&] { seen.append(fixture.look()); });
    sampler.start(20);
    connect(&fixture.window, &MyWindow::run_finished, &sampler, &QTimer::stop);
    fixture.run_day({QMessageBox::Yes});

    QCOMPARE(fixture.played(), (QStringList{"a1", "a2", "a3"}));
    // Throughout the run: the stop button, no summary, no text cut.
    const QList<Seen> during = [&] {
        QList<Seen> list;
        for (const Seen& s : qAsConst(seen)) {
            if (!s.lesson.isEmpty()) list.append(s);
        }
        return list;
    }();
    QVERIFY(!during.isEmpty());
    const QRegularExpression rate(
        QStringLiteral("^(\\d+\\.\\d [KM]B/s|-- KB/s) 已下载 \\d+\\.\\d\\d? [MG]B$"));
    const QRegularExpression run_left(
        QStringLiteral("^共约\\d+\\.\\d\\d? [MG]B，剩余 (\\d+:\\d\\d(:\\d\\d)?|--:--)$"));
    bool mid_lesson = false;
    bool run_left_shown = false;
    for (const Seen& s : during) {
        QVERIFY2(s.run_left.isEmpty() || run_left.match(s.run_left).hasMatch(),
                 qPrintable(s.run_left));
        run_left_shown = run_left_shown || !s.run_left.isEmpty();
        QVERIFY(s.stop_enabled);
        QVERIFY(!s.summary_shown);
        QVERIFY2(s.clipped.isEmpty(), qPrintable(s.clipped.join('\n')));
        QVERIFY2(s.rate.isEmpty() || rate.match(s.rate).hasMatch(), qPrintable(s.rate));
        if (s.lesson == lesson_name("a1")) {
            QCOMPARE(s.count, QStringLiteral("第2/4课"));
            if (s.segments == "1/3段" || s.segments == "2/3段") mid_lesson = true;
        }
        if (s.lesson == lesson_name("a3")) QCOMPARE(s.count, QStringLiteral("第4/4课"));
    }
    QVERIFY(mid_lesson);
    QVERIFY(run_left_shown);

    // The summary, until the next run starts.
    QLabel* summary = fixture.summary();
    QVERIFY(summary->isVisible());
    QCOMPARE(summary->text(), QStringLiteral("已保存2课，跳过1课，失败1课"));
    QVERIFY(summary->toolTip().contains(lesson_name("a2")));
    QVERIFY2(summary->toolTip().contains("404"), qPrintable(summary->toolTip()));
    QVERIFY(!fixture.status("bar_run")->isVisible());
    QVERIFY(fixture.status("btn_open_folder")->isVisible());
    QVERIFY(!fixture.stop()->isEnabled());
    const QStringList clipped = clipped_texts(&fixture.window);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join('\n')));
    // Beside the summary, the way to the failed lesson's row.
    QWidget* show_failed = fixture.status("btn_show_failed");
    QVERIFY(show_failed->isVisible());
    QTest::mouseClick(show_failed, Qt::LeftButton);
    auto* filter = fixture.window.findChild<QComboBox*>(QStringLiteral("cb_filter"));
    QCOMPARE(filter->currentText(), QStringLiteral("失败"));
    auto* view = fixture.window.findChild<QTableView*>(QStringLiteral("tv_downloads"));
    const QModelIndexList selected = view->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().data(DownloadList::LessonNameRole).toString(), lesson_name("a2"));
    filter->setCurrentIndex(0);

    fixture.dialogs.clear();
    fixture.dialogs.answer(QMessageBox::No);
    QTest::mouseClick(fixture.window.btn_down, Qt::LeftButton);
    wait_for_run(fixture.window);
    QVERIFY(summary->isVisible());

    bool summary_at_next_start = true;
    Watch next_run([&] { return !fixture.played().isEmpty(); },
                   [&] { summary_at_next_start = summary->isVisible(); });
    fixture.run_day({QMessageBox::YesToAll});
    QVERIFY(!summary_at_next_start);
    QCOMPARE(summary->text(), QStringLiteral("已保存0课，跳过3课，失败1课"));
}

void RunStatusTest::stop_ends_the_run_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("停止 button") << false;
    QTest::newRow("Esc key") << true;
}

// The lesson being fetched ends and leaves nothing, no further lesson starts, and the next run
// goes on as if the stopped lesson had never started.
void RunStatusTest::stop_ends_the_run() {
    QFETCH(bool, escape);
    RunFixture fixture({"a1", "a2", "a3"}, 3);
    QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
    fixture.stick_at_segment("a2", 2);

    StdoutCapture out;
    bool enabled_before_stop = false;
    bool stopped = false;
    const auto stop = [&] {
        enabled_before_stop = fixture.stop()->isEnabled();
        if (escape) {
            // The user is in the window again after the confirmation.
            fixture.window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
            QTest::keyClick(&fixture.window, Qt::Key_Escape);
        } else {
            QTest::mouseClick(fixture.stop(), Qt::LeftButton);
        }
        // The button's click follows the key a moment later.
        stopped = QTest::qWaitFor([&] { return !fixture.window.engine().is_running(); });
        // Unwinds the run should the stop have failed, rather than wait out the stall.
        if (!stopped) fixture.window.stop_run();
    };
    Watch stopper([&] { return !fixture.portal.requests_for(segment_target("a2", 2)).empty(); },
                  stop);
    fixture.run_day();

    QVERIFY(stopped);
    QVERIFY(enabled_before_stop);
    QCOMPARE(fixture.played(), (QStringList{"a1", "a2"}));
    QCOMPARE(fixture.saved_videos(), QStringList{lesson_name("a1") + ".mp4"});
    QCOMPARE(fixture.record_lines(), QStringList{lesson_name("a1")});
    QCOMPARE(fixture.leftovers(), QStringList());
    const QStringList lines = out.lines();
    QCOMPARE(lines.count("下载已停止"), 1);
    QCOMPARE(lines.last(), QStringLiteral("下载已停止"));
    QCOMPARE(fixture.summary()->text(),
             QStringLiteral("已停止：已保存1课，跳过0课，失败0课，未下载2课"));
    QCOMPARE(fixture.summary()->toolTip(),
             "停止后未下载的课程：\n" + lesson_name("a2") + '\n' + lesson_name("a3"));
    QVERIFY(!fixture.status("btn_show_failed")->isVisible());
    QVERIFY(!fixture.stop()->isEnabled());
    QCOMPARE(clipped_texts(&fixture.window), QStringList());

    fixture.portal.clear_fault(segment_target("a2", 2));
    fixture.run_day({QMessageBox::Yes});
    QCOMPARE(fixture.dialogs.texts().size(), 2);  // the confirmation, then a1 only
    QCOMPARE(fixture.played(), (QStringList{"a2", "a3"}));
    QCOMPARE(fixture.record_lines(),
             (QStringList{lesson_name("a1"), lesson_name("a2"), lesson_name("a3")}));
    QCOMPARE(out.lines().count("下载已停止"), 1);
}

// A real close event in the middle of a segment: the run ends there and leaves nothing.
void RunStatusTest::closing_the_window_stops_the_run() {
    RunFixture fixture({"a1", "a2", "a3"}, 3);
    fixture.stick_at_segment("a2", 2);

    StdoutCapture out;
    bool closed = false;
    Watch closer([&] { return !fixture.portal.requests_for(segment_target("a2", 2)).empty(); },
                 [&] { closed = fixture.window.close(); });
    fixture.run_day();

    QVERIFY(closed);
    QVERIFY(!fixture.window.isVisible());
    QCOMPARE(fixture.played(), (QStringList{"a1", "a2"}));
    QCOMPARE(fixture.saved_videos(), QStringList{lesson_name("a1") + ".mp4"});
    QCOMPARE(fixture.record_lines(), QStringList{lesson_name("a1")});
    QCOMPARE(fixture.leftovers(), QStringList());
    QCOMPARE(out.lines().count("下载已停止"), 1);
    QVERIFY(!fixture.window.engine().is_running());
}

// While days remain unread, the status bar and the title say how many have been read, as the
// total is not known yet; the lessons of the days read make the total once all are.
void RunStatusTest::a_run_of_all_days_counts_the_lessons_of_every_day() {
    RunFixture fixture(3, {{"a0", "a1"}, {"a2"}});
    fixture.stick_at_segment("a0", 2);
    fixture.stick_at_segment("a2", 2);

    QString count_in_first_lesson;
    QString title_in_first_lesson;
    Watch looker([&] { return !fixture.portal.requests_for(segment_target("a0", 2)).empty(); },
                 [&] {
                     count_in_first_lesson = fixture.look().count;
                     title_in_first_lesson = fixture.window.windowTitle();
                     fixture.portal.release_stalls();
                 });
    QString count_in_third_lesson;
    Watch stopper([&] { return !fixture.portal.requests_for(segment_target("a2", 2)).empty(); },
                  [&] {
                      count_in_third_lesson = fixture.look().count;
                      fixture.window.stop_run();
                  });
    fixture.run_day();

    QCOMPARE(fixture.played(), (QStringList{"a0", "a1", "a2"}));
    QCOMPARE(count_in_first_lesson, QStringLiteral("第1课，已读取1/2天"));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d+% 第1课，已读取1/2天 - Kalvora线上教学视频下载$"))
            .match(title_in_first_lesson)
            .hasMatch(),
        qPrintable(title_in_first_lesson));
    QCOMPARE(count_in_third_lesson, QStringLiteral("第3/3课"));
}

// The speed of a lesson follows its own bytes only. The first lesson lasts longer than the
// speed's window and takes more bytes than the second ever gets, so what it left behind would
// show as no speed or none at all.
void RunStatusTest::each_lesson_has_a_speed_of_its_own() {
    RunFixture fixture({"a1", "a2"}, 3);
    portal_sim::Fault slow;
    slow.kind = portal_sim::Fault::Kind::Stall;
    slow.delay_ms = 5000;
    fixture.portal.set_fault(segment_target("a1", 3), slow);
    fixture.stick_at_segment("a2", 2);

    int lessons_started = 0;
    QString second_lesson_rate;
    connect(&fixture.window.engine(), &DownloadEngine::lesson_started, &fixture.window,
            [&] { ++lessons_started; });
    // Connected after the status bar, so the bar shows this report already.
    connect(&fixture.window.engine(), &DownloadEngine::progress, &fixture.window,
            [&](const QString&, const QString&, int, int, qint64 bytes) {
                if (lessons_started == 2 && bytes > 0 && second_lesson_rate.isEmpty()) {
                    second_lesson_rate = fixture.look().rate;
                }
            });
    Watch stopper([&] { return !second_lesson_rate.isEmpty(); },
                  [&] { fixture.window.stop_run(); });
    // One lesson at a time, so that a2's bytes arrive once it is in front: a lesson fetched ahead
    // would come to the front with them and, held at its second segment, show no speed at all.
    fixture.portal.clear_log();
    fixture.window.all_down(true);

    QCOMPARE(fixture.played(), (QStringList{"a1", "a2"}));
    const QRegularExpressionMatch speed =
        QRegularExpression(QStringLiteral("^(\\d+\\.\\d) ([KM])B/s ")).match(second_lesson_rate);
    QVERIFY2(speed.hasMatch() && speed.captured(1).toDouble() > 0, qPrintable(second_lesson_rate));
}

// a1's first segment comes from the portal, the others from a server that is away when the
// lesson asks for them. The waits between tries are long (15 s and more), so only 立即重试 can
// make anything happen within the bounds below: a try while the server is still away starts a
// new wait and keeps the lesson; a try once it is back ends the wait, and the lesson is saved.
void RunStatusTest::retry_now_tries_at_once() {
    RunFixture fixture({"a1"}, 3);
    auto media = std::make_unique<portal_sim::PortalSim>();
    const int media_port = media->port();
    const QByteArray video = serve_lesson(*media, "a1", 3);
    media.reset();
    const std::string media_base = "http://127.0.0.1:" + std::to_string(media_port);
    fixture.portal.serve("/hls/a1/index.mp4.m3u8",
                         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n" +
                             segment_target("a1", 1) + "\n#EXTINF:10.0,\n" + media_base +
                             segment_target("a1", 2) + "\n#EXTINF:10.0,\n" + media_base +
                             segment_target("a1", 3) + "\n#EXT-X-ENDLIST\n",
                         "application/vnd.apple.mpegurl");
    fixture.window.settings.backoff = {20000, 30000};
    constexpr int kWithinMs = 5000;  // far below any wait between tries

    DownloadEngine& engine = fixture.window.engine();
    QSignalSpy lost(&engine, &DownloadEngine::network_lost);
    QSignalSpy restored(&engine, &DownloadEngine::network_restored);
    auto* retry =
        fixture.window.statusbar->findChild<QPushButton*>(QStringLiteral("btn_retry_now"));
    auto* network = qobject_cast<QLabel*>(fixture.status("lb_network"));
    QVERIFY(retry);
    bool hidden_when_restored = false;
    // Connected after the status bar, so the bar has followed the signal already.
    connect(&engine, &DownloadEngine::network_restored, &fixture.window,
            [&] { hidden_when_restored = !retry->isVisible(); });
    fixture.dialogs.answer(QMessageBox::Yes);
    QTest::mouseClick(fixture.window.btn_down, Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(retry->isVisible(), kWithinMs);
    QCOMPARE(lost.size(), 1);
    QVERIFY(network->isVisible());
    QVERIFY(retry->isEnabled());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(clipped_texts(&fixture.window), QStringList());

    // Still away: the try fails and a new, longer wait starts; the lesson stays.
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY2(network->text().endsWith(QStringLiteral("正在重试")), qPrintable(network->text()));
    QVERIFY(!retry->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 2, kWithinMs);
    QVERIFY(lost.last().at(2).toLongLong() > kWithinMs);
    QVERIFY(retry->isVisible() && retry->isEnabled());
    QVERIFY2(network->text().endsWith(QStringLiteral("秒后重试")), qPrintable(network->text()));
    QVERIFY(fixture.window.run_active());
    QCOMPARE(restored.size(), 0);

    // Back: the try finds it, and the lesson goes on where it was.
    media = std::make_unique<portal_sim::PortalSim>(media_port);
    serve_lesson(*media, "a1", 3);
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.window.run_active(), kWithinMs);

    QCOMPARE(restored.size(), 1);
    QVERIFY(hidden_when_restored);
    QVERIFY(!retry->isVisible());
    QCOMPARE(lost.size(), 2);
    QCOMPARE(fixture.saved_videos(), QStringList{lesson_name("a1") + ".mp4"});
    QCOMPARE(read_file(fixture.path("七年级/" + lesson_name("a1") + ".mp4")), video);
    QCOMPARE(fixture.record_lines(), QStringList{lesson_name("a1")});
    QCOMPARE(fixture.summary()->text(), QStringLiteral("已保存1课，跳过0课，失败0课"));
    // Kept through the outage, and each of the others asked for once the server was back.
    QCOMPARE(fixture.portal.requests_for(segment_target("a1", 1)).size(), size_t(1));
    QCOMPARE(media->requests_for(segment_target("a1", 2)).size(), size_t(1));
    QCOMPARE(media->requests_for(segment_target("a1", 3)).size(), size_t(1));
}

void RunStatusTest::lesson_rate_texts_data() {
    QTest::addColumn<QList<qint64>>("samples");  // elapsed ms, bytes, elapsed ms, bytes, ...
    QTest::addColumn<int>("arrived");
    QTest::addColumn<int>("segments");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing yet") << QList<qint64>{0, 0} << 0 << 10 << "-- KB/s 剩余 --:--";
    QTest::newRow("512 KiB in a second, 1 of 4")
        << QList<qint64>{0, 0, 1000, 512 * 1024} << 1 << 4 << "512.0 KB/s 剩余 0:03";
    QTest::newRow("3 MiB a second, an hour and more left")
        << QList<qint64>{0, 0, 2000, 6 << 20} << 1 << 2000 << "3.0 MB/s 剩余 1:06:38";
    // Only the last three seconds count: the speed follows a change.
    QTest::newRow("slowed down") << QList<qint64>{0,    0,        1000, 10 << 20,
                                                  5000, 11 << 20, 8000, 11 << 20}
                                 << 11 << 12 << "0.0 KB/s 剩余 --:--";
}

void RunStatusTest::lesson_rate_texts() {
    QFETCH(QList<qint64>, samples);
    QFETCH(int, arrived);
    QFETCH(int, segments);
    QFETCH(QString, text);
    LessonRate rate;
    for (int i = 0; i + 1 < samples.size(); i += 2) rate.add(samples[i], samples[i + 1]);
    QCOMPARE(rate.text(arrived, segments), text);
}

QTEST_MAIN(RunStatusTest)
#include "tst_run_status.moc"
