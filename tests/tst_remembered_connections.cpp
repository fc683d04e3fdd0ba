#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/mywindow.h"
#include "portal_sim/portal_sim.h"
#include "support/files.h"
#include "support/portal_fixture.h"
#include "support/window_fixture.h"

// The segment connections a server settled at outlive the program: the next start of the window
// begins that server's lessons there.

namespace {

const QString kGrade = QStringLiteral("七年级");
// Segments of 174 MPEG-TS packets, about 32 KiB.
constexpr int kPackets = 174;
constexpr std::size_t kKiB = 1024;

QString lesson_name(const QString& id) { return QStringLiteral("2020-03-02-七年级-数学-") + id; }

// A window of the program as it starts, on the portal, with counts that adapt from 2 up to 5.
std::unique_ptr<MyWindow> started_window(const portal_sim::PortalSim& portal,
                                         const QString& folder) {
    auto window = std::make_unique<MyWindow>();
    window->settings.portal_base = QString::fromStdString(portal.base_url());
    window->download_path = folder;
    window->settings.connections = 2;
    window->settings.connections_max = 5;
    return window;
}

}  // namespace

class RememberedConnectionsTest : public QObject {
    Q_OBJECT

private slots:
    void a_server_starts_where_it_settled_before_the_program_ended();
};

void RememberedConnectionsTest::a_server_starts_where_it_settled_before_the_program_ended() {
    FreshSettings fresh;
    portal_sim::PortalSim portal;
    portal_sim::Shaping shaping;
    shaping.bytes_per_second = 128 * kKiB;
    portal.set_shaping(shaping);
    const QByteArray first = serve_lesson(portal, "a0", 24, kPackets);
    const QByteArray second = serve_lesson(portal, "a1", 6, kPackets);
    QTemporaryDir folder;

    LearnedConnections::Counts learned;
    {
        std::unique_ptr<MyWindow> window = started_window(portal, folder.path());
        window->get_m3u8("a0", lesson_name("a0"), kGrade);
        learned = window->engine().learned_connections();
    }
    const QString server = QStringLiteral("127.0.0.1:%1").arg(portal.port());
    QCOMPARE(learned.keys(), QStringList{server});
    QVERIFY2(learned.value(server) > 2, qPrintable(QString::number(learned.value(server))));

    std::unique_ptr<MyWindow> window = started_window(portal, folder.path());
    QCOMPARE(window->engine().learned_connections(), learned);
    QSignalSpy changes(&window->engine(), &DownloadEngine::connections_changed);
    window->get_m3u8("a1", lesson_name("a1"), kGrade);
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.first().first().toInt(), learned.value(server));
    QCOMPARE(window->engine().learned_start(), learned.value(server));

    QCOMPARE(read_file(folder.filePath(kGrade + "/" + lesson_name("a0") + ".mp4")), first);
    QCOMPARE(read_file(folder.filePath(kGrade + "/" + lesson_name("a1") + ".mp4")), second);
}

QTEST_MAIN(RememberedConnectionsTest)
#include "tst_remembered_connections.moc"
