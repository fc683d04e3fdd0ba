#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

// One dialog the answerer saw.
struct SeenDialog {
    bool is_folder_chooser = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;  // message text, or the chooser's start folder
    QMessageBox::StandardButtons buttons;
    QStringList button_texts;  // as shown, in the dialog's order
    QString typed_name;        // the chooser's name field, which its answer is relative to
};

// Watches for modal dialogs over the application, and for message boxes left open beside the
// window (not modal), and answers them as scripted: message boxes by a standard button, by Esc
// or by their close box, folder choosers by a folder (an empty folder cancels). A message box
// with no scripted answer gets Esc, which its escape button takes (OK for information boxes, No
// for questions).
class DialogAnswerer : public QObject {
    Q_OBJECT
public:
    DialogAnswerer();

    void answer(QMessageBox::StandardButton button);
    // The next message box is answered by Esc, or closed as the window manager closes it.
    void answer_by_escape();
    void answer_by_close_box();
    void choose_folder(const QString& folder);
    // The next dialog stays open until release() holds, then is answered as scripted.
    void hold_next(std::function<bool()> release);

    const QList<SeenDialog>& seen() const { return seen_; }
    QStringList texts() const;  // texts of the message boxes seen, in order
    void clear();

private:
    struct Answer {
        enum class Kind { Button, Escape, CloseBox };
        Kind kind = Kind::Button;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
    };

    void poll();
    void handle(QWidget* dialog);

    QTimer timer_;
    QPointer<QWidget> last_handled_;
    std::function<bool()> release_;
    QPointer<QWidget> held_;
    QQueue<Answer> answers_;
    QQueue<QString> folders_;
    QList<SeenDialog> seen_;
};
