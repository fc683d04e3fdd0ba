#include "app/lesson_name_delegate.h"

#include <QApplication>
#include <QRegularExpression>
#include <QStyle>

void LessonNameDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, option, option->widget) + 1;
    const int room = option->rect.width() - 2 * margin;
    if (option->fontMetrics.horizontalAdvance(option->text) <= room) return;
    // "2020-03-02-七年级-" in front of the course.
    static const QRegularExpression date_and_grade(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}-[^-]+-"));
    option->text.remove(date_and_grade);
}
