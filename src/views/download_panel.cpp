#include "views/download_panel.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "desktop/desktop_opener.h"
#include "run/download_list.h"
#include "views/progress_delegate.h"

namespace {

constexpr int kCellPadding = 16;  // both sides of a cell's text
constexpr int kMinimumWidth = 300;
// The topic keeps room for this many characters before any column gives way.
constexpr int kTopicCharacters = 12;

// Each column starts as wide as its usual texts; the user may widen them.
constexpr std::array<std::pair<int, const char*>, 7> kColumnSamples = {{
    {DownloadList::DateColumn, "2020-03-02"},
    {DownloadList::CourseColumn, "道德与法治（部编版）"},
    {DownloadList::TeacherColumn, "张老师"},
    {DownloadList::SizeColumn, "999.9 MB"},
    {DownloadList::ProgressColumn, "999/999段"},
    {DownloadList::TimeLeftColumn, "剩余时间"},
    {DownloadList::StateColumn, "失败：磁盘空间不足"},
}};

enum Filter { AllRows, UnfinishedRows, FailedRows };
constexpr std::array<const char*, 3> kFilterTexts = {"全部", "未完成", "失败"};
constexpr int kFailedFilter = 2;

bool shown_by(int filter, DownloadList::State state) {
    switch (filter) {
        case UnfinishedRows:
            return state != DownloadList::State::Saved && state != DownloadList::State::Skipped;
        case FailedRows:
            return state == DownloadList::State::Failed;
        default:
            return true;
    }
}

// The columns that give way, first to last, where the list is too narrow for all of them: the
// status bar shows the run's bytes and time left, and each row's tooltip the teacher.
constexpr std::array<int, 3> kGiveWayOrder = {DownloadList::TeacherColumn, DownloadList::SizeColumn,
                                              DownloadList::TimeLeftColumn};

}  // namespace

