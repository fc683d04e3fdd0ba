#include "views/folder_field.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

class FieldPress : public QObject {
public:
    FieldPress(QLineEdit* field, QPushButton* chooser) : QObject(field), chooser_(chooser) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
                chooser_->click();
                return true;
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter) break;
                chooser_->click();
                return true;
            }
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton* chooser_;
};

// The width the field draws its text in: inside its frame and its own margins.
int text_width(const QLineEdit* field) {
    QStyleOptionFrame option;
    option.initFrom(field);
    option.lineWidth = field->hasFrame() ? 1 : 0;
    constexpr int kFieldMargin = 2;  // the line edit's own, each side, inside the frame
    return field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).width() -
           2 * kFieldMargin;
}

}  // namespace

void open_chooser_from_field(QLineEdit* field, QPushButton* chooser) {
    // The window's background behind the text, as disabled and read-only fields show it: the
    // field takes no typing.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    field->setPalette(palette);
    field->setCursor(Qt::PointingHandCursor);
    field->installEventFilter(new FieldPress(field, chooser));
}

void show_placeholder(QLineEdit* field, const QString& text) {
    field->setPlaceholderText(
        field->fontMetrics().elidedText(text, Qt::ElideMiddle, text_width(field)));
}
