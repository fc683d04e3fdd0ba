#include "app/desktop_opener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

std::function<void(const QUrl&)>& test_opener() {
    static std::function<void(const QUrl&)> opener;
    return opener;
}

void open(const QUrl& url) {
    if (test_opener()) {
        test_opener()(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

}  // namespace

void open_video(const QString& file) { open(QUrl::fromLocalFile(file)); }

void show_in_folder(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
#ifdef Q_OS_WIN
    if (!test_opener()) {
        // Explorer takes the path as one argument after the comma, quoted as it is given.
        QProcess explorer;
        explorer.setProgram(QStringLiteral("explorer.exe"));
        explorer.setNativeArguments(
            QStringLiteral("/select,\"%1\"")
                .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())));
        if (explorer.startDetached()) return;
    }
#endif
    open(QUrl::fromLocalFile(folder));
}

void open_folder(const QString& folder) { open(QUrl::fromLocalFile(folder)); }

void set_desktop_opener(std::function<void(const QUrl&)> opener) {
    test_opener() = std::move(opener);
}