DownloadPanel::DownloadPanel(DownloadList& list, QWidget* parent)
    : QGroupBox(QStringLiteral("下载列表"), parent), list_(list) {
    setObjectName(QStringLiteral("gbox_list"));
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("lb_notice"));
    notice_->setWordWrap(true);
    notice_->hide();

    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("tv_downloads"));
    view_->setModel(&list);
    view_->setItemDelegateForColumn(DownloadList::ProgressColumn,
                                    new ProgressDelegate(DownloadList::PercentRole, view_));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setTextElideMode(Qt::ElideRight);
    view_->setWordWrap(false);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->verticalHeader()->hide();
    // Rows as high as a line of text, so that more of them are in sight on a low screen.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 8);
    // The topic takes what the other columns leave; a text longer than its column is elided,
    // whole in the tooltip and the detail line.
    QHeaderView* header = view_->horizontalHeader();
    header->setObjectName(QStringLiteral("hv_downloads"));
    header->setStretchLastSection(false);
    header->setSectionResizeMode(DownloadList::TopicColumn, QHeaderView::Stretch);
    const QFontMetrics metrics = view_->fontMetrics();
    for (const auto& [column, text] : kColumnSamples) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column,
                              metrics.horizontalAdvance(QString::fromUtf8(text)) + kCellPadding);
    }

    // The selected row's whole state, its cause never cut.
    detail_ = new QLabel(this);
    detail_->setObjectName(QStringLiteral("lb_detail"));
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail_->hide();

    retry_ = new QPushButton(QStringLiteral("重试失败的课"), this);
    retry_->setObjectName(QStringLiteral("btn_retry"));
    retry_->setEnabled(false);

    resume_ = new QPushButton(this);
    resume_->setObjectName(QStringLiteral("btn_resume"));
    resume_->hide();

    auto* resume_row = new QHBoxLayout;
    resume_row->addWidget(resume_);
    resume_row->addStretch();
    filter_ = new QComboBox(this);
    filter_->setObjectName(QStringLiteral("cb_filter"));
    filter_->setToolTip(QStringLiteral("列表中显示的课"));
    for (const char* text : kFilterTexts) filter_->addItem(QString::fromUtf8(text));

    clear_ = new QPushButton(QStringLiteral("清除已完成"), this);
    clear_->setObjectName(QStringLiteral("btn_clear_finished"));
    clear_->setToolTip(QStringLiteral("从列表中移除已结束的课（已下载的视频保留）"));
    clear_->setEnabled(false);

    auto* retry_row = new QHBoxLayout;
    retry_row->addWidget(filter_);
    retry_row->addWidget(clear_);
    retry_row->addStretch();
    retry_row->addWidget(retry_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(notice_);
    layout->addLayout(resume_row);
    layout->addWidget(view_, 1);
    layout->addWidget(detail_);
    layout->addLayout(retry_row);
    // Room for the columns that never give way and the topic's first characters, and for the
    // buttons' texts: where the window cannot give the list that much beside the form, it goes
    // below it.
    int all_columns = 0;
    int kept_columns = 0;
    for (const auto& [column, text] : kColumnSamples) {
        all_columns += header->sectionSize(column);
        if (std::find(kGiveWayOrder.begin(), kGiveWayOrder.end(), column) == kGiveWayOrder.end()) {
            kept_columns += header->sectionSize(column);
        }
    }
    const QMargins margins = contentsMargins() + layout->contentsMargins();
    const int chrome = margins.left() + margins.right() + 2 * view_->frameWidth() +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
    setMinimumWidth(qMax(kMinimumWidth, kept_columns + topic_room() + chrome));
    // Every column, and twice the topic's room.
    preferred_width_ = all_columns + 2 * topic_room() + chrome;

    connect(view_, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { open_row(index.row()); });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = view_->indexAt(at);
        if (!index.isValid()) return;
        QMenu* menu = context_menu(index.row());
        if (!menu->actions().isEmpty()) menu->exec(view_->viewport()->mapToGlobal(at));
        delete menu;
    });
    view_->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column != DownloadList::TopicColumn) give_way();
    });
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &DownloadPanel::show_detail);
    connect(&list, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& top) {
        if (top.row() == view_->currentIndex().row()) show_detail();
    });
    connect(&list, &QAbstractItemModel::modelReset, this, &DownloadPanel::show_detail);
    connect(filter_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { apply_filter(); });
    connect(&list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top, const QModelIndex& bottom) {
                apply_filter(top.row(), bottom.row());
            });
    connect(&list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { apply_filter(first, last); });
    connect(&list, &QAbstractItemModel::modelReset, this, [this] { apply_filter(); });
    connect(&list, &QAbstractItemModel::rowsRemoved, this, &DownloadPanel::show_detail);
    connect(retry_, &QPushButton::clicked, this, &DownloadPanel::retry_requested);
    connect(clear_, &QPushButton::clicked, this, [this] { list_.remove_all_finished(); });
    connect(&list, &QAbstractItemModel::modelReset, this, &DownloadPanel::update_clear);
    connect(&list, &QAbstractItemModel::rowsInserted, this, &DownloadPanel::update_clear);
    connect(&list, &QAbstractItemModel::rowsRemoved, this, &DownloadPanel::update_clear);
    connect(&list, &QAbstractItemModel::dataChanged, this, &DownloadPanel::update_clear);
    connect(resume_, &QPushButton::clicked, this, &DownloadPanel::resume_requested);
    connect(&list, &DownloadList::run_ended, this, &DownloadPanel::update_retry);
    connect(&list, &QAbstractItemModel::modelReset, this, &DownloadPanel::update_retry);
    connect(&list, &QAbstractItemModel::rowsRemoved, this, &DownloadPanel::update_retry);
}

bool DownloadPanel::eventFilter(QObject* watched, QEvent* event) {
    // The viewport's own size: the view lays it out after the panel has its size.
    if (watched == view_->viewport() && event->type() == QEvent::Resize) give_way();
    return QGroupBox::eventFilter(watched, event);
}

void DownloadPanel::give_way() {
    // Hiding a column resizes its section, which calls this again.
    if (giving_way_) return;
    giving_way_ = true;
    QHeaderView* header = view_->horizontalHeader();
    const QFontMetrics metrics = view_->fontMetrics();
    const int topic_room = this->topic_room();
    // A hidden column counts at the width it had, or its first one.
    const auto width = [&](int column, const char* sample) {
        if (!header->isSectionHidden(column)) return header->sectionSize(column);
        return hidden_widths_.value(
            column, metrics.horizontalAdvance(QString::fromUtf8(sample)) + kCellPadding);
    };
    QHash<int, int> widths;
    int others = 0;
    for (const auto& [column, sample] : kColumnSamples) {
        widths.insert(column, width(column, sample));
        others += widths.value(column);
    }
    const int room = view_->viewport()->width();
    for (int column : kGiveWayOrder) {
        const bool hide = room - others < topic_room;
        if (hide && !header->isSectionHidden(column)) {
            hidden_widths_.insert(column, widths.value(column));
        }
        view_->setColumnHidden(column, hide);
        if (hide) others -= widths.value(column);
    }
    giving_way_ = false;
}

