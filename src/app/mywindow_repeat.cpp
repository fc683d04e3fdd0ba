#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <utility>

#include "app/mywindow.h"
#include "desktop/windows_shell.h"
#include "files/run_folder.h"

namespace {

// The question about a lesson already downloaded. Its buttons say what they do, with the roles
// of the standard buttons: Yes skips, No downloads again, YesToAll and NoToAll do so for every
// later lesson too. Esc and the close box dismiss it: a standard box ignores both when, as here,
// two of its buttons have the No role. It waits for nothing: finished brings the answer.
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

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Cancel)) {
            done(QDialog::Rejected);
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        done(QDialog::Rejected);
    }
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
#ifdef Q_OS_WIN
        // The box greys its close box out, having no escape button; here it dismisses.
        enable_close_box(winId());
#endif
    }
};

// Takes the question away unanswered.
void withdraw(QDialog* question) {
    QObject::disconnect(question, &QDialog::finished, nullptr, nullptr);
    question->hide();
    question->deleteLater();
}

}  // namespace

std::optional<bool> MyWindow::is_id(const QString& contentId) {
    return RunFolder(download_folder()).is_recorded(contentId);
}

void MyWindow::down_message_box(const QString& contentId, const QString& subject_name,
                                const QString& grade) {
    // Called directly, it returns once its lesson is handled, as it always has: this caller
    // waits for the answer, the question itself does not.
    std::optional<LessonBatch::RecordAnswer> answer;
    QEventLoop loop;
    connect(this, &MyWindow::stopping, &loop, &QEventLoop::quit);
    const QPointer<QDialog> question =
        ask_record(download_folder(), contentId, subject_name, std::make_shared<LessonConsole>(),
                   [&answer, &loop](LessonBatch::RecordAnswer given) {
                       answer = given;
                       loop.quit();
                   });
    if (question) loop.exec();
    // Still open when the application quits.
    if (question && !answer) withdraw(question);
    if (answer == LessonBatch::RecordAnswer::Download) get_m3u8(contentId, subject_name, grade);
}

QDialog* MyWindow::ask_record(const QString& folder, const QString& contentId,
                              const QString& subject_name, std::shared_ptr<LessonConsole> console,
                              LessonBatch::RecordReply reply, const LessonBatch* run) {
    const std::optional<bool> recorded = RunFolder(folder).is_recorded(contentId);
    if (!recorded) {
        console->line(QStringLiteral("无法读取下载记录ydown.txt，未处理：") + contentId);
        reply(LessonBatch::RecordAnswer::Unreadable);
        return nullptr;
    }
    if (!*recorded) {
        reply(LessonBatch::RecordAnswer::Download);
        return nullptr;
    }
    const QString skipped = QStringLiteral("跳过已下载：") + contentId;
    const QString repeated = QStringLiteral("重复下载：") + contentId;
    if (yes_to_all == 1) {
        console->line(skipped);
        reply(LessonBatch::RecordAnswer::Skip);
        return nullptr;
    }
    if (yes_to_all == 2) {
        console->line(repeated);
        reply(LessonBatch::RecordAnswer::Download);
        return nullptr;
    }

    auto* box = new RepeatQuestion(this, subject_name);
    // A stop withdraws it: nothing more of the run is fetched, this lesson included. So does the
    // run when it ends on its own.
    connect(this, &MyWindow::stopping, box, [box] { withdraw(box); });
    if (run) connect(run, &LessonBatch::record_question_withdrawn, box, [box] { withdraw(box); });
    connect(box, &QDialog::finished, this, [this, box, console, reply, skipped, repeated] {
        const QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
        withdraw(box);
        switch (answer) {
            case QMessageBox::No:
            case QMessageBox::NoToAll:
                console->line(repeated);
                if (answer == QMessageBox::NoToAll) yes_to_all = 2;
                if (run_) run_->set_answer_for_all(yes_to_all);
                reply(LessonBatch::RecordAnswer::Download);
                return;
            case QMessageBox::YesToAll:
                yes_to_all = 1;
                if (run_) run_->set_answer_for_all(yes_to_all);
                break;
            default:
                // 跳过, Esc or the close box: this lesson is not downloaded, and a run goes on
                // with the next.
                break;
        }
        console->line(skipped);
        reply(LessonBatch::RecordAnswer::Skip);
    });
    box->show();
    return box;
}
