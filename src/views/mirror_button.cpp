#include "views/mirror_button.h"

#include <QEvent>
#include <QPushButton>

namespace {

class MirrorButton : public QPushButton {
public:
    MirrorButton(QPushButton* original, QWidget* parent)
        : QPushButton(original->text(), parent), original_(original) {
        setToolTip(original->toolTip());
        setEnabled(original->isEnabled());
        // The keyboard reaches the original, which the form scrolls into sight.
        setFocusPolicy(Qt::NoFocus);
        original->installEventFilter(this);
        connect(this, &QPushButton::clicked, original, &QPushButton::click);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == original_) {
            if (event->type() == QEvent::EnabledChange) setEnabled(original_->isEnabled());
            if (event->type() == QEvent::ToolTipChange) setToolTip(original_->toolTip());
        }
        return QPushButton::eventFilter(watched, event);
    }

private:
    QPushButton* original_;
};

}  // namespace

QPushButton* mirror_button(QPushButton* original, const char* name, QWidget* parent) {
    auto* button = new MirrorButton(original, parent);
    button->setObjectName(QString::fromUtf8(name));
    return button;
}
