#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// Linked into every test program, so that none depends on the machine's user or on another test
// program running beside it.
//
// On Linux each test program gets a home folder of its own, new and empty, before anything
// reads one: the default download folder (~/Downloads), the desktop's folders and the XDG
// folders lie inside it, as on a machine where nobody has logged in yet, and it goes when the
// program ends. Child processes of the tests inherit it. Under Wine the user's folders are
// those of the suite's own prefix, which scripts/test-windows empties before each run.
//
// The settings the program remembers (the chosen folder) go to Qt's test location instead of
// the user's (on Windows, the registry under the test program's own name), and each test
// program starts without any. They are kept under the program's organization, as main() names
// it: on Windows, settings without one are neither read nor written.

namespace {

#ifndef Q_OS_WIN
class NewHome {
public:
    NewHome() : home_(QDir::tempPath() + QStringLiteral("/kalvora-test-home-XXXXXX")) {
        if (!home_.isValid())
            qFatal("cannot make a home folder for the test: %s", qPrintable(home_.errorString()));
        const QDir home(home_.path());
        qputenv("HOME", QFile::encodeName(home.path()));
        const char* const xdg[][2] = {{"XDG_CONFIG_HOME", ".config"},
                                      {"XDG_DATA_HOME", ".local/share"},
                                      {"XDG_STATE_HOME", ".local/state"},
                                      {"XDG_CACHE_HOME", ".cache"},
                                      {"XDG_RUNTIME_DIR", "runtime"}};
        for (const auto& [name, folder] : xdg) {
            const QString path = home.filePath(QLatin1String(folder));
            home.mkpath(path);
            qputenv(name, QFile::encodeName(path));
        }
        // As a login makes it: the user's alone.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No bus answers: a run's hold on sleeping never reaches the machine's login manager or
        // desktop. A test of the hold starts a bus of its own.
        const QByteArray no_bus =
            "unix:path=" + QFile::encodeName(home.filePath(QStringLiteral("runtime/no-bus")));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", no_bus);
        qputenv("DBUS_SESSION_BUS_ADDRESS", no_bus);
    }

private:
    QTemporaryDir home_;
};

// Made before main(), and so before QApplication reads the environment.
const NewHome new_home;
#endif

// Fetches that follow the system's proxy settings go straight to the test's servers, whatever
// the machine's environment says; a test of those settings sets its own.
class NoProxyEnvironment {
public:
    NoProxyEnvironment() {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
            qunsetenv(name);
    }
};

const NoProxyEnvironment no_proxy_environment;

void isolate_settings() {
    QCoreApplication::setOrganizationName(QStringLiteral("kalvora"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(isolate_settings)
