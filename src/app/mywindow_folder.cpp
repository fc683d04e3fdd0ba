#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include "app/mywindow.h"
#include "files/run_folder.h"
#include "run/download_list.h"
#include "views/download_panel.h"
#include "views/folder_field.h"

namespace {

const QString kDefaultFolder = QStringLiteral("D:");
const QString kFolderSetting = QStringLiteral("download_folder");

// "D:" names drive D: on Windows where there is one; without it, and on systems without drive
// letters, it stands for the user's download folder.
QString local_folder(const QString& folder) {
    if (folder != kDefaultFolder && folder != kDefaultFolder + QLatin1Char('/')) return folder;
#ifdef Q_OS_WIN
    if (QFileInfo(kDefaultFolder + QLatin1Char('/')).isDir()) return folder;
#endif
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// The chooser opens at the folder itself, or at the nearest folder above it that exists: given
// a folder that is not there yet (a new user's ~/Downloads), it would show the one above with
// the missing name typed in, and choosing at once would give a folder that no file can be made in.
QString existing_folder(const QString& folder) {
    QFileInfo info(folder);
    while (!info.isDir() && !info.isRoot()) {
        const QString above = info.absolutePath();
        if (above == info.absoluteFilePath()) break;
        info.setFile(above);
    }
    return info.absoluteFilePath();
}

}  // namespace

void MyWindow::set_brower_path() {
    select_path = le_dz->text();
    const QString start = (download_path == kDefaultFolder || select_path.isEmpty())
                              ? kDefaultFolder + QLatin1Char('/')
                              : select_path;
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("浏览"),
                                                             existing_folder(local_folder(start)));
    if (chosen.isEmpty()) return;
    // Refused now rather than when a run starts into it.
    if (const std::optional<QString> failure = RunFolder(chosen).write_failure()) {
        QMessageBox::information(this, QStringLiteral("提示"),
                                 QStringLiteral("无法在保存地址%1下载：%2")
                                     .arg(QDir::toNativeSeparators(chosen), *failure));
        return;
    }
    download_path = chosen;
    le_dz->setText(download_path);
    QSettings().setValue(kFolderSetting, download_path);
    // The new folder's own rows and unfinished run, if any.
    if (!run_) {
        download_list_->show_folder(download_folder());
        offer_resume();
    }
    // The run going on keeps the folder it holds.
    if (run_) {
        download_panel_->show_notice(QStringLiteral("下次下载将保存到：") +
                                     QDir::toNativeSeparators(download_path));
    }
}

void MyWindow::restore_folder() {
    const QString remembered = QSettings().value(kFolderSetting).toString();
    if (remembered.isEmpty() || remembered == kDefaultFolder) return;
    download_path = remembered;
    le_dz->setText(download_path);
}

void MyWindow::show_folder_field() {
    open_chooser_from_field(le_dz, btn_dz);
    const QString folder = QDir::toNativeSeparators(local_folder(kDefaultFolder));
#ifndef Q_OS_WIN
    // "D盘" names no folder where there are no drive letters.
    show_placeholder(le_dz, QStringLiteral("默认：") + folder);
#endif
    le_dz->setToolTip(QStringLiteral("点击选择保存地址；默认：") + folder);
}

QString MyWindow::download_folder() const { return local_folder(download_path); }
