#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTextCodec>

#include "app/mywindow.h"

namespace {

std::optional<QString> read_utf8(const QByteArray& bytes) {
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) return std::nullopt;
    return text;
}

// Whether folder's ydown.txt holds contentId; nothing when the record cannot be created or
// read, or is not UTF-8.
std::optional<bool> recorded_in(const QString& folder, const QString& contentId) {
    QFile record(folder + QStringLiteral("/ydown.txt"));
    if (!record.exists()) {
        if (!QDir().mkpath(folder) || !record.open(QIODevice::WriteOnly)) return std::nullopt;
        return false;
    }
    if (!record.open(QIODevice::ReadOnly)) return std::nullopt;
    const std::optional<QString> text = read_utf8(record.readAll());
    if (!text || record.error() != QFileDevice::NoError) return std::nullopt;
    return text->contains(contentId);
}

}  // namespace

std::optional<bool> MyWindow::is_id(const QString& contentId) {
    return recorded_in(download_folder(), contentId);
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
    const std::optional<bool> recorded = recorded_in(folder, contentId);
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
