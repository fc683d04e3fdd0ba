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
    connect(&engine_, &DownloadEngine::connections_learned, this,
            [](const QString& server, int count) {
                QSettings settings;
                settings.beginGroup(kConnectionsGroup);
                settings.setValue(server, count);
            });
}
