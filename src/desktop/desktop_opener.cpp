#include "desktop/desktop_opener.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

namespace {

std::function<bool(const QUrl&)>& test_opener() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

// False where the desktop has no program for it or could not start one (Qt says why on
// standard error).
bool open(const QUrl& url) {
    if (test_opener()) return test_opener()(url);
    return QDesktopServices::openUrl(url);
}

// Shown without waiting, so that no handler is held while the user reads it.
QMessageBox* open_failure_box(const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return box;
}

void name_button(QMessageBox* box, QMessageBox::StandardButton button, const QString& text) {
    box->button(button)->setText(text);
}

// what: the folder, or the video in it, whose path the user is given to find it themselves.
void tell_folder_unopened(const QString& what, bool is_video) {
    const QString path = QDir::toNativeSeparators(what);
    QMessageBox* box = open_failure_box(
        QStringLiteral("无法打开文件夹"),
        (is_video ? QStringLiteral("无法打开文件夹：没有找到能打开它的文件管理器。视频保存在：\n")
                  : QStringLiteral("无法打开文件夹：没有找到能打开它的文件管理器。文件夹是：\n")) +
            path + QStringLiteral("\n\n点击【复制路径】可复制这个路径。"));
    box->setStandardButtons(QMessageBox::Save | QMessageBox::Close);
    name_button(box, QMessageBox::Save, QStringLiteral("复制路径"));
    name_button(box, QMessageBox::Close, QStringLiteral("关闭"));
    box->setEscapeButton(QMessageBox::Close);
    QObject::connect(box, &QDialog::finished, box, [box, path] {
        if (box->clickedButton() == box->button(QMessageBox::Save)) {
            QApplication::clipboard()->setText(path);
        }
    });
    box->open();
}

void show_folder_of(const QString& file) {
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
    if (!open(QUrl::fromLocalFile(folder))) tell_folder_unopened(file, true);
}

}  // namespace

void open_video(const QString& file) {
    if (open(QUrl::fromLocalFile(file))) return;
    QMessageBox* box =
        open_failure_box(QStringLiteral("无法打开视频"),
                         QStringLiteral("无法打开视频：没有找到能播放它的程序。\n") +
                             QDir::toNativeSeparators(file) +
                             QStringLiteral("\n\n点击【打开文件夹】打开它所在的文件夹。"));
    box->setStandardButtons(QMessageBox::Open | QMessageBox::Cancel);
    name_button(box, QMessageBox::Open, QStringLiteral("打开文件夹"));
    name_button(box, QMessageBox::Cancel, QStringLiteral("取消"));
    box->setDefaultButton(QMessageBox::Open);
    // Once it has gone, so that a message about the folder is not shown behind it.
    QObject::connect(box, &QDialog::finished, box, [box, file] {
        if (box->clickedButton() == box->button(QMessageBox::Open)) show_folder_of(file);
    });
    box->open();
}

void show_in_folder(const QString& file) { show_folder_of(file); }

void open_folder(const QString& folder) {
    if (!open(QUrl::fromLocalFile(folder))) tell_folder_unopened(folder, false);
}

void set_desktop_opener(std::function<void(const QUrl&)> opener) {
    if (!opener) {
        test_opener() = nullptr;
        return;
    }
    test_opener() = [opener = std::move(opener)](const QUrl& url) {
        opener(url);
        return true;
    };
}

void set_fallible_desktop_opener(std::function<bool(const QUrl&)> opener) {
    test_opener() = std::move(opener);
}
