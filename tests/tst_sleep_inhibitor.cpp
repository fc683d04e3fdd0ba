#include <QtTest>
#include <memory>

#include "support/connections.h"
#include "support/portal_fixture.h"
#include "support/private_bus.h"
#include "support/stdout_capture.h"
#include "support/watch.h"
#include "support/window_fixture.h"

// On Linux a run keeps the computer awake through the login manager's inhibitor, held by its
// descriptor for the run and closed at its end; without the login manager, through the desktop
// portal's, else the screen saver's; without any, it says so once. Stand-in services on a bus
// of the test's own receive the calls: it is both the system's bus and the session's here.

namespace {

const QString kWhy = QStringLiteral("正在下载课程视频");

// A run of one lesson, a1, whose second segment holds until the test has looked.
struct InhibitFixture : WindowFixture {
    InhibitFixture() {
        fix_connections(window.settings, 1);
        serve_lesson(portal, "a1", 3);
        portal.serve_day_listing("d1", day_listing_json("七年级", "2020-03-02",
                                                        {{{"语文（部编版）", "春", "甲", "a1"}}}));
        choose_grade(6, {{"d1", "2020-03-02"}});
        window.combox_date->setCurrentIndex(1);
        choose_day(1);
        portal_sim::Fault held = held_mid_body();
        portal.set_fault(segment_target("a1", 2), held);
        window.settings.timeout_ms = 600000;
    }

    // Runs the lesson; look() runs while its second segment is held.
    void run(const std::function<void()>& look, bool again = false) {
        Watch looker([this] { return !portal.requests_for(segment_target("a1", 2)).empty(); },
                     [this, look] {
                         look();
                         portal.release_stalls();
                     });
        portal.clear_log();
        dialogs.answer(QMessageBox::Yes);
        if (again) dialogs.answer(QMessageBox::Yes);  // 是: skip the lesson recorded
        StdoutCapture capture;
        window.btn_down->click();
        wait_for_run(window);
    }
};

}  // namespace

class SleepInhibitorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void the_run_holds_the_system_s_lock_data();
    void the_run_holds_the_system_s_lock();
    void without_any_service_it_says_so_once();
    void on_battery_the_status_bar_says_so();

private:
    std::unique_ptr<PrivateBus> bus_;
};

void SleepInhibitorTest::initTestCase() {
    bus_ = std::make_unique<PrivateBus>();
    QVERIFY2(bus_->error().isEmpty(), qPrintable(bus_->error()));
    // Before the program's first use of either bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().toUtf8());
}

void SleepInhibitorTest::the_run_holds_the_system_s_lock_data() {
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("released");
    const QString who = QCoreApplication::applicationName();
    const QString login = "login1 Inhibit sleep|" + who + '|' + kWhy + "|block";
    QTest::newRow("login manager") << QStringList{"login1"} << login << "login1 released";
    QTest::newRow("login manager first")
        << QStringList{"login1", "portal", "screensaver"} << login << "login1 released";
    // Suspending and idling, with the reason.
    QTest::newRow("portal") << QStringList{"portal", "screensaver"} << "portal Inhibit 12|" + kWhy
                            << "portal closed";
    QTest::newRow("screen saver") << QStringList{"screensaver"}
                                  << "screensaver Inhibit " + who + '|' + kWhy
                                  << "screensaver UnInhibit 41";
}

void SleepInhibitorTest::the_run_holds_the_system_s_lock() {
    QFETCH(QStringList, services);
    QFETCH(QString, held);
    QFETCH(QString, released);
    SleepServices stand_ins(services);
    QVERIFY2(stand_ins.error().isEmpty(), qPrintable(stand_ins.error()));
    InhibitFixture fixture;

    QStringList mid_run;
    fixture.run([&] { mid_run = stand_ins.report(); });

    QCOMPARE(mid_run, (QStringList{"ready", held}));
    // The login manager sees its descriptor closed once the program has let go of it.
    QTRY_COMPARE(stand_ins.report(), (QStringList{"ready", held, released}));
}

void SleepInhibitorTest::without_any_service_it_says_so_once() {
    InhibitFixture fixture;
    QString errors;
    {
        StdoutCapture capture(StdoutCapture::Stream::Errors);
        fixture.run([] {});
        fixture.run([] {}, true);
        errors = capture.text();
    }

    const QStringList said = errors.split('\n').filter("the computer may sleep during the run");
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains("org.freedesktop.login1"), qPrintable(said.first()));
}

void SleepInhibitorTest::on_battery_the_status_bar_says_so() {
    SleepServices stand_ins({"login1", "battery"});
    QVERIFY2(stand_ins.error().isEmpty(), qPrintable(stand_ins.error()));
    InhibitFixture fixture;

    QString mid_run;
    fixture.run([&] { mid_run = fixture.window.statusbar->currentMessage(); });

    QCOMPARE(mid_run, QStringLiteral("正在使用电池：电脑仍可能休眠，请接上电源"));
}

QTEST_MAIN(SleepInhibitorTest)
#include "tst_sleep_inhibitor.moc"
