#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <utility>

#include "app/mywindow.h"
#include "app/windows_shell.h"
#include "files/run_folder.h"

namespace {

// The question about a lesson already downloaded. Its buttons say what they do, with the roles
// of the standard buttons: Yes skips, No downloads again, YesToAll and NoToAll do so for every
// later lesson too. Esc and the close box dismiss it: a standard box ignores both when, as here,
// two of its buttons have the No role.
class RepeatQuestion : public QMessageBox {
public:
    RepeatQuestion(QWidget* parent, const QString& lesson_name)
        : QMessageBox(QMessageBox::Warning, QStringLiteral("提示"),
                      QStringLiteral("课程【") + lesson_name +
                          QStringLiteral("】已下载。\n    点击【跳过】保留已下载的视频，点击【"
                                         "重新下载】再下载一次。"),
                      YesToAll | Yes | No | NoToAll, parent) {
        const std::array<std::pair<StandardButton, const char*>, 4> labels = {{
            {Yes, "跳过"},
            {No, "重新下载"},
            {YesToAll, "全部跳过"},
            {NoToAll, "全部重新下载"},
        }};
        for (const auto& [role, label] : labels) button(role)->setText(QString::fromUtf8(label));
        // The window stays usable while it is open: its 停止 button stops the run, and the
        // question with it.
        setWindowModality(Qt::NonModal);
    }

    bool dismissed() const { return dismissed_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Cancel)) {
            dismiss();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        dismiss();
    }
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
#ifdef Q_OS_WIN
        // The box greys its close box out, having no escape button; here it dismisses.
        enable_close_box(winId());
#endif
    }

private:
    void dismiss() {
        dismissed_ = true;
        done(QDialog::Rejected);
    }

    bool dismissed_ = false;
};

}  // namespace

std::optional<bool> MyWindow::is_id(const QString& contentId) {
    return RunFolder(download_folder()).is_recorded(contentId);
}

void MyWindow::down_message_box(const QString& contentId, const QString& subject_name,
                                const QString& grade) {
    LessonConsole console;
    if (record_answer(download_folder(), contentId, subject_name, console, false) ==
        LessonBatch::RecordAnswer::Download) {
        get_m3u8(contentId, subject_name, grade);
    }
}

LessonBatch::RecordAnswer MyWindow::record_answer(const QString& folder, const QString& contentId,
                                                  const QString& subject_name,
                                                  LessonConsole& console, bool in_run) {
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

    RepeatQuestion box(this, subject_name);
    bool withdrawn = false;
    QEventLoop loop;
    connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    connect(this, &MyWindow::stopping, &loop, [&box, &withdrawn, &loop] {
        withdrawn = true;
        box.hide();
        loop.quit();
    });
    box.show();
    loop.exec();
    box.hide();

    // Stopped meanwhile: nothing more of the run is fetched, this lesson included.
    if (withdrawn) return LessonBatch::RecordAnswer::Skip;
    const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
    if (answer == QMessageBox::NoButton) {
        // Esc or the close box: this lesson is not downloaded, and a run goes on with the next.
        // Neither answered nor dismissed, the application quits: the run must not go on unseen.
        if (box.dismissed()) {
            console.line(skipped);
            return LessonBatch::RecordAnswer::Skip;
        }
        if (in_run) stop_run();
        return LessonBatch::RecordAnswer::Skip;
    }
    switch (answer) {
        case QMessageBox::No:
        case QMessageBox::NoToAll:
            console.line(repeated);
            if (answer == QMessageBox::NoToAll) yes_to_all = 2;
            if (run_) run_->set_answer_for_all(yes_to_all);
            return LessonBatch::RecordAnswer::Download;
        case QMessageBox::YesToAll:
            yes_to_all = 1;
            if (run_) run_->set_answer_for_all(yes_to_all);
            console.line(skipped);
            return LessonBatch::RecordAnswer::Skip;
        default:
            console.line(skipped);
            return LessonBatch::RecordAnswer::Skip;
    }
}
