#include "app/window_layout.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QWidget>

namespace {

// Room the form's widgets keep from its right and bottom edges, as from its left and top.
constexpr int kFormMargin = 10;
// The list's share when the window opens: wide enough for its columns.
constexpr int kListWidth = 560;

}  // namespace

QRect opening_geometry(QSize preferred, QSize frame, const QRect& available) {
    const QSize size = preferred.boundedTo((available.size() - frame).expandedTo(QSize(1, 1)));
    QRect outer(QPoint(0, 0), size + frame);
    outer.moveCenter(available.center());
    // The title bar above, borders of equal width on the other three sides.
    const int border = frame.width() / 2;
    return QRect(outer.left() + border, outer.top() + frame.height() - border, size.width(),
                 size.height());
}

void lay_out_window(QMainWindow* window, QWidget* form, QWidget* list_panel) {
    // Taken, not replaced: setting another central widget would delete the form.
    window->takeCentralWidget();
    // The form keeps the size it was drawn at, whatever the window's.
    const QRect used = form->childrenRect();
    form->setFixedSize(qMax(window->minimumWidth(), used.right() + 1 + kFormMargin),
                       used.bottom() + 1 + kFormMargin);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sa_form"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(form);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("splitter_main"));
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(scroll);
    splitter->addWidget(list_panel);
    // Extra room goes to the list.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    window->setCentralWidget(splitter);

    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const int scroll_bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    splitter->setSizes({form->width() + scroll_bar, kListWidth});
    const QScreen* screen = window->screen();
    if (screen) place_window(window, screen->availableGeometry());
}

void place_window(QMainWindow* window, const QRect& available) {
    auto* splitter = qobject_cast<QSplitter*>(window->centralWidget());
    auto* scroll = qobject_cast<QScrollArea*>(splitter->widget(0));
    const QWidget* form = scroll->widget();
    const int scroll_bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize preferred(form->width() + scroll_bar + splitter->handleWidth() + kListWidth,
                          window->menuBar()->sizeHint().height() + form->height() + scroll_bar +
                              window->statusBar()->sizeHint().height());
    window->setGeometry(opening_geometry(preferred, kTypicalFrame, available));
}
