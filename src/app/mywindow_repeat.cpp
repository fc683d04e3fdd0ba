#include <QMessageBox>

#include "app/mywindow.h"
#include "files/run_folder.h"

std::optional<bool> MyWindow::is_id(const QString& contentId) {
    return RunFolder(download_folder()).is_recorded(contentId);
}

void MyWindow::down_message_box(const QString& contentId, const QString& subject_name,
                                const QString& grade) {
    LessonConsole console;
    if (record_answer(download_folder(), contentId, subject_name, console) ==
        LessonBatch::RecordAnswer::Download) {
        get_m3u8(contentId, subject_name, grade);
    }
}

LessonBatch::RecordAnswer MyWindow::record_answer(const QString& folder, const QString& contentId,
                                                  const QString& subject_name,
                                                  LessonConsole& console) {
    const std::optional<bool> recorded = RunFolder(folder).is_recorded(contentId);
    if (!recorded) {
        console.line(QStringLiteral("无法读取下载记录ydown.txt，未处理：") + contentId);
        return LessonBatch::RecordAnswer::Unreadable;
    }
    if (!*recorded) return LessonBatch::RecordAnswer::Download;
    const QString skipped = QStringLiteral("跳过已下载：") + contentId;
    const QString repeated = QStringLiteral("重复下载：") + contentId;
    if (yes_to_all == 1) {
        console.line(skipped);
        return LessonBatch::RecordAnswer::Skip;
    }
    if (yes_to_all == 2) {
        console.line(repeated);
        return LessonBatch::RecordAnswer::Download;
    }
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, QStringLiteral("提示"),
        QStringLiteral("课程【") + subject_name +
            QStringLiteral("】已下载。\n    点击【Yes】跳过下载。"),
        QMessageBox::YesToAll | QMessageBox::Yes | QMessageBox::No | QMessageBox::NoToAll);
    switch (answer) {
        case QMessageBox::No:
        case QMessageBox::NoToAll:
            console.line(repeated);
            if (answer == QMessageBox::NoToAll) yes_to_all = 2;
            return LessonBatch::RecordAnswer::Download;
        case QMessageBox::YesToAll:
            yes_to_all = 1;
            console.line(skipped);
            return LessonBatch::RecordAnswer::Skip;
        default:
            console.line(skipped);
            return LessonBatch::RecordAnswer::Skip;
    }
}