QSize DownloadPanel::sizeHint() const {
    return QSize(qMax(preferred_width_, minimumWidth()), QGroupBox::sizeHint().height());
}

void DownloadPanel::apply_filter(int first, int last) {
    const int filter = filter_->currentIndex();
    const int end = last < 0 ? list_.rowCount() - 1 : qMin(last, list_.rowCount() - 1);
    for (int row = first; row <= end; ++row) {
        view_->setRowHidden(row, !shown_by(filter, list_.state(row)));
    }
}

int DownloadPanel::topic_room() const {
    return view_->fontMetrics().horizontalAdvance(QStringLiteral("课")) * kTopicCharacters +
           kCellPadding;
}

void DownloadPanel::show_detail() {
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid()) {
        detail_->hide();
        detail_->clear();
        return;
    }
    const int row = current.row();
    const QString state =
        list_.index(row, DownloadList::StateColumn).data(Qt::DisplayRole).toString();
    const QString cause = list_.index(row, 0).data(DownloadList::CauseRole).toString();
    const QString topic = list_.index(row, DownloadList::TopicColumn).data().toString();
    const QString name =
        topic.isEmpty() ? list_.index(row, 0).data(DownloadList::LessonNameRole).toString() : topic;
    const QString run = list_.run_text(row);
    detail_->setText(
        name + QStringLiteral("：") + state +
        (cause.isEmpty() ? QString() : QStringLiteral("（") + cause + QStringLiteral("）")) +
        (run.isEmpty() ? QString() : QStringLiteral(" · ") + run));
    detail_->setToolTip(list_.detail_text(row));
    detail_->show();
}

void DownloadPanel::offer_resume(int lessons, bool more) {
    resume_->setText(QStringLiteral("继续上次的下载（剩余%1%2课）")
                         .arg(qMax(lessons, 0))
                         .arg(more ? QStringLiteral("+") : QString()));
    resume_->setVisible(lessons >= 0);
    resume_->setEnabled(!run_active_);
}

void DownloadPanel::show_notice(const QString& text) {
    notice_->setText(text);
    notice_->setVisible(!text.isEmpty());
}

QMenu* DownloadPanel::context_menu(int row) {
    auto* menu = new QMenu(this);
    const QModelIndex index = list_.index(row, 0);
    if (list_.state(row) == DownloadList::State::Saved) {
        const QString video = index.data(DownloadList::VideoFileRole).toString();
        menu->addAction(QStringLiteral("打开视频"), this, [video] { open_video(video); });
        menu->addAction(QStringLiteral("打开所在文件夹"), this, [video] { show_in_folder(video); });
    }
    // The row as it stands when chosen: rows may come and go while the menu is open.
    const QPersistentModelIndex chosen(index);
    if (list_.may_skip(row)) {
        menu->addAction(QStringLiteral("跳过此课"), this, [this, chosen] {
            if (chosen.isValid()) list_.skip(chosen.row());
        });
    }
    // Name, id, video and cause, for a message to a teacher or a bug report.
    const QString info = list_.detail_text(row);
    menu->addAction(QStringLiteral("复制信息"), this,
                    [info] { QGuiApplication::clipboard()->setText(info); });
    if (list_.is_finished(row)) {
        menu->addAction(QStringLiteral("从列表中移除"), this, [this, chosen] {
            if (chosen.isValid()) list_.remove_finished(chosen.row());
        });
    }
    return menu;
}

void DownloadPanel::set_run_active(bool active) {
    run_active_ = active;
    resume_->setEnabled(!active);
    update_retry();
}

void DownloadPanel::open_row(int row) {
    if (list_.state(row) != DownloadList::State::Saved) return;
    open_video(list_.index(row, 0).data(DownloadList::VideoFileRole).toString());
}

void DownloadPanel::update_clear() {
    bool any = false;
    for (int row = 0; row < list_.rowCount() && !any; ++row) any = list_.is_finished(row);
    clear_->setEnabled(any);
}

void DownloadPanel::update_retry() {
    retry_->setEnabled(!run_active_ && !list_.running() && !list_.lessons_to_retry().isEmpty());
}

void DownloadPanel::show_failed() {
    filter_->setCurrentIndex(kFailedFilter);
    for (int row = 0; row < list_.rowCount(); ++row) {
        if (list_.state(row) != DownloadList::State::Failed) continue;
        view_->selectRow(row);
        view_->scrollTo(list_.index(row, 0));
        view_->setFocus();
        return;
    }
}
