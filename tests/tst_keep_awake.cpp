#include <QtTest>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "schedule/grade_paths.h"
#include "support/connections.h"
#include "support/portal_fixture.h"
#include "support/recording_wake_hold.h"
#include "support/stdout_capture.h"
#include "support/watch.h"
#include "support/window_fixture.h"

// The computer is kept awake from the start of a run to its end, however it ends: the lessons
// done, one failed, stopped by the user, or the window closed or gone in the middle. A laptop on
// its battery is told it may sleep all the same. The setting turns the hold off.

namespace {

const char* const kOnBattery = "正在使用电池：电脑仍可能休眠，请接上电源";

// The run's lesson, a1, of three segments, on 七年级's one day, chosen.
struct AwakeFixture : WindowFixture {
    std::shared_ptr<WakeLog> log = std::make_shared<WakeLog>();
    // What the portal had been asked for when the hold was taken, and whether the lesson had
    // ended when it was let go.
    size_t requests_at_hold = 0;
    bool lesson_over_at_release = false;

    AwakeFixture() {
        window.set_wake_hold(std::make_unique<RecordingWakeHold>(log));
        fix_connections(window.settings, 1);
        serve_lesson(portal, "a1", 3);
        portal.serve_day_listing("d1", day_listing_json("七年级", "2020-03-02",
                                                        {{{"语文（部编版）", "春", "甲", "a1"}}}));
        choose_grade(6, {{"d1", "2020-03-02"}});
        window.combox_date->setCurrentIndex(1);
        choose_day(1);
        log->on_event = [this](const QString& event) {
            if (event == "hold") requests_at_hold = portal.requests().size();
            if (event == "release") lesson_over_at_release = !window.engine().is_running();
        };
    }

    // The second segment sends half its body, then nothing until the test lets it go.
    void stick() {
        portal_sim::Fault stuck = held_mid_body();
        portal.set_fault(segment_target("a1", 2), stuck);
        window.settings.timeout_ms = 600000;
    }
    bool stuck_now() const { return !portal.requests_for(segment_target("a1", 2)).empty(); }

    void start() {
        portal.clear_log();
        dialogs.answer(QMessageBox::Yes);
        window.btn_down->click();
    }
};

}  // namespace

class KeepAwakeTest : public QObject {
    Q_OBJECT

private slots:
    void the_run_holds_the_computer_awake_to_its_end_data();
    void the_run_holds_the_computer_awake_to_its_end();
    void a_window_gone_mid_run_lets_the_computer_sleep();
    void the_setting_turns_the_hold_off();
    void on_battery_the_status_bar_says_the_laptop_may_sleep();
    void windows_keeps_the_system_required_for_the_thread();
};

void KeepAwakeTest::the_run_holds_the_computer_awake_to_its_end_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("lessons done") << "done";
    QTest::newRow("lesson failed") << "failed";
    QTest::newRow("stopped") << "stopped";
    QTest::newRow("window closed") << "closed";
}

void KeepAwakeTest::the_run_holds_the_computer_awake_to_its_end() {
    QFETCH(QString, ending);
    AwakeFixture fixture;
    if (ending == "failed") {
        portal_sim::Fault gone;
        gone.kind = portal_sim::Fault::Kind::Status;
        gone.status = 404;
        fixture.portal.set_fault(segment_target("a1", 2), gone);
    }
    bool held_mid_run = false;
    std::unique_ptr<Watch> ender;
    if (ending == "stopped" || ending == "closed") {
        fixture.stick();
        ender = std::make_unique<Watch>([&] { return fixture.stuck_now(); },
                                        [&] {
                                            held_mid_run = fixture.log->held;
                                            if (ending == "stopped") fixture.window.stop_run();
                                            if (ending == "closed") fixture.window.close();
                                        });
    }

    {
        StdoutCapture capture;
        fixture.start();
        wait_for_run(fixture.window);
    }

    QCOMPARE(fixture.log->events, (QStringList{"hold", "release"}));
    QCOMPARE(fixture.requests_at_hold, size_t(0));  // before the run's first fetch
    QVERIFY(fixture.lesson_over_at_release);
    if (ender) QVERIFY(held_mid_run);
    QVERIFY(!fixture.log->why.isEmpty());
    // A run after it holds anew.
    fixture.portal.clear_fault(segment_target("a1", 2));
    if (ending != "closed") {
        StdoutCapture capture;
        fixture.dialogs.answer(QMessageBox::Yes);  // 是: skip the lesson if recorded
        fixture.start();
        wait_for_run(fixture.window);
        QCOMPARE(fixture.log->events, (QStringList{"hold", "release", "hold", "release"}));
    }
}

// As when the program ends with the window's run still below it.
void KeepAwakeTest::a_window_gone_mid_run_lets_the_computer_sleep() {
    auto fixture = std::make_unique<AwakeFixture>();
    const std::shared_ptr<WakeLog> log = fixture->log;
    fixture->log->on_event = nullptr;
    fixture->stick();
    bool held_mid_run = false;
    QEventLoop loop;
    Watch ender([&] { return fixture->stuck_now(); },
                [&] {
                    held_mid_run = log->held;
                    fixture.reset();
                    loop.quit();
                });

    StdoutCapture capture;
    fixture->start();
    loop.exec();

    QVERIFY(held_mid_run);
    QCOMPARE(log->events, (QStringList{"hold", "release"}));
}

void KeepAwakeTest::the_setting_turns_the_hold_off() {
    AwakeFixture fixture;
    fixture.window.settings.keep_awake = false;

    StdoutCapture capture;
    fixture.start();
    wait_for_run(fixture.window);

    QVERIFY(QFileInfo::exists(fixture.path("七年级")));
    QCOMPARE(fixture.log->events, QStringList());
}

void KeepAwakeTest::on_battery_the_status_bar_says_the_laptop_may_sleep() {
    for (const bool battery : {true, false}) {
        AwakeFixture fixture;
        fixture.log->on_battery = battery;
        fixture.stick();
        QString mid_run;
        Watch looker([&] { return fixture.stuck_now(); },
                     [&] {
                         mid_run = fixture.window.statusbar->currentMessage();
                         fixture.portal.release_stalls();
                     });

        StdoutCapture capture;
        fixture.start();
        wait_for_run(fixture.window);

        QCOMPARE(mid_run, battery ? QString::fromUtf8(kOnBattery) : QString());
        // The run's summary stands alone once it has ended.
        QCOMPARE(fixture.window.statusbar->currentMessage(), QString());
    }
}

// The system's own hold, as the window takes it on its thread: the thread's execution state
// keeps the system required until the hold is let go.
void KeepAwakeTest::windows_keeps_the_system_required_for_the_thread() {
#ifdef Q_OS_WIN
    const std::unique_ptr<WakeHold> system = make_system_wake_hold();
    system->hold(QStringLiteral("a test"));
    // Setting the state gives the one it replaces; set to the same, it changes nothing.
    const EXECUTION_STATE held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    system->release();
    const EXECUTION_STATE released = SetThreadExecutionState(ES_CONTINUOUS);

    QCOMPARE(held, EXECUTION_STATE(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
    QCOMPARE(released, EXECUTION_STATE(ES_CONTINUOUS));
#else
    QSKIP("Windows' own call; tst_sleep_inhibitor tests Linux's");
#endif
}

QTEST_MAIN(KeepAwakeTest)
#include "tst_keep_awake.moc"
