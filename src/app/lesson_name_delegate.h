#pragma once

#include <QStyledItemDelegate>

// Draws a lesson's name whole where it fits. Where it does not, the date and grade in front,
// the same for every lesson of a day, give way first, so that the course and topic stay in
// sight; what is still too long is elided in the middle. The tooltip keeps the whole name.
class LessonNameDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
