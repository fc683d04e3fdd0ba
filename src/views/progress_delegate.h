#pragma once

#include <QStyledItemDelegate>

// Draws a cell as a progress bar: its share from the model's percent role, its text from the
// display role.
class ProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ProgressDelegate(int percent_role, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    int percent_role_;
};
