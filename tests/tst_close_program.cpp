#include <QApplication>
#include <QProcess>
#include <QtTest>

#include "app/mywindow.h"
#include "desktop/toolkit_translation.h"
#include "run/download_list.h"
#include "schedule/grade_paths.h"
#include "support/connections.h"
#include "support/dialog_answerer.h"
#include "support/files.h"
#include "support/portal_fixture.h"
#include "support/window_fixture.h"

// Closing the window of the running program in the middle of a lesson: the process ends and
// leaves nothing partial on disk. The program runs in a child process, as the user starts it,
// so that closing its last window ends its event loop with the run still below it.

namespace {

constexpr const char* kProgramFlag = "--program";

// The program as main() starts it, on the given portal and folder. The user chooses 七年级's
// first day, starts the run, and closes the window once the second lesson has a segment in.
int run_program(int argc, char* argv[]) {
    QApplication app(argc, argv);
    install_toolkit_translation(app);
    MyWindow window;
    window.settings.portal_base = QString::fromLocal8Bit(argv[2]);
    window.download_path = QString::fromLocal8Bit(argv[3]);
    window.settings.timeout_ms = 600000;
    fix_connections(window.settings, 1);
    window.show();
    DialogAnswerer dialogs;
    dialogs.answer(QMessageBox::Yes);

    bool closed = false;
    QObject::connect(&window.engine(), &DownloadEngine::progress, &window,
                     [&window, &closed](const QString&, const QString&, int segments_arrived) {
                         const DownloadList& list = window.download_list();
                         const bool second = list.rowCount() > 1 &&
                                             list.state(1) == DownloadList::State::Downloading;
                         if (closed || segments_arrived < 1 || !second) return;
                         closed = true;
                         window.close();
                     });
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

}  // namespace

class CloseProgramTest : public QObject {
    Q_OBJECT

private slots:
    void closing_mid_lesson_ends_the_process();
};

void CloseProgramTest::closing_mid_lesson_ends_the_process() {
    portal_sim::PortalSim portal;
    portal.serve_grade_page(kGradePaths[6], grade_page_html({{"d1", "2020-03-02"}}));
    portal.serve_day_listing("d1", day_listing_json("七年级", "2020-03-02",
                                                    {{{"语文（部编版）", "春", "甲", "a1"},
                                                      {"数学（人教版）", "方程", "乙", "a2"},
                                                      {"外语（人教版）", "Unit 1", "丙", "a3"}}}));
    for (const char* id : {"a1", "a2", "a3"}) serve_lesson(portal, id, 3);
    // The second segment of a2 stalls half-way for as long as the simulator lives.
    portal_sim::Fault stuck = held_mid_body();
    portal.set_fault(segment_target("a2", 2), stuck);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QProcess program;
    program.start(QCoreApplication::applicationFilePath(),
                  {kProgramFlag, QString::fromStdString(portal.base_url()), folder.path()});
    QVERIFY(program.waitForStarted());
    // Without the stop the process would wait out the stall, ten minutes.
    QVERIFY(program.waitForFinished(20000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!portal.requests_for(segment_target("a2", 2)).empty());
    QVERIFY(portal.requests_for(portal_sim::PortalSim::play_answer_target("a3")).empty());
    const QStringList lines =
        QString::fromUtf8(program.readAllStandardOutput())
            .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    QCOMPARE(lines.count("下载已停止"), 1);
    QCOMPARE(lines.last(), QStringLiteral("下载已停止"));
    // The stopped lesson keeps what it fetched in its cache folder, for its next download.
    QCOMPARE(files_under(folder.path()),
             (QStringList{"ydown.txt", "七年级/2020-03-02-七年级-语文（部编版）-春-甲a1.mp4"}));
}

int main(int argc, char* argv[]) {
    if (argc == 4 && qstrcmp(argv[1], kProgramFlag) == 0) return run_program(argc, argv);
    QApplication app(argc, argv);
    CloseProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_close_program.moc"
