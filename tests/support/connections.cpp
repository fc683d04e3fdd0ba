#include "support/connections.h"

#include <QtTest>

#include "settings/run_settings.h"

void add_connection_rows() {
    QTest::addColumn<int>("connections");
    QTest::newRow("1 connection") << 1;
    QTest::newRow("6 connections") << 6;
}

int connections_row() {
    QFETCH_GLOBAL(int, connections);
    return connections;
}

void fix_connections(RunSettings& settings, int count) {
    settings.connections = count;
    settings.connections_max = count;
}
