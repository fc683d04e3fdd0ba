#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>
#include <memory>

#include "run/download_list.h"
#include "support/closed_port.h"
#include "support/connections.h"
#include "support/portal_fixture.h"
#include "support/stdout_capture.h"
#include "support/window_fixture.h"
#include "views/settings_dialog.h"

// 设置 in the window's menu: what the user changes there is kept with the chosen folder and
// comes back at the next start, but for the proxy's password; a run started after a change
// goes by the new values.

namespace {

// Opens 设置 from the menu; the dialog it shows.
SettingsDialog* open_settings(MyWindow& window) {
    auto* action = window.findChild<QAction*>(QStringLiteral("action_settings"));
    if (!action) return nullptr;
    action->trigger();
    return window.findChild<SettingsDialog*>(QStringLiteral("dialog_settings"));
}

template <typename Widget>
Widget* part(QDialog* dialog, const char* name) {
    return dialog->findChild<Widget*>(QString::fromLatin1(name));
}

void press_ok(QDialog* dialog) {
    part<QDialogButtonBox>(dialog, "bb_settings")->button(QDialogButtonBox::Ok)->click();
}

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void the_settings_survive_a_restart();
    void a_run_after_a_change_goes_by_the_new_values();
    void a_password_typed_into_the_proxy_address_is_not_stored();
};

void SettingsTest::the_settings_survive_a_restart() {
    const FreshSettings fresh;
    auto first = std::make_unique<MyWindow>();
    const RunSettings built = first->settings;
    QVERIFY(built.keep_awake);
    QCOMPARE(built.proxy.mode, net::ProxyMode::System);
    SettingsDialog* dialog = open_settings(*first);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!part<QLineEdit>(dialog, "le_proxy")->isEnabled());  // the system's proxy
    part<QCheckBox>(dialog, "cb_keep_awake")->setChecked(false);
    part<QSpinBox>(dialog, "sb_speed_limit")->setValue(512);
    part<QComboBox>(dialog, "combox_proxy")->setCurrentIndex(1);
    QVERIFY(part<QLineEdit>(dialog, "le_proxy")->isEnabled());
    part<QLineEdit>(dialog, "le_proxy")->setText(QStringLiteral("http://127.0.0.1:3128"));
    part<QLineEdit>(dialog, "le_proxy_user")->setText(QStringLiteral("pupil"));
    part<QLineEdit>(dialog, "le_proxy_password")->setText(QStringLiteral("open-Sesame7"));
    part<QSpinBox>(dialog, "sb_connections_max")->setValue(10);
    part<QSpinBox>(dialog, "sb_outage_limit")->setValue(5);
    press_ok(dialog);

    const RunSettings& changed = first->settings;
    QCOMPARE(changed.keep_awake, false);
    QCOMPARE(changed.speed_limit, qint64(512 * 1024));
    QCOMPARE(changed.proxy.mode, net::ProxyMode::Manual);
    QCOMPARE(changed.proxy.manual.address, QStringLiteral("http://127.0.0.1:3128"));
    QCOMPARE(changed.proxy.manual.password, QStringLiteral("open-Sesame7"));
    QCOMPARE(changed.connections_max, 10);
    QCOMPARE(changed.outage_limit_s, 300);
    first.reset();

    const MyWindow second;
    const RunSettings& restored = second.settings;
    QCOMPARE(restored.keep_awake, false);
    QCOMPARE(restored.speed_limit, qint64(512 * 1024));
    QCOMPARE(restored.proxy.mode, net::ProxyMode::Manual);
    QCOMPARE(restored.proxy.manual.address, QStringLiteral("http://127.0.0.1:3128"));
    QCOMPARE(restored.proxy.manual.user, QStringLiteral("pupil"));
    QCOMPARE(restored.connections_max, 10);
    QCOMPARE(restored.outage_limit_s, 300);
    // The password stayed with the program that was given it.
    QCOMPARE(restored.proxy.manual.password, QString());
    const QSettings stored;
    for (const QString& key : stored.allKeys())
        QVERIFY(!stored.value(key).toString().contains(QStringLiteral("open-Sesame7")));
    // What the dialog did not change is the build's.
    QCOMPARE(restored.portal_base, built.portal_base);
    QCOMPARE(restored.timeout_ms, built.timeout_ms);
}

void SettingsTest::a_password_typed_into_the_proxy_address_is_not_stored() {
    const FreshSettings fresh;
    {
        MyWindow window;
        SettingsDialog* dialog = open_settings(window);
        QVERIFY(dialog);
        part<QComboBox>(dialog, "combox_proxy")->setCurrentIndex(1);
        // Proxies are often given so, the user and password in the address.
        part<QLineEdit>(dialog, "le_proxy")
            ->setText(QStringLiteral("http://pupil:open-Sesame7@127.0.0.1:3128"));
        press_ok(dialog);
    }
    const QSettings stored;
    for (const QString& key : stored.allKeys()) {
        QVERIFY2(!stored.value(key).toString().contains(QStringLiteral("open-Sesame7")),
                 qPrintable(key + QStringLiteral(" = ") + stored.value(key).toString()));
    }
}

void SettingsTest::a_run_after_a_change_goes_by_the_new_values() {
    WindowFixture fixture;
    fix_connections(fixture.window.settings, 1);
    serve_lesson(fixture.portal, "a1", 2);
    fixture.portal.serve_day_listing(
        "d1", day_listing_json("七年级", "2020-03-02", {{{"语文（部编版）", "春", "甲", "a1"}}}));
    fixture.choose_grade(6, {{"d1", "2020-03-02"}});
    fixture.window.combox_date->setCurrentIndex(1);
    fixture.choose_day(1);
    const ClosedPort nobody;
    SettingsDialog* dialog = open_settings(fixture.window);
    QVERIFY(dialog);
    part<QComboBox>(dialog, "combox_proxy")->setCurrentIndex(1);
    part<QLineEdit>(dialog, "le_proxy")
        ->setText(QStringLiteral("http://127.0.0.1:%1").arg(nobody.port()));
    press_ok(dialog);

    {
        StdoutCapture capture;
        fixture.dialogs.answer(QMessageBox::Yes);
        fixture.press_start();
    }

    // Through the proxy, which is not there.
    const DownloadList& list = fixture.window.download_list();
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(list.state(0), DownloadList::State::Failed);
    QVERIFY2(list.index(0, DownloadList::StateColumn)
                 .data()
                 .toString()
                 .contains(QStringLiteral("代理服务器拒绝连接")),
             qPrintable(list.index(0, DownloadList::StateColumn).data().toString()));
    QVERIFY(fixture.portal.requests_for(segment_target("a1", 1)).empty());
}

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
