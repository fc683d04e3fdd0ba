#include <QSettings>

#include "app/mywindow.h"

namespace {

// One key per server: its host, or host:port.
const QString kConnectionsGroup = QStringLiteral("segment_connections");

}  // namespace

void MyWindow::remember_learned_connections() {
    QSettings settings;
    settings.beginGroup(kConnectionsGroup);
    LearnedConnections::Counts counts;
    for (const QString& server : settings.childKeys()) {
        bool number = false;
        const int count = settings.value(server).toInt(&number);
        if (number) counts.insert(server, count);
    }
    engine_.set_learned_connections(counts);
    settings_writes_.setMaxThreadCount(1);
    connect(&engine_, &DownloadEngine::connections_learned, this,
            [this](const QString& server, int count) {
                settings_writes_.start([server, count] {
                    QSettings settings;
                    settings.beginGroup(kConnectionsGroup);
                    settings.setValue(server, count);
                });
            });
}
