#include "views/window_layout.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QWidget>

namespace {

// Room the form's widgets keep from its right and bottom edges, as from its left and top.
constexpr int kFormMargin = 10;
// The list's least share when the window opens; it asks for more when its columns need it.
constexpr int kListWidth = 560;

int list_width(const QWidget* list_panel) {
    return qMax(kListWidth, list_panel->sizeHint().width());
}
// The form's share of the height when the list sits below it, at most: room for the grades,
// courses, folder and day, and for a few rows of the list. It ends above a control it would cut.
constexpr double kFormShareStacked = 0.65;

// A text or control of the form, which a fold must not cut in two; a list scrolls, and a group's
// frame says nothing.
bool is_control(const QWidget* widget) {
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget);
}

// The height, at most `at`, at which the form may end in sight without cutting a control in two:
// raised above each control it would cut, until it cuts none.
int clean_fold(const QWidget* form, int at) {
    int fold = at;
    for (bool moved = true; moved;) {
        moved = false;
        for (const QWidget* widget : form->findChildren<QWidget*>()) {
            if (!is_control(widget) || !widget->isVisibleTo(form)) continue;
            const QRect place(widget->mapTo(form, QPoint(0, 0)), widget->size());
            if (place.top() < fold && place.bottom() + 1 > fold) {
                fold = place.top();
                moved = true;
            }
        }
    }
    return fold > 0 ? fold : at;
}

// The form beside the list where the window is wide enough for the whole form and the list's
// minimum width, and above it where it is not: the form is never cut on the right, so it never
// needs a horizontal scroll bar.
class FormAndList : public QSplitter {
public:
    FormAndList(QScrollArea* form_area, QWidget* list_panel) : QSplitter(Qt::Horizontal) {
        setObjectName(QStringLiteral("splitter_main"));
        setChildrenCollapsible(false);
        addWidget(form_area);
        addWidget(list_panel);
        // Extra room goes to the list.
        setStretchFactor(0, 0);
        setStretchFactor(1, 1);
    }

    // The form's whole width with its vertical scroll bar.
    int form_area_width() const {
        const auto* area = static_cast<QScrollArea*>(widget(0));
        return area->widget()->width() + area->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    }

protected:
    // The list's least height may grow (a notice, the offer to continue): the form's share that
    // the splitter takes for it ends above a control it would cut, as at the start.
    bool event(QEvent* event) override {
        const bool handled = QSplitter::event(event);
        if (event->type() == QEvent::LayoutRequest && orientation() == Qt::Vertical) {
            const QList<int> now = sizes();
            const auto* area = static_cast<QScrollArea*>(widget(0));
            const int fold = clean_fold(area->widget(), now.at(0));
            if (fold != now.at(0)) setSizes({fold, now.at(1) + now.at(0) - fold});
        }
        return handled;
    }

    void resizeEvent(QResizeEvent* event) override {
        QSplitter::resizeEvent(event);
        const int side_by_side = form_area_width() + handleWidth() + widget(1)->minimumWidth();
        const Qt::Orientation wanted = width() >= side_by_side ? Qt::Horizontal : Qt::Vertical;
        if (wanted == orientation()) return;
        setOrientation(wanted);
        if (wanted == Qt::Horizontal) {
            setSizes({form_area_width(), width() - form_area_width() - handleWidth()});
        } else {
            const auto* area = static_cast<QScrollArea*>(widget(0));
            // Never more than the list's least height leaves: the splitter would cut it there.
            const int list_least =
                qMax(widget(1)->minimumHeight(), widget(1)->minimumSizeHint().height());
            const int form_height = clean_fold(
                area->widget(),
                qMin(int(height() * kFormShareStacked), height() - handleWidth() - list_least));
            setSizes({form_height, height() - form_height - handleWidth()});
        }
    }
};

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

    auto* splitter = new FormAndList(scroll, list_panel);
    window->setCentralWidget(splitter);

    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    splitter->setSizes({splitter->form_area_width(), list_width(list_panel)});
    const QScreen* screen = window->screen();
    if (screen) place_window(window, screen->availableGeometry());
}

void place_window(QMainWindow* window, const QRect& available) {
    auto* splitter = qobject_cast<QSplitter*>(window->centralWidget());
    auto* scroll = qobject_cast<QScrollArea*>(splitter->widget(0));
    const QWidget* form = scroll->widget();
    const int scroll_bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize preferred(
        form->width() + scroll_bar + splitter->handleWidth() + list_width(splitter->widget(1)),
        window->menuBar()->sizeHint().height() + form->height() + scroll_bar +
            window->statusBar()->sizeHint().height());
    window->setGeometry(opening_geometry(preferred, kTypicalFrame, available));
}
