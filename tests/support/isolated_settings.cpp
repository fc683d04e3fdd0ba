#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

// Linked into every test program: the settings the program remembers (the chosen folder) go to
// Qt's test location instead of the user's (on Windows, the registry under the test program's
// own name), and each test program starts without any. They are kept under the program's
// organization, as main() names it: on Windows, settings without one are neither read nor
// written.
static void isolate_settings() {
    QCoreApplication::setOrganizationName(QStringLiteral("kalvora"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
}

Q_COREAPP_STARTUP_FUNCTION(isolate_settings)
