/*
 * Checks whether the texts of a widget tree fit the rectangles they are drawn in. The walk starts
 * at a window, passes over hidden widgets and those of other windows, asks for the places where a
 * widget puts its texts, and compares each text's size in the widget's font with its rectangle.
 * Misfits become readable lines, so an empty list means that nothing was found clipped. The
 * hinting switch changes the application font, on which the measurements depend, so it has to run
 * before anything is measured.
 */
#include "support/text_fit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>

namespace {

// Where a widget draws a text: the rectangle the style gives its label.
struct TextPlace {
    QString text;
    QRect area;
    bool wraps = false;  // a label that breaks its text into lines
};

// The style answers from the filled-in option, so text, icon and icon size must be set before the
// query. Check boxes and radio buttons have elements of their own that leave out the indicator;
// other buttons fall back to the push button element.
QRect button_label_area(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(button)) element = QStyle::SE_CheckBoxContents;
    if (qobject_cast<const QRadioButton*>(button)) element = QStyle::SE_RadioButtonContents;
    return button->style()->subElementRect(element, &option, button);
}

// A widget of a kind not handled here yields an empty list, so it passes unchecked.
QList<TextPlace> text_places(const QWidget* widget) {
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return {{button->text(), button_label_area(button)}};
    }
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        // A label's indent is negative when unset, and qMax keeps that from widening the area.
        // Margin 2 with indent -1 gives an inset of 2 on all four sides.
        const int inset = label->margin() + qMax(label->indent(), 0);
        return {{label->text(), label->contentsRect().adjusted(inset, inset, -inset, -inset),
                 label->wordWrap()}};
    }
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.textAlignment = group->alignment();
        // The style sizes the label to its text; it fits when it lies inside the group.
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, group);
        // Cutting the label to the group makes an overlong title's area narrower than its text,
        // which the caller then reports.
        return {{group->title(), label.intersected(group->rect())}};
    }
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        QList<TextPlace> places;
        // Rows not currently selected are measured too, since the user may pick them later; an
        // empty combo box gives no places.
        for (int row = 0; row < combo->count(); ++row) places.append({combo->itemText(row), field});
        return places;
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->hasFrame() ? 1 : 0;
        // The line edit's own two-pixel margin each side, inside the frame.
        const QRect contents = edit->style()
                                   ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                                   .adjusted(2, 0, -2, 0);
        // The placeholder is what gets measured; typed text can scroll.
        return {{edit->placeholderText(), contents}};
    }
    if (auto* bar = qobject_cast<const QStatusBar*>(widget)) {
        // The message runs from the bar's left edge to the first permanent widget.
        int right = bar->width() - 12;
        // The leftmost visible child beyond x 0 sets the limit. In a bar 600 wide, right starts at
        // 588; a child at x 450 lowers it to 448, leaving the message 442 pixels.
        for (const QWidget* child :
             bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && child->x() > 0) right = qMin(right, child->x() - 2);
        }
        return {{bar->currentMessage(), QRect(6, 0, right - 6, bar->height())}};
    }
    return {};
}

}  // namespace

// Root must be a window, because widgets are kept by comparing their window() with it.
QStringList clipped_texts(const QWidget* root) {
    QList<const QWidget*> widgets{root};
    for (const QWidget* child : root->findChildren<QWidget*>()) widgets.append(child);
    QStringList clipped;
    for (const QWidget* widget : widgets) {
        // Dialogs over the window are windows of their own.
        if (widget->window() != root) continue;
        // isVisibleTo tells whether a widget would show once root does, so an unshown window can
        // be checked. Root is exempt because it counts as hidden itself until shown.
        if (!widget->isVisibleTo(root) && widget != root) continue;
        const QFontMetrics metrics(widget->font());
        for (const TextPlace& place : text_places(widget)) {
            if (place.text.isEmpty()) continue;
            // The ink must lie inside the area; the line's leading may overhang. A wrapping
            // label needs the lines its width breaks the text into.
            const QSize needed = place.wraps
                                     ? metrics
                                           .boundingRect(QRect(0, 0, place.area.width(), 1 << 20),
                                                         Qt::TextWordWrap, place.text)
                                           .size()
                                     : QSize(metrics.horizontalAdvance(place.text),
                                             metrics.tightBoundingRect(place.text).height());
            // An exact fit passes, and one dimension too large is enough to report the text.
            if (needed.width() > place.area.width() || needed.height() > place.area.height()) {
                clipped.append(QStringLiteral("%1: %2 (needs %3x%4, has %5x%6)")
                                   .arg(widget->objectName(), place.text)
                                   .arg(needed.width())
                                   .arg(needed.height())
                                   .arg(place.area.width())
                                   .arg(place.area.height()));
            }
        }
    }
    return clipped;
}

void use_desktop_font_hinting() {
#ifdef Q_OS_WIN
    // The platform name is known once the application object exists, so call this after creating
    // it.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return;
    QFont font = QApplication::font();
    font.setHintingPreference(QFont::PreferVerticalHinting);
    QApplication::setFont(font);
#endif
}
