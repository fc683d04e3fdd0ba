#include "support/dialog_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>

DialogAnswerer::DialogAnswerer() {
    // Timers keep firing inside the dialogs' own event loops, so polling sees every modal.
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &DialogAnswerer::poll);
    timer_.start();
}

void DialogAnswerer::answer(QMessageBox::StandardButton button) { answers_.enqueue(button); }

void DialogAnswerer::choose_folder(const QString& folder) { folders_.enqueue(folder); }

void DialogAnswerer::hold_next(std::function<bool()> release) { release_ = std::move(release); }

QStringList DialogAnswerer::texts() const {
    QStringList texts;
    for (const SeenDialog& dialog : seen_) {
        if (!dialog.is_folder_chooser) texts.append(dialog.text);
    }
    return texts;
}

void DialogAnswerer::clear() {
    seen_.clear();
    answers_.clear();
    folders_.clear();
}

namespace {

QStringList push_button_texts(const QWidget* dialog) {
    QStringList texts;
    for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->isVisible()) texts.append(button->text());
    }
    return texts;
}

}  // namespace

void DialogAnswerer::poll() {
    if (held_) {
        if (held_->isVisible() && !release_()) return;
        QWidget* modal = held_;
        held_ = nullptr;
        release_ = nullptr;
        if (modal->isVisible()) handle(modal);
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal == last_handled_) return;
    last_handled_ = modal;
    if (release_) {
        held_ = modal;
        return;
    }
    handle(modal);
}

void DialogAnswerer::handle(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen_.append({false, box->icon(), box->windowTitle(), box->text(), box->standardButtons(),
                      push_button_texts(box)});
        if (!answers_.isEmpty()) {
            if (QAbstractButton* button = box->button(answers_.dequeue())) {
                button->click();
                return;
            }
        }
        QTest::keyClick(box, Qt::Key_Escape);
        return;
    }
    if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
        seen_.append({true,
                      QMessageBox::NoIcon,
                      chooser->windowTitle(),
                      chooser->directory().absolutePath(),
                      {},
                      push_button_texts(chooser)});
        const QString folder = folders_.isEmpty() ? QString() : folders_.dequeue();
        if (folder.isEmpty()) {
            chooser->reject();
        } else {
            chooser->setDirectory(folder);
            static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
        }
    }
}
