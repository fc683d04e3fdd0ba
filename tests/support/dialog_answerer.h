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
// for questions). A dialog held open does not keep the others from being answered, as a user
// answers a box beside the window while a modal dialog is open.
class DialogAnswerer : public QObject {
    Q_OBJECT
public:
    DialogAnswerer();

    void answer(QMessageBox::StandardButton button);
    // The next message box is answered by Esc, or closed as the window manager closes it.
    void answer_by_escape();
    void answer_by_close_box();
    void choose_folder(const QString& folder);
    // The next dialog stays open until release() holds, then is answered as scripted; called
    // again, the dialog after it is held likewise, each with its own release.
    void hold_next(std::function<bool()> release);
    // Whether the dialog is being held: a test that opens another dialog beside a held
    // one waits for this, or the other dialog, modal and so answered first, takes the hold.
    bool holds(const QWidget* dialog) const;

    const QList<SeenDialog>& seen() const { return seen_; }
    QStringList texts() const;  // texts of the message boxes seen, in order
    void clear();

private:
    struct Answer {
        enum class Kind { Button, Escape, CloseBox };
        Kind kind = Kind::Button;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
    };

    struct Held {
        QPointer<QWidget> dialog;
        std::function<bool()> release;
    };

    void poll();
    // The dialog to answer next, if any: a modal one first, as it blocks the window.
    QWidget* next_dialog() const;
    void handle(QWidget* dialog);

    QTimer timer_;
    QPointer<QWidget> last_handled_;
    QQueue<std::function<bool()>> releases_;  // for the next dialogs, in order
    QList<Held> held_;
    QQueue<Answer> answers_;
    QQueue<QString> folders_;
    QList<SeenDialog> seen_;
};
