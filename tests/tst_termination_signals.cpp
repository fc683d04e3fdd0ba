#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <csignal>

#include "app/mywindow.h"
#include "desktop/termination_signals.h"
#include "desktop/toolkit_translation.h"
#include "schedule/grade_paths.h"
#include "support/connections.h"
#include "support/dialog_answerer.h"
#include "support/files.h"
#include "support/portal_fixture.h"
#include "support/window_fixture.h"

// A termination signal to the running program in the middle of a run ends it as closing the
// window does: the process exits, and nothing partial, no cache and no lock stay behind. The
// program runs in a child process, as main() starts it.

namespace {

constexpr const char* kProgramFlag = "--program";
// Each big segment of the lesson whose join is interrupted.
// Whole MPEG-TS packets, as the download takes nothing else.
constexpr std::size_t kBigSegmentBytes = (4 << 20) / 188 * 188;
constexpr int kBigSegments = 24;
const QString kVideoA1 = QStringLiteral("七年级/2020-03-02-七年级-语文（部编版）-春-甲a1.mp4");
const QString kVideoA2 = QStringLiteral("七年级/2020-03-02-七年级-数学（人教版）-方程-乙a2.mp4");

// The program as main() starts it, on the given portal and folder: the user chooses 七年级's
// first day and starts the run.
int run_program(int argc, char* argv[]) {
    QApplication app(argc, argv);
    install_toolkit_translation(app);
    MyWindow window;
    close_on_termination_signals(&window);
    window.settings.portal_base = QString::fromLocal8Bit(argv[2]);
    window.download_path = QString::fromLocal8Bit(argv[3]);
    window.settings.timeout_ms = 600000;
    fix_connections(window.settings, 2);
    window.show();
    DialogAnswerer dialogs;
    dialogs.answer(QMessageBox::Yes);
    QTimer::singleShot(0, &window, [&window] {
        window.radio_7->click();
        wait_for_pages(window);
        window.combox_date->setCurrentIndex(1);
        emit window.combox_date->activated(1);
        wait_for_pages(window);
        window.btn_down->click();
    });
    return app.exec();
}

// a2 of generated segments large enough for its join to take a while.
void serve_big_lesson(portal_sim::PortalSim& portal, const std::string& content_id) {
    const std::string folder = "/hls/" + content_id + "/";
    portal.serve_play_answer(content_id, "{\"info\":{\"playurl\":\"" + portal.base_url() + folder +
                                             "index.mp4.m3u8\"}}");
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n";
    for (int n = 1; n <= kBigSegments; ++n) {
        const std::string name = "big-" + std::to_string(n) + ".ts";
        portal.serve_generated(folder + name, kBigSegmentBytes, static_cast<unsigned>(n));
        playlist += "#EXTINF:10.0,\n" + name + "\n";
    }
    playlist += "#EXT-X-ENDLIST\n";
    portal.serve(folder + "index.mp4.m3u8", playlist, "application/vnd.apple.mpegurl");
}

}  // namespace

class TerminationSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void a_signal_ends_the_run_as_closing_does_data();
    void a_signal_ends_the_run_as_closing_does();
};

void TerminationSignalsTest::a_signal_ends_the_run_as_closing_does_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("mid_join");
    QTest::newRow("SIGTERM mid-segments") << SIGTERM << false;
    QTest::newRow("SIGINT mid-segments") << SIGINT << false;
    QTest::newRow("SIGHUP mid-segments") << SIGHUP << false;
    QTest::newRow("SIGTERM mid-join") << SIGTERM << true;
    QTest::newRow("SIGINT mid-join") << SIGINT << true;
}

void TerminationSignalsTest::a_signal_ends_the_run_as_closing_does() {
    QFETCH(int, signal);
    QFETCH(bool, mid_join);
    portal_sim::PortalSim portal;
    portal.serve_grade_page(kGradePaths[6], grade_page_html({{"d1", "2020-03-02"}}));
    portal.serve_day_listing("d1", day_listing_json("七年级", "2020-03-02",
                                                    {{{"语文（部编版）", "春", "甲", "a1"},
                                                      {"数学（人教版）", "方程", "乙", "a2"},
                                                      {"外语（人教版）", "Unit 1", "丙", "a3"}}}));
    for (const char* id : {"a1", "a2", "a3"}) serve_lesson(portal, id, 3);
    if (mid_join) {
        serve_big_lesson(portal, "a2");
    } else {
        // The second segment of a2 stalls half-way for as long as the simulator lives.
        portal_sim::Fault stuck = held_mid_body();
        portal.set_fault(segment_target("a2", 2), stuck);
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(),
                  {kProgramFlag, QString::fromStdString(portal.base_url()), folder.path()});
    QVERIFY(program.waitForStarted());
    QByteArray output;
    if (mid_join) {
        // The second join is a2's; the signal follows its console line at once.
        while (output.count("开始合并文件") < 2 && program.waitForReadyRead(60000)) {
            output += program.readAllStandardOutput();
        }
        QCOMPARE(output.count("开始合并文件"), 2);
    } else {
        // a2 is fetched ahead of its turn: a1 may still be joining when a2's segment stalls, so
        // the signal waits for a1's record line.
        QTRY_VERIFY_WITH_TIMEOUT(!portal.requests_for(segment_target("a2", 2)).empty() &&
                                     read_file(folder.filePath("ydown.txt")).contains("甲a1"),
                                 20000);
    }
    QElapsedTimer exit_time;
    exit_time.start();
    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signal), 0);
    // Without the stop the process would wait out the stall, ten minutes.
    QVERIFY(program.waitForFinished(20000));
    qInfo("exited %lld ms after the signal", exit_time.elapsed());

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    output += program.readAllStandardOutput();
    const QStringList lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.count("下载已停止"), 1);
    QCOMPARE(lines.last(), QStringLiteral("下载已停止"));
    // a2 is either gone whole or, when its join beat the signal, saved whole and recorded.
    QStringList left = files_under(folder.path());
    if (left.contains(kVideoA2)) {
        QCOMPARE(QFileInfo(folder.filePath(kVideoA2)).size(),
                 qint64(kBigSegments) * qint64(kBigSegmentBytes));
        QCOMPARE(read_file(folder.filePath("ydown.txt")).count('\n'), 2);
        left.removeOne(kVideoA2);
        qInfo("the join ended before the signal was handled");
    } else {
        // a3 may have been fetched ahead of its turn, but it began neither on the console nor in
        // the folder.
        QVERIFY(!QString::fromUtf8(output).contains(QStringLiteral("丙a3")));
    }
    QCOMPARE(left, (QStringList{"ydown.txt", kVideoA1}));
}

int main(int argc, char* argv[]) {
    if (argc == 4 && qstrcmp(argv[1], kProgramFlag) == 0) return run_program(argc, argv);
    QApplication app(argc, argv);
    TerminationSignalsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_termination_signals.moc"
