#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

// Linked into every test program: the settings the program remembers (the chosen folder) go to
// Qt's test location instead of the user's, and each test program starts without any.
static void isolate_settings() {
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
}

Q_COREAPP_STARTUP_FUNCTION(isolate_settings)
