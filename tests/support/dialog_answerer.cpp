#include "support/dialog_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

DialogAnswerer::DialogAnswerer() {
    // Timers keep firing inside the dialogs' own event loops, so polling sees every modal.
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &DialogAnswerer::poll);
    timer_.start();
}

void DialogAnswerer::answer(QMessageBox::StandardButton button) {
    answers_.enqueue({Answer::Kind::Button, button});
}

void DialogAnswerer::answer_by_escape() { answers_.enqueue({Answer::Kind::Escape}); }

void DialogAnswerer::answer_by_close_box() { answers_.enqueue({Answer::Kind::CloseBox}); }

void DialogAnswerer::choose_folder(const QString& folder) { folders_.enqueue(folder); }

void DialogAnswerer::hold_next(std::function<bool()> release) {
    releases_.enqueue(std::move(release));
}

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

bool DialogAnswerer::holds(const QWidget* dialog) const {
    if (!dialog) return false;
    for (const Held& held : held_) {
        if (held.dialog == dialog) return true;
    }
    return false;
}

QWidget* DialogAnswerer::next_dialog() const {
    QList<QWidget*> open;
    if (QWidget* modal = QApplication::activeModalWidget()) open.append(modal);
    // Message boxes shown beside the window, which leave the window usable.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) && !widget->isModal()) open.append(widget);
    }
    for (QWidget* dialog : open) {
        if (dialog->isVisible() && dialog != last_handled_ && !holds(dialog)) return dialog;
    }
    return nullptr;
}

void DialogAnswerer::poll() {
    for (int i = 0; i < held_.size();) {
        const Held held = held_.at(i);
        if (held.dialog && held.dialog->isVisible() && !held.release()) {
            ++i;
            continue;
        }
        held_.removeAt(i);
        if (held.dialog && held.dialog->isVisible()) handle(held.dialog);
        // Answering may have run an event loop, in which this list changed.
        i = 0;
    }
    QWidget* dialog = next_dialog();
    if (!dialog) return;
    last_handled_ = dialog;
    if (!releases_.isEmpty()) {
        held_.append({dialog, releases_.dequeue()});
        return;
    }
    handle(dialog);
}

void DialogAnswerer::handle(QWidget* dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        seen_.append({false,
                      box->icon(),
                      box->windowTitle(),
                      box->text(),
                      box->standardButtons(),
                      push_button_texts(box),
                      {}});
        const Answer answer =
            answers_.isEmpty() ? Answer{Answer::Kind::Escape} : answers_.dequeue();
        switch (answer.kind) {
            case Answer::Kind::Button:
                if (QAbstractButton* button = box->button(answer.button)) {
                    button->click();
                    return;
                }
                break;
            case Answer::Kind::CloseBox:
                // A close event, as the window manager sends for the close box.
                box->close();
                return;
            case Answer::Kind::Escape:
                break;
        }
        QTest::keyClick(box, Qt::Key_Escape);
        return;
    }
    if (auto* chooser = qobject_cast<QFileDialog*>(dialog)) {
        // The chooser's answer is its name field, relative to the folder it shows.
        QLineEdit* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        seen_.append({true,
                      QMessageBox::NoIcon,
                      chooser->windowTitle(),
                      chooser->directory().absolutePath(),
                      {},
                      push_button_texts(chooser),
                      name ? name->text() : QString()});
        const QString folder = folders_.isEmpty() ? QString() : folders_.dequeue();
        if (folder.isEmpty()) {
            chooser->reject();
        } else {
            // The answer is the folder itself, whatever the chooser started with.
            chooser->setDirectory(folder);
            if (name) name->clear();
            static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
        }
    }
}
